#include "broadcast/view/ViewClientInterface.h"

#include "broadcast/view/ViewerLog.h"
#include "omek/client/OmekClient.h"
#include "qemcore/ChannelState.h"

namespace bc {

ViewClientInterface::ViewClientInterface(const QString& address) : mAddress(address.toStdString())
{
    mpEngineClient = std::make_shared<OmekClient>(mAddress.c_str(), false);
}

ViewClientInterface::~ViewClientInterface()
{
    mpEngineClient.reset();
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

}  // namespace bc

namespace bc {

void ViewClientInterface::StartDecoder(OmekTcType)
{
    VIEW_LOG(QemCore::LogWarning, "ViewClientInterface::StartDecoder", "preview decoding is not available yet");
}

void ViewClientInterface::StopDecoder() {}

std::uint32_t ViewClientInterface::GetTimecode(bool& valid) const
{
    valid = false;
    return 0;
}

}  // namespace bc
