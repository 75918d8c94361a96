/*
 * Tests small helpers. It covers Base64 encoding with padding and optional wrapping, Base64
 * decoding that skips characters outside the alphabet, lowercase hex, and texts for status codes.
 * It also covers a lock that logs each lock and unlock to standard error, and path containment
 * judged by whole components without regard to case. bytes and text convert between strings and
 * platform::Data so each case can be written as text.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/common/Base64.h"
#include "app/common/MacOSStatusHelper.h"
#include "app/common/UrlContainment.h"
#include "app/common/VQDebugLock.h"

namespace {

// Each char is copied as one byte, so embedded zero bytes are kept; text turns bytes back into
// chars.
platform::Data bytes(std::string_view text) { return platform::Data(text.begin(), text.end()); }

std::string text(const platform::Data& data) { return std::string(data.begin(), data.end()); }

} // namespace

// Each line holds the wrap width rounded down to whole four-character groups: with 10, lines hold
// 8 characters. Every full line ends in "\r\n", even the last, while a short last line does not. A
// width below 4 means no wrapping.
TEST(Base64, EncodesInGroupsWithPaddingAndWrapping) {
    struct Case {
        std::string data;
        int wrap;
        std::string encoded;
    };
    const std::vector<Case> cases{
        {"abc", 0, "YWJj"},
        {"a", 0, "YQ=="},
        {"ab", 0, "YWI="},
        {"", 0, ""},
        {"abcdefghijklmnopqrstuvwxyz", 10, "YWJjZGVm\r\nZ2hpamts\r\nbW5vcHFy\r\nc3R1dnd4\r\neXo="},
        {"abcdef", 8, "YWJjZGVm\r\n"}, // complete groups end on a line end
        {"abcdefg", 8, "YWJjZGVm\r\nZw=="},
        {"abcdef", 3, "YWJjZGVm"}, // below 4: no wrapping
        {std::string("\x00\xff\xfe", 3), 0, "AP/+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(app::base64EncodedString(bytes(c.data), c.wrap), c.encoded);
        // The Data and string_view overloads must give the same result.
        EXPECT_EQ(app::base64EncodedString(std::string_view(c.data), c.wrap), c.encoded);
    }
}

// Padding is optional. Two characters give one byte ("YQ") and three give two ("YWI"), but a lone
// character ("Y") gives none, since its 6 bits cannot fill a byte. Whitespace, punctuation and
// non-ASCII bytes are skipped.
TEST(Base64, DecodingSkipsWhatIsOutsideTheAlphabet) {
    struct Case {
        std::string encoded;
        std::string data;
    };
    const std::vector<Case> cases{
        {"YWJj", "abc"},
        {"YQ==", "a"},
        {"YQ", "a"},
        {"YWI", "ab"},
        {"Y", ""},
        {"YWJjZGVm\r\nZ2hpamts\r\nbW5vcHFy\r\nc3R1dnd4\r\neXo=", "abcdefghijklmnopqrstuvwxyz"},
        {" Y W\tJ j ", "abc"},
        {"YW\xc3\xa9Jj", "abc"}, // non-ASCII characters are skipped
        {"==== \r\n!!", ""},
        {"AP/+", std::string("\x00\xff\xfe", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(text(app::dataWithBase64EncodedString(c.encoded)), c.data);
    }
    // The string form returns nothing when no alphabet characters are found and when the decoded
    // bytes are not valid UTF-8.
    EXPECT_EQ(app::stringWithBase64EncodedString("w6lsw6h2ZQ=="), "\xc3\xa9l\xc3\xa8ve");
    EXPECT_FALSE(app::stringWithBase64EncodedString("****"));
    EXPECT_FALSE(app::stringWithBase64EncodedString("/w==")) << "0xFF is no UTF-8 text";
}

TEST(Hex, TwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(app::hexEncodedString(platform::Data{0x00, 0xab}), "00ab");
    // A leading zero is kept, so 0x09 is "09".
    EXPECT_EQ(app::hexEncodedString(platform::Data{0xff, 0x10, 0x09}), "ff1009");
    EXPECT_EQ(app::hexEncodedString({}), "");
}

// Unknown codes, negative or positive, give "Unknown Error" for both the name and the description.
// The prefix is placed directly before the name.
TEST(MacOSStatusHelper, TextsOfStatusCodes) {
    struct Case {
        int32_t status;
        std::string name, description;
    };
    const std::vector<Case> cases{
        {0, "noErr", "No error"},
        {-4, "unimpErr", "Unimplemented core routine"},
        {-25296, "Keychain already exists", "A keychain with the same name already exists."},
        {2, "ENOENT", "No such file or directory"},
        {-123456, "Unknown Error", "Unknown Error"},
        {123456, "Unknown Error", "Unknown Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(MacOSStatusHelper::getErrorString(c.status), c.name);
        EXPECT_EQ(MacOSStatusHelper::getErrorDescription(c.status), c.description);
        EXPECT_EQ(MacOSStatusHelper::getErrorString(c.status, "Export: "), "Export: " + c.name);
    }
    // Without a prefix the log text starts with "Application Error ", followed by the context, the
    // name and the description.
    EXPECT_EQ(MacOSStatusHelper::getLogString(-4, "save"),
              "Application Error save unimpErr: Unimplemented core routine");
    EXPECT_EQ(MacOSStatusHelper::getLogString(-4, "save", "Oops "),
              "Oops save unimpErr: Unimplemented core routine");

    // Status 0 prints nothing, while a failing status prints text that contains its name.
    testing::internal::CaptureStderr();
    MacOSStatusHelper::outputLogString(0, "quiet");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    MacOSStatusHelper::outputLogString(-25296, "keychain");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Keychain already exists"), std::string::npos);
}

// scoped_lock calls lock and then unlock, and the lock message must come first in the log.
TEST(VQDebugLock, LogsEachLockAndUnlock) {
    VQDebugLock lock;
    testing::internal::CaptureStderr();
    { std::scoped_lock guard(lock); }
    const std::string log = testing::internal::GetCapturedStderr();
    const auto locked = log.find("-[VQDebugLock lock]"), unlocked = log.find("-[VQDebugLock unlock]");
    ASSERT_NE(locked, std::string::npos);
    ASSERT_NE(unlocked, std::string::npos);
    EXPECT_LT(locked, unlocked);
}

// "Photo" does not contain "Photos/a.nef" because whole components must match. Trailing slashes,
// "." and ".." are resolved before comparing. contains is strict, while containsOrIs is also true
// when both paths name the same folder.
TEST(UrlContainment, WholeComponentsWithoutRegardToCase) {
    struct Case {
        const char* folder;
        const char* other;
        bool contains, containsOrIs;
    };
    const std::vector<Case> cases{
        {"/Volumes/Disk/Photos", "/volumes/disk/photos/2020/a.nef", true, true},
        {"/Volumes/Disk/Photos", "/Volumes/Disk/Photos", false, true},
        {"/Volumes/Disk/Photo", "/Volumes/Disk/Photos/a.nef", false, false},
        {"/a/b/", "/a/b", false, true},
        {"/a/b", "/a/b/", false, true},
        {"/a/b", "/a/b/c/../../b/d", true, true},
        {"/a/./b", "/a/b/c", true, true},
        {"/a/b/c", "/a/b", false, false},
        {"/", "/anything", true, true},
        {"/", "/", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " / " + c.other);
        EXPECT_EQ(app::containsURL(c.folder, c.other), c.contains);
        EXPECT_EQ(app::containsOrIsURL(c.folder, c.other), c.containsOrIs);
    }
    // A relative path is resolved against the working folder, so it always lies inside it.
    const auto here = std::filesystem::current_path();
    EXPECT_TRUE(app::containsURL(here, "relative/file"))
        << "relative paths are taken from the working folder";
}
