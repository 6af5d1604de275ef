/*
 * Keeps two list widgets that split one set of items, and moves rows between them on button or
 * double clicks. The included list widget itself holds the included items and their order; mItems
 * holds the full list, and RebuildAvailable() derives the available list from both. Insert and
 * remove therefore change the included list and then rebuild the other. Changes of rows or
 * selection end in SlotCheckWidgets(), which decides which buttons can be used.
 */
#include "gui/ListSelectionFrame.h"

#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace QemGui {

namespace {

ListSelectionFrame::Item ItemOf(const QListWidgetItem* row)
{
    return {row->text(), row->data(Qt::UserRole)};
}

void AppendRow(QListWidget* list, const ListSelectionFrame::Item& item)
{
    // Passing the list to the constructor appends the row and gives the list ownership of it.
    auto* row = new QListWidgetItem(item.text, list);
    row->setData(Qt::UserRole, item.value);
}

}  // namespace

ListSelectionFrame::ListSelectionFrame(QWidget* parent) : QFrame(parent)
{
    mAvailable = new QListWidget(this);
    mAvailable->setObjectName(QStringLiteral("ListAvailable"));
    mAvailable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mIncluded = new QListWidget(this);
    mIncluded->setObjectName(QStringLiteral("ListIncluded"));
    mIncluded->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mInsertButton = new QPushButton(tr(">"), this);
    mInsertButton->setObjectName(QStringLiteral("ButtonInsert"));
    mRemoveButton = new QPushButton(tr("<"), this);
    mRemoveButton->setObjectName(QStringLiteral("ButtonRemove"));
    mUpButton = new QPushButton(tr("Up"), this);
    mUpButton->setObjectName(QStringLiteral("ButtonUp"));
    mDownButton = new QPushButton(tr("Down"), this);
    mDownButton->setObjectName(QStringLiteral("ButtonDown"));

    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(mInsertButton);
    middle->addWidget(mRemoveButton);
    middle->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addStretch(1);
    right->addWidget(mUpButton);
    right->addWidget(mDownButton);
    right->addStretch(1);
    auto* grid = new QGridLayout(this);
    grid->addWidget(mAvailable, 0, 0);
    grid->addLayout(middle, 0, 1);
    grid->addWidget(mIncluded, 0, 2);
    grid->addLayout(right, 0, 3);

    connect(mInsertButton, SIGNAL(clicked()), this, SLOT(SlotButtonInsertClicked()));
    connect(mRemoveButton, SIGNAL(clicked()), this, SLOT(SlotButtonRemoveClicked()));
    connect(mUpButton, SIGNAL(clicked()), this, SLOT(SlotButtonUpClicked()));
    connect(mDownButton, SIGNAL(clicked()), this, SLOT(SlotButtonDownClicked()));
    connect(mAvailable, SIGNAL(itemSelectionChanged()), this, SLOT(SlotCheckWidgets()));
    connect(mIncluded, SIGNAL(itemSelectionChanged()), this, SLOT(SlotCheckWidgets()));
    connect(mAvailable, SIGNAL(itemDoubleClicked(QListWidgetItem*)), this,
            SLOT(ListWidgetAvailableItemDoubleClicked(QListWidgetItem*)));
    connect(mIncluded, SIGNAL(itemDoubleClicked(QListWidgetItem*)), this,
            SLOT(ListWidgetIncludedItemDoubleClicked(QListWidgetItem*)));
    SlotCheckWidgets();
}

void ListSelectionFrame::SetItems(const QList<Item>& items)
{
    // Included rows stay even when the new list lacks them. The two setters can be called in
    // either order, as each rebuilds the available list.
    mItems = items;
    RebuildAvailable();
}

void ListSelectionFrame::SetIncludedItems(const QList<Item>& items)
{
    mIncluded->clear();
    for (const Item& item : items)
        AppendRow(mIncluded, item);
    RebuildAvailable();
}

QList<ListSelectionFrame::Item> ListSelectionFrame::GetIncludedItems() const
{
    QList<Item> items;
    for (int i = 0; i < mIncluded->count(); ++i)
        items.append(ItemOf(mIncluded->item(i)));
    return items;
}

