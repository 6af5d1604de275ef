// bc::ContentPort: the one way from the channel code to the content system:
// the peer of a server's host, looking a clip up on a peer and rescanning a
// content, folder checks, queries sent to a peer, the mounted agents of a
// virtual peer, the servers' service status, the metadata edit of a
// reported content, the Avid access record of a clip and the descriptive
// metadata keys of a clip writer. The content system's answers come back as
// its notices.
//
// This library knows no content core: the program puts its port over the
// core (bc::CoreContentPort, broadcast/lib/content/core) in place with
// SetProgram; until then the current port is one without a content system,
// which knows no peer and sends nothing. Asking the program's port never
// starts the core: before the core runs no peer is known and the requests
// go nowhere. A test puts its own port in place with SetCurrent.
#pragma once

#include "cms/browser/core/tree/DataNode.h"
#include "cms/browser/core/tree/Signals.h"
#include "omek/client/OmekServerServiceStatus.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace bc {

class ClipParameter;

// The metadata edit of one content: locked first, then saved.
class MetadataEdit : public QObject {
    Q_OBJECT

public:
    ~MetadataEdit() override;
    virtual void TryLock() = 0;
    virtual bool IsLocked() const = 0;
    virtual void Save() = 0;

signals:
    // The lock answer has come (locked or not).
    void Finished(const QString& path, const QString& peerId, bool locked);
};

class ContentPort : public QObject {
    Q_OBJECT

public:
    ~ContentPort() override;

    // The port the channel code uses: the one a test set, else the
    // program's port over the content core (made on first use).
    static ContentPort& Current();
    // Puts port in place of the program's port (null: the program's port
    // again). The caller keeps it alive while it is in place.
    static void SetCurrent(ContentPort* port);
    // Puts the program's port in place (null: none), the port Current
    // answers while no test port is in place. The caller keeps it alive.
    static void SetProgram(ContentPort* port);

    // The peer of the server at a host address; null when none is known.
    virtual cms::Content PeerOfHost(const QString& host) = 0;
    // Its id and its name; empty when none is known.
    virtual QString PeerIdOf(const QString& host);
    virtual QString PeerNameOf(const QString& host);
    // Looks the content at path up on a peer; the answer is a browse
    // notice. false when the request could not go out.
    virtual bool BrowseTo(const QString& path, const QString& peerId) = 0;
    // Scans a content again; the answer is a browse notice.
    virtual bool Rescan(const cms::Content& content) = 0;
    // Checks a folder on a peer; the answer is SigCheckedDir.
    virtual bool CheckDir(const QString& folder, const QString& peerId) = 0;
    // A query document for one peer.
    virtual void SendQuery(const QString& peerId, const QDomDocument& document) = 0;
    // The online members of a virtual peer; empty for any other peer.
    virtual QStringList MountedOnlineAgents(const QString& peerId) = 0;
    // Asks every server for its service status; the answers are
    // SigServiceStatus.
    virtual void QueryServiceStatus() = 0;
    // The metadata edit of a content with the fields to write; null when
    // none can be made.
    virtual std::shared_ptr<MetadataEdit> MakeMetadataEdit(const cms::Content& content,
                                                           const QHash<QString, QString>& fields) = 0;

    // The configuration and browse notices, called in the thread that
    // raises them (a subscriber's connection cuts them off once it is
    // disconnected).
    virtual cms::Signal_1<const QDomElement&>& ConfigNotices() = 0;
    virtual cms::Signal_4<const cms::Content&, const QString&, const QString&, const bool&>& BrowseNotices() = 0;

    // Keeps the clip's cached Avid access record in step with its record
    // path (UpdateAvidAccessInfoCache, ClipAvidAccess.h). Without a content
    // system: false, the cache left as it is.
    virtual bool UpdateAvidAccess(ClipParameter& clip, const QString& ip, bool force);
    // Descriptive metadata values keyed for a clip writer
    // (MetadataKeysForWriter). Without a content system: empty.
    virtual QHash<QString, QString> MetadataKeysFor(const QHash<QString, QString>& values, const QString& writerKey,
                                                    int pixelType);

signals:
    void SigNewContent(const cms::Content& content);
    void SigUpdatedContent(const cms::Content& content);
    void SigCheckedDir(const cms::Content& result, const QString& peerId, const QString& path, bool error,
                       const QString& errorText);
    void SigServiceStatus(const cms::OmekServerServiceStatus& status);
};

// The name of the content peer whose address is address (through the
// current port); empty when no peer has it.
QString GetPeerNameByIp(const QString& address);

// Descriptive metadata values keyed for a clip writer (its type key and
// pixel type): by the AS-11 headers of the content core's descriptive
// configuration for AS-11 writers, by the items' ids for the others; empty
// without a descriptive configuration.
QHash<QString, QString> MetadataKeysForWriter(const QHash<QString, QString>& values, const QString& writerKey,
                                              int pixelType);

}  // namespace bc
