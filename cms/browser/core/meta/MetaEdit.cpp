// Metadata editing: one edit of one content under its peer's edit lock
// (MetaEditProcessor), the map of edited fields, and the system-wide
// coordinator that relays the lock answers and keeps the content an editor
// view shows (MetaEditController).
#include "cms/browser/core/config/ConfigObjects.h"
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/tree/Log.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "cms/browser/core/tree/VersionNumber.h"

#include <stdexcept>

namespace cms {

namespace {

const QString kPeerId = QStringLiteral("PeerId");

void WriteMetaEditLog(const QString& text, LogLevel level)
{
    Log::Write(text, QStringLiteral("metadata"), level);
}

bool IsMedia(const Content& content)
{
    return !content.IsNull() && CategoryOf(content->GetType()) == NodeCategory::Content;
}

// A content whose metadata the peer reads again before it is edited.
bool NeedsRescan(const Content& content)
{
    DataNodeLocker lock(content.GetNode());
    const std::uint32_t type = content->Info().type;
    return (content->Info().flags & NodeFlag::Prescanned) || (type & 0x10000080u) == 0x10000080u;
}

QString PeerIdOf(const Content& content)
{
    DataNodeLocker lock(content.GetNode());
    return content->GetAttribute(kPeerId);
}

enum { kUnrelated, kAlive, kLost };

// What a change of a node means for the edited content: nothing (another
// node), alive (resolved and its peer online: the content or one of its
// folders changed), or lost; with the changed node's type.
int TreeChange(const Content& changed, const Content& edited, std::uint32_t* type)
{
    if (changed.IsNull() || edited.IsNull() || (changed != edited && !changed.IsAncestorOf(edited)))
        return kUnrelated;
    DataNodeLocker lock(changed.GetNode());
    *type = changed->Info().type;
    const bool alive =
        changed->Info().state == DataNodeInfo::Accessible && !(changed->Info().flags & NodeFlag::Offline);
    return alive ? kAlive : kLost;
}

QString PeerVersionOf(const Content& content)
{
    const Content peer = ContentProvider::Instance().GetPeerOf(content);
    if (peer.IsNull())
        return QString();
    DataNodeLocker lock(peer.GetNode());
    return peer->GetAttribute(QStringLiteral("Version"));
}

QString Flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

// --- Edited fields ----------------------------------------------------------------

void MetaEditMapCollector::FillElement(QDomElement& element)
{
    QDomDocument document = element.ownerDocument();
    for (auto it = mFields.constBegin(); it != mFields.constEnd(); ++it) {
        QDomElement meta = document.createElement(QStringLiteral("meta"));
        meta.setAttribute(QStringLiteral("name"), it.key());
        meta.setAttribute(QStringLiteral("value"), it.value());
        element.appendChild(meta);
    }
}

// --- Processor ----------------------------------------------------------------------

MetaEditProcessor::MetaEditProcessor(const Content& content,
                                     const std::shared_ptr<MetaEditBasicDataCollector>& editor, QObject* parent)
    : QObject(parent), mContent(content), mpEditor(editor), mPath(content.GetFilePath())
{
    mPeerSupportsSaveWithoutUnlock =
        VersionNumber::FromString(PeerVersionOf(content)) >= VersionNumber(2, 5, 0, 1);
    {
        DataNodeLocker lock(content.GetNode());
        mType = content->Info().type;
    }
    ContentProvider& provider = ContentProvider::Instance();
    connect(&provider, &ContentProvider::UpdatedContent, this, &MetaEditProcessor::OnContentUpdated);
    connect(&provider, &ContentProvider::RemovedContent, this, &MetaEditProcessor::OnContentUpdated);
    connect(&MetaEditController::Instance(), &MetaEditController::ContentMetaEdit, this,
            &MetaEditProcessor::OnContentMetaEdit);
    if (!content.IsNull() && NeedsRescan(content))
        provider.RescanContent(content);
}

MetaEditProcessor::~MetaEditProcessor()
{
    if (mState != MetaEditState::Unlocked)
        ReleaseLock();
}

void MetaEditProcessor::ReleaseLock()
{
    if (mState == MetaEditState::Unlocked || !IsMedia(mContent))
        return;
    Cancel(PeerIdOf(mContent), mPath);
    mState = MetaEditState::Unlocked;
}

bool MetaEditProcessor::BuildLockMessage(const QString& type, const QString& path, QDomDocument& document) const
{
    bool byId;
    QString uid;
    {
        DataNodeLocker lock(mContent.GetNode());
        byId = mContent->Info().flags & NodeFlag::Archaic;
        uid = mContent->GetAttribute(QStringLiteral("uid"));
    }
    // Built as a tree, so that any character of a path or uid is written
    // escaped instead of breaking the message.
    QDomElement root = document.createElement(QStringLiteral("metaedit"));
    root.setAttribute(QStringLiteral("type"), type);
    QDomElement child = document.createElement(byId ? QStringLiteral("content") : QStringLiteral("object"));
    if (byId)
        child.setAttribute(QStringLiteral("uid"), uid);
    else
        child.setAttribute(QStringLiteral("content"), path);
    root.appendChild(child);
    return !document.appendChild(root).isNull();
}

void MetaEditProcessor::TryLock()
{
    if (mState != MetaEditState::Unlocked || !IsMedia(mContent))
        return;
    WriteMetaEditLog(QStringLiteral("MetaEditProcessor - TryLock: path=\"") + mPath + QLatin1Char('"'), LogLevel::Log);
    QDomDocument document;
    if (!BuildLockMessage(QStringLiteral("lock"), mPath, document))
        return;
    emit ContentProvider::Instance().SendQuery(PeerIdOf(mContent), document);
    mState = MetaEditState::LockPending;
}

void MetaEditProcessor::Cancel(const QString& peerId, const QString& path)
{
    WriteMetaEditLog(QStringLiteral("MetaEditProcessor - Cancel: path=\"") + mPath + QLatin1Char('"'), LogLevel::Log);
    QDomDocument document;
    if (!BuildLockMessage(QStringLiteral("cancel"), path, document)) {
        WriteMetaEditLog(QStringLiteral("MetaEditProcessor - Cancel: path=\"") + mPath + QStringLiteral("\" - !doc.setContent( xml )"),
              LogLevel::Critical);
        return;
    }
    emit ContentProvider::Instance().SendQuery(peerId, document);
}

void MetaEditProcessor::DoSave(bool lockBefore, bool unlockAfter)
{
    WriteMetaEditLog(QStringLiteral("MetaEditProcessor - DoSave: lockBefore=\"%1\"").arg(int(lockBefore)), LogLevel::Debug);
    WriteMetaEditLog(QStringLiteral("unlockAfter=\"%1\"").arg(int(unlockAfter)), LogLevel::Debug);
    if (!IsMedia(mContent)) {
        WriteMetaEditLog(QStringLiteral("MetaEditProcessor - DoSave: !mContent || !mContent.IsMedia()"), LogLevel::Log);
        return;
    }
    if (!mpEditor) {
        WriteMetaEditLog(QStringLiteral("MetaEditProcessor - DoSave: !mpEditor"), LogLevel::Log);
        return;
    }
    if (!lockBefore && mState != MetaEditState::Locked) {
        WriteMetaEditLog(QStringLiteral("MetaEditProcessor - DoSave: lockBefore == false && mState != MetaEditState::Locked"),
              LogLevel::Log);
        return;
    }
    const QString quoted = QStringLiteral("MetaEditProcessor - Save: path=\"") + mPath + QLatin1Char('"');
    if (lockBefore && !unlockAfter) {
        WriteMetaEditLog(quoted + QStringLiteral(" invalid combination: lock before and no unlock after"), LogLevel::Critical);
        return;
    }
    WriteMetaEditLog(quoted, LogLevel::Log);
    QString peerId, key;
    bool byId;
    {
        DataNodeLocker lock(mContent.GetNode());
        peerId = mContent->GetAttribute(kPeerId);
        byId = mContent->Info().flags & NodeFlag::Archaic;
        key = mContent->Info().id;
    }
    if (!(!lockBefore && unlockAfter) && !mPeerSupportsSaveWithoutUnlock) {
        WriteMetaEditLog(quoted + QStringLiteral(" (lockBefore || !unlockAfter) && !mPeerSupportsSaveWithoutUnlock"),
              LogLevel::Critical);
        return;
    }
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("metaedit"));
    root.setAttribute(QStringLiteral("type"), QStringLiteral("save"));
    root.setAttribute(QStringLiteral("lockBefore"), Flag(lockBefore));
    root.setAttribute(QStringLiteral("unlockAfter"), Flag(unlockAfter));
    // The run-as credentials travel only inside the (enciphered) message.
    const ConfigImpersonation& impersonation = ProcessImpersonation();
    const QString user = impersonation.GetUser();
    if (!user.isEmpty()) {
        root.setAttribute(QStringLiteral("runasuser"), user);
        root.setAttribute(QStringLiteral("runaspass"), impersonation.GetPassword());
    }
    if (document.appendChild(root).isNull()) {
        WriteMetaEditLog(quoted + QStringLiteral(" could not append 'metaedit' xml element"), LogLevel::Critical);
        return;
    }
    QDomElement child = document.createElement(byId ? QStringLiteral("content") : QStringLiteral("object"));
    if (byId)
        child.setAttribute(QStringLiteral("uid"), key);
    else
        child.setAttribute(QStringLiteral("content"), mPath);
    if (root.appendChild(child).isNull()) {
        WriteMetaEditLog(quoted + QStringLiteral(" could not append '") + child.tagName() + QStringLiteral("' xml element"),
              LogLevel::Critical);
        return;
    }
    mpEditor->FillElement(child);
    emit ContentProvider::Instance().SendQuery(peerId, document);
    if (unlockAfter)
        mState = MetaEditState::Unlocked;
}

void MetaEditProcessor::OnContentMetaEdit(const QString& rPath, const QString& rPeerId, bool rLocked)
{
    if (mContent.IsNull() || PeerIdOf(mContent) != rPeerId || mPath != rPath)
        return;
    const QString quoted = QStringLiteral("MetaEditProcessor - OnContentMetaEdit mpath='") + mPath;
    if (rLocked) {
        if (mState == MetaEditState::Unlocked) {
            WriteMetaEditLog(quoted + QStringLiteral("' lock arrived, but we didn't ask for it ... ?"), LogLevel::Log);
        } else if (mState == MetaEditState::LockPending) {
            WriteMetaEditLog(quoted + QStringLiteral("' lock arrived."), LogLevel::Log);
            mState = MetaEditState::Locked;
        }
    } else if (mState != MetaEditState::Unlocked) {
        WriteMetaEditLog(quoted + QStringLiteral("' lock failed."), LogLevel::Log);
        mState = MetaEditState::Unlocked;
    }
    emit ContentMetaEdit(rPath, rPeerId, rLocked);
}

void MetaEditProcessor::OnContentUpdated(const Content& rUpdated)
{
    std::uint32_t type;
    const int change = TreeChange(rUpdated, mContent, &type);
    if (change == kUnrelated)
        return;
    if (change == kAlive) {
        const QString path = mContent.GetFilePath();
        if (path != mPath) {
            emit ContentRenamed(mPath, path);
            mPath = path;
        }
        if (rUpdated != mContent)
            return;
        if (mState == MetaEditState::Locked) {
            WriteMetaEditLog(QStringLiteral("MetaEditProcessor - OnContentUpdated() - supress update, mState == MetaEditState::Locked"),
                  LogLevel::Hint);
            return;
        }
        emit ContentUpdated(mContent);
        if (type != mType && NeedsRescan(mContent)) {
            WriteMetaEditLog(QStringLiteral("MetaEditProcessor - RescanContent"), LogLevel::Log);
            ContentProvider::Instance().RescanContent(mContent);
        }
        return;
    }
    WriteMetaEditLog(QStringLiteral("MetaEditProcessor - OnContentUpdated() - lost content content path='") +
              mContent.GetFilePath() + QStringLiteral("' mpath='") + mPath + QStringLiteral("'."),
          LogLevel::Log);
    WriteMetaEditLog(QStringLiteral("MetaEditProcessor - OnContentUpdated() - lost content rUpdated='") + rUpdated.GetIdPath(),
          LogLevel::Log);
    mContent = Content();
    mPath = QString();
    if (mState != MetaEditState::Unlocked) {
        mState = MetaEditState::Unlocked;
        emit ContentLost(mContent);
    }
    emit ContentUpdated(mContent);
}

// --- Controller ---------------------------------------------------------------------

MetaEditController::MetaEditController() : mMarkers(new MarkerController(this))
{
    ContentProvider& provider = ContentProvider::Instance();
    connect(&provider, &ContentProvider::UpdatedContent, this, &MetaEditController::ContentChanged);
    connect(&provider, &ContentProvider::RemovedContent, this, &MetaEditController::ContentChanged);
    connect(this, &MetaEditController::ForwardMessage, &provider, &ContentProvider::SendQuery);
}

MetaEditController::~MetaEditController() = default;

MetaEditController& MetaEditController::Instance()
{
    static MetaEditController controller;
    return controller;
}

void MetaEditController::SetSysInternal(SysInternal* sys)
{
    if (!CorePort::Get().LiveParts(sys)) {
        Log::Write(QStringLiteral("MetaEditController - SetSysInternal: sys is not valid! -> throwing exception!"),
                   QStringLiteral("system"), LogLevel::Critical);
        throw std::invalid_argument("Invalid argument: Sorry, sys is not valid!");
    }
    mSys = sys;
}

void MetaEditController::SetLockState(MetaEditState state)
{
    mLockState = state;
    for (MetaEditLockListener* listener : qAsConst(mLockListeners))
        listener->OnLockStateChanged(state);
}

void MetaEditController::ReadRange(const Content& content)
{
    DataNodeLocker lock(content.GetNode());
    mFirstPosition = content->GetAttribute(QStringLiteral("FirstFrame"), QStringLiteral("0")).toUInt();
    if (IsAudioType(content->Info().type)) {
        // No sample count: an empty range at 0, not the last frame of the
        // unsigned range.
        const unsigned samples = content->GetAttribute(QStringLiteral("AudioSamples"), QStringLiteral("0")).toUInt();
        mLastPosition = samples ? samples - 1u : 0u;
    } else {
        mLastPosition = content->GetAttribute(QStringLiteral("LastFrame"), QStringLiteral("0")).toUInt();
    }
}

void MetaEditController::SetPosition(unsigned position)
{
    if (position < mFirstPosition)
        position = mFirstPosition;
    if (position > mLastPosition)
        position = mLastPosition;
    for (MetaEditPositionListener* listener : qAsConst(mPositionListeners))
        listener->OnPositionChanged(position);
    mPosition = position;
}

bool MetaEditController::SwitchTo(const Content& content, unsigned position, bool force)
{
    if (content == mContent && !force)
        return true;
    if (mSwitchGuard && !mSwitchGuard->MaySwitch())
        return false;
    ReadRange(content);
    QString peerName;
    {
        DataNodeLocker lock(content.GetNode());
        peerName = content->GetAttribute(QStringLiteral("PeerName"));
        mType = content->Info().type;
    }
    mPeerVersion = PeerVersionOf(content);
    mPath = content.GetFilePath();
    mEssencePath = content.GetEssencePath();
    WriteMetaEditLog(QStringLiteral("MetaEditController - SwitchTo: peer=[") + peerName + QStringLiteral("], path=\"") + mPath +
              QLatin1Char('"'),
          LogLevel::Log);
    if (mLockState != MetaEditState::Unlocked)
        SetLockState(MetaEditState::Unlocked);
    mMarkers->SetContent(content);
    mContent = content;
    for (MetaEditContentListener* listener : qAsConst(mContentListeners))
        listener->OnContentSwitched();
    SetPosition(position);
    if (!content.IsNull() && NeedsRescan(content))
        ContentProvider::Instance().RescanContent(content);
    return true;
}

void MetaEditController::ContentChanged(const Content& rChanged)
{
    std::uint32_t type;
    const int change = TreeChange(rChanged, mContent, &type);
    if (change == kUnrelated)
        return;
    if (change == kAlive) {
        const QString path = mContent.GetFilePath();
        if (path != mPath) {
            mPath = path;
            for (MetaEditContentListener* listener : qAsConst(mContentListeners))
                listener->OnContentRenamed();
        }
        if (rChanged != mContent)
            return;
        ReadRange(mContent);
        if (mLockState == MetaEditState::Locked)
            return;
        if (type == mType) {
            SetPosition(mPosition);
            for (MetaEditContentListener* listener : qAsConst(mContentListeners))
                listener->OnContentUpdated();
        } else {
            SwitchTo(mContent, mPosition, true);
        }
        return;
    }
    mContent = Content();
    mPath = QString();
    mEssencePath = QString();
    if (mLockState != MetaEditState::Unlocked) {
        if (mSwitchGuard)
            mSwitchGuard->OnLockLost();
        SetLockState(MetaEditState::Unlocked);
    }
    for (MetaEditContentListener* listener : qAsConst(mContentListeners))
        listener->OnContentSwitched();
}

void MetaEditController::OnContentMetaEdit(const QString& rPath, const QString& rPeerId, bool rLocked)
{
    if (mContent.IsNull() || PeerIdOf(mContent) != rPeerId || mPath != rPath)
        return;
    if (rLocked) {
        if (mLockState == MetaEditState::LockPending) {
            WriteMetaEditLog(QStringLiteral("MetaEditController - mpath='") + mPath + QStringLiteral("' lock arrived."),
                  LogLevel::Log);
            SetLockState(MetaEditState::Locked);
        }
    } else if (mLockState != MetaEditState::Unlocked) {
        WriteMetaEditLog(QStringLiteral("MetaEditController - mpath='") + mPath + QStringLiteral("' lock failed."), LogLevel::Log);
        SetLockState(MetaEditState::Unlocked);
    }
}

}  // namespace cms
