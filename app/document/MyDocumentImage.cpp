// What the window asks of the image: white balance, crop, orientation and the pixel read-out.
#include "app/document/MyDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/catalog/MultiDataStore.h"
#include "app/common/AlertPresenter.h"
#include "app/common/AppFiles.h"
#include "app/common/Keys.h"
#include "app/common/SettingTypes.h"
#include "app/presets/PresetManager.h"
#include "color/ColorSyncProfileWrap.h"
#include "color/WhiteBalance.h"
#include "dng/profile/DNGCameraProfileAbstract.h"
#include "export/ExifBlock.h"
#include "photocd/PcdLevels.h"
#include "pipeline/RawCombineTiledEngine.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"
#include "raw/wrapper/rawWrapper.h"

namespace fs = std::filesystem;
using platform::Dictionary;
using platform::Error;
using platform::Value;

namespace {

// The entry as a double; none when the key is absent or holds something other than a number, so
// each caller picks its own fallback.
std::optional<double> numberFor(const Dictionary& d, std::string_view key) {
    auto it = d.find(std::string(key));
    if (it == d.end() || !it->second.isNumber()) return std::nullopt;
    return it->second.doubleValue();
}

// Encodes a linear value with the sRGB transfer curve and scales it to percent. Zero or below
// gives 0, up to 0.0031308 the linear segment applies (0.002 → 0.02584 → 2.6), and above it the
// power curve (0.18 → about 0.4613 → 46.1). Nothing clamps the top, so values over 1 read above
// 100.
float srgbPercent(double linear) {
    const float v = float(linear);
    float encoded;
    if (v <= 0.0f)
        encoded = 0.0f;
    else if (v <= 0.0031308f)
        encoded = 12.92f * v;
    else
        encoded = 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return encoded * 100.0f;
}

} // namespace

// The as-shot white from the wrapper's parameters, as a colour; none when there is no wrapper, no
// parameters or no recorded white.
std::optional<ColorHelper> MyDocument::wbFromMetaData() {
    auto source = wrapper();
    auto parameters = source ? source->getParameters() : std::nullopt;
    // A file that recorded no white (a decoder's (0, 0)) is balanced for the rendering's own.
    const auto white = parameters ? WhiteBalance::asShotWhite(*parameters) : std::nullopt;
    if (!white) return std::nullopt;
    ColorHelper colour;
    colour.setFromxyCoord((*white)[0], (*white)[1]);
    return colour;
}

void MyDocument::setWBFromColor(ColorHelper& colour) {
    // Temperature is held to 1000–14000 K and tint to ±150 before windows or settings see it, so
    // 20000 K from a picked point is shown and stored as 14000.
    colour.setFTemperature(std::clamp(colour.fTemperature(), 1000.0f, 14000.0f));
    colour.setFTint(std::clamp(colour.fTint(), -150.0f, 150.0f));
    // The windows are told first, then both keys are stored. Storing only notifies observers;
    // callers that need a new render (setWBAsShot, setWBFromPoint) mark the image dirty
    // afterwards.
    for (const auto& window : windowControllers())
        window->setTempAndTint(colour.fTemperature(), colour.fTint());
    store(std::string(app::keys::InputTemperature), colour.fTemperature());
    store(std::string(app::keys::InputTint), colour.fTint());
}

// Applies the metadata white without asking for a render.
void MyDocument::setWBToAsShotFromImageParameters() {
    if (auto colour = wbFromMetaData()) setWBFromColor(*colour);
}

void MyDocument::setWBAsShot() {
    auto colour = wbFromMetaData();
    if (!colour) return;
    setWBFromColor(*colour);
    markAdjustedImageDirty({std::string(app::keys::InputTemperature)});
}

