/*
 * Shows a TiledEngine image as a layer: display() cuts the visible area into square cells of
 * kTileSize device pixels, and drawTile renders each cell into a bitmap sublayer through
 * drawLayerWithContext. That method picks a power-of-two engine level for the scale, asks the
 * engine for the region and draws the result flipped. lock_ guards the delegate pointer and the
 * count of draws in progress. When the last draw ends, the delegate is told and then cleared.
 */
#include "display/LumivarTiledLayer.h"

#include <chrono>
#include <cmath>

#include "display/DelayedDispatch.h"
#include "display/DisplayImage.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "tiling/BitmapImage.h"
#include "tiling/TiledEngine.h"

namespace {

constexpr double kTileSize = 256; // device pixels
constexpr int32_t kLowestLevel = -60;

// A tile draw in progress for the length of a scope.
class TileDraw {
  public:
    explicit TileDraw(LumivarTiledLayer& layer) : layer_(layer) { layer_.startTileDraw(); }
    ~TileDraw() { layer_.endTileDraw(); }
    TileDraw(const TileDraw&) = delete;
    TileDraw& operator=(const TileDraw&) = delete;

  private:
    LumivarTiledLayer& layer_;
};

} // namespace

LumivarTiledLayer::LumivarTiledLayer() = default;
LumivarTiledLayer::~LumivarTiledLayer() = default;

void LumivarTiledLayer::setImage(std::shared_ptr<TiledEngine> image) {
    theImage_ = std::move(image);
    // With a null image the old bounds stay; the settings below apply either way.
    if (theImage_) {
        const platform::Rect extent = theImage_->extent();
        setBounds(QRectF(extent.x, extent.y, extent.width, extent.height));
    }
    setOpaque(true);
    setAnchorPoint({0, 0});
    setMagnificationFilter(LayerFilter::Nearest);
    setMinificationFilter(LayerFilter::Nearest);
    // The weak reference means a layer destroyed within that second is skipped rather than kept
    // alive by the queued task.
    dispatchAfter(std::chrono::seconds(1), platform::MainQueue::shared(),
                  [weak = std::weak_ptr<Layer>(shared_from_this())] {
                      if (auto layer = weak.lock()) static_cast<LumivarTiledLayer&>(*layer).updateTimeout();
                  });
    setNeedsDisplay();
}

void LumivarTiledLayer::updateTimeout() {
    std::lock_guard guard(lock_);
    if (tiledLayerDelegate_) tiledLayerDelegate_->LumivarTiledLayerHasUpdated(*this);
}

LumivarTiledLayerDelegate* LumivarTiledLayer::tiledLayerDelegate() const {
    std::lock_guard guard(lock_);
    return tiledLayerDelegate_;
}

void LumivarTiledLayer::setTiledLayerDelegate(LumivarTiledLayerDelegate* delegate) {
    std::lock_guard guard(lock_);
    tiledLayerDelegate_ = delegate;
}

std::optional<int32_t> LumivarTiledLayer::levelForScale(double scale) {
    // Zero, negative, NaN and infinite scales have no level. Otherwise the result is the largest
    // n, from 3 down to kLowestLevel, with 2^n no more than 4/3 of the scale: scale 1 gives 0, 1.5
    // gives 1, 3 gives 2 and 0.5 gives -1.
    if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    if (scale >= 6) return 3;
    int32_t n = 2;
    while (n > kLowestLevel && scale * std::exp2(3 - n) < 6)
        --n;
    return n;
}

void LumivarTiledLayer::startTileDraw() {
    std::lock_guard guard(lock_);
    ++drawsInProgress_;
}

void LumivarTiledLayer::endTileDraw() {
    std::lock_guard guard(lock_);
    if (--drawsInProgress_ > 0) return; // another draw is still going on
    drawsInProgress_ = 0;
    tellDelegateLocked();
}

void LumivarTiledLayer::LumivarTiledLayerHasUpdatedMain() {
    std::lock_guard guard(lock_);
    tellDelegateLocked();
}

void LumivarTiledLayer::tellDelegateLocked() {
    if (tiledLayerDelegate_) tiledLayerDelegate_->LumivarTiledLayerHasUpdated(*this);
    // Cleared after the call, so a delegate, once set, hears through this path of at most one
    // finished draw or main-queue update.
    tiledLayerDelegate_ = nullptr;
}

