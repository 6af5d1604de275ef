// The audio routing configuration: defaults, routings with their gain
// bounds, mute and solo in the effective routing, the output mask and the
// XML form.
#include "qemcore/AudioRoutingConfig.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <QDomDocument>

#include <utility>
#include <vector>

namespace {

using QemCore::AudioRoutingConfig;
using QemCore::SoundfieldGroupRoutingConfig;

// The log line of a refused routing is the text of the refusing condition: an id out of range, or
// a pair that exists already.
const char kRefused[] =
    "inputId < 0 || inputId >= mInputSize || outputId < 0 || outputId >= mOutputSize || RoutingExists( inputId, "
    "outputId )";

// (output, input) pairs of a group, in group and list order.
std::vector<std::pair<int, int>> Pairs(const SoundfieldGroupRoutingConfig& group)
{
    std::vector<std::pair<int, int>> pairs;
    // The output comes first in these pairs, while AddRouting and RoutingExists take the input
    // first: AddRouting(2, 1, gain) shows up here as {1, 2}.
    for (const auto& output : group.GetChannels()) {
        for (const auto& routing : output->GetRoutings())
            pairs.emplace_back(output->GetId(), routing.inputId);
    }
    return pairs;
}

std::vector<std::pair<int, int>> Effective(const AudioRoutingConfig& config)
{
    // Handed to GetEffectiveRouting to be filled. It lives until Pairs has copied the result, so
    // the result may refer to it.
    SoundfieldGroupRoutingConfig group;
    return Pairs(config.GetEffectiveRouting(group));
}

TEST(AudioRoutingConfig, NewConfigurationIsMutedAndUnrouted)
{
    AudioRoutingConfig config(2, 2);
    EXPECT_EQ(config.GetActiveOutputMask(), 0u);
    // The second argument tells whether the implied one-to-one routing counts; with false only
    // stored entries do.
    EXPECT_FALSE(config.IsOutputRouted(0, true));   // muted
    EXPECT_FALSE(config.IsOutputRouted(0, false));  // no entry
    EXPECT_TRUE(config.GetInputChannel(1)->IsMuted());
    EXPECT_EQ(config.GetSoloInput(), -1);
    EXPECT_EQ(config.GetSoloOutput(), -1);
    EXPECT_FALSE(config.GetOutputChannel(2));
}

TEST(AudioRoutingConfig, DefaultRoutesOneToOneOnTheCommonChannels)
{
    AudioRoutingConfig config(2, 4);
    config.SetDefault();
    // Two inputs and four outputs have channels 0 and 1 in common, so bits 0 and 1 are set and
    // outputs 2 and 3 stay muted.
    EXPECT_EQ(config.GetActiveOutputMask(), 0x3u);
    EXPECT_EQ(Effective(config), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
    EXPECT_TRUE(config.IsOutputRouted(1, true));
    EXPECT_FALSE(config.IsOutputRouted(2, true));
    EXPECT_FALSE(config.IsOutputRouted(1, false));  // nothing stored
}

TEST(AudioRoutingConfig, AddRoutingClampsTheGainAndRefusesWithItsLogLine)
{
    AudioRoutingConfig config(2, 2);
    QemLog::Capture capture;
    // Gains are limited to -145 .. 6 dB: 20 is stored as 6 and -200 as -145. This counts as
    // success and, as the empty capture below shows, writes no log line.
    EXPECT_TRUE(config.AddRouting(0, 1, 20.0));
    EXPECT_TRUE(config.AddRouting(1, 0, -200.0));
    EXPECT_DOUBLE_EQ(config.GetOutputChannel(1)->GetRoutings().at(0).decibel, 6.0);
    EXPECT_DOUBLE_EQ(config.GetOutputChannel(0)->GetRoutings().at(0).decibel, -145.0);
    EXPECT_TRUE(capture.Entries().empty());

    struct Refused {
        int input, output;
    };
    // The first pair was added above and is refused as a duplicate; each of the others has one id
    // just outside 0 .. 1.
    for (const Refused r : {Refused{0, 1}, Refused{2, 0}, Refused{-1, 0}, Refused{0, 2}, Refused{0, -1}}) {
        // Without this the line of an earlier case would satisfy the check, and the count after
        // the loop would not be 1.
        capture.Clear();
        // Compared after the call, to show that a refusal changes nothing.
        const AudioRoutingConfig before = config;
        EXPECT_FALSE(config.AddRouting(r.input, r.output, 0.0)) << r.input << "->" << r.output;
        EXPECT_TRUE(capture.Has(kRefused));
        EXPECT_TRUE(config == before);
    }
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 2);
    EXPECT_EQ(entries[0].module, "Modify");
    EXPECT_EQ(entries[0].function, "QemCore::AudioRoutingConfig::AddRouting");
    EXPECT_TRUE(config.RoutingExists(0, 1));
    EXPECT_FALSE(config.RoutingExists(1, 1));
}

TEST(AudioRoutingConfig, MuteAndSoloDecideWhatIsHeard)
{
    struct Case {
        const char* what;
        int muteInput, soloInput, muteOutput, soloOutput;  // -1: none
        std::vector<std::pair<int, int>> heard;
    };
    // The expected pairs are (output, input). Muting input 0 empties output 2, which has no other
    // source. With input 2 and output 1 soloed, only the routing that satisfies both is left.
    const Case cases[] = {
        {"all", -1, -1, -1, -1, {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 0}}},
        {"solo input 1", -1, 1, -1, -1, {{0, 1}, {1, 1}}},
        {"solo output 0", -1, -1, -1, 0, {{0, 0}, {0, 1}}},
        {"mute input 0", 0, -1, -1, -1, {{0, 1}, {1, 1}, {1, 2}}},
        {"mute output 1", -1, -1, 1, -1, {{0, 0}, {0, 1}, {2, 0}}},
        {"solo input 2, solo output 1", -1, 2, -1, 1, {{1, 2}}},
    };
    for (const Case& c : cases) {
        AudioRoutingConfig config(3, 3);
        // New channels are muted. SetDefault opens the common ones; without it nothing would be
        // heard in any case.
        config.SetDefault();
        config.AddRouting(0, 0, 0.0);
        config.AddRouting(1, 0, -3.0);
        config.AddRouting(1, 1, 0.0);
        config.AddRouting(2, 1, 0.0);
        config.AddRouting(0, 2, 0.0);
        if (c.muteInput >= 0)
            config.GetInputChannel(c.muteInput)->SetMute(true);
        if (c.soloInput >= 0)
            config.GetInputChannel(c.soloInput)->SetSolo(true);
        if (c.muteOutput >= 0)
            config.GetOutputChannel(c.muteOutput)->SetMute(true);
        if (c.soloOutput >= 0)
            config.GetOutputChannel(c.soloOutput)->SetSolo(true);
        EXPECT_EQ(Effective(config), c.heard) << c.what;
    }
    // Only the first soloed channel counts.
    AudioRoutingConfig config(3, 1);
    // Input 2 is soloed before input 1, and the answer is still 1: the lowest channel number
    // decides, not the order of the calls.
    config.GetInputChannel(2)->SetSolo(true);
    config.GetInputChannel(1)->SetSolo(true);
    EXPECT_EQ(config.GetSoloInput(), 1);
}

