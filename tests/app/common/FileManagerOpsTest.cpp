/*
 * Tests how the raw file for an image name is found. parseToBaseName strips edit suffixes and copy
 * marks, extensionPriorities ranks extensions, searchDirectory walks a folder tree for the
 * best-ranked file of an exact name, and rawFileForProxy uses both to find the raw file behind a
 * JPEG or TIFF proxy. cleanDirectory is tested for emptying a folder without following links and
 * for going on past a file it cannot remove. Each case builds its files in a fresh TempFolder, and
 * results are compared as paths relative to it.
 */
#include "app/common/FileManagerOps.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace app;
using testsupport::TempFolder;

namespace {

// Makes the files (and their folders) named relative to the folder.
void makeFiles(const fs::path& folder, std::initializer_list<const char*> names) {
    // Parent folders are made first, so names such as "sub/deeper/b.tmp" work. Each file holds its
    // own name, so no file is empty.
    for (const char* name : names) {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name) << name;
    }
}

// The found file relative to the folder, or "" for none.
std::string found(const fs::path& folder, const std::optional<fs::path>& file) {
    // lexically_relative works on the path text alone, so the result keeps the spelling the file
    // was made with, for example "2024/07/IMG_1234.nef".
    return file ? file->lexically_relative(folder).string() : "";
}

// Sets the immutable flag, which even root cannot remove past; cleared when it goes.
class ImmutableFile {
  public:
    // The flag is tried once. isSet reports whether it took, so a test can skip where the file
    // system or user does not allow it.
    explicit ImmutableFile(fs::path path) : path_(std::move(path)) { set_ = setFlag(true); }
    ~ImmutableFile() {
        // Only a flag this object set is cleared, which leaves the file removable when the
        // temporary folder goes.
        if (set_) setFlag(false);
    }
    bool isSet() const { return set_; }

  private:
    bool setFlag(bool on) {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        // The flags are read first, so only the immutable bit changes. If the read fails, ok stays
        // false and the write is skipped.
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    fs::path path_;
    bool set_ = false;
};

} // namespace

// Trailing "_v2", "-1", " 2", "-edited", "-edit", ".EDIT", "-edit-2" and " v3" all reduce to
// "IMG_1234". A bare "IMG_1234", with nothing else to strip, reduces to "IMG". A name with no
// underscore and digits, a letter among the digits, an unknown suffix, or an empty name gives
// nullopt.
TEST(FileManagerOps, ParseToBaseNameReadsEditSuffixesAndCopyMarks) {
    const std::pair<const char*, const char*> cases[] = {
        {"IMG_1234_v2", "IMG_1234"},
        {"IMG_1234-1", "IMG_1234"},
        {"IMG_1234 2", "IMG_1234"},
        {"IMG_1234-edited", "IMG_1234"},
        {"IMG_1234-edit", "IMG_1234"},
        {"IMG_1234.EDIT", "IMG_1234"},
        {"IMG_1234", "IMG"},
        {"img_1234_V12", "img_1234"},
        {"IMG_1234-edit-2", "IMG_1234"},
        {"IMG_1234 v3", "IMG_1234"},
        {"DSC01234", nullptr},
        {"A-1", nullptr},
        {"IMG_12a4", nullptr},
        {"IMG_1234_x", nullptr},
        {"-edit", nullptr},
        {"", nullptr},
    };
    // A null base means no result is expected.
    for (auto [name, base] : cases) {
        SCOPED_TRACE(name);
        auto parsed = parseToBaseName(name);
        if (base) {
            EXPECT_EQ(parsed, std::optional<std::string>(base));
        } else {
            EXPECT_EQ(parsed, std::nullopt);
        }
    }
}

