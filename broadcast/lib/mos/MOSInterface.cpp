// The MOS device: construction, starting and stopping the transport, the
// messages it builds and the status reports with their acknowledgement
// chain.
#include "broadcast/lib/mos/MOSInterface.h"

#include "broadcast/lib/mos/MOSAside.h"
#include "broadcast/lib/mos/MOSConnectionSocket.h"
#include "broadcast/lib/mos/MOSText.h"
#include "qemcore/TextCut.h"

#include <QDomProcessingInstruction>
#include <QHostAddress>

namespace bc {

const QString MOSInterface::kStatusUndefined = QStringLiteral("[UNDEFINED] Command cannot be executed.");
const QString MOSInterface::kStatusOk = QStringLiteral("OK");
const QString MOSInterface::kStatusItemInvalid = QStringLiteral("Item is invalid.");
const QString MOSInterface::kStatusNotFound = QStringLiteral("Running order not found. Command cannot be executed.");
const QString MOSInterface::kStatusUnsupported = QStringLiteral("Unsupported command.");
const QString MOSInterface::kStatusOutOfRange =
    QStringLiteral("A string is too long or another value is out of range.");
const QString MOSInterface::kStatusBusy =
    QStringLiteral("Device is busy: too many requests wait for an earlier answer. Command cannot be executed.");
const QString MOSInterface::kStatusDuplicateStory = QStringLiteral("Duplicate story ID found.");

namespace {

// The manufacturer listMachInfo names.
const char kManufacturer[] = "QEM";

QDomElement MosElement(const QDomDocument& document)
{
    return document.firstChildElement(QStringLiteral("mos"));
}

} // namespace

MOSInterface::MOSInterface(MOSChannel* channel)
    : QObject(channel), mChannel(channel), mAside(std::make_unique<MOSAside>(this)), mLastStatus(QStringLiteral("STOP")),
      mLastMessageId(1), mReadyToSend(true)
{
    qRegisterMetaType<bc::Playlist>("bc::Playlist");
    qRegisterMetaType<QemCore::MessageDialogHelper>("QemCore::MessageDialogHelper");
    if (!mChannel)
        return;
    connect(mChannel, &MOSChannel::SigPlayoutClipChanged, this, &MOSInterface::SlotPlayoutClipChanged);
    connect(mChannel, &MOSChannel::SigPlaylistChanged, this, &MOSInterface::SlotPlaylistChanged);
    connect(mChannel, &MOSChannel::SigState, this, &MOSInterface::SlotStateChanged);
    connect(mChannel, &MOSChannel::SigModeChanged, this, &MOSInterface::SlotModeChanged);
}

MOSInterface::~MOSInterface()
{
    if (mChannel) {
        disconnect(mChannel, &MOSChannel::SigPlayoutClipChanged, this, &MOSInterface::SlotPlayoutClipChanged);
        disconnect(mChannel, &MOSChannel::SigPlaylistChanged, this, &MOSInterface::SlotPlaylistChanged);
        disconnect(mChannel, &MOSChannel::SigState, this, &MOSInterface::SlotStateChanged);
        disconnect(mChannel, &MOSChannel::SigModeChanged, this, &MOSInterface::SlotModeChanged);
    }
    Disconnect();
}

bool MOSInterface::Connect(const QString& localAddress, std::int32_t& upperPort, std::int32_t& lowerPort,
                           const QString& ncsAddress, std::int32_t& ncsUpperPort, std::int32_t& ncsLowerPort)
{
    mReadyToSend = true;
    ForgetReports();
    DropWaiting();
    mFreed.Clear();
    mCurrentStoryId.clear();
    mCurrentRunningOrderId.clear();
    mNcsId.clear();
    if (!mTransport)
        mTransport = std::make_unique<MOSConnectionSocket>();
    if (mTransport->Start(QHostAddress(localAddress), upperPort, lowerPort, QHostAddress(ncsAddress), ncsUpperPort,
                          ncsLowerPort)) {
        connect(mTransport.get(), &MOSConnectionSocket::SigMOSServerReceiveRequest, this,
                &MOSInterface::SlotMOSServerReceiveRequest);
        connect(mTransport.get(), &MOSConnectionSocket::SigMOSClientReceiveResponse, this,
                &MOSInterface::SlotMOSClientReceiveResponse);
        connect(mTransport.get(), &MOSConnectionSocket::SigMOSServerReceiveLowerRequest, this,
                &MOSInterface::SlotMOSServerReceiveLowerRequest);
        connect(mTransport.get(), &MOSConnectionSocket::SigMOSServerReceiveFault, this,
                &MOSInterface::SlotMOSServerReceiveFault);
        connect(mTransport.get(), &MOSConnectionSocket::SigMOSNcsConnected, this,
                &MOSInterface::SlotMOSNcsConnected);
        return true;
    }
    MOSLog(QemCore::LogError, QStringLiteral("The MOS transport cannot listen on %1 (ports %2 and %3): MOS control "
                                             "is switched off.")
                                  .arg(localAddress, QString::number(upperPort), QString::number(lowerPort)));
    if (mChannel)
        mChannel->SetMOSControlMode(false);
    Disconnect();
    if (mChannel)
        emit mChannel->SigMessage(QemCore::MessageDialogHelper(
            QemCore::Message::Warning, "Connection failed",
            "A connection on the specified ports cannot be established when using MOS protocol.\nPlease verify MOS "
            "settings.",
            1, 0, 0, 0, 0));
    return false;
}

bool MOSInterface::Disconnect()
{
    // The requests of the connection that closes are not answered.
    DropWaiting();
    mFreed.Clear();
    if (!mTransport)
        return false;
    disconnect(mTransport.get(), nullptr, this, nullptr);
    bool result = false;
    if (mTransport->IsListening() || mTransport->IsConnected())
        result = mTransport->Stop();
    mTransport.reset();
    return result;
}

void MOSInterface::SlotModeChanged()
{
    if (!mChannel)
        return;
    const bool mosControl = mChannel->IsMOSControlMode();
    const auto connectWith = [this](const MOSSettings& settings) {
        mSettings = settings;
        Connect(mSettings.mAddr, mSettings.mUpperPort, mSettings.mLowerPort, mSettings.mNcsAddr,
                mSettings.mNcsUpperPort, mSettings.mNcsLowerPort);
    };
    if (mosControl && (!mTransport || !mTransport->IsListening())) {
        connectWith(mChannel->GetMOSSettings());
    } else if (mosControl) {
        const MOSSettings settings = mChannel->GetMOSSettings();
        if (settings != mSettings) {
            Disconnect();
            connectWith(settings);
        }
    } else if (mTransport && mTransport->IsListening()) {
        Disconnect();
    }
}

void MOSInterface::SlotMOSServerSendResponse(QDomDocument& rMessageDom)
{
    SendReply(rMessageDom, false);
}

void MOSInterface::SendReply(const QDomDocument& reply, bool lower)
{
    // A reply is always sent: one without a MOS envelope as this text.
    QString text = QStringLiteral("Not a MOS-compatible message!");
    if (!reply.isNull() && reply.documentElement().tagName() == QLatin1String("mos"))
        text = reply.toString(1);
    if (!mTransport)
        return;
    if (lower)
        mTransport->SlotMOSServerSendLowerResponse(text, mSettings.mEncoding);
    else
        mTransport->SlotMOSServerSendResponse(text, mSettings.mEncoding);
}

void MOSInterface::SlotMOSClientSendRequest(QDomDocument& rMessageDom)
{
    if (rMessageDom.isNull() || rMessageDom.documentElement().tagName() != QLatin1String("mos") || !mTransport)
        return;
    QString text = rMessageDom.toString(1);
    mTransport->SlotMOSClientSendRequest(text, mSettings.mEncoding);
}

// ---- Messages

bool MOSInterface::CreateReplyEnvelope(QDomDocument& reply, const QString& mosId, const QString& ncsId,
                                       const QString& messageId) const
{
    if (mosId.isEmpty() || ncsId.isEmpty() || messageId.isEmpty())
        return false;
    return CreateRequestEnvelope(reply, ncsId, messageId);
}

bool MOSInterface::CreateRequestEnvelope(QDomDocument& message, const QString& ncsId, const QString& messageId) const
{
    message.appendChild(message.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"") + mSettings.mEncoding + QLatin1Char('"')));
    QDomElement mos = message.createElement(QStringLiteral("mos"));
    message.appendChild(mos);
    MOSAppendText(mos, QStringLiteral("mosID"), mChannel ? mChannel->GetServerName() : QString());
    MOSAppendText(mos, QStringLiteral("ncsID"), ncsId);
    MOSAppendText(mos, QStringLiteral("messageID"), messageId);
    return true;
}

