/*
 * Tests dng_string and dng_string_list through their public methods: setting and reading text,
 * UTF-8 repair and validation, UTF-16 conversion both ways, truncation, line-ending and
 * number-list edits, comparisons, legacy encodings and list insertion. Make builds a string from a
 * C string and Bytes copies one back out, so expectations can be written as std::string literals
 * that hold arbitrary bytes. Each test builds its own strings, and no state is shared between
 * tests.
 */
#include "dng/foundation/dng_string.h"

#include "tests/dng/DngErrorMatchers.h"

#include <string>
#include <vector>

namespace {
// Comparing as std::string lets EXPECT_EQ print the stored bytes on failure rather than a pointer.
std::string Bytes(const dng_string& s) { return s.Get(); }
dng_string Make(const char* text) {
    dng_string s;
    s.Set(text);
    return s;
}
} // namespace

TEST(DngString, SetGetAndEmpty) {
    dng_string s = Make("abc");
    s.Set("");
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STREQ(s.Get(), "");
    s.Set("longer text");
    s.Set("short");
    EXPECT_STREQ(s.Get(), "short");
    // The source pointer lies two bytes into s's own buffer, so Set must read all of it before it
    // replaces the storage; "ort" shows the text survived.
    s.Set(s.Get() + 2); // from inside its own storage
    EXPECT_STREQ(s.Get(), "ort");
    // A null pointer empties the string just as Set("") does.
    s.Set(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    // A default-constructed string must compare equal to one explicitly set to empty.
    EXPECT_TRUE(dng_string() == Make(""));

    dng_string copy = Make("copy me");
    dng_string& alias = copy;
    // Self-assignment through a reference must leave the text intact.
    copy = alias;
    EXPECT_STREQ(copy.Get(), "copy me");
}

TEST(DngString, Utf8ByteSequences) {
    struct Case {
        std::string in;
        std::string out;
        bool valid;
    };
    // Each case gives the input bytes, the bytes Set_UTF8 stores, and IsValidUTF8's verdict. These
    // are checked separately, so a sequence can be decoded yet still be reported invalid. Every
    // rejected sequence collapses to one replacement sequence EF BF BD, never one per bad byte.
    const std::vector<Case> cases = {
        {"\xC3\x28", "\xEF\xBF\xBD", false}, // the whole 2-byte sequence goes, '(' too
        {"\xC1\xBF", "\x7F", true},          // overlong 0x7F is accepted
        {"\xC0\x80", "\xEF\xBF\xBD", false}, // overlong NUL is not
        {"a\x80"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         false},                                         // stray continuation byte
        {"\xE2\x82", "\xEF\xBF\xBD", false},             // truncated at the end
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},  // U+1F600
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD", false},     // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", "\xEF\xBF\xBD", false}, // 5-byte form
        {"\xE2\x82\xAC", "\xE2\x82\xAC", true},
        {"plain", "plain", true},
    };
    for (const auto& c : cases) {
        dng_string s;
        s.Set_UTF8(c.in.c_str());
        // PrintToString escapes the input so a failure shows which byte sequence broke.
        EXPECT_EQ(Bytes(s), c.out) << "input " << testing::PrintToString(c.in);
        EXPECT_EQ(dng_string::IsValidUTF8(c.in.c_str()), c.valid) << testing::PrintToString(c.in);
    }
    // An empty string counts as valid UTF-8.
    EXPECT_TRUE(dng_string::IsValidUTF8(""));
}

