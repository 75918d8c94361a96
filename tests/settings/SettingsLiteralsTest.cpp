// Settings keys are written once, in the schema: a quoted key under the settings prefix
// anywhere else in the code is a second copy that can drift (a typo there fails silently).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings/Schema.h"
#include "tests/settings/SourceLiterals.h"

namespace fs = std::filesystem;

namespace {

// Files that may spell keys out, each for its reason.
const std::map<std::string, std::string> kAllowed{
    // Not a setting: the decoder's error text merely starts with the prefix.
    {"raw/fuji/FujiCompressed.h", "the compressed-file decoder's error text"},
    // Tests that pin the stored names: the files and tables written before must still read.
    {"tests/pipeline/ThreadedImageEngineTest.cpp", "the engine's stage of each stored key"},
    {"tests/app/document/DocumentTest.cpp", "a new document's defaults by stored key"},
    {"tests/app/catalog/CatalogTest.cpp", "catalog files"},
    {"tests/app/presets/PresetManagerTest.cpp", "preset files"},
    {"tests/app/common/SettingTypesTest.cpp", "the kinds of stored preset values"},
    {"tests/app/catalog/ProfileFormsTest.cpp", "settings through a property-list file"},
    {"tests/platform/PlistTest.cpp", "a settings dictionary through a property list"},
    {"tests/render/RenderFileSamplesTest.cpp", "settings files the render program reads"},
    {"tests/app/automation/AutomationScriptTest.cpp", "automation scripts name settings by stored key"},
    {"fuzz/make_parser_seeds.cpp", "seed catalog and preset files as stored"},
};

// Each line of the file holding a quote followed by the prefix, as "line: text".
std::vector<std::string> quotedKeys(const fs::path& file) {
    const std::string needle = "\"" + std::string(settings::Prefix);
    std::vector<std::string> found;
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find(needle) != std::string::npos) found.push_back(std::to_string(number) + ": " + line);
    return found;
}

TEST(SettingsLiterals, KeysAreSpelledOutOnlyInTheSchema) {
    const fs::path root = LUMIVAR_SOURCE_DIR;
    sourceliterals::expectSpelledOnlyWhereAllowed(root, {root / "settings"}, kAllowed, quotedKeys,
                                                  "name the schema's row (settings/Schema.h) instead");
}

} // namespace
