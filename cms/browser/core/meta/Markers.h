// The content resolution's marker, segment, shoot-day and metadata-edit
// objects, as far as the content system builds and wires them.
#pragma once

#include "cms/browser/core/jobs/ContentMetaTypes.h"
#include "cms/browser/core/meta/Segments.h"
#include "cms/browser/core/tree/DataNode.h"
#include "cms/browser/core/tree/Signals.h"
#include "qemcore/TimecodeConverter.h"

#include <QAbstractListModel>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class CMSystem;

namespace cms {

class SysInternal;
class MarkerDelegate;

// One marker of a content: a marked frame, its in and out range, a unique
// id and named metadata values. The constructor sets in to the position and
// out to the position plus one.
class Marker {
public:
    using Meta = QHash<QString, QString>;

    Marker(const QString& uuid, unsigned position, bool editable);
    virtual ~Marker();

    QString GetMeta(const QString& name, const QString& defaultValue = QString()) const
    {
        return mMeta.value(name, defaultValue);
    }
    const Meta& GetMetaMap() const { return mMeta; }
    void SetMeta(const Meta& meta) { mMeta = meta; }
    QString GetUuid() const { return mUuid; }
    unsigned GetPosition() const { return mPosition; }
    unsigned GetIn() const { return mIn; }
    unsigned GetOut() const { return mOut; }
    void SetIn(unsigned in) { mIn = in; }
    void SetOut(unsigned out) { mOut = out; }
    bool IsEditable() const { return mEditable; }

private:
    Meta mMeta;
    QString mUuid;
    unsigned mPosition;
    unsigned mIn;
    unsigned mOut;
    bool mEditable;
};

// The kind of marker that marker answers carry.
class TakeMarker : public Marker {
public:
    using Marker::Marker;
    ~TakeMarker() override;
    // A "marker" element: attributes uuid, pos, in, out (unreadable numbers
    // read 0) and "meta" children (name, value); empty for a null element.
    static std::shared_ptr<TakeMarker> FromElement(const QDomElement& marker, bool editable);
};

// The markers of one content as one answer delivered them, by position.
class MarkerBunch {
public:
    using MarkerMap = QMap<unsigned, std::shared_ptr<Marker>>;

    MarkerBunch(const Content& content, bool editable) : mContent(content), mEditable(editable) {}

    // A "result" element of a marker answer: its "editable" ("1" only) and
    // the "marker" children of its first "object"; a later marker at the same
    // position replaces an earlier one.
    static std::shared_ptr<MarkerBunch> FromElement(const QDomElement& answer, const Content& content);

    const Content& GetContent() const { return mContent; }
    const MarkerMap& GetMarkers() const { return mMarkers; }
    void Insert(const std::shared_ptr<Marker>& marker);
    bool IsEditable() const { return mEditable; }

private:
    Content mContent;
    MarkerMap mMarkers;
    bool mEditable;
};

using MarkerBunchPtr = std::shared_ptr<MarkerBunch>;

// Told by a marker controller when its markers go and when an answer
// refills them.
class MarkerListener {
public:
    virtual ~MarkerListener() = default;
    virtual void OnMarkersCleared() = 0;
    virtual void OnMarkersReceived(const MarkerBunchPtr& markers) = 0;
};

// Keeps the markers of one content: queries them when pointed at a content
// and takes the answer that carries its own key.
class MarkerController : public QObject {
    Q_OBJECT

public:
    explicit MarkerController(QObject* parent = nullptr);

    // Clears the markers, keeps the content and, unless it is the null
    // content, queries its markers; a copy of the (empty) markers pointer.
    MarkerBunchPtr SetContent(const Content& content);
    MarkerBunchPtr GetMarkers() const { return mMarkers; }
    Content GetContent() const { return mContent; }
    QString GetKey() const { return mKey; }
    void AddListener(MarkerListener* listener) { mListeners.insert(listener); }
    void RemoveListener(MarkerListener* listener) { mListeners.remove(listener); }

private slots:
    void OnReceived(const QString& rPeerId, const QString& rAbsPath, const QString& rCustomKey,
                    const cms::Content& rContent, const QDomElement& rResult);

private:
    // Connects to the marker delegate of the content system that runs now.
    MarkerDelegate* ConnectedDelegate();

    QString mKey;
    QSet<MarkerListener*> mListeners;
    Content mContent;
    MarkerBunchPtr mMarkers;
    QPointer<MarkerDelegate> mDelegate;
};

// The content system's sender of marker queries and emitter of the marker
// answers that the resolver parses.
class MarkerDelegate : public QObject {
    Q_OBJECT

public:
    explicit MarkerDelegate(QObject* parent = nullptr);

    // Queries the markers of a media content or a folder; the key handed to
    // the answer is the one given here.
    void Query(const Content& content, const QString& key);
    void QueryRaw(const QString& peerId, const QString& path, const QString& key);

