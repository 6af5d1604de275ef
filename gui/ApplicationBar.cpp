#include "gui/ApplicationBar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QTime>

namespace QemGui {

ApplicationTab::ApplicationTab(const QString& text, QWidget* parent) : PushButton(text, parent)
{
    setCheckable(true);
}

ApplicationBar::ApplicationBar(QWidget* parent) : QWidget(parent)
{
    mGroup = new QButtonGroup(this);
    mGroup->setExclusive(true);
    mClockLabel = new QLabel(this);
    mClockLabel->setObjectName(QStringLiteral("LabelClock"));
    mTabLayout = new QHBoxLayout;
    mTabLayout->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(mTabLayout, 0);
    layout->addStretch(1);
    layout->addWidget(mClockLabel, 0);
    connect(mGroup, SIGNAL(idClicked(int)), this, SLOT(SlotTabClicked(int)));
    connect(&mClockTimer, SIGNAL(timeout()), this, SLOT(UpdateClockLabel()));
    mClockTimer.start(1000);
    UpdateClockLabel();
}

int ApplicationBar::AddTab(const QString& text)
{
    auto* tab = new ApplicationTab(text, this);
    const int index = mTabs.size();
    mGroup->addButton(tab, index);
    mTabs.append(tab);
    mTabLayout->addWidget(tab);
    tab->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tab, &QWidget::customContextMenuRequested, this,
            [this, tab](const QPoint& pos) { emit ContextMenu(mTabs.indexOf(tab), tab->mapToGlobal(pos)); });
    return index;
}

void ApplicationBar::SetCurrentIndex(int index)
{
    if (index < 0 || index >= mTabs.size() || !mTabs.at(index))
        return;
    mTabs.at(index)->setChecked(true);
    mCurrentIndex = index;
    emit CurrentIndexChanged(index);
}

void ApplicationBar::SlotTabClicked(int id)
{
    auto* tab = qobject_cast<ApplicationTab*>(mGroup->button(id));
    if (!tab)
        return;
    mCurrentIndex = mTabs.indexOf(tab);
    emit CurrentIndexChanged(mCurrentIndex);
}

void ApplicationBar::UpdateClockLabel()
{
    mClockLabel->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

}  // namespace QemGui