TEST(AudioRoutingConfig, OutputMaskWrapsAtThirtyTwo)
{
    AudioRoutingConfig four(2, 4);
    // 0x5 has bits 0 and 2 set. The mask sets the state of all four outputs: a set bit unmutes, a
    // clear one mutes.
    four.SetActiveOutputMask(0x5);
    EXPECT_FALSE(four.GetOutputChannel(0)->IsMuted());
    EXPECT_TRUE(four.GetOutputChannel(1)->IsMuted());
    EXPECT_FALSE(four.GetOutputChannel(2)->IsMuted());
    EXPECT_TRUE(four.GetOutputChannel(3)->IsMuted());
    EXPECT_EQ(four.GetActiveOutputMask(), 0x5u);

    AudioRoutingConfig wide(1, 33);
    // An output uses the bit of its number modulo 32, so output 32 falls on bit 0 while output 31
    // keeps a bit of its own.
    wide.SetActiveOutputMask(0x1);
    EXPECT_FALSE(wide.GetOutputChannel(32)->IsMuted());  // shares bit 0 with output 0
    EXPECT_TRUE(wide.GetOutputChannel(31)->IsMuted());
    wide.SetActiveOutputMask(0);
    // Output 0 is muted here, yet bit 0 reads as set because output 32 is active. With more than
    // 32 outputs the mask cannot tell the two apart.
    wide.GetOutputChannel(32)->SetMute(false);
    EXPECT_EQ(wide.GetActiveOutputMask(), 0x1u);
}

