// The bytes of a command server connection: the first two bytes say where
// they are split into reads, the rest is the stream. Each request that the
// reads complete is parsed as a command document and dispatched to a default
// handler that echoes the parameters, and every answer is a response
// document; a stream holds no more requests than it has root elements'
// ends, and a request split over reads is answered as the same request
// whole.
#include "models/CommandDispatcher.h"
#include "models/CommandServer.h"

#include <QDomDocument>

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
    using QemCore::CommandServer;
    static Echo echo;
    static const bool registered = [] {
        QemCore::RegisterCommandContext(QString(), &echo);
        return true;
    }();
    (void)registered;
    if (size < 2)
        return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data) + 2, static_cast<int>(size - 2));
    const int first = stream.isEmpty() ? 0 : data[0] % (stream.size() + 1);
    const int second = first + (stream.size() - first == 0 ? 0 : data[1] % (stream.size() - first + 1));

    QemCore::XmlDocumentAssembler split(static_cast<int>(CommandServer::MaxRequestSize), CommandServer::MaxRequestDepth,
                                        QStringLiteral("command"));
    QList<QByteArray> answers;
    for (const QByteArray& read : {stream.left(first), stream.mid(first, second - first), stream.mid(second)})
        answers += CommandServer::HandleRead(split, read);
    QemCore::XmlDocumentAssembler whole(static_cast<int>(CommandServer::MaxRequestSize), CommandServer::MaxRequestDepth,
                                        QStringLiteral("command"));
    if (CommandServer::HandleRead(whole, stream) != answers)
        __builtin_trap();
    for (const QByteArray& answer : answers) {
        QDomDocument document;
        if (!document.setContent(answer) || document.documentElement().tagName() != QLatin1String("response"))
            __builtin_trap();
    }
    // One request alone, as a whole read.
    (void)CommandServer::HandleRequest(stream);
    return 0;
}
