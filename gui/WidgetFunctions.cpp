/*
 * Wraps Qt steps that panels repeat: walking child widgets, setting values with signals blocked,
 * creating actions and asking for files. AddMenuAction builds on CreateAction, and OpenFileDialog
 * passes each path it returns through WithSuffix. TextPair guards its two texts by reading them
 * through IsComplete.
 */
#include "gui/WidgetFunctions.h"

#include "qemcore/PointerError.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSpinBox>
#include <QWidget>

namespace QemGui {

QList<QWidget*> FindChildWidgets(QObject* object)
{
    if (!object)
        return {};
    return object->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively);
}

void SetChildrenClickFocus(QObject* widget)
{
    for (QWidget* child : FindChildWidgets(widget)) {
        if (child->focusPolicy() != Qt::NoFocus)
            child->setFocusPolicy(Qt::ClickFocus);
    }
}

void SetSpinBoxValueSilently(QSpinBox* box, int value)
{
    if (!box)
        return;
    // Blocking silences the box for every receiver, so whatever mirrors its value has to be
    // updated by the caller.
    const bool wasBlocked = box->blockSignals(true);
    box->setValue(value);
    box->blockSignals(wasBlocked);
}

void SetValueSilently(QSpinBox* box, int value)
{
    SetSpinBoxValueSilently(box, value);
}

void SetCheckedSilently(QAbstractButton* button, bool checked)
{
    if (!button)
        return;
    const bool wasBlocked = button->blockSignals(true);
    button->setChecked(checked);
    button->blockSignals(wasBlocked);
}

void MovePopupBeside(QWidget* reference, QWidget* anchor, QWidget* popup, int dx, int dy)
{
    if (!reference || !anchor || !popup)
        return;
    // pos() is relative to the anchor's parent, so the popup lands at the anchor itself only when
    // reference is that parent.
    popup->move(reference->mapToGlobal(anchor->pos()) + QPoint(dx, dy));
}

QFileDialog::Options FileDialogOptions()
{
    return QFileDialog::DontUseNativeDialog;
}

QAction* CreateAction(QObject* receiver, const QString& text, const char* slot, const QString& statusTip,
                      const QString& shortcut)
{
    if (!receiver)
        throw Exception::pointer_invalid_error();
    auto* action = new QAction(text, receiver);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    action->setShortcutContext(Qt::WindowShortcut);
    action->setStatusTip(statusTip);
    // The slot is matched by its text at run time, so it has to come from SLOT(); a wrong
    // signature compiles and only fails to connect.
    QObject::connect(action, SIGNAL(triggered()), receiver, slot);
    return action;
}

QAction* AddMenuAction(QObject* receiver, QMenu* menu, const QString& text, const char* slot,
                       const QString& statusTip, const QString& shortcut)
{
    // Both are checked before CreateAction, so a null menu leaves no stray action behind on the
    // receiver.
    if (!receiver || !menu)
        throw Exception::pointer_invalid_error();
    QAction* action = CreateAction(receiver, text, slot, statusTip, shortcut);
    menu->addAction(action);
    return action;
}

namespace {

QString WithSuffix(const QString& file, const QString& suffix)
{
    // With suffix ".txt", "a.TXT" stays, "a" becomes "a.txt" and "a.doc" becomes "a.doc.txt". An
    // empty suffix matches every name and adds nothing.
    if (file.endsWith(suffix, Qt::CaseInsensitive))
        return file;
    return file + suffix;
}

}  // namespace

QString OpenFileDialog(const QString& title, int fileMode, const QString& folder, const QString& nameFilter,
                       const QString& suffix, const QString& acceptLabel, QStringList* results)
{
    QFileDialog dialog(nullptr, QString(), QString(), QString());
    // Comes first because it replaces the whole option set and decides which kind of dialog the
    // later settings apply to.
    dialog.setOptions(FileDialogOptions());
    dialog.setFileMode(static_cast<QFileDialog::FileMode>(fileMode));
    dialog.setWindowTitle(title);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setLabelText(QFileDialog::Accept, acceptLabel.isEmpty()
                                                 ? QCoreApplication::translate("QemGui", "Open")
                                                 : acceptLabel);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (!nameFilter.isEmpty())
        dialog.setNameFilter(nameFilter);
    // Cleared before the dialog runs, so cancelling leaves an empty list and not the caller's old
    // entries.
    if (results)
        results->clear();

    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    if (results) {
        for (const QString& file : files)
            results->append(WithSuffix(file, suffix));
    }
    return files.isEmpty() ? QString() : WithSuffix(files.front(), suffix);
}

TextPair& TextPair::operator=(const TextPair& other)
{
    // An incomplete pair arrives as two empty texts: after copying ("a", ""), setting the second
    // text of the copy does not bring "a" back.
    const QString first = other.GetFirst();
    const QString second = other.GetSecond();
    mFirst = first;
    mSecond = second;
    return *this;
}

QString TextPair::GetFirst() const
{
    return IsComplete() ? mFirst : QString();
}

QString TextPair::GetSecond() const
{
    return IsComplete() ? mSecond : QString();
}

}  // namespace QemGui
