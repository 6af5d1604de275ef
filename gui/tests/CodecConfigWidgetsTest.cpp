// The encoder preset editors: what a change of a control stores in the
// edited configuration and how the controls then show it.
#include "gui/CodecConfigWidgets.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

#include <functional>

namespace {

using namespace QemGui;
using QemCore::CodecConfigFFMedia;

template <typename Control>
Control* Find(QWidget& widget, const char* name)
{
    auto* control = widget.findChild<Control*>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// Selects the item holding value; its signal starts the widget's update.
void Choose(QWidget& widget, const char* combo, int value)
{
    QComboBox* box = Find<QComboBox>(widget, combo);
    const int index = box->findData(value);
    ASSERT_GE(index, 0) << combo << " offers no " << value;
    box->setCurrentIndex(index);
}

int Shown(QWidget& widget, const char* combo)
{
    return Find<QComboBox>(widget, combo)->currentData().toInt();
}

CodecConfigFFMedia MediaConfig(int preset)
{
    CodecConfigFFMedia config;
    config.SetAdditional("formattype", "mpeg4");
    config.SetAdditional("video", "true");
    config.SetAdditional("audio", "true");
    if (preset)
        config.ApplyUserPreset(preset);
    return config;
}

struct Case {
    const char* name;
    std::function<void()> run;
};

TEST(CodecConfigWidgets, ControlsStoreCheckedValues)
{
    const Case cases[] = {
        {"MPEG-2: leaving I-frames-only mode with no P and B frames gives 15/3",
         [] {
             QemCore::CodecConfigMPEG2 config;
             config.SetGopN(1);
             config.SetGopM(1);
             CodecConfigWidgetMPEG2 widget;
             widget.SetConfig(config);
             QCheckBox* intra = Find<QCheckBox>(widget, "intraOnly");
             EXPECT_TRUE(intra->isChecked());
             EXPECT_FALSE(Find<QSlider>(widget, "anchorSlider")->isEnabled());
             intra->setChecked(false);
             EXPECT_EQ(widget.GetConfig().GetGopN(), 15);
             EXPECT_EQ(widget.GetConfig().GetGopM(), 3);
             EXPECT_FALSE(intra->isChecked());
             EXPECT_EQ(Find<QSpinBox>(widget, "anchorSpin")->value(), 4);
         }},
        {"MPEG-2: P and B counts give N and M, clamped to 27",
         [] {
             CodecConfigWidgetMPEG2 widget;
             Find<QSpinBox>(widget, "anchorSpin")->setValue(8);
             EXPECT_EQ(widget.GetConfig().GetGopN(), 27);
             EXPECT_EQ(widget.GetConfig().GetGopM(), 3);
             Find<QSlider>(widget, "bSlider")->setValue(0);
             EXPECT_EQ(widget.GetConfig().GetGopN(), 9);
             EXPECT_EQ(widget.GetConfig().GetGopM(), 1);
             EXPECT_EQ(Find<QSpinBox>(widget, "bSpin")->value(), 0);
             EXPECT_TRUE(Find<QLineEdit>(widget, "gopStructure")->text().startsWith("I P P"));
         }},
        {"MPEG-2: a minimum above the maximum is swapped; a constant rate keeps its average",
         [] {
             CodecConfigWidgetMPEG2 widget;
             Find<QSlider>(widget, "minSlider")->setValue(2000);  // 20 Mbit/s above 18
             EXPECT_EQ(widget.GetConfig().GetMinBitrate(), 18000000);
             EXPECT_EQ(widget.GetConfig().GetMaxBitrate(), 20000000);
             EXPECT_EQ(widget.GetConfig().GetAverageBitrate(), 18000000);
             EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(widget, "minSpin")->value(), 18.0);

             Choose(widget, "bitrateMode", 1);
             EXPECT_FALSE(Find<QSlider>(widget, "maxSlider")->isEnabled());
             Find<QDoubleSpinBox>(widget, "averageSpin")->setValue(30.004);
             EXPECT_EQ(widget.GetConfig().GetAverageBitrate(), 30000000);  // via the slider
             EXPECT_EQ(widget.GetConfig().GetMaxBitrate(), 20000000);
         }},
        {"MPEG-2: open GOPs store interval 0, closed GOPs at 0 store 1",
         [] {
             QemCore::CodecConfigMPEG2 config;
             config.SetClosedGopInterval(3);
             CodecConfigWidgetMPEG2 widget;
             widget.SetConfig(config);
             EXPECT_EQ(Shown(widget, "gopType"), 0);
             Choose(widget, "gopType", 1);
             EXPECT_EQ(widget.GetConfig().GetClosedGopInterval(), 0);
             EXPECT_FALSE(Find<QSpinBox>(widget, "closedGopInterval")->isEnabled());
             Choose(widget, "gopType", 0);
             EXPECT_EQ(widget.GetConfig().GetClosedGopInterval(), 1);
             EXPECT_TRUE(Find<QSpinBox>(widget, "closedGopInterval")->isEnabled());
         }},
        {"MPEG-2: a preset disables the settings; None goes back to the defaults",
         [] {
             CodecConfigWidgetMPEG2 widget;
             widget.resize(800, 900);
             Choose(widget, "preset", 3);
             EXPECT_EQ(widget.GetConfig().GetPresetIndex(), 3);
             EXPECT_FALSE(Find<QComboBox>(widget, "profile")->isEnabled());
             EXPECT_TRUE(Find<QCheckBox>(widget, "intraOnly")->isChecked());
             EXPECT_TRUE(Find<QLineEdit>(widget, "gopStructure")->text().startsWith("I I I"));
             Choose(widget, "preset", 0);
             EXPECT_TRUE(widget.GetConfig() == QemCore::CodecConfigMPEG2());
             EXPECT_TRUE(Find<QComboBox>(widget, "profile")->isEnabled());
         }},
        {"H.264: High422 turns Slow into Medium, or into Fast when Slow is chosen with it",
         [] {
             CodecConfigWidgetH264 widget;
             EXPECT_EQ(widget.GetConfig().GetSpeedPreset(), 2);
             Choose(widget, "profile", 6);
             EXPECT_EQ(widget.GetConfig().GetProfile(), 6);
             EXPECT_EQ(widget.GetConfig().GetSpeedPreset(), 1);
             EXPECT_EQ(Find<QComboBox>(widget, "speedPreset")->count(), 2);

             CodecConfigWidgetH264 slow;
             QComboBox* profile = Find<QComboBox>(slow, "profile");
             profile->blockSignals(true);
             profile->setCurrentIndex(profile->findData(6));
             profile->blockSignals(false);
             ASSERT_TRUE(QMetaObject::invokeMethod(&slow, "UpdateConfig"));
             EXPECT_EQ(slow.GetConfig().GetSpeedPreset(), 0);
         }},
        {"H.264: a new level takes half its maximum as the average, within the stored maximum",
         [] {
             CodecConfigWidgetH264 widget;
             Choose(widget, "profile", 1);  // Main at level 4.0: 20000 kbit/s
             EXPECT_EQ(widget.GetConfig().GetVideoBitrate(), 10000);
             EXPECT_EQ(widget.GetConfig().GetVideoMaxBitrate(), 20000);
             EXPECT_EQ(Find<QSlider>(widget, "maxSlider")->maximum(), 20000);
             EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(widget, "averageSpin")->value(), 10.0);

             QemCore::CodecConfigH264 config;
             config.SetProfile(1);
             config.SetVideoMaxBitrate(8000);
             widget.SetConfig(config);
             Choose(widget, "level", 10);
             EXPECT_EQ(widget.GetConfig().GetVideoBitrate(), 8000);
             EXPECT_EQ(widget.GetConfig().GetVideoMaxBitrate(), 20000);

             Find<QDoubleSpinBox>(widget, "maxSpin")->setValue(12.345);
             EXPECT_EQ(widget.GetConfig().GetVideoMaxBitrate(), 12345);
             Choose(widget, "rateControl", 3);
             EXPECT_FALSE(Find<QSlider>(widget, "averageSlider")->isEnabled());
         }},
        {"JPEG 2000: no limit disables the rate and keeps the stored rate",
         [] {
             CodecConfigWidgetJPEG2000 widget;
             EXPECT_TRUE(Find<QAbstractButton>(widget, "limited")->isChecked());
             Find<QAbstractButton>(widget, "noLimit")->click();
             EXPECT_TRUE(widget.GetConfig().GetConstantNoLimit());
             EXPECT_EQ(widget.GetConfig().GetConstantBitRate(), 250);
             EXPECT_EQ(widget.GetConfig().GetEffectOption("jp2kratecontrol", "codestreamsize"), "-1");
             EXPECT_FALSE(Find<QSpinBox>(widget, "bitRate")->isEnabled());
             Find<QSpinBox>(widget, "displayLag")->setValue(3);
             EXPECT_EQ(widget.GetConfig().GetEffectOption("vtreditlag", "editlag"), "3");
         }},
        {"MOV: every control stores its key",
         [] {
             QemCore::CodecConfigMOV config;
             config.SetClosedCaptionTrackType(608);
             CodecConfigWidgetMOV widget;
             widget.SetConfig(config);
             EXPECT_EQ(Shown(widget, "closedCaption"), 608);
             EXPECT_EQ(Find<QSpinBox>(widget, "chunkSize")->value(), 262144);
             Find<QCheckBox>(widget, "writeSidecar")->setChecked(true);
             Find<QSpinBox>(widget, "fullInterval")->setValue(12);
             Choose(widget, "packing", 1);
             EXPECT_TRUE(widget.GetConfig().GetWriteSidecar());
             EXPECT_EQ(widget.GetConfig().GetSidecarFullUpdateInterval(), 12);
             EXPECT_EQ(widget.GetConfig().GetPackingPreset(), 1);
             EXPECT_EQ(widget.GetConfig().GetClosedCaptionTrackType(), 608);
         }},
        {"FFmpeg: Proxy disables all but the preset and shows the getters' values",
         [] {
             CodecConfigWidgetFFMedia widget(MediaConfig(CodecConfigFFMedia::Proxy));
             EXPECT_TRUE(Find<QComboBox>(widget, "preset")->isEnabled());
             for (const char* name : {"format", "profile", "averageSlider", "maxSlider", "averageSpin", "maxSpin",
                                      "gopSize", "audioCodec", "audioBitrate"})
                 EXPECT_FALSE(Find<QWidget>(widget, name)->isEnabled()) << name;
             EXPECT_EQ(Find<QSlider>(widget, "averageSlider")->value(), 190);
             EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(widget, "averageSpin")->value(), 1.9);
             EXPECT_EQ(Find<QSlider>(widget, "maxSlider")->value(), 0);
             EXPECT_EQ(Find<QSpinBox>(widget, "gopSize")->value(), -1);
             EXPECT_EQ(Shown(widget, "preset"), CodecConfigFFMedia::Proxy);
         }},
        {"FFmpeg: without a user preset the widget shows and keeps Customized",
         [] {
             CodecConfigWidgetFFMedia widget(MediaConfig(0));
             EXPECT_EQ(Shown(widget, "preset"), CodecConfigFFMedia::Custom);
             EXPECT_TRUE(Find<QSpinBox>(widget, "gopSize")->isEnabled());
             Find<QSpinBox>(widget, "gopSize")->setValue(50);
             EXPECT_EQ(widget.GetConfig().GetAdditional("userpreset"), "custom");
             EXPECT_EQ(widget.GetConfig().GetGopSize(), 50);
             EXPECT_EQ(widget.GetConfig().GetVideoBitrate(), 12500);
         }},
        {"FFmpeg: 2.0049 Mbit/s moves the slider to 200 and stores 2000 kbit/s",
         [] {
             CodecConfigWidgetFFMedia widget(MediaConfig(CodecConfigFFMedia::Custom));
             Find<QDoubleSpinBox>(widget, "averageSpin")->setValue(2.0049);
             EXPECT_EQ(Find<QSlider>(widget, "averageSlider")->value(), 200);
             EXPECT_EQ(widget.GetConfig().GetVideoBitrate(), 2000);
             EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(widget, "averageSpin")->value(), 2.0);
         }},
        {"FFmpeg: a GOP size of -1 stays, 121 becomes 120",
         [] {
             CodecConfigWidgetFFMedia widget(MediaConfig(CodecConfigFFMedia::Custom));
             QSpinBox* gop = Find<QSpinBox>(widget, "gopSize");
             gop->setValue(-1);
             EXPECT_EQ(widget.GetConfig().GetGopSize(), -1);
             gop->setValue(121);
             EXPECT_EQ(widget.GetConfig().GetGopSize(), 120);
         }},
        {"FFmpeg: choosing a Dailies preset writes it; the parts not shown are left alone",
         [] {
             CodecConfigFFMedia config = MediaConfig(CodecConfigFFMedia::Custom);
             config.SetAdditional("audio", "false");
             config.SetAudioBitrate(64);
             CodecConfigWidgetFFMedia widget(config);
             Choose(widget, "preset", CodecConfigFFMedia::DailiesWeb);
             EXPECT_EQ(widget.GetConfig().GetVideoBitrate(), 300);
             EXPECT_EQ(widget.GetConfig().GetVideoMaxBitrate(), 330);
             EXPECT_EQ(widget.GetConfig().GetAudioBitrate(), 64);
             EXPECT_EQ(Find<QComboBox>(widget, "audioBitrate")->count(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

}  // namespace
