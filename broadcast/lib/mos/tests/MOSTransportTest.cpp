// The MOS transport: documents cut from the byte stream in every encoding and
// split, the NCS address rules, restart after a remote close, a busy port,
// the lower port, and input that is no MOS message.
#include "broadcast/lib/mos/tests/MOSTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/mos/MosNewsroomSupport.h"
#include "testing/mos/StreamShapes.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTextCodec>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using mostest::DeviceFixture;
using qemtest::MosNcs;

class MOSTransportTest : public DeviceFixture {
protected:
    // Another newsroom connection to the port, which the device serves in
    // place of the one before (null when it cannot connect). The peers stay
    // open until the test ends: a remote close would restart the transport.
    MosNcs* Served(Link link)
    {
        peers.push_back(std::make_unique<MosNcs>());
        const quint16 port =
            static_cast<quint16>(link == Link::Upper ? channel->settings.mUpperPort : channel->settings.mLowerPort);
        return peers.back()->Connect(link, port) ? peers.back().get() : nullptr;
    }
    std::vector<std::unique_ptr<MosNcs>> peers;
};

// A raw connection to a loopback port, not blocking, with the receive
// buffer given (0: the system's); -1 when it cannot connect.
int RawConnection(quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// The kernel's id of the calling thread.
pid_t ThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The scheduler's statistics of a thread of this process (by its kernel
// id): how long it has run and how long it has waited for a processor
// while ready to run, in microseconds; false when they cannot be read. (A
// kernel that keeps none tells 0 for both.)
bool ReadSchedulerTimes(pid_t thread, qint64& ranUs, qint64& waitedUs)
{
    long long ran = 0, waited = 0;
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/schedstat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    const bool read = std::fscanf(file, "%lld %lld", &ran, &waited) == 2;
    std::fclose(file);
    ranUs = static_cast<qint64>(ran / 1000);
    waitedUs = static_cast<qint64>(waited / 1000);
    return read;
}

// The process's resident memory in KiB.
long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The resident memory once what the device hands back off its threads has
// gone: the least seen until it stops going down for half a second (the
// caller's events run meanwhile).
long SettledResidentKiB()
{
    long settled = ResidentKiB();
    for (int steady = 0; steady < 5;) {
        qemtest::WaitWithEvents([] { return false; }, 100);
        const long now = ResidentKiB();
        steady = now < settled ? 0 : steady + 1;
        settled = std::min(settled, now);
    }
    return settled;
}

TEST_F(MOSTransportTest, ReadsEveryEncodingWholeSplitOrJoined)
{
    StartAndConnect();
    const QString heartbeat = QStringLiteral("<heartbeat><time>2009-04-11T17:20:42</time></heartbeat>");
    const struct {
        const char* name;
        MosNcs::Encoding encoding;
        QString declaration;
    } encodings[] = {
        {"UTF-16BE", MosNcs::Encoding::Utf16Be, ""},
        {"UTF-16BE with mark", MosNcs::Encoding::Utf16BeBom, ""},
        {"UTF-16LE", MosNcs::Encoding::Utf16Le, ""},
        {"UTF-16LE with mark", MosNcs::Encoding::Utf16LeBom, ""},
        {"UTF-8 declared", MosNcs::Encoding::Utf8, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
    };
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.name);
        // A connection of its own: the first message tells its width.
        MosNcs* const peer = Served(Link::Upper);
        ASSERT_TRUE(peer);
        const QByteArray one = MosNcs::Encode(e.declaration + MosNcs::Envelope("11", heartbeat), e.encoding);
        const QByteArray two = MosNcs::Encode(e.declaration + MosNcs::Envelope("12", heartbeat), e.encoding);
        const int before = 0;

        // Whole, then split over two reads, then two in one write.
        peer->Write(Link::Upper, one);
        ASSERT_TRUE(qemtest::WaitWithEvents([&] { return peer->ReceivedCount(Link::Upper) == before + 1; }));
        const int chunked = LogText().count(QStringLiteral("Chunked message received. Waiting for more bytes."));
        peer->Write(Link::Upper, one.left(one.size() / 2 + 1));
        ASSERT_TRUE(qemtest::WaitWithEvents([&] {
            return LogText().count(QStringLiteral("Chunked message received. Waiting for more bytes.")) > chunked;
        }));
        EXPECT_EQ(peer->ReceivedCount(Link::Upper), before + 1);
        peer->Write(Link::Upper, one.mid(one.size() / 2 + 1));
        ASSERT_TRUE(qemtest::WaitWithEvents([&] { return peer->ReceivedCount(Link::Upper) == before + 2; }));
        peer->Write(Link::Upper, one + two);
        ASSERT_TRUE(qemtest::WaitWithEvents([&] { return peer->ReceivedCount(Link::Upper) == before + 4; }));

        const QList<MosNcs::Message> replies = peer->Received(Link::Upper);
        for (int i = before; i < before + 4; ++i) {
            EXPECT_EQ(replies[i].Command(), QStringLiteral("heartbeat"));
            EXPECT_FALSE(replies[i].text.startsWith(QChar(0xFEFF))) << "no byte-order mark on the wire";
            EXPECT_EQ(replies[i].Text("mosID"), QStringLiteral("OSTREL1"));
            EXPECT_EQ(replies[i].Text("ncsID"), QStringLiteral("NCS1"));
        }
        EXPECT_EQ(replies[before + 3].Text("messageID"), QStringLiteral("12"));
    }
}

// Each request comes up with its size on the wire and the bytes its
// connection had received when it had come whole: one alone; two that came
// in one write with the head of a fourth; the fourth, completed by the next
// write; one large enough to be parsed off the thread; and a message that
// cannot be read.
TEST_F(MOSTransportTest, ARequestComesWithItsSizeAndWhereItsConnectionStood)
{
    StartAndConnect();
    struct Arrival {
        QString messageId;
        std::int64_t size;
        std::int64_t position;
    };
    QList<Arrival> arrivals;
    QList<std::int64_t> faults;
    const MOSConnectionSocket* const transport = device->GetTransport();
    QObject receiver;
    QObject::connect(transport, &MOSConnectionSocket::SigMOSServerReceiveRequest, &receiver,
                     [&](QDomDocument& document, std::int64_t size, std::int64_t position) {
                         arrivals.append(
                             Arrival{document.documentElement().firstChildElement(QStringLiteral("messageID")).text(),
                                     size, position});
                     });
    QObject::connect(transport, &MOSConnectionSocket::SigMOSServerReceiveFault, &receiver,
                     [&](bool lower, const QString&, std::int64_t position) {
                         EXPECT_FALSE(lower);
                         faults.append(position);
                     });
    const auto heartbeat = [](const char* id, int padding = 0) {
        return MosNcs::Encode(MosNcs::Envelope(id, QStringLiteral("<heartbeat><pad>") + QString(padding, 'x') +
                                                       QStringLiteral("</pad></heartbeat>")),
                              Encoding::Utf16Be);
    };
    const QByteArray a = heartbeat("1");
    const QByteArray b = heartbeat("2");
    const QByteArray c = heartbeat("3", 100);
    const QByteArray d = heartbeat("4");
    const QByteArray large = heartbeat("5", MOSConnectionSocket::kParseAsideSize / 2 + 1024);
    ASSERT_GE(large.size(), MOSConnectionSocket::kParseAsideSize);
    const QByteArray broken = MosNcs::Encode(
        QStringLiteral("<mos><messageID>9</messageID><roCreate a=1></roCreate></mos>"), Encoding::Utf16Be);
    ASSERT_EQ(transport->GetUpperReceived(), 0);

    ncs->Write(Link::Upper, a);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return arrivals.size() == 1; }));
    const int half = d.size() / 2;
    ncs->Write(Link::Upper, b + c + d.left(half));
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return arrivals.size() == 3; }));
    EXPECT_TRUE(qemtest::WaitWithEvents(
        [&] { return transport->GetUpperReceived() == a.size() + b.size() + c.size() + half; }));
    EXPECT_EQ(arrivals.size(), 3) << "the head of the fourth is no request yet";
    ncs->Write(Link::Upper, d.mid(half));
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return arrivals.size() == 4; }));
    ncs->Write(Link::Upper, large);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return arrivals.size() == 5; }));
    ncs->Write(Link::Upper, broken);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return faults.size() == 1; }));

    const std::int64_t ends[] = {a.size(), a.size() + b.size(), a.size() + b.size() + c.size(),
                                 a.size() + b.size() + c.size() + d.size(),
                                 a.size() + b.size() + c.size() + d.size() + large.size()};
    const QByteArray* const requests[] = {&a, &b, &c, &d, &large};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(arrivals[i].messageId, QString::number(i + 1));
        EXPECT_EQ(arrivals[i].size, requests[i]->size());
        // Whole once that many had come, and not before; the second and the
        // third came with the head of the fourth (pieces of a read end
        // where the connection's bytes did).
        EXPECT_GE(arrivals[i].position, ends[i]);
        EXPECT_LE(arrivals[i].position, i == 1 || i == 2 ? ends[2] + half : ends[i]);
    }
    EXPECT_EQ(faults.first(), ends[4] + broken.size());
}

