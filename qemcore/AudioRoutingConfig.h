// The audio routing of a recording or playout: how its input channels are
// mixed onto its output channels.
//
// QemAudio::AudioChannel is one channel (id, mute, solo, level in dB) with,
// for an output, the list of inputs that feed it and their gains;
// QemAudio::SoundfieldGroup is an ordered set of channels.
// QemCore::AudioRoutingConfig holds an input group and an output group with
// ids 0 .. size - 1, answers which outputs are active and what is actually
// heard (mute and solo applied), and reads and writes its XML form.
//
// Values: a copy of a configuration shares its two channel groups with the
// original until one of them changes (copy on write), so that the clips
// that carry one copy without allocating. Every non-const member, the
// accessors of the groups and channels among them, first gives the
// configuration groups of its own; what the const accessors hand out is
// only read, and a channel taken from a configuration is changed before the
// configuration is copied again. Gains compare with a tolerance of 1e-10 dB.
// A configuration is used by one thread at a time; copies of it may be used
// by others.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QDomNode;

namespace QemAudio {

// One input feeding the output whose list holds the entry.
struct AudioRouting {
    std::int32_t inputId = 0;
    double decibel = 0.0;
};

class AudioChannel {
public:
    explicit AudioChannel(std::int32_t id) : mId(id) {}
    virtual ~AudioChannel();
    AudioChannel(const AudioChannel&) = default;
    AudioChannel& operator=(const AudioChannel&) = default;

    // Same id, flags, integers and routings; levels and gains within 1e-10.
    bool operator==(const AudioChannel& other) const;
    bool operator!=(const AudioChannel& other) const { return !(*this == other); }

    std::int32_t GetId() const { return mId; }
    bool IsMuted() const { return mMute; }
    void SetMute(bool mute) { mMute = mute; }
    bool IsSolo() const { return mSolo; }
    void SetSolo(bool solo) { mSolo = solo; }
    double GetDecibel() const { return mDecibel; }
    void SetDecibel(double decibel) { mDecibel = decibel; }
    // Three integers that are copied and compared but not used here.
    const std::array<std::int32_t, 3>& GetExtras() const { return mExtras; }
    void SetExtras(const std::array<std::int32_t, 3>& extras) { mExtras = extras; }

    const std::vector<AudioRouting>& GetRoutings() const { return mRoutings; }
    // False when an entry for that input exists, else appended.
    bool AddRouting(const AudioRouting& routing);
    // Removes the first entry for the input.
    bool RemoveRouting(std::int32_t inputId);
    void ClearRoutings() { mRoutings.clear(); }
    bool HasRoutingFrom(std::int32_t inputId) const;

private:
    std::int32_t mId;
    bool mMute = true;
    bool mSolo = false;
    double mDecibel = 0.0;
    std::array<std::int32_t, 3> mExtras{};
    std::vector<AudioRouting> mRoutings;
};

class SoundfieldGroup {
public:
    using Channels = std::vector<std::shared_ptr<AudioChannel>>;

    SoundfieldGroup() = default;
    virtual ~SoundfieldGroup();
    // Deep: a copy of every channel that is a routing-configuration channel;
    // channels of other types are left out.
    SoundfieldGroup(const SoundfieldGroup& other);
    SoundfieldGroup& operator=(const SoundfieldGroup& other);

    bool operator==(const SoundfieldGroup& other) const;
    bool operator!=(const SoundfieldGroup& other) const { return !(*this == other); }

    const Channels& GetChannels() const { return mChannels; }
    // Empty when no channel has the id.
    std::shared_ptr<AudioChannel> GetChannel(std::int32_t id) const;
    // False for an empty pointer or an id already present, else appended.
    bool AddChannel(const std::shared_ptr<AudioChannel>& channel);
    // Removes the first channel with the id.
    bool RemoveChannel(std::int32_t id);
    void Clear() { mChannels.clear(); }
    // True when some channel has an entry with an input id >= 0.
    bool HasRoutings() const;

private:
    Channels mChannels;
};

}  // namespace QemAudio

namespace QemCore {

// A channel of the routing configuration: adds a name.
class AudioChannelRoutingConfig : public QemAudio::AudioChannel {
public:
    explicit AudioChannelRoutingConfig(std::int32_t id) : AudioChannel(id) {}
    ~AudioChannelRoutingConfig() override;

    bool operator==(const AudioChannelRoutingConfig& other) const;
    bool operator!=(const AudioChannelRoutingConfig& other) const { return !(*this == other); }