TEST(DngString, Utf16RoundTrips) {
    struct Case {
        std::vector<uint16_t> units;
        std::string utf8;
    };
    // Each unit list ends with a zero. A leading 0xFFFE means the remaining units are
    // byte-swapped, so 0x4100 reads as 'A'. Neither mark appears in the output. A well-formed
    // surrogate pair becomes one four-byte sequence, while an unpaired surrogate is written as its
    // own three-byte form.
    const std::vector<Case> cases = {
        {{0xFFFE, 0x4100, 0}, "A"}, // byte-swapped with its mark
        {{0xFEFF, 0x0041, 0x00E9, 0}, "A\xC3\xA9"},
        {{0xD800, 0}, "\xED\xA0\x80"}, // lone high surrogate kept as its own value
        {{0xDC00, 0x41, 0},
         "\xED\xB0\x80"
         "A"},
        {{0xD83D, 0xDE00, 0}, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        dng_string s;
        s.Set_UTF16(c.units.data());
        EXPECT_EQ(Bytes(s), c.utf8);
    }

    dng_memory_data buffer;
    // The returned count is 2 units and excludes the terminator, which the buffer still holds at
    // index 2.
    EXPECT_EQ(Make("\xF0\x9F\x98\x80").Get_UTF16(buffer), 2u);
    EXPECT_EQ(buffer.Buffer_uint16()[0], 0xD83D);
    EXPECT_EQ(buffer.Buffer_uint16()[1], 0xDE00);
    EXPECT_EQ(buffer.Buffer_uint16()[2], 0);

    dng_string cleared = Make("x");
    // A null UTF-16 pointer clears the string like Set(nullptr).
    cleared.Set_UTF16(nullptr);
    EXPECT_TRUE(cleared.IsEmpty());
}

TEST(DngString, TruncateKeepsWholeSequences) {
    // "ab" plus a three-byte sequence is 5 bytes, and cutting at 3 would split it, so only "ab"
    // remains. Likewise a two-byte sequence cut at 1 leaves nothing. A limit beyond the length
    // changes nothing.
    dng_string s = Make("ab\xE2\x82\xAC");
    s.Truncate(3);
    EXPECT_EQ(Bytes(s), "ab");
    s = Make("\xC3\xA9");
    s.Truncate(1);
    EXPECT_TRUE(s.IsEmpty());
    s = Make("abc");
    s.Truncate(5);
    EXPECT_EQ(Bytes(s), "abc");
}

TEST(DngString, EditingOperations) {
    // Each CR LF pair becomes one newline, and so does LF CR. With 0 as the target, every line
    // break is removed.
    dng_string s = Make("a\r\n\r\nb");
    s.SetLineEndings('\n');
    EXPECT_EQ(Bytes(s), "a\n\nb");
    s = Make("a\n\rb");
    s.SetLineEndings('\n');
    EXPECT_EQ(Bytes(s), "a\nb");
    s = Make("a\rb\nc");
    s.SetLineEndings(0);
    EXPECT_EQ(Bytes(s), "abc");

    // Each run of characters that cannot be part of a number becomes a single comma, so ", " and
    // ";;x" each leave one comma. A leading run still yields a leading comma, and a run of
    // multibyte characters counts as one run.
    s = Make("1.5, 2e3;;x-4");
    s.NormalizeNumberList();
    EXPECT_EQ(Bytes(s), "1.5,2e3,-4");
    s = Make(" 7");
    s.NormalizeNumberList();
    EXPECT_EQ(Bytes(s), ",7");
    s = Make("3\xC3\xA9\xE2\x82\xAC"
             "4");
    s.NormalizeNumberList();
    EXPECT_EQ(Bytes(s), "3,4");

    // Control bytes below 0x20 are removed, tab included, but CR and LF stay. 0x7F and bytes of
    // multibyte sequences are kept.
    s = Make("a\x01\tb\r\n\x7F\xC3\xA9");
    s.StripLowASCII();
    EXPECT_EQ(Bytes(s), "ab\r\n\x7F\xC3\xA9");

    s = Make("name   ");
    // The return value reports whether anything was removed, so a second call returns false.
    EXPECT_TRUE(s.TrimTrailingBlanks());
    EXPECT_EQ(Bytes(s), "name");
    EXPECT_FALSE(s.TrimTrailingBlanks());

    // Appending an empty string leaves the text unchanged.
    s.Append("");
    s.Append("-2");
    EXPECT_EQ(Bytes(s), "name-2");
}

TEST(DngString, Comparisons) {
    const dng_string s = Make("abc");
    // Matches ignores case unless its second argument is true, and the lengths must agree.
    // StartsWith and EndsWith also ignore case, and a suffix longer than the string never matches.
    EXPECT_TRUE(s.Matches("ABC"));
    EXPECT_FALSE(s.Matches("ABC", true));
    EXPECT_FALSE(s.Matches("AB"));
    EXPECT_TRUE(s.StartsWith("aB"));
    EXPECT_TRUE(s.EndsWith("BC"));
    EXPECT_FALSE(s.EndsWith("xabc"));

    // The offset is preset to 99 to show that Contains overwrites it: 6 is the byte index of "EOS"
    // in "Canon EOS", and a failed search stores -1.
    int32_t offset = 99;
    EXPECT_TRUE(Make("Canon EOS").Contains("eos", false, &offset));
    EXPECT_EQ(offset, 6);
    EXPECT_FALSE(Make("Canon EOS").Contains("eos", true, &offset));
    EXPECT_EQ(offset, -1);
    // A needle longer than the text cannot be contained.
    EXPECT_FALSE(Make("ab").Contains("abc", false, &offset));
}

TEST(DngString, LegacyEncodings) {
    dng_string s;
    // The single legacy byte 0xE9 is widened into the two UTF-8 bytes C3 A9.
    s.Set_SystemEncoding("caf\xE9"); // Latin-style legacy text
    EXPECT_EQ(Bytes(s), "caf\xC3\xA9");
    // Input that is already valid UTF-8 is stored unchanged, not reinterpreted as system encoding.
    s.Set_UTF8_or_System("caf\xC3\xA9");
    EXPECT_EQ(Bytes(s), "caf\xC3\xA9");
    s.Set_UTF8_or_System("ascii");
    EXPECT_EQ(Bytes(s), "ascii");

    dng_memory_data buffer;
    // The return value is the byte length of the converted text: 3 ASCII bytes plus one byte for
    // the two-byte UTF-8 sequence.
    EXPECT_EQ(Make("caf\xC3\xA9").Get_SystemEncoding(buffer), 4u);
    EXPECT_EQ(std::string(buffer.Buffer_char()), "caf\xE9");
    EXPECT_EQ(Make("plain").Get_SystemEncoding(buffer), 5u);
    EXPECT_EQ(std::string(buffer.Buffer_char()), "plain");

    // Each two-byte code becomes a three-byte UTF-8 sequence, so 4 input bytes give 6.
    s.Set_JIS("\xC6\xFC\xCB\xDC"); // "Japan" in the 8-bit form of JIS X 0208
    EXPECT_EQ(Bytes(s), "\xE6\x97\xA5\xE6\x9C\xAC");
    s.Set_JIS("\xFF\xFF\xFF");
    EXPECT_TRUE(s.IsEmpty()) << "unconvertible text leaves an empty string";
}

// Insert shifts later entries up one place, so inserting at 0 and then at 2 yields a..d. The 100
// extra appends check that the list grows past its first allocation. Inserting at an index beyond
// Count throws dng_error_unknown.
TEST(DngStringList, InsertKeepsOrderAndOwnsCopies) {
    dng_string_list list;
    for (const char* text : {"b", "d"})
        list.Append(Make(text));
    list.Insert(0, Make("a"));
    list.Insert(2, Make("c"));
    ASSERT_EQ(list.Count(), 4u);
    const char* expected[] = {"a", "b", "c", "d"};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(list[i].Get(), expected[i]);
    for (uint32_t i = 0; i < 100; ++i)
        list.Append(Make("more"));
    EXPECT_EQ(list.Count(), 104u);
    EXPECT_DNG_ERROR(list.Insert(200, Make("x")), dng_error_unknown);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
}