TEST_F(MOSTransportTest, ForeignRootIsOnlyLoggedAndBrokenXmlIsRefused)
{
    StartAndConnect();
    ncs->Write(Link::Upper, MosNcs::Encode("<other><mosID>M</mosID></other>", Encoding::Utf16Be));
    ASSERT_TRUE(qemtest::WaitWithEvents([this] { return LogText().contains(QStringLiteral("<other>")); }));
    EXPECT_TRUE(LogText().contains(QStringLiteral("SRVUPIN")));

    // Each unreadable message is followed by a heartbeat in the same write:
    // the refusal comes first, then the heartbeat's answer, on the same
    // connection.
    const QString nested10k = QStringLiteral("<a>").repeated(10000) + QStringLiteral("</a>").repeated(10000);
    const QString nested100k = QStringLiteral("<a>").repeated(100000) + QStringLiteral("</a>").repeated(100000);
    const QString deepEntity = QStringLiteral("<!DOCTYPE mos [<!ENTITY d \"") + QStringLiteral("<a>").repeated(200) +
                               QStringLiteral("</a>").repeated(200) + QStringLiteral("\">]>");
    const struct {
        const char* name;
        QString message;
        const char* reason; // a part of the roStatus
    } cases[] = {
        {"an attribute without quotes", "<mos><messageID>3</messageID><roCreate a=1></roCreate></mos>",
         "not well-formed"},
        {"a story never closed",
         MosNcs::Envelope("4", "<roCreate><roID>R</roID><roSlug>R</roSlug><story><storyID>S</storyID></roCreate>"),
         "not well-formed"},
        {"10,000 levels", "<mos>" + nested10k + "</mos>", "elements nested deeper than 128 levels"},
        {"100,000 levels", "<mos>" + nested100k + "</mos>", "elements nested deeper than 128 levels"},
        {"200 levels through an entity", deepEntity + MosNcs::Envelope("5", "<heartbeat>&d;</heartbeat>"),
         "nested deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture capture;
        const int before = ncs->ReceivedCount(Link::Upper);
        ncs->Write(Link::Upper, MosNcs::Encode(c.message, Encoding::Utf16Be) +
                                    MosNcs::Encode(MosNcs::Envelope("6", "<heartbeat/>"), Encoding::Utf16Be));
        ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) == before + 2; }));
        const QList<MosNcs::Message> replies = ncs->Received(Link::Upper);
        EXPECT_EQ(replies[before].Command(), QStringLiteral("roAck"));
        const QString status = replies[before].Text("roStatus");
        EXPECT_TRUE(status.startsWith(QStringLiteral("Message could not be read: "))) << status.toStdString();
        EXPECT_TRUE(status.contains(QLatin1String(c.reason))) << status.toStdString();
        EXPECT_EQ(replies[before + 1].Command(), QStringLiteral("heartbeat"));
        EXPECT_EQ(replies[before + 1].Text("messageID"), QStringLiteral("6"));
        // The program log names the sender.
        EXPECT_TRUE(capture.HasPart("MOS upper port, message from 127.0.0.1:")) << c.name;
        EXPECT_TRUE(capture.HasPart(c.reason)) << c.name;
        EXPECT_TRUE(channel->list.isEmpty());
    }
    EXPECT_TRUE(device->GetTransport()->IsConnected());
}

// A malformed message of a few bytes is refused and the connection goes on:
// the heartbeat behind it is answered, on either port, in either encoding.
TEST_F(MOSTransportTest, MalformedMessageLeavesTheConnectionServed)
{
    StartAndConnect();
    const struct {
        QString message;
        const char* reason; // a part of the roStatus
    } shapes[] = {
        {MosNcs::Envelope("7", "<heartbeat/>x<"), "not well-formed"},
        {"<mos><mosID>M</mosID><ncsID>N</ncsID><messageID>7</messageID><roID x='a></roID></mos>", "not well-formed"},
        {"<mos><mosID>M</mosID><ncsID>N</ncsID><messageID>7</messageID><!-- never ends",
         "the next message began before it was closed"},
    };
    const Link links[] = {Link::Upper, Link::Lower};
    const Encoding encodings[] = {Encoding::Utf8, Encoding::Utf16Be, Encoding::Utf16Le};
    int heartbeat = 100;
    for (const Link link : links) {
        for (const Encoding encoding : encodings) {
            // A connection of its own for each encoding.
            MosNcs* const peer = Served(link);
            ASSERT_TRUE(peer);
            for (const auto& shape : shapes) {
                SCOPED_TRACE(shape.message.toStdString() + (link == Link::Upper ? " upper " : " lower ") +
                             std::to_string(static_cast<int>(encoding)));
                const int before = peer->ReceivedCount(link);
                const QString id = QString::number(++heartbeat);
                peer->Write(link, MosNcs::Encode(shape.message, encoding) +
                                      MosNcs::Encode(MosNcs::Envelope(id, "<heartbeat/>"), encoding));
                ASSERT_TRUE(qemtest::WaitWithEvents([&] {
                    const QList<MosNcs::Message> replies = peer->Received(link);
                    return replies.size() > before && replies.last().Command() == QLatin1String("heartbeat");
                }));
                const QList<MosNcs::Message> replies = peer->Received(link);
                EXPECT_EQ(replies.last().Text("messageID"), id);
                // The upper port refuses the message in a roAck first.
                ASSERT_EQ(replies.size(), before + (link == Link::Upper ? 2 : 1));
                if (link == Link::Upper) {
                    EXPECT_EQ(replies[before].Command(), QStringLiteral("roAck"));
                    EXPECT_TRUE(replies[before].Text("roStatus").contains(QLatin1String(shape.reason)))
                        << replies[before].Text("roStatus").toStdString();
                }
            }
        }
    }
    EXPECT_TRUE(device->GetTransport()->IsConnected());
}

// Framed messages of random markup characters, then a heartbeat: each is
// answered or refused, and the heartbeat is answered.
TEST_F(MOSTransportTest, RandomFramedMessagesDoNotSilenceTheConnection)
{
    StartAndConnect();
    std::uint32_t seed = 165;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const char alphabet[] = "<>/!?-[]'\"= abcmos&;\n";
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QByteArray batch;
        for (int message = 0; message < 50; ++message) {
            QString body;
            const int length = static_cast<int>(next() % 120);
            for (int i = 0; i < length; ++i)
                body += QLatin1Char(alphabet[next() % (sizeof(alphabet) - 1)]);
            batch += MosNcs::Encode(MosNcs::Envelope(QString::number(message), body), Encoding::Utf16Be);
        }
        const QString id = QStringLiteral("9%1").arg(round);
        batch += MosNcs::Encode(MosNcs::Envelope(id, "<heartbeat/>"), Encoding::Utf16Be);
        ncs->Write(Link::Upper, batch, 997);
        ASSERT_TRUE(qemtest::WaitWithEvents([&] {
            const QList<MosNcs::Message> replies = ncs->Received(Link::Upper);
            return !replies.isEmpty() && replies.last().Command() == QLatin1String("heartbeat") &&
                   replies.last().Text("messageID") == id;
        }));
    }
    EXPECT_TRUE(device->GetTransport()->IsConnected());
}

TEST_F(MOSTransportTest, ServesOnlyTheConfiguredNcsAddress)
{
    struct Case {
        const char* name;
        QString ncsAddress;
        QHostAddress source;
        bool ownUpperPort;
        bool served;
        QString logged;
    };
    const Case cases[] = {
        {"no NCS address", "", QHostAddress::LocalHost, false, false, "refused: no NCS address is configured."},
        {"NCS elsewhere", "127.0.0.2", QHostAddress::LocalHost, false, false, "refused: the NCS address is 127.0.0.2"},
        {"own upper port", "127.0.0.1", QHostAddress::LocalHost, true, true, " not allowed."},
        {"foreign source", "127.0.0.1", QHostAddress("127.0.0.2"), false, false, "refused: the NCS address is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qemtest::MosNcs peer;
        channel->settings.mNcsAddr = c.ncsAddress;
        channel->settings.mNcsUpperPort = c.ownUpperPort ? channel->settings.mUpperPort : peer.ReportPort();
        ASSERT_TRUE(StartDevice());
        if (!peer.Connect(Link::Upper, channel->settings.mUpperPort, c.source)) {
            ASSERT_STRNE(c.name, "foreign source") << "only the foreign source may fail to bind";
            GTEST_SKIP() << "127.0.0.2 cannot be bound as a source address here";
        }
        ASSERT_TRUE(qemtest::WaitWithEvents([&] { return LogText().contains(c.logged); })) << LogText().toStdString();
        if (c.served) {
            EXPECT_TRUE(qemtest::WaitWithEvents([&] { return device->GetTransport()->IsConnected(); }));
        } else {
            EXPECT_TRUE(qemtest::WaitWithEvents([&] { return !peer.IsConnected(Link::Upper); }));
            EXPECT_FALSE(device->GetTransport()->IsConnected());
        }
        EXPECT_EQ(peer.ReportConnectionCount(), 0);
        channel->mosControl = false;
        emit channel->SigModeChanged();
    }
}

TEST_F(MOSTransportTest, RemoteCloseRestartsWithANewLog)
{
    StartAndConnect();
    ASSERT_TRUE(LogText().contains(QStringLiteral("Connection from 127.0.0.1")));
    ncs->Close(Link::Upper);
    ASSERT_TRUE(qemtest::WaitWithEvents([this] {
        const QString log = LogText();
        return log.startsWith(QStringLiteral("SRVUPTCP")) && !log.contains(QStringLiteral("Connection from"));
    }));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Listening on 127.0.0.1:%1").arg(channel->settings.mLowerPort)));
    EXPECT_TRUE(device->GetTransport()->IsListening());
    // The NCS comes back and is served.
    ASSERT_TRUE(ncs->Connect(Link::Upper, channel->settings.mUpperPort));
    EXPECT_EQ(Request("<heartbeat/>").Command(), QStringLiteral("heartbeat"));
}

TEST_F(MOSTransportTest, ANewerNcsConnectionReplacesTheServedOne)
{
    StartAndConnect();
    qemtest::MosNcs second;
    ASSERT_TRUE(second.Connect(Link::Upper, channel->settings.mUpperPort));
    ASSERT_TRUE(qemtest::WaitWithEvents([this] { return !ncs->IsConnected(Link::Upper); }));
    second.Write(Link::Upper, MosNcs::Encode(MosNcs::Envelope("5", "<heartbeat/>"), Encoding::Utf16Be));
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return second.ReceivedCount(Link::Upper) == 1; }));
    EXPECT_EQ(second.Received(Link::Upper).first().Text("messageID"), QStringLiteral("5"));
    EXPECT_EQ(ncs->ReceivedCount(Link::Upper), 0);
}