    const std::string& GetName() const { return mName; }
    void SetName(const std::string& name) { mName = name; }

private:
    std::string mName;
};

class SoundfieldGroupRoutingConfig : public QemAudio::SoundfieldGroup {
public:
    SoundfieldGroupRoutingConfig() = default;
    ~SoundfieldGroupRoutingConfig() override;
    SoundfieldGroupRoutingConfig(const SoundfieldGroupRoutingConfig&) = default;
    SoundfieldGroupRoutingConfig& operator=(const SoundfieldGroupRoutingConfig&) = default;

    // The channel of that id as a routing-configuration channel, or empty.
    std::shared_ptr<AudioChannelRoutingConfig> GetRoutingChannel(std::int32_t id) const;
};

class AudioRoutingConfig {
public:
    // The most channels an XML form may ask for on either side; larger
    // counts are refused when read.
    static constexpr std::int32_t kMaxChannels = 1024;
    static constexpr double kMinDecibel = -145.0;
    static constexpr double kMaxDecibel = 6.0;

    AudioRoutingConfig(std::int32_t inputSize, std::int32_t outputSize);
    AudioRoutingConfig(const AudioRoutingConfig& other);
    AudioRoutingConfig& operator=(const AudioRoutingConfig& other);
    ~AudioRoutingConfig();

    bool operator==(const AudioRoutingConfig& other) const;
    bool operator!=(const AudioRoutingConfig& other) const { return !(*this == other); }

    std::int32_t GetInputSize() const { return mInputSize; }
    std::int32_t GetOutputSize() const { return mOutputSize; }
    const std::shared_ptr<SoundfieldGroupRoutingConfig>& GetInputChannels() const { return mInputChannels; }
    const std::shared_ptr<SoundfieldGroupRoutingConfig>& GetOutputChannels() const { return mOutputChannels; }
    std::shared_ptr<AudioChannelRoutingConfig> GetInputChannel(std::int32_t id) const;
    std::shared_ptr<AudioChannelRoutingConfig> GetOutputChannel(std::int32_t id) const;
    // The same, of groups of this configuration's own, to be changed.
    const std::shared_ptr<SoundfieldGroupRoutingConfig>& GetInputChannels();
    const std::shared_ptr<SoundfieldGroupRoutingConfig>& GetOutputChannels();
    std::shared_ptr<AudioChannelRoutingConfig> GetInputChannel(std::int32_t id);
    std::shared_ptr<AudioChannelRoutingConfig> GetOutputChannel(std::int32_t id);

    // New groups of default channels: muted, 0 dB, no name, no routings.
    void Init();
    // Init, then unmutes every input and every output below the input count.
    void SetDefault();
    // Drops the inputs (and their entries) at or above count, or appends
    // unmuted inputs up to it; nothing for count <= 0 or the current count.
    void SetInputSize(std::int32_t count);

    // Adds input -> output with the gain clamped to -145 .. +6 dB; false
    // (logged) for ids out of range, an existing pair or a gain that is no
    // number.
    bool AddRouting(std::int32_t inputId, std::int32_t outputId, double decibel);
    bool RoutingExists(std::int32_t inputId, std::int32_t outputId) const;

    // Bit (id mod 32) for every output that is not muted.
    std::uint32_t GetActiveOutputMask() const;
    void SetActiveOutputMask(std::uint32_t mask);
    // The first soloed channel's id, -1 when none.
    std::int32_t GetSoloInput() const;
    std::int32_t GetSoloOutput() const;

    // Fills target with copies of the outputs carrying what is actually
    // heard: the one-to-one routing when nothing is routed, then mute and
    // solo of both sides applied.
    SoundfieldGroupRoutingConfig& GetEffectiveRouting(SoundfieldGroupRoutingConfig& target) const;
    // The output has an entry with an input id >= 0 (in the effective
    // routing when effective is set).
    bool IsOutputRouted(std::int32_t outputId, bool effective) const;

    // Attributes inputsize and outputsize on node; the routings and the
    // channels that differ from the default as child elements. Nothing for
    // a null node or one without a document.
    void WriteXml(const QDomNode& node) const;
    // Replaces the configuration by the one below node; nothing for a null
    // node. Missing or malformed values take their defaults; refused values
    // are logged.
    void ReadXml(const QDomNode& node);

private:
    // Copies the groups that another configuration shares.
    void Detach();

    std::int32_t mInputSize;
    std::int32_t mOutputSize;
    std::shared_ptr<SoundfieldGroupRoutingConfig> mInputChannels;
    std::shared_ptr<SoundfieldGroupRoutingConfig> mOutputChannels;
};

}  // namespace QemCore
