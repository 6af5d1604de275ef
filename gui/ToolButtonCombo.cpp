/*
 * Shows the chosen action of a menu as the text of a ToolButton. A choice's index is its position
 * in mActions, which only AddItem extends, so actions put into the menu by other means are not
 * choices. A pick in the menu runs SlotMenuActionTriggered, which looks up the sender, shows it
 * through SetCurrentIndex and then signals; SetCurrentIndex alone emits nothing.
 */
#include "gui/ToolButtonCombo.h"

#include "gui/ToolButton.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolTip>

namespace QemGui {

ToolButtonCombo::ToolButtonCombo(const QString& placeholder, QWidget* parent)
    : QWidget(parent), mPlaceholder(placeholder)
{
    mMenu = new QMenu(this);
    mButton = new ToolButton(mMenu, this);
    mButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mButton);
    connect(mButton, &ToolButton::SignalAboutToShowMenu, this, &ToolButtonCombo::SignalAboutToShowMenu);
    connect(mMenu, SIGNAL(hovered(QAction*)), this, SLOT(SlotActionHovered(QAction*)));
    SetCurrentIndex(-1);
}

QAction* ToolButtonCombo::AddItem(const QString& text, const QString& toolTip)
{
    QAction* action = mMenu->addAction(text);
    action->setToolTip(toolTip.isEmpty() ? text : toolTip);
    connect(action, SIGNAL(triggered()), this, SLOT(SlotMenuActionTriggered()));
    mActions.append(action);
    return action;
}

void ToolButtonCombo::SetUpperCase(bool upperCase)
{
    mUpperCase = upperCase;
    // Setting the same index again rewrites the label, or the placeholder at -1, in the new case.
    SetCurrentIndex(mCurrentIndex);
}

void ToolButtonCombo::SetCurrentIndex(int index)
{
    if (index >= 0 && index < mActions.size()) {
        mCurrentIndex = index;
        const QAction* action = mActions.at(index);
        mButton->setText(mUpperCase ? action->text().toUpper() : action->text());
        // AddItem stores the text as the tip of a choice without one; the button leaves out a tip
        // that only repeats its label.
        mButton->setToolTip(action->toolTip() != action->text() ? action->toolTip() : QString());
        return;
    }
    mCurrentIndex = -1;
    mButton->setText(mUpperCase ? mPlaceholder.toUpper() : mPlaceholder);
    mButton->setToolTip(QString());
}

void ToolButtonCombo::SlotMenuActionTriggered()
{
    const int index = mActions.indexOf(qobject_cast<QAction*>(sender()));
    if (index < 0)
        return;
    SetCurrentIndex(index);
    emit SigCurrentIndexChanged();
}

void ToolButtonCombo::SlotActionHovered(QAction* action)
{
    if (!mMenu || !action)
        return;
    // Shown by hand because QMenu does not display its actions' tips by default.
    QToolTip::showText(QCursor::pos(), action->toolTip(), mMenu);
}

}  // namespace QemGui