TEST(FileManagerOps, ThePriorityTableRanksRawFilesFirstAndProxiesNever) {
    // Lower ranks win: raw formats 0, DNG 1, TIFF 98, and 99 for JPEG and the sidecar kinds.
    const ExtensionPriorities table = extensionPriorities();
    const std::pair<const char*, int64_t> cases[] = {{"cr2", 0},  {"nef", 0},   {"cr3", 0},  {"dng", 1},
                                                     {"tif", 98}, {"tiff", 98}, {"jpg", 99}, {"jpeg", 99},
                                                     {"xmp", 99}, {"vg", 99}};
    for (auto [ext, priority] : cases)
        EXPECT_EQ(table.at(ext), priority) << ext;
    // "psd" has no entry, yet the search test below shows such a file still counts and beats a
    // TIFF.
    EXPECT_EQ(table.count("psd"), 0u);
}

// The cases show that the lowest rank wins and that rank-99 files are never returned, even when
// alone. They also show that names compare without regard to case but must match whole, and that
// sub-folders are searched while hidden folders are not.
TEST(FileManagerOps, SearchDirectoryTakesTheBestExtensionBelowTheProxies) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> files;
        const char* expected;
    } cases[] = {
        {"CR2 beats DNG and TIF", {"IMG_1234.tif", "IMG_1234.dng", "IMG_1234.CR2"}, "IMG_1234.CR2"},
        {"DNG beats TIF", {"IMG_1234.tif", "IMG_1234.dng"}, "IMG_1234.dng"},
        {"TIF beats the JPEG proxy", {"IMG_1234.tif", "IMG_1234.jpg"}, "IMG_1234.tif"},
        {"a proxy alone finds nothing", {"IMG_1234.jpg", "IMG_1234.xmp"}, ""},
        {"an unknown extension ranks between", {"IMG_1234.psd", "IMG_1234.tif"}, "IMG_1234.psd"},
        {"case is ignored", {"img_1234.DNG"}, "img_1234.DNG"},
        {"the whole name must match", {"IMG_12345.dng", "IMG_123.dng", "IMG_1234-edit.dng"}, ""},
        {"sub-folders are searched", {"2024/07/IMG_1234.nef", "IMG_1234.tif"}, "2024/07/IMG_1234.nef"},
        {"hidden folders are not", {".cache/IMG_1234.CR2", "IMG_1234.tif"}, "IMG_1234.tif"},
    };
    const ExtensionPriorities table = extensionPriorities();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so files from one case cannot win in another.
        TempFolder folder;
        makeFiles(folder.path(), c.files);
        EXPECT_EQ(found(folder.path(), searchDirectory(folder.path(), "IMG_1234", table)), c.expected);
    }
}

TEST(FileManagerOps, SearchDirectoryNeedsAFolderAndDoesNotFollowLinksToFolders) {
    TempFolder outside, folder;
    makeFiles(outside.path(), {"IMG_1234.CR2"});
    fs::create_directory_symlink(outside.path(), folder / "linked");
    const ExtensionPriorities table = extensionPriorities();
    // The only candidate sits behind a link to a folder, so nullopt here shows that such links are
    // not entered.
    EXPECT_EQ(searchDirectory(folder.path(), "IMG_1234", table), std::nullopt);
    // A missing path, and below a regular file, gives nullopt rather than an error.
    EXPECT_EQ(searchDirectory(folder / "missing", "IMG_1234", table), std::nullopt);
    makeFiles(folder.path(), {"IMG_1234.dng"});
    EXPECT_EQ(searchDirectory(folder / "IMG_1234.dng", "IMG_1234", table), std::nullopt)
        << "a file is no folder";
    // A link to a raw file is a file like any other.
    fs::create_symlink(outside / "IMG_1234.CR2", folder / "IMG_1234.cr3");
    // The file link named .cr3 ranks 0 and beats the real .dng at rank 1, so a link to a file is
    // taken as a candidate.
    EXPECT_EQ(found(folder.path(), searchDirectory(folder.path(), "IMG_1234", table)), "IMG_1234.cr3");
}

