/*
 * Describes which input channels feed which output channels and at what gain: each output channel
 * carries a list of routings, and a configuration holds one group of inputs and one of outputs.
 * Configurations share these groups until one of them changes, so its changing methods call Detach
 * before they touch a channel. Mute and solo leave the stored routings alone; GetEffectiveRouting
 * applies them to a copy. The XML form holds the sizes, the routings and the channels that differ
 * from a default one, and reading lays these over freshly made default groups.
 */
#include "qemcore/AudioRoutingConfig.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/XmlArchive.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace QemAudio {

namespace {

constexpr double kTolerance = 1e-10;

// A value that is not a number is near nothing, itself included, so a channel with such a gain
// would differ from its own copy. AudioRoutingConfig::AddRouting and ReadChannels therefore keep
// it out.
bool Near(double a, double b)
{
    return std::fabs(a - b) < kTolerance;
}

}  // namespace

AudioChannel::~AudioChannel() = default;

bool AudioChannel::operator==(const AudioChannel& other) const
{
    if (mId != other.mId || mMute != other.mMute || mSolo != other.mSolo || !Near(mDecibel, other.mDecibel) ||
        mExtras != other.mExtras || mRoutings.size() != other.mRoutings.size())
        return false;
    // Order counts: the same routings added in another sequence compare as different.
    for (std::size_t i = 0; i < mRoutings.size(); ++i) {
        if (mRoutings[i].inputId != other.mRoutings[i].inputId ||
            !Near(mRoutings[i].decibel, other.mRoutings[i].decibel))
            return false;
    }
    return true;
}

// Takes one routing per input id, which is why RemoveRouting can stop at the first match.
bool AudioChannel::AddRouting(const AudioRouting& routing)
{
    if (HasRoutingFrom(routing.inputId))
        return false;
    mRoutings.push_back(routing);
    return true;
}

bool AudioChannel::RemoveRouting(std::int32_t inputId)
{
    const auto it = std::find_if(mRoutings.begin(), mRoutings.end(),
                                 [inputId](const AudioRouting& r) { return r.inputId == inputId; });
    if (it == mRoutings.end())
        return false;
    mRoutings.erase(it);
    return true;
}

bool AudioChannel::HasRoutingFrom(std::int32_t inputId) const
{
    return std::any_of(mRoutings.begin(), mRoutings.end(),
                       [inputId](const AudioRouting& r) { return r.inputId == inputId; });
}

SoundfieldGroup::~SoundfieldGroup() = default;

SoundfieldGroup::SoundfieldGroup(const SoundfieldGroup& other)
{
    *this = other;
}

// Makes a new object for every channel it takes over, so the two groups share none and can change
// independently. Channels that are not AudioChannelRoutingConfig are left out of the copy.
SoundfieldGroup& SoundfieldGroup::operator=(const SoundfieldGroup& other)
{
    // Copying onto itself would replace the channel objects and cut off callers that hold pointers
    // to them.
    if (this == &other)
        return *this;
    Channels copies;
    for (const auto& channel : other.mChannels) {
        if (const auto* config = dynamic_cast<const QemCore::AudioChannelRoutingConfig*>(channel.get()))
            copies.push_back(std::make_shared<QemCore::AudioChannelRoutingConfig>(*config));
    }
    // Replaced only once all copies exist, so a failed allocation leaves the group as it was.
    mChannels = std::move(copies);
    return *this;
}

bool SoundfieldGroup::operator==(const SoundfieldGroup& other) const
{
    if (mChannels.size() != other.mChannels.size())
        return false;
    for (std::size_t i = 0; i < mChannels.size(); ++i) {
        const AudioChannel* a = mChannels[i].get();
        const AudioChannel* b = other.mChannels[i].get();
        const auto* namedA = dynamic_cast<const QemCore::AudioChannelRoutingConfig*>(a);
        const auto* namedB = dynamic_cast<const QemCore::AudioChannelRoutingConfig*>(b);
        // Two named channels are compared with their names, two plain ones without; a named and a
        // plain one are never equal.
        const bool equal = namedA && namedB ? *namedA == *namedB : !namedA && !namedB && *a == *b;
        if (!equal)
            return false;
    }
    return true;
}

