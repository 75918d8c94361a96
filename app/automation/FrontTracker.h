#pragma once
// Follows which application window was shown or raised last: both tell at once, while the
// window system's activation comes when it comes.
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/automation/AutomationHost.h"

class AutomationHost::FrontTracker : public QObject {
  public:
    FrontTracker() { qApp->installEventFilter(this); }
    ~FrontTracker() override { qApp->removeEventFilter(this); }
    QPointer<QWidget> front;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->windowType() == Qt::Window)
                front = widget;
        return false;
    }
};
