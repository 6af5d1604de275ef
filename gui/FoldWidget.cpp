/*
 * Switches a frame between a single title row and its full contents by fixing its height. Fold and
 * Toggle change mFolded and leave the rest to UpdateFold, which sets the label, icon, content
 * visibility and height from that flag. Folded then reports the state, while Resize carries the
 * height difference so that a container can adjust. The context menu acts through the virtual
 * HideAllSettings and does not fold anything itself.
 */
#include "gui/FoldWidget.h"

#include "gui/BaseStyle.h"
#include "gui/WidgetFunctions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace QemGui {

FoldWidget::FoldWidget(const QString& title, QWidget* parent) : QFrame(parent), mTitle(title)
{
    mFoldButton = new QPushButton(this);
    mFoldButton->setObjectName(QStringLiteral("ButtonFold"));
    mFoldButton->setFixedSize(BaseStyle::GetMetric(3), BaseStyle::GetMetric(3));
    // With this policy Qt emits customContextMenuRequested, which opens the menu below.
    mFoldButton->setContextMenuPolicy(Qt::CustomContextMenu);
    mTitleLabel = new QLabel(this);
    mTitleLabel->setObjectName(QStringLiteral("LabelFoldTitle"));
    mTitleLabel->setFixedHeight(BaseStyle::GetMetric(3));

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(BaseStyle::GetMetric(4));
    header->addWidget(mFoldButton, 0);
    header->addWidget(mTitleLabel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, BaseStyle::GetMetric(4), 0, BaseStyle::GetMetric(4));
    layout->setSpacing(BaseStyle::GetMetric(4));
    layout->addLayout(header);

    connect(mFoldButton, SIGNAL(clicked()), this, SLOT(Toggle()));
    connect(mFoldButton, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(SlotButtonContextMenu(QPoint)));
    // Virtual calls do not reach subclasses during construction, so GetTitle returns the plain
    // mTitle in this first run.
    UpdateFold();
}

void FoldWidget::SetContentWidgets(QWidget* main, QWidget* extra)
{
    mContent = main;
    mExtraContent = extra;
    // The cast relies on the constructor having installed a QVBoxLayout; the header row stays on
    // top and the contents follow it.
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    for (QWidget* widget : {main, extra}) {
        if (widget)
            column->addWidget(widget);
    }
    UpdateFold();
}

void FoldWidget::SetIcons(const QIcon& folded, const QIcon& unfolded)
{
    mFoldedIcon = folded;
    mUnfoldedIcon = unfolded;
    mFoldButton->setIcon(mFolded ? mFoldedIcon : mUnfoldedIcon);
}

QString FoldWidget::GetTitle() const
{
    return mTitle;
}

bool FoldWidget::HideAllSettings(bool)
{
    return false;
}

// An unchanged state returns early without a signal, so a receiver of Folded may call Fold with
// the same value without starting a loop.
void FoldWidget::Fold(bool folded)
{
    if (folded == mFolded)
        return;
    mFolded = folded;
    UpdateFold();
    emit Folded(mFolded);
}

void FoldWidget::Toggle()
{
    mFolded = !mFolded;
    UpdateFold();
    emit Folded(mFolded);
}

void FoldWidget::UpdateFold()
{
    // Painting is held back until the end so that the steps between, with contents already
    // switched but the old height still in force, do not show.
    setUpdatesEnabled(false);
    const QString title = GetTitle();
    if (mFolded)
        mTitleLabel->setText(mTitleLabel->fontMetrics().elidedText(title, Qt::ElideRight, mTitleLabel->width()));
    else
        mTitleLabel->clear();
    int target = 0;
    if (mFolded) {
        mFoldButton->setIcon(mFoldedIcon);
        for (QWidget* widget : {mContent, mExtraContent}) {
            if (widget)
                widget->hide();
        }
        // One header row plus the layout's top and bottom margins: a row of 20 and margins of 4
        // would give 28.
        target = BaseStyle::GetMetric(3) + 2 * BaseStyle::GetMetric(4);
    } else {
        mFoldButton->setIcon(mUnfoldedIcon);
        for (QWidget* widget : {mContent, mExtraContent}) {
            if (widget)
                widget->show();
        }
        // Fixed heights would hold the old one: free them before asking.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        target = minimumSizeHint().height();
    }
    // The old height must be read before setFixedHeight changes it. Folding from 228 to 28 emits
    // Resize(-200), unfolding again emits 200; a hidden frame emits nothing.
    const int old = height();
    setFixedHeight(target);
    if (target != old && !isHidden())
        emit Resize(target - old);
    setUpdatesEnabled(true);
}

void FoldWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The text is cut again from the full title, because the shortened label text could not grow
    // back when the frame widens.
    if (mFolded)
        mTitleLabel->setText(mTitleLabel->fontMetrics().elidedText(GetTitle(), Qt::ElideRight, mTitleLabel->width()));
}

void FoldWidget::SlotShowAllWidgets()
{
    HideAllSettings(false);
}

void FoldWidget::SlotHideAllWidgets()
{
    HideAllSettings(true);
}

void FoldWidget::SlotButtonContextMenu(QPoint pos)
{
    if (!mFoldButton)
        return;
    auto* menu = new QMenu(this);
    if (mFolded)
        AddMenuAction(this, menu, tr("Show all settings"), SLOT(SlotShowAllWidgets()), tr("Show all settings"));
    else
        AddMenuAction(this, menu, tr("Hide all settings"), SLOT(SlotHideAllWidgets()), tr("Hide all settings"));
    // exec blocks until the menu closes and takes global coordinates, while pos is relative to the
    // button.
    menu->exec(mFoldButton->mapToGlobal(pos));
    delete menu;
}

}  // namespace QemGui
