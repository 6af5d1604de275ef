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

namespace {

// Keyframed values: one parameter of a table effect between and beyond its
// keys.
struct KeyCase {
    const char* effect;
    const char* options;
    double position;
    double expected;  // read as the parameter's type
    bool ok;
    const char* log;  // a line the case logs, or null
};

TEST(Effect, KeyframesBetweenAndOutsideTheKeys)
{
    const KeyCase cases[] = {
        // lin, integer: from + trunc((to - from) t + 0.5)
        {"videoltcdelay", "delay=0:-3:lin", 0.5, -1, true, nullptr},
        {"videoltcdelay", "delay=10:20", 0.25, 13, true, nullptr},
        {"videoltcdelay", "delay=10:20", 2, 30, true, nullptr},  // positions are not limited
        {"videoltcdelay", "delay=10:20:const", 0.5, 10, true, nullptr},
        {"videoltcdelay", "delay=10:20:constant", 0.5, 10, true, nullptr},
        {"videoltcdelay", "delay=10:20:linear", 0.5, 15, true, nullptr},
        {"videoltcdelay", "delay=10:20:inv", 0.5, 0, true, nullptr},
        {"videoltcdelay", "delay=0:10", 1e300, 2147483647, true, nullptr},  // saturates
        // reals
        {"jp2kraster", "renderspeed=1:3", -1, -1, true, nullptr},
        {"jp2kraster", "renderspeed=2:4:inv", 0.5, 1.0 / 3, true, nullptr},
        {"jp2kraster", "renderspeed=0:1:exp", 0.5, (std::exp(0.5) - 1) / (std::exp(1.0) - 1), true, nullptr},
        {"jp2kraster", "renderspeed=0:1:exp:2", 0.5, (std::exp(1.0) - 1) / (std::exp(2.0) - 1), true, nullptr},
        {"jp2kraster", "renderspeed=0:1:exp:0", 0.5, 0, false,
         "vrel/omek/omek_effect: OmekEffect::GetValue - f_delta == 0"},
        {"jp2kraster", "renderspeed=0:1:cos", 0.5, 0, false,
         "vrel/omek/omek_effect: OmekEffect::GetValue - unsupported interpolation function"},
        {"jp2kraster", "renderspeed=0:1:bogus", 0.5, 0.5, true,
         "vrel/omek/omek_effect: get_func - unsupported interpolation function name"},
        {"jp2kraster", "renderspeed=7", 0.9, 7, true, nullptr},
        // splines: natural through pairs, given second derivatives, and one
        // that changes its second derivative at a node
        {"jp2kraster", "renderspeed=0:0:spline:[0,0,1,1]", 0.25, 0.25, true, nullptr},
        {"jp2kraster", "renderspeed=0:0:spline:[0,0,1,1]", 3, 3, true, nullptr},
        {"jp2kraster", "renderspeed=0:0:spline:[0,0,0.5,1,1,0]", 0.5, 1, true, nullptr},
        {"jp2kraster", "renderspeed=0:0:tspline:[0,0,0,1,1,0]", 0.5, 0.5, true, nullptr},
        {"jp2kraster", "renderspeed=0:0:tspline:[0,0,6,1,1,6]", 0.5, -0.25, true, nullptr},
        {"jp2kraster", "renderspeed=0:0:qspline:[0,0,0,0,1,1,6,0]", 0.5, 0.5, true, nullptr},
        {"jp2kraster", "renderspeed=0:0:spline:[0,0,1]", 0.5, 0, false,
         "vrel/omek/omek_effect: OmekEffect::AddParam - mVal[ mArgs ].coeff.mElems % 2"},
        {"jp2kraster", "renderspeed=0:0:spline:[0,0,1,1,0.5,2]", 0.5, 0, false,
         "vrel/omek/omek_effect: OmekEffect::AddParam - OmekSpline::SplineInit() failed"},
        {"jp2kraster", "renderspeed=0:0:spline", 0.5, 0, false,
         "vrel/omek/omek_effect: OmekEffect::GetValue - unsupported interpolation function"},
        // a spline of an integer parameter rounds
        {"videoltcdelay", "delay=0:0:spline:[0,0,1,10]", 0.26, 3, true, nullptr},
        // an increment reads 1.0 whatever its text
        {"wipe", "increment=5", 0.5, 1.0, true, nullptr},
        // a timecode interpolates as its BCD word
        {"vtrgoto", "timecode=01.00.00.00", 0.5, 0x01000000, true, nullptr},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " " + c.options + " at " + std::to_string(c.position));
        QemLog::Capture capture;
        OmekEffect effect(c.effect, c.options, 100);
        ASSERT_TRUE(effect.IsValid());
        OmekEffectValue value;
        EXPECT_EQ(effect.GetValue(value, 0, c.position), c.ok);
        EXPECT_EQ(value.mValid, c.ok);
        if (c.log) {
            EXPECT_TRUE(capture.Has(c.log));
        }
        if (!c.ok)
            continue;
        if (value.mType >= 2 && value.mType <= 5) {
            EXPECT_NEAR(value.value.d, c.expected, 1e-12);
        } else {
            EXPECT_EQ(value.value.i, static_cast<std::int32_t>(c.expected));
        }
    }

