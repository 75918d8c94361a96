#pragma once
// How a script names windows, menu items and pop-up entries: titles without their mnemonic
// marks and closing dots, and the window a report speaks of.
#include <QComboBox>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>

namespace automation {

// A title as a script may write it: without the mnemonic marks and the closing dots.
inline QString plainTitle(QString title) {
    title.remove('&');
    title = title.trimmed();
    if (title.endsWith(QString::fromUtf8("…")))
        title.chop(1);
    else if (title.endsWith("..."))
        title.chop(3);
    return title.trimmed();
}

inline bool titled(const QString& title, const std::string& wanted) {
    return plainTitle(title).compare(plainTitle(QString::fromStdString(wanted)), Qt::CaseInsensitive) == 0;
}

// " in "Title"" of a window with a title, for a report.
inline std::string in(const QWidget* window) {
    const QString title = window->windowTitle();
    return title.isEmpty() ? std::string() : " in \"" + title.toStdString() + "\"";
}

inline QString joinedItems(const QComboBox& popup) {
    QStringList items;
    for (int i = 0; i < popup.count(); ++i)
        items << popup.itemText(i);
    return items.join(", ");
}

} // namespace automation
