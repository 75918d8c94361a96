/*
 * Drives a whole editing window over a copy of the sample chart DNG and checks it through the
 * widgets and commands a user reaches: sidebar sections, zoom read-out, slider and field edits,
 * presets, export and its save panel, rotation, the progress spinner, cursor modes and crop, and
 * layout under the splitter. The fixture swaps the shared alert and save-file choosers for
 * recorders before the window is made and restores them afterwards, so no test stops on a real
 * dialog unless it puts the real chooser back. Results are read from the document's settings, the
 * shared preset manager and the files written into the temporary home folder. Many checks wait
 * with windowtest::waitFor, because loading, pop-up updates, rendering and export finish later
 * than the call that starts them.
 */
#include "app/editing/EditingWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "app/common/ControlRanges.h"
#include "app/common/WindowChoosers.h"
#include "app/common/WindowCommands.h"
#include "app/document/MyDocument.h"
#include "app/editing/EditingPanes.h"
#include "app/editing/EditingSidebar.h"
#include "app/presets/PresetManager.h"
#include "display/CropLayerController.h"
#include "display/TiledImageView.h"
#include "display/widgets/SegmentedControl.h"
#include "dng/profile/CameraProfileManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Notifications.h"
#include "platform/Plist.h"
#include "settings/Schema.h"
#include "tests/app/profiles/ProfileFiles.h"
#include "tests/app/qtsupport/WindowTestSupport.h"
#include "tests/support/TempHome.h"

namespace fs = std::filesystem;

namespace {

class EditingWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        windowtest::app();
        // The choosers are copied before any is replaced, so TearDown puts back exactly the ones
        // in place before the test, whatever the test changed.
        saved_ = WindowChoosers::shared();
        WindowChoosers::shared().alert = [this](QWidget*, const QString& message, const QString& text) {
            alerts.push_back(message + ": " + text);
        };
        // Records the extension asked for and the folder offered, and answers at once with
        // name.extension in the temporary home, so exports land where the test can look for them.
        WindowChoosers::shared().saveFile = [this](QWidget*, const fs::path& folder, const QString& name,
                                                   const QString& extension) -> std::optional<fs::path> {
            asked.push_back(extension);
            folders.push_back(folder);
            return home_.path() / (name + "." + extension).toStdString();
        };
        chart_ = home_.path() / "chart.dng";
        // Working on a copy leaves the sample untouched and puts the photo's folder inside the
        // temporary home, which the export tests compare against.
        fs::copy_file(fs::path(LUMIVAR_SOURCE_DIR) / "samples" / "lumivar-chart.dng", chart_);
        document = MyDocument::create();
        platform::Error error;
        ASSERT_TRUE(document->read(chart_.string(), &error)) << error.failureReason;
        window = EditingWindow::makeWindowControllers(document);
        // A fatal failure here skips the test body, so no test runs against a window whose image
        // view never appeared.
        ASSERT_TRUE(windowtest::waitFor([this] { return window->imageView()->isVisible(); }));
    }
    void TearDown() override {
        // window is a QPointer, so it reads null if the window is already deleted, and close is
        // skipped then.
        if (window) {
            window->close();
            // The never-true predicate makes waitFor wait out the full 50 ms before the choosers
            // are restored.
            windowtest::waitFor([] { return false; }, std::chrono::milliseconds(50));
        }
        WindowChoosers::shared() = saved_;
    }

    testsupport::TempHome home_;
    fs::path chart_;
    WindowChoosers saved_;
    std::vector<QString> alerts;
    std::vector<QString> asked;
    std::vector<fs::path> folders;
    std::shared_ptr<MyDocument> document;
    QPointer<EditingWindow> window;
};

} // namespace

