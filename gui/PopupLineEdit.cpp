/*
 * Keeps a committed text in mText and moves each edit of the visible line into a modal popup. A
 * change of the visible line is copied to the popup and undone at once, so cancelling needs no
 * clean-up, and only acceptance writes mText and emits EditingFinished.
 */
#include "gui/PopupLineEdit.h"

#include "gui/WidgetFunctions.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace QemGui {

PopupLineEdit::PopupLineEdit(QWidget* parent) : QWidget(parent)
{
    mLineEdit = new QLineEdit(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mLineEdit);

    mPopup = new QDialog(this, Qt::Popup);
    mPopup->setObjectName(QStringLiteral("PopupLineEditDialog"));
    mPopupLineEdit = new QLineEdit(mPopup);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, mPopup);
    auto* column = new QVBoxLayout(mPopup);
    column->addWidget(mPopupLineEdit);
    column->addWidget(buttons);
    connect(buttons, SIGNAL(accepted()), mPopup, SLOT(accept()));
    connect(buttons, SIGNAL(rejected()), mPopup, SLOT(reject()));
    connect(mPopupLineEdit, SIGNAL(returnPressed()), mPopup, SLOT(accept()));
    connect(mLineEdit, SIGNAL(textChanged(QString)), this, SLOT(SlotTextChanged(QString)));
}

void PopupLineEdit::SetText(const QString& text)
{
    mText = text;
    // Blocking keeps other receivers of the visible edit's textChanged quiet too; the earlier
    // blocking state is then restored.
    const bool wasBlocked = mLineEdit->blockSignals(true);
    mLineEdit->setText(text);
    mLineEdit->blockSignals(wasBlocked);
}

void PopupLineEdit::SlotTextChanged(QString text)
{
    if (text == mText)
        return;
    mPopupLineEdit->setText(text);
    mPopupLineEdit->setFocus();
    // The cursor is read before the visible edit is reset, since setText moves it. Typing 5 after
    // a committed "10" opens the popup with "105" and the cursor at 3.
    mPopupLineEdit->setCursorPosition(mLineEdit->cursorPosition());
    mPopupLineEdit->deselect();
    // Back to the committed text; this re-entry finds nothing to do.
    mLineEdit->setText(mText);
    mPopup->ensurePolished();  // the height it will show with
    MovePopupBeside(parentWidget(), this, mPopup, 0, -mPopup->sizeHint().height());
    // exec runs its own event loop, so this slot returns only after the popup has closed.
    if (mPopup->exec() != QDialog::Accepted)
        return;
    mText = mPopupLineEdit->text();
    SetText(mText);
    emit EditingFinished();
}

}  // namespace QemGui
