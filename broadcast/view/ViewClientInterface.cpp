#include "broadcast/view/ViewClientInterface.h"

#include "broadcast/lib/preview/DecoderThread.h"
#include "omek/client/OmekClient.h"
#include "omek/client/OmekTlParameters.h"
#include "qemcore/ChannelState.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace bc {

namespace {

std::atomic<bool> gPlanarMpegVideo{false};
std::atomic<int> gRequestTimeoutMs{OmekClient::DefaultReceiveTimeout};

}  // namespace

ViewChannelMedia::ViewChannelMedia()
    : mpVideoPool(std::make_shared<VideoPool>()), mpAudioPool(std::make_shared<AudioPool>())
{
}

ViewChannelMedia::~ViewChannelMedia()
{
    // The decoder writes the pools until its thread has ended: it ends off
    // this thread (the GUI's, which waits for nothing), and the pools' entries
    // go once it has. A consumer that still holds the pools keeps them,
    // without entries.
    DecoderThread::Retire(std::move(mpDecoderThread), [video = mpVideoPool, audio = mpAudioPool] {
        video->Free();
        audio->Free();
    });
}

DecoderThread* ViewChannelMedia::Decoder(const std::string& address)
{
    if (!mpDecoderThread) {
        mpDecoderThread = std::make_unique<DecoderThread>(address, mpVideoPool, mpAudioPool, false);
        mpDecoderThread->SetPlanarMpegVideo(IsPlanarMpegVideo());
        mpDecoderThread->SetShownSize(mShownWidth, mShownHeight);
        mpDecoderThread->SetChannelName(GetChannelName());
    }
    return mpDecoderThread.get();
}

void ViewChannelMedia::SetChannelName(const std::string& name)
{
    {
        std::lock_guard<std::mutex> guard(mNameLock);
        mChannelName = name;
    }
    if (mpDecoderThread)
        mpDecoderThread->SetChannelName(name);
}

std::string ViewChannelMedia::GetChannelName() const
{
    std::lock_guard<std::mutex> guard(mNameLock);
    return mChannelName;
}

void ViewChannelMedia::SetShownSize(int width, int height)
{
    mShownWidth = width;
    mShownHeight = height;
    if (mpDecoderThread)
        mpDecoderThread->SetShownSize(width, height);
}

void ViewChannelMedia::SetPlanarMpegVideo(bool planar)
{
    gPlanarMpegVideo = planar;
}

bool ViewChannelMedia::IsPlanarMpegVideo()
{
    return gPlanarMpegVideo.load();
}

ViewClientInterface::ViewClientInterface(const QString& address, std::shared_ptr<ViewChannelMedia> media)
    : mpMedia(media ? std::move(media) : std::make_shared<ViewChannelMedia>()), mAddress(address.toStdString())
{
    // The engine client connects at its first request (on the thread that
    // asks, the channel's worker), and every line of its connection names
    // the channel as its tile does, with the address.
    mpEngineClient = std::make_shared<OmekClient>(mAddress.c_str(), false, OmekConnect::Later,
                                                  DecoderThread::Label(mpMedia->GetChannelName(), mAddress));
    mpEngineClient->SetReceiveTimeout(gRequestTimeoutMs);
    mpEngineClient->SetConnectTimeout(std::min<int>(ConnectTimeoutMs, gRequestTimeoutMs));
}

void ViewClientInterface::SetRequestTimeout(int milliseconds)
{
    gRequestTimeoutMs = milliseconds;
}

int ViewClientInterface::RequestTimeout()
{
    return gRequestTimeoutMs;
}

int ViewClientInterface::GetConnectionError() const
{
    const std::shared_ptr<OmekClient> client = mpEngineClient;
    return client ? client->GetConnectionError() : ENOTCONN;
}

bool ViewClientInterface::IsConnected() const
{
    const std::shared_ptr<OmekClient> client = mpEngineClient;
    return client && client->GetPeerDescription() != "<disconnected>";
}

ViewClientInterface::~ViewClientInterface()
{
    // The media stay with the channel for its next interface (whose decoder
    // may run already); media this interface held alone end with it.
    mpMedia.reset();
    mpEngineClient.reset();
    mAddress.clear();
}

std::string ViewClientInterface::RequestChannelState()
{
    // The copy keeps the client alive for the request.
    const std::shared_ptr<OmekClient> client = mpEngineClient;
    if (!client)
        return std::string();
    // The lines of the request name the channel as its tile does now.
    const std::string label = DecoderThread::Label(mpMedia->GetChannelName(), mAddress);
    if (client->GetLabel() != label)
        client->SetLabel(label);
    return client->GetChannelState();
}

bool ViewClientInterface::RequestTimeline(OmekTlParameters& timeline)
{
    const std::shared_ptr<OmekClient> client = mpEngineClient;
    if (!client)
        return false;
    OmekTlRequest request;
    request.variant = 2;  // "#COMMAND=gettl ostrel=1"
    return client->GetTlParameters(timeline, request);
}

double ViewClientInterface::GetStreamRate() const
{
    const DecoderThread* decoder = mpMedia->GetDecoder();
    return decoder ? decoder->StreamRate() : 0.0;
}

void ViewClientInterface::AbortRequest()
{
    const std::shared_ptr<OmekClient> client = mpEngineClient;
    if (client)
        client->Abort();
}

bool ViewClientInterface::ReadChannelState(QemCore::ChannelState& state)
{
    const std::string reply = RequestChannelState();
    if (reply.empty())
        return false;
    return state.Parse(reply.c_str());
}

void ViewClientInterface::StartDecoder(OmekTcType timecodeType)
{
    mpMedia->Decoder(mAddress)->StartStreaming(timecodeType);
}

void ViewClientInterface::StopDecoder()
{
    if (DecoderThread* decoder = mpMedia ? mpMedia->GetDecoder() : nullptr)
        decoder->StopStreaming();
}

bool ViewClientInterface::GetPictureTooLarge(int& width, int& height) const
{
    width = height = 0;
    const DecoderThread* decoder = mpMedia->GetDecoder();
    return decoder && decoder->GetPictureTooLarge(width, height);
}

bool ViewClientInterface::IsPictureLost(std::string* reason) const
{
    const DecoderThread* decoder = mpMedia->GetDecoder();
    return decoder && decoder->IsPictureLost(reason);
}

std::uint32_t ViewClientInterface::GetTimecode(bool& valid) const
{
    valid = false;
    const DecoderThread* decoder = mpMedia->GetDecoder();
    if (!decoder)
        return 0;
    std::uint32_t timecode = 0;
    decoder->GetFrameTimecode(timecode, valid);
    return timecode;
}

ViewClientInterface::VideoConsumer ViewClientInterface::GetVideoConsumer() const
{
    const std::shared_ptr<VideoPool>& pool = mpMedia->GetVideoPool();
    return VideoConsumer(pool.get(), pool, true);
}

ViewClientInterface::AudioConsumer ViewClientInterface::GetAudioConsumer() const
{
    const std::shared_ptr<AudioPool>& pool = mpMedia->GetAudioPool();
    return AudioConsumer(pool.get(), pool, true);
}

}  // namespace bc
