#include "gui/CodecConfigWidgets.h"

#include "gui/WidgetFunctions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>

namespace QemGui {

namespace {

using QemCore::CodecChoices;
using QemCore::CodecRange;

// Fills combo with the choices (text, value as user data) and selects the
// item whose data is current, else the first; no signal is emitted.
void FillChoiceCombo(QComboBox* combo, const CodecChoices& choices, int current)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const QemCore::CodecChoice& choice : choices)
        combo->addItem(choice.text, choice.value);
    const int index = combo->findData(current);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// The value of the current item, 0 when its data is no number.
int CurrentChoice(const QComboBox* combo)
{
    bool ok = false;
    const int value = combo->currentData().toInt(&ok);
    return ok ? value : 0;
}

void SetSlider(QSlider* slider, int minimum, int maximum, int value)
{
    const QSignalBlocker blocker(slider);
    slider->setRange(minimum, maximum);
    slider->setValue(value);
}

void SetSliderValue(QSlider* slider, int value)
{
    const QSignalBlocker blocker(slider);
    slider->setValue(value);
}

void SetDoubleSpin(QDoubleSpinBox* spin, double minimum, double maximum, double value)
{
    const QSignalBlocker blocker(spin);
    spin->setRange(minimum, maximum);
    spin->setValue(value);
}

void SetDoubleSpinValue(QDoubleSpinBox* spin, double value)
{
    const QSignalBlocker blocker(spin);
    spin->setValue(value);
}

void SetSpin(QSpinBox* spin, const CodecRange& range, int value)
{
    const QSignalBlocker blocker(spin);
    spin->setRange(range.first, range.second);
    spin->setValue(value);
}

// Rounds a spin box value scaled to a slider's unit.
int ToSlider(double value, double scale)
{
    return static_cast<int>(value * scale + 0.5);
}

template <typename Control>
Control* Named(Control* control, const char* name)
{
    control->setObjectName(QLatin1String(name));
    return control;
}

QSlider* NewSlider(const char* name)
{
    return Named(new QSlider(Qt::Horizontal), name);
}

QDoubleSpinBox* NewDoubleSpin(const char* name, int decimals)
{
    auto* spin = Named(new QDoubleSpinBox, name);
    spin->setDecimals(decimals);
    spin->setSuffix(QStringLiteral(" Mbit/s"));
    return spin;
}

QString Caption(const char* text)
{
    return QCoreApplication::translate("QemGui::CodecConfigWidgets", text);
}

template <typename Receiver, typename Slot>
void OnCombo(QComboBox* combo, Receiver* receiver, Slot slot)
{
    QObject::connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), receiver, slot);
}

template <typename Receiver, typename Slot>
void OnSlider(QSlider* slider, Receiver* receiver, Slot slot)
{
    QObject::connect(slider, &QSlider::valueChanged, receiver, slot);
}

template <typename Receiver, typename Slot>
void OnSpin(QSpinBox* spin, Receiver* receiver, Slot slot)
{
    QObject::connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), receiver, slot);
}

template <typename Receiver, typename Slot>
void OnDoubleSpin(QDoubleSpinBox* spin, Receiver* receiver, Slot slot)
{
    QObject::connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), receiver, slot);
}

// A rate shown twice: its sliders start updateSpins, its spin boxes
// updateSliders.
template <typename Widget>
void ConnectRates(Widget* widget, std::initializer_list<QSlider*> sliders,
                  std::initializer_list<QDoubleSpinBox*> spins, void (Widget::*updateSpins)(),
                  void (Widget::*updateSliders)())
{
    for (QSlider* slider : sliders)
        OnSlider(slider, widget, updateSpins);
    for (QDoubleSpinBox* spin : spins)
        OnDoubleSpin(spin, widget, updateSliders);
}

}  // namespace

// ---------------------------------------------------------------------------
// MPEG-2

