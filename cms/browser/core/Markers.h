// The content resolution's marker, segment, shoot-day and metadata-edit
// objects, as far as the content system builds and wires them.
#pragma once

#include "cms/browser/core/ContentMetaTypes.h"
#include "cms/browser/core/DataNode.h"
#include "cms/browser/core/Segments.h"
#include "cms/browser/core/Signals.h"
#include "qemcore/TimecodeConverter.h"

#include <QAbstractListModel>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class CMSystem;

namespace cms {

class SysInternal;

class MarkerController : public QObject {
    Q_OBJECT

public:
    explicit MarkerController(QObject* parent = nullptr);

private slots:
    void OnReceived(const QString& rPeerId, const QString& rAbsPath, const QString& rCustomKey,
                    const cms::Content& rContent, const QDomElement& rResult);
};

class MarkerDelegate : public QObject {
    Q_OBJECT

public:
    explicit MarkerDelegate(QObject* parent = nullptr);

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

private:
    QStringList mDays;
};

class MetaEditController : public QObject {
    Q_OBJECT

public:
    static MetaEditController& Instance();
    // Throws std::invalid_argument (after a critical log line) unless sys is
    // the live system object.
    void SetSysInternal(SysInternal* sys);
    SysInternal* System() const { return mSys; }

signals:
    void ForwardMessage(const QString& rPeerId, const QDomDocument& rDoc);
    void ContentMetaEdit(const QString& rPath, const QString& rPeerId, bool rLocked);

private slots:
    void ContentChanged(const Content& rChanged);
    void OnContentMetaEdit(const QString& rPath, const QString& rPeerId, bool rLocked);

private:
    friend class ::CMSystem;
    MetaEditController();
    void DetachSystem() { mSys = nullptr; }
    SysInternal* mSys = nullptr;
};

class MetaEditProcessor : public QObject {
    Q_OBJECT

public:
    explicit MetaEditProcessor(QObject* parent = nullptr);

signals:
    void ContentUpdated(const Content& rUpdated);
    void ContentRenamed(const QString& rOldName, const QString& rNewName);
    void ContentLost(const Content& rLost);
    void ContentMetaEdit(const QString& rPath, const QString& rPeerId, bool locked);

private slots:
    void OnContentUpdated(const Content& rUpdated);
    void OnContentMetaEdit(const QString& rPath, const QString& rPeerId, bool rLocked);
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
