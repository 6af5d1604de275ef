// QemGui::ListSelectionFrame: moves items between an "available" and an
// "included" list. The available list shows every item of the full list
// that is not included, in the full list's order; the included list keeps
// the user's order, changed with Up and Down.
#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QVariant>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace QemGui {

class ListSelectionFrame : public QFrame {
    Q_OBJECT
public:
    // A text with a user value; equal when both are equal.
    struct Item {
        QString text;
        QVariant value;
        bool operator==(const Item& other) const { return text == other.text && value == other.value; }
    };

    explicit ListSelectionFrame(QWidget* parent = nullptr);

    void SetItems(const QList<Item>& items);
    void SetIncludedItems(const QList<Item>& items);
    // The included items in list order.
    QList<Item> GetIncludedItems() const;

    QListWidget* GetAvailableList() const { return mAvailable; }
    QListWidget* GetIncludedList() const { return mIncluded; }

private slots:
    void SlotButtonInsertClicked();
    void SlotButtonRemoveClicked();
    void SlotButtonUpClicked();
    void SlotButtonDownClicked();
    // Enables the buttons that the selections allow.
    void SlotCheckWidgets();
    void ListWidgetAvailableItemDoubleClicked(QListWidgetItem* item);
    void ListWidgetIncludedItemDoubleClicked(QListWidgetItem* item);

private:
    void RebuildAvailable();
    void MoveSelected(bool up);

    QList<Item> mItems;
    QListWidget* mAvailable = nullptr;
    QListWidget* mIncluded = nullptr;
    QPushButton* mUpButton = nullptr;
    QPushButton* mDownButton = nullptr;
    QPushButton* mInsertButton = nullptr;
    QPushButton* mRemoveButton = nullptr;
};

}  // namespace QemGui
