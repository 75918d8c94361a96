/*
 * Wraps a platform::Bitmap and reads its pixels into 16-bit RGB or float RGBA buffers, single
 * pixels or an in-place float view, and crops, scales and orients the bitmap. formatKnown runs
 * analyse once to turn the bitmap-info flags into depth, byte order, the red and alpha sample
 * positions and the samples per pixel, and caches the verdict; every reader uses those fields, so
 * formatKnown must have passed first. The buffer fills read the bitmap's memory in place through
 * parallelRows, while getDataProvider copies the data once into imageData_ for single-pixel reads
 * and the debug dump.
 */
#include "tiling/BitmapImage.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Log.h"
#include "platform/ParallelRows.h"

namespace bi = platform::bitmap_info;

namespace {

// memcpy reads the value at any alignment; callers ask for a swap on big-endian data, so an
// unswapped read takes the bytes in host order.
uint16_t load16(const uint8_t* p, bool swap) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return swap ? uint16_t((v >> 8) | (v << 8)) : v;
}

uint32_t load32(const uint8_t* p, bool swap) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}

// Picks an order when the flags give none: float or 32-bit samples are read as 32-bit big-endian,
// 16-bit ones as 16-bit big-endian, and 8-bit ones keep the default flag, which sample never
// consults for them.
uint32_t defaultByteOrder(uint32_t info, size_t bits) {
    if ((info & bi::kFloatComponents) || bits == 32) return bi::kByteOrder32Big;
    return bits == 16 ? bi::kByteOrder16Big : bi::kByteOrderDefault;
}

} // namespace

// Returns nullptr for a null bitmap, so every BitmapImage holds one.
std::shared_ptr<BitmapImage> BitmapImage::create(std::shared_ptr<platform::Bitmap> image) {
    if (!image) return nullptr;
    return std::shared_ptr<BitmapImage>(new BitmapImage(std::move(image)));
}

bool BitmapImage::analyse() {
    bitMap_ = myImage_->bitmapInfo();
    bitsPerComponent_ = myImage_->bitsPerComponent();
    bytesPerRow_ = myImage_->bytesPerRow();
    byteOrder_ = bitMap_ & bi::kByteOrderMask;
    if (!byteOrder_) byteOrder_ = defaultByteOrder(bitMap_, bitsPerComponent_);
    uint32_t alpha = bitMap_ & bi::kAlphaInfoMask;
    // Alpha codes above NoneSkipFirst have no sample positions below and make the format unknown.
    if (alpha > bi::kAlphaNoneSkipFirst) return false;
    bool first =
        alpha == bi::kAlphaPremultipliedFirst || alpha == bi::kAlphaFirst || alpha == bi::kAlphaNoneSkipFirst;
    rIndex_ = first ? 1 : 0;
    alphaIndex_ = first ? 0 : 3;
    premultipliedAlpha_ = alpha == bi::kAlphaPremultipliedLast || alpha == bi::kAlphaPremultipliedFirst;
    // Samples per pixel: 64 bits per pixel at 16 per component gives 4. The max keeps a zero
    // component size from dividing by zero; that depth is then refused as unknown.
    bufferInc_ = int64_t(myImage_->bitsPerPixel() / std::max<size_t>(bitsPerComponent_, 1));
    // Every reader takes three colour samples from rIndex on, and alpha when premultiplied.
    bool depthKnown = bitsPerComponent_ == 8 || bitsPerComponent_ == 16 || bitsPerComponent_ == 32;
    bool floatKnown = !(bitMap_ & bi::kFloatComponents) || bitsPerComponent_ == 32;
    // For 24-bit pixels of 8-bit samples bufferInc_ is 3: with red first it fits, but an
    // alpha-first layout would need red at 1 to 3 and fails.
    bool fits = rIndex_ + 3 <= bufferInc_ && (!premultipliedAlpha_ || alphaIndex_ < bufferInc_);
    return depthKnown && floatKnown && fits;
}

// Caches analyse's verdict, so the flags are decoded once per BitmapImage and a failure is
// returned again without a second try.
bool BitmapImage::formatKnown() {
    if (!analysed_) analysable_ = analyse();
    analysed_ = true;
    return analysable_;
}