CodecConfigWidgetMPEG2::CodecConfigWidgetMPEG2(QWidget* parent)
    : QWidget(parent),
      mPreset(Named(new QComboBox, "preset")),
      mProfile(Named(new QComboBox, "profile")),
      mLevel(Named(new QComboBox, "level")),
      mChromaFormat(Named(new QComboBox, "chromaFormat")),
      mBitrateMode(Named(new QComboBox, "bitrateMode")),
      mAverageSlider(NewSlider("averageSlider")),
      mAverageSpin(NewDoubleSpin("averageSpin", 6)),
      mMaxSlider(NewSlider("maxSlider")),
      mMaxSpin(NewDoubleSpin("maxSpin", 6)),
      mMinSlider(NewSlider("minSlider")),
      mMinSpin(NewDoubleSpin("minSpin", 6)),
      mGopText(Named(new QLineEdit, "gopStructure")),
      mAnchorSlider(NewSlider("anchorSlider")),
      mAnchorSpin(Named(new QSpinBox, "anchorSpin")),
      mBSlider(NewSlider("bSlider")),
      mBSpin(Named(new QSpinBox, "bSpin")),
      mIntraOnly(Named(new QCheckBox(Caption("I frames only")), "intraOnly")),
      mGopType(Named(new QComboBox, "gopType")),
      mClosedGopInterval(Named(new QSpinBox, "closedGopInterval")),
      mDcPrecision(Named(new QComboBox, "dcPrecision")),
      mMotionSearch(Named(new QComboBox, "motionSearch")),
      mAudioBitrate(Named(new QComboBox, "audioBitrate"))
{
    mGopText->setReadOnly(true);
    auto* form = new QFormLayout(this);
    form->addRow(Caption("Preset"), mPreset);
    form->addRow(Caption("Profile"), mProfile);
    form->addRow(Caption("Level"), mLevel);
    form->addRow(Caption("Chroma format"), mChromaFormat);
    form->addRow(Caption("Bit rate mode"), mBitrateMode);
    form->addRow(Caption("Average bit rate"), mAverageSlider);
    form->addRow(QString(), mAverageSpin);
    form->addRow(Caption("Maximum bit rate"), mMaxSlider);
    form->addRow(QString(), mMaxSpin);
    form->addRow(Caption("Minimum bit rate"), mMinSlider);
    form->addRow(QString(), mMinSpin);
    form->addRow(Caption("GOP structure"), mGopText);
    form->addRow(Caption("P frames"), mAnchorSlider);
    form->addRow(QString(), mAnchorSpin);
    form->addRow(Caption("B frames"), mBSlider);
    form->addRow(QString(), mBSpin);
    form->addRow(QString(), mIntraOnly);
    form->addRow(Caption("GOP kind"), mGopType);
    form->addRow(Caption("Closed GOP interval"), mClosedGopInterval);
    form->addRow(Caption("DC precision"), mDcPrecision);
    form->addRow(Caption("Motion search"), mMotionSearch);
    form->addRow(Caption("Audio bit rate"), mAudioBitrate);

    using W = CodecConfigWidgetMPEG2;
    for (QComboBox* combo : {mPreset, mProfile, mLevel, mChromaFormat, mBitrateMode, mGopType, mDcPrecision,
                             mMotionSearch, mAudioBitrate})
        OnCombo(combo, this, &W::UpdateConfig);
    ConnectRates(this, {mAverageSlider, mMaxSlider, mMinSlider, mAnchorSlider, mBSlider},
                 {mAverageSpin, mMaxSpin, mMinSpin}, &W::UpdateSpins, &W::UpdateSliders);
    OnSpin(mAnchorSpin, this, &W::UpdateSliders);
    OnSpin(mBSpin, this, &W::UpdateSliders);
    OnSpin(mClosedGopInterval, this, &W::UpdateConfig);
    connect(mIntraOnly, &QCheckBox::toggled, this, &W::UpdateConfig);
    UpdateGui();
}

void CodecConfigWidgetMPEG2::SetConfig(const QemCore::CodecConfigMPEG2& config)
{
    mConfig = config;
    UpdateGui();
}

