/*
 * Handles an image view's geometry and mouse input: a black root layer holds a TiledLayer showing
 * a TiledEngine image and, above it, a crop overlay from CropLayerController. setPixelScaleFactor
 * turns zoom and orientation into one transform that it sets on both layers. imageCenter_i_, the
 * image point kept at the view's centre, sets their shared position in updateLayerPosition. Image
 * coordinates run y down from the upper left, while layer coordinates run y up, so conversions
 * flip y against the image height. A mouseDown, mouseDragged, mouseUp sequence pans the image,
 * moves crop edges or reports an eyedropper click to eyeDropperDelegate_, depending on
 * trackingMode_.
 */
#include "display/TiledViewGeometry.h"

#include <algorithm>
#include <cmath>

#include "display/CropLayerController.h"
#include "display/TiledLayer.h"
#include "platform/Log.h"
#include "tiling/TiledEngine.h"

namespace {

// Zoom-in levels above actual size are whole device pixels per image pixel, up to 8.
constexpr double kLargestFactor = 8;
// Below this the layers' transforms come close to singular.
constexpr double kSmallestFactor = 1.0 / 64;
constexpr double kMinimumCropSide = 100; // image pixels, for drags
constexpr double kHotSpotSide = 100;     // points
constexpr double kWheelStep = 20;        // points per unit of scroll delta

// Codes up to 1 count as unturned, and 3, 6 and 8 have turns below; any other code is logged and
// the image is drawn unturned.
bool isTurnable(int32_t code) { return code <= 1 || code == 3 || code == 6 || code == 8; }

// A layer point is turned about the origin, moved back into the positive quadrant, then scaled.
QTransform orientationTransform(int32_t code, double W, double H) {
    // Code 3 is a half turn shifted by (W, H); code 6 maps (x, y) to (y, W - x) and code 8 maps it
    // to (H - y, x), so a W by H image then spans H by W.
    switch (code) {
    case 3:
        return QTransform(-1, 0, 0, -1, W, H);
    case 6:
        return QTransform(0, -1, 1, 0, 0, W);
    case 8:
        return QTransform(0, 1, -1, 0, H, 0);
    default:
        return QTransform();
    }
}

// Whole pixels, rounded up in single precision.
QRectF roundedUp(const QRectF& r) {
    // Origin and size are each rounded up: (10.2, 5, 49.5, 30.1) becomes (11, 5, 50, 31).
    return QRectF(std::ceil(float(r.x())), std::ceil(float(r.y())), std::ceil(float(r.width())),
                  std::ceil(float(r.height())));
}

bool containsHalfOpen(const QRectF& r, QPointF p) {
    // Left and top edges count as inside, right and bottom edges as outside.
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

// One axis of a crop drag: the near edge (left, top) moves and the far one stays, or the
// far edge moves; the side stays at least the minimum.
void dragCropAxis(double& origin, double& side, double delta, bool nearEdge, bool farEdge) {
    // delta is the start point minus the end point in image coordinates, so dragging the far edge
    // outward gives a negative delta and a longer side.
    if (nearEdge) {
        // With side 300 and delta -250, max(50, 100) gives 100, and the origin moves by 200 so the
        // far edge stays put.
        const double moved = float(std::max(side + delta, kMinimumCropSide));
        origin += side - moved;
        side = moved;
    } else if (farEdge) {
        side = float(std::max(side - delta, kMinimumCropSide));
    }
}

QRectF hotSpot(double x, double y) {
    return QRectF(x - kHotSpotSide / 2, y - kHotSpotSide / 2, kHotSpotSide, kHotSpotSide);
}

} // namespace

TiledViewGeometry::TiledViewGeometry() : viewLayer_(std::make_shared<Layer>()) {
    viewLayer_->setAnchorPoint({0, 0});
    viewLayer_->setMasksToBounds(true);
    viewLayer_->setBackgroundColor(Qt::black);
    viewDidChangeBackingProperties();
}

TiledViewGeometry::~TiledViewGeometry() {
    // The layers may outlive the view in queued work; they must not draw through it.
    if (tiledLayer_) tiledLayer_->setDelegate(nullptr);
    if (cropLayerCntrl_) cropLayerCntrl_->ourLayer()->setDelegate(nullptr);
    cropLayerCntrl_.reset();
}

void TiledViewGeometry::setViewSize(QSizeF size) {
    viewLayer_->setBounds(QRectF(QPointF(0, 0), size));
    if (tiledLayer_) updateLayerPosition();
}

void TiledViewGeometry::setBackingScale(double scale) {
    if (!(scale > 0) || scale == backingScale_) return;
    backingScale_ = scale;
    viewDidChangeBackingProperties();
}

void TiledViewGeometry::viewDidChangeBackingProperties() {
    viewLayer_->setContentsScale(backingScale_);
    if (tiledLayer_) tiledLayer_->setContentsScale(backingScale_);
    if (cropLayerCntrl_) cropLayerCntrl_->ourLayer()->setContentsScale(backingScale_);
}

bool TiledViewGeometry::setImage(std::shared_ptr<TiledEngine> image, int32_t orientation, int32_t) {
    if (!image) return tiledLayer_ != nullptr;
    const platform::Rect extent = image->extent();
    // imageSize_ is set first because the first layerForImage call sizes the new layer from it.
    imageSize_ = QRectF(extent.x, extent.y, extent.width, extent.height);
    layerForImage(std::move(image));
    setOrientation(orientation);
    // The image is fitted only until one fit succeeds; later images keep the current zoom.
    if (noScaleYet_) setScaleFactorToFit();
    cropLayerCntrl_->setSize(imageSize_);
    return tiledLayer_ != nullptr;
}

const std::shared_ptr<TiledLayer>& TiledViewGeometry::layerForImage(std::shared_ptr<TiledEngine> image) {
    if (!tiledLayer_) {
        tiledLayer_ = std::make_shared<TiledLayer>();
        tiledLayer_->setUseTiledEngine(true);
        tiledLayer_->setFrame(bounds());
        tiledLayer_->setBounds(imageSize_);
        tiledLayer_->setOpaque(false);
        tiledLayer_->setDelegate(this);
        tiledLayer_->setContentsScale(viewLayer_->contentsScale());
        tiledLayer_->setAnchorPoint({0, 0});
        viewLayer_->addSublayer(tiledLayer_);
        tiledLayer_->setNeedsDisplay();
    }
    tiledLayer_->setImage(std::move(image));
    if (!cropLayerCntrl_) {
        cropLayerCntrl_ = CropLayerController::create(false, tiledLayer_.get(), this);
        const auto& overlay = cropLayerCntrl_->ourLayer();
        overlay->setFrame(bounds());
        viewLayer_->insertSublayerAbove(overlay, tiledLayer_.get());
        // A crop given to setCropRect before any controller existed is applied now.
        cropLayerCntrl_->setCropArea(savedCropRect_);
        cropLayerCntrl_->setShowCropArea(true);
        overlay->setContentsScale(viewLayer_->contentsScale());
    }
    return tiledLayer_;
}

double TiledViewGeometry::pixelScaleFactor() const {
    if (!tiledLayer_) return 1.0;
    const QTransform& t = tiledLayer_->transform();
    // Device pixels per image pixel; the larger entry holds the scale under a quarter turn.
    return backingScale_ * std::max(std::abs(t.m11()), std::abs(t.m12()));
}

void TiledViewGeometry::setPixelScaleFactor(double f) {
    // A negative or non-finite factor reapplies the current one, as setOrientation does with -1,
    // and zero becomes kSmallestFactor below. A factor above 1 is rounded up to a whole number, at
    // most 8: 1.3 gives trunc(2.29) = 2, 2.005 gives 2 and 2.02 gives 3.
    if (f < 0 || !std::isfinite(f))
        f = pixelScaleFactor();
    else if (f > 1)
        f = std::min(std::trunc(f + 0.99), kLargestFactor);
    f = std::max(f, kSmallestFactor);
    // The layer scale is in points, so factor 1 at backing scale 2 becomes 0.5.
    const double s = float(f / backingScale_);
    QTransform t = QTransform::fromScale(s, s);
    if (!isTurnable(imageOrientation_))
        LV_LOG("Invalid image rotate %i in %s", imageOrientation_, "-[TiledImageView setPixelScaleFactor:]");
    else
        t = orientationTransform(imageOrientation_, imageSize_.width(), imageSize_.height()) * t;
    // Both layers get the same transform, turn first and then scale, so the crop overlay stays
    // over the image.
    if (tiledLayer_) tiledLayer_->setTransform(t);
    if (cropLayerCntrl_) cropLayerCntrl_->ourLayer()->setTransform(t);
    updateLayerPosition();
}

void TiledViewGeometry::setScaleFactorToFit() {
    imageCenter_i_ = {imageSize_.width() * 0.5, imageSize_.height() * 0.5};
    // An 800 by 600 point view at backing scale 2 is 1600 by 1200 device pixels, so a 4000 by 3000
    // image fits at 0.4, or at 0.3 under code 6, where the sides are swapped.
    double bw = bounds().width() * backingScale_, bh = bounds().height() * backingScale_;
    if (imageOrientation_ == 6 || imageOrientation_ == 8)
        std::swap(bw, bh);
    else if (!isTurnable(imageOrientation_))
        LV_LOG("Invalid image rotate %i in %s", imageOrientation_, "-[TiledImageView setScaleFactorToFit]");
    if (!(bw > 0 && bh > 0 && imageSize_.width() > 0 && imageSize_.height() > 0)) {
        // Nothing to fit into (a hidden view): the zoom stays, and the next image fits.
        setPixelScaleFactor(-1);
        return;
    }
    noScaleYet_ = false;
    const float f = std::min(float(bw) / float(imageSize_.width()), float(bh) / float(imageSize_.height()));
    // The factor is capped at 1, so a small image is shown at factor 1 rather than enlarged.
    setPixelScaleFactor(std::min(f, 1.0f));
}

void TiledViewGeometry::setOrientation(int32_t code) {
    if (tiledLayer_) tiledLayer_->setNeedsDisplay();
    if (cropLayerCntrl_) cropLayerCntrl_->ourLayer()->setNeedsDisplay();
    imageOrientation_ = code;
    setPixelScaleFactor(-1);
}

QPointF TiledViewGeometry::viewPointFromImagePoint(QPointF p) const {
    if (!tiledLayer_) return p;
    // Image y runs down and layer y runs up, so y is flipped against the image height before
    // converting.
    return viewLayer_->convertPointFrom(QPointF(p.x(), imageSize_.height() - p.y()), tiledLayer_.get());
}

QRectF TiledViewGeometry::viewRectFromImageRect(const QRectF& r) const {
    if (!tiledLayer_) return r;
    // The flipped rect starts at H - y - h: with H 1000, y 100 and h 200, it starts at layer y
    // 700.
    const QRectF layerRect(r.x(), imageSize_.height() - r.y() - r.height(), r.width(), r.height());
    return viewLayer_->convertRectFrom(layerRect, tiledLayer_.get());
}

QPointF TiledViewGeometry::viewPointToUnflippedImage(QPointF p, bool clipToImage) const {
    if (!tiledLayer_) return p;
    const QPointF layerPoint = tiledLayer_->convertPointFrom(p, viewLayer_.get());
    if (clipToImage && !containsHalfOpen(imageSize_, layerPoint)) return {-1, -1};
    return {layerPoint.x(), imageSize_.height() - layerPoint.y()};
}

QRectF TiledViewGeometry::viewRectToUnflippedImage(const QRectF& r) const {
    if (!tiledLayer_) return r;
    const QRectF inLayer = tiledLayer_->convertRectFrom(r, viewLayer_.get()).intersected(imageSize_);
    if (inLayer.isNull()) return {};
    return {inLayer.x(), imageSize_.height() - inLayer.y() - inLayer.height(), inLayer.width(),
            inLayer.height()};
}

QRectF TiledViewGeometry::displayedImageRect() const { return viewRectToUnflippedImage(bounds()); }

platform::Rect TiledViewGeometry::activeTiledRect() const {
    if (!tiledLayer_) return platform::Rect::null();
    const QRectF a = tiledLayer_->activeTileArea();
    // A null rect is returned when no tile is active, for example at an invalid scale or with no
    // tile in view.
    if (a.isNull()) return platform::Rect::null();
    return {a.x(), imageSize_.height() - a.height() - a.y(), a.width(), a.height()};
}

QRectF TiledViewGeometry::activeArea() const {
    if (!tiledLayer_) return {};
    return tiledLayer_->convertRectFrom(viewLayer_->visibleRect(), viewLayer_.get())
        .intersected(tiledLayer_->bounds());
}

QPointF TiledViewGeometry::getPixelUnrotatedLocation() const {
    if (!cursorIsInView_) return {-1, -1};
    // The point is clipped, so a cursor over the view but off the image also gives (-1, -1).
    return viewPointToUnflippedImage(currentCursorLocation_, true);
}

void TiledViewGeometry::setCursorTrackingMode(uint64_t mode) {
    trackingMode_ = mode;
    if (!cropLayerCntrl_) return;
    // A negative crop width means there is no crop yet. For example, a displayed part (0, 0, 1000,
    // 800) gives the crop (250, 200, 500, 400).
    if (mode == kCropMode && cropLayerCntrl_->cropArea().width() < 0) {
        // A first crop: half the visible part of the image, centred in it.
        const QRectF shown = displayedImageRect();
        if (!shown.isEmpty()) {
            const QRectF crop = clampCropToImage(
                roundedUp(QRectF(shown.x() + shown.width() / 4, shown.y() + shown.height() / 4,
                                 shown.width() / 2, shown.height() / 2)));
            cropLayerCntrl_->setShowCropArea(true);
            setCropRect(crop);
            if (eyeDropperDelegate_) eyeDropperDelegate_->cropRectChanged(crop);
        }
    }
    if ((mode == kCropMode) != cropLayerCntrl_->areAdjusting())
        cropLayerCntrl_->setForAdjusting(mode == kCropMode);
    cursorRectsChanged();
}

void TiledViewGeometry::setCropRect(const QRectF& imageRect) {
    // The rect is kept even without a controller, so layerForImage can apply it later.
    savedCropRect_ = imageRect;
    if (!cropLayerCntrl_) return;
    cropLayerCntrl_->setCropArea(imageRect);
    updateLayerPosition();
    cropLayerCntrl_->ourLayer()->setNeedsDisplay();
}

void TiledViewGeometry::panImage(QPointF from, QPointF to) {
    const QPointF a = viewPointToUnflippedImage(from, false), b = viewPointToUnflippedImage(to, false);
    // The centre moves against the drag, so the image follows the cursor: a drag of 10 image
    // pixels in +x moves the centre 10 pixels in -x.
    QPointF c = imageCenter_i_ + (a - b);
    c.setX(std::max(0.0, std::min(c.x(), imageSize_.width() - 1)));
    c.setY(std::max(0.0, std::min(c.y(), imageSize_.height() - 1)));
    imageCenter_i_ = c;
    updateLayerPosition();
}

void TiledViewGeometry::moveCrop(QPointF from, QPointF to) {
    if (!cropLayerCntrl_) return;
    const QPointF a = viewPointToUnflippedImage(from, false), b = viewPointToUnflippedImage(to, false);
    // Edges move by unrounded amounts; the rect is rounded to whole pixels only in mouseUp.
    const double dx = float(a.x() - b.x()), dy = a.y() - b.y();
    const QRectF r = cropLayerCntrl_->cropArea();
    double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    dragCropAxis(x, w, dx, dragLeftCrop_, dragRightCrop_);
    dragCropAxis(y, h, dy, dragTopCrop_, dragBottomCrop_);
    cropLayerCntrl_->setCropArea(clampCropToImage(QRectF(x, y, w, h)));
    cropLayerCntrl_->ourLayer()->setNeedsDisplay();
}

QRectF TiledViewGeometry::clampCropToImage(QRectF r) const {
    // Overhang past an edge is cut off, not shifted back: x -20 with width 300 becomes x 0 with
    // width 280. The minimum side is not enforced again here.
    if (r.x() < 0) r = QRectF(0, r.y(), r.width() + r.x(), r.height());
    if (r.y() < 0) r = QRectF(r.x(), 0, r.width(), r.height() + r.y());
    if (r.x() + r.width() > imageSize_.width()) r.setWidth(imageSize_.width() - r.x());
    if (r.y() + r.height() > imageSize_.height()) r.setHeight(imageSize_.height() - r.y());
    return r;
}

void TiledViewGeometry::chooseCropEdges(QPointF point) {
    const QPointF p = viewPointToUnflippedImage(point, false);
    const QRectF r = cropLayerCntrl_ ? cropLayerCntrl_->cropArea() : savedCropRect_;
    // On each axis the nearer edge is dragged; on a tie, the left and top edges win.
    dragLeftCrop_ = std::abs(r.x() - p.x()) <= std::abs(r.x() + r.width() - p.x());
    dragRightCrop_ = !dragLeftCrop_;
    dragTopCrop_ = std::abs(r.y() - p.y()) <= std::abs(r.y() + r.height() - p.y());
    dragBottomCrop_ = !dragTopCrop_;
}

void TiledViewGeometry::mouseDown(QPointF point, bool optionKey) {
    // With the option key held, the drag and release that follow are ignored.
    tracking_ = !optionKey;
    if (!tracking_) return;
    dragged_ = false;
    lastDragPoint_ = point;
    if (trackingMode_ == kCropMode) chooseCropEdges(point);
}

void TiledViewGeometry::mouseDragged(QPointF point) {
    if (!tracking_) return;
    if (trackingMode_ == kCropMode)
        moveCrop(lastDragPoint_, point);
    else
        panImage(lastDragPoint_, point);
    lastDragPoint_ = point;
    dragged_ = true;
}

void TiledViewGeometry::mouseUp(QPointF point) {
    if (!tracking_) return;
    tracking_ = false;
    // A click without a drag in eyedropper mode reports its image point unclipped, so the point
    // may lie off the image.
    if (!dragged_ && trackingMode_ == kEyedropperMode) {
        if (eyeDropperDelegate_)
            eyeDropperDelegate_->eyedropperWasClicked(*this, viewPointToUnflippedImage(point, false));
    } else if (dragged_ && trackingMode_ == kCropMode && cropLayerCntrl_) {
        // Rounded up first, then kept inside: rounding up after the clamp could reach one
        // pixel past the right or bottom edge.
        const QRectF crop = clampCropToImage(roundedUp(cropLayerCntrl_->cropArea()));
        cropLayerCntrl_->setCropArea(crop);
        updateLayerPosition();
        if (eyeDropperDelegate_) eyeDropperDelegate_->cropRectChanged(crop);
    }
}

void TiledViewGeometry::scrollWheel(double deltaX, double deltaY) {
    const QPointF c = bounds().center();
    // A wheel step pans like a drag from the view centre, 20 points per unit of delta, with deltaY
    // negated.
    panImage(c, QPointF(c.x() + kWheelStep * deltaX, c.y() - kWheelStep * deltaY));
}

void TiledViewGeometry::mouseEntered() { cursorIsInView_ = true; }

void TiledViewGeometry::mouseMoved(QPointF point) { currentCursorLocation_ = point; }

void TiledViewGeometry::mouseExited() { cursorIsInView_ = false; }

QRectF TiledViewGeometry::insetBounds() const {
    QRectF inset = bounds();
    // Only the width shrinks, so a 3-point strip along the right edge shows the arrow cursor.
    inset.setWidth(inset.width() - 3);
    return inset;
}

ViewCursor TiledViewGeometry::cursorAt(QPointF point) const {
    if (!containsHalfOpen(bounds(), point)) return ViewCursor::Arrow;
    // A crop origin of -0.1 or less counts as no crop. Hot spots are 100-point squares centred on
    // the corners of cropPort_v_, the crop in view coordinates.
    if (trackingMode_ == kCropMode && cropLayerCntrl_ && cropLayerCntrl_->cropArea().x() > -0.1) {
        const QRectF c = cropPort_v_;
        // Later regions win, as they were added last.
        const std::pair<QRectF, ViewCursor> corners[] = {
            {hotSpot(c.x() + c.width(), c.y()), ViewCursor::NWSE},
            {hotSpot(c.x(), c.y() + c.height()), ViewCursor::NWSE},
            {hotSpot(c.x() + c.width(), c.y() + c.height()), ViewCursor::NESW},
            {hotSpot(c.x(), c.y()), ViewCursor::NESW},
        };
        for (const auto& [area, cursor] : corners)
            if (containsHalfOpen(area, point)) return cursor;
    }
    if (!containsHalfOpen(insetBounds(), point)) return ViewCursor::Arrow;
    switch (trackingMode_) {
    case kCropMode:
        return ViewCursor::Crosshair;
    case kEyedropperMode:
        return ViewCursor::Eyedropper;
    default:
        return ViewCursor::Arrow;
    }
}

void TiledViewGeometry::drawLayer(Layer& layer, QPainter& context) {
    if (cropLayerCntrl_) cropLayerCntrl_->drawLayer(layer, context);
}

void TiledViewGeometry::updateLayerPosition() {
    if (!tiledLayer_) return;
    // p is where the centre point sits now, and moving the layer by the view centre minus p puts
    // that point at the view centre: with width 800, p.x 500 and position.x 100, the new x is 0.
    const QPointF p = viewPointFromImagePoint(imageCenter_i_);
    const QRectF b = bounds();
    const QPointF position(b.width() * 0.5 + tiledLayer_->position().x() - p.x(),
                           b.height() * 0.5 + tiledLayer_->position().y() - p.y());
    tiledLayer_->setPosition(position);
    if (cropLayerCntrl_) {
        cropLayerCntrl_->ourLayer()->setPosition(position);
        const QRectF port = viewRectFromImageRect(cropLayerCntrl_->cropArea());
        // Cursor areas are refreshed only when the crop's view rect changes.
        if (port != cropPort_v_) {
            cropPort_v_ = port;
            cursorRectsChanged();
        }
    }
    markLocationChanged();
}

void TiledViewGeometry::markLocationChanged() {
    if (cropLayerCntrl_) cropLayerCntrl_->ourLayer()->setNeedsDisplay();
    // Redisplay lets the tiled layer redisplay tiles now in view and free those that have left it.
    if (tiledLayer_) tiledLayer_->setNeedsDisplay();
}

void TiledViewGeometry::cursorRectsChanged() {
    if (cursorRectsChanged_) cursorRectsChanged_();
}
