/*
 * Tests the profile controller's import and delete paths against the camera-profile folder of a
 * fresh AppHome. Files are written as small DCPs by the shared writeDcp helper, or as raw bytes,
 * then imported as a batch. Results are checked by the rows' short descriptions and by what lands
 * in the profile folder. The Shown helper records each error the controller presents, so a test
 * can count failures and read their reasons. The last two tests keep the default presenter and
 * look for the message box and file dialog that the controller puts on its browser window.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <fstream>

#include "app/common/ItemTableWindow.h"
#include "app/profiles/ProfileController.h"
#include "dng/profile/CameraProfileManager.h"
#include "tests/app/AppHome.h"
#include "tests/app/profiles/ProfileFiles.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using appuitest::writeDcp;

// The presenter's lambda captures this, so it records into this object's errors vector and needs
// the object alive while errors are presented.
struct Shown {
    std::vector<platform::Error> errors;
    appui::ErrorPresenter presenter() {
        return [this](QWidget*, const platform::Error& e) { errors.push_back(e); };
    }
};

// Returns the short descriptions, which are the profile names written into the files, sorted so
// that row order does not matter.
std::vector<std::string> descriptions(const ProfileController& c) {
    std::vector<std::string> out;
    for (const auto& row : c.tableContents())
        out.push_back(row.shortDescription);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(ProfileController, ImportsSeveralFilesAndShowsTheOneFailureOnce) {
    apptest::AppHome home;
    testsupport::TempFolder chosen;
    ProfileController controller;
    Shown shown;
    controller.setErrorPresenter(shown.presenter());
    EXPECT_TRUE(controller.tableContents().empty()) << "the automatic profile is never listed";

    const fs::path a = writeDcp(chosen / "Studio.dcp", "Maker One", "Studio");
    const fs::path gone = writeDcp(chosen / "Gone.dcp", "Maker Two", "Gone");
    const fs::path b = writeDcp(chosen / "Landscape.DCP", "Maker Three", "Landscape");
    fs::remove(gone); // chosen in the dialog, gone before it could be copied

    controller.importProfiles({a, gone, b});
    // Landscape.DCP, with its upper-case extension, is imported too. Its row shows the name from
    // inside the file.
    EXPECT_EQ(descriptions(controller), (std::vector<std::string>{"Landscape", "Studio"}));
    ASSERT_EQ(shown.errors.size(), 1u);
    EXPECT_NE(shown.errors[0].failureReason.find("Gone.dcp"), std::string::npos);
    EXPECT_EQ(controller.tableWindow()->table()->rowCount(), 2);

    // Imported files are copied into the profile directory under their own file names, extension
    // case included.
    const auto profileFolder = *CameraProfileManager::profileDirectory();
    EXPECT_TRUE(fs::exists(profileFolder / "Studio.dcp"));
    EXPECT_TRUE(fs::exists(profileFolder / "Landscape.DCP"));
    for (const auto& row : controller.tableContents()) {
        EXPECT_FALSE(row.imagePreview.isNull()) << row.shortDescription;
        EXPECT_FALSE(row.profile->isAutoProfile());
        EXPECT_FALSE(row.name.empty());
    }
}

// A file that is no profile would be copied and then never listed; the user hears of it.
TEST(ProfileController, AFileThatIsNoProfileIsRefusedWithAnError) {
    apptest::AppHome home;
    testsupport::TempFolder chosen;
    ProfileController controller;
    Shown shown;
    controller.setErrorPresenter(shown.presenter());
    const fs::path junk = chosen / "Notes.dcp";
    // This file has a .dcp name but holds plain text, so its extension alone must not get it
    // copied or listed.
    std::ofstream(junk) << "not a profile";
    controller.importProfiles({junk});
    ASSERT_EQ(shown.errors.size(), 1u);
    EXPECT_NE(shown.errors[0].failureReason.find("Notes.dcp"), std::string::npos);
    EXPECT_FALSE(fs::exists(*CameraProfileManager::profileDirectory() / "Notes.dcp"));
    EXPECT_TRUE(controller.tableContents().empty());
}

// A refused file says why, in words a photographer can act on.
TEST(ProfileController, ADamagedProfileIsRefusedWithItsReason) {
    apptest::AppHome home;
    testsupport::TempFolder chosen;
    // Writes raw bytes under the given name in the temporary folder and returns the path.
    const auto write = [&](const char* name, std::vector<uint8_t> bytes) {
        std::ofstream(chosen / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return chosen / name;
    };
    // Builds a DCP with the same tags writeDcp writes, with or without its matrix tag.
    const auto whole = [](bool withMatrix) {
        return testsupport::BuildDcp([&](testsupport::TiffBuilder::Ifd& ifd) {
            ifd.ascii(50708, "Maker").ascii(50936, "Studio");
            if (withMatrix) ifd.srationals(50721, testsupport::Rationals({1, 0, 0, 0, 1, 0, 0, 0, 1}));
        });
    };
    std::vector<uint8_t> cut = whole(true);
    cut.resize(cut.size() - 40); // the matrix's values are past the end
    const std::string text = "not a profile, only words";
    // Each case pairs a file with the reason that must end its error. The full message is the file
    // name, a fixed phrase, the reason and a full stop.
    const struct {
        fs::path file;
        const char* reason;
    } cases[] = {
        {write("Empty.dcp", {}), "the file is empty"},
        {write("Words.dcp", {text.begin(), text.end()}), "it is not a DCP camera profile"},
        {write("Cut.dcp", cut), "the file is truncated"},
        {write("NoMatrix.dcp", whole(false)), "it holds no usable colour matrix"},
    };
    // Each case gets a new controller and recorder, so every error count starts at zero and no
    // case sees another's rows.
    for (const auto& c : cases) {
        ProfileController controller;
        Shown shown;
        controller.setErrorPresenter(shown.presenter());
        controller.importProfiles({c.file});
        ASSERT_EQ(shown.errors.size(), 1u) << c.file;
        EXPECT_EQ(shown.errors[0].failureReason,
                  c.file.filename().string() + " is not a readable camera profile: " + c.reason + ".");
        EXPECT_TRUE(controller.tableContents().empty()) << c.file;
    }
}

TEST(ProfileController, DeleteRemovesTheFileAndTheRow) {
    apptest::AppHome home;
    // Both profiles are written before the controller is built, and the test expects them listed
    // straight away.
    const auto folder = *CameraProfileManager::profileDirectory();
    writeDcp(folder / "Keep.dcp", "Maker", "Keep");
    writeDcp(folder / "Drop.dcp", "Maker", "Drop");
    ProfileController controller;
    Shown shown;
    controller.setErrorPresenter(shown.presenter());
    ASSERT_EQ(controller.tableContents().size(), 2u);

    // Through the window: select the row, press Delete.
    auto* window = controller.tableWindow();
    const auto& rows = controller.tableContents();
    // Row order is not fixed, so the Drop row is picked by its description out of the two rows.
    const int drop = rows[0].shortDescription == "Drop" ? 0 : 1;
    window->table()->selectRow(drop);
    window->deleteButton()->click();
    EXPECT_FALSE(fs::exists(folder / "Drop.dcp"));
    EXPECT_TRUE(fs::exists(folder / "Keep.dcp"));
    EXPECT_EQ(descriptions(controller), std::vector<std::string>{"Keep"});
    EXPECT_TRUE(shown.errors.empty());

    // A profile whose file went meanwhile: the error is shown, the table shows the folder.
    auto keep = controller.tableContents()[0].profile;
    fs::remove(folder / "Keep.dcp");
    controller.deleteDisplayedItem(keep);
    EXPECT_EQ(shown.errors.size(), 1u);
    EXPECT_TRUE(controller.tableContents().empty());
}

// Without a presenter of the test's own, the error is a message box modal to the window.
TEST(ProfileController, TheErrorIsShownOnTheWindow) {
    apptest::AppHome home;
    ProfileController controller;
    // This path was never written, so the import fails. With no presenter set, the controller's
    // own error display is used.
    controller.importProfiles({home.path() / "Vanished.dcp"});
    // The message box is found by its object name among the browser window's children.
    auto* sheet = controller.browserWindow()->findChild<QMessageBox*>("ErrorSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->text().contains("Vanished.dcp"));
    // The reason is the message; the program's error domain and code mean nothing to a photographer.
    EXPECT_FALSE(sheet->informativeText().contains("Domain")) << sheet->informativeText().toStdString();
    // Closes the box so that it does not stay open after the test.
    sheet->done(QMessageBox::Ok);
}

TEST(ProfileController, ImportAsksForSeveralProfileFilesOnTheWindow) {
    apptest::AppHome home;
    testsupport::TempFolder chosen;
    ProfileController controller;
    // The click returns while the dialog is still open, which lets the test inspect and drive it.
    controller.tableWindow()->importButton()->click();
    auto* dialog = controller.browserWindow()->findChild<QFileDialog*>("ImportProfilesDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->windowTitle(), "Import one or more files or directories.");
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->nameFilters().join(" ").contains("*.dcp"));
    const auto file = writeDcp(chosen / "Picked.dcp", "Maker", "Picked");
    // Emitting filesSelected directly, as the dialog does when files are accepted, imports the
    // picked file while the dialog is still open.
    Q_EMIT dialog->filesSelected({QString::fromStdString(file.string())});
    EXPECT_EQ(descriptions(controller), std::vector<std::string>{"Picked"});
    // The dialog is rejected afterwards so that it does not stay open.
    dialog->reject();
}
