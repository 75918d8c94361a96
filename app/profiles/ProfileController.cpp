/*
 * Shows CameraProfileManager's profiles in a table window and lets the user import or delete them.
 * Unlike the presets window it observes no notification, so it reloads the table itself after
 * every import and delete. An import goes from the file dialog to importProfiles, which checks
 * each regular file with notAProfile before handing it to addProfile; errors are collected and
 * only the last is shown.
 */
#include "app/profiles/ProfileController.h"

#include <QFileDialog>
#include <cerrno>

#include "app/common/ItemTableWindow.h"
#include "dng/profile/CameraProfileManager.h"

namespace {

CameraProfileManager& manager() { return CameraProfileManager::sharedCameraProfileManager(); }

// A file that holds no camera profile would be copied into the folder and then never
// listed: the import would look as if nothing happened. Tell the user instead.
std::optional<platform::Error> notAProfile(const std::filesystem::path& file) {
    // Filled by createFromFile with its reason when parsing fails.
    std::string why;
    // A profile that parses means the file may be imported.
    if (DNGCameraProfileAbstract::createFromFile(file, &why)) return std::nullopt;
    // Reported in the POSIX domain as EINVAL, with a message such as "x.dcp is not a readable
    // camera profile: " followed by the parser's reason.
    return platform::Error{std::string(platform::kPosixErrorDomain), EINVAL,
                           file.filename().string() + " is not a readable camera profile: " + why + "."};
}

} // namespace

ProfileController::ProfileController(QObject* parent)
    : QObject(parent), window_(std::make_unique<ItemTableWindow>(QStringLiteral("Camera Profiles"),
                                                                 QStringLiteral("Import..."))) {
    window_->setObjectName(QStringLiteral("ProfileWindow"));
    connect(window_.get(), &ItemTableWindow::importRequested, this, &ProfileController::importProfile);
    connect(window_.get(), &ItemTableWindow::deleteRequested, this, [this](std::vector<int> rows) {
        // Profiles are copied out first: deleteDisplayedItem reloads the table after each removal,
        // which replaces tableContents_ and would make the remaining row numbers point at other
        // profiles.
        std::vector<std::shared_ptr<DNGCameraProfileAbstract>> chosen;
        for (int row : rows)
            if (row >= 0 && size_t(row) < tableContents_.size())
                chosen.push_back(tableContents_[size_t(row)].profile);
        for (const auto& profile : chosen)
            deleteDisplayedItem(profile);
    });
    loadTable();
}

ProfileController::~ProfileController() = default;

QWidget* ProfileController::browserWindow() const { return window_.get(); }

void ProfileController::loadTable() {
    std::vector<Row> rows;
    std::vector<ItemTableWindow::Row> shown;
    for (const auto& profile : manager().profileList(false)) {
        // Null entries and the automatic profile are never listed.
        if (!profile || profile->isAutoProfile()) continue;
        // The name column shows the camera model the profile is restricted to; the description
        // column shows the profile's own name.
        Row row{profile, profile->uniqueCameraModelRestriction(), profile->name(),
                appui::iconFromBitmap(profile->icon().get())};
        shown.push_back({row.imagePreview, QString::fromStdString(row.name),
                         QString::fromStdString(row.shortDescription)});
        rows.push_back(std::move(row));
    }
    tableContents_ = std::move(rows);
    window_->setRows(shown);
}

void ProfileController::showBrowser() { appui::bringToFront(window_.get()); }

void ProfileController::importProfile() {
    // Parented to the window and deleted on close; open() returns at once and the chosen files
    // arrive through filesSelected.
    auto* dialog = new QFileDialog(window_.get(), QStringLiteral("Import one or more files or directories."));
    dialog->setObjectName(QStringLiteral("ImportProfilesDialog"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("Camera profiles (*.dcp *.DCP)"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& names) {
        std::vector<std::filesystem::path> files;
        for (const QString& name : names)
            files.emplace_back(name.toStdString());
        importProfiles(files);
    });
    dialog->open();
}

void ProfileController::importProfiles(const std::vector<std::filesystem::path>& files) {
    std::optional<platform::Error> last;
    for (const auto& file : files) {
        platform::Error error;
        // Only regular files are parsed first; any other path goes straight to addProfile. A file
        // that fails parsing becomes the pending error and is not copied.
        if (auto refused = std::filesystem::is_regular_file(file) ? notAProfile(file) : std::nullopt) {
            last = *refused;
            continue;
        }
        // Success is judged by the error that addProfile fills, not by a return value.
        manager().addProfile(file, &error);
        if (appui::isError(error)) last = error;
        // Reloading after each file keeps the table right even when a later file fails.
        loadTable();
    }
    // Earlier errors are overwritten: with three files where the first and third fail, only the
    // third's error is shown.
    if (last) presentError_(window_.get(), *last);
}

void ProfileController::deleteDisplayedItem(const std::shared_ptr<DNGCameraProfileAbstract>& profile) {
    platform::Error error;
    // The row's shared_ptr keeps the profile alive while the manager uses the raw pointer.
    manager().removeProfile(profile.get(), &error);
    if (appui::isError(error)) presentError_(window_.get(), error);
    // Reloads whether or not the removal succeeded.
    loadTable();
}
