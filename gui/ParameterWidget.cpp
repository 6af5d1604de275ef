#include "gui/ParameterWidget.h"

#include "gui/SliderWidget.h"
#include "gui/WidgetFunctions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace QemGui {

QPair<QString, QString> SplitFolderAndFile(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QString(), path};
    return {path.left(slash + 1), path.mid(slash + 1)};
}

namespace {

QHBoxLayout* MakeRow(QWidget* owner)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

}  // namespace

// ---------------------------------------------------------------------------

ParameterWidget::ParameterWidget(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade, QWidget* parent)
    : QWidget(parent), mPid(pid), mFacade(facade), mState(facade.GetState())
{
    RegisterMetaTypes();
}

void ParameterWidget::SetValue(const QVariant& value)
{
    mFacade.SetValue(value);
}

void ParameterWidget::UpdateState(int state)
{
    mState = state;
    emit StateChanged(mPid, mFacade);
}

// ---------------------------------------------------------------------------

ParameterWidgetReadOnly::ParameterWidgetReadOnly(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade,
                                                 QWidget* parent)
    : ParameterWidget(pid, facade, parent)
{
    mLabel = new QLabel(mFacade.GetText(), this);
    MakeRow(this)->addWidget(mLabel);
}

void ParameterWidgetReadOnly::SetValue(const QVariant& value)
{
    ParameterWidget::SetValue(value);
    mLabel->setText(mFacade.GetText());
}

// ---------------------------------------------------------------------------

ParameterWidgetCheck::ParameterWidgetCheck(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade,
                                           const QString& text, QWidget* parent)
    : ParameterWidget(pid, facade, parent)
{
    mCheckBox = new QCheckBox(text, this);
    mCheckBox->setChecked(mFacade.GetValue().toBool());
    MakeRow(this)->addWidget(mCheckBox);
    connect(mCheckBox, SIGNAL(stateChanged(int)), this, SLOT(CheckStateChanged(int)));
}

void ParameterWidgetCheck::SetValue(const QVariant& value)
{
    ParameterWidget::SetValue(value);
    SetCheckedSilently(mCheckBox, value.toBool());
}

void ParameterWidgetCheck::CheckStateChanged(int state)
{
    OnCheckStateChanged(state);
}

void ParameterWidgetCheck::OnCheckStateChanged(int state)
{
    const QVariant value(state == Qt::Checked);
    mFacade.SetValue(value);
    emit ValueChanged(mPid, value);
}

// ---------------------------------------------------------------------------

ParameterWidgetCombo::ParameterWidgetCombo(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade,
                                           QWidget* parent)
    : ParameterWidget(pid, facade, parent)
{
    mComboBox = new QComboBox(this);
    MakeRow(this)->addWidget(mComboBox);
    connect(mComboBox, SIGNAL(activated(int)), this, SLOT(SelectionChanged(int)));
}

void ParameterWidgetCombo::AddChoice(const QString& text, const QVariant& data)
{
    const bool wasBlocked = mComboBox->blockSignals(true);
    mComboBox->addItem(text, data);
    if (data == mFacade.GetValue())
        mComboBox->setCurrentIndex(mComboBox->count() - 1);
    mComboBox->blockSignals(wasBlocked);
}

void ParameterWidgetCombo::SetValue(const QVariant& value)
{
    ParameterWidget::SetValue(value);
    const int index = mComboBox->findData(value);
    if (index >= 0) {
        const bool wasBlocked = mComboBox->blockSignals(true);
        mComboBox->setCurrentIndex(index);
        mComboBox->blockSignals(wasBlocked);
    }
}

void ParameterWidgetCombo::SelectionChanged(int index)
{
    const QVariant data = mComboBox->itemData(index);
    mFacade.SetValue(data);
    emit ValueChanged(mPid, data);
}

// ---------------------------------------------------------------------------

ParameterWidgetSpin::ParameterWidgetSpin(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade,
                                         double minimum, double maximum, QWidget* parent)
    : ParameterWidget(pid, facade, parent)
{
    mSpinBox = new QDoubleSpinBox(this);
    mSpinBox->setRange(minimum, maximum);
    mSpinBox->setKeyboardTracking(false);
    mSpinBox->setValue(mFacade.GetValue().toDouble());
    MakeRow(this)->addWidget(mSpinBox);
    connect(mSpinBox, SIGNAL(valueChanged(double)), this, SLOT(ValueChangedBySpin(double)));
}

void ParameterWidgetSpin::SetValue(const QVariant& value)
{
    ParameterWidget::SetValue(value);
    const bool wasBlocked = mSpinBox->blockSignals(true);
    mSpinBox->setValue(value.toDouble());
    mSpinBox->blockSignals(wasBlocked);
}

void ParameterWidgetSpin::ValueChangedBySpin(double value)
{
    OnSpinValueChanged(value);
}

void ParameterWidgetSpin::OnSpinValueChanged(double value)
{
    mFacade.SetValue(value);
    emit ValueChanged(mPid, QVariant(value));
}

// ---------------------------------------------------------------------------