bool MOSInterface::AddRoAck(QDomDocument& reply, const QString& roId, const QString& roStatus)
{
    QDomElement mos = MosElement(reply);
    if (reply.isNull() || mos.isNull())
        return false;
    QDomElement ack = MOSAppendText(mos, QStringLiteral("roAck"), QString());
    MOSAppendText(ack, QStringLiteral("roID"), roId);
    MOSAppendText(ack, QStringLiteral("roStatus"), RoStatusText(roStatus));
    return true;
}

QString MOSInterface::RoStatusText(const QString& roStatus)
{
    // The cut keeps a surrogate pair whole: a text of 127 units then.
    return roStatus.size() > kMOSMaxText ? QemCore::CutUtf16(roStatus, kMOSMaxText - 3) + QStringLiteral("...")
                                         : roStatus;
}

bool MOSInterface::AddHeartbeat(QDomDocument& reply)
{
    QDomElement mos = MosElement(reply);
    if (reply.isNull() || mos.isNull())
        return false;
    QDomElement heartbeat = MOSAppendText(mos, QStringLiteral("heartbeat"), QString());
    MOSAppendText(heartbeat, QStringLiteral("time"), ToMosTime(QDateTime::currentDateTime()));
    return true;
}

bool MOSInterface::AddListMachInfo(QDomDocument& reply) const
{
    QDomElement mos = MosElement(reply);
    if (reply.isNull() || mos.isNull())
        return false;
    QDomElement info = MOSAppendText(mos, QStringLiteral("listMachInfo"), QString());
    const QString empty = QLatin1String("");
    MOSAppendText(info, QStringLiteral("manufacturer"), QLatin1String(kManufacturer));
    MOSAppendText(info, QStringLiteral("model"), QStringLiteral("Ostrel"));
    MOSAppendText(info, QStringLiteral("hwRev"), empty);
    MOSAppendText(info, QStringLiteral("swRev"), mChannel ? mChannel->GetServerVersion() : QString());
    MOSAppendText(info, QStringLiteral("DOM"), QString());
    MOSAppendText(info, QStringLiteral("SN"), QString());
    MOSAppendText(info, QStringLiteral("ID"), QString());
    MOSAppendText(info, QStringLiteral("time"), ToMosTime(QDateTime::currentDateTime()));
    MOSAppendText(info, QStringLiteral("mosRev"), QStringLiteral("2.8.3"));
    static const char* const kProfiles[8] = {"YES", "NO", "YES", "NO", "NO", "NO", "NO", "NO"};
    for (int profile = 0; profile < 8; ++profile)
        MOSAppendText(info, QStringLiteral("mosProfile%1").arg(profile), QLatin1String(kProfiles[profile]));
    return true;
}

