// The network tests' view of a network object: what it emits, kept from any
// thread, and the texts of the blocks and envelopes a raw peer sends it.
#pragma once

#include "cms/P2P/Cipher.h"
#include "cms/P2P/Configuration.h"
#include "cms/P2P/Network.h"
#include "cms/P2P/tests/P2PTestSupport.h"

#include <QDomDocument>
#include <QList>
#include <QMetaObject>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace p2ptest {

// The role makes the identity: "Browser" gives the name "Browser-name" and the id "Browser-id".
// The machine id is the same for every role.
inline cms::P2P::Configuration config(const std::string& role, const std::string& ip = "127.0.0.1")
{
    cms::P2P::Configuration c;
    c.name = role + "-name";
    c.type = role;
    c.machineId = "machine";
    c.peerId = role + "-id";
    c.interfaceIp = ip;
    return c;
}

inline QDomDocument document(const QString& text)
{
    QDomDocument doc;
    doc.setContent(text);
    return doc;
}

// What a network emits, kept from any thread.
class Recorder {
public:
    // A network still connected when the test ends early is disconnected
    // first, so that no I/O thread reports to a recorder that is gone.
    ~Recorder()
    {
        if (mNetwork.isConnected())
            mNetwork.OnNetworkDisconnect();
        // The lambdas hold this recorder's address and were connected without a context object, so
        // Qt would not drop them by itself when the recorder goes.
        for (const QMetaObject::Connection& connection : mConnections)
            QObject::disconnect(connection);
    }
    // With no receiver object given, Qt calls each lambda directly on the thread that emits. That
    // is why each one takes the mutex before it touches a list.
    explicit Recorder(cms::P2P::Network& network) : mNetwork(network)
    {
        mConnections << QObject::connect(&network, &cms::P2P::Network::PeerInfoUpdate,
                                         [this](const cms::P2P::PeerDescription& peer) {
                                             std::lock_guard<std::mutex> lock(mMutex);
                                             mUpdates.push_back(peer);
                                         });
        // Results are connected twice, here for their text and below for their place among the
        // messages. Qt calls slots in the order of connection, so once messages() shows "result
        // A", results() already holds its text.
        mConnections << QObject::connect(&network.signalHub(), &cms::P2P::NetworkSignals::NewResultMessage,
                                         [this](const cms::P2P::PeerDescription& peer, const QDomDocument& doc) {
                                             std::lock_guard<std::mutex> lock(mMutex);
                                             // An indent of -1 adds no whitespace, which keeps the
                                             // text comparable with a literal.
                                             mResults.emplace_back(peer.getId(), doc.toString(-1));
                                         });
        using Hub = cms::P2P::NetworkSignals;
        const std::pair<const char*, void (Hub::*)(const cms::P2P::PeerDescription&, const QDomDocument&)>
            hubSignals[] = {
                {"query", &Hub::NewQueryMessage}, {"result", &Hub::NewResultMessage}, {"job", &Hub::NewJobMessage}};
        for (const auto& entry : hubSignals) {
            // Copied into the lambda by value, because the array and its entry are gone once the
            // constructor returns.
            const std::string tag = entry.first;
            mConnections << QObject::connect(&network.signalHub(), entry.second,
                                             [this, tag](const cms::P2P::PeerDescription& peer, const QDomDocument&) {
                                                 std::lock_guard<std::mutex> lock(mMutex);
                                                 mMessages.push_back(tag + " " + peer.getId().toStdString());
                                             });
        }
        // The four signals share one signature, so a single lambda serves them all and compares
        // the captured pointer to pick the word. A signal added to this list without a branch of
        // its own would be recorded as "disconnected".
        for (auto signal : {&cms::P2P::Network::NetworkConnected, &cms::P2P::Network::NetworkFailedConnect,
                            &cms::P2P::Network::NetworkConfigError, &cms::P2P::Network::NetworkDisconnected}) {
            mConnections << QObject::connect(&network, signal, [this, signal]() {
                std::lock_guard<std::mutex> lock(mMutex);
                mEvents.push_back(signal == &cms::P2P::Network::NetworkConnected       ? "connected"
                                  : signal == &cms::P2P::Network::NetworkFailedConnect ? "failed"
                                  : signal == &cms::P2P::Network::NetworkConfigError   ? "config error"
                                                                                       : "disconnected");
            });
        }
        mConnections << QObject::connect(&network, &cms::P2P::Network::NetworkConfigModified,
                                         [this](const cms::P2P::Configuration& c) {
                                             std::lock_guard<std::mutex> lock(mMutex);
                                             mEvents.push_back("modified " + c.interfaceIp);
                                         });
    }
    // Returns copies made under the lock, so a test can go through them while I/O threads append.
    // Repeated updates of one peer all stay, in the order of arrival.
    std::vector<cms::P2P::PeerDescription> updatesOf(const QString& id) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<cms::P2P::PeerDescription> found;
        for (const cms::P2P::PeerDescription& d : mUpdates)
            if (d.getId() == id)
                found.push_back(d);
        return found;
    }
    std::vector<cms::P2P::PeerState::Value> statesOf(const QString& id) const
    {
        std::vector<cms::P2P::PeerState::Value> states;
        // No lock is taken in this method: updatesOf() takes it, and locking the non-recursive
        // mutex twice on one thread would deadlock.
        for (const cms::P2P::PeerDescription& d : updatesOf(id))
            states.push_back(static_cast<cms::P2P::PeerState::Value>(d.getState().value()));
        return states;
    }
    // Pairs of the sender's id and the document text.
    std::vector<std::pair<QString, QString>> results() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mResults;
    }
    // "query ID", "result ID" or "job ID" for every such message, in order.
    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages;
    }
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }

