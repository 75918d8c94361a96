/*
 * Computes a histogram picture of the newest image away from the main thread and paints the last
 * finished one. setImage stores the image in a shared State under its monitor and, if no task is
 * running, queues backgroundTask on the shared queue. The task runs rounds while isDirty is set:
 * each round copies the image, size and hook out of the monitor, builds through HistogramBuilder
 * and stores the 8-bit result back. Once no newer image waits, it clears isRunning and posts
 * updateDone to the main queue, which repaints from the stored result. The view and the task meet
 * only through State, which the task reaches by a weak pointer.
 */
#include "display/widgets/HistogramView.h"

#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>

#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "tiling/HistogramBuilder.h"
#include "tiling/QueueEngine.h"

// What the view shares with its background task. The task holds it weakly between rounds, so a
// view closed meanwhile ends the task at the next round.
struct HistogramView::State {
    std::mutex monitor;
    // The newest image still to be computed; reset once its histogram is stored and no newer one
    // has come.
    std::shared_ptr<ImageBuffer> theImage;
    // The last finished histogram, read by paintEvent through histogramImage().
    QImage theCGImage;
    bool isRunning = false;
    // Set by every setImage, including one with a null image, and cleared by the task as it takes
    // a round.
    bool isDirty = false;
    bool viewGone = false;
    platform::Size outputSize;
    BuildHook hook;
    HistogramView* view = nullptr; // touched on the main thread only
};

// The widget is opaque to Qt because paintEvent fills its whole rect before drawing.
HistogramView::HistogramView(QWidget* parent) : QWidget(parent), state_(std::make_shared<State>()) {
    state_->view = this;
    setAttribute(Qt::WA_OpaquePaintEvent);
}

HistogramView::~HistogramView() {
    // The State may outlive the view while a round holds it, so the flag is set under the monitor
    // for the task to see between rounds.
    std::lock_guard lock(state_->monitor);
    state_->viewGone = true;
    state_->view = nullptr;
}

// isRunning is set here, when the task is queued, so a second image cannot queue a second task
// before the first has started.
void HistogramView::setImage(std::shared_ptr<ImageBuffer> image) {
    bool start = false;
    {
        std::lock_guard lock(state_->monitor);
        state_->theImage = image;
        state_->isDirty = true;
        if (image && !state_->isRunning) {
            start = true;
            state_->isRunning = true;
            // The size is read here, on the main thread, since the task must not touch widget
            // geometry; while a task runs, later images reuse the size it started with.
            state_->outputSize = deviceOutputSize();
        }
    }
    // The task is queued after the lock is released, so it never waits on a monitor this thread
    // holds.
    if (start)
        QueueEngine::sharedQueueEngine().sharedQueue().async(
            [weak = std::weak_ptr<State>(state_)] { backgroundTask(weak); });
}

std::shared_ptr<ImageBuffer> HistogramView::theImage() const {
    std::lock_guard lock(state_->monitor);
    return state_->theImage;
}

QImage HistogramView::histogramImage() const {
    std::lock_guard lock(state_->monitor);
    return state_->theCGImage;
}

bool HistogramView::isRunning() const {
    std::lock_guard lock(state_->monitor);
    return state_->isRunning;
}

platform::Size HistogramView::outputSize() const {
    std::lock_guard lock(state_->monitor);
    return state_->outputSize;
}

platform::Size HistogramView::deviceOutputSize() const {
    const double ratio = devicePixelRatioF();
    // For example, a 100 by 50 widget at ratio 2 gives 198 by 98.
    return {width() * ratio - 2, height() * ratio - 2};
}

void HistogramView::setBuildHook(BuildHook hook) {
    std::lock_guard lock(state_->monitor);
    state_->hook = std::move(hook);
}