void CodecConfigWidgetMPEG2::UpdateGui()
{
    const CodecChoices presets = QemCore::CodecConfigMPEG2::GetPresetNames();
    const bool custom = mConfig.GetPresetIndex() == 0;
    const bool variable = mConfig.GetBitrateMode() != 1;
    const int gopN = mConfig.GetGopN();
    const int gopM = mConfig.GetGopM();
    const int interval = mConfig.GetClosedGopInterval();

    mPreset->setEnabled(!presets.isEmpty());
    for (QWidget* control : std::initializer_list<QWidget*>{mProfile, mLevel, mChromaFormat, mBitrateMode,
                                                             mAverageSlider, mAverageSpin, mIntraOnly, mGopType,
                                                             mDcPrecision, mMotionSearch, mAudioBitrate})
        control->setEnabled(custom);
    for (QWidget* control : std::initializer_list<QWidget*>{mMaxSlider, mMaxSpin, mMinSlider, mMinSpin})
        control->setEnabled(custom && variable);
    for (QWidget* control : std::initializer_list<QWidget*>{mAnchorSlider, mAnchorSpin, mBSlider, mBSpin})
        control->setEnabled(custom && gopN != 1);
    mClosedGopInterval->setEnabled(custom && interval != 0);

    const CodecRange rates = mConfig.GetBitrateRange();
    const auto showRate = [&rates](QSlider* slider, QDoubleSpinBox* spin, int rate) {
        SetSlider(slider, rates.first / 10000, rates.second / 10000, rate / 10000);
        SetDoubleSpin(spin, rates.first / 1000000.0, rates.second / 1000000.0, rate / 1000000.0);
    };

    FillChoiceCombo(mPreset, presets, mConfig.GetPresetIndex());
    FillChoiceCombo(mProfile, mConfig.GetProfileChoices(), mConfig.GetProfile());
    FillChoiceCombo(mLevel, mConfig.GetLevelChoices(), mConfig.GetLevel());
    FillChoiceCombo(mChromaFormat, mConfig.GetChromaFormatChoices(), mConfig.GetChromaFormat());
    FillChoiceCombo(mBitrateMode, mConfig.GetBitrateModeChoices(), mConfig.GetBitrateMode());
    FillChoiceCombo(mGopType, mConfig.GetGopTypeChoices(), interval == 0 ? 1 : 0);
    FillChoiceCombo(mDcPrecision, mConfig.GetDcPrecisionChoices(), mConfig.GetDcPrecision());
    FillChoiceCombo(mMotionSearch, mConfig.GetMotionSearchChoices(), mConfig.GetMotionSearch());
    FillChoiceCombo(mAudioBitrate, mConfig.GetAudioBitrateChoices(), mConfig.GetAudioBitrate());

    showRate(mAverageSlider, mAverageSpin, mConfig.GetAverageBitrate());
    showRate(mMaxSlider, mMaxSpin, mConfig.GetMaxBitrate());
    showRate(mMinSlider, mMinSpin, mConfig.GetMinBitrate());
    UpdateGopStructureText();

    const CodecRange anchors = mConfig.GetPFrameCountRange();
    const CodecRange bFrames = mConfig.GetBFrameCountRange();
    const int anchorCount = gopM > 0 ? gopN / gopM - 1 : 0;
    SetSlider(mAnchorSlider, anchors.first, anchors.second, anchorCount);
    SetSpin(mAnchorSpin, anchors, anchorCount);
    SetSlider(mBSlider, bFrames.first, bFrames.second, gopM - 1);
    SetSpin(mBSpin, bFrames, gopM - 1);
    SetSpin(mClosedGopInterval, mConfig.GetClosedGopIntervalRange(), interval);
    // The I-frames box is set with its signals on, and last, so that the
    // update a change of it starts reads controls that show this
    // configuration.
    mIntraOnly->setChecked(gopN == 1);
}

void CodecConfigWidgetMPEG2::UpdateGopStructureText()
{
    const QFontMetrics metrics(mGopText->font());
    const QString text =
        metrics.elidedText(mConfig.GetGopStructureText(), Qt::ElideRight, std::max(0, mGopText->width() - 3));
    const QSignalBlocker blocker(mGopText);
    mGopText->setText(text);
}

void CodecConfigWidgetMPEG2::UpdateConfig()
{
    mConfig.SetProfile(CurrentChoice(mProfile));
    mConfig.SetLevel(CurrentChoice(mLevel));
    mConfig.SetChromaFormat(CurrentChoice(mChromaFormat));
    mConfig.SetBitrateMode(CurrentChoice(mBitrateMode));
    mConfig.SetBitrates(mMinSlider->value() * 10000, mMaxSlider->value() * 10000, mAverageSlider->value() * 10000);

    mConfig.SetGopN((mAnchorSlider->value() + 1) * (mBSlider->value() + 1));
    mConfig.SetGopM(mBSlider->value() + 1);
    if (mIntraOnly->isChecked()) {
        mConfig.SetGopN(1);
        mConfig.SetGopM(1);
    } else if (mConfig.GetGopN() == 1) {
        mConfig.SetGopN(15);
        mConfig.SetGopM(3);
    }

    mConfig.SetClosedGopInterval(mClosedGopInterval->value());
    if (CurrentChoice(mGopType) != 0)
        mConfig.SetClosedGopInterval(0);
    else if (mConfig.GetClosedGopInterval() == 0)
        mConfig.SetClosedGopInterval(1);

    mConfig.SetDcPrecision(CurrentChoice(mDcPrecision));
    mConfig.SetMotionSearch(CurrentChoice(mMotionSearch));
    mConfig.SetAudioBitrate(CurrentChoice(mAudioBitrate));
    mConfig.SetPresetIndex(CurrentChoice(mPreset));
    UpdateGui();
}