void MOSInterface::AppendElementStatus(QDomDocument& message, bool item, const QString& roId, const QString& storyId,
                                       const QString& itemId, const QString& objId, const QString& status,
                                       const QString& time) const
{
    QDomElement stat = MOSAppendText(MosElement(message), QStringLiteral("roElementStat"), QString());
    stat.setAttribute(QStringLiteral("element"), item ? QStringLiteral("ITEM") : QStringLiteral("STORY"));
    MOSAppendText(stat, QStringLiteral("roID"), roId);
    MOSAppendText(stat, QStringLiteral("storyID"), storyId);
    if (item) {
        MOSAppendText(stat, QStringLiteral("itemID"), itemId);
        MOSAppendText(stat, QStringLiteral("objID"), objId);
    }
    MOSAppendText(stat, QStringLiteral("itemChannel"),
                  QStringLiteral("CH%1").arg(mChannel ? mChannel->GetChannelNumber() : 0));
    MOSAppendText(stat, QStringLiteral("status"), status);
    MOSAppendText(stat, QStringLiteral("time"), time);
}

bool MOSInterface::AddStoryStatus(QDomDocument& message, const QString& roId, const QString& storyId,
                                  const QString& status) const
{
    AppendElementStatus(message, false, roId, storyId, QString(), QString(), status,
                        ToMosTime(QDateTime::currentDateTime()));
    return true;
}

bool MOSInterface::AddItemStatus(QDomDocument& message, const QString& roId, const QString& storyId,
                                 const QString& itemId, const QString& objId, const QString& status) const
{
    AppendElementStatus(message, true, roId, storyId, itemId, objId, status, ToMosTime(QDateTime::currentDateTime()));
    return true;
}

