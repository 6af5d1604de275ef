// Functions that the widgets of the set and the programs' own panels share:
// focus and silent value changes of children, popup placement, menu actions
// and the set's file dialog.
#pragma once

#include <QFileDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QAction;
class QMenu;
class QObject;
class QSpinBox;
class QWidget;

namespace QemGui {

// Gives every descendant widget that takes focus the click-focus policy, so
// that the keyboard tab chain skips the panel; widgets without focus keep it.
void SetChildrenClickFocus(QObject* widget);
// Every descendant widget of object, in Qt's child search order.
QList<QWidget*> FindChildWidgets(QObject* object);

// Change a value without emitting the child's signals; a child whose
// signals were blocked before stays blocked. Null does nothing.
void SetSpinBoxValueSilently(QSpinBox* box, int value);
void SetValueSilently(QSpinBox* box, int value);  // SetSpinBoxValueSilently
void SetCheckedSilently(QAbstractButton* button, bool checked);

// Moves popup to the global position of anchor's position mapped from
// reference, plus (dx, dy). Nothing when any of the three is null.
void MovePopupBeside(QWidget* reference, QWidget* anchor, QWidget* popup, int dx, int dy);

// The options of the set's file dialogs: Qt's own dialog, never the
// platform's.
QFileDialog::Options FileDialogOptions();

// A window-wide action with text, status tip and shortcut (when not empty)
// whose triggered() runs slot of receiver, a child of receiver. Throws
// Exception::pointer_invalid_error for a null receiver.
QAction* CreateAction(QObject* receiver, const QString& text, const char* slot, const QString& statusTip = QString(),
                      const QString& shortcut = QString());
// CreateAction, added to menu. Throws Exception::pointer_invalid_error for a
// null receiver or menu.
QAction* AddMenuAction(QObject* receiver, QMenu* menu, const QString& text, const char* slot,
                       const QString& statusTip = QString(), const QString& shortcut = QString());

// Runs a modal file dialog (fileMode is a QFileDialog::FileMode) and returns
// the first chosen file, empty when cancelled. A file that does not end with
// suffix (compared without case) gets it appended. results, when given, is
// cleared and receives every chosen file by the same rule.
QString OpenFileDialog(const QString& title, int fileMode, const QString& folder = QString(),
                       const QString& nameFilter = QString(), const QString& suffix = QString(),
                       const QString& acceptLabel = QString(), QStringList* results = nullptr);

// Two texts that count only together: each reads empty unless both are
// set, and assignment copies what the accessors read.
class TextPair {
public:
    TextPair() = default;
    TextPair(const QString& first, const QString& second) : mFirst(first), mSecond(second) {}
    TextPair(const TextPair& other) : mFirst(other.GetFirst()), mSecond(other.GetSecond()) {}
    TextPair& operator=(const TextPair& other);

    QString GetFirst() const;
    QString GetSecond() const;
    void SetFirst(const QString& text) { mFirst = text; }
    void SetSecond(const QString& text) { mSecond = text; }

private:
    bool IsComplete() const { return !mFirst.isEmpty() && !mSecond.isEmpty(); }

    QString mFirst;
    QString mSecond;
};

}  // namespace QemGui