ParameterWidgetSliderSpin::ParameterWidgetSliderSpin(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade,
                                                     double minimum, double maximum, int scale, QWidget* parent)
    : ParameterWidget(pid, facade, parent), mScale(scale > 0 ? scale : 1)
{
    mSlider = new SliderWidget(this);
    mSlider->SetMinValue(int(std::lround(minimum * mScale)));
    mSlider->SetMaxValue(int(std::lround(maximum * mScale)));
    mSlider->SetStepNormal(1);
    mSpinBox = new QDoubleSpinBox(this);
    mSpinBox->setRange(minimum, maximum);
    mSpinBox->setKeyboardTracking(false);
    auto* row = MakeRow(this);
    row->addWidget(mSlider, 1);
    row->addWidget(mSpinBox, 0);
    SetValue(mFacade.GetValue());
    connect(mSlider, SIGNAL(ValueChanged(VREL_QUAD)), this, SLOT(ValueChangedBySlider(VREL_QUAD)));
    connect(mSpinBox, SIGNAL(valueChanged(double)), this, SLOT(ValueChangedBySpin(double)));
    connect(mSpinBox, SIGNAL(editingFinished()), this, SLOT(SpinEditingFinished()));
}

void ParameterWidgetSliderSpin::SetValue(const QVariant& value)
{
    ParameterWidget::SetValue(value);
    const double v = value.toDouble();
    const bool sliderBlocked = mSlider->blockSignals(true);
    mSlider->SetValue(int(std::lround(v * mScale)));
    mSlider->blockSignals(sliderBlocked);
    const bool spinBlocked = mSpinBox->blockSignals(true);
    mSpinBox->setValue(v);
    mSpinBox->blockSignals(spinBlocked);
}

void ParameterWidgetSliderSpin::ValueChangedBySlider(VREL_QUAD value)
{
    OnSliderValueChanged(value);
}

void ParameterWidgetSliderSpin::ValueChangedBySpin(double value)
{
    OnSpinValueChanged(value);
}

void ParameterWidgetSliderSpin::SpinEditingFinished()
{
    OnSpinEditingFinished();
}

void ParameterWidgetSliderSpin::OnSliderValueChanged(VREL_QUAD value)
{
    const double v = double(value) / mScale;
    const bool wasBlocked = mSpinBox->blockSignals(true);
    mSpinBox->setValue(v);
    mSpinBox->blockSignals(wasBlocked);
    mFacade.SetValue(v);
    emit ValueChanged(mPid, QVariant(v));
}

void ParameterWidgetSliderSpin::OnSpinValueChanged(double value)
{
    const bool wasBlocked = mSlider->blockSignals(true);
    mSlider->SetValue(int(std::lround(value * mScale)));
    mSlider->blockSignals(wasBlocked);
    mFacade.SetValue(value);
    emit ValueChanged(mPid, QVariant(value));
}

void ParameterWidgetSliderSpin::OnSpinEditingFinished()
{
    // The spin box reports typed values when the typing ends; the slider
    // only has to follow.
    const bool wasBlocked = mSlider->blockSignals(true);
    mSlider->SetValue(int(std::lround(mSpinBox->value() * mScale)));
    mSlider->blockSignals(wasBlocked);
}

ParameterWidgetSliderSpinMonochrome::ParameterWidgetSliderSpinMonochrome(const QemRaw::Pid& pid,
                                                                         const QemRaw::ParameterFacade& facade,
                                                                         double minimum, double maximum, int scale,
                                                                         QWidget* parent)
    : ParameterWidgetSliderSpin(pid, facade, minimum, maximum, scale, parent)
{
    mSlider->SetGradientStartColor(SliderWidget::ColorBlack);
    mSlider->SetGradientEndColor(SliderWidget::ColorWhite);
}

ParameterWidgetSliderSpinGradient::ParameterWidgetSliderSpinGradient(const QemRaw::Pid& pid,
                                                                     const QemRaw::ParameterFacade& facade,
                                                                     double minimum, double maximum, int scale,
                                                                     QWidget* parent)
    : ParameterWidgetSliderSpin(pid, facade, minimum, maximum, scale, parent)
{
    mSlider->SetGradientStartColor(SliderWidget::ColorBlue);
    mSlider->SetGradientEndColor(SliderWidget::ColorRed);
}

// ---------------------------------------------------------------------------

ParameterWidgetPathSelection::ParameterWidgetPathSelection(const QemRaw::Pid& pid,
                                                           const QemRaw::ParameterFacade& facade, QWidget* parent)
    : ParameterWidget(pid, facade, parent)
{
    mLineEdit = new QLineEdit(mFacade.GetValue().toString(), this);
    mLineEdit->setReadOnly(true);
    mBrowseButton = new QPushButton(tr("..."), this);
    mBrowseButton->setObjectName(QStringLiteral("ButtonBrowse"));
    auto* row = MakeRow(this);
    row->addWidget(mLineEdit, 1);
    row->addWidget(mBrowseButton, 0);
    connect(mBrowseButton, SIGNAL(clicked()), this, SLOT(ButtonBrowseClicked()));
}

