#include "display/widgets/LumivarOutlineView.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

namespace {

// Controls that the wheel would change.
bool turnsWithTheWheel(const QObject* widget) {
    return qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget);
}

} // namespace

LumivarOutlineView::LumivarOutlineView(QWidget* parent) : QTreeView(parent), scrollLatch_(new QTimer(this)) {
    scrollLatch_->setObjectName("scrollLatch");
    scrollLatch_->setSingleShot(true);
    scrollLatch_->setInterval(kScrollLatchMilliseconds);
    viewport()->installEventFilter(this);
}

bool LumivarOutlineView::validateProposedFirstResponder(const QWidget* responder) const {
    if (qobject_cast<const QAbstractSpinBox*>(responder) || qobject_cast<const QLineEdit*>(responder))
        return true;
    return responder && (responder->focusPolicy() & Qt::ClickFocus);
}

// Row contents (index widgets) become children of the viewport.
bool LumivarOutlineView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::ChildPolished) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            adoptFocusRules(child);
    }
    // Every wheel the tree's viewport takes (its own, one a row passed up, one forwarded below)
    // belongs to a scroll that goes on until the wheel rests.
    if (event->type() == QEvent::Wheel && watched == viewport()) scrollLatch_->start();
    // A click in the sidebar (on a control, to turn it next) ends the scroll at once.
    if (event->type() == QEvent::MouseButtonPress) scrollLatch_->stop();
    // A wheel over a control the keyboard is not in, or over any control while the sidebar is
    // scrolling, scrolls the sidebar: the control never sees it, the tree's viewport gets it
    // instead. (The tree watches its own scroll bars too: they are not row contents.)
    if (event->type() == QEvent::Wheel && watched != viewport() && turnsWithTheWheel(watched) &&
        viewport()->isAncestorOf(static_cast<QWidget*>(watched)) &&
        !turnsWithTheWheelNow(static_cast<QWidget*>(watched))) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QWheelEvent forwarded(viewport()->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                              wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport(), &forwarded);
        return true;
    }
    return QTreeView::eventFilter(watched, event);
}

void LumivarOutlineView::scrollPast(QWidget* control) { scrolledPast_.emplace_back(control); }

bool LumivarOutlineView::turnsWithTheWheelNow(const QWidget* control) const {
    if (!control->hasFocus() || scrollLatch_->isActive()) return false;
    return std::none_of(scrolledPast_.begin(), scrolledPast_.end(),
                        [control](const QPointer<QWidget>& past) { return past.data() == control; });
}

void LumivarOutlineView::adoptFocusRules(QWidget* rowContent) {
    QList<QWidget*> widgets = rowContent->findChildren<QWidget*>();
    widgets.prepend(rowContent);
    for (QWidget* widget : widgets) {
        if (validateProposedFirstResponder(widget) && !(widget->focusPolicy() & Qt::ClickFocus))
            widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() | Qt::ClickFocus));
        if (turnsWithTheWheel(widget)) {
            // The wheel neither takes the focus nor, without it, changes the value.
            if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
            widget->installEventFilter(this);
        }
    }
}
