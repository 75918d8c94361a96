/*
 * Builds the sidebar's panes in code: each pane is a widget with its own form layout, and rows are
 * added through sliderRow and checkRow, which name every settings control after its key so the
 * binder can find it. sliderRow puts a label, a slider and a number field on one row and records
 * all three in the labels, sliders and fields lists. The constructor fills the panes in the same
 * order that sections() reports them, and the window places them in the sidebar under those
 * titles. The preset and profile pop-ups are created here without items.
 */
#include "app/editing/EditingPanes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "app/common/AppTables.h"
#include "app/editing/LumivarClickTextField.h"
#include "settings/Schema.h"

namespace {
constexpr int kFieldWidth = 64; // a number field, and the least a slider beside it gets

// Converts from the label's pointer and explicit length, so it does not rely on the label ending
// in a null character.
QString labelText(const settings::Setting& setting) {
    return QString::fromUtf8(setting.label.data(), qsizetype(setting.label.size()));
}
} // namespace

// Passing the view as the form's parent installs the form as the view's layout. The row helpers
// later reach the form through layout() with a static_cast, so every pane they are given must come
// from here. Fields grow to fill their row, and margins are 8 at the sides and 4 at the top and
// bottom.
QWidget* EditingPanes::pane(QWidget* owner) {
    auto* view = new QWidget(owner);
    auto* form = new QFormLayout(view);
    form->setContentsMargins(8, 4, 8, 4);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return view;
}

// The names follow the binder's rule that trailing digits are trimmed: for key K the label is K1,
// the slider K and the field K2, so the slider and the field share one key. The slider gets
// stretch 1 and the field a fixed width, so any extra width goes to the slider. The slider is
// returned so callers can keep it or give it a tooltip.
QSlider* EditingPanes::sliderRow(QWidget* paneView, const settings::Setting& setting) {
    const QString key = setting.c_str();
    auto* label = new LumivarClickTextField(labelText(setting), paneView);
    label->setObjectName(key + "1");
    auto* slider = new QSlider(Qt::Horizontal, paneView);
    slider->setObjectName(key);
    // A narrow sidebar keeps room for the handle to travel.
    slider->setMinimumWidth(kFieldWidth);
    auto* field = new QLineEdit(paneView);
    field->setObjectName(key + "2");
    field->setFixedWidth(kFieldWidth);
    auto* row = new QHBoxLayout;
    row->addWidget(slider, 1);
    row->addWidget(field);
    // The form takes ownership of the row layout. The cast holds only because paneView was made by
    // pane().
    static_cast<QFormLayout*>(paneView->layout())->addRow(label, row);
    // Only slider rows fill these three lists, one entry per row in each, so equal indexes belong
    // to the same setting.
    labels.push_back(label);
    sliders.push_back(slider);
    fields.push_back(field);
    return slider;
}

// The check box shows its own label, so it takes a full-width row with no separate label, and its
// name is the bare key.
QCheckBox* EditingPanes::checkRow(QWidget* paneView, const settings::Setting& setting) {
    auto* check = new QCheckBox(labelText(setting), paneView);
    check->setObjectName(setting.c_str());
    static_cast<QFormLayout*>(paneView->layout())->addRow(check);
    return check;
}

