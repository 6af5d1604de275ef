/*
 * Builds a label and a row of exclusive buttons whose group ids serve as indices, so the button
 * group alone holds the selection.
 */
#include "gui/LabelButtonGroup.h"

#include "gui/PushButton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>

namespace QemGui {

LabelButtonGroup::LabelButtonGroup(const QString& label, QWidget* parent) : QWidget(parent)
{
    mLabel = new QLabel(label, this);
    mGroup = new QButtonGroup(this);
    mGroup->setExclusive(true);
    mLayout = new QHBoxLayout(this);
    mLayout->setContentsMargins(0, 0, 0, 0);
    mLayout->addWidget(mLabel);
    connect(mGroup, &QButtonGroup::idClicked, this, &LabelButtonGroup::SigCurrentIndexChanged);
}

int LabelButtonGroup::AddButton(const QString& text)
{
    auto* button = new PushButton(text, this);
    button->setCheckable(true);
    // The count before adding is the next free id: the first button gets 0, the third 2.
    const int index = mGroup->buttons().size();
    mGroup->addButton(button, index);
    mLayout->addWidget(button);
    if (index == 0)
        button->setChecked(true);
    return index;
}

int LabelButtonGroup::GetCurrentIndex() const
{
    // Gives -1 while there is no button.
    return mGroup->checkedId();
}

void LabelButtonGroup::SetCurrentIndex(int index)
{
    // Unknown indices are ignored; setChecked() doesn't emit idClicked, so no signal follows.
    if (QAbstractButton* button = mGroup->button(index))
        button->setChecked(true);
}

}  // namespace QemGui
