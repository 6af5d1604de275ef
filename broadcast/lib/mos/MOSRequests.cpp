// MOS request handling: the entry point of every NCS request, the
// running-order commands roCreate, roDelete, roReq and roReadyToAir, and the
// slots through which the device follows the channel and reports the story
// on air.
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/mos/MOSAside.h"
#include "broadcast/lib/mos/MOSConnectionSocket.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "broadcast/lib/mos/MOSText.h"
#include "broadcast/lib/values/Playlist.h"

#include <QPointer>

#include <malloc.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace bc {

namespace {

const QString kEmpty = QStringLiteral("Running order is empty. Command cannot be executed.");
const QString kPlaying = QStringLiteral("Running order is playing. Command cannot be executed during playout.");
const QString kExists = QStringLiteral("Running order already exists. Command cannot be executed.");

Playlist EmptyPlaylist()
{
    return Playlist(Playlist::DefaultReserve, QString());
}

// Whether the element has at least count children of that name.
bool HasChildren(const QDomElement& element, const QString& name, int count)
{
    for (QDomElement child = element.firstChildElement(name); !child.isNull() && count > 0;
         child = child.nextSiblingElement(name))
        --count;
    return count == 0;
}

} // namespace

MOSInterface::Request MOSInterface::ReadRequest(const QDomDocument& document)
{
    Request request;
    for (QDomElement child = document.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("mosID")) {
            request.mosId = child.text();
        } else if (tag == QLatin1String("ncsID")) {
            request.ncsId = child.text();
            mNcsId = request.ncsId;
        } else if (tag == QLatin1String("messageID")) {
            request.messageId = child.text();
            mLastMessageId = request.messageId.toInt();
        } else {
            request.command = child;
            break;
        }
    }
    return request;
}

bool MOSInterface::IsOnAir(const QString& roId) const
{
    return !roId.isEmpty() && mChannel && roId == mChannel->GetChannelRunningOrderId();
}

quint64 MOSInterface::UpperConnection() const
{
    return mTransport ? mTransport->GetUpperConnectionId() : 0;
}

void MOSInterface::SlotMOSServerReceiveRequest(QDomDocument& rMessageDom, std::int64_t size, std::int64_t position)
{
    // Behind an answer still owed the request waits its turn; the copy
    // keeps the document, which the transport's emission does not. Beyond
    // the bound it is answered at once.
    if (AnswerOwed() || !mWaiting.IsEmpty() || SentAgainWhileOwed(rMessageDom)) {
        // A running order's build takes a while: a heartbeat behind it is
        // answered at once, as one beyond the bound is.
        if (mBuildingAside && AnswerOwed() && AsksNothingOfTheChannel(rMessageDom)) {
            ServeRequest(rMessageDom);
            return;
        }
        if (mWaiting.Push(Waiting{rMessageDom, false, QString(), UpperConnection()}, size,
                          mFreed.Since(UpperConnection(), position)) != MOSBoundedQueue<Waiting>::Pushed::Queued)
            AnswerBusy(rMessageDom);
        return;
    }
    ServeRequest(rMessageDom);
}

QString MOSInterface::DescribeWaiting(const Waiting& waiting)
{
    if (waiting.fault)
        return QStringLiteral("a message that could not be read: ") + waiting.reason;
    QString messageId;
    for (QDomElement child = waiting.document.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("messageID"))
            messageId = child.text();
        else if (tag != QLatin1String("mosID") && tag != QLatin1String("ncsID"))
            return tag + QStringLiteral(", messageID '") + messageId + QLatin1Char('\'');
    }
    return QStringLiteral("a request without a command, messageID '") + messageId + QLatin1Char('\'');
}

bool MOSInterface::AsksNothingOfTheChannel(const QDomDocument& document)
{
    const QString command = ReadRequest(document).command.tagName();
    return command == QLatin1String("heartbeat") || command == QLatin1String("reqMachInfo");
}

bool MOSInterface::AnswerOwed() const
{
    return mAnswerOwed && mAnswerOwedOn == UpperConnection();
}

bool MOSInterface::SentAgainWhileOwed(const QDomDocument& document)
{
    // The NCS connected again and sends what it had no answer to: the copy
    // waits for the first one's answer, which it then gets too.
    if (!mAnswerOwed || mAnswerOwedOn == UpperConnection() || mOwedMessageId.isEmpty())
        return false;
    const Request request = ReadRequest(document);
    return request.ncsId == mOwedNcsId && request.messageId == mOwedMessageId;
}