void CodecConfigWidgetMPEG2::UpdateSpins()
{
    SetDoubleSpinValue(mAverageSpin, mAverageSlider->value() * 10000 / 1000000.0);
    SetDoubleSpinValue(mMaxSpin, mMaxSlider->value() * 10000 / 1000000.0);
    SetDoubleSpinValue(mMinSpin, mMinSlider->value() * 10000 / 1000000.0);
    SetSpinBoxValueSilently(mAnchorSpin, mAnchorSlider->value());
    SetSpinBoxValueSilently(mBSpin, mBSlider->value());
    UpdateConfig();
}

void CodecConfigWidgetMPEG2::UpdateSliders()
{
    SetSliderValue(mAverageSlider, ToSlider(mAverageSpin->value(), 100.0));
    SetSliderValue(mMaxSlider, ToSlider(mMaxSpin->value(), 100.0));
    SetSliderValue(mMinSlider, ToSlider(mMinSpin->value(), 100.0));
    SetSliderValue(mAnchorSlider, mAnchorSpin->value());
    SetSliderValue(mBSlider, mBSpin->value());
    UpdateConfig();
}

// ---------------------------------------------------------------------------
// H.264

CodecConfigWidgetH264::CodecConfigWidgetH264(QWidget* parent)
    : QWidget(parent),
      mProfile(Named(new QComboBox, "profile")),
      mLevel(Named(new QComboBox, "level")),
      mChroma(Named(new QComboBox, "chroma")),
      mRateControl(Named(new QComboBox, "rateControl")),
      mSpeedPreset(Named(new QComboBox, "speedPreset")),
      mAudioCodec(Named(new QComboBox, "audioCodec")),
      mAudioBitrate(Named(new QComboBox, "audioBitrate")),
      mAverageSlider(NewSlider("averageSlider")),
      mMaxSlider(NewSlider("maxSlider")),
      mAverageSpin(NewDoubleSpin("averageSpin", 3)),
      mMaxSpin(NewDoubleSpin("maxSpin", 3)),
      mGopSize(Named(new QSpinBox, "gopSize"))
{
    auto* form = new QFormLayout(this);
    form->addRow(Caption("Profile"), mProfile);
    form->addRow(Caption("Level"), mLevel);
    form->addRow(Caption("Chroma"), mChroma);
    form->addRow(Caption("Rate control"), mRateControl);
    form->addRow(Caption("Speed preset"), mSpeedPreset);
    form->addRow(Caption("Audio codec"), mAudioCodec);
    form->addRow(Caption("Audio bit rate"), mAudioBitrate);
    form->addRow(Caption("Average bit rate"), mAverageSlider);
    form->addRow(Caption("Maximum bit rate"), mMaxSlider);
    form->addRow(QString(), mAverageSpin);
    form->addRow(QString(), mMaxSpin);
    form->addRow(Caption("GOP size"), mGopSize);

    using W = CodecConfigWidgetH264;
    OnCombo(mProfile, this, &W::UpdateBitrates);
    OnCombo(mLevel, this, &W::UpdateBitrates);
    for (QComboBox* combo : {mChroma, mRateControl, mSpeedPreset, mAudioCodec, mAudioBitrate})
        OnCombo(combo, this, &W::UpdateConfig);
    ConnectRates(this, {mAverageSlider, mMaxSlider}, {mAverageSpin, mMaxSpin}, &W::UpdateSpins, &W::UpdateSliders);
    OnSpin(mGopSize, this, &W::UpdateConfig);
    UpdateGui();
}

void CodecConfigWidgetH264::SetConfig(const QemCore::CodecConfigH264& config)
{
    mConfig = config;
    UpdateGui();
}