TEST_F(EditingWindowTest, SidebarHoldsTheSectionsInOrderAndSelectsOnlyContentRows) {
    const std::vector<std::string> titles{"Presets",  "Processing Options", "Demosaic",
                                          "Exposure", "Monochrome Filters", "Sharpening",
                                          "Export",   "App Integration"};
    EXPECT_EQ(window->sidebar()->topLevelItems(), titles);
    auto* model = window->sidebar()->model();
    // The sidebar model shows section titles in capitals, as row 4's "MONOCHROME FILTERS" shows
    // against its title in the list above.
    EXPECT_EQ(model->index(4, 0).data().toString(), "MONOCHROME FILTERS");
    EXPECT_TRUE(EditingSidebar::selectionAllowed(1));
    EXPECT_FALSE(EditingSidebar::selectionAllowed(2));
    // Every channel-mix slider is bound to its key.
    for (const char* key : {settings::MonochromeRed.c_str(), settings::MonochromeYellow.c_str(),
                            settings::MonochromeGreen.c_str(), settings::MonochromeCyan.c_str(),
                            settings::MonochromeBlue.c_str()})
        EXPECT_NE(window->panes().monochromeFilterView->findChild<QSlider*>(key), nullptr) << key;
}

TEST_F(EditingWindowTest, ZoomReadOutChangesOnlyWithTheScale) {
    // The first tick after a scale change writes the zoom, 0.5 as "Zoom: 50%"; a tick with the
    // scale unchanged leaves the label alone, so the text set by hand stays until the zoom moves
    // to 2, shown as 200%.
    window->zoomImageTo(0.5);
    window->pixelTick();
    EXPECT_EQ(window->probeText(), "Zoom: 50%");
    window->findChild<QLabel*>("pixelValues")->setText("kept");
    window->pixelTick();
    EXPECT_EQ(window->probeText(), "kept");
    window->zoomImageTo(2);
    window->pixelTick();
    EXPECT_EQ(window->probeText(), "Zoom: 200%");
}

TEST_F(EditingWindowTest, DoubleClickOnASliderResetsItsKey) {
    document->setValue(platform::Value(1.5), settings::InputEV.c_str());
    QSlider* slider = window->panes().exposureContentView->findChild<QSlider*>(settings::InputEV.c_str());
    ASSERT_NE(slider, nullptr);
    // After the rename the slider's own name is the key plus "2", yet the double click still has
    // to reset InputEV from 1.5 to the document's default.
    slider->setObjectName(QString(settings::InputEV.c_str()) + "2");
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &click);
    EXPECT_DOUBLE_EQ(document->valueForKey(settings::InputEV.c_str())->doubleValue(),
                     document->getDefaultsDictionary().at(settings::InputEV.c_str()).doubleValue());
}

