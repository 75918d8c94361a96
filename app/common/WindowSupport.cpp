/*
 * Window helpers: raising a window, showing an error without blocking, and turning a platform
 * bitmap into an icon.
 */
#include "app/common/WindowSupport.h"

#include <QMessageBox>
#include <QPixmap>
#include <QWidget>

#include "display/DisplayImage.h"

namespace appui {

void bringToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void presentErrorSheet(QWidget* window, const platform::Error& error) {
    // The reason is the message; the domain and code only stand in for a missing one.
    const bool hasReason = !error.failureReason.empty();
    // The box gets no title when there is no window and, with a window, becomes that window's
    // child.
    auto* box = new QMessageBox(QMessageBox::Warning, window ? window->windowTitle() : QString(),
                                hasReason ? QString::fromStdString(error.failureReason)
                                          : QStringLiteral("The operation could not be completed."),
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("ErrorSheet"));
    // The domain and code are shown only when the failure reason is empty, for example "Decoder
    // error 7".
    if (!hasReason)
        box->setInformativeText(QStringLiteral("%1 error %2")
                                    .arg(QString::fromStdString(error.domain))
                                    .arg(qlonglong(error.code)));
    // open() returns at once. Window modality blocks only the parent, and WA_DeleteOnClose frees
    // the heap-allocated box when it is dismissed.
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

QIcon iconFromBitmap(const platform::Bitmap* bitmap) {
    if (!bitmap) return {};
    QImage view = bitmapView(*bitmap);
    // A bitmap that bitmapView cannot show, such as one in another layout, gives an empty icon.
    if (view.isNull()) return {};
    return QIcon(QPixmap::fromImage(view.copy())); // the copy outlives the bitmap
}

} // namespace appui
