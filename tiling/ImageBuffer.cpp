/*
 * Implements the shared machinery of both sample types. A pixel's address is the storage start
 * plus a crop offset, plus row times row step, plus column times pixel size, so a crop is a view
 * onto its parent's storage and row step. Resizing and copying build a same-type sibling through
 * makeSibling and then fill it by memcpy, type conversion or scaling. The profile, valid region
 * and engine list sit behind the object monitor, and engines take the separate recursive buffer
 * lock for pixel work.
 */
#include "tiling/ImageBuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/Log.h"
#include "tiling/BitmapImage.h"

namespace bi = platform::bitmap_info;

ImageBuffer::ImageBuffer(bool isFloat, uint16_t width, uint16_t height,
                         std::shared_ptr<FileBackedFactoryNSData> storage,
                         std::shared_ptr<BufferProfile> profile)
    : imageWidth_(width), imageHeight_(height), rowStepInBytes_(uint64_t(width) * (isFloat ? 16 : 8)),
      bitmapData_(std::move(storage)), isFloat_(isFloat), bufferProfile_(std::move(profile)) {}

platform::Rect ImageBuffer::validRegion() const {
    std::lock_guard guard(monitor_);
    return validRegion_;
}

void ImageBuffer::setValidRegion(const platform::Rect& region) {
    std::lock_guard guard(monitor_);
    validRegion_ = region;
}

std::shared_ptr<BufferProfile> ImageBuffer::bufferProfile() const {
    std::lock_guard guard(monitor_);
    return bufferProfile_;
}

void ImageBuffer::setBufferProfile(std::shared_ptr<BufferProfile> profile) {
    std::lock_guard guard(monitor_);
    bufferProfile_ = std::move(profile);
}

// For a crop, the offset and row step come from the parent, so (0, 0) lands on the crop's first
// pixel inside the parent's rows.
uint8_t* ImageBuffer::pixelAddress(size_t row, size_t col) const {
    return bitmapData_->mutableBytes() + cropOffset_ + row * rowStepInBytes_ + col * bytesPerPixel();
}

// A 16-bit buffer 10 pixels wide gives 10 * 8 / 2 = 40 elements for plane(2), or 10 for plane(8);
// rows keep the real row step.
platform::PixelPlane ImageBuffer::plane(size_t elementBytes) const {
    // Conversions walk samples, the scalers whole pixels.
    size_t elements = imageWidth_ * bytesPerPixel() / elementBytes;
    return {pixelAddress(0, 0), imageHeight_, elements, size_t(rowStepInBytes_)};
}

// Same type: copies row by row through pixelAddress on both sides, so either side may be a crop
// with a wider row step. A zero width skips the loop.
bool ImageBuffer::copyPixelsFrom(const ImageBuffer& source) {
    if (source.isFloat_ == isFloat_) {
        const size_t rowBytes = imageWidth_ * bytesPerPixel();
        for (size_t row = 0; row < imageHeight_ && rowBytes; ++row)
            std::memcpy(pixelAddress(row, 0), source.pixelAddress(row, 0), rowBytes);
        return true;
    }
    // Both conversions get this one factor, so a 16-bit 65325 and a float 1.0 correspond.
    const float scale = 1.0f / kU16PerFloatUnit;
    long error = isFloat_ ? platform::convert16UToF(source.plane(2), plane(4), 0, scale)
                          : platform::convertFTo16U(source.plane(4), plane(2), 0, scale);
    if (error != platform::kPixelNoError) {
        LV_LOG("Error in %s : %zi", __PRETTY_FUNCTION__, ssize_t(error));
        return false;
    }
    return true;
}

