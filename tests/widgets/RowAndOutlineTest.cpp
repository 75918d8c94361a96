/*
 * Checks three widget kinds: LumivarTableRowView painting rows, LumivarOutlineView handling focus
 * and the mouse wheel over controls placed in its rows, and the BackGroundView family filling with
 * a colour. The outline tests build a QStandardItemModel, put a widget holding controls on each
 * row with setIndexWidget, and drive it with events sent straight to the widgets. The wheel test
 * relies on the outline's timer named scrollLatch: firing it through widgets_test::fire marks that
 * the wheel has rested, which gives the wheel back to the focused slider.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "display/widgets/BackGroundView.h"
#include "display/widgets/LumivarOutlineView.h"
#include "display/widgets/LumivarTableRowView.h"
#include "tests/widgets/OffscreenApplication.h"

namespace {

// Paints one row of a one-item model into a red 100 by 20 image and returns the colour near its
// right end; the option is selected and active with a blue highlight and a white base, so blue
// would mean the selection was painted and red that nothing was. The model takes ownership of
// item.
QColor paintedRow(const LumivarTableRowView& delegate, QStandardItem* item) {
    QStandardItemModel model;
    model.appendRow(item);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 100, 20);
    option.state = QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_Active;
    option.palette.setColor(QPalette::Highlight, Qt::blue);
    option.palette.setColor(QPalette::Base, Qt::white);
    QImage image(100, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    return image.pixelColor(90, 10);
}

// Rows paint their override (or their own background) and never the selection.
TEST(LumivarTableRowView, BackgroundOverrideAndNoSelection) {
    // With no override a plain item paints the white Base colour and a tinted one its own yellow;
    // once setBgOveride is set it wins over the item's background.
    LumivarTableRowView delegate;
    EXPECT_EQ(paintedRow(delegate, new QStandardItem), QColor(Qt::white));
    auto* tinted = new QStandardItem;
    tinted->setBackground(Qt::yellow);
    EXPECT_EQ(paintedRow(delegate, tinted), QColor(Qt::yellow));
    delegate.setBgOveride(QColor(40, 40, 40));
    auto* other = new QStandardItem;
    other->setBackground(Qt::yellow);
    EXPECT_EQ(paintedRow(delegate, other), QColor(40, 40, 40));
}

// Steppers and text fields inside the rows take the focus on a click; the rest keep theirs.
TEST(LumivarOutlineView, StepperAndTextFieldTakeFocus) {
    // All three controls start with NoFocus; validateProposedFirstResponder accepts the line edit
    // and the spin box and gives them click focus, while it refuses the slider and leaves its
    // policy alone.
    LumivarOutlineView outline;
    QStandardItemModel model;
    model.appendRow(new QStandardItem("Exposure"));
    outline.setModel(&model);
    auto* row = new QWidget;
    auto* field = new QLineEdit(row);
    auto* stepper = new QSpinBox(row);
    auto* slider = new QSlider(row);
    for (QWidget* w :
         {static_cast<QWidget*>(field), static_cast<QWidget*>(stepper), static_cast<QWidget*>(slider)})
        w->setFocusPolicy(Qt::NoFocus);
    outline.setIndexWidget(model.index(0, 0), row);
    outline.show();

    EXPECT_TRUE(outline.validateProposedFirstResponder(field));
    EXPECT_TRUE(outline.validateProposedFirstResponder(stepper));
    EXPECT_FALSE(outline.validateProposedFirstResponder(slider));
    EXPECT_TRUE(field->focusPolicy() & Qt::ClickFocus);
    EXPECT_TRUE(stepper->focusPolicy() & Qt::ClickFocus);
    EXPECT_EQ(slider->focusPolicy(), Qt::NoFocus);
}

// A wheel event at the widget's centre with a vertical angle delta of -120, one notch downwards,
// and no scroll phase.
QWheelEvent wheelDown(QWidget* over) {
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    return QWheelEvent(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
}

// sendEvent delivers at once, so values can be checked as soon as it returns.
void sendWheelDown(QWidget* over) {
    QWheelEvent event = wheelDown(over);
    QApplication::sendEvent(over, &event);
}

// A focused slider that the sidebar's scroll brings under the pointer scrolls past unchanged;
// once the wheel has rested, the wheel over it is its own again.
TEST(LumivarOutlineView, AScrollGoesOnOverTheFocusedSlider) {
    // Twelve rows of 120 pixels in a 300-pixel outline give a scroll range well over 200, so a
    // wheel notch has room to scroll.
    LumivarOutlineView outline;
    QStandardItemModel model;
    for (int i = 0; i < 12; ++i)
        model.appendRow(new QStandardItem(QString("Pane %1").arg(i)));
    outline.setModel(&model);
    outline.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QSlider* slider = nullptr;
    for (int i = 0; i < 12; ++i) {
        auto* row = new QWidget;
        row->setMinimumHeight(120);
        auto* layout = new QVBoxLayout(row);
        auto* rowSlider = new QSlider(Qt::Horizontal, row);
        rowSlider->setRange(0, 1000);
        rowSlider->setValue(500);
        layout->addWidget(rowSlider);
        model.item(i)->setSizeHint(QSize(200, 120));
        outline.setIndexWidget(model.index(i, 0), row);
        // The second row's slider lies within the viewport at scroll 0 and is the one given the
        // focus.
        if (i == 1) slider = rowSlider;
    }
    outline.resize(240, 300);
    outline.show();
    outline.activateWindow();
    QApplication::processEvents();
    QScrollBar* scroll = outline.verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 200);
    slider->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(slider->hasFocus());

    // A wheel that starts over the focused slider turns it.
    sendWheelDown(slider);
    EXPECT_LT(slider->value(), 500);
    EXPECT_EQ(scroll->value(), 0);
    const int turned = slider->value();

    // A scroll of the sidebar, then the focused slider under the pointer: the scroll goes on.
    sendWheelDown(outline.viewport());
    // After a scroll started over the viewport, a notch over the focused slider scrolls further
    // and leaves the slider's value alone.
    const int scrolled = scroll->value();
    EXPECT_GT(scrolled, 0);
    sendWheelDown(slider);
    EXPECT_EQ(slider->value(), turned);
    EXPECT_GT(scroll->value(), scrolled);
    // Also after a scroll that a wheel over an unfocused control made.
    QSlider* other = outline.indexWidget(model.index(4, 0))->findChild<QSlider*>();
    // Firing the latch ends the earlier scroll, so the next scroll starts over the unfocused
    // slider of row 4, which does not turn, and that scroll too carries on over the focused
    // slider.
    ASSERT_TRUE(widgets_test::fire(outline.findChild<QTimer*>("scrollLatch")));
    sendWheelDown(other);
    EXPECT_EQ(other->value(), 500);
    sendWheelDown(slider);
    EXPECT_EQ(slider->value(), turned);

    // The wheel rested: it turns the focused slider again.
    ASSERT_TRUE(widgets_test::fire(outline.findChild<QTimer*>("scrollLatch")));
    int still = scroll->value();
    sendWheelDown(slider);
    EXPECT_LT(slider->value(), turned);
    EXPECT_EQ(scroll->value(), still);

    // A click on the slider ends a scroll too.
    sendWheelDown(outline.viewport());
    // A press and release at the slider's corner make a click; clicked is read after it, so the
    // check below does not depend on whether the click moved the handle.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), slider->mapToGlobal(QPointF(1, 1)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), slider->mapToGlobal(QPointF(1, 1)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &release);
    const int clicked = slider->value();
    still = scroll->value();
    sendWheelDown(slider);
    EXPECT_LT(slider->value(), clicked);
    EXPECT_EQ(scroll->value(), still);
}

// BackGroundView fills with its palette's Base colour until setBg gives it one;
// BlackBackGroundView fills black and BackGroundViewFlipped light grey.
TEST(BackGroundViews, FillWithTheirColours) {
    BackGroundView chosen;
    chosen.resize(10, 10);
    EXPECT_EQ(widgets_test::grabbed(chosen).pixelColor(5, 5), chosen.palette().color(QPalette::Base));
    chosen.setBg(QColor(10, 20, 30));
    EXPECT_EQ(widgets_test::grabbed(chosen).pixelColor(5, 5), QColor(10, 20, 30));
    BlackBackGroundView black;
    black.resize(10, 10);
    EXPECT_EQ(widgets_test::grabbed(black).pixelColor(5, 5), QColor(Qt::black));
    BackGroundViewFlipped grey;
    grey.resize(10, 10);
    EXPECT_EQ(widgets_test::grabbed(grey).pixelColor(5, 5), QColor(Qt::lightGray));
}

} // namespace
