/*
 * Scales a platform bitmap to a new size through BitmapImage, optionally transposed, passing kHigh
 * for smooth scaling and kNone otherwise.
 */
#include "display/DisplayRawTile.h"

#include "tiling/BitmapImage.h"

std::shared_ptr<platform::Bitmap> DisplayRawTile::createResizedImage(const platform::Bitmap& image,
                                                                     QSize newSize, bool drawTransposed,
                                                                     bool smoothInterpolation) {
    // A zero or negative width or height gives null rather than a bitmap.
    if (newSize.isEmpty()) return nullptr;
    constexpr int kNone = 1, kHigh = 3;
    return BitmapImage::createResizedImageBitmap(image, {double(newSize.width()), double(newSize.height())},
                                                 drawTransposed, 1, smoothInterpolation ? kHigh : kNone);
}