TEST_F(EditingWindowTest, FieldArrowsStepWithinTheRange) {
    QLineEdit* field = window->panes().exportContentView->findChild<QLineEdit*>(
        QString(settings::JPEGQuality.c_str()) + "2");
    ASSERT_NE(field, nullptr);
    // From 9.95, Page Up ends at 10.0 rather than past it, and Down then takes one 0.01 step to
    // 9.99, compared with a tolerance because the subtraction is not exact in binary.
    document->setValue(platform::Value(9.95), settings::JPEGQuality.c_str());
    QKeyEvent pageUp(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    QApplication::sendEvent(field, &pageUp);
    EXPECT_DOUBLE_EQ(document->valueForKey(settings::JPEGQuality.c_str())->doubleValue(), 10.0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(field, &down);
    EXPECT_NEAR(document->valueForKey(settings::JPEGQuality.c_str())->doubleValue(), 9.99, 1e-9);
}

TEST_F(EditingWindowTest, PresetsNeedANameAndCopyOnlyCheckedGroups) {
    platform::Error error;
    EXPECT_FALSE(window->saveNewPreset("", {}, &error));
    EXPECT_EQ(error.code, -14);
    EXPECT_EQ(error.failureReason, "Must have a valid name");

    const auto& groups = EditingWindow::presetGroups();
    // Only the group titled Monochrome Filters is on, so the saved preset must hold MonochromeRed
    // at 1.7 and none of the keys from other groups checked below.
    std::vector<bool> on(groups.size(), false);
    for (size_t n = 0; n < groups.size(); ++n)
        on[n] = std::string(groups[n].title) == "Monochrome Filters";
    document->setValue(platform::Value(1.7), settings::MonochromeRed.c_str());
    ASSERT_TRUE(window->saveNewPreset("Red", on, &error)) << error.failureReason;
    auto saved = PresetManager::sharedPresetManager().presetNamed("Red");
    ASSERT_TRUE(saved);
    EXPECT_DOUBLE_EQ(saved->at(settings::MonochromeRed.c_str()).doubleValue(), 1.7);
    EXPECT_FALSE(saved->count(settings::InputEV.c_str()));
    EXPECT_FALSE(saved->count(settings::SceneReferred.c_str()));
}

// The sheet comes named after the last preset applied, with Save as its default button: a
// Return keeps that preset unless the photographer says Replace; a new name is not asked.
TEST_F(EditingWindowTest, SavingOverAPresetOfTheSameNameIsAskedFirst) {
    document->setValue(platform::Value(1.0), settings::MonochromeRed.c_str());
    ASSERT_TRUE(window->saveNewPreset("Kept", std::vector<bool>(EditingWindow::presetGroups().size(), true),
                                      nullptr));
    // Applying Kept makes it the last preset applied, which fills the sheet's name; red then moves
    // to 1.9 so a replaced preset can be told from a kept one.
    ASSERT_TRUE(window->applyPresetNamed("Kept"));
    document->setValue(platform::Value(1.9), settings::MonochromeRed.c_str());
    // Each case gives the text typed (none keeps the filled-in Kept), the answer to the Replace
    // question, whether it is asked, and Kept's red afterwards: 1.0 when kept, 1.9 when replaced,
    // and still 1.9 in the third case because a new name leaves Kept as the second case made it.
    const struct {
        const char* typed;
        bool replace;
        bool asked;
        double keptRed;
    } cases[] = {{nullptr, false, true, 1.0}, {nullptr, true, true, 1.9}, {"Other", false, false, 1.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "name as filled in");
        int asked = 0;
        WindowChoosers::shared().confirm = [&](QWidget*, const QString& message, const QString&,
                                               const QString& cancel, const QString& act) {
            ++asked;
            EXPECT_EQ(message, "A preset named “Kept” already exists.");
            EXPECT_EQ(cancel, "Cancel");
            EXPECT_EQ(act, "Replace");
            return c.replace;
        };
        // showNewPresetWindow returns only once the sheet closes, so the answer is queued
        // beforehand on a zero timer that runs while the modal sheet is open.
        QTimer::singleShot(0, [&] {
            auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            if (c.typed) sheet->findChild<QLineEdit*>("presetName")->setText(c.typed);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(sheet->findChild<QLineEdit*>("presetName"), &enter);
            if (sheet->isVisible()) sheet->reject(); // kept open by Cancel
        });
        window->showNewPresetWindow();
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        const auto kept = PresetManager::sharedPresetManager().presetNamed("Kept");
        ASSERT_TRUE(kept);
        EXPECT_DOUBLE_EQ(kept->at(settings::MonochromeRed.c_str()).doubleValue(), c.keptRed);
    }
    // The third case's typed name saved a separate preset with no question asked.
    EXPECT_TRUE(PresetManager::sharedPresetManager().presetNamed("Other"));
}

// A preset edited by hand into a weight of "lots" is refused whole, on this window, naming
// the key; nothing of it reaches the document.
TEST_F(EditingWindowTest, APresetWithAValueOfTheWrongKindIsRefused) {
    QWidget* alertWindow = nullptr;
    WindowChoosers::shared().alert = [&](QWidget* on, const QString& message, const QString& text) {
        alertWindow = on;
        alerts.push_back(message + ": " + text);
    };
    document->setValue(platform::Value(1.0), settings::MonochromeRed.c_str());
    document->setValue(platform::Value(0.0), settings::InputEV.c_str());
    // InputEV's 1.5 is valid while MonochromeRed holds text where a number belongs, so a partial
    // apply would show as InputEV moving off 0.0.
    const platform::Dictionary lots{
        {"displayName", "Lots"}, {settings::InputEV.c_str(), 1.5}, {settings::MonochromeRed.c_str(), "lots"}};
    const auto folder = *PresetManager::sharedPresetManager().presetDirectory();
    // Writing the plist straight into the preset folder mimics a hand edit made outside the
    // program.
    ASSERT_TRUE(platform::writePlistFile(folder / "lots.plist", platform::Value(lots)));

    // The refusal must raise exactly one alert, parented to this window, whose text names the key
    // and quotes the bad value.
    EXPECT_FALSE(window->applyPresetNamed("Lots"));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alertWindow, window.data());
    EXPECT_TRUE(
        alerts[0].contains(QString("\"%1\" is the text \"lots\"").arg(settings::MonochromeRed.c_str())))
        << alerts[0].toStdString();
    EXPECT_DOUBLE_EQ(document->valueForKey(settings::MonochromeRed.c_str())->doubleValue(), 1.0);
    EXPECT_DOUBLE_EQ(document->valueForKey(settings::InputEV.c_str())->doubleValue(), 0.0)
        << "not applied in part";

    // A valid preset afterwards applies with no further alert, so a refusal leaves the window able
    // to apply presets.
    EXPECT_TRUE(window->applyPresetNamed("Default"));
    EXPECT_EQ(alerts.size(), 1u);
    // Removing the file keeps the hand-made preset from staying in the preset folder.
    fs::remove(folder / "lots.plist");
}

TEST_F(EditingWindowTest, ExportAsSelectedFollowsTheTypeAndWritesTheFile) {
    // Selection 0 asks for a jpg name; the fixture's chooser answers with chart.jpg in the home
    // folder, and the export runs until exportRunning turns false.
    document->setValue(platform::Value(0), settings::ExportFileType.c_str());
    window->exportAsSelected();
    ASSERT_TRUE(windowtest::waitFor([this] { return !window->exportRunning(); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "jpg");
    // Without this the folder check below could pass just because the working folder happened to
    // be the photo's.
    ASSERT_NE(fs::current_path(), home_.path());
    EXPECT_EQ(folders.at(0), home_.path()); // the photo's folder, not the working folder
    EXPECT_TRUE(alerts.empty()) << alerts.front().toStdString();
    EXPECT_TRUE(fs::exists(home_.path() / "chart.jpg"));
    // Selections map to extensions, 3 and 6 both to exr; this chooser returns no path, so no
    // export starts and exportRunning is false at once.
    for (const auto& [selection, extension] :
         std::vector<std::pair<int, QString>>{{1, "tif"}, {2, "dng"}, {3, "exr"}, {6, "exr"}}) {
        asked.clear();
        WindowChoosers::shared().saveFile = [this](QWidget*, const fs::path&, const QString&,
                                                   const QString& ext) -> std::optional<fs::path> {
            asked.push_back(ext);
            return std::nullopt; // cancelled: nothing runs
        };
        document->setValue(platform::Value(selection), settings::ExportFileType.c_str());
        window->exportAsSelected();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], extension) << selection;
        EXPECT_FALSE(window->exportRunning());
    }
}

// The program's own save panel, typed into as a hand would: it opens in the photo's folder
// with the photo's name, and a name typed without the type's extension gets it.
TEST_F(EditingWindowTest, SavePanelStartsBesideThePhotoAndAddsTheExtension) {
    // The real save-file chooser goes back in so the panel opens; confirm always answers yes, so
    // no confirmation asked through the choosers can stop a case.
    WindowChoosers::shared().saveFile = saved_.saveFile;
    WindowChoosers::shared().confirm = [](QWidget*, const QString&, const QString&, const QString&,
                                          const QString&) { return true; };
    // A name with no extension gets .jpg; print.v2 gets it too, since .v2 is not a JPEG extension;
    // kept.JPEG already has one, in capitals, and is written as typed.
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {{"print", "print.jpg"}, {"print.v2", "print.v2.jpg"}, {"kept.JPEG", "kept.JPEG"}};
    for (const auto& c : cases) {
        QString startedIn, proposed;
        QTimer answer;
        // The timer polls every 10 ms until the visible panel named savePanel is up, stops itself,
        // notes where the panel opened and the name it offered, types the case's name and presses
        // Save.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* panel = qobject_cast<QFileDialog*>(top);
                if (!panel || !panel->isVisible() || panel->objectName() != "savePanel") continue;
                answer.stop();
                startedIn = panel->directory().absolutePath();
                auto* field = panel->findChild<QLineEdit*>("fileNameEdit");
                proposed = field->text();
                field->setText(c.typed);
                panel->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->click();
                break;
            }
        });
        answer.start(10);
        document->setValue(platform::Value(0), settings::ExportFileType.c_str());
        window->exportAsSelected();
        ASSERT_TRUE(windowtest::waitFor([this] { return !window->exportRunning(); }));
        EXPECT_EQ(startedIn.toStdString(), home_.path().string()) << c.typed;
        // The offered name is the photo's, chart, with the selected type's extension.
        EXPECT_EQ(proposed, "chart.jpg");
        EXPECT_TRUE(fs::exists(home_.path() / c.written)) << c.typed;
        EXPECT_TRUE(alerts.empty()) << alerts.front().toStdString();
    }
}

