/*
 * Tests of a preferences store kept in a plist file. Registered defaults lie under stored values,
 * and only stored values are written. Typed getters convert a value or give nothing, and values
 * keep their kind across a reload of the standard instance. A damaged file is set aside with a
 * notification, and a failed write is notified once until a write succeeds. Observers of a key are
 * told when the effective value changes. Each test runs under a TempHome, so the standard store
 * and paths::config() point into a temporary folder.
 */
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Notifications.h"
#include "platform/Paths.h"
#include "platform/Plist.h"
#include "tests/support/TempHome.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A failed read is recorded by EXPECT_TRUE, yet the empty root is still returned.
Value storedFile(const fs::path& file) {
    Value root;
    EXPECT_TRUE(readPlistFile(file, root));
    return root;
}

} // namespace

TEST(UserDefaults, StoredValuesWinOverRegisteredOnes) {
    testsupport::TempHome home;
    auto& defaults = UserDefaults::standard();
    // Registered values are only fallbacks; none of them is written to the file.
    defaults.registerDefaults(
        {{"DisableFrameBuffer", "NO"}, {"ResolutionSelect", 4}, {"ShowSplashScreen", "YES"}});
    EXPECT_TRUE(defaults.boolForKey("ShowSplashScreen"));
    EXPECT_FALSE(defaults.boolForKey("DisableFrameBuffer"));
    EXPECT_EQ(defaults.integerForKey("ResolutionSelect"), 4);

    defaults.setBool(true, "DisableFrameBuffer");
    defaults.setBool(true, "LumivarIsRunning");
    EXPECT_TRUE(defaults.boolForKey("DisableFrameBuffer"));
    // Removing the stored value brings back the registered "NO".
    defaults.removeObjectForKey("DisableFrameBuffer");
    EXPECT_FALSE(defaults.boolForKey("DisableFrameBuffer"));
    EXPECT_EQ(defaults.objectForKey("DisableFrameBuffer"), Value("NO"));

    // Only stored values reach the file, at once.
    EXPECT_EQ(storedFile(paths::config() / "Lumivar.plist"), Value(Dictionary{{"LumivarIsRunning", true}}));
}

TEST(UserDefaults, TypedGettersConvertOrRefuse) {
    testsupport::TempHome home;
    // This store uses its own file, apart from the standard one.
    UserDefaults defaults(home.path() / "d.plist");
    defaults.setObject(Value(Dictionary{{"a", 1}}), "dict");
    defaults.setObject(Value(Array{Value("x")}), "list");
    defaults.setDouble(2.5, "real");
    defaults.setObject(Value("7"), "text");

    // 2.5 reads as the text "2.5", and the text "7" reads as the integer 7; a dictionary has no
    // text form and gives nullopt, while an absent key gives nullopt, 0, or a null object
    // depending on the getter.
    EXPECT_EQ(defaults.stringForKey("real"), "2.5");
    EXPECT_EQ(defaults.stringForKey("text"), "7");
    EXPECT_EQ(defaults.stringForKey("dict"), std::nullopt);
    EXPECT_EQ(defaults.stringForKey("absent"), std::nullopt);
    EXPECT_EQ(defaults.integerForKey("text"), 7);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("real"), 2.5);
    EXPECT_EQ(defaults.integerForKey("absent"), 0);
    EXPECT_EQ(defaults.dictionaryForKey("dict"), (Dictionary{{"a", 1}}));
    EXPECT_EQ(defaults.dictionaryForKey("list"), std::nullopt);
    EXPECT_EQ(defaults.arrayForKey("list"), (Array{Value("x")}));
    EXPECT_EQ(defaults.arrayForKey("text"), std::nullopt);
    EXPECT_TRUE(defaults.objectForKey("absent").isNull());
}

