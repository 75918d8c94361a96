#pragma once
// The sidebar's tree: the steppers (spin boxes) and text fields inside its rows take the
// keyboard focus when clicked, whatever their layout set; other controls keep their own say.
// The wheel scrolls the tree: a slider, field, stepper or pop-up in a row turns with the wheel
// only while it has the keyboard focus, and not while the tree is being scrolled: a focused
// control that a scroll brings under the pointer scrolls past it unchanged. The scroll ends
// when the wheel rests or a click lands in the tree.
#include <QPointer>
#include <QTreeView>
#include <vector>

class QTimer;

class LumivarOutlineView : public QTreeView {
    Q_OBJECT
  public:
    explicit LumivarOutlineView(QWidget* parent = nullptr);

    // Whether a click may give `responder` the keyboard focus.
    bool validateProposedFirstResponder(const QWidget* responder) const;

    // The wheel over `control` always scrolls the tree, focused or not: for a choice that
    // cannot be taken back, such as a pop-up that applies what it offers.
    void scrollPast(QWidget* control);

    // How long after a wheel that scrolled the tree the next one still scrolls it.
    static constexpr int kScrollLatchMilliseconds = 1000;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void adoptFocusRules(QWidget* rowContent);

    bool turnsWithTheWheelNow(const QWidget* control) const;

    QTimer* scrollLatch_; // running while the wheel is scrolling the tree
    std::vector<QPointer<QWidget>> scrolledPast_;
};
