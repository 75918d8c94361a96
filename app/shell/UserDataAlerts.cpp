/*
 * Turns UserDataSetAside and UserDefaultsNotSaved notifications into alerts. The constructor
 * observes both names on the default center. Each callback builds the title and text from the
 * notification's userInfo at once, on the posting thread. It then queues the alert to this
 * object's thread, where frontWindow_ chooses the parent. The destructor removes both observers.
 */
#include "app/shell/UserDataAlerts.h"

#include <QWidget>

#include "app/common/WindowChoosers.h"
#include "platform/Notifications.h"

namespace {

// Returns an empty string when the key is missing or its value is not a string, so a missing field
// shows as a blank in the sentence.
QString text(const platform::Dictionary& info, const char* key) {
    auto it = info.find(key);
    return it != info.end() && it->second.string() ? QString::fromStdString(*it->second.string()) : QString();
}

} // namespace

UserDataAlerts::UserDataAlerts(FrontWindow frontWindow, QObject* parent)
    : QObject(parent), frontWindow_(std::move(frontWindow)) {
    for (std::string_view name :
         {platform::notification::UserDataSetAside, platform::notification::UserDefaultsNotSaved}) {
        // Decides which text builder the callback uses: true for UserDataSetAside, false for
        // UserDefaultsNotSaved.
        const bool setAside = name == platform::notification::UserDataSetAside;
        tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this, setAside](const platform::Notification& note) {
                // A pair, not a structured binding: clang before 16 cannot capture those.
                QMetaObject::invokeMethod(
                    this,
                    [this, texts = setAside ? alertTexts(note.userInfo) : notSavedTexts(note.userInfo)] {
                        // frontWindow_ is asked when the alert is shown rather than when the note
                        // arrived. If it is empty or returns null, the alert has no parent window.
                        WindowChoosers::shared().alert(frontWindow_ ? frontWindow_() : nullptr, texts.first,
                                                       texts.second);
                    },
                    Qt::QueuedConnection);
            }));
    }
}

// Both observers are removed, so the center keeps no callback that captures this object.
UserDataAlerts::~UserDataAlerts() {
    for (platform::ObserverToken token : tokens_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::pair<QString, QString> UserDataAlerts::notSavedTexts(const platform::Dictionary& userInfo) {
    QString reason = text(userInfo, "reason");
    // A full stop is added unless the reason ends with one: "disk full" becomes "disk full.", and
    // an empty reason becomes ".".
    if (!reason.endsWith('.')) reason += '.';
    return {tr("The preferences could not be saved"),
            tr("Lumivar could not write its preferences %1: %2\n\nChanges made now last until Lumivar "
               "quits.")
                .arg(text(userInfo, "file"), reason)};
}

std::pair<QString, QString> UserDataAlerts::alertTexts(const platform::Dictionary& userInfo) {
    const QString file = text(userInfo, "file");
    const QString aside = text(userInfo, "aside");
    QString reason = text(userInfo, "reason");
    if (!reason.endsWith('.')) reason += '.';
    // The kind decides the wording, with preferences tried first and then catalog.
    if (text(userInfo, "kind") == "preferences")
        return {tr("The preferences were damaged and have been set aside"),
                tr("Lumivar could not read its preferences %1: %2\n\nThe file is kept as %3. The "
                   "preferences are back at their defaults.")
                    .arg(file, reason, aside)};
    if (text(userInfo, "kind") == "catalog")
        return {tr("The catalog was damaged and has been set aside"),
                tr("Lumivar could not read its catalog %1: %2\n\nThe file is kept as %3. The settings "
                   "saved in it are not used: photos open with the Default preset until they are "
                   "edited again.")
                    .arg(file, reason, aside)};
    // Any other kind, including a missing one, gets the preset text.
    return {tr("A preset was damaged and has been set aside"),
            tr("Lumivar could not read the preset file %1: %2\n\nThe file is kept as %3 and is no "
               "longer offered among the presets.")
                .arg(file, reason, aside)};
}
