// bc::MOSInterface: the MOS device of one channel, the object through which
// a newsroom computer system (NCS) sees the channel.
//
// While the channel is in MOS control mode the device owns the transport
// (MOSConnectionSocket) and answers the NCS: heartbeat and machine
// information, and the running-order commands (create, delete, request,
// ready to air, element actions), which it turns into changes of the
// channel's playlist list and of the playlist loaded in the channel. It
// follows the channel through its signals and reports the story and item on
// air (PLAY and STOP) to the NCS, each report a STORY and an ITEM status. One
// message waits for the NCS's acknowledgement at a time: the next one, the
// second of the same report or the first of a report made meanwhile, goes
// out once the one before it was acknowledged, so that the NCS gets every
// report whole and in the order they were made.
//
// A running order is a playlist of the channel's playlist list that carries
// a running-order id; one MOS item is one clip. Every command edits a copy
// and stores it only when the whole command succeeded; the answer's roStatus
// says why a command was refused.
//
// Sources: the device, its messages and status reports (MOSInterface.cpp),
// items and clips (MOSItems.cpp), requests (MOSRequests.cpp) and
// running-order editing (MOSEditing.cpp).
//
// All of it runs in the thread that owns the device; the transport lives in
// the same thread and delivers its documents directly. An edit of the
// running order on air and a running order's load are answered once the
// channel has the engine's result, which the device does not wait for: the
// requests that arrive on the upper port meanwhile are kept and handled in
// their order after that answer went out, so the NCS gets its answers in
// the order of its requests (heartbeats too). At most kMaxWaitingRequests
// requests, of kMaxWaitingBytes on the wire, wait so (kRequestQueue): one
// that comes while they do is answered at once, out of turn, a heartbeat or
// machine information with its reply and any other request with a roAck
// saying the device is busy. What waited when a request came decides, not
// what waits when the transport's turns of reading reach it: a place the
// channel's answer frees meanwhile goes to the requests that come after
// it. The transport tells with each request its size and where its
// connection stood when it had come. While a large roCreate is built off
// the thread (kStoriesBuiltAside), the heartbeats and machine information
// behind it are answered at once. A roReq's roList of as many stories is
// made, serialised and encoded off the thread too, from the copy of the
// running order taken when the roReq is handled (what the roList tells,
// whatever the order becomes meanwhile), and sent in its turn: the
// requests behind it on its connection wait for it, heartbeats among
// them; the lower port and the channel are served meanwhile. An
// answer is owed on the NCS connection its request came on: a new
// connection's requests wait for none owed on the one before, whose
// waiting requests are dropped unanswered.
//
// A request that changes running orders (roCreate, roDelete, roReadyToAir,
// roElementAction) which the NCS sends again, from the same NCS under the
// same messageID and with the same command (a newsroom's MOS library does so
// when no answer came in time), is answered as it was the first time and
// applied once; the device remembers the answers of the last
// kMaxAnsweredMessages such requests (kMOSMaxText characters each at most:
// ncsID, messageID, roID and status). One sent again on a new connection
// while the first still waits for its answer waits for it. No running order
// holds a story ID twice: stories whose ID the running order holds already
// (or which an earlier story of the same request has) are refused as
// "Duplicate story ID found.", also by an INSERT or a REPLACE (but for the
// story it replaces).
//
// Requests the device drops unanswered (those of an NCS connection that went)
// let their documents go off the device's thread, and the heap's free
// memory goes back to the system after them, as after an answered large
// roCreate.
//
// Status reports wait for the NCS's acknowledgement as their values (a few
// hundred bytes each), at most kMaxQueuedReports of them (kReportQueue):
// beyond that the oldest waiting report is dropped, logged, and the others
// keep their order. The device follows the channel also while no NCS is connected
// (nothing is reported then); when an NCS connects, what was queued for the
// connection before is dropped and the story on air is reported, once.
#pragma once

#include "broadcast/lib/mos/MOSAnswered.h"
#include "broadcast/lib/mos/MOSBoundedQueue.h"
#include "broadcast/lib/mos/MOSChannel.h"
#include "broadcast/lib/values/ProxySettings.h"

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class MOSConnectionSocket;

