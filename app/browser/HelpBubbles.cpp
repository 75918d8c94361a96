/*
 * Lays out and draws the help bubbles. placeBubbles decides, request by request, which side of its
 * control each bubble goes on and where, using the helpers below. Bubbles feeds it the controls'
 * rectangles and the bubbles' sizes, then moves each TipBubble there and aims its pointer. tips_
 * and widgets_ stay index-aligned, so the i-th request, placement and widget all belong to the
 * i-th tip. The event filter re-runs place() on a move or resize of the window or an anchor only
 * while shown_ is set, and any click on a bubble runs dismiss(), which hides them all.
 */
#include "app/browser/HelpBubbles.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <array>
#include <functional>

#include "app/common/Keys.h"
#include "platform/UserDefaults.h"

namespace help_bubbles {
namespace {

constexpr int kMaxTextWidth = 240;
constexpr int kMargin = 8;
constexpr int kPointer = 7; // the little triangle towards the control, inside the gap
constexpr int kCloseWidth = 14;

// Used by placeBubbles as the first fallback when the preferred side does not fit.
Qt::Edge opposite(Qt::Edge edge) {
    switch (edge) {
    case Qt::TopEdge:
        return Qt::BottomEdge;
    case Qt::BottomEdge:
        return Qt::TopEdge;
    case Qt::LeftEdge:
        return Qt::RightEdge;
    default:
        return Qt::LeftEdge;
    }
}

bool vertical(Qt::Edge edge) { return edge == Qt::TopEdge || edge == Qt::BottomEdge; }

// Beside the control on that side, centred on it and kept inside the area along the side.
QRect besides(const QRect& area, const QRect& anchor, QSize size, Qt::Edge edge) {
    // Starts at the origin. The side decides which axis is centred on the anchor and clamped, and
    // which is set off by kGap. Example: area 400 wide, anchor centre x 390, bubble 100 wide: 340
    // is clamped to 400 - 100 = 300, so the bubble spans 300..399 and its pointer later slides
    // right. The max() keeps the clamp range valid when the bubble is wider than the area, pinning
    // it to the left edge.
    QRect r(QPoint(0, 0), size);
    if (vertical(edge)) {
        r.moveLeft(std::clamp(anchor.center().x() - size.width() / 2, area.left(),
                              std::max(area.left(), area.right() + 1 - size.width())));
        r.moveTop(edge == Qt::TopEdge ? anchor.top() - kGap - size.height() : anchor.bottom() + 1 + kGap);
    } else {
        r.moveTop(std::clamp(anchor.center().y() - size.height() / 2, area.top(),
                             std::max(area.top(), area.bottom() + 1 - size.height())));
        r.moveLeft(edge == Qt::LeftEdge ? anchor.left() - kGap - size.width() : anchor.right() + 1 + kGap);
    }
    return r;
}

// Room beyond the control on that side.
int room(const QRect& area, const QRect& anchor, Qt::Edge edge) {
    // Measured from the anchor's edge to the area's edge, so it is negative when the anchor sticks
    // out. It is only compared between sides, never against the bubble's size.
    switch (edge) {
    case Qt::TopEdge:
        return anchor.top() - area.top();
    case Qt::BottomEdge:
        return area.bottom() - anchor.bottom();
    case Qt::LeftEdge:
        return anchor.left() - area.left();
    default:
        return area.right() - anchor.right();
    }
}

// Further out along the side until it no longer overlaps those placed before it.
QRect clear(QRect r, Qt::Edge edge, const std::vector<Placement>& placed) {
    // Each overlap pushes r just past that bubble plus kGap, outward along the chosen side. That
    // can create an overlap with a bubble already checked, so the scan restarts until a full pass
    // moves nothing. The 2-pixel margin also counts bubbles that merely touch as overlapping.
    for (bool moved = true; moved;) {
        moved = false;
        for (const Placement& p : placed) {
            if (!r.intersects(p.rect.adjusted(-2, -2, 2, 2))) continue;
            switch (edge) {
            case Qt::TopEdge:
                r.moveBottom(p.rect.top() - kGap);
                break;
            case Qt::BottomEdge:
                r.moveTop(p.rect.bottom() + kGap);
                break;
            case Qt::LeftEdge:
                r.moveRight(p.rect.left() - kGap);
                break;
            default:
                r.moveLeft(p.rect.right() + kGap);
                break;
            }
            moved = true;
        }
    }
    return r;
}

// Whatever is left: inside the area, even if that means over its control.
QRect inside(QRect r, const QRect& area) {
    // The same clamp as in besides, on both axes. A bubble pushed past the area by clear() comes
    // back to the edge and may then cover its control or another bubble.
    r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() + 1 - r.width())));
    r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() + 1 - r.height())));
    return r;
}