void LumivarTiledLayer::drawLayerWithContext(QPainter& context) {
    static const char* kOperation = "-[LumivarTiledLayer drawLayerWithContext:]";
    const TileDraw drawing(*this); // counted only: no lock is held through the engine's request
    const QTransform t = context.worldTransform();
    LV_LOG("%s %f %f %f %f %f %f", kOperation, t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy());
    const double a = t.m11();
    const auto level = levelForScale(a);
    if (level && theImage_) {
        const double d = std::exp2(*level);
        // The context's y axis is flipped to run upwards, so its other diagonal is -a.
        if (a != std::abs(t.m22()) || a != d) {
            // For scale 1.5 the level is 1 and d is 2, so the context is scaled by 2/1.5 and draws
            // at the level's exact power of two; tiledLayerScaleAdjust_ keeps that factor.
            context.scale(d / a, d / a);
            tiledLayerScaleAdjust_ = d / a;
        }
        const QRectF box = context.clipBoundingRect();
        LV_LOG("LumivarTiledLayer %p - %f : %i : %f %f %f %f", static_cast<void*>(this), d, *level, box.x(),
               box.y(), box.width(), box.height());
        auto tile =
            theImage_->imageTile(*level, d, platform::Rect{box.x(), box.y(), box.width(), box.height()},
                                 nullptr, nullptr, false, 0);
        // A missing tile, or one displayImage cannot convert, leaves a null image, and nothing is
        // drawn.
        const QImage image = tile ? displayImage(*tile->getImageRef()) : QImage();
        if (image.isNull()) {
            LV_LOG("%s Tile not rendered", kOperation);
        } else {
            context.save();
            // Because y runs upward, the origin moves to the box's far y edge, so after the flip
            // the rectangle from 0 to the box's size covers exactly the box.
            context.translate(box.x(), box.y() + box.height());
            context.scale(1, -1); // the image's first row at the top of the box
            context.drawImage(QRectF(0, 0, box.width(), box.height()), image);
            context.restore();
        }
    }
}

void LumivarTiledLayer::display() {
    removeAllSublayers();
    // Taking the larger entry keeps the scale under a quarter turn, where m11 is zero.
    const double a = contentsScale() * std::max(std::abs(transform().m11()), std::abs(transform().m12()));
    if (!theImage_ || !(a > 0) || !std::isfinite(a)) return;
    const Layer* super = superlayer();
    const QRectF area = super ? convertRectFrom(super->visibleRect(), super).intersected(bounds()) : bounds();
    const double step = kTileSize / a;
    // Starting at a multiple of step keeps cells on a grid fixed to the layer origin: with a = 2
    // the step is 128, and an area from y = 300 gets cells at 256, 384 and so on.
    for (double y = std::floor(area.y() / step) * step; y < area.y() + area.height(); y += step)
        for (double x = std::floor(area.x() / step) * step; x < area.x() + area.width(); x += step)
            drawTile(QRectF(x, y, step, step).intersected(bounds()), a);
}

// One tile of the layer, drawn into a bitmap of its own at the layer's device scale.
void LumivarTiledLayer::drawTile(const QRectF& rect, double scale) {
    if (rect.isEmpty()) return;
    // Sides are rounded to whole pixels and kept at least 1.
    QImage backing(std::max(1, int(std::lround(rect.width() * scale))),
                   std::max(1, int(std::lround(rect.height() * scale))), QImage::Format_ARGB32_Premultiplied);
    backing.fill(Qt::transparent);
    {
        QPainter painter(&backing);
        // Layer points map to device pixels with y flipped, so the cell's far y edge lands on the
        // bitmap's first row.
        painter.setTransform(
            QTransform(scale, 0, 0, -scale, -rect.x() * scale, (rect.y() + rect.height()) * scale));
        painter.setClipRect(rect);
        drawLayerWithContext(painter);
    }
    // The painter's scope ends above, so painting is finished before the bitmap becomes a
    // sublayer's contents.
    auto tile = std::make_shared<Layer>();
    tile->setAnchorPoint({0, 0});
    tile->setBounds(rect);
    tile->setPosition({rect.x(), rect.y()});
    tile->setMagnificationFilter(magnificationFilter());
    tile->setMinificationFilter(minificationFilter());
    tile->setContents(std::move(backing));
    addSublayer(std::move(tile));
}