// Tries once: copied_ is set before any check, so after a failure later calls return the stored
// false without retrying or logging again. On success imageData_ holds a copy of the whole bitmap,
// which readPixel by column and row and dumpCGImageInfo index by bytesPerRow_.
bool BitmapImage::getDataProvider() {
    static const char* kOperation = "-[BitmapImage getDataProvider]";
    if (copied_) return dpr_;
    copied_ = true;
    if (!myImage_->data()) {
        LV_LOG("%s: Could not get a CGImageGetDataProvider - no image data is available", kOperation);
        return false;
    }
    if (!formatKnown()) return false;
    imageData_ = myImage_->copyData();
    if (imageData_.empty()) {
        LV_LOG("%s: Could not get data from CGDataProviderCopyData - zero length buffer", kOperation);
        LV_LOG("%s: Could not get data from CGDataProviderCopyData - no image data is available", kOperation);
        return false;
    }
    dpr_ = true;
    return true;
}

// index counts samples, so the byte offset is index times the sample size. Floats are swapped
// unless the order is 32-bit little and returned as stored; integers are scaled towards 0..1, e.g.
// 16-bit 32768 gives about 0.5, and 32-bit samples by 2^-32, so the top value stays just below 1.
double BitmapImage::sample(const uint8_t* pixel, int64_t index) const {
    const uint8_t* p = pixel + index * int64_t(bitsPerComponent_ / 8);
    if (bitMap_ & bi::kFloatComponents)
        return std::bit_cast<float>(load32(p, byteOrder_ != bi::kByteOrder32Little));
    switch (bitsPerComponent_) {
    case 32:
        return load32(p, byteOrder_ == bi::kByteOrder32Big) * 0x1p-32;
    case 16:
        return load16(p, byteOrder_ == bi::kByteOrder16Big) / 65535.0;
    default:
        return *p / 255.0;
    }
}

// Indexes the copied imageData_, so getDataProvider must have succeeded first.
std::array<double, 4> BitmapImage::readPixel(size_t col, size_t row) const {
    return readPixel(imageData_.data() + row * bytesPerRow_ + col * (myImage_->bitsPerPixel() / 8));
}

// Alpha is read only when premultiplied; otherwise it is returned as 1. Premultiplied samples
// 0.25, 0.25, 0.25 with alpha 0.5 come out as 0.5 each, alpha 0.5.
std::array<double, 4> BitmapImage::readPixel(const uint8_t* px) const {
    std::array<double, 4> v{sample(px, rIndex_), sample(px, rIndex_ + 1), sample(px, rIndex_ + 2), 1.0};
    if (premultipliedAlpha_) {
        v[3] = sample(px, alphaIndex_);
        // A fully transparent pixel has nothing to un-premultiply.
        if (v[3] > 0)
            for (int c = 0; c < 3; ++c)
                v[c] /= v[3];
    }
    return v;
}

// Fails with a log when the bitmap has no data or its format is unknown; otherwise checks dest
// holds a whole image. A 4 by 3 image at 3 values per pixel needs 36: 36 / 3 / 4 = 3 rows, not
// less than the height of 3; the max keeps width 0 from dividing by zero.
bool BitmapImage::readyToFill(size_t destSize, size_t perPixel, const char* operation) {
    // The fills read the pixels where they are: a copy of a whole export first would be
    // one more image at the peak and a single-threaded pass over it.
    if (!myImage_->data())
        LV_LOG("%s: Could not get a CGImageGetDataProvider - no image data is available", operation);
    if (!myImage_->data() || !formatKnown()) {
        LV_LOG("%s: getDataProvider returned NULL", operation);
        return false;
    }
    return destSize / perPixel / std::max<size_t>(getWidth(), 1) >= getHeight();
}

// Rows of an export are independent: spread over the workers, the same samples as row by row.
template <typename Fill> void BitmapImage::fillRows(size_t perPixel, Fill&& fill) const {
    // Each row is read at its stride and written at row times width times perPixel, so the ranges
    // parallelRows hands out never overlap in the destination.
    const size_t w = getWidth();
    const uint8_t* pixels = myImage_->data();
    platform::parallelRows(getHeight(), 64, [&](const platform::RowRange& rows) {
        for (size_t row = rows.first; row < rows.last; ++row)
            fill(pixels + row * bytesPerRow_, row * w * perPixel);
    });
}