TEST_F(MOSTransportTest, BusyPortSwitchesMosControlOffWithOneMessage)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    channel->settings.mUpperPort = taken.serverPort();
    EXPECT_FALSE(StartDevice());
    EXPECT_EQ(device->GetTransport(), nullptr);
    EXPECT_FALSE(channel->mosControl);
    ASSERT_EQ(channel->messages.size(), 1);
    EXPECT_EQ(channel->messages.first().GetCaption(), "Connection failed");
    EXPECT_EQ(channel->messages.first().GetType(), QemCore::Message::Warning);

    QDir logs(QString::fromStdString(appData.Path()) + QStringLiteral("/QEM/Ostrel/log"));
    const QStringList files = logs.entryList({QStringLiteral("MOS-*.log")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile log(logs.filePath(files.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("SRVUPERR - "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Listening on 127.0.0.1:%1 failed: ").arg(taken.serverPort())));

    // Mode off finds no transport and does nothing more.
    emit channel->SigModeChanged();
    EXPECT_EQ(channel->messages.size(), 1);
}

TEST_F(MOSTransportTest, LowerPortAnswersHeartbeatAndMachineInfoOnly)
{
    StartAndConnect();
    ASSERT_TRUE(ncs->Connect(Link::Lower, channel->settings.mLowerPort));
    EXPECT_EQ(Request("<heartbeat/>", Link::Lower).Command(), QStringLiteral("heartbeat"));
    const MosNcs::Message info = Request("<reqMachInfo/>", Link::Lower);
    EXPECT_EQ(info.Command(), QStringLiteral("listMachInfo"));
    EXPECT_EQ(info.Text("mosRev"), QStringLiteral("2.8.3"));
    EXPECT_EQ(info.Text("mosProfile0"), QStringLiteral("YES"));
    EXPECT_EQ(info.Text("mosProfile1"), QStringLiteral("NO"));
    EXPECT_EQ(info.Text("mosProfile2"), QStringLiteral("YES"));
    EXPECT_EQ(info.Text("swRev"), QStringLiteral("6.0.0.0"));

    // Running-order commands belong to the upper port.
    ncs->Write(Link::Lower, MosNcs::Encode(MosNcs::Envelope("90", "<roCreate><roID>R</roID><roSlug>R</roSlug>"
                                                                  "</roCreate>"),
                                           Encoding::Utf16Be));
    ASSERT_TRUE(qemtest::WaitWithEvents([this] { return LogText().contains(QStringLiteral("<roID>R</roID>")); }));
    EXPECT_TRUE(channel->list.isEmpty());
    EXPECT_TRUE(LogText().contains(QStringLiteral("SRVLPIN")));
}

// Whatever a newsroom sends before a heartbeat on a connection of its own
// (the shapes of testing/mos/StreamShapes.h: roots of another name or never
// closed, tags without a name or broken, NUL bytes and units, byte-order
// marks, comments, processing instructions, declarations and CDATA sections
// that never end, nesting past the bound, messages in another width, stray
// bytes), in UTF-8, UTF-16BE and UTF-16LE: the heartbeat is answered, and
// every message before it that could not be read is refused first.
TEST_F(MOSTransportTest, AHeartbeatBehindAnyShapeIsAnswered)
{
    StartAndConnect();
    const QString heartbeat = MosNcs::Envelope("%1", "<heartbeat/>");
    int number = 0;
    for (const qemtest::StreamEncoding encoding :
         {qemtest::StreamEncoding::Utf8, qemtest::StreamEncoding::Utf16Be, qemtest::StreamEncoding::Utf16Le}) {
        for (const qemtest::StreamShape& shape : qemtest::StreamShapes(
                 "mos", encoding, MOSConnectionSocket::kMaxDocumentDepth, heartbeat.arg("other"))) {
            SCOPED_TRACE(shape.name + " in " + qemtest::StreamEncodingName(encoding));
            MosNcs* const peer = Served(Link::Upper);
            ASSERT_TRUE(peer);
            // The answers come in the device's encoding (UTF-16BE).
            const auto message = [&](const QString& id) {
                return shape.beforeEach + qemtest::EncodeStreamText(heartbeat.arg(id), encoding) + shape.afterEach;
            };
            const QString id = QString::number(++number);
            QByteArray bytes = shape.atStart ? QByteArray() : message("first");
            bytes += shape.before + message(id);
            peer->Write(Link::Upper, bytes);
            ASSERT_TRUE(qemtest::WaitWithEvents([&] {
                const QList<MosNcs::Message> replies = peer->Received(Link::Upper);
                return !replies.isEmpty() && replies.last().Text("messageID") == id;
            })) << "the heartbeat behind the shape was not answered";
            const QList<MosNcs::Message> replies = peer->Received(Link::Upper);
            EXPECT_EQ(replies.last().Command(), QStringLiteral("heartbeat"));
            for (int i = 0; i + 1 < replies.size(); ++i) {
                if (replies[i].Command() == QLatin1String("roAck")) {
                    EXPECT_TRUE(replies[i].Text("roStatus").startsWith(QStringLiteral("Message could not be read: ")))
                        << replies[i].Text("roStatus").toStdString();
                }
            }
        }
    }
    EXPECT_TRUE(device->GetTransport()->IsConnected());
}

// Bytes skipped before a message are logged once a run, in the MOS log and
// the program log, with the sender.
TEST_F(MOSTransportTest, SkippedBytesAreLoggedOnceARun)
{
    StartAndConnect();
    QemLog::Capture capture;
    const QByteArray heartbeat = MosNcs::Encode(MosNcs::Envelope("8", "<heartbeat/>"), Encoding::Utf16Be);
    // A NUL unit after each of two heartbeats, then three stray bytes.
    ncs->Write(Link::Upper, heartbeat + QByteArray(2, '\0') + heartbeat + QByteArray(2, '\0') +
                                QByteArray("x\x01y", 3) + heartbeat);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) == 3; }));
    EXPECT_EQ(LogText().count(QStringLiteral("bytes before the next message skipped")), 2);
    EXPECT_TRUE(LogText().contains(QStringLiteral("5 bytes before the next message skipped")));
    EXPECT_TRUE(capture.HasPart("MOS upper port, from 127.0.0.1:"));
}

// The MOS log holds an entry's text up to its bound, and a file up to its
// bound: the entries before go to "<name>.1", and the log goes on anew.
TEST_F(MOSTransportTest, TheLogIsBoundedAndRotated)
{
    ASSERT_TRUE(StartDevice());
    MOSConnectionSocket* transport = const_cast<MOSConnectionSocket*>(device->GetTransport());
    const QString name = transport->GetLogFileName();
    transport->Log(QStringLiteral("TEST"), QString(MOSConnectionSocket::kMaxLogText + 10, QLatin1Char('a')));
    EXPECT_TRUE(LogText().contains(QStringLiteral("[... 10 more characters not logged]")));
    EXPECT_FALSE(LogText().contains(QString(MOSConnectionSocket::kMaxLogText + 1, QLatin1Char('a'))));

    // Entries of the largest text, past three times the file's bound.
    const QString text(MOSConnectionSocket::kMaxLogText, QLatin1Char('b'));
    const qint64 entries = 3 * MOSConnectionSocket::kMaxLogFileSize / MOSConnectionSocket::kMaxLogText;
    for (qint64 i = 0; i < entries; ++i)
        transport->Log(QStringLiteral("TEST"), text);
    EXPECT_EQ(transport->GetLogFileName(), name);
    const qint64 limit = MOSConnectionSocket::kMaxLogFileSize + MOSConnectionSocket::kMaxLogText + 1024;
    EXPECT_LE(QFileInfo(name).size(), limit);
    EXPECT_LE(QFileInfo(name + ".1").size(), limit);
    EXPECT_GE(QFileInfo(name + ".1").size(), MOSConnectionSocket::kMaxLogFileSize);
    EXPECT_TRUE(LogText().startsWith(QStringLiteral("MOSLOG - ")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("The log goes on from ") + name + QStringLiteral(".1")));
    QDir logs(QFileInfo(name).path());
    EXPECT_EQ(logs.entryList({QStringLiteral("MOS-*")}, QDir::Files).size(), 2);
}

