// QemGui::TableView: a table view that reports its keys (Delete, Select All,
// Refresh) and row drags, and asks for a header menu per section.
// QemGui::MultiSortHeaderView: a header whose sections sort by several
// columns (Ctrl+click adds a column).
#pragma once

#include "qemcore/SortedSections.h"

#include <QHeaderView>
#include <QList>
#include <QPair>
#include <QTableView>

namespace QemGui {

class TableView : public QTableView {
    Q_OBJECT
public:
    explicit TableView(QWidget* parent = nullptr);

protected:
    // Called for a context-menu request over a header section; the base
    // shows nothing.
    virtual void HeaderMenu(QHeaderView* header, Qt::Orientation orientation, const QPoint& pos, int section);

    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragMoveEvent(QDragMoveEvent* event) override;

signals:
    void DeletePressed();
    void SelectAllPressed();
    void RefreshPressed();
    void ItemMovingStarted();
    void ItemMovingFinished();
    void ItemMoving(int row);

private slots:
    void CustomMenuVertical(QPoint pos);
    void CustomMenuHorizontal(QPoint pos);
};

class MultiSortHeaderView : public QHeaderView {
    Q_OBJECT
public:
    // Sections in sort priority with their orders (the core's list type,
    // which the content system's marker model takes as well).
    typedef QemCore::SortedSectionsList SortedSectionsList;

    explicit MultiSortHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);

    SortedSectionsList GetSortedSections() const { return mSorted; }

signals:
    void SortedSectionsChanged(QemGui::MultiSortHeaderView::SortedSectionsList sections);

private:
    void SectionClicked(int section);

    SortedSectionsList mSorted;
};

}  // namespace QemGui