std::shared_ptr<AudioChannel> SoundfieldGroup::GetChannel(std::int32_t id) const
{
    for (const auto& channel : mChannels) {
        if (channel->GetId() == id)
            return channel;
    }
    return {};
}

// Refuses null and an id that is already taken. The other methods rely on this when they use
// channels without a null test and stop at the first id found.
bool SoundfieldGroup::AddChannel(const std::shared_ptr<AudioChannel>& channel)
{
    if (!channel || GetChannel(channel->GetId()))
        return false;
    mChannels.push_back(channel);
    return true;
}

bool SoundfieldGroup::RemoveChannel(std::int32_t id)
{
    const auto it = std::find_if(mChannels.begin(), mChannels.end(),
                                 [id](const std::shared_ptr<AudioChannel>& c) { return c->GetId() == id; });
    if (it == mChannels.end())
        return false;
    mChannels.erase(it);
    return true;
}

bool SoundfieldGroup::HasRoutings() const
{
    for (const auto& channel : mChannels) {
        for (const AudioRouting& routing : channel->GetRoutings()) {
            // Routings with a negative input id do not count, so a group that has only those is
            // treated as unrouted.
            if (routing.inputId >= 0)
                return true;
        }
    }
    return false;
}

}  // namespace QemAudio

namespace QemCore {

namespace {

const char kModule[] = "Modify";

void LogRouting(const char* text, const char* function)
{
    // File and line are those of this helper, so the function name passed in is what tells the
    // callers apart.
    Log(LogWarning, 0, kModule, text, __FILE__, __LINE__, function);
}

std::shared_ptr<SoundfieldGroupRoutingConfig> MakeDefaultGroup(std::int32_t size)
{
    auto group = std::make_shared<SoundfieldGroupRoutingConfig>();
    for (std::int32_t id = 0; id < size; ++id)
        group->AddChannel(std::make_shared<AudioChannelRoutingConfig>(id));
    return group;
}

// A group of default channels. The common sizes are made once and shared
// by every configuration that has not changed them (a new clip has one).
std::shared_ptr<SoundfieldGroupRoutingConfig> DefaultGroup(std::int32_t size)
{
    constexpr std::int32_t kShared = 32;
    // This list keeps a reference to each group for good. A configuration using one is therefore
    // never its only holder, and Detach copies the group before a change instead of altering the
    // default for everybody.
    static const std::vector<std::shared_ptr<SoundfieldGroupRoutingConfig>> shared = [] {
        std::vector<std::shared_ptr<SoundfieldGroupRoutingConfig>> groups;
        for (std::int32_t count = 0; count <= kShared; ++count)
            groups.push_back(MakeDefaultGroup(count));
        return groups;
    }();
    // Sizes above 32 get a group of their own. A negative size gives an empty one, because the
    // loop in MakeDefaultGroup does not run.
    return size >= 0 && size <= kShared ? shared[static_cast<size_t>(size)] : MakeDefaultGroup(size);
}

std::int32_t FirstSolo(const SoundfieldGroupRoutingConfig* group)
{
    if (!group)
        return -1;
    // The first soloed channel in group order wins when several are soloed; whether it is muted
    // plays no part.
    for (const auto& channel : group->GetChannels()) {
        if (channel->IsSolo())
            return channel->GetId();
    }
    return -1;
}

void WriteChannels(XmlArchive& archive, const char* name, const SoundfieldGroupRoutingConfig& group)
{
    archive.Enter(name);
    for (const auto& channel : group.GetChannels()) {
        const auto* config = dynamic_cast<const AudioChannelRoutingConfig*>(channel.get());
        // Compared with a fresh channel of the same id, routings included, so an output with
        // routings gets an entry here even if its other values are the default ones.
        if (!config || *config == AudioChannelRoutingConfig(config->GetId()))
            continue;
        archive.Enter("channel");
        archive.WriteInt("id", config->GetId(), false);
        if (!config->GetName().empty())
            archive.WriteString("name", config->GetName(), false);
        archive.WriteDouble("decibel", config->GetDecibel(), false);
        archive.WriteBool("mute", config->IsMuted(), false);
        archive.WriteBool("solo", config->IsSolo(), false);
        archive.Leave();
    }
    archive.Leave();
}

// The group is const but its channels are not: they are changed through their pointers. The caller
// must have detached the group first, as ReadXml does, or other configurations would change too.
void ReadChannels(XmlArchive& archive, const char* name, const SoundfieldGroupRoutingConfig& group)
{
    if (!archive.Enter(name))
        return;
    while (archive.Enter("channel")) {
        // An id that the group does not have is skipped. Leave stands outside this block, so that
        // such an entry is closed as well before the next one is entered.
        if (const auto channel = group.GetRoutingChannel(archive.ReadInt("id", 0, false))) {
            double decibel = archive.ReadDouble("decibel", 0.0, false);
            if (std::isnan(decibel)) {
                LogRouting("channel decibel is not a number; read as 0", "QemCore::AudioRoutingConfig::ReadXml");
                decibel = 0.0;
            }
            channel->SetName(archive.ReadString("name", std::string(), false));
            channel->SetDecibel(decibel);
            channel->SetMute(archive.ReadBool("mute", false, false));
            channel->SetSolo(archive.ReadBool("solo", false, false));
        }
        archive.Leave();
    }
    archive.Leave();
}

// A channel count of the XML form, or its default when it is missing, no
// number, negative or above the bound (the last two logged).
std::int32_t ReadCount(const XmlArchive& archive, const char* name, std::int32_t fallback)
{
    const std::int32_t count = archive.ReadInt(name, fallback, true);
    // The bound also limits how many channels Init builds from a stored number. With an inputsize
    // of -3 the message is logged and the fallback 0 returned.
    if (count >= 0 && count <= AudioRoutingConfig::kMaxChannels)
        return count;
    const QByteArray text = QStringLiteral("%1 %2 is outside 0 .. %3; read as %4")
                                .arg(QLatin1String(name))
                                .arg(count)
                                .arg(AudioRoutingConfig::kMaxChannels)
                                .arg(fallback)
                                .toUtf8();
    LogRouting(text.constData(), "QemCore::AudioRoutingConfig::ReadXml");
    return fallback;
}

}  // namespace

AudioChannelRoutingConfig::~AudioChannelRoutingConfig() = default;

bool AudioChannelRoutingConfig::operator==(const AudioChannelRoutingConfig& other) const
{
    return AudioChannel::operator==(other) && mName == other.mName;
}

SoundfieldGroupRoutingConfig::~SoundfieldGroupRoutingConfig() = default;

// Null means either that the id is missing or that its channel is of another type.
std::shared_ptr<AudioChannelRoutingConfig> SoundfieldGroupRoutingConfig::GetRoutingChannel(std::int32_t id) const
{
    return std::dynamic_pointer_cast<AudioChannelRoutingConfig>(GetChannel(id));
}

AudioRoutingConfig::AudioRoutingConfig(std::int32_t inputSize, std::int32_t outputSize)
    : mInputSize(inputSize), mOutputSize(outputSize)
{
    Init();
}

// The groups are shared: a copy takes no channel of its own until it changes.
AudioRoutingConfig::AudioRoutingConfig(const AudioRoutingConfig& other) = default;
AudioRoutingConfig& AudioRoutingConfig::operator=(const AudioRoutingConfig& other) = default;
AudioRoutingConfig::~AudioRoutingConfig() = default;

// Input and output may even be the same shared group: in a lone 16 x 16 configuration its count is
// 3 at first and still 2 after the inputs were copied, so the outputs get their own copy too.
// Group pointers copied by a caller before this refer to the old group afterwards and no longer
// follow the configuration.
void AudioRoutingConfig::Detach()
{
    // Shared with another configuration (or a caller still holding a group):
    // changed in a copy of its own, which copies every channel.
    if (mInputChannels.use_count() > 1)
        mInputChannels = std::make_shared<SoundfieldGroupRoutingConfig>(*mInputChannels);
    if (mOutputChannels.use_count() > 1)
        mOutputChannels = std::make_shared<SoundfieldGroupRoutingConfig>(*mOutputChannels);
}

bool AudioRoutingConfig::operator==(const AudioRoutingConfig& other) const
{
    // Groups that are still shared are equal by pointer, which spares the comparison channel by
    // channel.
    return (mOutputChannels == other.mOutputChannels || *mOutputChannels == *other.mOutputChannels) &&
           (mInputChannels == other.mInputChannels || *mInputChannels == *other.mInputChannels) &&
           mInputSize == other.mInputSize && mOutputSize == other.mOutputSize;
}

std::shared_ptr<AudioChannelRoutingConfig> AudioRoutingConfig::GetInputChannel(std::int32_t id) const
{
    return mInputChannels->GetRoutingChannel(id);
}

std::shared_ptr<AudioChannelRoutingConfig> AudioRoutingConfig::GetOutputChannel(std::int32_t id) const
{
    return mOutputChannels->GetRoutingChannel(id);
}

// Returns a reference to the member, so the call itself adds no holder. A caller that keeps a copy
// of the pointer makes the next Detach replace the group.
const std::shared_ptr<SoundfieldGroupRoutingConfig>& AudioRoutingConfig::GetInputChannels()
{
    Detach();
    return mInputChannels;
}

const std::shared_ptr<SoundfieldGroupRoutingConfig>& AudioRoutingConfig::GetOutputChannels()
{
    Detach();
    return mOutputChannels;
}

// Change the returned channel before the configuration is copied. The copy shares the group, so a
// later write through the same pointer would show in both.
std::shared_ptr<AudioChannelRoutingConfig> AudioRoutingConfig::GetInputChannel(std::int32_t id)
{
    Detach();
    return mInputChannels->GetRoutingChannel(id);
}

std::shared_ptr<AudioChannelRoutingConfig> AudioRoutingConfig::GetOutputChannel(std::int32_t id)
{
    Detach();
    return mOutputChannels->GetRoutingChannel(id);
}

void AudioRoutingConfig::Init()
{
    mInputChannels = DefaultGroup(mInputSize);
    mOutputChannels = DefaultGroup(mOutputSize);
}

void AudioRoutingConfig::SetDefault()
{
    Init();
    // Init may have put in the groups shared by all configurations; unmuting channels without a
    // copy would change those.
    Detach();
    for (const auto& channel : mInputChannels->GetChannels())
        channel->SetMute(false);
    for (const auto& channel : mOutputChannels->GetChannels()) {
        // With 2 inputs and 16 outputs, outputs 0 and 1 are unmuted and the rest keep the state
        // they were made with.
        if (channel->GetId() < mInputSize)
            channel->SetMute(false);
    }
}

// Going from 8 to 2 removes inputs 2 to 7, going from 2 to 4 adds inputs 2 and 3 unmuted; the
// loops for the other direction do not run. Counts of 0 or less are ignored.
void AudioRoutingConfig::SetInputSize(std::int32_t count)
{
    if (count == mInputSize || count <= 0)
        return;
    Detach();
    // Otherwise outputs would keep routings from inputs that are gone, and RoutingExists would go
    // on reporting them.
    for (const auto& output : mOutputChannels->GetChannels()) {
        for (std::int32_t id = count; id < mInputSize; ++id)
            output->RemoveRouting(id);
    }
    for (std::int32_t id = count; id < mInputSize; ++id)
        mInputChannels->RemoveChannel(id);
    for (std::int32_t id = mInputSize; id < count; ++id) {
        auto channel = std::make_shared<AudioChannelRoutingConfig>(id);
        channel->SetMute(false);
        mInputChannels->AddChannel(channel);
    }
    // Set last, since the loops above need the old size as their bound.
    mInputSize = count;
}

bool AudioRoutingConfig::RoutingExists(std::int32_t inputId, std::int32_t outputId) const
{
    const auto output = mOutputChannels ? mOutputChannels->GetChannel(outputId) : nullptr;
    return output && output->HasRoutingFrom(inputId);
}

bool AudioRoutingConfig::AddRouting(std::int32_t inputId, std::int32_t outputId, double decibel)
{
    static const char kFunction[] = "QemCore::AudioRoutingConfig::AddRouting";
    if (inputId < 0 || inputId >= mInputSize || outputId < 0 || outputId >= mOutputSize ||
        RoutingExists(inputId, outputId)) {
        LogRouting("inputId < 0 || inputId >= mInputSize || outputId < 0 || outputId >= mOutputSize || "
                   "RoutingExists( inputId, outputId )",
                   kFunction);
        return false;
    }
    // Has to come before the clamp, which would pass such a value through unchanged because all
    // comparisons with it are false.
    if (std::isnan(decibel)) {
        LogRouting("decibel is not a number", kFunction);
        return false;
    }
    // Done after the checks, so a refused routing copies nothing, and before the lookup, so the
    // output found belongs to this configuration's own group.
    Detach();
    const auto output = mOutputChannels ? mOutputChannels->GetChannel(outputId) : nullptr;
    if (!output)
        return false;
    return output->AddRouting({inputId, std::clamp(decibel, kMinDecibel, kMaxDecibel)});
}

std::uint32_t AudioRoutingConfig::GetActiveOutputMask() const
{
    std::uint32_t mask = 0;
    if (!mOutputChannels)
        return 0;
    for (const auto& channel : mOutputChannels->GetChannels()) {
        // Ids wrap at 32: outputs 1 and 33 share bit 1, which is set when either is unmuted.
        if (!channel->IsMuted())
            mask |= 1u << (static_cast<std::uint32_t>(channel->GetId()) % 32u);
    }
    return mask;
}

void AudioRoutingConfig::SetActiveOutputMask(std::uint32_t mask)
{
    const auto muted = [mask](const std::shared_ptr<QemAudio::AudioChannel>& channel) {
        return (mask & (1u << (static_cast<std::uint32_t>(channel->GetId()) % 32u))) == 0;
    };
    const auto& channels = mOutputChannels->GetChannels();
    // A mask that changes nothing returns here and leaves the groups shared.
    if (std::all_of(channels.begin(), channels.end(), [&](const auto& c) { return c->IsMuted() == muted(c); }))
        return;
    Detach();
    // Fetched again, because after Detach the reference above may belong to the group that was
    // left behind.
    for (const auto& channel : mOutputChannels->GetChannels())
        channel->SetMute(muted(channel));
}

std::int32_t AudioRoutingConfig::GetSoloInput() const
{
    return FirstSolo(mInputChannels.get());
}

std::int32_t AudioRoutingConfig::GetSoloOutput() const
{
    return FirstSolo(mOutputChannels.get());
}

// Fills target with the routings that are in force: the stored ones, or a one-to-one default when
// there are none, less what mute and solo silence. Returns target itself, so the result lives only
// as long as the caller's object.
SoundfieldGroupRoutingConfig& AudioRoutingConfig::GetEffectiveRouting(SoundfieldGroupRoutingConfig& target) const
{
    const SoundfieldGroupRoutingConfig inputs(*mInputChannels);
    // The assignment copies every channel, so the steps below do not touch the stored outputs.
    target = *mOutputChannels;
    if (!target.HasRoutings()) {
        for (const auto& output : target.GetChannels())
            output->ClearRoutings();
        // 2 inputs and 16 outputs give 0 to 0 and 1 to 1 at 0 dB; the other outputs stay empty.
        const std::int32_t common = std::min(mInputSize, mOutputSize);
        for (std::int32_t id = 0; id < common; ++id) {
            if (const auto output = target.GetChannel(id))
                output->AddRouting({id, 0.0});
        }
    }
    const std::int32_t soloInput = GetSoloInput();
    const std::int32_t soloOutput = GetSoloOutput();
    for (const auto& output : target.GetChannels()) {
        // Solo does not lift a mute: an output that is both stays empty, and so do all the others.
        if (output->IsMuted() || (soloOutput != -1 && output->GetId() != soloOutput)) {
            output->ClearRoutings();
            continue;
        }
        for (const auto& input : inputs.GetChannels()) {
            // The same holds for inputs: if the soloed input is muted, no input channel's routing
            // is left.
            if (input->IsMuted() || (soloInput != -1 && input->GetId() != soloInput))
                output->RemoveRouting(input->GetId());
        }
    }
    return target;
}

bool AudioRoutingConfig::IsOutputRouted(std::int32_t outputId, bool effective) const
{
    SoundfieldGroupRoutingConfig routed;
    // Both branches name an existing object, so nothing is copied when the stored routing is asked
    // for. An unmuted output without a stored routing can be unrouted there and still be routed in
    // the effective form through the one-to-one default.
    const SoundfieldGroupRoutingConfig& group = effective ? GetEffectiveRouting(routed) : *mOutputChannels;
    const auto output = group.GetChannel(outputId);
    if (!output)
        return false;
    const auto& routings = output->GetRoutings();
    return std::any_of(routings.begin(), routings.end(), [](const QemAudio::AudioRouting& r) { return r.inputId >= 0; });
}

void AudioRoutingConfig::WriteXml(const QDomNode& node) const
{
    XmlArchive archive(node, XmlArchive::ForWriting);
    if (!archive.IsWriting())
        return;
    archive.WriteInt("inputsize", mInputSize, true);
    archive.WriteInt("outputsize", mOutputSize, true);
    archive.Enter("routings");
    // Written as a flat list of input and output pairs. The one-to-one default is not among them,
    // since it exists only in the result of GetEffectiveRouting.
    for (const auto& output : mOutputChannels->GetChannels()) {
        for (const QemAudio::AudioRouting& routing : output->GetRoutings()) {
            archive.Enter("routing");
            archive.WriteInt("input", routing.inputId, false);
            archive.WriteInt("output", output->GetId(), false);
            archive.WriteDouble("decibel", routing.decibel, false);
            archive.Leave();
        }
    }
    archive.Leave();
    WriteChannels(archive, "inputchannels", *mInputChannels);
    WriteChannels(archive, "outputchannels", *mOutputChannels);
}

void AudioRoutingConfig::ReadXml(const QDomNode& node)
{
    XmlArchive archive(node, XmlArchive::ForReading);
    if (!archive.IsReading())
        return;
    // The sizes come first: Init builds the groups from them and AddRouting checks ids against
    // them.
    mInputSize = ReadCount(archive, "inputsize", 0);
    mOutputSize = ReadCount(archive, "outputsize", 16);
    Init();
    // ReadChannels writes straight into these groups, so they must not be the shared defaults.
    Detach();
    if (archive.Enter("routings")) {
        while (archive.Enter("routing")) {
            const double decibel = archive.ReadDouble("decibel", 0.0, false);
            const std::int32_t output = archive.ReadInt("output", 0, false);
            const std::int32_t input = archive.ReadInt("input", 0, false);
            // The result is ignored on purpose of loading the rest: an id out of range or a
            // repeated pair is logged and dropped, and reading goes on.
            AddRouting(input, output, decibel);
            archive.Leave();
        }
        archive.Leave();
    }
    ReadChannels(archive, "inputchannels", *mInputChannels);
    ReadChannels(archive, "outputchannels", *mOutputChannels);
}

}  // namespace QemCore
