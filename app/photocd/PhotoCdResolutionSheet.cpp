/*
 * Shows, for Photo CD documents only, a window-modal dialog with the image's current output size
 * and resolution name, the resolution chosen in the preferences, and a diagnostic text. exec fills
 * the labels from currentResolution and resolutionDiagnostic; picking another resolution in the
 * combo box writes the ResolutionSelect default and rebuilds the diagnostic from it. That default
 * is shared state between the combo box and resolutionDiagnostic.
 */
#include "app/photocd/PhotoCdResolutionSheet.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/common/AppTables.h"
#include "app/common/Keys.h"
#include "app/common/WindowCommands.h"
#include "app/document/MyDocument.h"
#include "platform/UserDefaults.h"

namespace photocd_sheet {

// Decided by the display name alone, not by the file's contents.
bool isPhotoCdDocument(const MyDocument& document) {
    return window_commands::isPhotoCdFile(document.displayName());
}

QString currentResolution(MyDocument& document) {
    auto image = document.outputImage();
    // A document without an output image shows "n/a" in place of a size.
    if (!image) return "n/a";
    const platform::Size size = image->outputSize();
    const int level = window_commands::resolutionLevel(size.width, size.height);
    return QString::asprintf("%1.0f x %1.0f (%s)", size.width, size.height,
                             window_commands::resStringForInt(level).c_str());
}

QString resolutionDiagnostic(MyDocument& document) {
    auto image = document.outputImage();
    // Level 2 stands in when there is no output image.
    int level = 2;
    if (image) {
        const platform::Size size = image->outputSize();
        level = window_commands::resolutionLevel(size.width, size.height);
    }
    const int selected =
        int(platform::UserDefaults::standard().integerForKey(app::defaults::ResolutionSelect));
    // Both stay empty when the camera parameters lack "ipeStatus" or the ICC profile has no string
    // "description", and are passed on as empty.
    std::optional<int64_t> ipe;
    if (auto parameters = document.getCameraParameters())
        if (auto it = parameters->find("ipeStatus"); it != parameters->end()) ipe = it->second.int64Value();
    std::optional<std::string> scanner;
    if (auto icc = document.valueForKey(app::keys::IccProfile); icc && icc->dictionary()) {
        auto it = icc->dictionary()->find("description");
        if (it != icc->dictionary()->end() && it->second.string()) scanner = *it->second.string();
    }
    return QString::fromStdString(window_commands::resolutionDiagnostic(level, selected, ipe, scanner));
}

void exec(QWidget* window, const std::shared_ptr<MyDocument>& document) {
    // Any other document returns at once, with no dialog.
    if (!isPhotoCdDocument(*document)) return;
    QDialog sheet(window);
    sheet.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&sheet);
    auto* current = new QLabel(currentResolution(*document), &sheet);
    auto* diagnostic = new QLabel(resolutionDiagnostic(*document), &sheet);
    diagnostic->setWordWrap(true);
    // The resolution the preferences ask for, from the same list.
    auto* selected = new QComboBox(&sheet);
    selected->setObjectName(QString::fromUtf8(app::defaults::ResolutionSelect.data(),
                                              qsizetype(app::defaults::ResolutionSelect.size())));
    for (std::string_view name : app::pcdResolutionMenuList())
        selected->addItem(QString::fromUtf8(name.data(), qsizetype(name.size())));
    auto& defaults = platform::UserDefaults::standard();
    selected->setCurrentIndex(int(defaults.integerForKey(app::defaults::ResolutionSelect)));
    // The lambda holds its own shared_ptr to the document, and the connection ends with the sheet,
    // which also owns the diagnostic label.
    QObject::connect(selected, &QComboBox::activated, &sheet, [document, diagnostic, &defaults](int index) {
        // The default is written first because resolutionDiagnostic reads it back on the next
        // line.
        defaults.setInteger(index, app::defaults::ResolutionSelect);
        diagnostic->setText(resolutionDiagnostic(*document));
    });
    auto* form = new QFormLayout;
    form->addRow("Resolution in Preferences", selected);
    layout->addWidget(current);
    layout->addLayout(form);
    layout->addWidget(diagnostic);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &sheet);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    layout->addWidget(buttons);
    // Blocks until Close; the sheet lives on the stack, so its child widgets go with it.
    sheet.exec();
}

} // namespace photocd_sheet
