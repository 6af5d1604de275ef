/*
 * Turns key presses, drags and header clicks into signals that a listener can act on. Header menu
 * requests pass through the two CustomMenu slots to the virtual HeaderMenu. The sorting header
 * keeps its own list of sections and orders and sends it out after each click; it sorts nothing
 * itself.
 */
#include "gui/TableView.h"

#include "gui/GuiTypes.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QKeyEvent>

namespace QemGui {

TableView::TableView(QWidget* parent) : QTableView(parent)
{
    verticalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(verticalHeader(), SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(CustomMenuVertical(QPoint)));
    connect(horizontalHeader(), SIGNAL(customContextMenuRequested(QPoint)), this,
            SLOT(CustomMenuHorizontal(QPoint)));
}

void TableView::HeaderMenu(QHeaderView*, Qt::Orientation, const QPoint&, int) {}

void TableView::CustomMenuVertical(QPoint pos)
{
    // logicalIndexAt gives -1 where no section lies, so an override of HeaderMenu must expect that
    // value.
    HeaderMenu(verticalHeader(), Qt::Vertical, pos, verticalHeader()->logicalIndexAt(pos));
}

void TableView::CustomMenuHorizontal(QPoint pos)
{
    HeaderMenu(horizontalHeader(), Qt::Horizontal, pos, horizontalHeader()->logicalIndexAt(pos));
}

void TableView::keyPressEvent(QKeyEvent* event)
{
    // Delete with a modifier, such as Shift+Delete, falls through to the base class.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit DeletePressed();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        // The base class selects first, so listeners already see the full selection.
        QTableView::keyPressEvent(event);
        emit SelectAllPressed();
        return;
    }
    if (event->matches(QKeySequence::Refresh) || event->key() == Qt::Key_F5) {
        emit RefreshPressed();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TableView::startDrag(Qt::DropActions supportedActions)
{
    emit ItemMovingStarted();
    // The base call returns after the drag has ended, which places the two signals around it.
    QTableView::startDrag(supportedActions);
    emit ItemMovingFinished();
}

void TableView::dragMoveEvent(QDragMoveEvent* event)
{
    QTableView::dragMoveEvent(event);
    // The row is -1 when the pointer is below the last row.
    emit ItemMoving(rowAt(event->pos().y()));
}

MultiSortHeaderView::MultiSortHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
    RegisterMetaTypes();
    // A plain QHeaderView is not clickable by default and would not emit sectionClicked.
    setSectionsClickable(true);
    connect(this, &QHeaderView::sectionClicked, this, &MultiSortHeaderView::SectionClicked);
}

void MultiSortHeaderView::SectionClicked(int section)
{
    const bool add = QApplication::keyboardModifiers() & Qt::ControlModifier;
    int found = -1;
    for (int i = 0; i < mSorted.size(); ++i) {
        if (mSorted.at(i).first == section)
            found = i;
    }
    if (found >= 0) {
        // A second click on a sorted section turns its order.
        const Qt::SortOrder order =
            mSorted.at(found).second == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        // From {2 ascending, 0 ascending}, Ctrl+click on 0 turns it in place and keeps its
        // priority, while a plain click leaves {0 descending} alone.
        if (add) {
            mSorted[found].second = order;
        } else {
            mSorted = {{section, order}};
        }
    } else if (add) {
        mSorted.append({section, Qt::AscendingOrder});
    } else {
        mSorted = {{section, Qt::AscendingOrder}};
    }
    emit SortedSectionsChanged(mSorted);
}

}  // namespace QemGui