void CodecConfigWidgetH264::UpdateGui()
{
    const bool average = mConfig.GetRateControlMode() == 0;
    for (QWidget* control : std::initializer_list<QWidget*>{mAverageSlider, mMaxSlider, mAverageSpin, mMaxSpin})
        control->setEnabled(average);
    FillChoiceCombo(mProfile, mConfig.GetProfileChoices(), mConfig.GetProfile());
    FillChoiceCombo(mLevel, mConfig.GetLevelChoices(), mConfig.GetLevel());
    FillChoiceCombo(mChroma, mConfig.GetChromaChoices(), mConfig.GetChroma());
    FillChoiceCombo(mRateControl, mConfig.GetRateControlChoices(), mConfig.GetRateControlMode());
    FillChoiceCombo(mSpeedPreset, mConfig.GetSpeedPresetChoices(), mConfig.GetSpeedPreset());
    FillChoiceCombo(mAudioCodec, mConfig.GetAudioCodecChoices(), mConfig.GetAudioCodec());
    FillChoiceCombo(mAudioBitrate, mConfig.GetAudioBitrateChoices(), mConfig.GetAudioBitrate());

    const CodecRange range = mConfig.GetVideoBitrateRange();
    SetDoubleSpin(mAverageSpin, range.first / 1000.0, range.second / 1000.0, mConfig.GetVideoBitrate() / 1000.0);
    SetDoubleSpin(mMaxSpin, range.first / 1000.0, range.second / 1000.0, mConfig.GetVideoMaxBitrate() / 1000.0);
    SetSlider(mAverageSlider, range.first, range.second, mConfig.GetVideoBitrate());
    SetSlider(mMaxSlider, range.first, range.second, mConfig.GetVideoMaxBitrate());
    SetSpin(mGopSize, mConfig.GetGopSizeRange(), mConfig.GetGopSize());
}

void CodecConfigWidgetH264::UpdateConfig()
{
    mConfig.SetProfile(CurrentChoice(mProfile));
    mConfig.SetLevel(CurrentChoice(mLevel));
    mConfig.SetChroma(CurrentChoice(mChroma));
    mConfig.SetRateControlMode(CurrentChoice(mRateControl));
    mConfig.SetSpeedPreset(CurrentChoice(mSpeedPreset));
    mConfig.SetAudioCodec(CurrentChoice(mAudioCodec));
    mConfig.SetAudioBitrate(CurrentChoice(mAudioBitrate));
    // The spin boxes hold whole kbit/s: rounding keeps 12.345 from becoming
    // 12344 through the binary fraction.
    mConfig.SetVideoBitrate(static_cast<int>(std::lround(mAverageSpin->value() * 1000.0)));
    mConfig.SetVideoMaxBitrate(static_cast<int>(std::lround(mMaxSpin->value() * 1000.0)));
    mConfig.SetGopSize(mGopSize->value());
    UpdateGui();
}

void CodecConfigWidgetH264::UpdateSpins()
{
    SetDoubleSpinValue(mAverageSpin, mAverageSlider->value() / 1000.0);
    SetDoubleSpinValue(mMaxSpin, mMaxSlider->value() / 1000.0);
    UpdateConfig();
}

void CodecConfigWidgetH264::UpdateSliders()
{
    SetSliderValue(mAverageSlider, ToSlider(mAverageSpin->value(), 1000.0));
    SetSliderValue(mMaxSlider, ToSlider(mMaxSpin->value(), 1000.0));
    UpdateConfig();
}

void CodecConfigWidgetH264::UpdateBitrates()
{
    const int level = CurrentChoice(mLevel);
    const int profile = CurrentChoice(mProfile);
    mConfig.SetProfile(profile);
    mConfig.SetLevel(level);
    const int maximum = QemCore::CodecConfigH264::GetMaxVideoBitrate(level, profile);
    mConfig.SetVideoBitrate(maximum / 2);
    mConfig.SetVideoMaxBitrate(maximum);
    UpdateGui();
}

// ---------------------------------------------------------------------------
// JPEG 2000

CodecConfigWidgetJPEG2000::CodecConfigWidgetJPEG2000(QWidget* parent)
    : QWidget(parent),
      mTransform(Named(new QCheckBox(Caption("Multiple component transform")), "transform")),
      mLimited(Named(new QRadioButton(Caption("Constant bit rate")), "limited")),
      mBitRate(Named(new QSpinBox, "bitRate")),
      mNoLimit(Named(new QRadioButton(Caption("No limit")), "noLimit")),
      mLimitGroup(new QButtonGroup(this)),
      mDisplayLag(Named(new QSpinBox, "displayLag"))
{
    mBitRate->setRange(1, 10000);
    mBitRate->setSuffix(QStringLiteral(" Mbit/s"));
    mDisplayLag->setRange(0, 1000);
    mLimitGroup->addButton(mLimited);
    mLimitGroup->addButton(mNoLimit);
    auto* form = new QFormLayout(this);
    form->addRow(QString(), mTransform);
    form->addRow(mLimited, mBitRate);
    form->addRow(QString(), mNoLimit);
    form->addRow(Caption("Display lag"), mDisplayLag);

    using W = CodecConfigWidgetJPEG2000;
    connect(mTransform, &QCheckBox::toggled, this, &W::UpdateConfig);
    connect(mLimitGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this, &W::UpdateConfig);
    OnSpin(mBitRate, this, &W::UpdateConfig);
    OnSpin(mDisplayLag, this, &W::UpdateConfig);
    UpdateGui();
}