std::shared_ptr<ImageBuffer> ImageBuffer::resizedImageFromBuffer(uint16_t width, uint16_t height) const {
    auto out = makeSibling(width, height, nullptr);
    if (!out) return nullptr;
    // An equal size copies instead of scaling, so same-type pixels come out bit-exact.
    if (width == imageWidth_ && height == imageHeight_) {
        if (!out->copyPixelsFrom(*this)) return nullptr;
    } else {
        platform::PixelPlane src = plane(bytesPerPixel()), dst = out->plane(bytesPerPixel());
        long error = isFloat_ ? platform::scaleRGBAF(src, dst) : platform::scaleRGBA16U(src, dst);
        if (error != platform::kPixelNoError) return nullptr;
    }
    out->setBufferProfile(bufferProfile());
    out->setValidRegion(validRegion());
    return out;
}

std::shared_ptr<ImageBuffer> ImageBuffer::croppedImageFromBuffer(const platform::Rect& rect) const {
    platform::Rect inside = rect.intersection(extent());
    if (inside.isNull()) return nullptr;
    return cropTo(inside);
}

std::shared_ptr<ImageBuffer> ImageBuffer::cropTo(const platform::Rect& inside) const {
    // NaN or infinite coordinates would make the integer casts undefined, so they end the crop
    // with null.
    if (!std::isfinite(inside.x) || !std::isfinite(inside.y) || !std::isfinite(inside.width) ||
        !std::isfinite(inside.height))
        return nullptr;
    // Truncation keeps the crop inside: origin and size both only shrink.
    auto x = size_t(inside.x), y = size_t(inside.y);
    auto width = uint16_t(inside.width), height = uint16_t(inside.height);
    auto crop = makeSibling(width, height, bitmapData_);
    if (!crop) return nullptr;
    // Each crop row starts one full parent row after the last. Example: a float parent 100 wide
    // has a step of 1600, so a crop at (3, 2) starts 2 * 1600 + 3 * 16 = 3248 bytes past the
    // parent's offset.
    crop->rowStepInBytes_ = rowStepInBytes_;
    crop->cropOffset_ = cropOffset_ + y * rowStepInBytes_ + x * bytesPerPixel();
    crop->setBufferProfile(bufferProfile());
    crop->setValidRegion(validRegion());
    return crop;
}

bool ImageBuffer::sampleValues(int64_t x, int64_t y, int64_t patchSize, double& red, double& green,
                               double& blue, double& alpha) const {
    if (!bitmapData_ || !bitmapData_->bytes()) return false;
    // Integer division: patch 5 or 4 both give half 2, a 5 x 5 window. At (0, 0) clipping leaves 3
    // x 3, so count is 9.
    const int64_t half = patchSize / 2;
    const int64_t c0 = std::max<int64_t>(x - half, 0), c1 = std::min<int64_t>(imageWidth_ - 1, x + half);
    const int64_t r0 = std::max<int64_t>(y - half, 0), r1 = std::min<int64_t>(imageHeight_ - 1, y + half);
    // Also reached when the patch size is -2 or less, since the half-width turns negative.
    if (c0 > c1 || r0 > r1) return false;
    double sum[4] = {0, 0, 0, 0};
    for (int64_t r = r0; r <= r1; ++r) {
        for (int64_t c = c0; c <= c1; ++c) {
            const uint8_t* p = pixelAddress(size_t(r), size_t(c));
            for (int k = 0; k < 4; ++k) {
                if (isFloat_) {
                    float v;
                    std::memcpy(&v, p + 4 * k, 4);
                    sum[k] += v;
                } else {
                    uint16_t v;
                    std::memcpy(&v, p + 2 * k, 2);
                    sum[k] += v / 65535.0;
                }
            }
        }
    }
    const double count = double((c1 - c0 + 1) * (r1 - r0 + 1));
    red = sum[0] / count, green = sum[1] / count, blue = sum[2] / count, alpha = sum[3] / count;
    return true;
}

platform::BitmapLayout ImageBuffer::layout(uint32_t alphaInfo) const {
    uint32_t order = isFloat_ ? (bi::kByteOrder32Little | bi::kFloatComponents) : bi::kByteOrder16Little;
    return {
        imageWidth_,      imageHeight_, isFloat_ ? 32u : 16u, isFloat_ ? 128u : 64u, size_t(rowStepInBytes_),
        order | alphaInfo};
}