namespace {

// An opaque pixel's 16-bit sample x comes out as uint16_t(x / 65535.0 * 65535.0), the general
// road's arithmetic with nothing to divide by: a table of it spares the doubles.
const std::array<uint16_t, 65536>& opaque16Table() {
    static const auto table = [] {
        std::array<uint16_t, 65536> t{};
        for (size_t x = 0; x < t.size(); ++x) {
            const double s = x / 65535.0;
            t[x] = uint16_t(s * 65535.0);
        }
        return t;
    }();
    return table;
}

} // namespace

// Three 16-bit values per pixel. Opaque 16-bit integer pixels, with no premultiplied alpha or
// alpha 65535, take the table; every other pixel goes through readPixel. load16 takes byte
// offsets, hence sample index times 2.
bool BitmapImage::getLinearBuffer(std::span<uint16_t> dest) {
    if (!readyToFill(dest.size(), 3, "-[BitmapImage getLinearBuffer:]")) return false;
    const size_t w = getWidth(), step = myImage_->bitsPerPixel() / 8;
    const bool sixteen = bitsPerComponent_ == 16 && !(bitMap_ & bi::kFloatComponents);
    const bool swap = byteOrder_ == bi::kByteOrder16Big;
    const auto& table = opaque16Table();
    fillRows(3, [&](const uint8_t* line, size_t first) {
        uint16_t* out = dest.data() + first;
        for (size_t col = 0; col < w; ++col) {
            const uint8_t* px = line + col * step;
            if (sixteen && (!premultipliedAlpha_ || load16(px + 2 * alphaIndex_, swap) == 65535)) {
                for (int64_t c = rIndex_; c < rIndex_ + 3; ++c)
                    *out++ = table[load16(px + 2 * c, swap)];
                continue;
            }
            auto v = readPixel(px);
            // A pixel brighter than white keeps its hue and is scaled into range.
            double m = std::max({v[0], v[1], v[2], 1.0});
            // m is at least 1, so in-range pixels are unchanged and 2.0, 1.0, 0.5 becomes 1.0,
            // 0.5, 0.25; negative samples and NaN fail the range test and are written as 0.
            for (int c = 0; c < 3; ++c) {
                double s = v[c] / m;
                *out++ = (s >= 0 && s <= 1) ? uint16_t(s * 65535.0) : 0;
            }
        }
    });
    return true;
}

// Four floats per pixel. Pixels off the fast route go through readPixel, so alpha comes out as 1
// unless it is premultiplied, and then the colours are un-premultiplied and the alpha kept.
bool BitmapImage::getFloatRBGABuffer(std::span<float> dest) {
    if (!readyToFill(dest.size(), 4, "-[BitmapImage getFloatRBGABuffer:]")) return false;
    const size_t w = getWidth(), step = myImage_->bitsPerPixel() / 8;
    // An opaque pixel of little-endian floats is its samples as they are, alpha 1.
    const bool floats = (bitMap_ & bi::kFloatComponents) && byteOrder_ == bi::kByteOrder32Little;
    fillRows(4, [&](const uint8_t* line, size_t first) {
        float* out = dest.data() + first;
        for (size_t col = 0; col < w; ++col) {
            const uint8_t* px = line + col * step;
            if (floats &&
                (!premultipliedAlpha_ || std::bit_cast<float>(load32(px + 4 * alphaIndex_, false)) == 1.0f)) {
                for (int64_t c = rIndex_; c < rIndex_ + 3; ++c)
                    *out++ = float(double(std::bit_cast<float>(load32(px + 4 * c, false))));
                *out++ = 1.0f;
                continue;
            }
            for (double v : readPixel(px))
                *out++ = float(v);
        }
    });
    return true;
}