namespace bc {

class MOSAside;

class MOSInterface : public QObject {
    Q_OBJECT

public:
    // The status every handler starts from, and the texts it may end with.
    static const QString kStatusUndefined;
    static const QString kStatusOk;
    static const QString kStatusItemInvalid;
    static const QString kStatusNotFound;
    static const QString kStatusUnsupported;
    static const QString kStatusOutOfRange;
    static const QString kStatusBusy;
    static const QString kStatusDuplicateStory;

    // Requests that wait behind an answer owed to the NCS, by count and by
    // their size on the wire.
    static constexpr int kMaxWaitingRequests = 64;
    static constexpr std::int64_t kMaxWaitingBytes = 32 * 1024 * 1024;
    // Status reports that wait for the NCS's acknowledgement.
    static constexpr int kMaxQueuedReports = 1000;
    // The device's two queues: the status reports drop their oldest, the
    // requests beyond the bound are answered at once.
    static constexpr MOSQueueBound kReportQueue{"status report", "for the NCS's acknowledgement", kMaxQueuedReports, 0,
                                                MOSWhenFull::DropOldest};
    static constexpr MOSQueueBound kRequestQueue{"MOS request", "for an earlier answer", kMaxWaitingRequests,
                                                 kMaxWaitingBytes, MOSWhenFull::RefuseNew,
                                                 "heartbeats and machine information among them are answered at "
                                                 "once, the others refused busy"};
    // A roCreate with this many stories or more has its clips made off the
    // device's thread (and the heap's free memory is handed back to the
    // system after it, and after a roDelete of as many clips); so is the
    // roList of a roReq of as many.
    static constexpr int kStoriesBuiltAside = 100;
    // Answers of requests that change running orders kept for a request sent
    // again.
    static constexpr int kMaxAnsweredMessages = 1000;

    explicit MOSInterface(MOSChannel* channel);
    ~MOSInterface() override;

    // Starts the transport: our listening address and ports, the NCS's
    // address and ports. On failure MOS control is switched off in the
    // channel and the user gets one warning.
    bool Connect(const QString& localAddress, std::int32_t& upperPort, std::int32_t& lowerPort,
                 const QString& ncsAddress, std::int32_t& ncsUpperPort, std::int32_t& ncsLowerPort);
    // Stops and deletes the transport; false when nothing was running.
    bool Disconnect();
    // The transport while it exists, else null.
    const MOSConnectionSocket* GetTransport() const { return mTransport.get(); }
    // Status reports not sent whole yet (the one whose message waits for its
    // acknowledgement among them), and requests that wait their turn.
    int GetQueuedReportCount() const { return mReports.Count(); }
    int GetWaitingRequestCount() const { return mWaiting.Count(); }
    // Answers kept for requests sent again.
    int GetAnsweredCount() const { return mAnswered.Count(); }

    // ---- Items and clips
    // One clip from a MOS item element, put before the clip at index (at the
    // end for a negative index or one past the end). "OK", "Item is invalid."
    // for ids, texts or numbers beyond their limits (the reason is logged),
    // "Item could not be inserted." when the playlist refuses the clip, the
    // undefined status for an element that is no item.
    static QString InsertItem(Playlist& playlist, const QDomElement& item, const QString& storyId,
                              const QString& storySlug, std::int32_t index);
    // The clip a MOS item element describes; false (reason set and logged)
    // when one of its values is beyond its limits.
    static bool BuildClip(const QDomElement& item, const QString& storyId, const QString& storySlug,
                          ClipParameter& clip, QString& reason);
    // One story element per clip, each holding the clip's item.
    static void WriteStories(QDomElement parent, const Playlist& playlist);
    static void WriteItem(QDomElement parent, const ClipParameter* clip);