void CodecConfigWidgetJPEG2000::SetConfig(const QemCore::CodecConfigJPEG2000& config)
{
    mConfig = config;
    UpdateGui();
}

void CodecConfigWidgetJPEG2000::UpdateGui()
{
    const bool noLimit = mConfig.GetConstantNoLimit();
    SetSpinBoxValueSilently(mBitRate, mConfig.GetConstantBitRate());
    SetCheckedSilently(mTransform, mConfig.GetMcTransform());
    SetSpinBoxValueSilently(mDisplayLag, mConfig.GetDisplayLag());
    {
        const QSignalBlocker blocker(mLimitGroup);
        SetCheckedSilently(mNoLimit, noLimit);
        SetCheckedSilently(mLimited, !noLimit);
    }
    mBitRate->setEnabled(!noLimit);
}

void CodecConfigWidgetJPEG2000::UpdateConfig()
{
    mConfig.SetConstantBitRate(mBitRate->value());
    mConfig.SetMcTransform(mTransform->isChecked());
    mConfig.SetConstantNoLimit(mNoLimit->isChecked());
    mConfig.SetDisplayLag(mDisplayLag->value());
    UpdateGui();
}

// ---------------------------------------------------------------------------
// MOV

CodecConfigWidgetMOV::CodecConfigWidgetMOV(QWidget* parent)
    : QWidget(parent),
      mPacking(Named(new QComboBox, "packing")),
      mClosedCaption(Named(new QComboBox, "closedCaption")),
      mForceCc(Named(new QCheckBox(Caption("Force closed-caption track")), "forceCc")),
      mWriteSidecar(Named(new QCheckBox(Caption("Write sidecar file")), "writeSidecar")),
      mFinalUpdate(Named(new QCheckBox(Caption("Final sidecar update")), "finalUpdate")),
      mChunkSize(Named(new QSpinBox, "chunkSize")),
      mDataRate(Named(new QSpinBox, "dataRate")),
      mIncrementalInterval(Named(new QSpinBox, "incrementalInterval")),
      mFullInterval(Named(new QSpinBox, "fullInterval")),
      mDurationFallback(Named(new QSpinBox, "durationFallback"))
{
    auto* form = new QFormLayout(this);
    form->addRow(Caption("Audio tracks"), mPacking);
    form->addRow(Caption("Closed captions"), mClosedCaption);
    form->addRow(QString(), mForceCc);
    form->addRow(QString(), mWriteSidecar);
    form->addRow(QString(), mFinalUpdate);
    form->addRow(Caption("Sidecar chunk size"), mChunkSize);
    form->addRow(Caption("Sidecar data rate"), mDataRate);
    form->addRow(Caption("Incremental update interval"), mIncrementalInterval);
    form->addRow(Caption("Full update interval"), mFullInterval);
    form->addRow(Caption("Duration fallback"), mDurationFallback);

    using W = CodecConfigWidgetMOV;
    OnCombo(mPacking, this, &W::UpdateConfig);
    OnCombo(mClosedCaption, this, &W::UpdateConfig);
    for (QCheckBox* check : {mForceCc, mWriteSidecar, mFinalUpdate})
        connect(check, &QCheckBox::toggled, this, &W::UpdateConfig);
    for (QSpinBox* spin : {mChunkSize, mDataRate, mIncrementalInterval, mFullInterval, mDurationFallback}) {
        spin->setRange(0, INT_MAX);
        OnSpin(spin, this, &W::UpdateConfig);
    }
    UpdateGui();
}

void CodecConfigWidgetMOV::SetConfig(const QemCore::CodecConfigMOV& config)
{
    mConfig = config;
    UpdateGui();
}

