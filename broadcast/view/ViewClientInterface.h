// bc::ViewClientInterface: what one channel needs to talk to its video
// server: the media engine's text command client, through which the channel
// state is read, the decoder thread that receives and decodes the channel's
// preview stream, and the two frame buffer pools the decoder fills and the
// texture uploader and audio threads read.
//
// An interface is built on the channel's worker thread (constructing it
// connects to the engine) and then belongs to the GUI thread, which starts
// and stops the decoder and deletes it (deferred, through
// bc::DeleteLaterDeleter). The channel-state request may run on any thread:
// the engine client serialises its requests itself. The pools are shared
// with their consumers and outlive the interface while a consumer holds
// them (without entries).
#pragma once

#include "broadcast/lib/preview/RawBufferPool.h"
#include "qemcore/OmekTcType.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class OmekClient;

namespace QemCore {
class ChannelState;
}

namespace bc {

class DecoderThread;

class ViewClientInterface : public QObject {
    Q_OBJECT

public:
    using VideoPool = QemCore::VideoBufferPool;
    using AudioPool = QemCore::AudioBufferPool;
    using VideoConsumer = QemCore::DataPoolConsumer<VideoPool>;
    using AudioConsumer = QemCore::DataPoolConsumer<AudioPool>;

    // Makes the two empty pools and connects an engine client to address
    // ("tcp:" host ":" port). An unreachable engine leaves a client whose
    // every request fails.
    explicit ViewClientInterface(const QString& address);
    // Ends the decoder thread, then frees the pools' entries, then closes
    // the engine connection.
    ~ViewClientInterface() override;

    // Asks the engine for the channel state and parses it into state; false,
    // state unchanged, when the engine gave no status. Blocks for one
    // request/response exchange.
    bool ReadChannelState(QemCore::ChannelState& state);
    // The engine's channel status text, empty when it gave none. Blocks for
    // one request/response exchange (at most the engine client's receive
    // time-out).
    std::string RequestChannelState();
    // Any thread: ends the engine request in progress at once (it fails);
    // the next request connects again.
    void AbortRequest();

    // GUI thread. Creates the decoder thread on first use (it allocates the
    // pools' entries) and (re)starts its stream with the timecode type.
    void StartDecoder(OmekTcType timecodeType);
    // GUI thread. Stops the decoder thread when there is one; it stays for a
    // later start.
    void StopDecoder();
    // The decoder's packed BCD frame timecode and whether it is valid; 0 and
    // not valid while there is no decoder thread.
    std::uint32_t GetTimecode(bool& valid) const;
    // The size of the pictures the decoder drops as too large to decode;
    // false while its pictures fit (or there is no decoder).
    bool GetPictureTooLarge(int& width, int& height) const;

    // Registered consumers that share ownership of the pools.
    VideoConsumer GetVideoConsumer() const;
    AudioConsumer GetAudioConsumer() const;

    const std::string& GetAddress() const { return mAddress; }

private:
    std::unique_ptr<DecoderThread> mpDecoderThread;
    std::shared_ptr<VideoPool> mpVideoPool;
    std::shared_ptr<AudioPool> mpAudioPool;
    std::shared_ptr<OmekClient> mpEngineClient;
    std::string mAddress;
};

}  // namespace bc