// The resolution sheet and its menu item belong to Photo CD images: a DNG offers neither.
TEST_F(EditingWindowTest, PhotoCdResolutionIsOfferedOnlyForPhotoCdImages) {
    // The chart is a DNG, so the window reports no Photo CD document and keeps the resolution
    // button disabled.
    EXPECT_FALSE(window->photoCdDocument());
    EXPECT_FALSE(window->panes().pcdResolutionButton->isEnabled());
    // The check ignores case and needs a .pcd extension: a name that is only pcd does not count.
    for (const auto& [name, photoCd] : std::vector<std::pair<std::string, bool>>{{"IMG0001.PCD", true},
                                                                                 {"img0001.pcd", true},
                                                                                 {"DC50_DC0008L.KDC", false},
                                                                                 {"chart.dng", false},
                                                                                 {"pcd", false}})
        EXPECT_EQ(window_commands::isPhotoCdFile(name), photoCd) << name;
}

TEST_F(EditingWindowTest, RotationTurnsTheDocumentAndMirroredCodesStay) {
    const int start = document->getOrientation();
    window->rotateCW();
    EXPECT_EQ(document->getOrientation(), *window_commands::rotatedClockwise(start));
    const int turned = document->getOrientation();
    window->rotateCCW();
    EXPECT_EQ(document->getOrientation(), *window_commands::rotatedCounterClockwise(turned));
    document->orientationChanged(2);
    window->rotateCW();
    EXPECT_EQ(document->getOrientation(), 2);
}

