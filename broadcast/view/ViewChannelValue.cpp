/*
 * The base class answers with fixed defaults, while the channel-state class derives its answers
 * from one record, mState, which the Update overloads fill. Texts about the current job pass
 * through InUseOnly and are empty on an idle channel; the server's address, names and number are
 * given in any state. Nothing derived is cached, so a getter reflects the latest Update at its
 * next call.
 */
#include "broadcast/view/ViewChannelValue.h"

#include "broadcast/view/ViewClientInterface.h"
#include "qemcore/NameTable.h"
#include "qemcore/OmekTcType.h"

#include <QCoreApplication>

namespace bc {

namespace {

using QemCore::ChannelState;

// The translated text of a table entry.
QString TableText(const QemCore::NameTable& table, std::int32_t value)
{
    // The table's text is the lookup key in the "QObject" translation context, and comes back
    // unchanged when no translation is loaded. The local string keeps the characters alive for the
    // call.
    const std::string text = QemCore::NameOf(table, value);
    return QCoreApplication::translate("QObject", text.c_str());
}

// The grey shared by the base value's two colours and by operations that have no colour of their
// own.
QColor NeutralColor()
{
    return QColor(167, 175, 190);
}

}  // namespace

// ---- Base value -------------------------------------------------------------

ViewChannelValueBase::ViewChannelValueBase() = default;
ViewChannelValueBase::~ViewChannelValueBase() = default;

bool ViewChannelValueBase::Update()
{
    return false;
}

bool ViewChannelValueBase::Update(const std::string&)
{
    return false;
}

QString ViewChannelValueBase::GetServerAddress() const
{
    return QString();
}

QString ViewChannelValueBase::GetOperationText() const
{
    return TableText(ChannelState::OperationDisplayNames(), ChannelState::OperationUnknown);
}

QString ViewChannelValueBase::GetStateText() const
{
    return TableText(ChannelState::StateDisplayNames(), ChannelState::Offline);
}

QString ViewChannelValueBase::GetChannelName() const
{
    return QString();
}

QString ViewChannelValueBase::GetUserName() const
{
    return QString();
}

QString ViewChannelValueBase::GetPeerName() const
{
    return QString();
}

QString ViewChannelValueBase::GetServerIp() const
{
    return QString();
}

int ViewChannelValueBase::GetChannelNumber() const
{
    return -1;
}

int ViewChannelValueBase::GetTimecodeType() const
{
    return OmekTcInternal;
}

QString ViewChannelValueBase::GetTimecodeTypeText() const
{
    // Asks the virtual GetTimecodeType, so a subclass that overrides only the number gets the
    // matching text.
    return TableText(QemCore::OmekTcTypeDisplayNames(), GetTimecodeType());
}

QString ViewChannelValueBase::GetClipName() const
{
    return QString();
}

QString ViewChannelValueBase::GetClipFormatText() const
{
    return QString();
}

QColor ViewChannelValueBase::GetOperationColor() const
{
    return NeutralColor();
}

QColor ViewChannelValueBase::GetGroupColor() const
{
    return NeutralColor();
}

bool ViewChannelValueBase::IsGrouped() const
{
    return false;
}

bool ViewChannelValueBase::IsInUse() const
{
    return false;
}

bool ViewChannelValueBase::IsActive() const
{
    return false;
}

QString ViewChannelValueBase::GetSyncText() const
{
    return QStringLiteral("Unknown");
}

QDateTime ViewChannelValueBase::GetServerTime() const
{
    return QDateTime();
}

QVector<ViewStorageEntry> ViewChannelValueBase::GetStorageInfo() const
{
    return QVector<ViewStorageEntry>();
}

// ---- Channel-state value ----------------------------------------------------

ViewChannelValueChannelState::ViewChannelValueChannelState(std::shared_ptr<ViewClientInterface> clientInterface)
    : mpClientInterface(std::move(clientInterface))
{
    // Tests the member, since the parameter was moved from and is empty by now. The request blocks
    // the calling thread; if it gives no status, the record keeps its initial values.
    if (mpClientInterface)
        mpClientInterface->ReadChannelState(mState);
}

ViewChannelValueChannelState::ViewChannelValueChannelState(std::shared_ptr<ViewClientInterface> clientInterface,
                                                           const std::string& reply)
    : mpClientInterface(std::move(clientInterface))
{
    // During construction this resolves to this class's own Update. An empty reply leaves the
    // record at its initial values.
    Update(reply);
}

ViewChannelValueChannelState::~ViewChannelValueChannelState() = default;

bool ViewChannelValueChannelState::Update()
{
    return mpClientInterface && mpClientInterface->ReadChannelState(mState);
}

bool ViewChannelValueChannelState::Update(const std::string& reply)
{
    if (reply.empty())
        return false;
    return mState.Parse(reply.c_str());
}

QString ViewChannelValueChannelState::InUseOnly(const std::string& text) const
{
    // Follows IsInUse, so a Zombie channel still shows its texts.
    return IsInUse() ? QString::fromStdString(text) : QString();
}

QString ViewChannelValueChannelState::GetServerAddress() const
{
    return QString::fromStdString(mState.server.address);
}

QString ViewChannelValueChannelState::GetOperationText() const
{
    return InUseOnly(mState.operationDisplay);
}

QString ViewChannelValueChannelState::GetStateText() const
{
    // A known operating mode replaces the state text only in the InUse state. A Zombie channel
    // shows its state text although IsInUse is true for it.
    if (mState.opMode != ChannelState::OpModeUnknown && mState.state == ChannelState::InUse)
        return QString::fromStdString(mState.opModeDisplay);
    return QString::fromStdString(mState.stateDisplay);
}

QString ViewChannelValueChannelState::GetChannelName() const
{
    if (!mState.server.channelName.empty())
        return QString::fromStdString(mState.server.channelName);
    return GetPeerName() + QLatin1Char('[') + QString::number(GetChannelNumber()) + QLatin1Char(']');
}

QString ViewChannelValueChannelState::GetUserName() const
{
    return InUseOnly(mState.control.userName);
}

QString ViewChannelValueChannelState::GetPeerName() const
{
    return QString::fromStdString(mState.server.peerName);
}

QString ViewChannelValueChannelState::GetServerIp() const
{
    return QString::fromStdString(mState.server.ip);
}

int ViewChannelValueChannelState::GetChannelNumber() const
{
    return mState.server.channel;
}

int ViewChannelValueChannelState::GetTimecodeType() const
{
    // Given in any state, whereas GetTimecodeTypeText is empty unless the channel is in use.
    return mState.clip.tcType;
}

QString ViewChannelValueChannelState::GetTimecodeTypeText() const
{
    return InUseOnly(mState.clip.tcDisplay);
}

QString ViewChannelValueChannelState::GetClipName() const
{
    return InUseOnly(mState.clip.name);
}

QString ViewChannelValueChannelState::GetClipFormatText() const
{
    return InUseOnly(mState.clip.formatDisplay);
}

QColor ViewChannelValueChannelState::GetOperationColor() const
{
    // Red for recording, orange for the two conversions, blue for playback and its stepping modes;
    // Stop and the rest fall to grey. The in-use state is not consulted.
    switch (mState.operation) {
    case ChannelState::Record:
        return QColor(255, 0, 0);
    case ChannelState::Transcode:
    case ChannelState::Transwrap:
        return QColor(255, 162, 0);
    case ChannelState::Play:
    case ChannelState::Shuffle:
    case ChannelState::FieldStepping:
    case ChannelState::FrameStepping:
    case ChannelState::Preview:
        return QColor(0, 147, 221);
    default:
        return NeutralColor();
    }
}

QColor ViewChannelValueChannelState::GetGroupColor() const
{
    const auto& group = mState.group;
    // The index comes from the status record, so both ends are checked before it is used: with 3
    // members, 0 to 2 are taken, while -1 and 3 fall through to white.
    if (group.type != QemCore::ChannelStateGroupInfo::None && group.ownIndex >= 0 &&
        group.ownIndex < static_cast<std::int32_t>(group.members.size())) {
        const std::uint32_t argb = group.members[static_cast<size_t>(group.ownIndex)].color;
        // Alpha is dropped and the colour is opaque: 0x80FF0000 becomes (255, 0, 0).
        return QColor(qRed(argb), qGreen(argb), qBlue(argb));
    }
    // White, not the base value's grey, for an ungrouped channel and for a group without a usable
    // own index.
    return QColor(255, 255, 255);
}

bool ViewChannelValueChannelState::IsGrouped() const
{
    // Looks at the type alone, so a channel can be grouped while GetGroupColor returns white for
    // want of a usable index.
    return mState.group.type != QemCore::ChannelStateGroupInfo::None;
}

bool ViewChannelValueChannelState::IsInUse() const
{
    // Zombie counts as in use, which keeps the job texts, the sync state and the storage figures
    // visible in that state.
    return mState.state == ChannelState::InUse || mState.state == ChannelState::Zombie;
}

bool ViewChannelValueChannelState::IsActive() const
{
    // Any operation but Stop counts, including an unknown one, so a channel can be active and
    // still have the grey operation colour.
    return IsInUse() && mState.operation != ChannelState::Stop;
}

QString ViewChannelValueChannelState::GetSyncText() const
{
    // Without a valid status refSync says nothing, so the answer is "Unknown", as in the base
    // value, and not "Not synced".
    if (!IsInUse() || !mState.status.valid)
        return QStringLiteral("Unknown");
    return mState.status.refSync ? QStringLiteral("Synced") : QStringLiteral("Not synced");
}

QDateTime ViewChannelValueChannelState::GetServerTime() const
{
    return mState.status.serverLocalTime;
}

QVector<ViewStorageEntry> ViewChannelValueChannelState::GetStorageInfo() const
{
    if (!IsInUse() || !mState.status.valid)
        return QVector<ViewStorageEntry>();
    // Copies the entries, so the caller's vector is unaffected by a later Update.
    return QVector<ViewStorageEntry>(mState.status.storage.begin(), mState.status.storage.end());
}

}  // namespace bc
