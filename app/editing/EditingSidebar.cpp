/*
 * Shows each section as a bold, unselectable title row with one child row, into which the
 * section's widget is placed with setIndexWidget. Every section is expanded, and selection is
 * filtered so that only content rows can be chosen.
 */
#include "app/editing/EditingSidebar.h"

#include <QHeaderView>
#include <algorithm>

#include "display/widgets/LumivarTableRowView.h"

// Zero indentation keeps content views flush with the titles. Uniform row heights are off because
// each content row is as high as its view.
EditingSidebar::EditingSidebar(QWidget* parent)
    : LumivarOutlineView(parent), rows_(new LumivarTableRowView(this)) {
    setModel(&model_);
    setItemDelegate(rows_);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setIndentation(0);
    setAnimated(false);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// A null view gets 18. A view with a 240-high size hint gets 240, and one with a 10-high hint gets
// 18.
int EditingSidebar::rowHeight(const QWidget* contentView) {
    if (!contentView) return kTitleHeight;
    return std::max(kTitleHeight, contentView->sizeHint().height());
}

// The model is cleared first, so a second call replaces every section. A null view gets a "Not
// available" text row instead of a widget.
void EditingSidebar::setSections(const std::vector<std::pair<std::string, QWidget*>>& sections) {
    model_.clear();
    topLevelItems_.clear();
    for (const auto& [title, view] : sections) {
        topLevelItems_.push_back(title);
        auto* titleItem = new QStandardItem(QString::fromStdString(title).toUpper());
        QFont font = titleItem->font();
        font.setBold(true);
        titleItem->setFont(font);
        titleItem->setSizeHint(QSize(0, kTitleHeight));
        titleItem->setSelectable(false);
        auto* contentItem = new QStandardItem(view ? QString() : QString("Not available"));
        contentItem->setSizeHint(QSize(0, rowHeight(view)));
        titleItem->appendRow(contentItem);
        model_.appendRow(titleItem);
        // The content item's index is valid only once the title has joined the model, so this must
        // come after appendRow.
        if (view) setIndexWidget(contentItem->index(), view);
    }
    expandAll();
}

// Each title has exactly one child, so title i sits at flat row 2i and its content at 2i+1. For
// example, the content of section 2 (parent row 2, row 0) is flat row 5.
int EditingSidebar::flatRow(const QModelIndex& index) const {
    if (!index.isValid()) return -1;
    if (!index.parent().isValid()) return 2 * index.row();
    return 2 * index.parent().row() + 1 + index.row();
}

void EditingSidebar::setRowBackground(const QColor& colour) { rows_->setBgOveride(colour); }

QItemSelectionModel::SelectionFlags EditingSidebar::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
    // Returning Clear also drops any existing selection, so clicking a title leaves nothing
    // selected.
    if (!selectionAllowed(flatRow(index))) return QItemSelectionModel::Clear;
    return LumivarOutlineView::selectionCommand(index, event);
}