bool MOSInterface::ChangesRunningOrders(const QString& command)
{
    return command == QLatin1String("roCreate") || command == QLatin1String("roDelete") ||
           command == QLatin1String("roReadyToAir") || command == QLatin1String("roElementAction");
}

void MOSInterface::Remember(const QString& ncsId, const QString& messageId, const QByteArray& digest,
                           const QString& roId, const QString& status)
{
    mAnswered.Remember(ncsId, messageId, MOSAnswered::Answer{digest, roId, RoStatusText(status)});
}

void MOSInterface::AnswerAgain(QDomDocument reply, const Request& request, const MOSAnswered::Answer& earlier)
{
    MOSLog(QemCore::LogNotice, QStringLiteral("MOS %1 (roID '%2', messageID %3) came again from NCS '%4': answered "
                                              "as the first time ('%5'), not applied again.")
                                   .arg(request.command.tagName(), earlier.roId, request.messageId, request.ncsId,
                                        earlier.status));
    AddRoAck(reply, earlier.roId, earlier.status);
    SlotMOSServerSendResponse(reply);
}

void MOSInterface::AnswerBusy(const QDomDocument& document)
{
    if (AsksNothingOfTheChannel(document)) {
        // Answered as always, only out of turn.
        ServeRequest(document);
        return;
    }
    const Request request = ReadRequest(document);
    QDomDocument reply;
    if (CreateReplyEnvelope(reply, request.mosId, request.ncsId, request.messageId))
        AddRoAck(reply, MOSChildText(request.command, "roID"), kStatusBusy);
    SlotMOSServerSendResponse(reply);
}

void MOSInterface::ServeRequest(const QDomDocument& document)
{
    const Request request = ReadRequest(document);
    QDomDocument reply;
    if (!CreateReplyEnvelope(reply, request.mosId, request.ncsId, request.messageId)) {
        MOSLog(QemCore::LogWarning, QStringLiteral("MOS request without mosID, ncsID or messageID refused."));
        SlotMOSServerSendResponse(reply);
        return;
    }
    const QString command = request.command.tagName();
    const quint64 connection = UpperConnection();
    const bool createAside = command == QLatin1String("roCreate") &&
                             HasChildren(request.command, QStringLiteral("story"), kStoriesBuiltAside);
    // A request that changes running orders and was answered before gets
    // that answer again, and changes nothing more. (A large roCreate's
    // digest is made off the thread.)
    const bool remembered = ChangesRunningOrders(command);
    QByteArray digest;
    if (remembered && !createAside) {
        digest = MOSDigest(request.command);
        const MOSAnswered::Answer* earlier = mAnswered.Find(request.ncsId, request.messageId);
        if (earlier && earlier->digest == digest)
            return AnswerAgain(reply, request, *earlier);
    }
    if (createAside || command == QLatin1String("roReadyToAir") || command == QLatin1String("roElementAction")) {
        // Answered once the channel has the engine's result: until then
        // the requests behind this one wait.
        mAnswerOwed = true;
        mAnswerOwedOn = connection;
        mOwedNcsId = request.ncsId;
        mOwedMessageId = request.messageId;
        mBuildingAside = createAside;
        const QPointer<MOSInterface> self(this);
        // (Texts only: the request's document goes when its work is done.)
        const Answer answer = [self, reply, command, ncsId = request.ncsId, messageId = request.messageId, digest,
                               connection](const QString& roId, const QString& status) {
            if (!self)
                return;
            // A large roCreate keeps its answer itself, with its digest.
            if (!digest.isEmpty())
                self->Remember(ncsId, messageId, digest, roId, status);
            self->SendRoAck(reply, command, messageId, roId, status, connection);
            // The answer of a connection that went holds nothing up: a
            // later connection's requests did not wait for it, and one of
            // them may owe its own answer now.
            if (!self->mAnswerOwed || self->mAnswerOwedOn != connection)
                return;
            self->mAnswerOwed = false;
            self->mBuildingAside = false;
            self->ServeWaiting();
        };
        if (createAside)
            CreateRunningOrderAside(request, answer);
        else if (command == QLatin1String("roReadyToAir"))
            HandleRoReadyToAir(request.command, answer);
        else
            HandleRoElementAction(request.command, answer);
        return;
    }
    QString roId;
    QString status = kStatusUndefined;
    if (command == QLatin1String("heartbeat")) {
        AddHeartbeat(reply);
    } else if (command == QLatin1String("reqMachInfo")) {
        AddListMachInfo(reply);
    } else if (command == QLatin1String("roCreate")) {
        status = HandleRoCreate(request.command, roId);
        AddRoAck(reply, roId, status);
    } else if (command == QLatin1String("roDelete")) {
        status = HandleRoDelete(request.command, roId);
        AddRoAck(reply, roId, status);
    } else if (command == QLatin1String("roReq")) {
        status = CheckRoReq(request.command, roId);
        if (status == kStatusOk) {
            QString listedId;
            Playlist source = RoListSource(roId, listedId);
            if (source.GetCount() >= kStoriesBuiltAside)
                return ListRunningOrderAside(reply, request, listedId, std::move(source));
            AppendRoList(reply, listedId, source);
        } else {
            AddRoAck(reply, roId, status);
        }
    } else {
        // Every other command (roReplace, roMetadataReplace, ...) is refused
        // in so many words, so that the NCS does not wait for an answer.
        roId = MOSChildText(request.command, "roID");
        status = MOSInterface::kStatusUnsupported;
        AddRoAck(reply, roId, status);
    }
    if (remembered)
        Remember(request.ncsId, request.messageId, digest, roId, status);
    const bool answered = command == QLatin1String("heartbeat") || command == QLatin1String("reqMachInfo");
    if (!answered && status != kStatusOk)
        MOSLog(QemCore::LogWarning,
               QStringLiteral("MOS %1 (roID '%2', messageID %3) refused: %4")
                   .arg(command.isEmpty() ? QStringLiteral("request") : command, roId, request.messageId, status));
    SlotMOSServerSendResponse(reply);
}

