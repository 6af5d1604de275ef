// The editor widgets of the encoder presets and the audio routing widget.
//
// Each encoder preset editor keeps its own copy of one configuration, shows
// it in its controls (UpdateGui, every control written with its signals
// blocked) and writes every change of a control back through the
// configuration's checking setters (UpdateConfig, which ends with UpdateGui,
// so that the controls show what the configuration really holds). Where a
// number is shown as a slider and as a spin box, UpdateSpins and
// UpdateSliders copy one into the other and then run UpdateConfig.
#pragma once

#include "models/CodecConfigFFMedia.h"
#include "models/CodecConfigH264.h"
#include "models/CodecConfigJPEG2000.h"
#include "models/CodecConfigMOV.h"
#include "models/CodecConfigMPEG2.h"

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace QemGui {

class AudioRoutingWidget : public QWidget {
    Q_OBJECT
public:
    explicit AudioRoutingWidget(QWidget* parent = nullptr) : QWidget(parent) {}
};

// The video and the audio part are shown as the configuration's HasVideo and
// HasAudio say when the widget is built; the widget never touches the
// controls of a part it does not show.
class CodecConfigWidgetFFMedia : public QWidget {
    Q_OBJECT
public:
    explicit CodecConfigWidgetFFMedia(QWidget* parent = nullptr);
    explicit CodecConfigWidgetFFMedia(const QemCore::CodecConfigFFMedia& config, QWidget* parent = nullptr);

    void SetConfig(const QemCore::CodecConfigFFMedia& config);
    const QemCore::CodecConfigFFMedia& GetConfig() const { return mConfig; }

private slots:
    void UpdateGui();
    void UpdateConfig();
    void UpdateSpins();
    void UpdateSliders();

private:
    // The preset code the widget works with: a configuration without a
    // known user preset counts as customized.
    int PresetCode() const;

    QemCore::CodecConfigFFMedia mConfig;
    const bool mVideoShown;
    const bool mAudioShown;
    QComboBox* mPreset;
    QComboBox* mFormat;
    QComboBox* mProfile;
    QSlider* mAverageSlider;
    QSlider* mMaxSlider;
    QDoubleSpinBox* mAverageSpin;
    QDoubleSpinBox* mMaxSpin;
    QSpinBox* mGopSize;
    QComboBox* mAudioCodec;
    QComboBox* mAudioBitrate;
    QWidget* mVideoPart;
    QWidget* mAudioPart;
    QLabel* mFormatLabel;
};

class CodecConfigWidgetH264 : public QWidget {
    Q_OBJECT
public:
    explicit CodecConfigWidgetH264(QWidget* parent = nullptr);

    void SetConfig(const QemCore::CodecConfigH264& config);
    const QemCore::CodecConfigH264& GetConfig() const { return mConfig; }

private slots:
    void UpdateGui();
    void UpdateConfig();
    void UpdateSpins();
    void UpdateSliders();
    void UpdateBitrates();

private:
    QemCore::CodecConfigH264 mConfig;
    QComboBox* mProfile;
    QComboBox* mLevel;
    QComboBox* mChroma;
    QComboBox* mRateControl;
    QComboBox* mSpeedPreset;
    QComboBox* mAudioCodec;
    QComboBox* mAudioBitrate;
    QSlider* mAverageSlider;
    QSlider* mMaxSlider;
    QDoubleSpinBox* mAverageSpin;
    QDoubleSpinBox* mMaxSpin;
    QSpinBox* mGopSize;
};

class CodecConfigWidgetJPEG2000 : public QWidget {
    Q_OBJECT
public:
    explicit CodecConfigWidgetJPEG2000(QWidget* parent = nullptr);

    void SetConfig(const QemCore::CodecConfigJPEG2000& config);
    const QemCore::CodecConfigJPEG2000& GetConfig() const { return mConfig; }

private slots:
    void UpdateGui();
    void UpdateConfig();

private:
    QemCore::CodecConfigJPEG2000 mConfig;
    QCheckBox* mTransform;
    QAbstractButton* mLimited;
    QSpinBox* mBitRate;
    QAbstractButton* mNoLimit;
    QButtonGroup* mLimitGroup;
    QSpinBox* mDisplayLag;
};

class CodecConfigWidgetMOV : public QWidget {
    Q_OBJECT
public:
    explicit CodecConfigWidgetMOV(QWidget* parent = nullptr);

    void SetConfig(const QemCore::CodecConfigMOV& config);
    const QemCore::CodecConfigMOV& GetConfig() const { return mConfig; }

private slots:
    void UpdateConfig();

private:
    void UpdateGui();

    QemCore::CodecConfigMOV mConfig;
    QComboBox* mPacking;
    QComboBox* mClosedCaption;
    QCheckBox* mForceCc;
    QCheckBox* mWriteSidecar;
    QCheckBox* mFinalUpdate;
    QSpinBox* mChunkSize;
    QSpinBox* mDataRate;
    QSpinBox* mIncrementalInterval;
    QSpinBox* mFullInterval;
    QSpinBox* mDurationFallback;
};

class CodecConfigWidgetMPEG2 : public QWidget {
    Q_OBJECT
public:
    explicit CodecConfigWidgetMPEG2(QWidget* parent = nullptr);

    void SetConfig(const QemCore::CodecConfigMPEG2& config);
    const QemCore::CodecConfigMPEG2& GetConfig() const { return mConfig; }

private slots:
    void UpdateGui();
    void UpdateGopStructureText();
    void UpdateConfig();
    void UpdateSpins();
    void UpdateSliders();

private:
    QemCore::CodecConfigMPEG2 mConfig;
    QComboBox* mPreset;
    QComboBox* mProfile;
    QComboBox* mLevel;
    QComboBox* mChromaFormat;
    QComboBox* mBitrateMode;
    QSlider* mAverageSlider;
    QDoubleSpinBox* mAverageSpin;
    QSlider* mMaxSlider;
    QDoubleSpinBox* mMaxSpin;
    QSlider* mMinSlider;
    QDoubleSpinBox* mMinSpin;
    QLineEdit* mGopText;
    QSlider* mAnchorSlider;
    QSpinBox* mAnchorSpin;
    QSlider* mBSlider;
    QSpinBox* mBSpin;
    QCheckBox* mIntraOnly;
    QComboBox* mGopType;
    QSpinBox* mClosedGopInterval;
    QComboBox* mDcPrecision;
    QComboBox* mMotionSearch;
    QComboBox* mAudioBitrate;
};

}  // namespace QemGui
