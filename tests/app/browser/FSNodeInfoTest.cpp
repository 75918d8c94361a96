// Which items a folder shows, by the "BrowserFileSelect" setting and the Pictures rule.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "app/browser/FSNodeInfo.h"
#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "platform/UserDefaults.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;
using browser::FSNodeInfo;

namespace {

// Builds a root node for the folder and collects its children's names, so duplicates and order do
// not matter to the comparisons.
std::set<std::string> listed(const fs::path& folder, std::vector<fs::path> doNotRecurse = {}) {
    std::set<std::string> names;
    const auto root = FSNodeInfo::create(folder, std::move(doNotRecurse));
    for (const auto& node : root->subNodes())
        names.insert(node->lastPathComponent());
    return names;
}

// The folder holds a JPEG, a raw file, a text file, a hidden raw file, and a subfolder with one
// raw file and an empty subfolder. The contents are placeholders; only the names and extensions
// decide what is listed.
class BrowserFolder : public testing::Test {
  protected:
    void SetUp() override {
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        testsupport::writeFile(folder.path(), "photo.jpg", std::string("not really a JPEG"));
        testsupport::writeFile(folder.path(), "IMG.CR2", std::string("raw"));
        testsupport::writeFile(folder.path(), "notes.txt", std::string("text"));
        testsupport::writeFile(folder.path(), ".hidden.dng", std::string("raw"));
        fs::create_directories(folder / "Folder" / "Inner");
        testsupport::writeFile(folder / "Folder", "inside.dng", std::string("raw"));
    }
    testsupport::TempHome home;
    testsupport::TempFolder folder;
};

// Each setting value lists more: 0 shows raw files and folders, 1 adds images, and 2 adds every
// other file. A value above 2, such as 7, acts like 2. The hidden file is never listed.
TEST_F(BrowserFolder, FileSelectSettingChoosesWhatIsListed) {
    const struct {
        int select;
        std::set<std::string> shown;
    } cases[] = {
        {0, {"IMG.CR2", "Folder"}},
        {1, {"IMG.CR2", "Folder", "photo.jpg"}},
        {2, {"IMG.CR2", "Folder", "photo.jpg", "notes.txt"}},
        {7, {"IMG.CR2", "Folder", "photo.jpg", "notes.txt"}},
    };
    for (const auto& c : cases) {
        platform::UserDefaults::standard().setInteger(c.select, app::defaults::BrowserFileSelect);
        EXPECT_EQ(listed(folder.path()), c.shown) << "BrowserFileSelect " << c.select;
    }
}

TEST_F(BrowserFolder, UnregisteredFileSelectMeansImagesToo) {
    // After the reset nothing is registered or stored, yet photo.jpg is still listed, so an absent
    // setting behaves like 1.
    platform::UserDefaults::resetStandardUserDefaults(); // nothing registered, nothing stored
    EXPECT_TRUE(listed(folder.path()).count("photo.jpg"));
}

TEST_F(BrowserFolder, PicturesFolderListsFilesOnlyButItsSubfoldersListFolders) {
    // A folder named in the do-not-recurse list shows files only. `notes.txt` is absent because
    // the registered default lists raw files and images only.
    EXPECT_EQ(listed(folder.path(), {folder.path()}), (std::set<std::string>{"IMG.CR2", "photo.jpg"}));
    // The list is inherited, but it names the top folder only.
    const auto root = FSNodeInfo::create(folder.path(), {folder.path()});
    const auto sub = FSNodeInfo::create(root.get(), "Folder");
    std::set<std::string> inner;
    for (const auto& node : sub->subNodes())
        inner.insert(node->lastPathComponent());
    EXPECT_EQ(inner, (std::set<std::string>{"Inner", "inside.dng"}));
    // A link to the Pictures folder is the Pictures folder.
    fs::create_directory_symlink(folder.path(), home.path() / "Pictures");
    // The link is resolved before the comparison, so naming the Pictures link still hides Folder.
    EXPECT_FALSE(listed(folder.path(), {home.path() / "Pictures"}).count("Folder"));
}

// The size is 3 because the file holds the three bytes "raw". The title and subtitle are the name
// split at the extension.
TEST_F(BrowserFolder, NodeAttributesAndGridTexts) {
    fs::create_symlink(folder / "IMG.CR2", folder / "link.CR2");
    const auto root = FSNodeInfo::create(folder.path(), {});
    const auto& nodes = root->subNodes();
    const auto find = [&](const std::string& name) {
        return *std::find_if(nodes.begin(), nodes.end(),
                             [&](auto& n) { return n->lastPathComponent() == name; });
    };
    const auto raw = find("IMG.CR2");
    EXPECT_FALSE(raw->isLink());
    EXPECT_FALSE(raw->isDirectory());
    EXPECT_TRUE(raw->isReadable());
    EXPECT_EQ(raw->fileSize(), 3u);
    EXPECT_EQ(raw->imageTitle(), "IMG");
    EXPECT_EQ(raw->imageSubtitle(), "CR2");
    EXPECT_EQ(raw->imageUID(), (folder / "IMG.CR2").string());
    EXPECT_EQ(raw->parentNode(), root.get());
    EXPECT_EQ(raw->returnSize(), "3 B");
    EXPECT_TRUE(find("link.CR2")->isLink());
    EXPECT_TRUE(find("Folder")->isDirectory());
    EXPECT_EQ(find("Folder")->fsType(), "Directory");

    // The list is kept until invalidated.
    testsupport::writeFile(folder.path(), "new.nef", std::string("raw"));
    EXPECT_EQ(root->subNodes().size(), nodes.size());
    root->invalidateChildren();
    // Five children after the rescan: photo.jpg, IMG.CR2, link.CR2, Folder and new.nef. The text
    // file and the hidden file stay out under the default setting.
    EXPECT_EQ(root->subNodes().size(), 5u);
}

// The third argument is the file-select value. A raw extension counts in any case even at 0, while
// a PNG needs 1, and a name with no extension is never an image.
TEST(FileFilter, RawExtensionsAnyCaseAndReadableTypes) {
    EXPECT_EQ(browser::isImageFile("x/IMG.Cr2", false, 0), true);
    EXPECT_EQ(browser::isImageFile("x/a.png", false, 1), true);
    EXPECT_EQ(browser::isImageFile("x/a.png", false, 0), false);
    EXPECT_EQ(browser::isImageFile("x/noextension", false, 1), false);
}

} // namespace

namespace {

// The names compare without regard to case and with digit runs taken by value, so 9 < 10 < 0100.
// The two spellings of `IMG_9` are equal when case is ignored, and the expected order puts
// `IMG_9.DNG` before `img_9.dng`.
TEST(FolderOrder, ByNameCaseAsideAndNumbersByValue) {
    testsupport::TempHome home;
    testsupport::TempFolder folder;
    app::registerApplicationDefaults(platform::UserDefaults::standard());
    for (const char* name : {"IMG_10.dng", "img_9.dng", "IMG_0100.dng", "b.dng", "A.dng", "IMG_9.DNG"})
        testsupport::writeFile(folder.path(), name, std::string("raw"));
    const auto root = FSNodeInfo::create(folder.path(), {});
    std::vector<std::string> names;
    for (const auto& node : root->subNodes())
        names.push_back(node->lastPathComponent());
    EXPECT_EQ(names, (std::vector<std::string>{"A.dng", "b.dng", "IMG_9.DNG", "img_9.dng", "IMG_10.dng",
                                               "IMG_0100.dng"}));
}

} // namespace