void ParameterWidgetPathSelection::SetValue(const QVariant& value)
{
    ParameterWidget::SetValue(value);
    mLineEdit->setText(value.toString());
}

void ParameterWidgetPathSelection::ButtonBrowseClicked()
{
    const QemRaw::ParameterInterface* parameter = mFacade.GetParameter();
    const QStringList filters = parameter ? parameter->GetDialogFilters() : QStringList();
    const QString title = parameter && !parameter->GetDialogTitle().isEmpty() ? parameter->GetDialogTitle()
                                                                               : tr("Select file");
    const auto split = SplitFolderAndFile(mFacade.GetValue().toString());

    QFileDialog dialog(this, QString(), QString(), QString());
    dialog.setOptions(FileDialogOptions());
    dialog.setWindowTitle(title);
    dialog.setAutoFillBackground(true);
    dialog.setBackgroundRole(QPalette::Base);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    dialog.setDirectory(split.first);
    dialog.selectFile(split.second);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty())
        return;
    const QString file = files.front();
    emit ValueChanged(mPid, QVariant(file));
    mFacade.SetValue(file);
    mLineEdit->setText(file);
    UpdateState(mFacade.GetState());
}

// ---------------------------------------------------------------------------

ParameterGroupWidget::ParameterGroupWidget(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade,
                                           const QString& title, QWidget* parent)
    : ParameterWidget(pid, facade, parent)
{
    mCheckBox = new QCheckBox(title, this);
    mCheckBox->setChecked(mFacade.GetValue().toBool());
    mContainer = new QWidget(this);
    mContainer->setEnabled(mCheckBox->isChecked());
    auto* column = new QVBoxLayout(mContainer);
    column->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mCheckBox);
    layout->addWidget(mContainer);
    connect(mCheckBox, SIGNAL(stateChanged(int)), this, SLOT(CheckStateChanged(int)));
}

void ParameterGroupWidget::AddParameterWidget(ParameterWidget* child)
{
    if (!child)
        return;
    mContainer->layout()->addWidget(child);
    mChildren.append(child);
    connect(child, &ParameterWidget::ValueChanged, this, &ParameterWidget::ValueChanged);
}

void ParameterGroupWidget::SetValue(const QVariant& value)
{
    ParameterWidget::SetValue(value);
    SetCheckedSilently(mCheckBox, value.toBool());
    mContainer->setEnabled(value.toBool());
}

void ParameterGroupWidget::CheckStateChanged(int state)
{
    OnCheckStateChanged(state);
}

void ParameterGroupWidget::OnCheckStateChanged(int state)
{
    const bool checked = state == Qt::Checked;
    mContainer->setEnabled(checked);
    mFacade.SetValue(checked);
    emit ValueChanged(mPid, QVariant(checked));
}

// ---------------------------------------------------------------------------

ParameterSliderGroupWidget::ParameterSliderGroupWidget(const QemRaw::Pid& pid, const QemRaw::ParameterFacade& facade,
                                                       const QString& title, double minimum, double maximum,
                                                       QWidget* parent)
    : ParameterGroupWidget(pid, facade, title, parent)
{
    mGlobal = new ParameterWidgetSliderSpin(pid, QemRaw::ParameterFacade(), minimum, maximum, 100, this);
    mGlobal->setEnabled(mCheckBox->isChecked());
    mContainer->setEnabled(!mCheckBox->isChecked());
    layout()->addWidget(mGlobal);
    connect(mGlobal, SIGNAL(ValueChanged(QemRaw::Pid, QVariant)), this, SLOT(GlobalValueChanged(QemRaw::Pid, QVariant)));
}

void ParameterSliderGroupWidget::AddParameterWidget(ParameterWidget* child)
{
    if (!child)
        return;
    mContainer->layout()->addWidget(child);
    mChildren.append(child);
    connect(child, SIGNAL(ValueChanged(QemRaw::Pid, QVariant)), this, SLOT(ChildValueChanged(QemRaw::Pid, QVariant)));
}

void ParameterSliderGroupWidget::CheckStateChanged(int state)
{
    OnCheckStateChanged(state);
}

void ParameterSliderGroupWidget::OnCheckStateChanged(int state)
{
    const bool linked = state == Qt::Checked;
    mGlobal->setEnabled(linked);
    mContainer->setEnabled(!linked);
    mFacade.SetValue(linked);
    emit ValueChanged(mPid, QVariant(linked));
}

void ParameterSliderGroupWidget::GlobalValueChanged(QemRaw::Pid pid, QVariant value)
{
    OnGlobalValueChanged(pid, value);
}

void ParameterSliderGroupWidget::ChildValueChanged(QemRaw::Pid pid, QVariant value)
{
    OnChildValueChanged(pid, value);
}

void ParameterSliderGroupWidget::OnGlobalValueChanged(const QemRaw::Pid&, const QVariant& value)
{
    for (ParameterWidget* child : mChildren) {
        child->SetValue(value);
        emit ValueChanged(child->GetPid(), value);
    }
}

void ParameterSliderGroupWidget::OnChildValueChanged(const QemRaw::Pid& pid, const QVariant& value)
{
    emit ValueChanged(pid, value);
}

}  // namespace QemGui