void MOSInterface::SendRoAck(QDomDocument reply, const QString& command, const QString& messageId,
                             const QString& roId, const QString& status, quint64 connection)
{
    AddRoAck(reply, roId, status);
    if (status != kStatusOk)
        MOSLog(QemCore::LogWarning,
               QStringLiteral("MOS %1 (roID '%2', messageID %3) refused: %4").arg(command, roId, messageId, status));
    if (connection != UpperConnection()) {
        MOSLog(QemCore::LogWarning, QStringLiteral("MOS %1 (roID '%2', messageID %3): the NCS connection it came on "
                                                   "closed before the answer '%4'; it is not sent.")
                                        .arg(command, roId, messageId, status));
        return;
    }
    SlotMOSServerSendResponse(reply);
}

void MOSInterface::ServeWaiting()
{
    // An answer given at once, while this loop serves the request that
    // owed it, lets the loop go on.
    if (mServingWaiting)
        return;
    mServingWaiting = true;
    const QPointer<MOSInterface> self(this);
    QList<QDomDocument> dropped;
    while (self && !AnswerOwed() && !mWaiting.IsEmpty()) {
        std::int64_t size = 0;
        Waiting next = mWaiting.TakeFirst(&size);
        if (mTransport && next.connection == UpperConnection())
            mFreed.Free(next.connection, mTransport->GetUpperReceived(), size);
        if (next.connection != UpperConnection()) {
            MOSLog(QemCore::LogWarning, QStringLiteral("MOS request dropped: the NCS connection it came on closed "
                                                       "while an earlier request waited for its answer."));
            dropped << next.document;
            continue;
        }
        if (next.fault)
            ServeFault(next.reason);
        else
            ServeRequest(next.document);
    }
    if (!self)
        return;
    ReleaseDocuments(std::move(dropped));
    mServingWaiting = false;
    if (mWaiting.IsEmpty())
        mWaiting.EndRun();
}

void MOSInterface::SlotMOSServerReceiveLowerRequest(QDomDocument& rMessageDom)
{
    const Request request = ReadRequest(rMessageDom);
    QDomDocument reply;
    if (!CreateReplyEnvelope(reply, request.mosId, request.ncsId, request.messageId)) {
        MOSLog(QemCore::LogWarning, QStringLiteral("MOS lower-port request without mosID, ncsID or messageID "
                                                   "refused."));
        SendReply(reply, true);
        return;
    }
    const QString command = request.command.tagName();
    if (command == QLatin1String("heartbeat")) {
        AddHeartbeat(reply);
    } else if (command == QLatin1String("reqMachInfo")) {
        AddListMachInfo(reply);
    } else {
        // The device keeps no MOS objects: the lower port has nothing else
        // to offer.
        MOSLog(QemCore::LogNotice,
               QStringLiteral("MOS lower port: '%1' is not supported and not answered.").arg(command));
        return;
    }
    SendReply(reply, true);
}

