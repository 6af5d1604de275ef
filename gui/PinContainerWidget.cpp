/*
 * Builds a side panel whose width follows its pin button. SlotPinned is the one place that reads
 * the pin state and picks the wide or the collapsed geometry; pin clicks and the collapse timer
 * both end there. While unpinned, the panel filters its own events to widen on entry and to start
 * the timer on leaving.
 */
#include "gui/PinContainerWidget.h"

#include "gui/BaseStyle.h"
#include "gui/WidgetFunctions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace QemGui {

namespace {
constexpr int CollapseDelayMs = 500;
constexpr int HeaderSize = 40;
}  // namespace

PinContainerWidget::PinContainerWidget(const QString& title, QWidget* parent) : QWidget(parent, Qt::WindowFlags())
{
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("LabelPlayHeader"));
    titleLabel->setFixedHeight(HeaderSize);

    mFoldButton = new QPushButton(this);
    mFoldButton->setCheckable(true);
    mFoldButton->setChecked(false);
    mFoldButton->setFixedSize(HeaderSize, HeaderSize);
    mFoldButton->setObjectName(QStringLiteral("ButtonHeaderFold"));
    mFoldButton->setToolTip(tr("Fold/Unfold..."));
    connect(mFoldButton, &QPushButton::clicked, this, &PinContainerWidget::SignalFold);

    mPinButton = new QPushButton(this);
    mPinButton->setObjectName(QStringLiteral("ButtonHeaderPin"));
    mPinButton->setFixedSize(HeaderSize, HeaderSize);
    mPinButton->setCheckable(true);
    // Connected before SignalPin, so the new geometry is already set when receivers of that signal
    // run.
    connect(mPinButton, SIGNAL(clicked()), this, SLOT(SlotPinned()));
    connect(mPinButton, &QPushButton::clicked, this, &PinContainerWidget::SignalPin);
    // setChecked does not emit clicked, so SlotPinned has not run when the constructor ends; the
    // width limits start with the first call to it.
    mPinButton->setChecked(true);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    header->addWidget(mFoldButton, 0);
    header->addWidget(titleLabel, 1);
    header->addWidget(mPinButton, 0);

    mContentLayout = new QVBoxLayout;
    mContentLayout->setContentsMargins(0, 0, 0, 0);
    mContentLayout->setSpacing(BaseStyle::GetMetric(6));

    mMainLayout = new QVBoxLayout(this);
    mMainLayout->setContentsMargins(0, 0, 0, 0);
    mMainLayout->setSpacing(BaseStyle::GetMetric(6));
    mMainLayout->addLayout(header, 0);
    mMainLayout->addLayout(mContentLayout, 1);
    mMainLayout->addStretch(0);

    // The filter reads mPinButton, so it is installed only after the button exists.
    installEventFilter(this);

    mCollapseTimer.setSingleShot(true);
    connect(&mCollapseTimer, SIGNAL(timeout()), this, SLOT(SlotPinned()));

    SetChildrenClickFocus(this);
}

PinContainerWidget::~PinContainerWidget()
{
    mCollapseTimer.stop();
}

void PinContainerWidget::AddContentWidget(QWidget* widget)
{
    if (!widget || !mContentLayout)
        return;
    // The layout makes the widget a child of this panel, which then owns it.
    mContentLayout->addWidget(widget, 0);
}

void PinContainerWidget::ApplyPinnedGeometry()
{
    const int margin = BaseStyle::GetMetric(6);
    mMainLayout->setContentsMargins(margin, 0, margin, 0);
    // Both limits must be set, because setFixedWidth in SlotPinned has set both to the strip's
    // width.
    setMinimumWidth(BaseStyle::GetButtonRowWidth(5));
    setMaximumWidth(BaseStyle::GetButtonRowWidth(7));
}

void PinContainerWidget::SlotPinned()
{
    if (mPinButton->isChecked()) {
        ApplyPinnedGeometry();
        return;
    }
    const int margin = BaseStyle::GetMetric(6);
    // The left margin equals the whole fixed width, which leaves no room for the header and
    // content.
    mMainLayout->setContentsMargins(margin, 0, 0, 0);
    setFixedWidth(margin);
}

bool PinContainerWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this)
        return QWidget::eventFilter(watched, event);
    // A pinned panel handles its events normally; for an unpinned one, returning true below ends
    // the handling of the event here.
    if (mPinButton->isChecked())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
        ApplyPinnedGeometry();
        mCollapseTimer.stop();
        return true;
    case QEvent::Leave:
        // Re-entering within the delay stops the timer. If the panel is pinned meanwhile, the
        // timeout finds the button checked and keeps the wide geometry.
        mCollapseTimer.start(CollapseDelayMs);
        return true;
    default:
        return false;
    }
}

}  // namespace QemGui