TEST_F(EditingWindowTest, AnotherDocumentsFinishedRenderLeavesThisSpinnerTurning) {
    // A pass of this document's own may still finish and rightly stop the spinner: a round in
    // which one did proves nothing and is tried again.
    auto& center = platform::NotificationCenter::defaultCenter();
    // Counts NewProcessedImage posts that name this document, to spot rounds in which the
    // document's own render finished.
    std::atomic<int> own{0};
    const auto token = center.addObserver(platform::notification::NewProcessedImage, nullptr,
                                          [&](const platform::Notification& note) {
                                              if (note.object == document.get()) ++own;
                                          });
    bool shown = false;
    // At most ten rounds are tried; a round counts only if no post of this document's own arrived
    // between starting and checking.
    for (int round = 0; round < 10 && !shown; ++round) {
        const int before = own;
        center.post(platform::notification::EngineDidStart, document.get());
        // After EngineDidStart for this document, the wait holds until the spinner's counter reads
        // 15, the value it is then expected to keep.
        ASSERT_TRUE(windowtest::waitFor([this] { return window->spinner().counter() == 15; }));
        int other = 0;
        // The finished-render post names a local int rather than this document, so the window must
        // not take it as its own.
        center.post(platform::notification::NewProcessedImage, &other);
        windowtest::waitFor([] { return false; }, std::chrono::milliseconds(50));
        // Twenty ticks give a wrongly stopped spinner time to show before the counter is checked.
        for (int i = 0; i < 20; ++i)
            window->pixelTick();
        if (own != before) continue;
        EXPECT_EQ(window->spinner().counter(), 15); // still rendering as far as this window knows
        shown = true;
    }
    center.removeObserver(token);
    EXPECT_TRUE(shown);
}