// An NCS connection that sends requests and never reads their answers (a
// 4 KiB receive window): the answers wait in the device up to the bound,
// then the connection is closed with the reason in both logs; the memory
// stays within the bound and a constant, and a new NCS is answered.
TEST_F(MOSTransportTest, APeerThatNeverReadsIsClosedAtTheBoundOfWaitingAnswers)
{
    StartAndConnect();
    // Requests whose answers come to three times the bound.
    const MosNcs::Message info = Request("<reqMachInfo/>");
    ASSERT_EQ(info.Command(), QStringLiteral("listMachInfo"));
    const qint64 answer = 2 * info.text.size();
    const int requests = static_cast<int>(3 * MOSConnectionSocket::kMaxUnsentBytes / answer);
    const QByteArray stream =
        MosNcs::Encode(MosNcs::Envelope("2", "<reqMachInfo/>"), Encoding::Utf16Be).repeated(requests);
    QemLog::Capture capture;
    const quint64 served = device->GetTransport()->GetUpperConnectionId();
    const long before = ResidentKiB();
    const int deaf = RawConnection(static_cast<quint16>(channel->settings.mUpperPort), 4096);
    ASSERT_GE(deaf, 0);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] {
        return device->GetTransport()->IsConnected() && device->GetTransport()->GetUpperConnectionId() != served;
    }));
    const quint64 deafId = device->GetTransport()->GetUpperConnectionId();
    qint64 sent = 0;
    long peak = before;
    QElapsedTimer timer;
    timer.start();
    // Until the device closes it, or some seconds after the last request
    // (more on a loaded machine or under a sanitizer).
    const qint64 after = qemtest::Stretched(std::chrono::seconds(5)).count();
    qint64 lastSent = 0;
    while (device->GetTransport()->GetUpperConnectionId() == deafId && timer.elapsed() < lastSent + after) {
        if (sent < stream.size()) {
            const ssize_t n = ::send(deaf, stream.constData() + sent, static_cast<std::size_t>(stream.size() - sent),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                lastSent = timer.elapsed();
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        peak = std::max(peak, ResidentKiB());
    }
    ::close(deaf);
    EXPECT_NE(device->GetTransport()->GetUpperConnectionId(), deafId) << "the connection was not closed";
    EXPECT_TRUE(capture.HasPart("the peer does not read what it is sent"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("bytes wait to be sent on it")));
    const long growth = peak - before;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (A sanitizer's shadow memory and quarantine grow the process on
    // their own.)
    EXPECT_LT(growth, MOSConnectionSocket::kMaxUnsentBytes / 1024 + 24 * 1024) << growth << " KiB";
#endif
    std::printf("resident memory grew by %ld KiB (answers of %lld bytes, %lld bytes of requests sent in %lld ms)\n",
                growth, static_cast<long long>(answer), static_cast<long long>(sent),
                static_cast<long long>(timer.elapsed()));

    // A new NCS is served and answered.
    MosNcs* const next = Served(Link::Upper);
    ASSERT_TRUE(next);
    next->Write(Link::Upper, MosNcs::Encode(MosNcs::Envelope("3", "<heartbeat/>"), Encoding::Utf16Be));
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return next->ReceivedCount(Link::Upper) == 1; }));
    EXPECT_EQ(next->Received(Link::Upper).first().Command(), QStringLiteral("heartbeat"));
}

// A peer that floods the upper port with heartbeats as fast as the system
// takes them (reading the answers) for three seconds: the lower port
// answers every probe within its bound, the flood is answered too, the
// memory stays within a constant, and once the flood ends a new NCS is
// answered within the bound.
TEST_F(MOSTransportTest, AFloodOnTheUpperPortLeavesTheLowerPortAnswered)
{
    StartAndConnect();
    ASSERT_TRUE(ncs->Connect(Link::Lower, channel->settings.mLowerPort));
    const QByteArray block =
        MosNcs::Encode(MosNcs::Envelope("7", "<heartbeat/>"), Encoding::Utf16Be).repeated(400);
    const int flood = RawConnection(static_cast<quint16>(channel->settings.mUpperPort));
    ASSERT_GE(flood, 0);
    std::atomic<bool> stop{false};
    std::atomic<qint64> floodSent{0}, floodAnswered{0};
    std::thread flooder([&] {
        int at = 0;
        char sink[65536];
        while (!stop) {
            pollfd p{flood, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            if (p.revents & POLLIN) {
                const ssize_t n = ::recv(flood, sink, sizeof sink, MSG_DONTWAIT);
                if (n > 0)
                    floodAnswered += n;
            }
            if (p.revents & POLLOUT) {
                const ssize_t n = ::send(flood, block.constData() + at, static_cast<std::size_t>(block.size() - at),
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    floodSent += n;
                    at = static_cast<int>((at + n) % block.size());
                }
            }
            if (p.revents & (POLLERR | POLLHUP))
                break;
        }
    });
    const long before = ResidentKiB();
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return floodAnswered > 0; }));
    // Probes of the lower port every 50 ms while the flood goes on. The
    // sanitizers make the device's own work many times slower.
#if defined(__SANITIZE_THREAD__)
    const int boundMs = 4000;
#elif defined(__SANITIZE_ADDRESS__)
    const int boundMs = 1500;
#else
    const int boundMs = 500;
#endif
    QElapsedTimer flooding;
    flooding.start();
    int probes = 0;
    qint64 slowest = 0;
    long peak = before;
    const qint64 answeredBefore = floodAnswered;
    while (flooding.elapsed() < 3000) {
        QElapsedTimer probe;
        probe.start();
        const int id = 1000 + probes++;
        const int count = ncs->ReceivedCount(Link::Lower);
        ncs->Write(Link::Lower, MosNcs::Encode(MosNcs::Envelope(QString::number(id), "<heartbeat/>"), Encoding::Utf16Be));
        const bool answered = qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Lower) > count; }, 5000);
        slowest = std::max(slowest, probe.elapsed());
        ASSERT_TRUE(answered) << "probe " << probes << " had no answer within 5 s";
        EXPECT_EQ(ncs->Received(Link::Lower).last().Text("messageID"), QString::number(id));
        peak = std::max(peak, ResidentKiB());
        qemtest::WaitWithEvents([] { return false; }, 50);
    }
    const qint64 answeredDuring = floodAnswered - answeredBefore;
    stop = true;
    flooder.join();
    ::close(flood);
    std::printf("%d probes, the slowest answered in %lld ms; flood: %lld bytes sent, %lld bytes of answers during the "
                "probes; resident memory grew by %ld KiB\n",
                probes, static_cast<long long>(slowest), static_cast<long long>(floodSent.load()),
                static_cast<long long>(answeredDuring), peak - before);
    EXPECT_LT(slowest, boundMs);
    EXPECT_GT(answeredDuring, 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peak - before, 64 * 1024);
#endif

    // The flood over, a new NCS is answered at once.
    QElapsedTimer after;
    after.start();
    MosNcs* const next = Served(Link::Upper);
    ASSERT_TRUE(next);
    next->Write(Link::Upper, MosNcs::Encode(MosNcs::Envelope("8", "<heartbeat/>"), Encoding::Utf16Be));
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return next->ReceivedCount(Link::Upper) == 1; }, 5000));
    EXPECT_LT(after.elapsed(), boundMs);
}

// One UTF-8 message, then UTF-16BE ones (with and without a declaration) on
// the same connection: each of them gets its refusal, logged each time, and
// the UTF-8 heartbeat behind them is answered.
TEST_F(MOSTransportTest, EveryMessageOfTheOtherWidthIsRefused)
{
    StartAndConnect();
    MosNcs* const peer = Served(Link::Upper);
    ASSERT_TRUE(peer);
    QemLog::Capture capture;
    QByteArray stream = MosNcs::Encode(MosNcs::Envelope("1", "<heartbeat/>"), Encoding::Utf8);
    for (int i = 2; i <= 6; ++i)
        stream += MosNcs::Encode(QString(i % 2 ? "<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>" : "") +
                                     MosNcs::Envelope(QString::number(i), "<heartbeat/>"),
                                 Encoding::Utf16Be);
    stream += MosNcs::Encode(MosNcs::Envelope("7", "<heartbeat/>"), Encoding::Utf8);
    peer->Write(Link::Upper, stream);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return peer->ReceivedCount(Link::Upper) == 7; }))
        << peer->ReceivedCount(Link::Upper);
    const QList<MosNcs::Message> replies = peer->Received(Link::Upper);
    EXPECT_EQ(replies.first().Text("messageID"), QStringLiteral("1"));
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(replies[i].Command(), QStringLiteral("roAck")) << i;
        EXPECT_EQ(replies[i].Text("roStatus"),
                  QStringLiteral("Message could not be read: Message in UTF-16BE refused: this connection sends "
                                 "UTF-8."))
            << i;
    }
    EXPECT_EQ(replies.last().Command(), QStringLiteral("heartbeat"));
    EXPECT_EQ(replies.last().Text("messageID"), QStringLiteral("7"));
    // An entry of its own for each (the answers' entries quote them too).
    EXPECT_EQ(LogText().count(QStringLiteral("\nMessage in UTF-16BE refused: this connection sends UTF-8.")), 5);
    EXPECT_TRUE(capture.HasPart("refused: Message in UTF-16BE refused: this connection sends UTF-8."));
}

// Transport starts, most of them within one second: each has its own log
// file, and the folder keeps at most its bound of files and bytes, the
// oldest removed first; files of other names stay.
TEST_F(MOSTransportTest, TheLogFolderIsBoundedAndNoStartLosesItsFile)
{
    const QString folder = QString::fromStdString(appData.Path()) + QStringLiteral("/QEM/Ostrel/log");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(folder + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // Earlier runs: 30 files of 2020, and older one of the folder's whole
    // byte bound (sparse); files of other names.
    const int old = 30;
    for (int i = 0; i < old; ++i)
        ASSERT_TRUE(write(QStringLiteral("MOS-202001010000%1.log").arg(i, 2, 10, QLatin1Char('0')), "old"));
    {
        QFile large(folder + QStringLiteral("/MOS-20190101000000.log"));
        ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize(MOSConnectionSocket::kMaxLogFolderBytes));
    }
    ASSERT_TRUE(write(QStringLiteral("notes.txt"), "kept"));
    ASSERT_TRUE(write(QStringLiteral("MOS-draft.log"), "kept"));

    const int starts = 20;
    MOSConnectionSocket transport;
    QStringList names;
    for (int i = 0; i < starts; ++i) {
        ASSERT_TRUE(transport.Start(QHostAddress::LocalHost, 0, 0, QHostAddress(), 0, 0));
        transport.Log(QStringLiteral("TEST"), QStringLiteral("start %1").arg(i));
        names << QFileInfo(transport.GetLogFileName()).fileName();
        transport.Stop();
    }
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), starts) << names.join(' ').toStdString();
    // Some of the starts shared a second.
    const QRegularExpression numbered(QStringLiteral("^MOS-\\d{14}-\\d+\\.log$"));
    EXPECT_FALSE(names.filter(numbered).isEmpty()) << names.join(' ').toStdString();

    QDir logs(folder);
    const QStringList files = logs.entryList({QStringLiteral("MOS-*")}, QDir::Files, QDir::Name);
    QStringList ours = files;
    ours.removeAll(QStringLiteral("MOS-draft.log"));
    EXPECT_LE(ours.size(), MOSConnectionSocket::kMaxLogFiles);
    EXPECT_TRUE(files.contains(QStringLiteral("MOS-draft.log")));
    EXPECT_TRUE(logs.exists(QStringLiteral("notes.txt")));
    EXPECT_FALSE(logs.exists(QStringLiteral("MOS-20190101000000.log")));
    // Every start's file holds its own entries.
    for (int i = 0; i < starts; ++i) {
        QFile file(folder + QLatin1Char('/') + names[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << names[i].toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("start %1\n").arg(i))) << names[i].toStdString();
        EXPECT_EQ(text.count(QStringLiteral("TEST - ")), 1) << names[i].toStdString();
    }
    // The earlier files that are left are the newest of them.
    const QStringList left = files.filter(QRegularExpression(QStringLiteral("^MOS-2020")));
    EXPECT_EQ(left.size(), MOSConnectionSocket::kMaxLogFiles - starts);
    for (int i = old - left.size(); i < old; ++i)
        EXPECT_TRUE(left.contains(QStringLiteral("MOS-202001010000%1.log").arg(i, 2, 10, QLatin1Char('0')))) << i;
}