TEST(UserDefaults, ValuesSurviveARestartWithTheirKinds) {
    testsupport::TempHome home;
    UserDefaults::standard().setDouble(10.0, "zoom");
    UserDefaults::standard().setInteger(-3, "offset");
    UserDefaults::standard().setObject(Value("/photos/raw"), "rawSearchDirectoryBookmark");
    // The reset drops the instance, so the next standard() reads the file again; 10.0 must come
    // back as a real, not the integer 10.
    UserDefaults::resetStandardUserDefaults();

    auto& reloaded = UserDefaults::standard();
    EXPECT_EQ(reloaded.objectForKey("zoom"), Value(10.0));
    EXPECT_EQ(reloaded.objectForKey("offset"), Value(-3));
    EXPECT_EQ(reloaded.stringForKey("rawSearchDirectoryBookmark"), "/photos/raw");
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A damaged file never stops the start; it is set aside and told before the next change
// writes a new one.
TEST(UserDefaults, AnUnreadableFileStartsEmptyAndIsSetAside) {
    // Three kinds of damage: XML cut off, a plist whose root is an array instead of a dictionary,
    // and plain text.
    const std::string truncated = "<?xml version=\"1.0\"?><plist><dict><key>broken";
    const std::string array = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/></array></plist>";
    const std::string text = "ShowSplashScreen = NO\n";
    for (const std::string& damaged : {truncated, array, text}) {
        SCOPED_TRACE(damaged);
        testsupport::TempHome home;
        fs::path file = home.path() / "d.plist";
        std::ofstream(file) << damaged;
        std::vector<Dictionary> told;
        auto& center = NotificationCenter::defaultCenter();
        ObserverToken token = center.addObserver(notification::UserDataSetAside, nullptr,
                                                 [&](const Notification& n) { told.push_back(n.userInfo); });
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.objectForKey("broken").isNull());
        // The first change writes a new file; exactly one notification must tell of the set-aside
        // copy before that write.
        defaults.setBool(true, "ok");
        center.removeObserver(token);
        EXPECT_EQ(storedFile(file), Value(Dictionary{{"ok", true}}));

        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0]["kind"], Value("preferences"));
        EXPECT_EQ(told[0]["file"], Value(file.string()));
        // The set-aside copy sits in the same folder and holds the damaged bytes unchanged.
        const fs::path aside = *told[0]["aside"].string();
        EXPECT_EQ(aside.parent_path(), file.parent_path());
        EXPECT_EQ(contents(aside), damaged);
    }
}

// A failed write is told once, not for every change, and again after a write that worked.
TEST(UserDefaults, SynchronizeRetriesAFailedWrite) {
    testsupport::TempHome home;
    fs::path folder = home.path() / "config";
    // A plain file named config sits where the store's folder must go, so every write of d.plist
    // under it fails.
    std::ofstream(folder) << "a file where the folder should be";
    std::vector<Dictionary> told;
    auto& center = NotificationCenter::defaultCenter();
    ObserverToken token = center.addObserver(notification::UserDefaultsNotSaved, nullptr,
                                             [&](const Notification& n) { told.push_back(n.userInfo); });
    UserDefaults defaults(folder / "d.plist");
    // Two failing changes plus the synchronize below produce only one notification, and the values
    // stay readable in memory.
    defaults.setInteger(5, "n");
    defaults.setInteger(6, "m");
    EXPECT_EQ(defaults.integerForKey("n"), 5);
    Error error;
    EXPECT_FALSE(defaults.synchronize(&error));
    EXPECT_EQ(error.domain, kPosixErrorDomain);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["file"], Value((folder / "d.plist").string()));
    EXPECT_FALSE(told[0]["reason"].stringValue().empty());

    // With the file gone, synchronize can create the folder and write both values; the file is
    // then blocked again, and the next failing change is told a second time because a write had
    // worked in between.
    fs::remove(folder);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(storedFile(folder / "d.plist"), Value(Dictionary{{"m", 6}, {"n", 5}}));
    fs::remove(folder / "d.plist");
    fs::remove(folder);
    std::ofstream(folder) << "in the way again";
    defaults.setInteger(7, "n");
    center.removeObserver(token);
    EXPECT_EQ(told.size(), 2u);
}

TEST(UserDefaults, ObserversSeeChangesOfTheEffectiveValue) {
    testsupport::TempHome home;
    UserDefaults defaults(home.path() / "d.plist");
    // The observer gets old and new effective values, so the registered 1 counts as the starting
    // value.
    defaults.registerDefaults({{"BrowserFileSelect", 1}});
    std::vector<std::pair<Value, Value>> seen;
    auto token = defaults.addObserver("BrowserFileSelect",
                                      [&](const Value& o, const Value& n) { seen.emplace_back(o, n); });
    auto other =
        defaults.addObserver("ShowOnlyPCDFiles", [](const Value&, const Value&) { FAIL() << "other key"; });

    defaults.setInteger(2, "BrowserFileSelect");
    defaults.setInteger(2, "BrowserFileSelect"); // unchanged: no call
    // Removing the stored 2 brings back the registered 1, which is reported as a change from 2 to
    // 1.
    defaults.removeObjectForKey("BrowserFileSelect");
    defaults.setInteger(1, "Unrelated");
    EXPECT_EQ(seen, (std::vector<std::pair<Value, Value>>{{Value(1), Value(2)}, {Value(2), Value(1)}}));

    // After removal neither callback is called, so seen stays at two.
    defaults.removeObserver(token);
    defaults.removeObserver(other);
    defaults.setInteger(3, "BrowserFileSelect");
    EXPECT_EQ(seen.size(), 2u);
}