void CodecConfigWidgetMOV::UpdateGui()
{
    FillChoiceCombo(mPacking, mConfig.GetPackingPresetChoices(), mConfig.GetPackingPreset());
    FillChoiceCombo(mClosedCaption, mConfig.GetClosedCaptionChoices(), mConfig.GetClosedCaptionTrackType());
    SetCheckedSilently(mForceCc, mConfig.GetForceClosedCaption());
    SetCheckedSilently(mWriteSidecar, mConfig.GetWriteSidecar());
    SetCheckedSilently(mFinalUpdate, mConfig.GetSidecarFinalUpdate());
    SetSpinBoxValueSilently(mChunkSize, mConfig.GetSidecarChunkSize());
    SetSpinBoxValueSilently(mDataRate, mConfig.GetSidecarDataRate());
    SetSpinBoxValueSilently(mIncrementalInterval, mConfig.GetSidecarIncrementalUpdateInterval());
    SetSpinBoxValueSilently(mFullInterval, mConfig.GetSidecarFullUpdateInterval());
    SetSpinBoxValueSilently(mDurationFallback, mConfig.GetSidecarDurationFallback());
}

void CodecConfigWidgetMOV::UpdateConfig()
{
    mConfig.SetPackingPreset(CurrentChoice(mPacking));
    mConfig.SetClosedCaptionTrackType(CurrentChoice(mClosedCaption));
    mConfig.SetForceClosedCaption(mForceCc->isChecked());
    mConfig.SetWriteSidecar(mWriteSidecar->isChecked());
    mConfig.SetSidecarFinalUpdate(mFinalUpdate->isChecked());
    mConfig.SetSidecarChunkSize(mChunkSize->value());
    mConfig.SetSidecarDataRate(mDataRate->value());
    mConfig.SetSidecarIncrementalUpdateInterval(mIncrementalInterval->value());
    mConfig.SetSidecarFullUpdateInterval(mFullInterval->value());
    mConfig.SetSidecarDurationFallback(mDurationFallback->value());
    UpdateGui();
}

// ---------------------------------------------------------------------------
// FFmpeg media

CodecConfigWidgetFFMedia::CodecConfigWidgetFFMedia(QWidget* parent)
    : CodecConfigWidgetFFMedia(QemCore::CodecConfigFFMedia(), parent)
{
}

CodecConfigWidgetFFMedia::CodecConfigWidgetFFMedia(const QemCore::CodecConfigFFMedia& config, QWidget* parent)
    : QWidget(parent),
      mConfig(config),
      mVideoShown(config.HasVideo()),
      mAudioShown(config.HasAudio()),
      mPreset(Named(new QComboBox, "preset")),
      mFormat(Named(new QComboBox, "format")),
      mProfile(Named(new QComboBox, "profile")),
      mAverageSlider(NewSlider("averageSlider")),
      mMaxSlider(NewSlider("maxSlider")),
      mAverageSpin(NewDoubleSpin("averageSpin", 4)),
      mMaxSpin(NewDoubleSpin("maxSpin", 4)),
      mGopSize(Named(new QSpinBox, "gopSize")),
      mAudioCodec(Named(new QComboBox, "audioCodec")),
      mAudioBitrate(Named(new QComboBox, "audioBitrate")),
      mVideoPart(Named(new QGroupBox(Caption("Video")), "videoPart")),
      mAudioPart(Named(new QGroupBox(Caption("Audio")), "audioPart")),
      mFormatLabel(Named(new QLabel(Caption("Container")), "formatLabel"))
{
    auto* top = new QVBoxLayout(this);
    auto* common = new QFormLayout;
    common->addRow(Caption("Preset"), mPreset);
    common->addRow(mFormatLabel, mFormat);
    top->addLayout(common);

    auto* video = new QFormLayout(mVideoPart);
    video->addRow(Caption("Profile"), mProfile);
    video->addRow(Caption("Average bit rate"), mAverageSlider);
    video->addRow(Caption("Maximum bit rate"), mMaxSlider);
    video->addRow(QString(), mAverageSpin);
    video->addRow(QString(), mMaxSpin);
    video->addRow(Caption("GOP size"), mGopSize);
    auto* audio = new QFormLayout(mAudioPart);
    audio->addRow(Caption("Audio codec"), mAudioCodec);
    audio->addRow(Caption("Audio bit rate (kbit/s)"), mAudioBitrate);
    top->addWidget(mVideoPart);
    top->addWidget(mAudioPart);
    mVideoPart->setVisible(mVideoShown);
    mAudioPart->setVisible(mAudioShown);

    using W = CodecConfigWidgetFFMedia;
    for (QComboBox* combo : {mPreset, mFormat, mProfile, mAudioCodec, mAudioBitrate})
        OnCombo(combo, this, &W::UpdateConfig);
    ConnectRates(this, {mAverageSlider, mMaxSlider}, {mAverageSpin, mMaxSpin}, &W::UpdateSpins, &W::UpdateSliders);
    OnSpin(mGopSize, this, &W::UpdateConfig);
    UpdateGui();
}