void MOSInterface::SlotMOSServerReceiveFault(bool lower, const QString& reason, std::int64_t position)
{
    if (lower)
        return;
    if ((AnswerOwed() || !mWaiting.IsEmpty()) &&
        mWaiting.Push(Waiting{QDomDocument(), true, reason, UpperConnection()}, 0,
                      mFreed.Since(UpperConnection(), position)) == MOSBoundedQueue<Waiting>::Pushed::Queued)
        return;
    ServeFault(reason);
}

void MOSInterface::ServeFault(const QString& reason)
{
    QDomDocument reply;
    CreateRequestEnvelope(reply, mNcsId, QString());
    AddRoAck(reply, QString(), QStringLiteral("Message could not be read: ") + reason);
    SlotMOSServerSendResponse(reply);
}

QString MOSInterface::CheckRoCreate(const QDomElement& command, QString& roId, Playlist& playlist) const
{
    roId = MOSChildText(command, "roID");
    const QString roSlug = MOSChildText(command, "roSlug");
    const QString roChannel = MOSChildText(command, "roChannel");
    if (!mChannel)
        return kStatusUndefined;
    if (!IsValidMOSId(roId) || !IsValidMOSText(roSlug) || !IsValidMOSText(roChannel))
        return MOSInterface::kStatusOutOfRange;
    if (mChannel->GetPlaylistNames().contains(roSlug) || mChannel->FindRunningOrder(roId) >= 0)
        return kExists;
    playlist = Playlist(Playlist::DefaultReserve, roSlug);
    playlist.mRunningOrderId = roId;
    playlist.mRunningOrderSlug = roSlug;
    playlist.mRunningOrderChannel = roChannel;
    playlist.mRunningOrderEdStart = MOSChildText(command, "roEdStart");
    playlist.mRunningOrderEdDur = MOSChildText(command, "roEdDur");
    playlist.mReadyToAir = false;
    return kStatusOk;
}

QString MOSInterface::HandleRoCreate(const QDomElement& command, QString& roId)
{
    Playlist playlist;
    const QString status = CheckRoCreate(command, roId, playlist);
    if (status != kStatusOk)
        return status;
    return StoreRoCreate(playlist, InsertStories(playlist, command, QString()));
}

void MOSInterface::CreateRunningOrderAside(const Request& request, const Answer& answer)
{
    QString roId;
    Playlist playlist;
    const QDomElement command = request.command;
    const QString checked = CheckRoCreate(command, roId, playlist);
    std::optional<MOSAnswered::Answer> earlier;
    if (const MOSAnswered::Answer* found = mAnswered.Find(request.ncsId, request.messageId))
        earlier = *found;
    // The stories become clips off the device's thread: its other
    // connections and the channel are served meanwhile, the requests behind
    // this one wait for its answer. The digest of the command is made there
    // first: a roCreate answered before gets that answer again, and a
    // refused one is answered after it too. The work holds the document
    // (nothing else reads it meanwhile) and hands it back with the running
    // order; once the answer is sent, the document goes, and the heap's
    // free memory back to the system, off the device's thread as well,
    // after the answer and in the order they came.
    const QPointer<MOSInterface> self(this);
    struct Built {
        Playlist playlist;
        QString status;
        QDomDocument document;
        QByteArray digest;
        bool again = false;
    };
    const QByteArray earlierDigest = earlier ? earlier->digest : QByteArray();
    mAside->Run(
        [document = command.ownerDocument(), element = command, playlist, checked, earlierDigest]() mutable {
            Built built;
            built.digest = MOSDigest(element);
            if (!earlierDigest.isEmpty() && built.digest == earlierDigest) {
                built.again = true;
            } else if (checked != kStatusOk) {
                built.status = checked;
            } else {
                built.status = InsertStories(playlist, element, QString());
                built.playlist = playlist;
            }
            playlist = Playlist();
            element = QDomElement();
            built.document = document;
            document = QDomDocument();
            return built;
        },
        [self, roId, answer, earlier, ncsId = request.ncsId, messageId = request.messageId](Built& built) {
            if (!self)
                return;
            if (built.again) {
                MOSLog(QemCore::LogNotice, QStringLiteral("MOS roCreate (roID '%1', messageID %2) came again from "
                                                          "NCS '%3': answered as the first time ('%4'), not "
                                                          "applied again.")
                                               .arg(earlier->roId, messageId, ncsId, earlier->status));
                answer(earlier->roId, earlier->status);
            } else {
                Playlist playlist = std::move(built.playlist);
                built.playlist = Playlist();
                const QString stored = self->StoreRoCreate(playlist, built.status);
                playlist = Playlist();
                self->Remember(ncsId, messageId, built.digest, roId, stored);
                answer(roId, stored);
            }
            if (!self)
                return;
            QList<QDomDocument> documents{built.document};
            built.document = QDomDocument();
            self->ReleaseDocuments(std::move(documents));
        });
}