TEST(AudioRoutingConfig, InputSizeDropsAndAddsInputs)
{
    AudioRoutingConfig config(2, 2);
    config.AddRouting(0, 0, 0.0);
    config.AddRouting(1, 1, 0.0);
    // Dropping input 1 also removes the routings that start from it, which leaves output 1 without
    // any; the routing of input 0 is kept.
    config.SetInputSize(1);
    EXPECT_EQ(config.GetInputSize(), 1);
    EXPECT_FALSE(config.GetInputChannel(1));
    EXPECT_TRUE(config.GetOutputChannel(1)->GetRoutings().empty());
    EXPECT_TRUE(config.RoutingExists(0, 0));
    config.SetInputSize(3);
    ASSERT_TRUE(config.GetInputChannel(2));
    // Inputs added by growing start unmuted, unlike those made by the constructor. Input 0 was
    // there all along and keeps its mute.
    EXPECT_FALSE(config.GetInputChannel(2)->IsMuted());
    EXPECT_TRUE(config.GetInputChannel(0)->IsMuted());
    const AudioRoutingConfig before = config;
    // Sizes below 1 are ignored and leave the configuration as it was.
    config.SetInputSize(0);
    config.SetInputSize(-2);
    EXPECT_TRUE(config == before);
}

TEST(AudioRoutingConfig, ReadsTheXmlFormAndItsDefaults)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QByteArray(
        "<audiorouting inputsize=\"2\" outputsize=\"2\">"
        "<routings><routing><input>0</input><output>1</output><decibel>-3</decibel></routing>"
        "<routing><input>0</input><output>1</output><decibel>1</decibel></routing>"
        "<routing><input>5</input><output>0</output></routing>"
        "<routing><output>0</output></routing></routings>"
        "<inputchannels><channel><id>0</id><name>L</name><decibel>-1.5</decibel><mute>false</mute>"
        "<solo>yes</solo></channel><channel><id>1</id><mute>false</mute></channel>"
        "<channel><id>7</id><mute>false</mute></channel></inputchannels>"
        "<outputchannels><channel><id>1</id><mute>false</mute><solo>true</solo></channel></outputchannels>"
        "<unknown/></audiorouting>")));
    // Made with other sizes than the document gives, to show that reading replaces them.
    AudioRoutingConfig config(8, 8);
    QemLog::Capture capture;
    config.ReadXml(document.documentElement());
    EXPECT_EQ(config.GetInputSize(), 2);
    EXPECT_EQ(config.GetOutputSize(), 2);
    // The pair {0, 0} comes from the last entry, which has no input element and is read as input
    // 0. The entry with input 5 is refused, because only inputs 0 and 1 exist.
    EXPECT_EQ(Pairs(*config.GetOutputChannels()), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
    // The first of two entries for the same pair wins: -3 stays and the later 1 is refused.
    EXPECT_DOUBLE_EQ(config.GetOutputChannel(1)->GetRoutings().at(0).decibel, -3.0);
    EXPECT_EQ(capture.CoreTexts().size(), 2u);  // the duplicate and input 5
    const auto input0 = config.GetInputChannel(0);
    EXPECT_EQ(input0->GetName(), "L");
    EXPECT_DOUBLE_EQ(input0->GetDecibel(), -1.5);
    EXPECT_FALSE(input0->IsMuted());
    EXPECT_FALSE(input0->IsSolo());  // neither "true" nor "false"
    EXPECT_TRUE(config.GetOutputChannel(0)->IsMuted());  // not mentioned
    EXPECT_TRUE(config.GetOutputChannel(1)->IsSolo());

    ASSERT_TRUE(document.setContent(QByteArray("<audiorouting/>")));
    // Without attributes there are no inputs and 16 outputs, all muted. Nothing of the previous
    // reading is left.
    config.ReadXml(document.documentElement());
    EXPECT_EQ(config.GetInputSize(), 0);
    EXPECT_EQ(config.GetOutputSize(), 16);
    EXPECT_EQ(config.GetActiveOutputMask(), 0u);
    EXPECT_EQ(config.GetOutputChannels()->GetChannels().size(), 16u);

    const AudioRoutingConfig before = config;
    // A null node is no empty configuration: it changes nothing, whereas the empty element above
    // resets everything.
    config.ReadXml(QDomNode());
    EXPECT_TRUE(config == before);
}

