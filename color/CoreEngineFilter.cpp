/*
 * Turns an image's camera and image settings into a colour transform and applies it pixel by
 * pixel. Numeric attributes set on the filter are kept as overrides and written over a copy of the
 * image settings under the settings prefix; new image settings or the defaults drop them.
 * computeOutput has ComputeMatrixAndLUT build the 4 x 4 matrix, the gain table and the black
 * offset. processPixel then mixes each pixel with the matrix, looks up its gain from the fourth
 * product, and scales and offsets the colour.
 */
#include "color/CoreEngineFilter.h"

#include <algorithm>
#include <cmath>

#include "color/AdjustmentAttributes.h"
#include "color/ComputeMatrixAndLUT.h"
#include "color/FilteredCIImage.h"
#include "platform/FilterRegistry.h"
#include "platform/Log.h"
#include "tiling/ImageBufferF32.h"

using platform::FilterAttribute;
using platform::Image;

namespace {

using Type = FilterAttribute::Type;

std::vector<FilterAttribute> coreEngineAttributes() {
    std::vector<FilterAttribute> list = {FilterAttribute::image(platform::ImageFilter::kInputImage),
                                         FilterAttribute::dictionary(CoreEngineFilter::kCameraParameters),
                                         FilterAttribute::dictionary(CoreEngineFilter::kImageParameters)};
    for (auto& a : adjustmentAttributes())
        list.push_back(std::move(a));
    // Like the adjustment attributes, a change to either of these numbers lands in the overrides.
    list.push_back(FilterAttribute::scalar("inputHighLight", 0, -1, 1));
    list.push_back(FilterAttribute::scalar("inputFillLight", 0, -2, 2));
    return list;
}

// The gain at a fractional table position, between the two nearest entries. Entry 0 holds a
// placeholder gain of 1 (at x = 0 every gain gives the offset); the output stage uses it for
// every index below 1, and so does the filter rather than blend it into entry 1.
float gainAt(const float* table, float index) {
    const float last = float(CoreEngineFilter::kTableSize - 1);
    // `index > 0` is false for NaN, so NaN and negative indices both land at 0 and take entry 0.
    const float t = index > 0 ? std::min(index, last) : 0.0f; // NaN as well
    if (t < 1) return table[0];
    // Capping at kTableSize - 2 keeps i + 1 inside the table: at the last index, i is one below it
    // and f is 1, which gives the last entry exactly. For example, index 2.25 gives entry 2 plus a
    // quarter of the step to entry 3.
    const int i = std::min(int(t), CoreEngineFilter::kTableSize - 2);
    const float f = t - float(i);
    return table[4 * i] + f * (table[4 * (i + 1)] - table[4 * i]);
}

struct Tables {
    float matrix[16];
    float offset = 0;
    std::shared_ptr<ImageBufferF32> lut;
    // Points into lut's first row, so it is valid only while lut holds that buffer.
    const float* gains = nullptr; // the table's first entry
};

void processPixel(const float* src, float* dst, const Tables& t) {
    const float* m = t.matrix;
    float v[4];
    for (int j = 0; j < 4; ++j)
        v[j] = src[0] * m[j] + src[1] * m[4 + j] + src[2] * m[8 + j] + src[3] * m[12 + j];
    const float q = gainAt(t.gains, v[3]);
    for (int j = 0; j < 3; ++j)
        dst[j] = v[j] * q + t.offset;
    dst[3] = 1.0f;
}

} // namespace

void CoreEngineFilter::registerFilter() {
    using namespace platform::filter_category;
    platform::FilterRegistry::shared().registerClass<CoreEngineFilter>(kName, "Lumivar Core engine",
                                                                       anyFrame(kColorAdjustment));
}

CoreEngineFilter::CoreEngineFilter() : ImageFilter(coreEngineAttributes()) {}

void CoreEngineFilter::setDefaults() {
    ImageFilter::setDefaults();
    overrides_.clear();
}

void CoreEngineFilter::attributeDidChange(std::string_view key) {
    // New image settings start with no overrides, so slider values from an earlier image do not
    // carry over.
    if (key == kImageParameters) {
        overrides_.clear();
        return;
    }
    const FilterAttribute* a = attribute(key);
    // Only number attributes become overrides; the image and the dictionaries are read directly
    // when the output is computed.
    if (a && a->type == Type::Number) overrides_[std::string(key)] = value(key);
}

Image::Ptr CoreEngineFilter::computeOutput(const Image& input) {
    const platform::Dictionary* camera = value(kCameraParameters).dictionary();
    const platform::Dictionary* settings = value(kImageParameters).dictionary();
    if (!camera || !settings) {
        LV_LOG("%s no camera or image parameters", __PRETTY_FUNCTION__);
        return nullptr;
    }
    platform::Dictionary merged = *settings;
    // Each override replaces the prefixed setting of the same key in the copy, so the attribute
    // wins over the stored setting while the input dictionary stays unchanged.
    for (const auto& [key, v] : overrides_)
        merged[FilteredCIImage::kSettingsPrefix + key] = v;
    ComputeMatrixAndLUT builder;
    builder.setCameraParameters(*camera);
    builder.setImageParameters(std::move(merged));
    Tables t;
    float kneeLow = 0, kneeF = 0;
    t.lut = ImageBufferF32::create(kTableSize, 1);
    // No output when the table cannot be allocated or the builder lacks an input.
    if (!t.lut || !builder.populateFloatLUTAndMatrix(t.lut.get(), t.matrix, &t.offset, &kneeLow, &kneeF))
        return nullptr;
    t.gains = t.lut->bufferFloatForRow(0);
    return mapPixels(input, [&t](const float* src, float* dst) { processPixel(src, dst, t); });
}
