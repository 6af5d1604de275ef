// Helpers of the tests of the started content system: peers entered through
// the system's peer manager, the provider's sent queries, a comparison of
// XML trees that ignores attribute order, and a wait that keeps the event
// loop running.
#pragma once

#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/system/CMSystem.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "cms/browser/core/system/SysInternal.h"
#include "cms/browser/core/tree/DataNode.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace cmstest {

inline cms::PeerManager& SystemPeers()
{
    return *CMSystem::GetPeerManager().Manager();
}

inline cms::P2P::PeerDescription PeerOf(const QString& id, const QString& version = QStringLiteral("3.3.0.0"),
                                        const QString& type = QStringLiteral("Agent"), bool local = false,
                                        const QStringList& mounts = {},
                                        std::int32_t state = cms::P2P::PeerState::Online)
{
    return cms::P2P::PeerDescription(type, id + QStringLiteral("-name"), id, "{group}", "{machine}",
                                     cms::P2P::PeerState::fromValue(state), version, false, local, QString(),
                                     QString(), "127.0.0.1", mounts);
}

inline cms::Content AddSystemPeer(const cms::P2P::PeerDescription& description)
{
    SystemPeers().UpdatePeer(description);
    return SystemPeers().FindById(description.getId());
}

// Tag, attributes in name order, text and children, as one line.
inline std::string Canonical(const QDomElement& e)
{
    std::vector<std::string> attributes;
    const QDomNamedNodeMap map = e.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr a = map.item(i).toAttr();
        attributes.push_back(a.name().toStdString() + "=\"" + a.value().toStdString() + "\"");
    }
    std::sort(attributes.begin(), attributes.end());
    std::string text = "<" + e.tagName().toStdString();
    for (const std::string& a : attributes)
        text += " " + a;
    text += ">";
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            text += Canonical(n.toElement());
        else if (n.isText() && !n.toText().data().trimmed().isEmpty())
            text += n.toText().data().toStdString();
    }
    return text + "</" + e.tagName().toStdString() + ">";
}

inline std::string Canonical(const QString& xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        return "<not XML: " + xml.toStdString() + ">";
    return Canonical(document.documentElement());
}

// Every query the provider emits while it lives: "peer id|canonical XML".
class SentQueries {
public:
    SentQueries()
    {
        cms::ContentProvider* provider = &cms::ContentProvider::Instance();
        mConnections.push_back(QObject::connect(provider, &cms::ContentProvider::SendQuery,
                                                [this](const QString& peer, const QDomDocument& doc) {
                                                    mSent.push_back(peer.toStdString() + "|" +
                                                                    Canonical(doc.documentElement()));
                                                }));
        mConnections.push_back(QObject::connect(provider, &cms::ContentProvider::SendBroadcastQuery,
                                                [this](const QDomDocument& doc) {
                                                    mSent.push_back("*|" + Canonical(doc.documentElement()));
                                                }));
    }
    ~SentQueries()
    {
        for (const QMetaObject::Connection& c : mConnections)
            QObject::disconnect(c);
    }
    std::vector<std::string> Take() { return std::exchange(mSent, {}); }

private:
    std::vector<QMetaObject::Connection> mConnections;
    std::vector<std::string> mSent;
};

// Runs the event loop until the condition holds or the time is up.
inline bool ProcessEventsUntil(const std::function<bool()>& condition, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the event loop until the peer with this id is in the system's peer
// list and accessible (the network found it and the resolver evaluated it).
inline bool WaitForAccessiblePeer(const QString& id, int milliseconds = 20000)
{
    return ProcessEventsUntil(
        [&id] {
            const cms::Content peer = SystemPeers().FindById(id);
            if (peer.IsNull())
                return false;
            cms::DataNodeLocker lock(peer.GetNode());
            return peer->Info().state == cms::DataNodeInfo::Accessible;
        },
        milliseconds);
}

}  // namespace cmstest