std::shared_ptr<platform::Bitmap> ImageBuffer::createCGImage(bool) const {
    std::lock_guard guard(monitor_);
    if (!bitmapData_ || !bitmapData_->bytes() || !imageWidth_ || !imageHeight_) return nullptr;
    std::shared_ptr<const platform::ColorSpace> space;
    // Reads the field directly because the monitor is already held, and bufferProfile() would lock
    // the non-recursive mutex a second time.
    if (bufferProfile_) space = bufferProfile_->cgColorSpace();
    if (!space) space = platform::ColorSpace::genericLinearRGB();
    return platform::Bitmap::createView(layout(bi::kAlphaPremultipliedLast), pixelAddress(0, 0), bitmapData_,
                                        std::move(space));
}

std::shared_ptr<platform::Bitmap> ImageBuffer::getImage(const std::shared_ptr<BufferProfile>& profile) const {
    if (!bitmapData_ || !bitmapData_->bytes()) return nullptr;
    std::shared_ptr<const platform::ColorSpace> space = profile ? profile->cgColorSpace() : nullptr;
    if (!space) space = platform::ColorSpace::sRGB();
    // Starts at the buffer's own first pixel, so a crop shows its own pixels.
    return platform::Bitmap::createView(layout(bi::kAlphaLast), pixelAddress(0, 0), bitmapData_,
                                        std::move(space));
}

namespace {

// Codes 5 to 8 exchange width and height; the canvas follows so nothing is cut off.
std::shared_ptr<platform::Bitmap> orient(const platform::Bitmap& image, int code) {
    // Example: a 400 x 300 image with code 6 gets a 300 x 400 canvas, while codes 1 to 4 keep 400
    // x 300.
    const bool turned = code >= 5;
    return image.transformed(
        BitmapImage::orientationTransform(code, double(image.width()), double(image.height())),
        turned ? image.height() : image.width(), turned ? image.width() : image.height());
}

} // namespace

std::shared_ptr<BitmapImage> ImageBuffer::getCGImageBitMap(bool, int orientation) const {
    static const char* kOperation = "-[ImageBuffer getCGImageBitMap:orientation:]";
    auto image = createCGImage();
    if (!image) return nullptr;
    // Codes 2 to 8 are turned, and 2, 4, 5 and 7 are also logged. Codes above 8 are only logged. A
    // failed transform keeps the unturned image.
    if (orientation >= 2) {
        if (orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7 || orientation > 8)
            LV_LOG("Invalid image rotate %i in %s", orientation, kOperation);
        if (orientation <= 8)
            if (auto turned = orient(*image, orientation)) image = std::move(turned);
    }
    return BitmapImage::create(std::move(image));
}

// Recursive: one thread may lock again and must unlock once per lock.
void ImageBuffer::lock(const TiledEngine*) { bufferLock_.lock(); }
bool ImageBuffer::tryLock(const TiledEngine*) { return bufferLock_.try_lock(); }
void ImageBuffer::unlock(const TiledEngine*) { bufferLock_.unlock(); }

bool ImageBuffer::lockWithinSeconds(const TiledEngine*, double seconds) {
    return bufferLock_.try_lock_for(std::chrono::duration<double>(seconds));
}

// Finds the first slot that is empty or holds the engine. Example: no owner, A in slot 0, engine
// B; slot 1 is empty, so B goes there and the result is false. A repeat call for B returns false
// without change. With another owner, an unlisted engine gets true.
bool ImageBuffer::testReadOnlyAndAddtoEngineList(const TiledEngine* engine) {
    std::lock_guard guard(monitor_);
    const TiledEngine* owner = bufferOwner_.load();
    if (engine == owner) return false;
    auto slot = std::find_if(engineList_.begin(), engineList_.end(),
                             [engine](const TiledEngine* e) { return !e || e == engine; });
    if (slot != engineList_.end() && *slot == engine) return false;
    if (owner || slot == engineList_.end()) return true;
    *slot = engine;
    return false;
}