// The text of a roCreate of stories of one item each, with metadata of
// payload characters: at most maxStories of them, as many as fit in room
// characters.
QString RoCreateText(const QString& roId, qint64 room, int payload, int maxStories, int* stories)
{
    QString text = "<roCreate><roID>" + roId + "</roID><roSlug>" + roId +
                   " slug</roSlug><roChannel>A</roChannel><roEdStart>2009-04-17T17:02:00</roEdStart><roEdDur>00:58:25"
                   "</roEdDur>";
    const QString tail = QStringLiteral("</roCreate>");
    const QString note(payload, QLatin1Char('n'));
    int count = 0;
    while (count < maxStories) {
        const QString id = QString::number(count + 1);
        const QString story = "<story><storyID>S" + id + "</storyID><storySlug>Story " + id +
                              " slug</storySlug><storyNum>" + id + "</storyNum><item><itemID>I" + id +
                              "</itemID><itemSlug>Item " + id + "</itemSlug><objID>O" + id +
                              "</objID><mosID>video.mos</mosID><objPaths><objPath techDescription=\"MXF\">V:\\clips\\" +
                              id + ".mxf</objPath></objPaths><itemEdStart>0</itemEdStart><itemEdDur>100</itemEdDur>"
                              "<mosExternalMetadata><mosScope>STORY</mosScope><mosSchema>http://schema.example/mos"
                              "</mosSchema><mosPayload><note>" + note + "</note></mosPayload></mosExternalMetadata>"
                              "</item></story>";
        if (text.size() + story.size() + tail.size() > room)
            break;
        text += story;
        ++count;
    }
    text += tail;
    if (stories)
        *stories = count;
    return text;
}

// A roCreate of about the given size in UTF-16BE.
QByteArray LargeRoCreate(const QString& messageId, const QString& roId, qint64 size, int payload, int* stories)
{
    const QString text = RoCreateText(roId, size / 2 - 512, payload, std::numeric_limits<int>::max(), stories);
    return MosNcs::Encode(MosNcs::Envelope(messageId, text), MosNcs::Encoding::Utf16Be);
}

// A roCreate of that many stories in UTF-8 (of 565 bytes each: 40,000 take
// 22.6 MB).
QByteArray RoCreateOfStories(const QString& messageId, const QString& roId, int count)
{
    int stories = 0;
    const QString text = RoCreateText(roId, MOSConnectionSocket::kMaxDocumentSize, 0, count, &stories);
    EXPECT_EQ(stories, count);
    return MosNcs::Encode(MosNcs::Envelope(messageId, text), MosNcs::Encoding::Utf8);
}

// Stories of a roCreate whose roList (UTF-16BE, about 810 bytes a story) is
// larger than what may wait behind a message on a connection: 12,000 (a
// 9.7 MB answer), few enough for the tests' time. (A large newsroom's
// 40,000, a 32.6 MB answer, take 3.5 times as long.)
int StoriesOfALargeList()
{
    return 12000;
}

// Heartbeats on a raw connection to the lower port from a thread of their
// own, one at a time, every intervalMs until stopped: how long each waited
// for its answer, in ms (-1: none came within 5 s; one still unanswered
// when the probe is stopped is not counted).
class HeartbeatProbe {
public:
    // device: the kernel id of the device's thread, whose waits for a
    // processor are told with each heartbeat's (0: none are).
    explicit HeartbeatProbe(quint16 port, int intervalMs = 10, pid_t device = 0)
        : mFd(RawConnection(port)), mIntervalMs(intervalMs), mDevice(device), mThread([this] { Run(); })
    {
    }
    ~HeartbeatProbe()
    {
        Stop();
        if (mFd >= 0)
            ::close(mFd);
    }
    void Stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    bool Connected() const { return mFd >= 0; }
    // Heartbeats answered (or given up) so far.
    int Count() const { return mCount; }
    // After Stop.
    const std::vector<qint64>& Waits() const { return mWaits; }
    // After Stop, one for each of Waits: how long, in that wait, the
    // device's thread and the probe's own were ready to run but waited for
    // a processor (ms: what a busy machine added to it); -1 when the kernel
    // keeps no such statistics, or no device thread was given.
    const std::vector<qint64>& SchedulingWaits() const { return mSchedulingWaits; }

    // After Stop: the slowest wait, and the longest the device itself held
    // a heartbeat, its wait less the scheduling wait told with it (none
    // when one was not told).
    struct Holds {
        bool answered = true;  // every heartbeat had its answer within 5 s
        qint64 slowest = 0;
        std::optional<qint64> held;
    };
    Holds HeldFor() const
    {
        Holds holds;
        qint64 held = 0;
        bool measured = mWaits.size() == mSchedulingWaits.size();
        for (std::size_t i = 0; i < mWaits.size(); ++i) {
            holds.answered = holds.answered && mWaits[i] >= 0;
            holds.slowest = std::max(holds.slowest, mWaits[i]);
            measured = measured && i < mSchedulingWaits.size() && mSchedulingWaits[i] >= 0;
            if (measured)
                held = std::max(held, mWaits[i] - mSchedulingWaits[i]);
        }
        if (measured)
            holds.held = held;
        return holds;
    }

private:
    void Run()
    {
        if (mFd < 0)
            return;
        const QByteArray end = MosNcs::Encode(QStringLiteral("</mos>"), MosNcs::Encoding::Utf16Be);
        const pid_t self = ThreadId();
        // Both threads' waits for a processor so far, in microseconds; -1
        // when the kernel keeps none (the device's thread, which has run,
        // shows no run time).
        const auto scheduling = [&]() -> qint64 {
            qint64 deviceRan = 0, device = 0, ownRan = 0, own = 0;
            if (mDevice == 0 || !ReadSchedulerTimes(mDevice, deviceRan, device) || deviceRan == 0 ||
                !ReadSchedulerTimes(self, ownRan, own))
                return -1;
            return device + own;
        };
        QByteArray received;
        int answers = 0;
        char buffer[4096];
        for (int n = 0; !mStop; ++n) {
            const QByteArray heartbeat =
                MosNcs::Encode(MosNcs::Envelope(QString::number(7000 + n), "<heartbeat/>"), MosNcs::Encoding::Utf16Be);
            const qint64 scheduledBefore = scheduling();
            QElapsedTimer wait;
            wait.start();
            if (::send(mFd, heartbeat.constData(), static_cast<std::size_t>(heartbeat.size()), MSG_NOSIGNAL) !=
                heartbeat.size())
                break;
            qint64 took = -1;
            bool stopped = false;
            while (wait.elapsed() < 5000) {
                // The thread that stops the probe may be the device's, which
                // answers no more meanwhile.
                if (mStop) {
                    stopped = true;
                    break;
                }
                pollfd p{mFd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const ssize_t got = ::recv(mFd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got <= 0)
                    break;
                received.append(buffer, static_cast<int>(got));
                if (received.count(end) > answers) {
                    took = wait.elapsed();
                    break;
                }
            }
            if (stopped)
                break;
            ++answers;
            const qint64 scheduledAfter = took >= 0 && scheduledBefore >= 0 ? scheduling() : -1;
            mWaits.push_back(took);
            mSchedulingWaits.push_back(scheduledAfter >= 0 ? (scheduledAfter - scheduledBefore) / 1000 : -1);
            ++mCount;
            if (took < 0)
                break;
            ::poll(nullptr, 0, mIntervalMs);
        }
    }

    int mFd;
    const int mIntervalMs;
    const pid_t mDevice;
    std::atomic<bool> mStop{false};
    std::atomic<int> mCount{0};
    std::vector<qint64> mWaits;
    std::vector<qint64> mSchedulingWaits;
    std::thread mThread;
};

// Whether a probe's heartbeats were held by the device no longer than a
// quiet machine gives: quiet ms beyond base (what the lower port took while
// nothing else went on, where a test measured it). What the device itself
// held them for is measured where the kernel tells how long the device's
// thread and the probe's waited for a processor: the device's own work
// between a heartbeat and its answer takes little processor time, which
// busy neighbours stretch by as many times as they outnumber the
// processors, beyond what the load average tells (it lags a burst of
// tests, and a process gets its share by its session's). Without those
// statistics the slowest wait is held to base and the quiet bound times
// the machine's load, at least twice.
::testing::AssertionResult HeldWithin(const HeartbeatProbe::Holds& holds, double quiet, qint64 base = 0)
{
    if (!holds.answered)
        return ::testing::AssertionFailure() << "a heartbeat had no answer within 5 s";
    const std::string slowest = "the slowest heartbeat answered in " + std::to_string(holds.slowest) + " ms";
    if (holds.held) {
        if (*holds.held <= base + static_cast<qint64>(quiet))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the device held a heartbeat " << *holds.held << " ms, more than "
                                             << base << " + " << quiet << " ms (" << slowest << ")";
    }
    const auto bound = base + static_cast<qint64>(quiet * std::max(2.0, qemtest::MachineLoad()));
    if (holds.slowest <= bound)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << slowest << ", more than " << bound
                                         << " ms (the device's holds not measured)";
}

// What the device held a probe's heartbeats for at most, for the record.
std::string HeldText(const HeartbeatProbe::Holds& holds)
{
    return holds.held ? std::to_string(*holds.held) + " ms" : std::string("(not measured)");
}

// A 32 MiB roCreate on the upper port while the lower port sends
// heartbeats: the device holds each heartbeat no longer than 100 ms while
// the running order is read and stored, the roCreate is answered and
// stored whole, and once it is deleted the device holds about the memory
// it held before.
TEST_F(MOSTransportTest, ALargeRunningOrderHoldsNoOtherConnection)
{
    StartAndConnect();
    // (A sanitizer's shadow memory and quarantine grow the process on their
    // own: the memory is measured without one.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const bool measureMemory = true;
#else
    const bool measureMemory = false;
#endif
    // Two like it first: what the first large documents leave for good
    // (the tails of the heaps their threads used, which the system keeps:
    // 1.5-2 MiB after the first, 0.3-1 MiB more after the second) is in
    // what the device held before, once the memory they freed has gone
    // back; a large document after them leaves nothing that grows with it.
    int answers = 1;
    for (int warm = 0; measureMemory && warm < 2; ++warm) {
        ncs->Write(Link::Upper, LargeRoCreate(QString::number(4998 + warm), "RO1", MOSConnectionSocket::kMaxDocumentSize,
                                              7000, nullptr));
        ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) == answers; }, 25000));
        EXPECT_EQ(ncs->Received(Link::Upper).last().Text("roStatus"), QStringLiteral("OK"));
        EXPECT_EQ(Status("<roDelete><roID>RO1</roID></roDelete>"), QStringLiteral("OK"));
        answers += 2;
    }
    const long before = measureMemory ? SettledResidentKiB() : ResidentKiB();
    int stories = 0;
    {
        const QByteArray roCreate =
            LargeRoCreate("5000", "RO32", MOSConnectionSocket::kMaxDocumentSize, 7000, &stories);
        ASSERT_LE(roCreate.size(), MOSConnectionSocket::kMaxDocumentSize);
        ASSERT_GT(roCreate.size(), MOSConnectionSocket::kMaxDocumentSize - 64 * 1024);
        ncs->Write(Link::Upper, roCreate);
    }
    HeartbeatProbe probe(static_cast<quint16>(channel->settings.mLowerPort), 10, ThreadId());
    ASSERT_TRUE(probe.Connected());
    QElapsedTimer clock;
    clock.start();
    const bool answered =
        qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) >= answers; }, measureMemory ? 25000 : 60000);
    const qint64 took = clock.elapsed();
    // A few heartbeats after the answer, while the stored order is in use.
    const int seen = probe.Count();
    qemtest::WaitWithEvents([&] { return probe.Count() >= seen + 3; }, 2000);
    probe.Stop();
    ASSERT_TRUE(answered);
    EXPECT_EQ(ncs->Received(Link::Upper).last().Text("roStatus"), QStringLiteral("OK"));
    ASSERT_EQ(channel->list.size(), 1);
    EXPECT_EQ(channel->list[0].playlist.GetCount(), stories);
    // The sanitizers make the device's own work many times slower; what a
    // busy machine adds is measured (HeldWithin). A heartbeat held up by
    // the running order would wait for its parse, which takes seconds.
