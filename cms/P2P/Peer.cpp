/*
 * Converts peer states to and from text, and builds and updates the two forms in which a peer is
 * kept. Peer is the shared record that updateFrom overwrites in place, so whoever holds the
 * pointer sees the new values. PeerDescription is a detached snapshot for other threads.
 */
#include "cms/P2P/Peer.h"
#include "cms/P2P/PeerDescription.h"

#include <ostream>

namespace cms {
namespace P2P {

namespace {

// Indexed by the numeric state value, so the order must follow PeerState::Value: 2 gives "Not
// Responding". A new state needs its text here and a new upper bound in toString and fromString.
const char* const kStateTexts[] = {"Offline", "Online", "Not Responding", "Busy"};

// A copy that shares no storage with the original (QString copies share
// their data until one of them changes).
QString unshared(const QString& text)
{
    // The pointer-and-size constructor copies the characters. Null is handled apart, because
    // copying its zero characters would give an empty text that is no longer null.
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

}  // namespace

PeerState PeerState::fromValue(std::int32_t value)
{
    PeerState state;
    state.mValue = value;
    return state;
}

QString PeerState::toString() const
{
    // fromValue accepts numbers outside the enum, so the range test must come before the table is
    // indexed; 4 and -1 both fail it.
    if (mValue >= Offline && mValue <= Busy)
        return QString::fromLatin1(kStateTexts[mValue]);
    return QStringLiteral("<Invalid>");
}

PeerState PeerState::fromString(const QString& text)
{
    for (std::int32_t value = Offline; value <= Busy; ++value)
        if (text == QLatin1String(kStateTexts[value]))
            return fromValue(value);
    // The invalid text matches no entry either, so an out-of-range state does not survive a round
    // trip: 7 is read back as Offline.
    return Offline;
}

std::ostream& operator<<(std::ostream& out, const PeerState& state)
{
    return out << state.toString().toStdString();
}

Peer::Peer(const QString& type, const QString& name, const QString& id, const QString& groupId,
           const QString& machineId, const std::string& ip, std::uint16_t port, PeerState state,
           const QString& version, bool persistentReceiveSocket, const QString& adminGroup, const QString& netGroup,
           const QStringList& virtualAgentMounts)
    : mType(type),
      mName(name),
      mId(id),
      mGroupId(groupId),
      mMachineId(machineId),
      mState(state),
      mVersion(version),
      mIp(ip),
      mPort(port),
      mPersistentReceiveSocket(persistentReceiveSocket),
      mAdminGroup(adminGroup),
      mNetGroup(netGroup),
      mVirtualAgentMounts(virtualAgentMounts)
{
}

// Copies field by field because the id must stay untouched for readers that hold no lock. A field
// added to Peer must be added here too, or updates will miss it.
void Peer::updateFrom(const Peer& other)
{
    if (&other == this)
        return;
    mType = other.mType;
    mName = other.mName;
    mGroupId = other.mGroupId;
    mMachineId = other.mMachineId;
    mState = other.mState;
    mVersion = other.mVersion;
    mIp = other.mIp;
    mPort = other.mPort;
    mPersistentReceiveSocket = other.mPersistentReceiveSocket;
    mAdminGroup = other.mAdminGroup;
    mNetGroup = other.mNetGroup;
    mVirtualAgentMounts = other.mVirtualAgentMounts;
    // The constructor leaves this flag false, so it must be set on the incoming record before the
    // update; otherwise the stored peer loses it here.
    mFromOwnAddress = other.mFromOwnAddress;
}

std::string Peer::toString() const
{
    return mName.toStdString() + "-" + mType.toStdString() + " [" + mState.toString().toStdString() + "] @ " + mIp +
           ":" + std::to_string(mPort) + " " + mId.toStdString();
}

bool isServerRole(const QString& type)
{
    return type == QLatin1String("Manager") || type == QLatin1String("Agent");
}

bool isServerRole(const std::string& type)
{
    return type == "Manager" || type == "Agent";
}

PeerDescription::PeerDescription() : mState(PeerState::Online) {}

PeerDescription::PeerDescription(const QString& type, const QString& name, const QString& id, const QString& groupId,
                                 const QString& machineId, PeerState state, const QString& version, bool isSelf,
                                 bool isSameMachine, const QString& adminGroup, const QString& netGroup,
                                 const QString& ip, const QStringList& virtualAgentMounts)
    : mType(type),
      mName(unshared(name)),
      mId(unshared(id)),
      mGroupId(unshared(groupId)),
      mMachineId(unshared(machineId)),
      mState(state),
      mVersion(unshared(version)),
      mIsSelf(isSelf),
      mIsSameMachine(isSameMachine),
      mAdminGroup(unshared(adminGroup)),
      mNetGroup(unshared(netGroup)),
      mIp(unshared(ip)),
      mVirtualAgentMounts(virtualAgentMounts)
{
}

}  // namespace P2P
}  // namespace cms
