// One read of a command server connection: the bytes are parsed as a
// command document and dispatched to a default handler that echoes the
// parameters; the response document is built.
#include "models/CommandDispatcher.h"
#include "models/CommandServer.h"

#include <cstdint>

namespace {

class Echo : public QemCore::CommandContextHandler {
public:
    bool HandleCommand(const QString& command, QemCore::CommandData* data) override
    {
        if (data)
            data->mResponse = data->mParameters;
        return !command.isEmpty();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Echo echo;
    static const bool registered = [] {
        QemCore::RegisterCommandContext(QString(), &echo);
        return true;
    }();
    (void)registered;
    (void)QemCore::CommandServer::HandleRequest(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    return 0;
}