private:
    // Held by reference and used in the destructor, so the network has to outlive the recorder;
    // declare it first.
    cms::P2P::Network& mNetwork;
    QList<QMetaObject::Connection> mConnections;
    // Guards the four lists below, and is mutable so that the const readers can lock it.
    // mConnections needs no guard, as only the constructor and destructor use it.
    mutable std::mutex mMutex;
    std::vector<cms::P2P::PeerDescription> mUpdates;
    std::vector<std::pair<QString, QString>> mResults;
    std::vector<std::string> mEvents;
    std::vector<std::string> mMessages;
};

// Sender and blocks go in unescaped and unchecked, so a test can send markup that is broken on
// purpose, such as elements that never close. The result has no length header: it fits a datagram
// as it is, while a TCP frame needs the header in front.
inline std::vector<char> envelope(const std::string& sender, const std::string& blocks)
{
    return p2ptest::encipherText("<cms version=\"0.3\"><sender>" + sender + "</sender>" + blocks + "</cms>");
}

// The ip is any text, which lets a test describe a peer at "not-an-ip". Only id, name, ip and port
// vary; type, state, version and capabilities are fixed.
inline std::string peerXml(const std::string& id, const std::string& ip, std::uint16_t port,
                           const std::string& name = "p")
{
    return "<peer type=\"Agent\"><id>" + id + "</id><name>" + name + "</name><ip>" + ip + "</ip><port>" +
           std::to_string(port) +
           "</port><state>Online</state><version>3.3.0.0</version><capabilities><persistent-receive-socket/>"
           "</capabilities></peer>";
}

// The block alone, without sender: envelope() adds that, so the sender and the described peer can
// differ.
inline std::string description(const std::string& id, const std::string& ip, std::uint16_t port,
                               const std::string& name = "p")
{
    return "<network type=\"description\">" + peerXml(id, ip, port, name) + "</network>";
}

// The deciphered envelope of received bytes.
inline QDomDocument opened(const std::vector<char>& wire)
{
    // Expects the bytes as readFrame() leaves them, with the length header already taken off.
    QByteArray plain;
    cms::P2P::decipherMessage(wire, plain);
    return document(QString::fromUtf8(plain));
}

} // namespace p2ptest
