#include "broadcast/view/ViewClientInterface.h"

#include "broadcast/lib/preview/DecoderThread.h"
#include "omek/client/OmekClient.h"
#include "qemcore/ChannelState.h"

namespace bc {

ViewClientInterface::ViewClientInterface(const QString& address)
    : mpVideoPool(std::make_shared<VideoPool>()),
      mpAudioPool(std::make_shared<AudioPool>()),
      mAddress(address.toStdString())
{
    mpEngineClient = std::make_shared<OmekClient>(mAddress.c_str(), false);
}

ViewClientInterface::~ViewClientInterface()
{
    // The decoder writes the pools until its thread has ended.
    std::unique_ptr<DecoderThread> decoder = std::move(mpDecoderThread);
    decoder.reset();
    // A consumer that still holds the pools keeps them, without entries.
    mpVideoPool->Free();
    mpAudioPool->Free();
    mpEngineClient.reset();
    mpAudioPool.reset();
    mpVideoPool.reset();
    mAddress.clear();
}

std::string ViewClientInterface::RequestChannelState()
{
    // The copy keeps the client alive for the request.
    const std::shared_ptr<OmekClient> client = mpEngineClient;
    if (!client)
        return std::string();
    return client->GetChannelState();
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
    if (!mpDecoderThread)
        mpDecoderThread = std::make_unique<DecoderThread>(mAddress, mpVideoPool, mpAudioPool, false);
    mpDecoderThread->StartStreaming(timecodeType);
}

void ViewClientInterface::StopDecoder()
{
    if (mpDecoderThread)
        mpDecoderThread->StopStreaming();
}

bool ViewClientInterface::GetPictureTooLarge(int& width, int& height) const
{
    width = height = 0;
    return mpDecoderThread && mpDecoderThread->GetPictureTooLarge(width, height);
}

std::uint32_t ViewClientInterface::GetTimecode(bool& valid) const
{
    valid = false;
    if (!mpDecoderThread)
        return 0;
    std::uint32_t timecode = 0;
    mpDecoderThread->GetFrameTimecode(timecode, valid);
    return timecode;
}

ViewClientInterface::VideoConsumer ViewClientInterface::GetVideoConsumer() const
{
    return VideoConsumer(mpVideoPool.get(), mpVideoPool, true);
}

ViewClientInterface::AudioConsumer ViewClientInterface::GetAudioConsumer() const
{
    return AudioConsumer(mpAudioPool.get(), mpAudioPool, true);
}

}  // namespace bc