#if defined(__SANITIZE_ADDRESS__)
    const double quiet = 300;
#else
    const double quiet = qemtest::kUnderThreadSanitizer ? 1000 : 100;
#endif
    ASSERT_GT(probe.Waits().size(), 3u);
    const HeartbeatProbe::Holds holds = probe.HeldFor();
    const qint64 slowest = holds.slowest;
    EXPECT_TRUE(HeldWithin(holds, quiet));
    const long peak = ResidentKiB();
    EXPECT_EQ(Status("<roDelete><roID>RO32</roID></roDelete>"), QStringLiteral("OK"));
    EXPECT_TRUE(channel->list.isEmpty());
    // The memory goes back to the system off the device's thread, after the
    // answer: waited for, bounded.
    long after = ResidentKiB();
    if (measureMemory)
        qemtest::WaitUntil([&] { return (after = ResidentKiB()) <= before + before / 10; },
                           qemtest::Stretched(std::chrono::seconds(5)));
    std::printf("%d stories, answered in %lld ms; %d heartbeats, the slowest answered in %lld ms, held by the "
                "device at most %s; resident memory %ld KiB before, %ld KiB with the running order, %ld KiB after "
                "its deletion\n",
                stories, static_cast<long long>(took), static_cast<int>(probe.Waits().size()),
                static_cast<long long>(slowest), HeldText(holds).c_str(), before, peak, after);
    if (measureMemory) {
        EXPECT_LE(after, before + before / 10);
    }
}

// A 15,000-story roCreate is built off the device's thread: the heartbeats
// that came behind it on its connection are answered before it, those on
// the lower port are held by the device while it is built and stored
// within a bound of how long it holds them while nothing else goes on. An
// NCS that connects again while a build of its connection before still
// runs (29,000 stories, which take longer) gets its first heartbeat
// answered within a bound of how soon a new connection gets it while
// nothing is built (its wait runs through the newsroom peer's own thread
// as well, whose waits for a processor the test cannot read: it is held
// to the load-scaled bound). The running orders are stored whole; the
// answer of the one whose connection went is not sent on the new one.
TEST_F(MOSTransportTest, ALargeBuildHoldsNoHeartbeatNorAReconnect)
{
    StartAndConnect();
    const auto heartbeat = [](int id) {
        return MosNcs::Encode(MosNcs::Envelope(QString::number(id), "<heartbeat/>"), MosNcs::Encoding::Utf16Be);
    };
    // A new NCS connection on the upper port, and how long from its start
    // its first heartbeat waited for its answer (-1: none within the
    // deadline). The heartbeat goes once the device serves the connection.
    const auto reconnect = [&](MosNcs*& peer, int id) -> qint64 {
        const quint64 before = device->GetTransport()->GetUpperConnectionId();
        QElapsedTimer wait;
        wait.start();
        peer = Served(Link::Upper);
        if (!peer || !qemtest::WaitWithEvents([&] {
                return device->GetTransport()->GetUpperConnectionId() != before;
            }, 10000))
            return -1;
        peer->Write(Link::Upper, heartbeat(id));
        if (!qemtest::WaitWithEvents([&] { return peer->ReceivedCount(Link::Upper) > 0; }, 10000))
            return -1;
        return wait.elapsed();
    };
    // How soon each is answered while nothing else goes on (on the lower
    // port, how long the device held a heartbeat where that is measured).
    // (The probes' connections stay open: a remote close restarts the
    // transport.)
    HeartbeatProbe quiet(static_cast<quint16>(channel->settings.mLowerPort), 10, ThreadId());
    ASSERT_TRUE(quiet.Connected());
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return quiet.Count() >= 20; }));
    quiet.Stop();
    const HeartbeatProbe::Holds quietHolds = quiet.HeldFor();
    ASSERT_TRUE(quietHolds.answered);
    MosNcs* peer = nullptr;
    const qint64 quietReconnect = reconnect(peer, 1);
    ASSERT_GE(quietReconnect, 0);
    const double quietBound = qemtest::kUnderThreadSanitizer ? 1000 : 100;
    const auto bound = [quietBound](qint64 quiet) {
        return 4 * quiet + static_cast<qint64>(quietBound * std::max(2.0, qemtest::MachineLoad()));
    };

    // The roCreate, three heartbeats right behind it on its connection.
    int stories = 0;
    const QByteArray roCreate = LargeRoCreate("2", "RO1", 15000 * 1130, 0, &stories);
    ASSERT_GE(stories, 15000);
    // The lower port's heartbeats from the moment the device has taken the
    // roCreate (its slot comes first) until a few after its answer.
    int handedUp = 0;
    QObject::connect(device->GetTransport(), &MOSConnectionSocket::SigMOSServerReceiveRequest, device,
                     [&handedUp] { ++handedUp; });
    QElapsedTimer clock;
    clock.start();
    peer->Write(Link::Upper, roCreate + heartbeat(3) + heartbeat(4) + heartbeat(5));
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return handedUp > 0; }, 60000));
    HeartbeatProbe lower(static_cast<quint16>(channel->settings.mLowerPort), 10, ThreadId());
    ASSERT_TRUE(lower.Connected());
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return peer->ReceivedCount(Link::Upper) >= 5; }, 60000))
        << peer->ReceivedCount(Link::Upper);
    const qint64 answered = clock.elapsed();
    const int seen = lower.Count();
    qemtest::WaitWithEvents([&] { return lower.Count() >= seen + 3; }, 2000);
    lower.Stop();
    ASSERT_FALSE(lower.Waits().empty());
    QStringList order;
    for (const MosNcs::Message& message : peer->Received(Link::Upper))
        order << message.Command() + QLatin1Char(' ') + message.Text(QStringLiteral("messageID"));
    EXPECT_EQ(order, (QStringList{"heartbeat 1", "heartbeat 3", "heartbeat 4", "heartbeat 5", "roAck 2"}));
    EXPECT_EQ(peer->Received(Link::Upper).last().Text("roStatus"), QStringLiteral("OK"));
    ASSERT_EQ(channel->list.size(), 1);
    EXPECT_EQ(channel->list[0].playlist.GetCount(), stories);
    // The quiet figure is measured as the one it bounds: what the device
    // held where both tell it, else the whole waits.
    HeartbeatProbe::Holds lowerHolds = lower.HeldFor();
    if (!quietHolds.held)
        lowerHolds.held.reset();
    const qint64 quietLower = lowerHolds.held ? *quietHolds.held : quietHolds.slowest;
    const qint64 slowestLower = lowerHolds.slowest;
    EXPECT_TRUE(HeldWithin(lowerHolds, quietBound, 4 * quietLower)) << "quiet: " << quietLower << " ms";

    // Another one, as large as the transport takes (its build takes
    // longer; under a sanitizer, which makes the device's work many times
    // slower, as large as the first); the NCS connects again while it is
    // built: once the device has taken it (its slot comes first).
    int moreStories = 0;
    const int taken = handedUp;
    const qint64 size =
        qemtest::kSanitizerSlowdown > 1.0 ? 15000 * 1130 : MOSConnectionSocket::kMaxDocumentSize - 64 * 1024;
    peer->Write(Link::Upper, LargeRoCreate("6", "RO2", size, 0, &moreStories));
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return handedUp > taken; }, 60000));
    MosNcs* again = nullptr;
    const qint64 reconnected = reconnect(again, 7);
    ASSERT_GE(reconnected, 0);
    EXPECT_LE(reconnected, bound(quietReconnect)) << "quiet: " << quietReconnect << " ms";
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return channel->list.size() == 2; }, 60000));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(again->ReceivedCount(Link::Upper), 1) << "the answer of the connection before came on this one";
    EXPECT_EQ(channel->list[1].playlist.GetCount(), moreStories);
    std::printf("%d stories answered in %lld ms; lower-port heartbeats meanwhile at most %lld ms, held by the device "
                "at most %s (quiet %lld ms, held %s); a reconnect's first heartbeat during a build %lld ms (quiet "
                "%lld ms)\n",
                stories, static_cast<long long>(answered), static_cast<long long>(slowestLower),
                HeldText(lowerHolds).c_str(), static_cast<long long>(quietHolds.slowest), HeldText(quietHolds).c_str(),
                static_cast<long long>(reconnected), static_cast<long long>(quietReconnect));
}

