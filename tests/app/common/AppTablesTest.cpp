/*
 * Checks the application's lookup tables: how a stored export-type index maps to a type
 * identifier, extension, menu title and OpenEXR output format, which extensions count as raw, and
 * which defaults are registered. exportTypeForIndex is checked directly and again through
 * exportTypeForSettings, which reads the export file type key from a settings dictionary. The
 * defaults test runs inside a temporary home, so registration writes to a fresh store and a second
 * registration can show that a stored value survives.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "settings/Schema.h"
#include "tests/support/TempHome.h"

// Indexes 3 to 6 all give the OpenEXR type, but their exrOutputFormat values run 0, 2, 1, 3, so
// the format does not follow index order. Indexes 7, 9 and -1 get the same entry as index 0, so an
// index out of range on either side falls back to JPEG rather than failing.
TEST(ExportTypes, IndexGivesTypeExtensionAndOpenExrFormat) {
    struct Case {
        int64_t index;
        std::string_view type, extension, title;
        int exr;
    };
    const std::vector<Case> cases{
        {0, "public.jpeg", "jpg", "JPEG", 0},
        {1, "public.tiff", "tif", "TIFF", 0},
        {2, "com.adobe.dng", "dng", "DNG", 0},
        {3, "com.ilm.openexr-image", "exr", "EXR", 0},
        {4, "com.ilm.openexr-image", "exr", "EXR RGB", 2},
        {5, "com.ilm.openexr-image", "exr", "EXR 32-bit", 1},
        {6, "com.ilm.openexr-image", "exr", "EXR 32-bit RGB", 3},
        {7, "public.jpeg", "jpg", "JPEG", 0},
        {9, "public.jpeg", "jpg", "JPEG", 0},
        {-1, "public.jpeg", "jpg", "JPEG", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const app::ExportType& t = app::exportTypeForIndex(c.index);
        EXPECT_EQ(t.typeIdentifier, c.type);
        EXPECT_EQ(t.extension, c.extension);
        EXPECT_EQ(t.menuTitle, c.title);
        EXPECT_EQ(t.exrOutputFormat, c.exr);
    }
    // An empty dictionary gives JPEG. The key may hold an integer (2) or a double, and 4.0 is read
    // as index 4, which has EXR format 2.
    EXPECT_EQ(app::exportTypeForSettings({}).typeIdentifier, "public.jpeg");
    EXPECT_EQ(app::exportTypeForSettings({{settings::ExportFileType.c_str(), 2}}).typeIdentifier,
              "com.adobe.dng");
    EXPECT_EQ(app::exportTypeForSettings({{settings::ExportFileType.c_str(), 4.0}}).exrOutputFormat, 2);
}

TEST(RawExtensions, ThirtyNineLowerCaseExtensions) {
    const auto list = app::rawExtensions();
    EXPECT_EQ(list.size(), 39u);
    // Converting to a set catches a repeated extension that the size check alone would miss.
    EXPECT_EQ(std::set<std::string_view>(list.begin(), list.end()).size(), 39u);
    // Matching ignores case ("CR2", "X3F") and takes a leading dot (".nef"). An empty string, a
    // lone dot and a longer name such as "dngx" are refused, so the whole extension must match.
    for (const char* ext : {"dng", "pcd", "CR2", ".nef", "X3F", "raw"})
        EXPECT_TRUE(app::isRawExtension(ext)) << ext;
    for (const char* ext : {"jpg", "tif", "", "dngx", "."})
        EXPECT_FALSE(app::isRawExtension(ext)) << ext;
}

TEST(ApplicationDefaults, RegisteredValuesGiveWayToStoredOnes) {
    // The temporary home gives the standard defaults a fresh store, so values left by earlier runs
    // cannot mask the registered ones.
    testsupport::TempHome home;
    auto& defaults = platform::UserDefaults::standard();
    app::registerApplicationDefaults(defaults);
    EXPECT_EQ(app::applicationDefaults().size(), 15u);
    EXPECT_EQ(defaults.integerForKey(app::defaults::ResolutionSelect), 4);
    // The value must be stored as an integer, not merely readable as one.
    EXPECT_TRUE(defaults.objectForKey(app::defaults::ResolutionSelect).isInteger());
    EXPECT_EQ(defaults.integerForKey(app::defaults::BrowserFileSelect), 1);
    EXPECT_TRUE(defaults.boolForKey(app::defaults::UseAdvancedInterpolation));
    EXPECT_TRUE(defaults.boolForKey(app::defaults::AutomaticColorProfile));
    EXPECT_TRUE(defaults.boolForKey(app::defaults::EnableCinematic));
    EXPECT_FALSE(defaults.boolForKey(app::defaults::DisableFrameBuffer));
    EXPECT_FALSE(defaults.boolForKey(app::defaults::SilentlyOverwrite));
    // A key that was never registered reads as false.
    EXPECT_FALSE(defaults.boolForKey(app::defaults::LumivarIsRunning)) << "not registered";

    // A stored value outlasts another registration: 2 stays 2 instead of going back to the
    // registered 4.
    defaults.setInteger(2, app::defaults::ResolutionSelect);
    app::registerApplicationDefaults(defaults);
    EXPECT_EQ(defaults.integerForKey(app::defaults::ResolutionSelect), 2);
}