TEST_F(EditingWindowTest, CursorModesAndResetCrop) {
    TiledImageView& view = *window->imageView();
    ASSERT_TRUE(windowtest::waitFor([&] { return view.geometryModel().cropLayerCntrl() != nullptr; }));
    SegmentedControl& modes = *window->cursorModeControl();
    EXPECT_EQ(modes.selectedSegment(), 0);
    // A width of −1 is how the document marks that there is no crop.
    EXPECT_EQ(document->getCropRect().width, -1);

    // Crop from the control: the first crop is the centred half of what is shown, stored.
    const QRectF shown = view.displayedImageRect();
    window->findChild<QToolButton*>("cursorCrop")->click();
    EXPECT_EQ(window->cursorMode(), 1u);
    EXPECT_EQ(view.cursorTrackingMode(), 1u);
    EXPECT_TRUE(view.geometryModel().cropLayerCntrl()->areAdjusting());
    const platform::Rect crop = document->getCropRect();
    // The first crop starts a quarter of the shown width in and spans half of it, rounded up: for
    // a shown rect at x 0 and 800 wide, x 200 and width 400, within one pixel.
    EXPECT_NEAR(crop.x, std::ceil(shown.x() + shown.width() / 4), 1);
    EXPECT_NEAR(crop.width, std::ceil(shown.width() / 2), 1);

    // Pan and back: the crop stays, shaded only.
    modes.segment(0)->click();
    EXPECT_EQ(view.cursorTrackingMode(), 0u);
    EXPECT_FALSE(view.geometryModel().cropLayerCntrl()->areAdjusting());
    EXPECT_EQ(document->getCropRect().width, crop.width);

    // The eyedropper's click ends in pan mode, as the control shows.
    modes.segment(2)->click();
    EXPECT_EQ(view.cursorTrackingMode(), 2u);
    // The eyedropper handler is called directly with the view's geometry model and a point, then
    // the control must be back on pan.
    window->eyedropperWasClicked(view.geometryModel(), QPointF(10, 10));
    EXPECT_EQ(modes.selectedSegment(), 0);

    // Reset Crop, from crop mode: no crop anywhere, pan mode; crop mode lays out a new one.
    window->setCursorMode(1);
    window->findChild<QToolButton*>("resetCrop")->click();
    EXPECT_EQ(document->getCropRect().width, -1);
    EXPECT_LT(view.geometryModel().cropLayerCntrl()->cropArea().width(), 0);
    EXPECT_EQ(window->cursorMode(), 0u);
    EXPECT_EQ(modes.selectedSegment(), 0);
    // Crop mode after the reset lays out a fresh centred crop, which has the first crop's width
    // because the shown rect has not changed since.
    window->setCursorMode(1);
    EXPECT_EQ(document->getCropRect().width, crop.width);
}

