/*
 * Tests the "Catalog" store from MultiDataStore against its file, LumivarCatalog.plist, which the
 * helpers write and read with the property-list functions alone. Each test works in a fresh
 * AppHome and checks the file's entry order after a store as well as what the store returns. The
 * tests cover adding, replacing, removing and updating entries, a missing file, which value kinds
 * survive, and damaged or unreadable files. They also cover changes made by another writer, a
 * writer killed mid-store, and entries too deep to read back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/catalog/MultiDataStore.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Notifications.h"
#include "platform/Plist.h"
#include "tests/app/AppHome.h"

namespace fs = std::filesystem;
using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Fetched anew on every call, so each use goes through whatever store the shared MultiDataStore
// holds after a new AppHome or `forgetStores`.
std::shared_ptr<PropertyListStore> catalog() {
    return MultiDataStore::sharedMultiDataStore().dataStoreForStore("Catalog");
}

fs::path catalogPath() { return platform::paths::applicationSupport() / "Catalog" / "LumivarCatalog.plist"; }

// An entry "path:marker": the raw file's path and a value telling versions apart.
Dictionary entry(const std::string& spec) {
    // Splits at the first colon, so "a:1" becomes UUID "/photos/a" with marker "1".
    const auto colon = spec.find(':');
    return {{"Lumivar_UUID", "/photos/" + spec.substr(0, colon)}, {"marker", spec.substr(colon + 1)}};
}

// What the file holds, read by the property-list reader alone, as "path:marker" items.
std::vector<std::string> onDisk() {
    Value root;
    // An unreadable file or a root that is not an array yields the single item "<unreadable>",
    // which never equals an expected list.
    if (!platform::readPlistFile(catalogPath(), root) || !root.array()) return {"<unreadable>"};
    std::vector<std::string> out;
    for (const Value& e : *root.array())
        out.push_back(e.find("Lumivar_UUID")->stringValue().substr(8) + ":" +
                      e.find("marker")->stringValue());
    return out;
}

// Writes the file directly, bypassing the store, to stand for the state on disk or for another
// process's write. The ASSERT returns only from this helper.
void writeCatalog(const std::vector<std::string>& specs) {
    Array items;
    for (const auto& s : specs)
        items.push_back(entry(s));
    fs::create_directories(catalogPath().parent_path());
    ASSERT_TRUE(platform::writePlistFile(catalogPath(), Value(items)));
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(Catalog, StoringReplacesEveryEntryOfThePathAndMovesItToTheEnd) {
    enum class Op { Add, Remove, Update };
    struct Case {
        const char* name;
        std::vector<std::string> before;
        Op op;
        std::string item;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases{
        {"a new path appends", {"a:1", "b:1"}, Op::Add, "c:1", {"a:1", "b:1", "c:1"}},
        {"a stored path is replaced at the end",
         {"a:1", "b:1", "c:1"},
         Op::Add,
         "a:2",
         {"b:1", "c:1", "a:2"}},
        {"duplicates collapse", {"a:1", "b:1", "a:0"}, Op::Add, "a:2", {"b:1", "a:2"}},
        {"remove takes every entry of the path", {"a:1", "b:1", "a:0"}, Op::Remove, "a:x", {"b:1"}},
        {"update merges into the entry and moves it", {"a:1", "b:1"}, Op::Update, "a:3", {"b:1", "a:3"}},
        {"update without an entry changes nothing", {"a:1"}, Op::Update, "z:3", {"a:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::AppHome home;
        writeCatalog(c.before);
        const Dictionary item = entry(c.item);
        // Add takes a pointer, while Remove and Update take the dictionary itself.
        const bool ok = c.op == Op::Add      ? catalog()->addItem(&item)
                        : c.op == Op::Remove ? catalog()->removeItem(item)
                                             : catalog()->updateItem(item);
        EXPECT_TRUE(ok);
        // Results are checked on disk, not through the store, so the order of entries in the file
        // is what is tested.
        EXPECT_EQ(onDisk(), c.after);
        if (c.op == Op::Add) {
            // After an add, the entry read back for the path equals the item stored.
            auto stored = catalog()->getItemForUUID(item.at("Lumivar_UUID").stringValue());
            ASSERT_TRUE(stored);
            EXPECT_EQ(*stored, item);
        }
    }
}

TEST(Catalog, NoFileReadsAsNothingAndTheFirstStoreMakesFolderAndFile) {
    apptest::AppHome home;
    EXPECT_FALSE(catalog()->getItemForUUID("/photos/a"));
    EXPECT_FALSE(catalog()->imageData());
    EXPECT_FALSE(catalog()->imageDataFile());
    // Removing the folder as well as the file shows that the first store recreates both.
    fs::remove_all(catalogPath().parent_path());

    const Dictionary first = entry("a:1");
    ASSERT_TRUE(catalog()->addItem(&first));
    EXPECT_EQ(onDisk(), std::vector<std::string>{"a:1"});
    EXPECT_EQ(catalog()->imageData()->size(), 1u);
    // The kept file data matches the file on disk byte for byte in size.
    EXPECT_EQ(catalog()->imageDataFile()->size(), fs::file_size(catalogPath()));
    // A null item is refused.
    EXPECT_FALSE(catalog()->addItem(nullptr));

    EXPECT_TRUE(catalog()->deleteCurrentCatalog());
    EXPECT_FALSE(fs::exists(catalogPath()));
    EXPECT_FALSE(catalog()->getItemForUUID("/photos/a"));
    EXPECT_TRUE(catalog()->deleteCurrentCatalog()) << "nothing left to delete is no failure";
}

TEST(Catalog, ValueKindsSurviveTheFile) {
    apptest::AppHome home;
    Dictionary settings{{"Lumivar_UUID", "/photos/kinds.nef"}, {"Lumivar_JPEGQuality", 10.0},
                        {"Lumivar_ExportFileType", 1},         {"Lumivar_SceneReferred", true},
                        {"Lumivar_Absent", Value()},           {"Lumivar_Nested", Dictionary{{"inner", -3}}}};
    ASSERT_TRUE(catalog()->addItem(&settings));
    // Forgetting the stores makes the next read parse the file again, so the checks below see what
    // the file kept, not what was held in memory.
    MultiDataStore::sharedMultiDataStore().forgetStores(); // read the file afresh

    auto back = catalog()->getItemForUUID("/photos/kinds.nef");
    ASSERT_TRUE(back);
    // 10.0 stays a real and 1 stays an integer after the round trip. The entry with no value is
    // dropped rather than written, and the XML below confirms the real and boolean kinds.
    EXPECT_TRUE(back->at("Lumivar_JPEGQuality").isReal());
    EXPECT_EQ(back->at("Lumivar_JPEGQuality"), Value(10.0));
    EXPECT_TRUE(back->at("Lumivar_ExportFileType").isInteger());
    EXPECT_EQ(back->at("Lumivar_SceneReferred"), Value(true));
    EXPECT_EQ(back->at("Lumivar_Nested"), Value(Dictionary{{"inner", -3}}));
    EXPECT_FALSE(back->count("Lumivar_Absent"));
    const std::string xml = bytesOf(catalogPath());
    EXPECT_NE(xml.find("<real>10"), std::string::npos);
    EXPECT_NE(xml.find("<true/>"), std::string::npos);
}

TEST(Catalog, ADamagedCatalogIsSetAsideByteForByte) {
    // Three kinds of damage: XML cut off mid-entry, a well-formed file whose root is a dictionary,
    // and binary bytes. The last is built with an explicit length because it contains a NUL byte.
    const std::vector<std::string> damaged{
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>Lumivar_UUID</key>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>", // parses, but no array
        std::string("\x00\x01\xff garbage", 11),
    };
    for (const auto& bytes : damaged) {
        apptest::AppHome home;
        // A fixed clock makes the timestamp suffix of the set-aside name known in advance, so the
        // path on the next lines can be built exactly.
        platform::ScopedFixedClock clock(
            std::chrono::system_clock::from_time_t(1704164645)); // 2024-01-02 03:04:05
        fs::create_directories(catalogPath().parent_path());
        std::ofstream(catalogPath(), std::ios::binary) << bytes;

        std::vector<Dictionary> told;
        auto& center = platform::NotificationCenter::defaultCenter();
        const auto token =
            center.addObserver(platform::notification::UserDataSetAside, nullptr,
                               [&](const platform::Notification& n) { told.push_back(n.userInfo); });
        // Two reads but one notification: the damaged file is set aside on the first read, and the
        // second finds no file.
        EXPECT_FALSE(catalog()->getItemForUUID("/photos/a"));
        EXPECT_FALSE(catalog()->getItemForUUID("/photos/b")) << "told once, not at every read";
        center.removeObserver(token);
        const fs::path aside = catalogPath().string() + ".damaged-20240102T030405Z";
        ASSERT_TRUE(fs::exists(aside));
        EXPECT_EQ(bytesOf(aside), bytes);
        // The photographer is told which file it was and where it is kept.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].at("kind"), Value("catalog"));
        EXPECT_EQ(told[0].at("file"), Value(catalogPath().string()));
        EXPECT_EQ(told[0].at("aside"), Value(aside.string()));
        EXPECT_FALSE(told[0].at("reason").stringValue().empty());

        // After the set-aside, a store starts a fresh catalog holding only the new entry and
        // leaves the set-aside copy untouched.
        const Dictionary item = entry("a:1");
        EXPECT_TRUE(catalog()->addItem(&item));
        EXPECT_EQ(onDisk(), std::vector<std::string>{"a:1"});
        EXPECT_EQ(bytesOf(aside), bytes) << "the set-aside file is left alone";
    }
}

TEST(Catalog, ACatalogThatCannotBeReadIsNeverWrittenOver) {
    apptest::AppHome home;
    // A directory at the catalog's path makes reading fail with a POSIX error. The add fails with
    // that error, and the directory survives.
    fs::create_directories(catalogPath() / "inside"); // a folder where the file should be
    const Dictionary item = entry("a:1");
    platform::Error error;
    EXPECT_FALSE(catalog()->addItem(&item, &error));
    EXPECT_EQ(error.domain, platform::kPosixErrorDomain);
    EXPECT_TRUE(fs::is_directory(catalogPath() / "inside"));
    EXPECT_FALSE(catalog()->getItemForUUID("/photos/a"));
}

TEST(Catalog, TheKeptCatalogFollowsChangesOfTheFile) {
    apptest::AppHome home;
    writeCatalog({"a:1"});
    EXPECT_EQ(catalog()->getItemForUUID("/photos/a")->at("marker"), Value("1"));
    // The file is rewritten behind the store's back, and the next lookup already sees marker 2.
    // The add that follows appends to the new contents, not to the old ones.
    writeCatalog({"a:2", "b:2"}); // another process stores
    EXPECT_EQ(catalog()->getItemForUUID("/photos/a")->at("marker"), Value("2"));
    const Dictionary c = entry("c:3");
    ASSERT_TRUE(catalog()->addItem(&c));
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"a:2", "b:2", "c:3"}));
}

// A store writes the whole file; killing the writer at any moment leaves a catalog that
// reads whole, holding either the old entries or a later complete set.
TEST(Catalog, AWriterKilledInsideAStoreLeavesTheOldCatalogReadable) {
    apptest::AppHome home;
    std::vector<std::string> before;
    // 400 entries of about 2000 characters make each full-file write large, so a kill is likely to
    // land while a store is in progress.
    for (int i = 0; i < 400; ++i)
        before.push_back("old" + std::to_string(i) + ":" + std::string(2000, 'x'));
    writeCatalog(before);

    for (int attempt = 0; attempt < 3; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child adds entries forever and never leaves this loop, so only the parent continues
        // past it. The parent kills it after 150, 220 and 290 ms in the three attempts.
        if (child == 0) {
            for (int i = 0;; ++i) {
                const Dictionary item = entry("new" + std::to_string(i) + ":" + std::string(2000, 'y'));
                catalog()->addItem(&item);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 70 * attempt));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        const auto entries = onDisk();
        ASSERT_NE(entries, std::vector<std::string>{"<unreadable>"});
        // Adds only append, so a readable file holds at least the 400 old entries, still starting
        // with "old0".
        EXPECT_GE(entries.size(), before.size());
        EXPECT_EQ(entries.front().substr(0, 5), "old0:");
    }
}

// An entry the reader would refuse (nested deeper than any settings file) would make the
// whole catalog unreadable: it is refused and the catalog stays as it was.
TEST(Catalog, AnEntryThatCouldNotBeReadBackIsRefused) {
    apptest::AppHome home;
    writeCatalog({"a:1"});
    Dictionary deep = entry("a:2");
    // Wraps the entry 600 times. Each level repeats the UUID, so the outer dictionary is still an
    // entry for "/photos/a".
    for (int i = 0; i < 600; ++i)
        deep = Dictionary{{"Lumivar_UUID", "/photos/a"}, {"nested", deep}};
    platform::Error error;
    EXPECT_FALSE(catalog()->addItem(&deep, &error));
    EXPECT_EQ(error.domain, platform::kPlistErrorDomain);
    EXPECT_EQ(onDisk(), std::vector<std::string>{"a:1"});
}