// Returns the bitmap's own memory only when it matches what getFloatRBGABuffer would write:
// little-endian floats, red first and alpha last, four samples per pixel, rows packed at 16 bytes
// per pixel and float alignment; otherwise nullptr.
const float* BitmapImage::floatRGBAPixels() {
    const size_t w = getWidth(), h = getHeight();
    if (!myImage_->data() || !formatKnown() || !(bitMap_ & bi::kFloatComponents) ||
        byteOrder_ != bi::kByteOrder32Little || rIndex_ != 0 || alphaIndex_ != 3 || bufferInc_ != 4 ||
        bytesPerRow_ != w * 16 || reinterpret_cast<uintptr_t>(myImage_->data()) % alignof(float))
        return nullptr;
    // What the fill would write: opaque pixels (alpha exactly 1) and no NaN, whose signalling
    // kind the fill's conversions would quieten.
    const auto* pixels = reinterpret_cast<const float*>(myImage_->data());
    // Atomic because rows run in parallel; a worker that finds a mismatch sets it, and each
    // worker's loop stops at its next check.
    std::atomic<bool> same = true;
    platform::parallelRows(h, 64, [&](const platform::RowRange& rows) {
        const float* p = pixels + rows.first * w * 4;
        // Rows are contiguous because bytesPerRow_ equals w times 16, so one pointer walks a whole
        // range from its first row.
        for (size_t i = 0; i < rows.size() * w && same.load(std::memory_order_relaxed); ++i, p += 4)
            if (p[3] != 1.0f || std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) same = false;
    });
    return same ? pixels : nullptr;
}

// Out-of-range coordinates set values to black with alpha 1 and fail; a failed data copy fails
// without touching values. On success only the three colour samples are written, so values[3]
// keeps what the caller had.
bool BitmapImage::getPixelValues(int64_t col, int64_t row, std::array<double, 4>& values) {
    if (col < 0 || row < 0 || uint64_t(col) >= getWidth() || uint64_t(row) >= getHeight()) {
        values = {0, 0, 0, 1};
        return false;
    }
    if (!getDataProvider()) return false;
    auto v = readPixel(size_t(col), size_t(row));
    std::copy_n(v.begin(), 3, values.begin());
    return true;
}

// Logs the bitmap's layout and, once getDataProvider has copied the data, samples 256 to 355 of
// the given row in groups of four, each line labelled with its first sample's number. Samples are
// counted across the row and capped by width times samples per pixel: a 50-pixel row of 4 samples
// holds 200 and prints none.
void BitmapImage::dumpCGImageInfo(size_t row) {
    static const char* kOperation = "-[BitmapImage dumpCGImageInfo:]";
    const platform::Bitmap& image = *myImage_;
    LV_LOG("%s image size: %zu x %zu", kOperation, getWidth(), getHeight());
    LV_LOG("Alpha %d ", int(image.bitmapInfo() & bi::kAlphaInfoMask));
    LV_LOG("bitsPerPixel %ld \n", long(image.bitsPerPixel()));
    LV_LOG("Bitmap 0x%x ", unsigned(image.bitmapInfo()));
    LV_LOG("bitsPerComponent %ld \n", long(image.bitsPerComponent()));
    LV_LOG("byteOrder 0x%x \n", unsigned(image.bitmapInfo() & bi::kByteOrderMask));
    if (!image.data()) {
        LV_LOG("Lumivar could not get a CGImageGetDataProvider - no image data is available");
        return;
    }
    if (!getDataProvider()) {
        LV_LOG("Lumivar could not get data from CGDataProviderCopyData - no image data is available");
        return;
    }
    LV_LOG("Data length: %li", long(imageData_.size()));
    if (row >= getHeight()) return;
    // Only samples the row holds: a narrow image shows fewer.
    const size_t bytes = bitsPerComponent_ / 8, inRow = getWidth() * size_t(bufferInc_);
    const uint8_t* line = imageData_.data() + row * bytesPerRow_;
    for (size_t label = 256; label <= 352 && label < inRow; label += 4) {
        char text[128] = "";
        size_t used = 0;
        for (size_t i = label; i < std::min(label + 4, inRow); ++i) {
            const uint8_t* p = line + i * bytes;
            double v = bytes == 1 ? *p : bytes == 2 ? load16(p, byteOrder_ == bi::kByteOrder16Big) : 0;
            if (bytes == 4) {
                const uint32_t word =
                    load32(p, (bitMap_ & bi::kFloatComponents) ? byteOrder_ != bi::kByteOrder32Little
                                                               : byteOrder_ == bi::kByteOrder32Big);
                v = (bitMap_ & bi::kFloatComponents) ? double(std::bit_cast<float>(word)) : double(word);
            }
            used += size_t(std::snprintf(text + used, sizeof text - used, "%g ", v));
        }
        LV_LOG("%d: %s", int(label), text);
    }
}

