/*
 * Builds profiles from DCP files or as the automatic profile, and derives from a profile its
 * colour matrices, lookup tables and menu icon. localInitFromFile checks the file, parses it with
 * the DNG reader, and only then overwrites the fields; the factories wrap it and either fall back
 * or return null. toneCurveFunction picks between the file's spline and the default curve, and
 * both generateLUT and drawIcon draw from it. Equality and hashing look only at the file name.
 */
#include "dng/profile/DNGCameraProfileAbstract.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_file_stream.h"
#include "dng/foundation/dng_spline.h"
#include "dng/profile/CameraProfileManager.h"
#include "dng/profile/dng_camera_profile.h"
#include "dng/profile/dng_tone_curve_acr3_default.h"
#include "platform/Log.h"

namespace {

void setIdentity(float m[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = i == j ? 1.0f : 0.0f;
}

// Why a file that opened is no profile, from the reader's failure.
std::string unreadableReason(int32_t failure) {
    switch (failure) {
    case dng_error_end_of_file:
        return "the file is truncated";
    case dng_error_bad_format:
        return "it is not a DCP camera profile";
    case dng_error_memory:
        return "there is not enough memory to read it";
    default:
        return "it is damaged";
    }
}

} // namespace

DNGCameraProfileAbstract::DNGCameraProfileAbstract() = default;
DNGCameraProfileAbstract::~DNGCameraProfileAbstract() = default;

std::shared_ptr<DNGCameraProfileAbstract> DNGCameraProfileAbstract::createAsAutoProfile() {
    auto profile = std::make_shared<DNGCameraProfileAbstract>();
    profile->localInitAsAutoProfile();
    return profile;
}

std::shared_ptr<DNGCameraProfileAbstract>
DNGCameraProfileAbstract::createFromFile(const std::filesystem::path& file, std::string* whyNot) {
    auto profile = std::make_shared<DNGCameraProfileAbstract>();
    // Unlike createFromPList, a rejected file gives null here, not an automatic profile.
    if (!profile->localInitFromFile(file, whyNot)) return nullptr;
    return profile;
}

std::shared_ptr<DNGCameraProfileAbstract>
DNGCameraProfileAbstract::createFromPList(const platform::Dictionary& plist) {
    auto profile = std::make_shared<DNGCameraProfileAbstract>();
    auto it = plist.find(kFileNameKey);
    auto folder = CameraProfileManager::profileDirectory();
    // Any missing piece, whether no key, a non-string value or no folder, leads to the automatic
    // profile.
    if (it != plist.end() && it->second.isString() && folder) {
        // Only the name is stored; a stored path must not lead out of the folder.
        std::filesystem::path name = std::filesystem::path(*it->second.string()).filename();
        if (!name.empty() && profile->localInitFromFile(*folder / name)) return profile;
    }
    profile->localInitAsAutoProfile();
    return profile;
}

// The profile is taken only when the whole file was read and it has a 3 x 3 matrix to
// serve: a rejected file leaves nothing behind, so its owner stays a plain automatic profile.
bool DNGCameraProfileAbstract::localInitFromFile(const std::filesystem::path& file, std::string* whyNot) {
    // Stores the reason only when the caller asked for one and always returns false, so each check
    // can return it directly.
    const auto refuse = [whyNot](std::string reason) {
        if (whyNot) *whyNot = std::move(reason);
        return false;
    };
    std::error_code ec;
    // file_size fails on a missing path or a directory and yields the system message as the
    // reason.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return refuse(ec.message());
    if (size == 0) return refuse("the file is empty");
    // The readability check comes before the stream is opened, so the reason can be the errno
    // text, such as a permission failure.
    if (::access(file.c_str(), R_OK) != 0) return refuse(std::strerror(errno));
    try {
        dng_file_stream stream(file.c_str(), false, 8192);
        auto parsed = std::make_unique<dng_camera_profile>();
        int32_t failure = dng_error_none;
        if (!parsed->ReadFromDCPStream(stream, &failure)) return refuse(unreadableReason(failure));
        if (!parsed->IsUsableForChannels(3)) return refuse("it holds no usable colour matrix");
        // Fields are written only after both checks pass, so an earlier refusal leaves the profile
        // as it was.
        name_ = parsed->Name().Get();
        restriction_ = parsed->UniqueCameraModelRestriction().Get();
        profileURL_ = file;
        takeMatrices(*parsed);
        dngProfile_ = std::move(parsed);
        // Drawn after dngProfile_ is set, so the icon shows the file's own tone curve.
        icon_ = drawIcon();
        return true;
    } catch (...) {
        LV_LOG("%s could not open profile at %s", "-[DNGCameraProfileAbstract localInitFromFile:]",
               file.c_str());
        return refuse("it could not be read");
    }
}

// A profile with one calibration serves it as both matrices.
void DNGCameraProfileAbstract::takeMatrices(const dng_camera_profile& profile) {
    const auto is3x3 = [](const dng_matrix& m) { return m.Rows() == 3 && m.Cols() == 3; };
    // When only one of the two matrices is 3 x 3, it fills both slots.
    const dng_matrix& m1 = is3x3(profile.ColorMatrix1()) ? profile.ColorMatrix1() : profile.ColorMatrix2();
    const dng_matrix& m2 = is3x3(profile.ColorMatrix2()) ? profile.ColorMatrix2() : profile.ColorMatrix1();
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c) {
            // The matrices are narrowed to float for the decoder.
            colorMatrix1_[r][c] = float(m1[r][c]);
            colorMatrix2_[r][c] = float(m2[r][c]);
        }
}

