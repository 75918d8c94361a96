/*
 * Builds the three seed presets as settings dictionaries and returns them in the order zeroed,
 * standard, TIFF. Each later preset is a copy of the one before it with a few keys overwritten,
 * and none is given a PresetUUID.
 */
#include "app/presets/PresetSeeds.h"

#include <string>

#include "app/common/Keys.h"

namespace app {

// Each preset starts from the one before it, so they differ only where listed. None holds
// white balance, crop, orientation or profiles: applying one keeps the document's own.
std::vector<platform::Dictionary> seededPresets() {
    using namespace keys;
    // Assigns through the subscript, so a key the copied dictionary already holds takes the new
    // value.
    auto set = [](platform::Dictionary& d, std::string_view key, platform::Value v) {
        d[std::string(key)] = v;
    };
    platform::Dictionary zeroed;
    set(zeroed, DisplayName, "Zero'd");
    set(zeroed, InputSaturation, 1.0);
    set(zeroed, InputRadius, 0.8);
    set(zeroed, InputIntensity, 0.0);
    // The five tone adjustments all start at 0.0.
    for (auto key : {InputEV, InputContrast, InputBrightness, InputFillLight, InputHighLight})
        set(zeroed, key, 0.0);
    set(zeroed, InputKneeHigh, 3.5);
    set(zeroed, InputKneeLow, 0.0);
    set(zeroed, InputAngle, 0.0);
    // All four sensor and rendering flags start off.
    for (auto key : {SceneReferred, MaintainWhites, MonochromeSensor, IRUVSensor})
        set(zeroed, key, false);
    set(zeroed, ArtifactSuppression, 1.0);
    set(zeroed, ChromaArtifactSuppression, 1.0);
    set(zeroed, EttrAdjust, 0.0);
    set(zeroed, ToneCurveAdjust, 1.0);
    set(zeroed, ArtifactFilter, 0.0);
    // All five monochrome keys start at 1.0.
    for (auto key : {MonochromeRed, MonochromeYellow, MonochromeGreen, MonochromeCyan, MonochromeBlue})
        set(zeroed, key, 1.0);

    // Copies zeroed whole, then changes the name, raises InputIntensity from 0.0 to 1.0, turns
    // SceneReferred and MaintainWhites on, and adds the two export keys that zeroed lacks.
    platform::Dictionary standard = zeroed;
    set(standard, DisplayName, "Default");
    set(standard, InputIntensity, 1.0);
    set(standard, SceneReferred, true);
    set(standard, MaintainWhites, true);
    set(standard, ExportFileType, 0);
    set(standard, JPEGQuality, 10.0);

    // Inherits JPEGQuality 10.0 from standard; it differs from it only in DisplayName and
    // ExportFileType (0 becomes 1).
    platform::Dictionary tiff = standard;
    set(tiff, DisplayName, "Default TIFF export");
    set(tiff, ExportFileType, 1);
    return {zeroed, standard, tiff};
}

} // namespace app