TEST(AudioRoutingConfig, ChannelCountsAboveTheBoundAreRefused)
{
    struct Case {
        const char* xml;
        int inputs, outputs;
        const char* log;
    };
    // A count that cannot be used falls back to the value for a missing one, 0 inputs or 16
    // outputs. Both ends of 0 .. 1024 are accepted, as the last case shows. One bad count does not
    // affect the other.
    const Case cases[] = {
        {"<a inputsize=\"2000000000\" outputsize=\"4\"/>", 0, 4, "inputsize 2000000000 is outside 0 .. 1024"},
        {"<a inputsize=\"2\" outputsize=\"1025\"/>", 2, 16, "outputsize 1025 is outside 0 .. 1024; read as 16"},
        {"<a inputsize=\"-3\" outputsize=\"x\"/>", 0, 16, "inputsize -3 is outside"},
        {"<a inputsize=\"1024\" outputsize=\"0\"/>", 1024, 0, nullptr},
    };
    for (const Case& c : cases) {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QByteArray(c.xml)));
        QemLog::Capture capture;
        AudioRoutingConfig config(1, 1);
        config.ReadXml(document.documentElement());
        EXPECT_EQ(config.GetInputSize(), c.inputs) << c.xml;
        EXPECT_EQ(config.GetOutputSize(), c.outputs) << c.xml;
        // Counts the channels themselves and not just the reported size, so a refused 2000000000
        // must not have created any.
        EXPECT_EQ(static_cast<int>(config.GetInputChannels()->GetChannels().size()), c.inputs);
        // A null log text marks the case with valid counts, which must be read without any log
        // line.
        if (c.log)
            EXPECT_TRUE(capture.HasPart(c.log)) << c.xml;
        else
            EXPECT_TRUE(capture.Entries().empty());
    }
}

TEST(AudioRoutingConfig, XmlRoundTripKeepsTheConfiguration)
{
    AudioRoutingConfig config(2, 3);
    config.AddRouting(0, 1, -3.0);
    // The sum is not exactly 0.3 in binary, and the next gain lies just above the lower bound of
    // -145: both suffer if they are written with few digits.
    config.AddRouting(1, 1, 0.1 + 0.2);
    config.AddRouting(1, 2, -144.999999);
    config.GetInputChannel(0)->SetMute(false);
    // Quotes, angle brackets and the ampersand have a meaning in XML, so the name comes back whole
    // only if they are escaped.
    config.GetInputChannel(1)->SetName("R \"<&>\"");
    config.GetInputChannel(1)->SetSolo(true);
    // Small, but far above the 1e-10 at which gains count as equal, so a value rounded to 0 would
    // fail the comparison.
    config.GetOutputChannel(2)->SetDecibel(-1e-7);

    QDomDocument document;
    QDomElement element = document.createElement("audiorouting");
    document.appendChild(element);
    config.WriteXml(element);
    EXPECT_EQ(element.attribute("inputsize"), "2");
    EXPECT_EQ(element.attribute("outputsize"), "3");
    // Output 0 is still the default channel: not written.
    EXPECT_EQ(element.firstChildElement("outputchannels").elementsByTagName("channel").count(), 2);
    EXPECT_EQ(element.firstChildElement("routings").elementsByTagName("routing").count(), 3);

    AudioRoutingConfig read(1, 1);
    // Copying a QDomDocument shares its tree, so this reads the very nodes written above.
    read.ReadXml(QDomDocument(document).documentElement());
    EXPECT_TRUE(read == config);

    // Gains within 1e-10 dB are equal.
    AudioRoutingConfig close = config;
    const auto output = close.GetOutputChannel(2);
    const double gain = output->GetRoutings().at(0).decibel;
    // A pair that exists cannot be added again, so the old entry is taken out before the shifted
    // gain goes in.
    output->RemoveRouting(1);
    output->AddRouting({1, gain + 1e-12});
    EXPECT_TRUE(close == config);
    EXPECT_TRUE(close.GetOutputChannel(2) != config.GetOutputChannel(2));  // deep copies
    output->RemoveRouting(1);
    // 1e-9 is ten times the tolerance, while the 1e-12 before was a hundredth of it.
    output->AddRouting({1, gain + 1e-9});
    EXPECT_TRUE(close != config);

    config.WriteXml(QDomNode());  // nothing, no crash
}