void DNGCameraProfileAbstract::localInitAsAutoProfile() {
    // Every field is reset, so calling this on a profile read from a file turns it back into the
    // automatic one.
    name_ = kAutoProfileName;
    restriction_.clear();
    profileURL_.reset();
    icon_.reset();
    dngProfile_.reset(); // tables of the automatic profile use the default curve
    setIdentity(colorMatrix1_);
    setIdentity(colorMatrix2_);
}

platform::Dictionary DNGCameraProfileAbstract::objectSerializeForPList() const {
    platform::Dictionary plist{{kClassKey, kClassName}};
    // Only the file name is stored, matching createFromPList, which looks the name up in the
    // profile folder.
    if (profileURL_) plist[kFileNameKey] = profileURL_->filename().string();
    return plist;
}

std::string DNGCameraProfileAbstract::displayName() const {
    if (restriction_.empty()) return name_;
    return restriction_ + " : " + name_;
}

bool DNGCameraProfileAbstract::isEqual(const DNGCameraProfileAbstract& other) const {
    // When either side has no file, the two are equal only if both have none.
    if (!profileURL_ || !other.profileURL_) return !profileURL_ && !other.profileURL_;
    return profileURL_->filename() == other.profileURL_->filename();
}

size_t DNGCameraProfileAbstract::hash() const {
    // All automatic profiles hash to 0, which agrees with isEqual treating them as one profile.
    if (!profileURL_) return 0;
    return std::hash<std::string>{}(profileURL_->filename().string());
}

// --- tone curves and tables ---------------------------------------------------------------

float DNGCameraProfileAbstract::dng_tone_curve_acr3_default(float x) {
    return ::dng_tone_curve_acr3_default::valueAt(x);
}

float DNGCameraProfileAbstract::dng_tone_curve_acr3_defaultInRangeFrom(float x, float from, float to) {
    // Returns x unchanged outside [from, to], for an empty or reversed range, and for NaN, which
    // fails every comparison. For from 0.2, to 0.6 and x 0.4: t = 0.5, giving 0.2 + 0.4 *
    // curve(0.5).
    if (!(from <= x && x <= to) || !(to > from)) return x;
    return from + (to - from) * ::dng_tone_curve_acr3_default::valueAt((x - from) / (to - from));
}

float DNGCameraProfileAbstract::dng_tone_curve_acr3_defaultForNormalizedRangeFrom(float x, float from,
                                                                                  float to) {
    return ::dng_tone_curve_acr3_default::valueForNormalizedRange(x, from, to);
}

DNGCameraProfileAbstract::ExposureCurve DNGCameraProfileAbstract::computecurveAdjust(float exposure) {
    ExposureCurve curve;
    curve.fSlope = std::exp2(exposure);
    if (exposure >= 0) {
        // For e >= 0 the coefficients give the same line y = slope * x above 0.25, so the result
        // is never bent and may pass 1.0.
        curve.a = 0;
        curve.b = curve.fSlope;
        curve.c = 0;
        return curve;
    }
    const double slope = curve.fSlope;
    // Chosen so the quadratic equals 1 at x = 1 (c = 1 - a - b) and matches the line's value and
    // slope at 0.25. For e = -1: slope 0.5, a = 8/9, b = 1/18, c = 1/18; at 0.25 this gives 0.0556
    // + 0.0139 + 0.0556 = 0.125 = 0.5 * 0.25.
    const double a = (1 - slope) * 16.0 / 9.0;
    const double b = slope - a / 2;
    curve.a = float(a);
    curve.b = float(b);
    curve.c = float(1 - a - b);
    return curve;
}

float DNGCameraProfileAbstract::ExposureCurve::curveAdjust(float x) const {
    // Below 0.25 this is the straight line; above it, the quadratic shoulder.
    if (x <= 0.25f) return x * fSlope;
    return (a * x + b) * x + c;
}

