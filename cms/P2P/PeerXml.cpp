/*
 * Translates between a Peer record and the XML element that announces it. Writing emits a fixed
 * sequence of children, while reading looks each one up by tag and so does not depend on their
 * order. Absent children get defaults, and the port and address texts are checked only to report a
 * problem beside the peer, which is returned anyway.
 */
#include "cms/P2P/PeerXml.h"

#include <QString>
#include <QStringList>

#include <boost/asio/ip/address.hpp>

namespace cms {
namespace P2P {

namespace {

// The unicast ports the network itself uses in backwards-compatible mode:
// a peer that names no port listens there.
constexpr std::uint16_t kServerDefaultPort = 9961;
constexpr std::uint16_t kClientDefaultPort = 9971;

// An empty text still leaves the element in place, which the reader takes as an empty value and
// not as an absent one.
void appendText(QDomDocument& document, QDomElement& parent, const QString& tag, const QString& text)
{
    QDomElement child = document.createElement(tag);
    child.appendChild(document.createTextNode(text));
    parent.appendChild(child);
}

// The text of the first child element with the tag, or fallback when there
// is none; a present element with empty text gives the empty text.
QString childText(const QDomElement& element, const QString& tag, const QString& fallback)
{
    const QDomElement child = element.firstChildElement(tag);
    return child.isNull() ? fallback : child.text();
}

}  // namespace

QDomDocument writePeerDescription(const Peer& peer)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("peer"));
    root.setAttribute(QStringLiteral("type"), peer.getType());
    // Attached before it is filled: QDom objects are handles to shared nodes, so children added to
    // root later still land in the document.
    document.appendChild(root);
    appendText(document, root, QStringLiteral("id"), peer.getId());
    appendText(document, root, QStringLiteral("groupid"), peer.getGroupId());
    appendText(document, root, QStringLiteral("machineid"), peer.getMachineId());
    appendText(document, root, QStringLiteral("name"), peer.getName());
    appendText(document, root, QStringLiteral("ip"), QString::fromStdString(peer.getIp()));
    appendText(document, root, QStringLiteral("state"), peer.getState().toString());
    appendText(document, root, QStringLiteral("version"), peer.getVersion());
    appendText(document, root, QStringLiteral("port"), QString::number(peer.getPort()));
    // This implementation keeps a receive socket open: the capability is
    // always announced, whatever the record says.
    QDomElement capabilities = document.createElement(QStringLiteral("capabilities"));
    capabilities.appendChild(document.createElement(QStringLiteral("persistent-receive-socket")));
    root.appendChild(capabilities);
    appendText(document, root, QStringLiteral("admingroup"), peer.getAdminGroup());
    appendText(document, root, QStringLiteral("netgroup"), peer.getNetGroup());
    QDomElement mounts = document.createElement(QStringLiteral("virtualagentmounts"));
    for (const QString& agent : peer.getVirtualAgentMounts())
        appendText(document, mounts, QStringLiteral("agent"), agent);
    root.appendChild(mounts);
    return document;
}

std::shared_ptr<Peer> readPeerDescription(const QDomElement& element, QString* problem)
{
    if (problem)
        problem->clear();
    const QString type =
        element.hasAttribute(QStringLiteral("type")) ? element.attribute(QStringLiteral("type")) : QStringLiteral("Unknown");
    const QString id = childText(element, QStringLiteral("id"), QString());
    // Without a group id the peer's own id stands in; a groupid element that is present but empty
    // keeps the group empty.
    const QString groupId = childText(element, QStringLiteral("groupid"), id);
    const QString machineId = childText(element, QStringLiteral("machineid"), QString());
    const QString name = childText(element, QStringLiteral("name"), QStringLiteral("unnamed"));
    const std::string ip = childText(element, QStringLiteral("ip"), QString()).toStdString();
    const QDomElement stateElement = element.firstChildElement(QStringLiteral("state"));
    // A missing state means Online, but a state that is present and unknown goes through
    // fromString and means Offline.
    const PeerState state = stateElement.isNull() ? PeerState::online() : PeerState::fromString(stateElement.text());
    const QString version = childText(element, QStringLiteral("version"), QStringLiteral("1.1"));
    const QDomElement capabilities = element.firstChildElement(QStringLiteral("capabilities"));
    const bool persistent =
        !capabilities.isNull() && !capabilities.firstChildElement(QStringLiteral("persistent-receive-socket")).isNull();

    // Stays in force only when there is no port element: a Manager or Agent gets 9961, a Browser
    // or Unknown type 9971. An empty port element is no number and gives 0 instead.
    std::uint16_t port = isServerRole(type) ? kServerDefaultPort : kClientDefaultPort;
    const QDomElement portElement = element.firstChildElement(QStringLiteral("port"));
    if (!portElement.isNull()) {
        const QString text = portElement.text();
        bool number = false;
        const qlonglong value = text.toLongLong(&number, 10);
        // Keeps the low 16 bits, so 70000 becomes 4464 and -1 becomes 65535. Parsing into 64 bits
        // lets such values be reported with their real number; a text too large even for that
        // counts as no number.
        port = number ? static_cast<std::uint16_t>(value & 0xFFFF) : 0;
        if (problem && !number)
            *problem = QStringLiteral("port \"%1\" is no number").arg(text);
        else if (problem && (value < 0 || value > 0xFFFF))
            *problem = QStringLiteral("port %1 lies outside 0..65535").arg(value);
    }
    // Runs only if no port problem was found, so the first problem is the one kept, and is skipped
    // when the caller asks for none.
    if (problem && problem->isEmpty() && !ip.empty()) {
        // Messages to the peer go to this address: a text that is none could
        // only fail every send.
        boost::system::error_code error;
        // The error_code overload reports a bad text without throwing.
        boost::asio::ip::make_address(ip, error);
        if (error)
            *problem = QStringLiteral("ip \"%1\" is no address").arg(QString::fromStdString(ip));
    }

    const QString adminGroup = childText(element, QStringLiteral("admingroup"), QString());
    const QString netGroup = childText(element, QStringLiteral("netgroup"), QString());
    QStringList mounts;
    // A missing list gives a null element whose own look-ups are null too, so the loop does not
    // run and the mounts stay empty.
    const QDomElement mountList = element.firstChildElement(QStringLiteral("virtualagentmounts"));
    for (QDomElement agent = mountList.firstChildElement(QStringLiteral("agent")); !agent.isNull();
         agent = agent.nextSiblingElement(QStringLiteral("agent")))
        mounts.append(agent.text());

    // The record leaves here with isFromOwnAddress false, since the element cannot prove where it
    // came from; until setFromOwnAddress is called, the address test in PeerTable fails for it.
    return std::make_shared<Peer>(type, name, id, groupId, machineId, ip, port, state, version, persistent,
                                  adminGroup, netGroup, mounts);
}

}  // namespace P2P
}  // namespace cms
