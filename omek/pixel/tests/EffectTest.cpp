// Effects: the volume effect's gains and routing, the range of an effect,
// and the link counting that shares a chain between holders.

#include "omek/pixel/OmekEffect.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double Gain(const OmekEffect& effect, double position)
{
    OmekEffectValue value;
    EXPECT_TRUE(effect.GetValue(value, 0, position));
    EXPECT_TRUE(value.mValid);
    return value.value.d;
}

TEST(Effect, VolumeGainsFromDecibels)
{
    OmekEffect constant("volume", "vol=0", 100);
    ASSERT_TRUE(constant.IsValid());
    EXPECT_EQ(constant.GetIndex(0), OMEK_AUDIO_EFFECT_VOL);
    EXPECT_TRUE(constant.IsConstant(0));
    EXPECT_EQ(Gain(constant, 0.5), 1.0);

    OmekEffect ramp("Volume", "start=10,vol=0:-145:lin", 100);
    ASSERT_TRUE(ramp.IsValid());
    EXPECT_FALSE(ramp.IsConstant(0));
    EXPECT_TRUE(ramp.IsLinear(0));
    EXPECT_EQ(Gain(ramp, 0), 1.0);
    EXPECT_EQ(Gain(ramp, 1), 0.0);  // -145 dB is below -100 dB
    EXPECT_EQ(Gain(ramp, 0.25), 0.75);

    OmekEffect quiet("volume", "vol=-6", 100);
    EXPECT_EQ(Gain(quiet, 0), std::pow(10.0, -0.3));

    OmekEffect exponential("volume", "vol=0:-145:exp:0", 100);
    QemLog::Capture capture;
    OmekEffectValue value;
    EXPECT_FALSE(exponential.GetValue(value, 0, 0.5));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_effect: OmekEffect::GetValue - f_delta == 0"));
    EXPECT_FALSE(value.mValid);
}

TEST(Effect, VolumeRoutesChannels)
{
    OmekEffect straight("volume", "vol=0", 10);
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(straight.GetAudioMask(c), 1u << c);

    OmekEffect one("volume", "vol=0,chan1=0", 10);
    EXPECT_EQ(one.GetAudioMask(1), 1u);
    EXPECT_EQ(one.GetAudioMask(0), 0u);
    EXPECT_EQ(one.GetAudioMask(2), 0u);

    OmekEffect mix("volume", "vol=0,chan2=0+1", 10);
    EXPECT_EQ(mix.GetAudioMask(2), 3u);

    QemLog::Capture capture;
    OmekEffect bad("volume", "vol=0,chan0=0+x", 10);
    EXPECT_EQ(bad.GetAudioMask(0), 1u);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_effect: OmekEffect::bitmask - illegal channel list"));
}

TEST(Effect, RangeFromOptionsAndClipLength)
{
    OmekEffect single("volume", "vol=0", 1.0);
    EXPECT_EQ(single.GetValue2(), 1);
    OmekEffect offset("volume", "vol=0,start=10", 100);
    EXPECT_EQ(offset.GetValue1(), 10);
    EXPECT_EQ(offset.GetValue2(), 90);
    OmekEffect interval("volume", "vol=0,start=10,interval=20", 100);
    EXPECT_EQ(interval.GetValue2(), 20);
    OmekEffect counted("volume", "vol=0,count=5", 100);
    EXPECT_EQ(counted.GetValue2(), 5);
}

TEST(Effect, EffectsThatCannotBeBuiltAreNotValid)
{
    QemLog::Capture capture;
    OmekEffect unnamed(nullptr, "vol=0", 10);
    EXPECT_FALSE(unnamed.IsValid());
    EXPECT_TRUE(capture.Has("vrel/omek/omek_effect: OmekEffect::OmekEffect - !pName"));
    OmekEffect unknown("nosucheffect", "a=1", 10);
    EXPECT_FALSE(unknown.IsValid());
    OmekEffect noVolume("volume", "", 10);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_effect: OmekEffect::OmekEffect - no 'vol' option found!"));
    EXPECT_EQ(Gain(noVolume, 0), 1.0);
}

TEST(Effect, LinkedChainGoesWithItsLastHolder)
{
    auto* head = new OmekEffect("volume", "vol=0", 10);
    EXPECT_TRUE(head->Append(new OmekEffect("volume", "vol=-6", 10)));
    EXPECT_TRUE(head->Append(new OmekEffect("volume", "vol=-12", 10)));
    ASSERT_NE(head->GetNext(), nullptr);
    ASSERT_NE(head->GetNext()->GetNext(), nullptr);
    EXPECT_EQ(head->Link(), head);

    QemLog::Capture capture;
    head->Unlink();  // one holder left
    EXPECT_EQ(Gain(*head->GetNext(), 0), std::pow(10.0, -0.3));
    head->Unlink();  // the chain goes (checked by the sanitizers)
    EXPECT_TRUE(capture.OmekTexts().empty());
}

}  // namespace