void ListSelectionFrame::RebuildAvailable()
{
    const QList<Item> included = GetIncludedItems();
    mAvailable->clear();
    for (const Item& item : mItems) {
        // Items match by text and value, so including one of two equal items hides both.
        if (!included.contains(item))
            AppendRow(mAvailable, item);
    }
    SlotCheckWidgets();
}

void ListSelectionFrame::SlotButtonInsertClicked()
{
    for (int i = 0; i < mAvailable->count(); ++i) {
        if (mAvailable->item(i)->isSelected())
            AppendRow(mIncluded, ItemOf(mAvailable->item(i)));
    }
    RebuildAvailable();
    SlotCheckWidgets();
}

void ListSelectionFrame::SlotButtonRemoveClicked()
{
    // Runs backwards because takeItem() shifts the rows behind it; counting up would skip the row
    // that moves into the gap. takeItem() also hands over ownership, hence the delete.
    for (int i = mIncluded->count() - 1; i >= 0; --i) {
        if (mIncluded->item(i)->isSelected())
            delete mIncluded->takeItem(i);
    }
    RebuildAvailable();
    SlotCheckWidgets();
}

void ListSelectionFrame::MoveSelected(bool up)
{
    const int count = mIncluded->count();
    bool unselectedSeen = false;
    // Walks from the edge the rows move towards, so a moved row lands on a place already dealt
    // with. Selected rows packed against that edge stay put until an unselected row has been seen.
    // Moving up with A and C selected in A b C d: A stays, b opens the way, C goes to row 1,
    // giving A C b d.
    for (int step = 0; step < count; ++step) {
        const int row = up ? step : count - 1 - step;
        QListWidgetItem* item = mIncluded->item(row);
        if (!item->isSelected()) {
            unselectedSeen = true;
            continue;
        }
        if (!unselectedSeen)
            continue;
        const int target = up ? row - 1 : row + 1;
        QListWidgetItem* moved = mIncluded->takeItem(row);
        mIncluded->insertItem(target, moved);
        // The selection is lost with takeItem(); restoring it lets a repeated click move the same
        // rows on.
        moved->setSelected(true);
    }
    SlotCheckWidgets();
}

void ListSelectionFrame::SlotButtonUpClicked()
{
    MoveSelected(true);
}

void ListSelectionFrame::SlotButtonDownClicked()
{
    MoveSelected(false);
}

void ListSelectionFrame::SlotCheckWidgets()
{
    mInsertButton->setEnabled(!mAvailable->selectedItems().isEmpty());
    mRemoveButton->setEnabled(!mIncluded->selectedItems().isEmpty());
    const int total = mIncluded->count();
    int selected = 0;
    int lowest = -1;
    int highest = -1;
    for (int i = 0; i < total; ++i) {
        if (!mIncluded->item(i)->isSelected())
            continue;
        ++selected;
        if (lowest < 0)
            lowest = i;
        highest = i;
    }
    bool up = false;
    bool down = false;
    if (selected > 0 && selected < total) {
        // True when the selected rows have no gap. Rows 0 and 2 of 4 give 2 >= 3, false, so Up
        // stays enabled although row 0 is at the top: row 2 can still close up.
        const bool block = selected >= highest - lowest + 1;
        up = lowest > 0 || !block;
        down = highest < total - 1 || !block;
    }
    mUpButton->setEnabled(up);
    mDownButton->setEnabled(down);
}

void ListSelectionFrame::ListWidgetAvailableItemDoubleClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    // Selecting the row makes the insert slot pick it up. That slot's rebuild deletes item, so it
    // can't be used afterwards.
    mAvailable->setCurrentItem(item);
    SlotButtonInsertClicked();
}

void ListSelectionFrame::ListWidgetIncludedItemDoubleClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    // Selected for the remove slot, which deletes item as well.
    mIncluded->setCurrentItem(item);
    SlotButtonRemoveClicked();
}

}  // namespace QemGui