    void EmitReceived(const QString& peerId, const QString& path, const QString& key, const Content& content,
                      const QDomElement& answer)
    {
        emit SigReceived(peerId, path, key, content, answer);
    }
    void EmitReceivedSearch(const Content& peer, const Content& searchRoot, const MarkerContentPairList& hits,
                            const QString& key)
    {
        emit SigReceivedSearch(peer, searchRoot, hits, key);
    }

signals:
    void SigReceived(const QString& rPeerId, const QString& rAbsPath, const QString& rCustomKey,
                     const cms::Content& rContent, const QDomElement& rResult);
    void SigReceivedSearch(const cms::Content& rPeer, const cms::Content& rSearchRoot,
                           const cms::MarkerContentPairList& rResult, const QString& rCustomKey);
};

class SegmentHandler : public QObject {
    Q_OBJECT

public:
    explicit SegmentHandler(QObject* parent = nullptr);
    ~SegmentHandler() override;

    // Asks the peer that holds the content for its segments; the bunch comes
    // through UpdatedSegmentBunch.
    void RequestSegmentBunch(const Content& content, SegmentObserver* observer);
    // A peer's answer to a segment query, for the content it concerns (null
    // when unresolved).
    void OnSegmentAnswer(const QString& peerId, const QDomElement& segment, const Content& target);
    void HandleSegmentResult(const QString& peerId, const QDomElement& segment, const Content& content);
    // Ends the peer's waiting request (handed back) and sends its next query.
    std::unique_ptr<SegmentRequest> Pump(const QString& peerId);

    // The bunch of a segment element and its following siblings; empty for
    // an element that is not "segment".
    static SegmentBunchPtr ParseSegmentBunch(const QDomElement& segment, SegmentHandler* handler,
                                             const Content& content);
    // The query document for the content's segments (empty when it has none
    // to send).
    static QDomDocument BuildSegmentQuery(const Content& content);

signals:
    void UpdatedSegmentBunch(const Content& rContent, const SegmentBunchPtr& rSegmentBunch);

private slots:
    void OnUpdatedContent(const Content& rContent);

private:
    // A peer came online again: its outstanding segment query is sent again.
    void OnPeerOnline(const Content& peer);
    // Under mPipeMutex; false when nothing could be sent.
    bool SendSegmentQuery(const QString& peerId, const SegmentRequest& request);

    Connection mPeerOnline;
    QHash<QString, SegmentPipe*> mPipes;  // owned
    QMutex mPipeMutex;
    std::shared_ptr<SegmentBunchCache> mCache;
};

class SegmentObserver : public QObject {
    Q_OBJECT

public:
    explicit SegmentObserver(QObject* parent = nullptr);

protected slots:
    virtual void OnUpdatedSegmentFor(const Content&, const SegmentBunchPtr&) = 0;
};

class ShootDayModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ShootDayModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private slots:
    void ReceiveResult(const cms::Content& rPeer, const QString& rWhat, const QStringList& rList,
                       const QString& rKey);

public:
    static const char* const kRequestKey;  // "ShootDayModelRequest"
    // The peer whose shoot days the model shows.
    void SetPeer(const Content& peer) { mPeer = peer; }

private:
    Content mPeer;
    QStringList mDays;
};

// The edit lock of a content on its peer, as a client sees it.
enum class MetaEditState : std::int32_t { Unlocked = 0, LockPending = 1, Locked = 2 };

// Supplies the edited fields of a save message.
class MetaEditBasicDataCollector {
public:
    virtual ~MetaEditBasicDataCollector() = default;
    virtual void FillElement(QDomElement& element) = 0;
};

// The edited fields from a name-to-value map: one "meta" child (name, value)
// per entry, in the map's own order.
class MetaEditMapCollector : public MetaEditBasicDataCollector {
public:
    explicit MetaEditMapCollector(const QHash<QString, QString>& fields) : mFields(fields) {}
    void FillElement(QDomElement& element) override;

private:
    QHash<QString, QString> mFields;
};

class MetaEditPositionListener {
public:
    virtual ~MetaEditPositionListener() = default;
    virtual void OnPositionChanged(unsigned& position) = 0;
};

class MetaEditContentListener {
public:
    virtual ~MetaEditContentListener() = default;
    virtual void OnContentUpdated() = 0;
    virtual void OnContentSwitched() = 0;
    virtual void OnContentRenamed() = 0;
};

class MetaEditLockListener {
public:
    virtual ~MetaEditLockListener() = default;
    virtual void OnLockStateChanged(MetaEditState state) = 0;
};

class MetaEditSwitchGuard {
public:
    virtual ~MetaEditSwitchGuard() = default;
    virtual bool MaySwitch() = 0;
    virtual void OnLockLost() = 0;
};

class MarkerController;

// The content system's coordinator of metadata editing: relays the lock
// answers to every processor and keeps one current content with its frame
// position and lock state for an editor view.
class MetaEditController : public QObject {
    Q_OBJECT

public:
    static MetaEditController& Instance();
    // Throws std::invalid_argument (after a critical log line) unless sys is
    // the live system object.
    void SetSysInternal(SysInternal* sys);
    SysInternal* System() const { return mSys; }

