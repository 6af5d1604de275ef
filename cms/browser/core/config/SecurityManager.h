// How each peer relates to this machine's administration group and net group
// (read from "NetGroup.conf"): open, foreign administration group, same
// administration group, or same net group as well. The answer marks the
// peer's node and its subtree.
#pragma once

#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/tree/DataNode.h"

#include <QDomDocument>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace cms {

namespace Security {

enum Result : std::uint32_t {
    ResultOpen = 0x100000,
    ResultForeignAdminGroup = 0x200000,
    ResultSameAdminGroup = 0x400000,
    ResultSameNetGroup = 0x800000,
    ChangedToSameNetGroup = 0x1,
    ChangedToOpen = 0x2,
    ChangedToRestricted = 0x4,
};

constexpr std::uint32_t AccessibleMask = ResultOpen | ResultSameNetGroup;
constexpr std::uint32_t ChangeMask = 0xFFF;

// Security flag bits of a peer node and its subtree.
constexpr std::uint32_t SecOpen = 0x200;
constexpr std::uint32_t SecRestricted = 0x400;
constexpr std::uint32_t SecSameAdminGroup = 0x20000;
constexpr std::uint32_t SecSameNetGroup = 0x40000;
constexpr std::uint32_t SecAdminGroup = 0x800000;
constexpr std::uint32_t SecMask = SecOpen | SecRestricted | SecSameAdminGroup | SecSameNetGroup | SecAdminGroup;

inline bool IsAccessible(std::uint32_t result)
{
    return (result & AccessibleMask) != 0;
}

}  // namespace Security

// What the evaluation reads of a peer description.
struct PeerSecurityContext {
    QString type;
    QString adminGroup;
    QString netGroup;
    bool isLocal = false;  // the description of this machine

    // From a peer network description.
    static PeerSecurityContext Of(const P2P::PeerDescription& description)
    {
        return {description.getType(), description.getAdminGroup(), description.getNetGroup(),
                description.isSameMachine()};
    }
};

class SecurityManager : public QObject {
    Q_OBJECT

public:
    // Reads the net-group settings (configuration file 5 of product 1).
    SecurityManager();
    // Reads the net-group settings from that file.
    explicit SecurityManager(const QString& netGroupFile);
    ~SecurityManager() override;

    // A description with a type (role); others are ignored by the callers.
    static bool IsValidPeer(const PeerSecurityContext& peer) { return !peer.type.isEmpty(); }
    static bool IsValidPeer(const P2P::PeerDescription& description)
    {
        return !description.getType().isEmpty();
    }

    // Evaluates the peer, marks its node and, when the description is this
    // machine's own with another net group, takes that group over: emits
    // the net-group sink (the network facade's setNetGroup) and emits
    // ScheduleEvaluationForAllPeers, after the node is released.
    Security::Result EvaluatePeer(const PeerSecurityContext& peer, const MutableContent& node);
    Security::Result EvaluatePeer(const P2P::PeerDescription& description, const MutableContent& node)
    {
        return EvaluatePeer(PeerSecurityContext::Of(description), node);
    }

    // Sets the node's security bits from the result, and state (Accessible
    // or NotAccessible, busy and deleted nodes keep theirs) and bits of its
    // descendants.
    static void ApplyResultToNode(const MutableContent& node, Security::Result result);

    QString adminGroup() const;
    QString netGroup() const;

    // Receives (administration group, net group) when the own net group
    // changes; start-up points it at the network facade.
    using NetGroupSink = std::function<void(const QString& adminGroup, const QString& netGroup)>;
    void SetNetGroupSink(NetGroupSink sink);

signals:
    // Declared for receivers; nothing emits it yet.
    void PeerChangedSecurityContext(const MutableContent&, Security::Result);
    void ScheduleEvaluationForAllPeers();

private:
    void ReadSettings(const QString& netGroupFile);

    mutable QMutex mMutex;  // the two groups and the sink: read by other threads
    NetGroupSink mNetGroupSink;
    QString mAdminGroup;
    QString mNetGroup;
};

// The rendezvous of one outstanding key-store request to a peer: the
// requester names the key it waits for; the peer's "keystore" answer with
// that key (and, when asked, a text beginning with "ok") is kept and the
// request ends.
class KeyStoreDelegate : public QObject {
    Q_OBJECT

public:
    KeyStoreDelegate();
    ~KeyStoreDelegate() override;

    // Before the request leaves: the key its answer carries, and whether the
    // answer must report success.
    void ExpectAnswer(const QString& key, bool expectOk);
    bool IsWaiting() const;
    // The payload of the last accepted answer.
    QDomDocument Answer() const;
    // A "keystore" result of a peer (the resolver thread calls it).
    void OnKeyStoreResult(const QString& peerId, const QDomDocument& answer);

private:
    struct Members;
    Members* mMembers;
};

}  // namespace cms

Q_DECLARE_METATYPE(cms::Security::Result)