// Codes 2 to 8 get a matrix that mirrors or turns a W by H picture, with translation terms built
// from W and H; codes 5 to 8 exchange width and height, and any other code gives the
// default-constructed transform.
platform::AffineTransform BitmapImage::orientationTransform(int code, double W, double H) {
    switch (code) {
    case 2:
        return {-1, 0, 0, 1, W, 0};
    case 3:
        return {-1, 0, 0, -1, W, H};
    case 4:
        return {1, 0, 0, -1, 0, H};
    case 5:
        return {0, -1, -1, 0, H, W};
    case 6:
        return {0, -1, 1, 0, 0, W};
    case 7:
        return {0, 1, 1, 0, 0, 0};
    case 8:
        return {0, 1, -1, 0, H, 0};
    default:
        return {};
    }
}

// A target below 1 in either dimension keeps the bitmap's own size; otherwise sizes round up, so
// 99.2 gives 100. drawTransposed scales with width and height swapped, and any quality other than
// 1 passes true as scaled's third argument. Without an orientation change or a transpose the
// scaled bitmap is returned as is; otherwise it is transformed, with its output dimensions swapped
// for orientations 5 to 8.
std::shared_ptr<platform::Bitmap> BitmapImage::createResizedImageBitmap(const platform::Bitmap& image,
                                                                        platform::Size newSize,
                                                                        bool drawTransposed, int orientation,
                                                                        int interpolationQuality) {
    const bool ownSize = newSize.width < 1 || newSize.height < 1;
    const auto w = ownSize ? image.width() : size_t(std::ceil(newSize.width));
    const auto h = ownSize ? image.height() : size_t(std::ceil(newSize.height));
    auto drawn = image.scaled(drawTransposed ? h : w, drawTransposed ? w : h, interpolationQuality != 1);
    const bool turns = orientation >= 2 && orientation <= 8;
    if (!drawn || (!turns && !drawTransposed)) return drawn;
    const bool exchanged = orientation >= 5 && orientation <= 8;
    return drawn->transformed(orientationTransform(orientation, double(w), double(h)), exchanged ? h : w,
                              exchanged ? w : h);
}

// A rect of zero or negative width, or one equal to the extent, means the whole image. Otherwise
// the rect is widened to whole pixels and clipped: x from 10.5 to 20.2 covers pixels 10 to 20,
// width 11. The crop is a view starting at its first pixel, created with myImage_ passed along; an
// empty crop or a bitmap without data gives nullptr. Scaling, at quality 3, happens only when
// newSize differs or the orientation is above 1.
std::shared_ptr<BitmapImage> BitmapImage::croppedAndScaledImage(platform::Rect rect, platform::Size newSize,
                                                                int orientation) const {
    const platform::Bitmap& image = *myImage_;
    std::shared_ptr<platform::Bitmap> cropped = myImage_;
    const platform::Rect whole = extent();
    if (rect.width > 0 && rect != whole) {
        // Whole pixels covering the rectangle, within the image.
        const double x0 = std::max(std::floor(rect.x), 0.0), y0 = std::max(std::floor(rect.y), 0.0);
        const double x1 = std::min(std::ceil(rect.maxX()), whole.width);
        const double y1 = std::min(std::ceil(rect.maxY()), whole.height);
        if (!(x1 > x0 && y1 > y0) || !image.data()) return nullptr;
        platform::BitmapLayout layout = image.layout();
        layout.width = size_t(x1 - x0);
        layout.height = size_t(y1 - y0);
        const uint8_t* first =
            image.data() + size_t(y0) * image.bytesPerRow() + size_t(x0) * (image.bitsPerPixel() / 8);
        cropped = platform::Bitmap::createView(layout, first, myImage_, image.colorSpace());
        if (!cropped) return nullptr;
    }
    const bool sameSize =
        newSize.width == double(cropped->width()) && newSize.height == double(cropped->height());
    if (!sameSize || orientation > 1) {
        constexpr int kHighQuality = 3;
        cropped = createResizedImageBitmap(*cropped, newSize, false, orientation, kHighQuality);
    }
    return create(std::move(cropped));
}
