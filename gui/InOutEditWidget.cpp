/*
 * Shows the in point, out point and duration that an owner hands it, and turns the user's clicks
 * and edits into signals. Clicks run through StateButton, which doesn't toggle itself, so the
 * click slots see the state before the click and choose between a set and a delete signal. A set
 * request changes nothing on screen: the owner has to answer it with SetInpoint() or
 * SetOutpoint(). Go buttons and frame edits are forwarded signal to signal. The checked state of
 * the buttons is the widget's sole record of which values are set.
 */
#include "gui/InOutEditWidget.h"

#include "gui/TimecodeEdit.h"

#include <QGridLayout>
#include <QPushButton>

namespace QemGui {

namespace {

// A checkable button whose checked state only its owner changes: it shows
// whether a value is set, and a click asks to set or delete it.
class StateButton : public QPushButton {
public:
    StateButton(const QString& text, const QString& name, QWidget* parent) : QPushButton(text, parent)
    {
        setObjectName(name);
        setCheckable(true);
    }

protected:
    // A click calls this before clicked() is emitted; the stock version toggles the button, and
    // the isChecked() tests in the slots would then come out reversed.
    void nextCheckState() override {}
};

}  // namespace

InOutEditWidget::InOutEditWidget(QWidget* parent) : QWidget(parent)
{
    mInButton = new StateButton(tr("In"), QStringLiteral("ButtonIn"), this);
    mOutButton = new StateButton(tr("Out"), QStringLiteral("ButtonOut"), this);
    mDurationButton = new StateButton(tr("Duration"), QStringLiteral("ButtonDuration"), this);
    mGoInButton = new QPushButton(tr("Go"), this);
    mGoInButton->setObjectName(QStringLiteral("ButtonGoIn"));
    mGoOutButton = new QPushButton(tr("Go"), this);
    mGoOutButton->setObjectName(QStringLiteral("ButtonGoOut"));

    mInEdit = new TimecodeEdit(this);
    mInEdit->setObjectName(QStringLiteral("EditIn"));
    mOutEdit = new TimecodeEdit(this);
    mOutEdit->setObjectName(QStringLiteral("EditOut"));
    mDurationEdit = new TimecodeEdit(this);
    mDurationEdit->setObjectName(QStringLiteral("EditDuration"));
    mDurationEdit->SetMode(TimecodeEdit::ModeDelta);
    // A length can't be negative, so the range starts at 0; the upper end is the largest signed
    // 64-bit value.
    mDurationEdit->SetRange(0, 0x7fffffffffffffffLL);
    // Starts disabled to match the unchecked button; toggled(bool) keeps the two in step from here
    // on.
    mDurationEdit->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(mInButton, 0, 0);
    grid->addWidget(mInEdit, 0, 1);
    grid->addWidget(mGoInButton, 0, 2);
    grid->addWidget(mOutButton, 1, 0);
    grid->addWidget(mOutEdit, 1, 1);
    grid->addWidget(mGoOutButton, 1, 2);
    grid->addWidget(mDurationButton, 2, 0);
    grid->addWidget(mDurationEdit, 2, 1);

    connect(mInButton, SIGNAL(clicked()), this, SLOT(SlotButtonInClicked()));
    connect(mOutButton, SIGNAL(clicked()), this, SLOT(SlotButtonOutClicked()));
    connect(mDurationButton, SIGNAL(clicked()), this, SLOT(SlotButtonDurationClicked()));
    connect(mDurationButton, SIGNAL(toggled(bool)), this, SLOT(SlotButtonDeleteDurationClicked(bool)));
    connect(mGoInButton, &QPushButton::clicked, this, &InOutEditWidget::SignalGoIn);
    connect(mGoOutButton, &QPushButton::clicked, this, &InOutEditWidget::SignalGoOut);
    connect(mInEdit, &TimecodeEdit::FrameChanged, this, &InOutEditWidget::SignalFrameInChanged);
    connect(mOutEdit, &TimecodeEdit::FrameChanged, this, &InOutEditWidget::SignalFrameOutChanged);
    connect(mDurationEdit, &TimecodeEdit::FrameChanged, this, &InOutEditWidget::SignalFrameDurationChanged);
}

void InOutEditWidget::SetConverter(QemCore::TimecodeConverter* converter)
{
    mInEdit->SetConverter(converter);
    mOutEdit->SetConverter(converter);
    mDurationEdit->SetConverter(converter);
}

void InOutEditWidget::SetInpoint(long long frame, bool set)
{
    mInEdit->SetFrame(frame);
    mInButton->setChecked(set);
}

void InOutEditWidget::SetOutpoint(long long frame, bool set)
{
    mOutEdit->SetFrame(frame);
    mOutButton->setChecked(set);
}

void InOutEditWidget::SetDuration(long long frame, bool set)
{
    mDurationEdit->SetFrame(frame);
    // A change of state emits toggled(), which enables or disables the duration editor; an
    // unchanged state emits nothing.
    mDurationButton->setChecked(set);
}

void InOutEditWidget::SlotButtonInClicked()
{
    if (!mInButton->isChecked()) {
        emit SignalSetIn();
        return;
    }
    // Unchecked before the signal goes out, so an owner that answers at once with SetInpoint() has
    // the last word.
    mInButton->setChecked(false);
    emit SignalDeleteIn();
}

void InOutEditWidget::SlotButtonOutClicked()
{
    if (!mOutButton->isChecked()) {
        emit SignalSetOut();
        return;
    }
    mOutButton->setChecked(false);
    emit SignalDeleteOut();
}

void InOutEditWidget::SlotButtonDurationClicked()
{
    // An unset duration can't be set from here: the click is ignored, and only SetDuration()
    // checks the button.
    if (!mDurationButton->isChecked())
        return;
    mDurationButton->setChecked(false);
    mDurationEdit->setEnabled(false);
    emit SignalDeleteDuration();
}

void InOutEditWidget::SlotButtonDeleteDurationClicked(bool enable)
{
    mDurationEdit->setEnabled(enable);
}

}  // namespace QemGui