TEST_F(EditingWindowTest, TheSegmentedZoomAndTurnControls) {
    window->findChild<QToolButton*>("zoom2")->click();
    // zoom2 sets a pixel scale of 2, and zoomOut then brings it back to 1.
    EXPECT_DOUBLE_EQ(window->imageView()->pixelScaleFactor(), 2.0);
    window->findChild<QToolButton*>("zoomOut")->click();
    EXPECT_DOUBLE_EQ(window->imageView()->pixelScaleFactor(), 1.0);
    const int start = document->getOrientation();
    window->findChild<QToolButton*>("rotateCW")->click();
    EXPECT_EQ(document->getOrientation(), *window_commands::rotatedClockwise(start));
}

TEST_F(EditingWindowTest, EveryAdjustmentHasItsControlInRange) {
    const struct {
        const char* key;
        double value;
    } sliders[] = {{settings::InputSaturation.c_str(), 1.5},
                   {settings::ChromaArtifactSuppression.c_str(), 0.25}};
    for (const auto& s : sliders) {
        QSlider* slider = window->findChild<QSlider*>(s.key);
        ASSERT_NE(slider, nullptr) << s.key;
        const auto range = controlRangeForKey(s.key);
        ASSERT_TRUE(range) << s.key;
        // The slider position is the value's share of the key's range times the slider maximum,
        // rounded: 1.5 in a range of 0 to 2 over 1000 steps is position 750; the value read back
        // must match within 1e-9.
        slider->setValue(int(
            std::lround((s.value - range->minimum) / (range->maximum - range->minimum) * slider->maximum())));
        EXPECT_NEAR(document->valueForKey(s.key)->doubleValue(), s.value, 1e-9) << s.key;
    }
    // Settings that nothing in the rendering reads have no control, but the document keeps them.
    for (const settings::Setting* unread : {&settings::KodakProcessing, &settings::IRUVSensor})
        EXPECT_EQ(window->findChild<QWidget*>(unread->c_str()), nullptr) << unread->key;
    EXPECT_TRUE(document->valueForKey(settings::KodakProcessing.c_str())->boolValue());
    // The colour matching takes its intent from the profile: no pop-up pretends to choose one.
    EXPECT_EQ(window->findChild<QWidget*>("renderingIntent"), nullptr);
}

TEST_F(EditingWindowTest, PopUpsFollowPresetsAndProfilesSavedElsewhere) {
    QComboBox* presets = window->panes().presetPopup;
    platform::Dictionary preset{{"displayName", platform::Value("Noir")},
                                {settings::MonochromeRed.c_str(), platform::Value(1.8)}};
    // The preset is added through the shared manager, not the window, and the pop-up picks it up
    // later, hence the wait for Noir; the addition must not move the selection off index 0.
    ASSERT_TRUE(PresetManager::sharedPresetManager().addPreset(&preset, nullptr));
    ASSERT_TRUE(windowtest::waitFor([&] { return presets->findText("Noir") >= 0; }));
    EXPECT_EQ(presets->currentIndex(), 0);

    QComboBox* profiles = window->panes().cameraProfilePopup;
    const int before = profiles->count();
    const fs::path dcp = appuitest::writeDcp(home_.path() / "Test.dcp", "Test Camera", "Test Look");
    platform::Error error;
    // A profile written to disk and added to the shared manager must grow the pop-up by exactly
    // one entry.
    CameraProfileManager::sharedCameraProfileManager().addProfile(dcp, &error);
    ASSERT_TRUE(windowtest::waitFor([&] { return profiles->count() == before + 1; }));
    // The document's profile is still the one shown.
    EXPECT_EQ(profiles->currentIndex(), 0);
}