// One tip: a dark rounded box with a pointer towards its control and a close mark.
class TipBubble : public QWidget {
  public:
    // Sized once from the text: wrapped at kMaxTextWidth, plus margins, the close mark's column,
    // and a kPointer strip on both axes because the side is only known after placement. Example:
    // text bounds 200 x 30 give 200 + 16 + 14 + 7 = 237 by 30 + 16 + 7 = 53.
    TipBubble(QWidget* window, const QString& text, std::function<void()> clicked)
        : QWidget(window), text_(text), clicked_(std::move(clicked)) {
        setObjectName("helpBubble");
        setToolTip(tr("Click to hide the help bubbles"));
        setCursor(Qt::PointingHandCursor);
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.95);
        setFont(small);
        const QRect text_rect =
            fontMetrics().boundingRect(QRect(0, 0, kMaxTextWidth, 1000), Qt::TextWordWrap, text_);
        resize(text_rect.width() + 2 * kMargin + kCloseWidth + kPointer,
               text_rect.height() + 2 * kMargin + kPointer);
        hide();
    }
    const QString& text() const { return text_; }
    // towards is in the bubble's own coordinates; update() repaints with the new side.
    void setPointer(Qt::Edge edge, QPoint towards) {
        edge_ = edge;
        towards_ = towards;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The body leaves the pointer's strip on the side that faces the control.
        QRectF body = rect();
        // edge_ names the control's side the bubble sits on, so the strip is cut from the opposite
        // side of the bubble: BottomEdge cuts the top.
        switch (edge_) {
        case Qt::BottomEdge: // below its control: the pointer goes up
            body.setTop(kPointer);
            break;
        case Qt::TopEdge:
            body.setBottom(height() - kPointer);
            break;
        case Qt::RightEdge:
            body.setLeft(kPointer);
            break;
        default:
            body.setRight(width() - kPointer);
            break;
        }
        QPainterPath shape;
        shape.addRoundedRect(body, 6, 6);
        // The tip is clamped 10 pixels inside the bubble, so the triangle's base stays on the
        // body's straight edge even when the control's centre lies beyond the bubble.
        const QPointF tip(std::clamp<qreal>(towards_.x(), 10, width() - 10),
                          std::clamp<qreal>(towards_.y(), 10, height() - 10));
        QPolygonF pointer;
        switch (edge_) {
        case Qt::BottomEdge:
            // Each base sits one pixel inside the body, so the triangle and the rounded rectangle
            // join without a seam.
            pointer << QPointF(tip.x() - kPointer, body.top() + 1) << QPointF(tip.x(), 0)
                    << QPointF(tip.x() + kPointer, body.top() + 1);
            break;
        case Qt::TopEdge:
            pointer << QPointF(tip.x() - kPointer, body.bottom() - 1) << QPointF(tip.x(), height())
                    << QPointF(tip.x() + kPointer, body.bottom() - 1);
            break;
        case Qt::RightEdge:
            pointer << QPointF(body.left() + 1, tip.y() - kPointer) << QPointF(0, tip.y())
                    << QPointF(body.left() + 1, tip.y() + kPointer);
            break;
        default:
            pointer << QPointF(body.right() - 1, tip.y() - kPointer) << QPointF(width(), tip.y())
                    << QPointF(body.right() - 1, tip.y() + kPointer);
            break;
        }
        shape.addPolygon(pointer);
        // WindingFill fills the overlap of triangle and body solid; the default odd-even rule
        // would leave it as a hole.
        shape.setFillRule(Qt::WindingFill);
        painter.fillPath(shape, QColor(30, 30, 30, 235));
        painter.setPen(Qt::white);
        // The text stops short of the close mark's column at the right.
        const QRectF words = body.adjusted(kMargin, kMargin, -kMargin - kCloseWidth, -kMargin);
        painter.drawText(words, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text_);
        painter.setPen(QColor(170, 170, 170));
        painter.drawText(
            QRectF(body.right() - kMargin - kCloseWidth + 4, body.top() + 2, kCloseWidth, kCloseWidth + 4),
            Qt::AlignCenter, QStringLiteral("\u00d7"));
    }
    // A press anywhere on the bubble counts, not only one on the close mark.
    void mousePressEvent(QMouseEvent*) override {
        if (clicked_) clicked_();
    }

  private:
    QString text_;
    std::function<void()> clicked_;
    Qt::Edge edge_ = Qt::BottomEdge;
    QPoint towards_;
};

} // namespace

