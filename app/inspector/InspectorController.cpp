/*
 * Shows an image-metadata dictionary as a read-only two-column tree in a window of its own.
 * setData hands the dictionary to apply on the controller's thread. apply converts it through
 * InspectorModel::propTree and rebuilds the Qt model from those rows, with appendRows mirroring
 * nested rows as child items. theData_ and rows_ keep what is currently shown.
 */
#include "app/inspector/InspectorController.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include "app/common/WindowSupport.h"

namespace {

// A group row's children go under its name item; its value item gets the row's value text, which
// propTree leaves empty for groups.
void appendRows(QStandardItem* parent, const std::vector<InspectorRow>& rows) {
    for (const InspectorRow& row : rows) {
        auto* name = new QStandardItem(QString::fromStdString(row.key));
        auto* value = new QStandardItem(QString::fromStdString(row.val));
        name->setEditable(false);
        value->setEditable(false);
        value->setToolTip(value->text()); // long values are cut off by the column
        if (row.isGroup) {
            QFont bold = name->font();
            bold.setBold(true);
            name->setFont(bold);
            appendRows(name, row.children);
        }
        parent->appendRow({name, value});
    }
}

} // namespace

InspectorController::InspectorController(QObject* parent)
    : QObject(parent), window_(std::make_unique<QWidget>()) {
    window_->setWindowTitle(QStringLiteral("Inspector"));
    window_->setObjectName(QStringLiteral("Inspector"));
    model_ = new QStandardItemModel(0, 2, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    view_ = new QTreeView(window_.get());
    view_->setModel(model_);
    view_->setAlternatingRowColors(true);
    view_->setUniformRowHeights(true);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->header()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    window_->resize(520, 600);
}

InspectorController::~InspectorController() = default;

QWidget* InspectorController::window() const { return window_.get(); }

void InspectorController::setData(const platform::Dictionary& metadata) {
    // From another thread the dictionary is copied into a queued call, which Qt discards if the
    // controller is destroyed first.
    if (QThread::currentThread() != thread()) {
        // Widgets live on the GUI thread; the call is dropped if the inspector goes first.
        QMetaObject::invokeMethod(
            this, [this, metadata] { apply(metadata); }, Qt::QueuedConnection);
        return;
    }
    apply(metadata);
}

void InspectorController::apply(const platform::Dictionary& metadata) {
    // haveData_ lets the first call build even when its dictionary equals the empty default.
    if (haveData_ && metadata == theData_) return;
    theData_ = metadata;
    haveData_ = true;
    rows_ = InspectorModel::propTree(theData_);
    // All old rows go before the new ones are added; nothing is merged.
    model_->removeRows(0, model_->rowCount());
    appendRows(model_->invisibleRootItem(), rows_);
    // Expanding first makes nested names count when the name column is sized.
    view_->expandAll();
    view_->resizeColumnToContents(0);
}

void InspectorController::showWindow() { appui::bringToFront(window_.get()); }