// A wheel over the preset pop-up, even one the keyboard is in, applies no preset: a preset
// replaces the image's settings and cannot be taken back.
TEST_F(EditingWindowTest, TheWheelOverThePresetPopUpAppliesNothing) {
    QComboBox* presets = window->panes().presetPopup;
    platform::Dictionary preset{{"displayName", platform::Value("Noir")},
                                {settings::MonochromeRed.c_str(), platform::Value(1.8)},
                                {settings::InputEV.c_str(), platform::Value(-2.0)}};
    ASSERT_TRUE(PresetManager::sharedPresetManager().addPreset(&preset, nullptr));
    ASSERT_TRUE(windowtest::waitFor([&] { return presets->findText("Noir") >= 0; }));
    // The preset would set InputEV to −2, so a preset applied by the wheel would show as InputEV
    // leaving 1.25 and as a difference from the settings copied below.
    document->setValue(platform::Value(1.25), settings::InputEV.c_str());
    const platform::Dictionary before = document->getSettingsDictionary();
    window->activateWindow();
    presets->setFocus(Qt::MouseFocusReason);
    // Focus may take a moment after activateWindow, so the wheel is only sent once the wait, up to
    // 5 s, sees it on the pop-up.
    ASSERT_TRUE(windowtest::waitFor([&] { return presets->hasFocus(); }, std::chrono::seconds(5)));
    // Each notch of ±120 is one wheel step in Qt's angle units: three down and one up, with a
    // short pause after each.
    for (int notch : {-120, -120, 120, -120}) {
        const QPointF at(presets->width() / 2.0, presets->height() / 2.0);
        QWheelEvent wheel(at, presets->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(presets, &wheel);
        windowtest::waitFor([] { return false; }, std::chrono::milliseconds(20));
    }
    EXPECT_EQ(presets->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(document->valueForKey(settings::InputEV.c_str())->doubleValue(), 1.25);
    EXPECT_TRUE(document->getSettingsDictionary() == before) << "a setting changed";
}

// However far the divider is dragged, the image bar's buttons and the panes' rows keep the
// width their texts need.
TEST_F(EditingWindowTest, TheDividerSqueezesNeitherTheImageBarNorThePanes) {
    // A fixed 1280 by 860 window gives the same starting layout before the splitter is pushed to
    // each end.
    window->resize(1280, 860);
    window->show();
    windowtest::waitFor([] { return false; }, std::chrono::milliseconds(50));
    QSplitter* split = window->findChild<QSplitter*>();
    ASSERT_NE(split, nullptr);
    QWidget* bar = window->findChild<QWidget*>("imageBar");
    ASSERT_NE(bar, nullptr);
    const int total = split->sizes()[0] + split->sizes()[1];
    // The splitter is asked to give everything first to the right side, then to the left, and must
    // still hold each side at 120 or more.
    for (const QList<int>& sizes : {QList<int>{0, total}, QList<int>{total, 0}}) {
        split->setSizes(sizes);
        windowtest::waitFor([] { return false; }, std::chrono::milliseconds(50));
        // Every image-bar button must stay at least as wide as its minimum size hint, so no label
        // is cut.
        for (auto* button : bar->findChildren<QAbstractButton*>())
            EXPECT_GE(button->width(), button->minimumSizeHint().width())
                << button->text().toStdString() << " with the left side at " << split->sizes()[0];
        // Sections without a view are skipped; each shown view must keep at least its minimum size
        // hint width.
        for (const auto& [title, view] : window->panes().sections()) {
            if (!view) continue;
            EXPECT_GE(view->width(), view->minimumSizeHint().width())
                << title << " with the sidebar at " << split->sizes()[1];
        }
        for (QSlider* slider : window->panes().sliders)
            EXPECT_GE(slider->width(), 64) << slider->objectName().toStdString() << " has no room to travel";
        EXPECT_GE(split->sizes()[0], 120);
        EXPECT_GE(split->sizes()[1], 120);
    }
}