// Requests are placed in order, and each only avoids the ones before it, so earlier tips keep
// their spots and later ones move out. Fitting is judged on the unshifted rectangle from besides,
// before clear().
std::vector<Placement> placeBubbles(const QRect& area, const std::vector<Request>& requests) {
    std::vector<Placement> placed;
    for (const Request& request : requests) {
        const auto fits = [&](Qt::Edge edge) {
            return area.contains(besides(area, request.anchor, request.size, edge));
        };
        Qt::Edge edge = request.edge;
        if (!fits(edge)) {
            if (fits(opposite(edge))) {
                edge = opposite(edge);
            } else {
                // max_element returns the first of equal maxima, so ties go to bottom, then top,
                // then right, then left.
                const std::array<Qt::Edge, 4> sides{Qt::BottomEdge, Qt::TopEdge, Qt::RightEdge, Qt::LeftEdge};
                edge = *std::max_element(sides.begin(), sides.end(), [&](Qt::Edge a, Qt::Edge b) {
                    return room(area, request.anchor, a) < room(area, request.anchor, b);
                });
            }
        }
        QRect r = clear(besides(area, request.anchor, request.size, edge), edge, placed);
        // The stored rectangle is the clamped one, and it is what later requests avoid.
        placed.push_back({inside(r, area), edge});
    }
    return placed;
}

// Each TipBubble is a child of window and calls dismiss() when clicked. Anchors and the window
// itself are watched so that moves and resizes reach eventFilter. A tip without an anchor still
// gets a bubble.
Bubbles::Bubbles(QWidget* window, const std::vector<Tip>& tips)
    : QObject(window), window_(window), tips_(tips) {
    for (const Tip& tip : tips_) {
        widgets_.push_back(new TipBubble(window, tip.text, [this] { dismiss(); }));
        if (tip.anchor) tip.anchor->installEventFilter(this);
    }
    window->installEventFilter(this);
}

void Bubbles::show() {
    // Set before placing so the event filter re-places from now on. raise() lifts each bubble
    // above the window's other children.
    shown_ = true;
    place();
    for (QWidget* bubble : widgets_) {
        bubble->show();
        bubble->raise();
    }
}

void Bubbles::dismiss() {
    shown_ = false;
    for (QWidget* bubble : widgets_)
        bubble->hide();
    // The default is written and synchronised at once, so the choice holds for the next start.
    platform::UserDefaults::standard().setBool(false, app::defaults::ShowPopoverHelp);
    platform::UserDefaults::standard().synchronize();
}

void Bubbles::place() {
    // window_ is a QPointer, so it reads null once the window has been destroyed.
    if (!window_) return;
    std::vector<Request> requests;
    for (size_t i = 0; i < tips_.size(); ++i) {
        QWidget* anchor = tips_[i].anchor;
        // Anchor rectangles are mapped into the window's coordinates, the same ones the bubbles'
        // geometry uses. A tip without an anchor gets an empty rectangle at the origin.
        const QRect at = anchor ? QRect(anchor->mapTo(window_, QPoint(0, 0)), anchor->size()) : QRect();
        requests.push_back({at, widgets_[i]->size(), tips_[i].edge});
    }
    const std::vector<Placement> placed = placeBubbles(window_->rect(), requests);
    for (size_t i = 0; i < placed.size(); ++i) {
        // Every entry of widgets_ was made as a TipBubble in the constructor.
        auto* bubble = static_cast<TipBubble*>(widgets_[i]);
        bubble->setGeometry(placed[i].rect);
        // The pointer aims at the control's centre relative to the bubble. Example: centre (120,
        // 40) and bubble at (80, 55) give (40, -15), which paintEvent clamps.
        bubble->setPointer(placed[i].edge, requests[i].anchor.center() - placed[i].rect.topLeft());
    }
}

bool Bubbles::eventFilter(QObject*, QEvent* event) {
    // The layout has already moved the controls when their own events arrive.
    if (shown_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) place();
    // Returning false lets every event continue to its target.
    return false;
}

} // namespace help_bubbles