    // The mixer's predicates.
    OmekEffect lin("jp2kraster", "renderspeed=1:3", 100);
    EXPECT_TRUE(lin.IsLinear(0));
    EXPECT_FALSE(lin.IsConstant(0));
    OmekEffect spline("jp2kraster", "renderspeed=0:0:spline:[0,0,1,1]", 100);
    EXPECT_FALSE(spline.IsLinear(0));
    EXPECT_EQ(spline.GetFunction(0), 7);
}

TEST(Effect, QuotedValuesAndTheOptionsAfterThem)
{
    // A quoted value may hold ':' and ','; the option after it is found.
    OmekEffect font("burninfont", "name=\"C:\\fonts\\a,b.ttf\"junk,xsize=12,ysize=\"\"", 100);
    ASSERT_EQ(font.GetType(), 3);
    OmekEffectValue value;
    ASSERT_TRUE(font.GetValue(value, 0, 0));
    EXPECT_EQ(value.mType, 10);
    EXPECT_STREQ(value.GetData(), "C:\\fonts\\a,b.ttf");
    EXPECT_EQ(value.mElems, 17);
    ASSERT_TRUE(font.GetValue(value, 1, 0));
    EXPECT_EQ(value.value.i, 12);
    // An empty quoted text is an empty text only for a text parameter.
    EXPECT_FALSE(font.GetValue(value, 2, 0));
    OmekEffect empty("burnin", "text=\"\"", 100);
    ASSERT_TRUE(empty.GetValue(value, 0));
    EXPECT_STREQ(value.GetData(), "");
    EXPECT_EQ(value.mElems, 1);

    // Arrays: bytes must be 0..255, a read that fails ends the list.
    QemLog::Capture capture;
    OmekEffect bytes("vtrrawcmd", "command=[1,256,3]", 100);
    ASSERT_TRUE(bytes.GetValue(value, 0));
    EXPECT_EQ(value.mElems, 1);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_effect: OmekEffect::AddParam - invalid byte value"));
    OmekEffect words("jp2kprecincts", "prec=[4, 5,x]", 100);
    ASSERT_TRUE(words.GetValue(value, 0));
    EXPECT_EQ(value.mElems, 2);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_effect: OmekEffect::AddParam - sscanf() failed"));
    OmekEffect notArray("jp2kprecincts", "prec=4", 100);
    EXPECT_FALSE(notArray.GetValue(value, 0));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_effect: OmekEffect::AddParam - malformed BYTEARRAY parameter"));
}

TEST(Effect, LinkAndUnlinkOfNoEffectDoNothing)
{
    QemLog::Capture capture;
    EXPECT_EQ(OmekEffect::Link(nullptr), nullptr);
    OmekEffect::Unlink(nullptr);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_effect: OmekEffect::Link - !this"));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_effect: OmekEffect::Unlink - !this"));

    auto* effect = new OmekEffect("vtrplay", nullptr, 10);
    EXPECT_EQ(OmekEffect::Link(effect), effect);
    OmekEffect::Unlink(effect);
    OmekEffect::Unlink(effect);  // the last link: gone (checked by the sanitizers)
}

}  // namespace