void MOSInterface::DropWaiting()
{
    QList<QDomDocument> documents;
    while (!mWaiting.IsEmpty()) {
        const QDomDocument document = mWaiting.TakeFirst().document;
        if (!document.isNull())
            documents << document;
    }
    ReleaseDocuments(std::move(documents));
}

void MOSInterface::ReleaseDocuments(QList<QDomDocument> documents)
{
    if (documents.isEmpty() || !mAside)
        return;
    mAside->Run(
        [documents = std::move(documents)]() mutable {
            documents.clear();
            malloc_trim(0);
            return true;
        },
        [](bool) {});
}

QString MOSInterface::StoreRoCreate(Playlist& playlist, const QString& status)
{
    const QString roSlug = playlist.mRunningOrderSlug;
    playlist.SetName(roSlug);
    if (status != kStatusOk)
        return status;
    if (!mChannel)
        return kStatusUndefined;
    // Asked again: a running order built off the thread finds the channel
    // as it is now.
    if (mChannel->GetPlaylistNames().contains(roSlug) || mChannel->FindRunningOrder(playlist.mRunningOrderId) >= 0)
        return kExists;
    mChannel->AddPlaylist(roSlug, playlist);
    const std::int32_t current = mChannel->GetCurrentListIndex();
    if (current == -1)
        emit mChannel->SigCoreSetPlaylist(EmptyPlaylist());
    else
        mChannel->SelectPlaylist(current);
    return status;
}

QString MOSInterface::HandleRoDelete(const QDomElement& command, QString& roId)
{
    roId = MOSChildText(command, "roID");
    if (!mChannel || roId.isEmpty())
        return MOSInterface::kStatusNotFound;
    const std::int32_t index = mChannel->FindRunningOrder(roId);
    if (index < 0)
        return MOSInterface::kStatusNotFound;
    const bool large = mChannel->GetListPlaylist(index).GetCount() >= kStoriesBuiltAside;
    if (IsOnAir(roId) && mChannel->IsRunning())
        return kPlaying;
    if (!IsOnAir(roId)) {
        mChannel->RemovePlaylist(index);
        emit mChannel->SigPlaylistChanged();
    } else {
        mChannel->RemoveRunningOrder(index);
    }
    // The heap keeps what a large running order freed: handed back to the
    // system, the device is as large as before it came.
    if (large)
        malloc_trim(0);
    return kStatusOk;
}

QString MOSInterface::CheckRoReq(const QDomElement& command, QString& roId)
{
    roId = MOSChildText(command, "roID");
    if (!mChannel)
        return MOSInterface::kStatusNotFound;
    if (!roId.isEmpty())
        return mChannel->FindRunningOrder(roId) >= 0 ? kStatusOk : MOSInterface::kStatusNotFound;
    return mChannel->GetSelectedPlaylistCount() > 0 ? kStatusOk : kEmpty;
}

Playlist MOSInterface::RoListSource(const QString& roId, QString& listedId) const
{
    listedId = roId;
    if (!mChannel)
        return Playlist();
    const std::int32_t index = roId.isEmpty() ? -1 : mChannel->FindRunningOrder(roId);
    if (index >= 0)
        return mChannel->GetListPlaylist(index);
    Playlist source = mChannel->GetSelectedPlaylist();
    listedId = source.GetRunningOrderId();
    return source;
}