// Copies of one configuration in several threads, as clips carry them to
// the channel's worker: each thread changes and reads its own copy while
// the others do theirs, round after round, and ends with its own changes
// and none of the others'.
TEST(AudioRoutingConfig, CopiesChangeInTheirOwnThreads)
{
    AudioRoutingConfig original(4, 16);
    original.SetDefault();
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    // Elements of int are separate objects that threads may write at the same time; those of
    // vector<bool> can share a byte and would race.
    std::vector<int> right(kThreads, 0);  // one element a thread
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run.
        threads.emplace_back([&, t] {
            bool ok = true;
            for (int round = 0; round < kRounds && ok; ++round) {
                AudioRoutingConfig mine = original;
                // Threads in the same round use different bits: in round 15 thread 0 takes bit 15
                // and thread 1 wraps to bit 0. A change leaking from one copy into another would
                // show as a wrong mask.
                const std::uint32_t mask = 1u << ((t + round) % 16);
                mine.SetActiveOutputMask(mask);
                mine.GetOutputChannel(t)->SetDecibel(-1.0 * t);
                // A copy of the changed copy has to carry the new mask, not that of the original.
                AudioRoutingConfig again = mine;
                // With 4 inputs and 16 outputs the default opens outputs 0 .. 3, so the original
                // must read 0xF in each round.
                ok = again.GetActiveOutputMask() == mask && mine.GetOutputChannel(t)->GetDecibel() == -1.0 * t &&
                     original.GetActiveOutputMask() == 0xFu;
            }
            right[static_cast<size_t>(t)] = ok ? 1 : 0;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(right[static_cast<size_t>(t)]) << t;
    EXPECT_EQ(original.GetActiveOutputMask(), 0xFu);
}

// A copy shares the channels of the original until either changes; a
// change of one, through its members or the channels it hands out, leaves
// the other as it was.
TEST(AudioRoutingConfig, CopiesShareUntilOneChanges)
{
    AudioRoutingConfig original(2, 4);
    original.SetDefault();
    original.AddRouting(0, 1, -6.0);
    // The non-const getters hand out channels that can be changed, so sharing is looked at through
    // const access here and for the copy below.
    const AudioRoutingConfig& readOnly = original;
    const struct {
        const char* name;
        std::function<void(AudioRoutingConfig&)> change;
    } changes[] = {
        {"a routing", [](AudioRoutingConfig& c) { c.AddRouting(1, 0, -3.0); }},
        {"the active outputs", [](AudioRoutingConfig& c) { c.SetActiveOutputMask(0x8); }},
        {"the inputs", [](AudioRoutingConfig& c) { c.SetInputSize(3); }},
        {"a channel handed out", [](AudioRoutingConfig& c) { c.GetOutputChannel(1)->SetSolo(true); }},
        {"a group handed out", [](AudioRoutingConfig& c) { c.GetInputChannels()->RemoveChannel(0); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        AudioRoutingConfig copy = original;
        const AudioRoutingConfig& copied = copy;
        // Compares the handles and not the contents: equal ones mean that both configurations use
        // the same group.
        EXPECT_EQ(copied.GetOutputChannels(), readOnly.GetOutputChannels()) << "shared until changed";
        EXPECT_EQ(copied.GetInputChannels(), readOnly.GetInputChannels());
        EXPECT_TRUE(copy == original);
        c.change(copy);
        EXPECT_FALSE(copy == original);
        // Expected for each change, even those that touch only the inputs: the inputs and outputs
        // stop being shared together.
        EXPECT_NE(copied.GetOutputChannels(), readOnly.GetOutputChannels());
        // The original is the configuration it was.
        EXPECT_EQ(original.GetActiveOutputMask(), 0x3u);
        // This and the following checks match the changes in the table: an added input, a removed
        // one, a solo and a new routing must not appear in the original.
        EXPECT_EQ(original.GetInputSize(), 2);
        EXPECT_EQ(readOnly.GetInputChannels()->GetChannels().size(), 2u);
        EXPECT_EQ(readOnly.GetSoloOutput(), -1);
        EXPECT_TRUE(original.RoutingExists(0, 1));
        EXPECT_FALSE(original.RoutingExists(1, 0));
    }
    // Two new configurations of one size share the default channels, and
    // changing one changes neither the other nor the next new one.
    AudioRoutingConfig a(0, 16);
    AudioRoutingConfig b(0, 16);
    // The casts select the const getters, so the check itself does not end the sharing.
    EXPECT_EQ(static_cast<const AudioRoutingConfig&>(a).GetOutputChannels(),
              static_cast<const AudioRoutingConfig&>(b).GetOutputChannels());
    a.SetActiveOutputMask(0x1);
    EXPECT_EQ(b.GetActiveOutputMask(), 0u);
    // A configuration made after the change still starts with all outputs muted, so the shared
    // default channels were not written to.
    EXPECT_EQ(AudioRoutingConfig(0, 16).GetActiveOutputMask(), 0u);
}

}  // namespace