// Builds eight panes. enableCinematic adds only the two knee sliders to the exposure pane, and
// every other control is created either way. Buttons get fixed object names that are not settings
// keys, so the binder's key-prefix filter does not pick them up.
EditingPanes::EditingPanes(QWidget* owner, bool enableCinematic) {
    presetsContentView = pane(owner);
    presetPopup = new QComboBox(presetsContentView);
    presetPopup->setObjectName("presetPopup");
    savePresetButton = new QPushButton("Save Preset…", presetsContentView);
    savePresetButton->setObjectName("savePreset");
    static_cast<QFormLayout*>(presetsContentView->layout())->addRow(presetPopup);
    static_cast<QFormLayout*>(presetsContentView->layout())->addRow(savePresetButton);

    monochromeProcessingOptionsContentView = pane(owner);
    auto* processing = static_cast<QFormLayout*>(monochromeProcessingOptionsContentView->layout());
    // Both profile pop-ups are named by their keys but start with no items, because fillPopups in
    // the window fills them from the managers.
    cameraProfilePopup = new QComboBox(monochromeProcessingOptionsContentView);
    cameraProfilePopup->setObjectName(settings::CameraProfile.c_str());
    processing->addRow(labelText(settings::CameraProfile), cameraProfilePopup);
    iccProfilePopup = new QComboBox(monochromeProcessingOptionsContentView);
    iccProfilePopup->setObjectName(settings::IccProfile.c_str());
    processing->addRow(labelText(settings::IccProfile), iccProfilePopup);
    // No rendering-intent pop-up: the colour matching takes the intent from the profile's
    // header, so there is nothing for one to choose.
    tempSlider = sliderRow(monochromeProcessingOptionsContentView, settings::InputTemperature);
    tintSlider = sliderRow(monochromeProcessingOptionsContentView, settings::InputTint);
    eyedropperButton = new QPushButton("White Balance Eyedropper", monochromeProcessingOptionsContentView);
    eyedropperButton->setObjectName("eyedropper");
    processing->addRow(eyedropperButton);
    // Of the three check boxes only this one is kept as a member. The other two exist only inside
    // the pane.
    sceneReferredButton = checkRow(monochromeProcessingOptionsContentView, settings::SceneReferred);
    checkRow(monochromeProcessingOptionsContentView, settings::MaintainWhites);
    checkRow(monochromeProcessingOptionsContentView, settings::MonochromeSensor);
    // "Sensor IR/UV Modified" and "Kodak Processing" are kept in settings, presets and the
    // catalog, but nothing in the rendering reads them: the window offers no control that
    // would change nothing.
    pcdResolutionButton = new QPushButton("Photo CD Resolution…", monochromeProcessingOptionsContentView);
    pcdResolutionButton->setObjectName("photoCDResolution");
    processing->addRow(pcdResolutionButton);

    monochromeDemosiacContentView = pane(owner);
    // The return values are dropped, but each row is still recorded in the labels, sliders and
    // fields lists.
    sliderRow(monochromeDemosiacContentView, settings::ArtifactSuppression);
    sliderRow(monochromeDemosiacContentView, settings::ChromaArtifactSuppression);
    sliderRow(monochromeDemosiacContentView, settings::ArtifactFilter);

    exposureContentView = pane(owner);
    sliderRow(exposureContentView, settings::InputEV);
    sliderRow(exposureContentView, settings::InputContrast);
    sliderRow(exposureContentView, settings::InputBrightness);
    sliderRow(exposureContentView, settings::InputFillLight);
    sliderRow(exposureContentView, settings::InputHighLight);
    sliderRow(exposureContentView, settings::InputSaturation);
    sliderRow(exposureContentView, settings::EttrAdjust);
    sliderRow(exposureContentView, settings::ToneCurveAdjust);
    if (enableCinematic) {
        // The knee acts only above its default high end: say what each end does.
        sliderRow(exposureContentView, settings::InputKneeLow)
            ->setToolTip("Where the highlight knee starts, in stops above 18 % grey. It acts only "
                         "while Knee High is above 3.5.");
        sliderRow(exposureContentView, settings::InputKneeHigh)
            ->setToolTip("The brightness, in stops above 18 % grey, that the knee brings down to 3.5 "
                         "stops (about one stop past white): tones from Knee Low up are compressed. At "
                         "3.5 there is no knee.");
    }

    monochromeFilterView = pane(owner);
    sliderRow(monochromeFilterView, settings::MonochromeRed);
    sliderRow(monochromeFilterView, settings::MonochromeYellow);
    sliderRow(monochromeFilterView, settings::MonochromeGreen);
    sliderRow(monochromeFilterView, settings::MonochromeCyan);
    sliderRow(monochromeFilterView, settings::MonochromeBlue);

    sharpeningContentView = pane(owner);
    sliderRow(sharpeningContentView, settings::InputIntensity);
    sliderRow(sharpeningContentView, settings::InputRadius);

    exportContentView = pane(owner);
    auto* exporting = static_cast<QFormLayout*>(exportContentView->layout());
    exportTypePopup = new QComboBox(exportContentView);
    // Items are added in kExportTypes order and carry no data. The binder therefore stores the
    // selected index, which must match the position in that table.
    exportTypePopup->setObjectName(settings::ExportFileType.c_str());
    for (const app::ExportType& type : app::kExportTypes)
        exportTypePopup->addItem(QString::fromUtf8(type.menuTitle.data(), qsizetype(type.menuTitle.size())));
    exporting->addRow(labelText(settings::ExportFileType), exportTypePopup);
    sliderRow(exportContentView, settings::JPEGQuality);
    exportButton = new QPushButton("Export…", exportContentView);
    exportButton->setObjectName("exportAsSelected");
    exporting->addRow(exportButton);

    extEditView = pane(owner);
    auto* integration = static_cast<QFormLayout*>(extEditView->layout());
    // Shows "-" until a path is set, and word wrap lets a long path break across lines.
    proxyPath = new QLabel("-", extEditView);
    proxyPath->setObjectName("proxyPath");
    proxyPath->setWordWrap(true);
    integration->addRow(proxyPath);
    updateButton = new QPushButton("Update", extEditView);
    updateButton->setObjectName("extEditorUpdate");
    integration->addRow(updateButton);
}

// Each pane appears once, in the order the constructor builds them. EditingSidebar::setSections
// upper-cases these titles for display.
std::vector<std::pair<std::string, QWidget*>> EditingPanes::sections() const {
    return {{"Presets", presetsContentView},
            {"Processing Options", monochromeProcessingOptionsContentView},
            {"Demosaic", monochromeDemosiacContentView},
            {"Exposure", exposureContentView},
            {"Monochrome Filters", monochromeFilterView},
            {"Sharpening", sharpeningContentView},
            {"Export", exportContentView},
            {"App Integration", extEditView}};
}