std::function<float(float)> DNGCameraProfileAbstract::toneCurveFunction() const {
    if (dngProfile_ && dngProfile_->ToneCurve().IsValid()) {
        // Held by shared_ptr so the returned function can be copied and still keeps the solved
        // spline alive.
        auto spline = std::make_shared<dng_spline_solver>();
        dngProfile_->ToneCurve().Solve(*spline);
        return [spline](float x) { return float(spline->Evaluate(x)); };
    }
    // The default curve over [0, 1], which passes inputs outside that range through unchanged.
    return [](float x) { return dng_tone_curve_acr3_defaultInRangeFrom(x, 0, 1); };
}

void DNGCameraProfileAbstract::generateLUT(uint16_t* lut16, float* fLut, uint32_t n, float baselineExposure,
                                           bool processAsOutputReferred, bool clipWhites,
                                           float toneCurve) const {
    // One entry would put x = 0 / 0 everywhere.
    if ((!lut16 && !fLut) || n < 2) return;
    std::vector<float> scratch;
    // Without a caller's float table, a local one holds the curve values that the 16-bit table is
    // built from.
    if (!fLut) {
        scratch.resize(n);
        fLut = scratch.data();
    }
    const ExposureCurve exposure = computecurveAdjust(baselineExposure);
    // The exposure bend applies only to a negative exposure with whites unclipped; otherwise y is
    // x.
    const bool negativeExposure = !clipWhites && baselineExposure < 0;
    const std::function<float(float)> curve = toneCurveFunction();
    const float last = float(n - 1);
    for (uint32_t i = 0; i < n; ++i) {
        const float x = float(i) / last;
        const float y = negativeExposure ? exposure.curveAdjust(x) : x;
        // Output-referred data skips the tone curve. Otherwise toneCurve blends the two: 0 gives
        // y, 1 gives curve(y), 0.5 the midpoint.
        fLut[i] = processAsOutputReferred ? y : y + toneCurve * (curve(y) - y);
    }
    if (lut16)
        for (uint32_t j = 1; j < n; ++j) {
            // For n = 65536, last = 65535, so an entry of 0.5 gives level 32767.5, stored as
            // 32767.
            const float level = fLut[j] * last;
            // Clamped before the conversion: out of range it is undefined (NaN counts as 0).
            lut16[j] = level > 0 ? uint16_t(std::min(level, 65535.0f)) : 0;
        }
    // Turns the curve into a gain by dividing by x; for n = 3, an entry of 0.6 at x = 0.5 becomes
    // 1.2. Entry 0 would divide by zero and keeps the curve value. This step must come after the
    // 16-bit conversion, which needs the undivided values.
    for (uint32_t j = 1; j < n; ++j)
        fLut[j] /= float(j) / last;
}

// Horizontal grey ramp from black to white, the curve drawn over it two pixels thick in a
// colour that shows on both ends of the ramp.
std::shared_ptr<platform::Bitmap> DNGCameraProfileAbstract::drawIcon() const {
    constexpr int kSize = kIconSize;
    auto icon = platform::Bitmap::createOwned(
        {kSize, kSize, 8, 32, kSize * 4, platform::bitmap_info::kAlphaLast}, platform::ColorSpace::sRGB());
    if (!icon) return nullptr;
    uint8_t* pixels = icon->mutableData();
    const auto put = [&](int col, int row, uint8_t r, uint8_t g, uint8_t b) {
        // Four bytes per pixel in rows of kSize pixels, matching the kSize * 4 row stride given to
        // createOwned.
        uint8_t* p = pixels + (size_t(row) * kSize + size_t(col)) * 4;
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    };
    for (int row = 0; row < kSize; ++row)
        for (int col = 0; col < kSize; ++col) {
            // Column 0 is black (0) and the last column is white (255).
            const auto grey = uint8_t(std::lround(col * 255.0 / (kSize - 1)));
            put(col, row, grey, grey, grey);
        }
    const std::function<float(float)> curve = toneCurveFunction();
    const auto rowOf = [&](int col) {
        // Clamped so a curve that leaves [0, 1] still lands inside the bitmap. Row 0 is the top,
        // so y = 1 maps to row 0 and y = 0 to row 127.
        const float y = std::clamp(curve(float(col) / (kSize - 1)), 0.0f, 1.0f);
        return kSize - 1 - int(std::lround(y * (kSize - 1)));
    };
    int previous = rowOf(0);
    for (int col = 0; col < kSize; ++col) {
        const int row = rowOf(col);
        // Steep parts are joined up to the previous column's point.
        for (int r = std::min(row, previous); r <= std::max(row, previous); ++r) {
            put(col, r, 255, 64, 0);
            // The pixel below gives the line its two-pixel thickness; it is skipped on the bottom
            // row.
            if (r + 1 < kSize) put(col, r + 1, 255, 64, 0);
        }
        previous = row;
    }
    return icon;
}