    // ---- Messages
    bool CreateReplyEnvelope(QDomDocument& reply, const QString& mosId, const QString& ncsId,
                             const QString& messageId) const;
    bool CreateRequestEnvelope(QDomDocument& message, const QString& ncsId, const QString& messageId) const;
    // roStatus beyond 128 characters is cut to 125 and "..." (RoStatusText).
    static bool AddRoAck(QDomDocument& reply, const QString& roId, const QString& roStatus);
    static QString RoStatusText(const QString& roStatus);
    static bool AddHeartbeat(QDomDocument& reply);
    bool AddListMachInfo(QDomDocument& reply) const;
    bool AddStoryStatus(QDomDocument& message, const QString& roId, const QString& storyId,
                        const QString& status) const;
    bool AddItemStatus(QDomDocument& message, const QString& roId, const QString& storyId, const QString& itemId,
                       const QString& objId, const QString& status) const;
    // yyyy-MM-ddTHH:mm:ss
    static QString ToMosTime(const QDateTime& dateTime);
    // Reports the element on air: the STORY and the ITEM status ("PLAY": the
    // story first), the second after the NCS acknowledged the first. A report
    // made while a message waits for its acknowledgement is queued (and the
    // wait logged) and sent whole after the reports before it.
    void ReportElementStatus(const QString& roId, const QString& storyId, const QString& itemId, const QString& objId,
                             const QString& status);

public slots:
    // A request from the upper port: size its bytes on the wire, position
    // the bytes its connection had received when it had come whole (0 and 0
    // for a document handed in directly).
    void SlotMOSServerReceiveRequest(QDomDocument& rMessageDom, std::int64_t size = 0, std::int64_t position = 0);
    void SlotMOSServerSendResponse(QDomDocument& rMessageDom);
    void SlotMOSClientSendRequest(QDomDocument& rMessageDom);
    void SlotMOSClientReceiveResponse(QDomDocument& rMessageDom);
    void SlotPlayoutClipChanged();
    void SlotPlaylistChanged();
    void SlotStateChanged();
    void SlotModeChanged();
    // Heartbeat and machine information asked on the lower port.
    void SlotMOSServerReceiveLowerRequest(QDomDocument& rMessageDom);
    // A message that could not be read: refused with a roAck. position as
    // for a request.
    void SlotMOSServerReceiveFault(bool lower, const QString& reason, std::int64_t position = 0);
    // The NCS connected to the upper port (anew): the reports made for the
    // connection before are dropped, and the element on air is reported.
    void SlotMOSNcsConnected();

private:
    // One request: the envelope's texts and the command element.
    struct Request {
        QString mosId;
        QString ncsId;
        QString messageId;
        QDomElement command;
    };
    // Reads the envelope and keeps ncsID and messageID as the last seen.
    Request ReadRequest(const QDomDocument& document);
    // The reply to one request on the upper or the lower port.
    void SendReply(const QDomDocument& reply, bool lower);

    // ---- Requests sent again
    // roCreate, roDelete, roReadyToAir and roElementAction: their answers
    // are remembered.
    static bool ChangesRunningOrders(const QString& command);
    // Keeps the answer of the request whose command has that digest.
    void Remember(const QString& ncsId, const QString& messageId, const QByteArray& digest, const QString& roId,
                  const QString& status);
    // The request was answered before: it gets that answer again (logged),
    // on the upper port, and nothing is applied.
    void AnswerAgain(QDomDocument reply, const Request& request, const MOSAnswered::Answer& earlier);
    // The document is a request sent again, on another connection, of the
    // one whose answer is owed.
    bool SentAgainWhileOwed(const QDomDocument& document);