QString MOSInterface::ToMosTime(const QDateTime& dateTime)
{
    return dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

void MOSInterface::ReportElementStatus(const QString& roId, const QString& storyId, const QString& itemId,
                                       const QString& objId, const QString& status)
{
    // The first report's message may wait for its acknowledgement: it is
    // under way and stays.
    const int underWay = !mReadyToSend && !mWaitingMessageId.isEmpty() ? 1 : 0;
    mReports.Push(StatusReport{status, roId, storyId, itemId, objId, ToMosTime(QDateTime::currentDateTime()), 0}, 0, {},
                  underWay);

    if (mReadyToSend) {
        SendNextQueuedReport();
        return;
    }
    // Sent after the reports before it, once the message that waits was
    // acknowledged.
    if (mTransport)
        mTransport->Log(QStringLiteral("CLIUPERR"), QStringLiteral("roElementStat '") + status +
                                                        QStringLiteral("' for ") + storyId +
                                                        QStringLiteral(" failed because of missing ACK from NCS."));
}

void MOSInterface::SlotMOSClientReceiveResponse(QDomDocument& rMessageDom)
{
    QString messageId;
    QDomElement response;
    for (QDomElement child = rMessageDom.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("mosID")) {
        } else if (tag == QLatin1String("ncsID")) {
            mNcsId = child.text();
        } else if (tag == QLatin1String("messageID")) {
            messageId = child.text();
            mLastMessageId = messageId.toInt();
        } else {
            response = child;
            break;
        }
    }
    if (response.tagName() != QLatin1String("roAck"))
        return;
    const QString roStatus = response.firstChildElement(QStringLiteral("roStatus")).text();
    if (roStatus != kStatusOk) {
        // The NCS refused a report: that report ends here (its second
        // message is not sent), and the reports made while it waited follow,
        // whole, in the order they were made.
        if (!mReadyToSend)
            EndWaitingReport();
        MOSLog(QemCore::LogWarning, QStringLiteral("The NCS refused status report %1: %2; %3 report(s) made since "
                                                   "are sent in a new chain.")
                                        .arg(messageId, roStatus, QString::number(mReports.Count())));
        SendNextQueuedReport();
        return;
    }
    if (mReadyToSend || mReports.IsEmpty()) {
        mReadyToSend = true;
        MOSLog(QemCore::LogInfo,
               QStringLiteral("The NCS acknowledged message %1 while no status report waited: nothing to send.")
                   .arg(messageId));
        return;
    }
    if (messageId != mWaitingMessageId) {
        // An acknowledgement of another number than the one that waits: the
        // report that waits ends here rather than hold back the reports
        // made behind it.
        const StatusReport& waiting = mReports.First();
        MOSLog(QemCore::LogWarning, QStringLiteral("The NCS acknowledged message %1 while message %2 of the status "
                                                   "report '%3' for %4 waited: the rest of that report is not sent.")
                                        .arg(messageId, mWaitingMessageId, waiting.status, waiting.storyId));
        EndWaitingReport();
        SendNextQueuedReport();
        return;
    }
    mReadyToSend = true;
    mWaitingMessageId.clear();
    if (mReports.First().sent >= 2)
        mReports.RemoveFirst();
    SendNextQueuedReport();
}

void MOSInterface::SlotMOSNcsConnected()
{
    // What was made for the connection before is no news to this one: the
    // report whose message waited for its acknowledgement and the reports
    // queued behind it end here (a report is never sent again).
    if (!mReports.IsEmpty()) {
        const StatusReport& waiting = mReports.First();
        MOSLog(QemCore::LogNotice,
               QStringLiteral("The NCS connected again while %1 status report(s) were not sent whole (the first "
                              "'%2' for %3, whose message %4 waited for its acknowledgement: that report is dropped, "
                              "and so are the ones behind it); the element on air is reported.")
                   .arg(QString::number(mReports.Count()), waiting.status, waiting.storyId,
                        mWaitingMessageId.isEmpty() ? QStringLiteral("none") : mWaitingMessageId));
    }
    ForgetReports();
    mReadyToSend = true;
    mReports.ForgetRun();
    // The requests the connection before left waiting are not answered
    // (no answer could reach it), and the new one's do not wait behind
    // them, nor behind the answer that connection was owed.
    if (!mWaiting.IsEmpty())
        MOSLog(QemCore::LogNotice, QStringLiteral("The NCS connected again while %1 request(s) of its connection "
                                                  "before waited: they are not answered.")
                                       .arg(mWaiting.Count()));
    DropWaiting();
    mWaiting.EndRun();
    mFreed.Clear();
    ReportOnAir();
}

QString MOSInterface::DescribeReport(const StatusReport& report)
{
    return QLatin1Char('\'') + report.status + QStringLiteral("' for ") + report.storyId;
}

void MOSInterface::SendNextQueuedReport()
{
    if (!mReadyToSend)
        return;
    while (!mReports.IsEmpty() && mReports.First().sent >= 2)
        mReports.RemoveFirst();
    if (mReports.IsEmpty())
        return;
    mReports.EndRun();
    StatusReport& report = mReports.First();
    // "PLAY" tells the story first, any other status the item.
    const bool storyFirst = report.status == QLatin1String("PLAY");
    const bool item = (report.sent == 0) != storyFirst;
    mWaitingMessageId = QString::number(mLastMessageId + 1);
    QDomDocument message;
    CreateRequestEnvelope(message, mNcsId, mWaitingMessageId);
    AppendElementStatus(message, item, report.roId, report.storyId, report.itemId, report.objId, report.status,
                        report.time);
    ++report.sent;
    mReadyToSend = false;
    SlotMOSClientSendRequest(message);
}

void MOSInterface::EndWaitingReport()
{
    mReadyToSend = true;
    mWaitingMessageId.clear();
    if (!mReports.IsEmpty())
        mReports.RemoveFirst();
}

void MOSInterface::ForgetReports()
{
    mReports.Clear();
    mWaitingMessageId.clear();
}

} // namespace bc