    // Makes a content current; false when the switch guard refuses.
    bool SwitchTo(const Content& content, unsigned position, bool force);
    Content GetContent() const { return mContent; }
    MetaEditState GetLockState() const { return mLockState; }
    unsigned GetPosition() const { return mPosition; }
    unsigned GetFirstPosition() const { return mFirstPosition; }
    unsigned GetLastPosition() const { return mLastPosition; }
    QString GetPath() const { return mPath; }
    QString GetEssencePath() const { return mEssencePath; }
    QString GetPeerVersion() const { return mPeerVersion; }
    MarkerController& Markers() const { return *mMarkers; }
    // Clamps the position into the content's range and hands it to the
    // position listeners, which may change it.
    void SetPosition(unsigned position);

    void AddPositionListener(MetaEditPositionListener* l) { mPositionListeners.insert(l); }
    void RemovePositionListener(MetaEditPositionListener* l) { mPositionListeners.remove(l); }
    void AddContentListener(MetaEditContentListener* l) { mContentListeners.insert(l); }
    void RemoveContentListener(MetaEditContentListener* l) { mContentListeners.remove(l); }
    void AddLockListener(MetaEditLockListener* l) { mLockListeners.insert(l); }
    void RemoveLockListener(MetaEditLockListener* l) { mLockListeners.remove(l); }
    void SetSwitchGuard(MetaEditSwitchGuard* guard) { mSwitchGuard = guard; }

signals:
    void ForwardMessage(const QString& rPeerId, const QDomDocument& rDoc);
    void ContentMetaEdit(const QString& rPath, const QString& rPeerId, bool rLocked);

private slots:
    void ContentChanged(const Content& rChanged);
    void OnContentMetaEdit(const QString& rPath, const QString& rPeerId, bool rLocked);

private:
    friend class ::CMSystem;
    MetaEditController();
    ~MetaEditController() override;
    void DetachSystem() { mSys = nullptr; }
    void ReadRange(const Content& content);
    void SetLockState(MetaEditState state);

    SysInternal* mSys = nullptr;
    Content mContent;
    MetaEditState mLockState = MetaEditState::Unlocked;
    QSet<MetaEditPositionListener*> mPositionListeners;
    QSet<MetaEditContentListener*> mContentListeners;
    QSet<MetaEditLockListener*> mLockListeners;
    MetaEditSwitchGuard* mSwitchGuard = nullptr;
    MarkerController* mMarkers;
    unsigned mPosition = 0;
    unsigned mFirstPosition = 0;
    unsigned mLastPosition = 0;
    QString mPath;
    QString mEssencePath;
    std::uint32_t mType = 0;
    QString mPeerVersion;
};

// One metadata edit of one content: takes the peer's edit lock, sends the
// edited fields and gives the lock back, following the content in the tree.
class MetaEditProcessor : public QObject {
    Q_OBJECT

public:
    MetaEditProcessor(const Content& content, const std::shared_ptr<MetaEditBasicDataCollector>& editor,
                      QObject* parent = nullptr);
    ~MetaEditProcessor() override;

    void TryLock();
    void Save() { DoSave(false, true); }
    void DoSave(bool lockBefore, bool unlockAfter);
    void Cancel(const QString& peerId, const QString& path);
    void ReleaseLock();

    MetaEditState GetState() const { return mState; }
    Content GetContent() const { return mContent; }
    QString GetPath() const { return mPath; }
    bool PeerSupportsSaveWithoutUnlock() const { return mPeerSupportsSaveWithoutUnlock; }

signals:
    void ContentUpdated(const Content& rUpdated);
    void ContentRenamed(const QString& rOldName, const QString& rNewName);
    void ContentLost(const Content& rLost);
    void ContentMetaEdit(const QString& rPath, const QString& rPeerId, bool locked);

private slots:
    void OnContentUpdated(const Content& rUpdated);
    void OnContentMetaEdit(const QString& rPath, const QString& rPeerId, bool rLocked);

private:
    // The lock or cancel message; false when it could not be built.
    bool BuildLockMessage(const QString& type, const QString& path, QDomDocument& document) const;

    Content mContent;
    MetaEditState mState = MetaEditState::Unlocked;
    std::shared_ptr<MetaEditBasicDataCollector> mpEditor;
    QString mPath;
    bool mPeerSupportsSaveWithoutUnlock = false;
    std::uint32_t mType = 0;
};

// A timecode converter of the content system: tells its users when the
// timecode shown should be read again.
class ContentTimecodeConverter : public QemCore::TimecodeConverter {
    Q_OBJECT

public:
    explicit ContentTimecodeConverter(QObject* parent = nullptr) : QemCore::TimecodeConverter(parent) {}

signals:
    void UpdateTimecode();
};

// The marker of a "marker" element of an answer; null when the element is
// unusable.
std::shared_ptr<Marker> BuildMarker(const QDomElement& element, bool editable);

// Builds the default layout of the metadata view; start-up calls it once.
void BuildDefaultMetadataViewLayout();

}  // namespace cms