    // ---- The upper port's requests in their order
    // What arrived on the upper port while an answer was owed: a request,
    // or a message that could not be read (fault set).
    struct Waiting {
        QDomDocument document;
        bool fault = false;
        QString reason;
        quint64 connection = 0;
    };
    // What the log says of a request that waits: its command and messageID.
    static QString DescribeWaiting(const Waiting& waiting);
    // The answer of a request that waits for the channel: (roId, status).
    using Answer = std::function<void(const QString& roId, const QString& status)>;
    void ServeRequest(const QDomDocument& document);
    void ServeFault(const QString& reason);
    // The roAck of a request (with its refusal logged) sent on the upper
    // port, unless the NCS connection it came on is gone.
    void SendRoAck(QDomDocument reply, const QString& command, const QString& messageId, const QString& roId,
                   const QString& status, quint64 connection);
    // The requests kept while an answer was owed, handled in order until
    // one owes its answer again.
    void ServeWaiting();
    // A request that cannot wait: a heartbeat or machine information is
    // answered, anything else refused as busy.
    void AnswerBusy(const QDomDocument& document);
    // A heartbeat or machine information: nothing of the channel, so it
    // may be answered out of turn.
    bool AsksNothingOfTheChannel(const QDomDocument& document);
    // An answer is owed on the NCS connection served now: the requests
    // behind it on that connection wait for it. One owed on a connection
    // that has gone holds nothing up.
    bool AnswerOwed() const;
    // The NCS connection on the upper port (0: none).
    quint64 UpperConnection() const;

    // ---- Requests (each returns the status; roId is the one it read)
    QString HandleRoCreate(const QDomElement& command, QString& roId);
    // The checks of a roCreate before its stories, and the running order
    // with its fields and no clips yet; "OK" when it may go on.
    QString CheckRoCreate(const QDomElement& command, QString& roId, Playlist& playlist) const;
    // A roCreate whose clips are made off the device's thread; answered
    // through answer when the running order is stored (or refused), or
    // with its earlier answer when it was answered before (its digest is
    // made off the thread too).
    void CreateRunningOrderAside(const Request& request, const Answer& answer);
    // The requests waiting are dropped unanswered (ReleaseDocuments).
    void DropWaiting();
    // The documents go off the device's thread, and the heap's free memory
    // back to the system after them.
    void ReleaseDocuments(QList<QDomDocument> documents);
    // The running order made from a roCreate's stories (status: how that
    // went) goes to the channel unless the channel got its name or id
    // meanwhile; the status of the roCreate.
    QString StoreRoCreate(Playlist& playlist, const QString& status);
    QString HandleRoDelete(const QDomElement& command, QString& roId);
    QString CheckRoReq(const QDomElement& command, QString& roId);
    // roReadyToAir and roElementAction answer through answer, at once or
    // once the channel has the engine's result.
    void HandleRoReadyToAir(const QDomElement& command, const Answer& answer);
    // What a roReq lists: the running order of the roID (a copy), or for an
    // empty roID the selected playlist, whose running-order id is the one
    // listed (listedId, possibly empty).
    Playlist RoListSource(const QString& roId, QString& listedId) const;
    // Appends the roList of the playlist to the reply's mos element; reads
    // nothing of the device: may run on any thread.
    static void AppendRoList(QDomDocument& reply, const QString& roId, const Playlist& source);
    // A roList of kStoriesBuiltAside stories or more: made, serialised and
    // encoded off the device's thread from the copy taken now, and sent in
    // its turn.
    void ListRunningOrderAside(const QDomDocument& reply, const Request& request, const QString& roId,
                               Playlist source);
    // The running order is the one the channel holds.
    bool IsOnAir(const QString& roId) const;
    // The running-order id of the loaded playlist while the transport runs
    // (also while no NCS is connected); empty otherwise. Another id than the
    // one followed so far starts a new acknowledgement chain of the status
    // reports.
    QString FollowedRunningOrderId();
    // An NCS is connected on the upper port: the status reports go to it.
    bool NcsConnected() const;
    // "PLAY" while the channel plays forwards and does not transform, else
    // "STOP".
    QString ChannelStatus() const;
    // Reports the story on air and the channel's status as they are now.
    void ReportOnAir();