void CodecConfigWidgetFFMedia::SetConfig(const QemCore::CodecConfigFFMedia& config)
{
    mConfig = config;
    UpdateGui();
}

int CodecConfigWidgetFFMedia::PresetCode() const
{
    const int code = mConfig.GetUserPreset();
    return code == 0 ? QemCore::CodecConfigFFMedia::Custom : code;
}

void CodecConfigWidgetFFMedia::UpdateGui()
{
    const bool custom = PresetCode() == QemCore::CodecConfigFFMedia::Custom;
    mPreset->setEnabled(true);
    mFormat->setEnabled(custom);
    mFormatLabel->setEnabled(custom);
    FillChoiceCombo(mPreset, mConfig.GetUserPresetChoices(), PresetCode());
    FillChoiceCombo(mFormat, mConfig.GetContainerChoices(), mConfig.GetFormat());

    if (mVideoShown) {
        mVideoPart->setEnabled(custom);
        for (QWidget* control : std::initializer_list<QWidget*>{mProfile, mAverageSlider, mMaxSlider, mAverageSpin,
                                                                 mMaxSpin, mGopSize})
            control->setEnabled(custom);
        const CodecRange range = mConfig.GetFFMediaVideoBitrateRange();
        const int average = mConfig.GetVideoBitrate();
        const int maximum = mConfig.GetVideoMaxBitrate();
        FillChoiceCombo(mProfile, mConfig.GetFFMediaProfileChoices(), mConfig.GetProfile());
        SetSlider(mAverageSlider, range.first / 10000, range.second / 10000, average * 1000 / 10000);
        SetSlider(mMaxSlider, range.first / 10000, range.second / 10000, maximum * 1000 / 10000);
        SetDoubleSpin(mAverageSpin, range.first / 1000000.0, range.second / 1000000.0, average * 1000 / 1000000.0);
        SetDoubleSpin(mMaxSpin, range.first / 1000000.0, range.second / 1000000.0, maximum * 1000 / 1000000.0);
        SetSpin(mGopSize, mConfig.GetFFMediaGopSizeRange(), mConfig.GetGopSize());
    }
    if (mAudioShown) {
        mAudioPart->setEnabled(custom);
        mAudioCodec->setEnabled(custom);
        mAudioBitrate->setEnabled(custom);
        FillChoiceCombo(mAudioCodec, mConfig.GetFFMediaAudioCodecChoices(), mConfig.GetAudioCodec());
        FillChoiceCombo(mAudioBitrate, mConfig.GetFFMediaAudioBitrateChoices(), mConfig.GetAudioBitrate());
    }
}

void CodecConfigWidgetFFMedia::UpdateConfig()
{
    mConfig.ApplyUserPreset(CurrentChoice(mPreset));
    if (mConfig.GetUserPreset() == QemCore::CodecConfigFFMedia::Custom) {
        mConfig.SetFormat(CurrentChoice(mFormat));
        if (mVideoShown) {
            mConfig.SetProfile(CurrentChoice(mProfile));
            mConfig.SetVideoBitrates(mAverageSlider->value() * 10, mMaxSlider->value() * 10);
            mConfig.SetGopSize(mGopSize->value());
        }
        if (mAudioShown) {
            mConfig.SetAudioCodec(CurrentChoice(mAudioCodec));
            mConfig.SetAudioBitrate(CurrentChoice(mAudioBitrate));
        }
    }
    UpdateGui();
}

void CodecConfigWidgetFFMedia::UpdateSpins()
{
    if (mVideoShown) {
        SetDoubleSpinValue(mAverageSpin, mAverageSlider->value() * 10000 / 1000000.0);
        SetDoubleSpinValue(mMaxSpin, mMaxSlider->value() * 10000 / 1000000.0);
    }
    UpdateConfig();
}

void CodecConfigWidgetFFMedia::UpdateSliders()
{
    if (mVideoShown) {
        SetSliderValue(mAverageSlider, ToSlider(mAverageSpin->value(), 100.0));
        SetSliderValue(mMaxSlider, ToSlider(mMaxSpin->value(), 100.0));
    }
    UpdateConfig();
}

}  // namespace QemGui
