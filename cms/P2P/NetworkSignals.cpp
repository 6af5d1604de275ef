#include "cms/P2P/NetworkSignals.h"

#include "cms/P2P/NetworkLog.h"
#include "cms/P2P/PeerTable.h"

#include <QDomElement>

namespace cms {
namespace P2P {

namespace {

using Signal = void (NetworkSignals::*)(const PeerDescription&, const QDomDocument&);

struct TagSignal {
    const char* tag;
    Signal signal;
};

const TagSignal kTagSignals[] = {
    {"query", &NetworkSignals::NewQueryMessage},
    {"result", &NetworkSignals::NewResultMessage},
    {"update", &NetworkSignals::NewUpdateMessage},
    {"job", &NetworkSignals::NewJobMessage},
    {"notification", &NetworkSignals::NewNotificationMessage},
    {"metaedit", &NetworkSignals::NewMetaEditMessage},
    {"properties", &NetworkSignals::NewPropertiesMessage},
    {"config", &NetworkSignals::NewConfigMessage},
    {"conversiontypes", &NetworkSignals::NewConversionTypesMessage},
    {"netservice-query", &NetworkSignals::NewServiceQueryMessage},
    {"netservice-result", &NetworkSignals::NewServiceResultMessage},
    {"commandcontrol", &NetworkSignals::NewCommandControlMessage},
    {"task", &NetworkSignals::NewTaskMessage},
};

}  // namespace

NetworkSignals::NetworkSignals(QObject* parent) : QObject(parent) {}

void NetworkSignals::handleMessage(const std::shared_ptr<Peer>& peer, const std::shared_ptr<MessagePiece>& piece)
{
    const auto documentPiece = std::dynamic_pointer_cast<XmlDocumentMessagePiece>(piece);
    if (!documentPiece)
        return;
    const QDomDocument& document = documentPiece->getDocument();
    const QString tag = document.documentElement().tagName();
    for (const TagSignal& entry : kTagSignals) {
        if (tag == QLatin1String(entry.tag)) {
            const PeerDescription description = mPeerTable ? mPeerTable->describePeer(peer) : PeerDescription();
            emit(this->*entry.signal)(description, document);
            return;
        }
    }
    if (tag == QLatin1String("sender") || !logging())
        return;
    writeLogAt(kLogCriticalError,
               "NetworkSignals cannot handle message with tag \"" + tag.toStdString() +
                   "\" in message: " + printableXml(document) + ".",
               "vrel/cms/P2P/NetworkSignals", __LINE__, "cms::P2P::NetworkSignals::handleMessage");
}

}  // namespace P2P
}  // namespace cms