    // ---- Running-order editing
    void HandleRoElementAction(const QDomElement& command, const Answer& answer);
    // The edit once the device knows whether the running order is on air
    // (loaded and taken whole by the engine).
    void EditRunningOrder(const QDomElement& command, const QString& roId, bool onAir, const Answer& answer);
    // After an edit on air was refused: when the channel holds another
    // running order than the stored one (the engine refused the undo of the
    // edit too), the stored one is loaded again, and the log says so.
    void ReloadUnlessStored(const QString& roId, const Playlist& held);
    // Reads nothing of the device: may run on any thread.
    static QString InsertStories(Playlist& playlist, const QDomElement& parent, const QString& targetStoryId);
    QString ReplaceStories(Playlist& playlist, const QDomElement& parent, const QString& targetStoryId);
    QString MoveStory(Playlist& playlist, const QString& sourceStoryId, const QString& targetStoryId);
    QString DeleteStories(Playlist& playlist, const QDomElement& source);
    QString ReplaceItem(Playlist& playlist, const QDomElement& item, const QString& storyId, const QString& storySlug,
                        std::int32_t index);
    QString DeleteClips(Playlist& playlist, const QList<std::int32_t>& indices);
    // The channel plays the running order on air and its current clip is
    // one of the indices of playlist.
    bool TouchesPlayingClip(const Playlist& playlist, const QList<std::int32_t>& indices) const;
    static std::int32_t IndexOfStory(const Playlist& playlist, const QString& storyId);
    static QList<std::int32_t> IndicesOfStory(const Playlist& playlist, const QString& storyId);
    static std::int32_t IndexOfItem(const Playlist& playlist, const QString& itemId);

    // One status report: what its two messages say, made when they are sent
    // ("PLAY": the STORY status first, else the ITEM status), and how many
    // of them went out. The envelope gets the NCS's id and the number when
    // a message is sent.
    struct StatusReport {
        QString status;
        QString roId;
        QString storyId;
        QString itemId;
        QString objId;
        QString time; // when the report was made
        int sent = 0;
    };
    // Appends roElementStat of the element STORY (no item) or ITEM.
    void AppendElementStatus(QDomDocument& message, bool item, const QString& roId, const QString& storyId,
                             const QString& itemId, const QString& objId, const QString& status,
                             const QString& time) const;
    // "'PLAY' for S1".
    static QString DescribeReport(const StatusReport& report);
    // While nothing waits for an acknowledgement: the oldest message not yet
    // sent goes out, numbered after the last message id.
    void SendNextQueuedReport();
    // The report whose message waits ends here: what is left of it is not
    // sent; the reports made since follow.
    void EndWaitingReport();
    // Empties the queued reports (and the rest of the one whose message
    // waits).
    void ForgetReports();

    MOSChannel* mChannel;
    std::unique_ptr<MOSConnectionSocket> mTransport;
    // Work off the device's thread; a result that comes after the device
    // went is dropped.
    std::unique_ptr<MOSAside> mAside;
    MOSSettings mSettings;
    // The reports not sent whole, oldest first. While a message waits for
    // its acknowledgement (mReadyToSend false) the first is the report it
    // belongs to, which the bound never drops; otherwise the queue is empty.
    MOSBoundedQueue<StatusReport> mReports{kReportQueue, &MOSInterface::DescribeReport};
    // The messageID of the message that waits for its acknowledgement.
    QString mWaitingMessageId;
    QString mCurrentStoryId;
    QString mCurrentRunningOrderId;
    QString mLastStatus;
    QString mNcsId;
    std::int64_t mLastMessageId;
    bool mReadyToSend;
    // An upper-port request's answer is owed; what arrived behind it (its
    // run of refusals ends when nothing waits any more).
    bool mAnswerOwed = false;
    quint64 mAnswerOwedOn = 0; // the connection it is owed on
    // The ncsID and messageID of the request whose answer is owed.
    QString mOwedNcsId;
    QString mOwedMessageId;
    MOSAnswered mAnswered{kMaxAnsweredMessages};
    // The answer owed is a roCreate's whose clips are made off the thread:
    // heartbeats and machine information behind it are answered at once.
    bool mBuildingAside = false;
    bool mServingWaiting = false;
    MOSBoundedQueue<Waiting> mWaiting{kRequestQueue, &MOSInterface::DescribeWaiting};
    // The places among the waiting requests freed since the request being
    // handed up came: with those waiting now, what waited when it came,
    // which decides whether it may wait.
    MOSFreedPlaces mFreed;
};

} // namespace bc
