/*
 * Shows a fixed-size splash card. The constructor sets its window flags and size and then centres
 * it. event hides it on any press or drag. paintEvent draws a rounded, slightly translucent grey
 * card with the icon on the left and the title, tagline and version to its right.
 */
#include "app/shell/SplashScreenPanel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/common/AppIcon.h"

SplashScreenPanel::SplashScreenPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SplashScreen"));
    // Lets the corners outside the rounded rectangle, and the fill's alpha of 235, show what lies
    // behind the panel.
    setAttribute(Qt::WA_TranslucentBackground);
    // The panel appears without becoming the active window, so the window that holds focus keeps
    // it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(520, 300);
    // This must run after setFixedSize, because the centring subtracts rect().center(), which
    // needs the final 520 by 300 size.
    centreOnScreen();
}

void SplashScreenPanel::centreOnScreen() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Example: an area from 0,0 of 1920x1080 has its centre at 959,539. Subtracting the
        // panel's 259,149 puts its top-left corner at 700,390.
        move(area.center() - rect().center());
    }
}

bool SplashScreenPanel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        hide();
        break;
    case QEvent::MouseMove:
        // A plain move hides the panel only while a button is held, so a pointer passing over it
        // does not dismiss it.
        if (static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton) hide();
        break;
    default:
        break;
    }
    // The event still goes to QWidget, so hiding the panel never swallows it.
    return QWidget::event(event);
}

void SplashScreenPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(72, 72, 72, 235));
    p.drawRoundedRect(rect(), 18, 18);

    const int iconSize = 128;
    // The icon is centred vertically: (300 - 128) / 2 places its top at 86.
    const QRect icon(32, (height() - iconSize) / 2, iconSize, iconSize);
    p.drawImage(icon, appui::lumivarIconImage(iconSize));

    // The icon's right edge is 159, so the text column starts at 187 and is 520 - 159 - 56 = 305
    // wide. It starts at y 60 and is 180 high.
    const QRect text(icon.right() + 28, 60, width() - icon.right() - 56, height() - 120);
    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 2.6);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(245, 245, 245));
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Lumivar"));

    QFont body = font();
    body.setPointSizeF(body.pointSizeF() * 1.15);
    p.setFont(body);
    p.setPen(QColor(215, 215, 215));
    const QString version = QCoreApplication::applicationVersion();
    // With an empty application version, only the tagline and the two line breaks after it are
    // drawn.
    p.drawText(text.adjusted(0, 70, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Raw development in black and white\n\n%1")
                   .arg(version.isEmpty() ? QString() : QStringLiteral("Version %1").arg(version)));
}
