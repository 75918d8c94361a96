/*
 * Tile sublayers that fill themselves: a content tile fetches its image from its delegate on a
 * serial lane and installs it through the main queue, and a draw tile paints through its delegate.
 * A fetch runs only while contentIsDirty_ is set. A failed fetch marks the tile dirty again and
 * retries after kRetryDelay. Strong references taken on the lane are released on the main queue.
 */
#include "display/TileSublayer.h"

#include <chrono>

#include "display/DelayedDispatch.h"
#include "display/DisplayImage.h"
#include "platform/AppIdentifier.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "tiling/BitmapImage.h"

namespace {
constexpr std::chrono::milliseconds kRetryDelay{5};
}

// Weak references only: a tile or layer gone by the time its request runs is left alone.
struct TileContentSublayer::Request {
    std::weak_ptr<TileContentSublayer> tile;
    std::weak_ptr<TiledContentLayerDelegate> delegate;
    int32_t resolution;
    double scale;
    QRectF frame;
};

void TileContentSublayer::display() {
    // The lane is created on first display and then reused, so the fetches of one tile run one at
    // a time, in order.
    if (!serialQueue_)
        serialQueue_ =
            std::make_unique<SerialLane>(displayQueue(), std::string(kApplicationIdentifier) + ".display");
    // Resolution, scale and frame are captured now; a repeated fetch in the loop below reuses
    // these same values.
    Request request{std::static_pointer_cast<TileContentSublayer>(shared_from_this()), tileDelegate_,
                    resolution(), scale(), frame()};
    serialQueue_->async([request] { fetch(request); });
}

void TileContentSublayer::fetch(const Request& request) {
    for (;;) {
        auto tile = request.tile.lock();
        auto delegate = request.delegate.lock();
        // A tile marked dirty again while its request ran is fetched again here.
        const bool dirty = tile && delegate && tile->contentIsDirty_.exchange(false);
        if (dirty) fetchOnce(*tile, *delegate, request);
        releaseOnMain(std::move(tile), std::move(delegate));
        if (!dirty) return;
    }
}

void TileContentSublayer::fetchOnce(TileContentSublayer& tile, TiledContentLayerDelegate& delegate,
                                    const Request& request) {
    bool isThumbnail = false;
    auto image = delegate.imageTile(tile, request.resolution, request.scale, request.frame, &isThumbnail);
    // With no image yet, the tile is marked dirty and asked to display again 5 ms later on the
    // main queue, provided both the tile and its delegate still exist.
    if (!image) {
        dispatchAfter(kRetryDelay, platform::MainQueue::shared(),
                      [weak = request.tile, layer = request.delegate] {
                          auto tile = weak.lock();
                          if (!tile || layer.expired()) return;
                          tile->setContentIsDirty(true);
                          tile->setNeedsDisplay();
                      });
        return;
    }
    QImage contents = displayImage(*image->getImageRef());
    if (contents.isNull()) {
        LV_LOG("%s tile image in a layout the display cannot show", __PRETTY_FUNCTION__);
        return;
    }
    platform::MainQueue::shared().async([weak = request.tile, contents = std::move(contents), isThumbnail] {
        auto tile = weak.lock();
        if (!tile) return;
        tile->setMagnificationFilter(isThumbnail ? LayerFilter::Trilinear : LayerFilter::Nearest);
        tile->setContents(contents);
    });
}

// Layers are main-thread objects: should the lane hold the last reference to a tile or to
// its layer, they are destroyed there, never under the main thread's feet.
void TileContentSublayer::releaseOnMain(std::shared_ptr<TileContentSublayer> tile,
                                        std::shared_ptr<TiledContentLayerDelegate> delegate) {
    if (!tile && !delegate) return;
    // The task does nothing; it only carries the references to the main queue, where they are
    // released.
    platform::MainQueue::shared().async([tile = std::move(tile), delegate = std::move(delegate)] {});
}

void TileContentSublayer::setContents(QImage contents) {
    // A null image marks the tile dirty, so after its contents are freed, the next display fetches
    // them again.
    if (contents.isNull()) setContentIsDirty(true);
    Layer::setContents(std::move(contents));
}

void TileContentSublayer::freeVRAM() { setContents({}); }

void TileDrawSublayer::drawInContext(QPainter& context) {
    if (auto delegate = tileDelegate_.lock()) delegate->drawLayerTile(*this, context);
}