// The last test of isDirty and the clearing of isRunning are one step: an image arriving in
// between would otherwise be left undrawn.
void HistogramView::backgroundTask(std::weak_ptr<State> weak) {
    for (;;) {
        // A fresh strong reference each round keeps the State alive through buildHistogramImage,
        // even if the view is destroyed meanwhile.
        const std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        {
            std::lock_guard lock(state->monitor);
            if (!state->isDirty || state->viewGone) {
                state->isRunning = false;
                break;
            }
            state->isDirty = false;
        }
        buildHistogramImage(*state);
    }
    // A single repaint is posted when all rounds are done, not after each one; the view pointer is
    // read on the main thread, where the destructor clears it.
    platform::MainQueue::shared().async([weak] {
        if (const auto state = weak.lock(); state && state->view) state->view->updateDone();
    });
}

void HistogramView::buildHistogramImage(State& state) {
    std::shared_ptr<ImageBuffer> image;
    std::unique_ptr<HistogramBuilder> builder;
    platform::Size size;
    BuildHook hook;
    {
        std::lock_guard lock(state.monitor);
        // A null image from setImage yields no round's work, and the loop then checks isDirty
        // again.
        if (!state.theImage) return;
        image = state.theImage;
        size = state.outputSize;
        hook = state.hook;
    }
    // Copied outside the monitor: the copy's conversion spreads over the pool, and the
    // window reads the monitor meanwhile.
    builder = HistogramBuilder::create(*image);
    // Without a builder, theCGImage keeps the previous histogram.
    if (!builder) return;
    if (hook) hook(*image);
    builder->setOutputSize(size);
    QImage bitmap;
    // A throwing build is logged and leaves bitmap null, so the old histogram stays.
    try {
        bitmap = createRenderedImage(builder->getOutputImage().get());
    } catch (const std::exception& e) {
        LV_LOG("%s Error: %s", __PRETTY_FUNCTION__, e.what());
    }
    if (bitmap.isNull()) return;
    std::lock_guard lock(state.monitor);
    state.theCGImage = std::move(bitmap);
    // If a newer image arrived during the build, it is kept for the next round.
    if (!state.isDirty) state.theImage.reset();
}

QImage HistogramView::createRenderedImage(const ImageBufferU16* histogram) {
    if (!histogram || histogram->imageWidth() == 0 || histogram->imageHeight() == 0) return {};
    // This QImage only wraps the 16-bit-per-channel rows of the histogram buffer, using its row
    // step as the line stride.
    const QImage wide(reinterpret_cast<const uchar*>(histogram->bufferU16ForRow(0)), histogram->imageWidth(),
                      histogram->imageHeight(), qsizetype(histogram->rowStepInBytes()),
                      QImage::Format_RGBX64);
    return wide.convertToFormat(QImage::Format_RGB32); // a deep copy: the buffer may go
}

void HistogramView::updateDone() { update(); }

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!painter.isActive()) {
        LV_LOG("Warning - CGContextRef: %s", __PRETTY_FUNCTION__);
        return;
    }
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    const QImage histogram = histogramImage();
    // The histogram is scaled into the rect less one pixel on every side, inside the Mid-coloured
    // fill.
    if (!histogram.isNull()) painter.drawImage(QRectF(rect()).adjusted(1, 1, -1, -1), histogram);
}

void HistogramView::drawCIImage(QPainter& painter, const QImage& image) const {
    // The whole image is stretched over the whole view, without keeping its aspect ratio.
    painter.drawImage(QRectF(rect()), image, QRectF(image.rect()));
}

QTransform HistogramView::imageTransformToFitView(const QSizeF& imageSize) const {
    const QRectF inside = QRectF(rect()).adjusted(10, 10, -10, -10);
    // For example, a 220 by 120 view gives an inside of 200 by 100 at (10, 10); a 400 by 100 image
    // scales by min(0.5, 1.0) = 0.5, so image point (x, y) lands at (10 + 0.5x, 10 + 0.5y).
    if (imageSize.isEmpty() || inside.isEmpty()) return {};
    const double scale = std::min(inside.width() / imageSize.width(), inside.height() / imageSize.height());
    return QTransform::fromTranslate(inside.x(), inside.y()).scale(scale, scale);
}

void HistogramView::dumpCGImageInfo(const QImage& image) {
    std::printf("Alpha %d ", int(image.hasAlphaChannel()));
    std::printf("bitsPerPixel %ld \n", long(image.depth()));
    std::printf("Image size: %zd %zd \n", ssize_t(image.width()), ssize_t(image.height()));
}
