/*
 * Builds a separate window around a three-column table and a row of buttons: a fixed-width icon
 * column, a name column sized to its contents, and a stretched description column. setRows
 * replaces every row at once. selectedRows feeds both the Delete button's enabled state and the
 * deleteRequested signal. Delete starts disabled, and Import exists only for a non-empty title, so
 * import_ may stay null.
 */
#include "app/common/ItemTableWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kPreviewSize = 48;
}

ItemTableWindow::ItemTableWindow(const QString& title, const QString& importTitle, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(title);
    table_ = new QTableWidget(0, 3, this);
    table_->setHorizontalHeaderLabels({QString(), QStringLiteral("Name"), QStringLiteral("Description")});
    table_->setIconSize(QSize(kPreviewSize, kPreviewSize));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    // Rows are 8 pixels taller than the 48-pixel icons (56), and the icon column below is 12 wider
    // (60), leaving room around each preview.
    table_->verticalHeader()->setDefaultSectionSize(kPreviewSize + 8);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table_->setColumnWidth(0, kPreviewSize + 12);
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (!importTitle.isEmpty()) {
        import_ = new QPushButton(importTitle, this);
        import_->setObjectName(QStringLiteral("import"));
        buttons->addWidget(import_);
        connect(import_, &QPushButton::clicked, this, &ItemTableWindow::importRequested);
    }
    delete_ = new QPushButton(QStringLiteral("Delete"), this);
    delete_->setObjectName(QStringLiteral("delete"));
    delete_->setEnabled(false);
    buttons->addWidget(delete_);
    // The selection is read again at click time, and nothing is emitted when it is empty, so a
    // listener never receives an empty list.
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (auto rows = selectedRows(); !rows.empty()) Q_EMIT deleteRequested(rows);
    });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { delete_->setEnabled(!selectedRows().empty()); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    resize(520, 360);
}

void ItemTableWindow::setRows(const std::vector<Row>& rows) {
    // clearContents deletes the old items but keeps the header labels; setting the count then
    // drops or adds rows.
    table_->clearContents();
    table_->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        auto* preview = new QTableWidgetItem;
        preview->setIcon(rows[size_t(i)].preview);
        table_->setItem(i, 0, preview);
        table_->setItem(i, 1, new QTableWidgetItem(rows[size_t(i)].name));
        table_->setItem(i, 2, new QTableWidgetItem(rows[size_t(i)].shortDescription));
    }
    table_->resizeColumnToContents(1);
    // Recomputed so the button matches whatever selection remains after the rows are replaced.
    delete_->setEnabled(!selectedRows().empty());
}

std::vector<int> ItemTableWindow::selectedRows() const {
    std::vector<int> rows;
    // The model reports only fully selected rows, one index each, in no promised order; the sort
    // makes the result ascending.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}