// The whole proxy name ("IMG_1234") is tried before the parsed one ("IMG"), and shorter names are
// used only when the whole one finds nothing. A TIFF that shares the proxy's whole name gives way
// to a raw file under the parsed name. A proxy inside the search folder is never returned as its
// own result.
TEST(FileManagerOps, AProxyFindsTheRawFileOfItsWholeNameBeforeItsParsedName) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> files; // in the search folder
        const char* proxy;                        // relative to the search folder
        const char* expected;
    } cases[] = {
        {"IMG.dng no longer captures IMG_1234",
         {"IMG.dng", "IMG_1234.dng"},
         "../IMG_1234.jpg",
         "IMG_1234.dng"},
        {"nor does IMG.CR2", {"IMG.CR2", "IMG_1234.dng"}, "../IMG_1234.jpg", "IMG_1234.dng"},
        {"the parsed name when the whole one finds nothing", {"IMG.dng"}, "../IMG_1234.jpg", "IMG.dng"},
        {"an edit suffix", {"IMG_1234.dng", "IMG_1234.tif"}, "../IMG_1234-edit.jpg", "IMG_1234.dng"},
        {"a TIFF of the proxy's name gives way to the raw file",
         {"IMG_1234.CR2", "IMG_1234-edit.tif"},
         "../IMG_1234-edit.jpg",
         "IMG_1234.CR2"},
        {"a TIFF proxy inside the search folder never finds itself",
         {"IMG_1234-edit.tif"},
         "IMG_1234-edit.tif",
         ""},
        {"nothing at all", {"DSC_0001.nef"}, "../IMG_1234-edit.jpg", ""},
    };
    const ExtensionPriorities table = extensionPriorities();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder top;
        // The search folder is "raw" inside the temporary folder. A proxy written as "../name"
        // lands beside it, and one without "../" lands inside it.
        const fs::path folder = top / "raw";
        makeFiles(folder, c.files);
        makeFiles(folder, {c.proxy});
        const fs::path proxy = folder / c.proxy;
        EXPECT_EQ(found(folder, rawFileForProxy(folder, proxy, table)), c.expected);
    }
}

// Every entry goes, including hidden files and nested folders, but the folder itself stays. A link
// to a folder is removed as a link.
TEST(FileManagerOps, CleanDirectoryEmptiesTheFolderWithoutFollowingLinks) {
    TempFolder outside, folder;
    makeFiles(outside.path(), {"keep.txt"});
    makeFiles(folder.path(), {"a.tmp", ".hidden", "sub/deeper/b.tmp"});
    fs::create_directory_symlink(outside.path(), folder / "link");
    cleanDirectory(folder.path());
    EXPECT_TRUE(fs::is_directory(folder.path()));
    EXPECT_TRUE(folder.entries().empty());
    EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "the link went, not what it points to";

    // A missing folder is left alone and nothing is thrown.
    cleanDirectory(folder / "missing"); // nothing to do, and no failure
    makeFiles(folder.path(), {"file"});
    // A path to a file leaves the file in place.
    cleanDirectory(folder / "file");
    EXPECT_TRUE(fs::exists(folder / "file")) << "a file is no folder to clean";
}

// Only locked/stuck.tmp is made immutable. Afterwards everything else is gone, including "z",
// which comes after "locked", and locked/free.tmp, which shares its folder. Only "locked" remains,
// because it still holds the stuck file.
TEST(FileManagerOps, CleanDirectoryGoesOnPastAFailure) {
    TempFolder folder;
    makeFiles(folder.path(), {"a.tmp", "locked/stuck.tmp", "locked/free.tmp", "z/z.tmp"});
    ImmutableFile stuck(folder / "locked" / "stuck.tmp");
    // GTEST_SKIP ends the test here, so the checks below never run without the flag.
    if (!stuck.isSet()) GTEST_SKIP() << "this file system or user cannot make a file immutable";
    cleanDirectory(folder.path());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"locked"});
    EXPECT_TRUE(fs::exists(folder / "locked" / "stuck.tmp"));
    EXPECT_FALSE(fs::exists(folder / "locked" / "free.tmp"));
}