// Takes the demosaiced pixel as ProPhoto RGB, converts it to XYZ, maps it from D50 to the as-shot
// white and turns that into temperature and tint. Nothing changes when the engine, wrapper,
// as-shot white, demosaiced image or pixel read is missing.
void MyDocument::setWBFromPoint(double x, double y) {
    auto engine = displayEngine();
    auto source = engine ? engine->rawFileWrapper() : nullptr;
    auto parameters = source ? source->getParameters() : std::nullopt;
    const auto asShot = parameters ? WhiteBalance::asShotWhite(*parameters) : std::nullopt;
    if (!asShot) return;
    auto demosaiced = engine->demosaicedImage();
    std::array<double, 4> values{};
    // The int64 casts truncate toward zero, so x = 12.7 reads column 12.
    if (!demosaiced || !demosaiced->getPixelValues(double(int64_t(x)), double(int64_t(y)), 5, values)) {
        LV_LOG("%s Warning: getPixelValues failed for %f %f", __PRETTY_FUNCTION__, x, y);
        return;
    }
    const Matrix3x3 toAsShot = ColorHelper::MapWhiteMatrix(ColorHelper::D50_xy_coord(), *asShot);
    const XYZCoord xyz = ColorHelper::ProPhotoRGBtoXYZ(float(values[0]), float(values[1]), float(values[2]));
    ColorHelper colour;
    colour.setFromXYZCoord(apply3x3(toAsShot, xyz));
    setWBFromColor(colour);
    markAdjustedImageDirty({std::string(app::keys::InputTemperature)});
}

void MyDocument::setSceneReferred(bool sceneReferred) {
    for (const auto& window : windowControllers())
        window->setSceneReferred(sceneReferred);
    // Unlike store, setSetting re-renders when the key is an adjustment key or a watched one.
    setSetting(std::string(app::keys::SceneReferred), sceneReferred);
}

// --- Crop, orientation, probe --------------------------------------------------------------

void MyDocument::cropRectChanged(const platform::Rect& rect) {
    using namespace app::keys;
    // Four separate stores, each telling its observers; no render is requested here.
    store(std::string(CropRectX), float(rect.x));
    store(std::string(CropRectY), float(rect.y));
    store(std::string(CropRectWidth), float(rect.width));
    store(std::string(CropRectHeight), float(rect.height));
}

// The height decides whether a crop exists; other missing fields become -1. Either side under 16
// pixels, which includes any -1, means no crop, so {10, 10, 8, 200} returns none.
platform::Rect MyDocument::getCropRect() const {
    using namespace app::keys;
    const platform::Rect none{-1, -1, -1, -1};
    const Dictionary settings = getSettingsDictionary();
    const auto height = numberFor(settings, CropRectHeight);
    if (!height) return none;
    platform::Rect r = none;
    r.x = numberFor(settings, CropRectX).value_or(-1);
    r.y = numberFor(settings, CropRectY).value_or(-1);
    r.width = numberFor(settings, CropRectWidth).value_or(-1);
    r.height = *height;
    if (r.width < 16 || r.height < 16) return none;
    return r;
}

void MyDocument::orientationChanged(int orientation) {
    store(std::string(app::keys::ImageOrientation), float(orientation));
}

int MyDocument::getOrientation() const {
    const auto code = numberFor(getSettingsDictionary(), app::keys::ImageOrientation);
    // Stored as a float, read back truncated; 1 when the setting is absent.
    return code ? int(*code) : 1;
}

std::string MyDocument::pixelValueText(const std::optional<std::array<double, 4>>& values) {
    if (!values) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "R:%5.1f, G:%5.1f, B:%5.1f", srgbPercent((*values)[0]),
                  srgbPercent((*values)[1]), srgbPercent((*values)[2]));
    return text;
}

std::string MyDocument::pixelValueString(double x, double y) {
    auto engine = displayEngine();
    if (!engine) return pixelValueText(std::nullopt);
    std::array<double, 4> values{};
    // Held across the read so the probe never runs while an export renders.
    std::lock_guard guard(documentLock_);
    // Coordinates are truncated to int32 before the engine reads the pixel.
    if (!engine->getPixelValues(int32_t(x), int32_t(y), values)) return pixelValueText(std::nullopt);
    return pixelValueText(values);
}

// --- Display, windows, closing -------------------------------------------------------------