// Running order RO1 of the stories of RoCreateText (without metadata), as
// the newsroom's roCreate of them leaves it in the channel's list: each
// item made a clip as the device makes it.
bc::Playlist RunningOrderOfStories(int count)
{
    bc::Playlist playlist(bc::Playlist::DefaultReserve, QStringLiteral("RO1 slug"));
    playlist.mRunningOrderId = QStringLiteral("RO1");
    playlist.mRunningOrderSlug = QStringLiteral("RO1 slug");
    playlist.mRunningOrderChannel = QStringLiteral("A");
    QDomDocument document;
    for (int n = 1; n <= count; ++n) {
        const QString id = QString::number(n);
        QDomElement item = document.createElement(QStringLiteral("item"));
        const auto add = [&](QDomElement parent, const char* tag, const QString& text) {
            QDomElement child = document.createElement(QLatin1String(tag));
            child.appendChild(document.createTextNode(text));
            parent.appendChild(child);
            return child;
        };
        add(item, "itemID", "I" + id);
        add(item, "itemSlug", "Item " + id);
        add(item, "objID", "O" + id);
        add(item, "mosID", QStringLiteral("video.mos"));
        add(add(item, "objPaths", QString()), "objPath", "V:\\clips\\" + id + ".mxf");
        add(item, "itemEdStart", QStringLiteral("0"));
        add(item, "itemEdDur", QStringLiteral("100"));
        if (bc::MOSInterface::InsertItem(playlist, item, "S" + id, "Story " + id + " slug", -1) != "OK")
            ADD_FAILURE() << "story " << n;
    }
    return playlist;
}

// What a roList's stories differ in from the running order expected: the
// stories of RoCreateText by their numbers, in this order, each with its
// item's slug (the roCreate's unless slugs names another). Empty when the
// roList holds every story and item as expected, and nothing else.
QString ListDifference(const QDomDocument& reply, const std::vector<int>& order, const std::map<int, QString>& slugs)
{
    const QDomElement list = reply.documentElement().firstChildElement(QStringLiteral("roList"));
    if (list.isNull())
        return QStringLiteral("no roList");
    const auto text = [](const QDomElement& parent, const char* tag) {
        return parent.firstChildElement(QLatin1String(tag)).text();
    };
    if (text(list, "roID") != QLatin1String("RO1") || text(list, "roSlug") != QLatin1String("RO1 slug"))
        return QStringLiteral("roID '%1', roSlug '%2'").arg(text(list, "roID"), text(list, "roSlug"));
    QDomElement story = list.firstChildElement(QStringLiteral("story"));
    for (std::size_t i = 0; i < order.size(); ++i, story = story.nextSiblingElement(QStringLiteral("story"))) {
        if (story.isNull())
            return QStringLiteral("%1 stories of %2").arg(i).arg(order.size());
        const QString id = QString::number(order[i]);
        const auto slug = slugs.find(order[i]);
        const QDomElement item = story.firstChildElement(QStringLiteral("item"));
        const QStringList got{text(story, "storyID"), text(story, "storySlug"), text(item, "itemID"),
                              text(item, "itemSlug"), text(item, "objID"), text(item, "mosID"),
                              text(item.firstChildElement(QStringLiteral("objPaths")), "objPath"),
                              text(item, "itemEdStart"), text(item, "itemEdDur")};
        const QStringList expected{"S" + id, "Story " + id + " slug", "I" + id,
                                   slug == slugs.end() ? "Item " + id : slug->second, "O" + id, "video.mos",
                                   "V:/clips/" + id + ".mxf", "0", "100"};
        if (got != expected)
            return QStringLiteral("story %1: %2, expected %3")
                .arg(QString::number(i), got.join(QLatin1Char('|')), expected.join(QLatin1Char('|')));
    }
    return story.isNull() ? QString() : QStringLiteral("more stories than %1").arg(order.size());
}

// A roReq of a 40,000-story running order, round after round beside busy
// threads: the lower port's heartbeats, one every 20 ms, are held by the
// device no longer than the bound while the roList is made (what a busy
// machine adds is measured, not guessed); each roList holds the running order
// whole as it was when the roReq came, though the channel's list changed
// right after (a story gone, an item renamed); the roCreate and the
// heartbeat sent behind the roReq on its connection are answered after it,
// in their order.
TEST_F(MOSTransportTest, ALargeListHoldsNoHeartbeatAndIsTheOrderAsAsked)
{
    StartAndConnect();
    // (Under a sanitizer, which makes the device's work many times slower,
    // a quarter of the stories: the threads meet in the same places.)
    const int stories = qemtest::kSanitizerSlowdown > 1.0 ? 10000 : 40000;
    channel->list << mostest::TestChannel::Entry{QStringLiteral("RO1 slug"), RunningOrderOfStories(stories)};
    std::vector<int> order;
    for (int n = 1; n <= stories; ++n)
        order.push_back(n);
    std::map<int, QString> slugs;

    // The channel's list changes as soon as the device has taken the roReq
    // (its slot comes first): what the roList must not show.
    QString roReqId;
    std::vector<int> changedOrder;
    std::map<int, QString> changedSlugs;
    QObject::connect(device->GetTransport(), &MOSConnectionSocket::SigMOSServerReceiveRequest, device,
                     [&](QDomDocument& request) {
                         if (request.documentElement().firstChildElement(QStringLiteral("messageID")).text() !=
                                 roReqId ||
                             channel->FindRunningOrder(QStringLiteral("RO1")) != 0)
                             return;
                         bc::Playlist& held = channel->list[0].playlist;
                         const int renamed = held.GetCount() / 3;
                         const int removed = held.GetCount() / 2;
                         held.GetItem(renamed)->mMosItemSlug = QStringLiteral("Renamed in ") + roReqId;
                         changedSlugs[changedOrder[static_cast<std::size_t>(renamed)]] =
                             held.GetItem(renamed)->mMosItemSlug;
                         held.RemoveItem(removed);
                         changedOrder.erase(changedOrder.begin() + removed);
                     });

#if defined(__SANITIZE_ADDRESS__)
    const double quiet = 300;
#else
    const double quiet = qemtest::kUnderThreadSanitizer ? 1000 : 100;
#endif
    qint64 slowest = 0;
    const int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        const int base = 10 * (round + 1);
        roReqId = QString::number(base);
        changedOrder = order;
        changedSlugs = slugs;
        // Behind the roReq, in the same write: a roCreate of another
        // running order and a heartbeat.
        const QString behind = QStringLiteral("RO2-%1").arg(round);
        auto busy = std::make_unique<qemtest::SpinningThreads>(1);
        HeartbeatProbe probe(static_cast<quint16>(channel->settings.mLowerPort), 20, ThreadId());
        ASSERT_TRUE(probe.Connected());
        ASSERT_TRUE(qemtest::WaitWithEvents([&] { return probe.Count() >= 3; }));
        const int before = ncs->ReceivedCount(Link::Upper);
        QElapsedTimer clock;
        clock.start();
        ncs->Write(Link::Upper,
                   MosNcs::Encode(MosNcs::Envelope(roReqId, "<roReq><roID>RO1</roID></roReq>") +
                                      MosNcs::Envelope(QString::number(base + 1),
                                                       "<roCreate><roID>" + behind + "</roID><roSlug>" + behind +
                                                           "</roSlug>" + qemtest::MosStory("S1", "/media/a.mxf") +
                                                           "</roCreate>") +
                                      MosNcs::Envelope(QString::number(base + 2), "<heartbeat/>"),
                                  Encoding::Utf8));
        const bool answered = qemtest::WaitWithEvents(
            [&] { return ncs->ReceivedCount(Link::Upper) >= before + 3; },
            static_cast<int>(qemtest::Stretched(std::chrono::seconds(30)).count()));
        const qint64 took = clock.elapsed();
        const int seen = probe.Count();
        qemtest::WaitWithEvents([&] { return probe.Count() >= seen + 3; }, 2000);
        probe.Stop();
        busy.reset();
        ASSERT_TRUE(answered) << "round " << round;
        const QList<MosNcs::Message> answers = ncs->Received(Link::Upper).mid(before);
        QStringList seenOrder;
        for (const MosNcs::Message& answer : answers)
            seenOrder << answer.Command() + QLatin1Char(' ') + answer.Text(QStringLiteral("messageID"));
        EXPECT_EQ(seenOrder, (QStringList{"roList " + roReqId, "roAck " + QString::number(base + 1),
                                          "heartbeat " + QString::number(base + 2)}));
        EXPECT_EQ(answers[1].Text("roStatus"), QStringLiteral("OK"));
        const QString difference = ListDifference(answers[0].document, order, slugs);
        EXPECT_TRUE(difference.isEmpty()) << "round " << round << ": " << difference.toStdString();
        // What stays on the device's thread (the copy of the running
        // order, the hand-off of the answer) takes a few tens of
        // milliseconds of processor time (HeldWithin).
        const HeartbeatProbe::Holds holds = probe.HeldFor();
        EXPECT_TRUE(HeldWithin(holds, quiet)) << "round " << round;
        slowest = std::max(slowest, holds.slowest);
        std::printf("round %d: %d stories listed in %lld ms (%lld characters); %d heartbeats, the slowest "
                    "answered in %lld ms, held by the device at most %s\n",
                    round, static_cast<int>(order.size()), static_cast<long long>(took),
                    static_cast<long long>(answers[0].text.size()), static_cast<int>(probe.Waits().size()),
                    static_cast<long long>(holds.slowest), HeldText(holds).c_str());
        // (The newsroom keeps each answer's text and document: 0.3 GB a
        // roList.)
        ncs->ForgetReceived(Link::Upper);
        // The next round's running order: the channel's change.
        order = changedOrder;
        slugs = changedSlugs;
        ASSERT_EQ(channel->list.size(), round + 2);
        ASSERT_EQ(channel->FindRunningOrder(behind), round + 1);
        ASSERT_EQ(channel->list[0].playlist.GetCount(), static_cast<int>(order.size()));
    }
    RecordProperty("slowest_heartbeat_ms", static_cast<int>(slowest));
}