void MOSInterface::AppendRoList(QDomDocument& reply, const QString& roId, const Playlist& source)
{
    QDomElement mos = reply.firstChildElement(QStringLiteral("mos"));
    if (mos.isNull())
        return;
    QDomElement list = reply.createElement(QStringLiteral("roList"));
    mos.appendChild(list);
    MOSAppendText(list, QStringLiteral("roID"), roId);
    MOSAppendText(list, QStringLiteral("roSlug"), source.mRunningOrderSlug);
    MOSAppendText(list, QStringLiteral("roChannel"), source.mRunningOrderChannel);
    MOSAppendText(list, QStringLiteral("roEdStart"), source.mRunningOrderEdStart);
    MOSAppendText(list, QStringLiteral("roEdDur"), source.mRunningOrderEdDur);
    WriteStories(list, source);
}

void MOSInterface::ListRunningOrderAside(const QDomDocument& reply, const Request& request, const QString& roId,
                                         Playlist source)
{
    // The copy taken of the running order is what the roList tells,
    // whatever the channel's list becomes meanwhile; its stories are
    // written and the reply serialised and encoded off the device's
    // thread, whose other connections and channel are served meanwhile.
    // The requests behind this one on its connection wait for its answer,
    // heartbeats among them. What the work held goes there too, and the
    // heap's free memory back to the system after it.
    const quint64 connection = UpperConnection();
    mAnswerOwed = true;
    mAnswerOwedOn = connection;
    mOwedNcsId = request.ncsId;
    mOwedMessageId = request.messageId;
    mBuildingAside = false;
    const QPointer<MOSInterface> self(this);
    mAside->Run(
        [document = reply, roId, source = std::move(source), encoding = mSettings.mEncoding]() mutable {
            AppendRoList(document, roId, source);
            source = Playlist();
            QString text = document.toString(1);
            document = QDomDocument();
            MOSConnectionSocket::Encoded message = MOSConnectionSocket::Encode(text, encoding);
            text = QString();
            malloc_trim(0);
            return message;
        },
        [self, roId, messageId = request.messageId, connection](const MOSConnectionSocket::Encoded& message) {
            if (!self)
                return;
            if (connection != self->UpperConnection())
                MOSLog(QemCore::LogWarning, QStringLiteral("MOS roReq (roID '%1', messageID %2): the NCS connection "
                                                           "it came on closed before its roList was made; it is not "
                                                           "sent.")
                                                .arg(roId, messageId));
            else if (self->mTransport)
                self->mTransport->SendEncodedResponse(message);
            // The answer of a connection that went holds nothing up (see
            // ServeRequest).
            if (!self->mAnswerOwed || self->mAnswerOwedOn != connection)
                return;
            self->mAnswerOwed = false;
            self->ServeWaiting();
        });
}

void MOSInterface::HandleRoReadyToAir(const QDomElement& command, const Answer& answer)
{
    const QString roId = MOSChildText(command, "roID");
    const QString air = MOSChildText(command, "roAir");
    if (!mChannel || roId.isEmpty())
        return answer(roId, MOSInterface::kStatusNotFound);
    const std::int32_t index = mChannel->FindRunningOrder(roId);
    if (index < 0)
        return answer(roId, MOSInterface::kStatusNotFound);
    const bool onAir = IsOnAir(roId);
    if (onAir && mChannel->IsRunning())
        return answer(roId, kPlaying);
    Playlist copy = mChannel->GetListPlaylist(index);
    if (air == QLatin1String("READY")) {
        copy.mReadyToAir = true;
        if (mChannel->GetPlaylistNames().size() == 1) {
            mChannel->SelectPlaylist(index);
            // Answered once the channel has loaded it.
            const QPointer<MOSInterface> self(this);
            mChannel->GetLoadRefusal([self, roId, copy, answer](const QString& refusal) mutable {
                if (!self || !self->mChannel)
                    return;
                MOSChannel* const channel = self->mChannel;
                if (!refusal.isEmpty()) {
                    // The engine did not take it whole: it is not on air,
                    // and stays not ready.
                    MOSLog(QemCore::LogWarning,
                           QStringLiteral("MOS running order '%1' could not be loaded: %2").arg(roId, refusal));
                    channel->SetCurrentListIndex(-1);
                    emit channel->SigCoreSetPlaylist(EmptyPlaylist());
                    copy.mReadyToAir = false;
                }
                channel->ReplacePlaylist(copy.GetName(), copy);
                emit channel->SigPlaylistChanged();
                answer(roId, refusal.isEmpty() ? kStatusOk
                                               : QStringLiteral("Running order could not be loaded: ") + refusal);
            });
            return;
        }
    } else if (air == QLatin1String("NOT READY")) {
        copy.mReadyToAir = false;
        if (onAir) {
            mChannel->SetCurrentListIndex(-1);
            emit mChannel->SigCoreSetPlaylist(EmptyPlaylist());
        }
    } else {
        return answer(roId, kStatusUndefined);
    }
    mChannel->ReplacePlaylist(copy.GetName(), copy);
    emit mChannel->SigPlaylistChanged();
    answer(roId, kStatusOk);
}

