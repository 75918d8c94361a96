/*
 * Checks that InspectorController turns a metadata dictionary into a two-column tree model, with
 * one top-level group item per sub-dictionary and child rows of name and value. The first test
 * shows a second setData replacing the rows rather than adding to them. The other tests call
 * setData from a worker thread. Nothing changes until the GUI event loop runs, and a call still
 * queued when its controller is destroyed is dropped.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardItemModel>
#include <QThread>
#include <QTreeView>
#include <thread>

#include "app/inspector/InspectorController.h"
#include "platform/ImageProperties.h"

using platform::Dictionary;

namespace {

// Builds two sub-dictionaries, each with one key: the camera model under TIFF and the exposure
// time under Exif. The model therefore gets exactly two groups of one row each.
Dictionary metadataOf(const char* model, double exposure) {
    using namespace platform;
    return {{kCGImagePropertyTIFFDictionary, Dictionary{{kCGImagePropertyTIFFModel, model}}},
            {kCGImagePropertyExifDictionary, Dictionary{{kCGImagePropertyExifExposureTime, exposure}}}};
}

// Returns the text of a child under a top-level group; group 0 is EXIF and group 1 is TIFF, as the
// first test asserts.
QString cell(QStandardItemModel* model, int group, int row, int column) {
    return model->item(group)->child(row, column)->text();
}

} // namespace

TEST(InspectorController, ShowsTheRowsInTwoColumns) {
    InspectorController inspector;
    inspector.setData(metadataOf("Pixel 7", 0.0625));
    QStandardItemModel* model = inspector.treeModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->item(0)->text(), "EXIF Metadata");
    EXPECT_EQ(cell(model, 0, 0, 0), "Exposure Time");
    // 0.0625 s is shown as its reciprocal, 1/16.
    EXPECT_EQ(cell(model, 0, 0, 1), "1/16");
    EXPECT_EQ(model->item(1)->text(), "TIFF Metadata");
    EXPECT_EQ(cell(model, 1, 0, 1), "Pixel 7");
    EXPECT_TRUE(inspector.outlineView()->isExpanded(model->index(0, 0)));

    // The second call reuses the same model: the count stays at 2 and the exposure of 5 s now
    // reads "5.0", so the old rows were replaced, not appended.
    inspector.setData(metadataOf("D30", 5));
    EXPECT_EQ(cell(model, 0, 0, 1), "5.0");
    EXPECT_EQ(model->rowCount(), 2);
}

// The engine announces new metadata on its own queue; the outline changes on the GUI thread.
TEST(InspectorController, DataFromAnotherThreadIsShownOnTheGuiThread) {
    InspectorController inspector;
    std::thread engineQueue([&] { inspector.setData(metadataOf("From a worker", 1.0 / 250)); });
    engineQueue.join();
    // The worker's setData was only queued, so right after join the model must still be empty;
    // processEvents runs the queued call on this thread.
    EXPECT_EQ(inspector.treeModel()->rowCount(), 0) << "nothing touched off the GUI thread";
    QCoreApplication::processEvents();
    ASSERT_EQ(inspector.treeModel()->rowCount(), 2);
    EXPECT_EQ(cell(inspector.treeModel(), 1, 0, 1), "From a worker");
    EXPECT_EQ(inspector.theData(), metadataOf("From a worker", 1.0 / 250));
}

TEST(InspectorController, ACallQueuedForAnInspectorThatWentIsDropped) {
    auto inspector = std::make_unique<InspectorController>();
    std::thread engineQueue([&] { inspector->setData(metadataOf("Late", 1)); });
    engineQueue.join();
    // The inspector is destroyed while its call is still queued; the test passes as long as
    // processEvents neither crashes nor touches it.
    inspector.reset();
    QCoreApplication::processEvents(); // must not touch the destroyed inspector
    SUCCEED();
}