// A document parsed off the thread is logged as one read on it is: its
// text serialized with an indent of 1, the log's bound of it, and how many
// characters were left out; with and without a declaration of its encoding.
TEST_F(MOSTransportTest, ADocumentReadOffTheThreadIsLoggedAsItsHead)
{
    StartAndConnect();
    const QByteArray plain = LargeRoCreate("4998", "ROL", MOSConnectionSocket::kParseAsideSize + 4096, 0, nullptr);
    const QByteArray declared = MosNcs::Encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>"),
                                               MosNcs::Encoding::Utf16Be) +
                                LargeRoCreate("4997", "ROM", MOSConnectionSocket::kParseAsideSize + 4096, 0, nullptr);
    int answers = 0;
    for (const QByteArray& message : {plain, declared}) {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(message));
        const QString whole = document.toString(1);
        ASSERT_GT(whole.size(), MOSConnectionSocket::kMaxLogText);
        ncs->Write(Link::Upper, message);
        ++answers;
        ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) == answers; }));
        const QString entry = whole.left(MOSConnectionSocket::kMaxLogText) +
                              QStringLiteral("\n[... %1 more characters not logged]")
                                  .arg(whole.size() - MOSConnectionSocket::kMaxLogText);
        EXPECT_TRUE(LogText().contains(entry)) << answers;
    }
}

// Two roReqs pipelined right behind a large roCreate: each roList (larger
// than what may wait behind a message) goes out whole, the first behind the
// roAck still unsent, the second behind the first while that one is being
// written, and the connection stays. (The heartbeat behind them is
// answered while the running order is built.)
TEST_F(MOSTransportTest, ALargeListGoesOutWholeBehindTheAcknowledgementBeforeIt)
{
    StartAndConnect();
    const int stories = StoriesOfALargeList();
    const QByteArray roCreate = RoCreateOfStories("2", "RO1", stories);
    const quint64 served = device->GetTransport()->GetUpperConnectionId();
    QElapsedTimer clock;
    clock.start();
    const QByteArray roReq = MosNcs::Encode(MosNcs::Envelope("3", "<roReq><roID>RO1</roID></roReq>"), Encoding::Utf8);
    ncs->Write(Link::Upper, roCreate + roReq + MosNcs::Encode(MosNcs::Envelope("4", "<heartbeat/>"), Encoding::Utf8) +
                                roReq);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) >= 4; },
                                        static_cast<int>(qemtest::Stretched(std::chrono::seconds(20)).count())))
        << ncs->ReceivedCount(Link::Upper) << " answers";
    const qint64 took = clock.elapsed();
    QStringList order;
    for (const MosNcs::Message& answer : ncs->Received(Link::Upper))
        order << answer.Command() + QLatin1Char(' ') + answer.Text(QStringLiteral("messageID"));
    EXPECT_EQ(order, (QStringList{"heartbeat 4", "roAck 2", "roList 3", "roList 3"}));
    const QList<MosNcs::Message> answers = ncs->Received(Link::Upper);
    ASSERT_EQ(answers.size(), 4);
    EXPECT_EQ(answers[1].Text("roStatus"), QStringLiteral("OK"));
    const MosNcs::Message& list = answers[2];
    EXPECT_EQ(list.document.elementsByTagName(QStringLiteral("story")).size(), stories);
    EXPECT_EQ(answers[3].text, list.text);
    // Larger than the bound: a bound that counted it closed the connection.
    EXPECT_GT(2 * static_cast<qint64>(list.text.size()), MOSConnectionSocket::kMaxUnsentBytes);
    EXPECT_EQ(device->GetTransport()->GetUpperConnectionId(), served);
    EXPECT_TRUE(device->GetTransport()->IsConnected());
    EXPECT_FALSE(LogText().contains(QStringLiteral("bytes wait to be sent on it")));
    std::printf("%d stories: roAck and two %lld-byte roLists answered in %lld ms\n", stories,
                2 * static_cast<long long>(list.text.size()), static_cast<long long>(took));
}

// A large roCreate that waits behind an answer owed (a load the channel has
// not answered yet) is dropped unanswered when the NCS connects again: the
// device holds about the memory it held before it came. (The requests come
// on a raw connection: a peer in this process that buffered them would
// keep heap of its own.)
TEST_F(MOSTransportTest, ADroppedLargeRunningOrderGivesItsMemoryBack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine grow the process on their own";
#endif
    StartAndConnect();
    // (The connection sends UTF-8 from its first message on.)
    const auto status = [this](const QString& command) {
        return Request(command, Link::Upper, Encoding::Utf8).Text(QStringLiteral("roStatus"));
    };
    // One like it first, answered and deleted: what the first large
    // document leaves for good (the tail of the heaps its threads used,
    // which the system keeps) is in what the device held before.
    const int stories = StoriesOfALargeList();
    ncs->Write(Link::Upper, RoCreateOfStories("1", "RO9", stories));
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) == 1; }, 30000));
    ASSERT_EQ(ncs->Received(Link::Upper).last().Text("roStatus"), QStringLiteral("OK"));
    ASSERT_EQ(status("<roDelete><roID>RO9</roID></roDelete>"), QStringLiteral("OK"));
    ASSERT_EQ(status("<roCreate><roID>RO0</roID><roSlug>Small</roSlug>" + qemtest::MosStory("S1", "/media/a.mxf") +
                     "</roCreate>"),
              QStringLiteral("OK"));
    // What the device held before: once the memory of the first one has
    // gone back (off its thread, after the answers).
    const long before = SettledResidentKiB();

    // The load of the only running order owes its answer; the roCreate
    // waits behind it.
    channel->holdAnswers = true;
    const quint64 served = device->GetTransport()->GetUpperConnectionId();
    const int raw = RawConnection(static_cast<quint16>(channel->settings.mUpperPort));
    ASSERT_GE(raw, 0);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return device->GetTransport()->GetUpperConnectionId() != served; }));
    // (Made on this thread: the heap of a thread that ends keeps what it
    // freed last.)
    QByteArray bytes =
        MosNcs::Encode(MosNcs::Envelope("20", "<roReadyToAir><roID>RO0</roID><roAir>READY</roAir></roReadyToAir>"),
                       Encoding::Utf8) +
        RoCreateOfStories("21", "RO1", stories);
    std::thread sender([&] {
        for (qint64 sent = 0; sent < bytes.size();) {
            pollfd p{raw, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::send(raw, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN)
                break;
            sent += std::max<ssize_t>(n, 0);
        }
    });
    const bool waits = qemtest::WaitWithEvents(
        [&] { return !channel->heldAnswers.isEmpty() && device->GetWaitingRequestCount() == 1; }, 30000);
    sender.join();
    bytes.clear();
    ASSERT_TRUE(waits);
    const long peak = ResidentKiB();
    EXPECT_GT(peak, before + before / 2) << "the running order does not show in the memory";

    // The NCS connects again: what its connection before left waiting goes.
    MosNcs* const next = Served(Link::Upper);
    ASSERT_TRUE(next);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return device->GetWaitingRequestCount() == 0; }));
    long after = ResidentKiB();
    qemtest::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return (after = ResidentKiB()) <= before + before / 10;
        },
        qemtest::Stretched(std::chrono::seconds(5)));
    std::printf("%d stories dropped: resident memory %ld KiB before, %ld KiB while it waited, %ld KiB after\n",
                stories, before, peak, after);
    EXPECT_LE(after, before + before / 10);
    ::close(raw);
    channel->holdAnswers = false;
    channel->ReleaseAnswers();
    EXPECT_TRUE(channel->list.size() == 1 && channel->list[0].playlist.GetRunningOrderId() == QLatin1String("RO0"));
}

} // namespace