// ---- Following the channel

void MOSInterface::SlotPlaylistChanged()
{
    FollowedRunningOrderId();
}

QString MOSInterface::FollowedRunningOrderId()
{
    // Followed while the transport runs, also while no NCS is connected,
    // so that what an NCS is told when it connects is the channel's now.
    if (!mChannel || !mTransport)
        return QString();
    const QString roId = mChannel->GetChannelRunningOrderId();
    if (roId != mCurrentRunningOrderId) {
        // Another running order: a new acknowledgement chain, started before
        // anything of it is reported (the channel's notices about its new
        // clip may come before the one about its new playlist).
        mReadyToSend = true;
        mCurrentStoryId.clear();
        ForgetReports();
    }
    mCurrentRunningOrderId = roId;
    return roId;
}

bool MOSInterface::NcsConnected() const
{
    return mTransport && mTransport->IsConnected();
}

QString MOSInterface::ChannelStatus() const
{
    const bool playing = mChannel->IsRunning() && !mChannel->IsPlayingBackwards() && !mChannel->IsTransforming();
    return playing ? QStringLiteral("PLAY") : QStringLiteral("STOP");
}

void MOSInterface::ReportOnAir()
{
    // The story on air with the channel's status now: once for each NCS
    // connection, so that an NCS that connects learns what plays.
    const QString roId = FollowedRunningOrderId();
    if (roId.isEmpty())
        return;
    const ClipParameter clip = mChannel->GetPlayoutClip();
    mCurrentStoryId = clip.mMosStoryId;
    mLastStatus = ChannelStatus();
    if (!mCurrentStoryId.isEmpty())
        ReportElementStatus(roId, clip.mMosStoryId, clip.mMosItemId, clip.mMosObjId, mLastStatus);
}

void MOSInterface::SlotPlayoutClipChanged()
{
    const QString roId = FollowedRunningOrderId();
    if (roId.isEmpty())
        return;
    const ClipParameter clip = mChannel->GetPlayoutClip();
    if (!clip.mVideoEnabled || clip.mMosStoryId == mCurrentStoryId)
        return;
    mCurrentStoryId = clip.mMosStoryId;
    if (!mCurrentStoryId.isEmpty() && NcsConnected())
        ReportElementStatus(roId, clip.mMosStoryId, clip.mMosItemId, clip.mMosObjId, mLastStatus);
}

void MOSInterface::SlotStateChanged()
{
    const QString roId = FollowedRunningOrderId();
    if (roId.isEmpty())
        return;
    const ClipParameter clip = mChannel->GetPlayoutClip();
    bool changed = false;
    if (clip.mMosStoryId != mCurrentStoryId) {
        mCurrentStoryId = clip.mMosStoryId;
        changed = true;
    }
    const QString status = ChannelStatus();
    if (status != mLastStatus) {
        mLastStatus = status;
        changed = true;
    }
    if (status == QLatin1String("PLAY")) {
        // PLAY reached on the clip's last frame is the end of the clip, not
        // a start worth telling.
        std::int64_t out = clip.mVideoOutpoint;
        if (out < 0)
            out = std::max<std::int64_t>(clip.GetLength(true), 0);
        const std::int64_t startIndex = clip.mUserStartIndex >= 0 ? clip.mUserStartIndex : clip.mFrameStart;
        if (out == clip.mFrame - startIndex + 1)
            return;
    }
    // While no NCS is connected the story and status are only followed.
    if (changed && !mCurrentStoryId.isEmpty() && NcsConnected())
        ReportElementStatus(roId, clip.mMosStoryId, clip.mMosItemId, clip.mMosObjId, mLastStatus);
}

} // namespace bc
