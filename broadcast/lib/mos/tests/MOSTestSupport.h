// A fixture with a MOS device, the channel it belongs to, its private
// settings folder and a newsroom peer.
#pragma once

#include "broadcast/lib/mos/MOSConnectionSocket.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "testing/common/TestSupport.h"
#include "testing/mos/MosNcs.h"
#include "testing/mos/MosTestChannel.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace mostest {

using TestChannel = qemtest::MosTestChannel;
using qemtest::Layout;
using qemtest::MosClip;
using qemtest::RunningOrder;

class DeviceFixture : public ::testing::Test {
protected:
    using Link = qemtest::MosNcs::Link;
    using Encoding = qemtest::MosNcs::Encoding;

    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "mos_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    DeviceFixture() { Reset(); }

    // A fresh device, channel and newsroom peer.
    void Reset()
    {
        channel.reset();
        ncs = std::make_unique<qemtest::MosNcs>();
        messageId = 0;
        channel = std::make_unique<TestChannel>();
        device = new bc::MOSInterface(channel.get());
        bc::MOSSettings& s = channel->settings;
        s.mAddr = QStringLiteral("127.0.0.1");
        s.mUpperPort = qemtest::FreeLoopbackPort();
        s.mLowerPort = qemtest::FreeLoopbackPort();
        s.mNcsAddr = QStringLiteral("127.0.0.1");
        s.mNcsUpperPort = ncs->ReportPort();
        s.mNcsLowerPort = qemtest::FreeLoopbackPort();
    }

    // MOS control on: the device starts listening.
    bool StartDevice()
    {
        channel->mosControl = true;
        emit channel->SigModeChanged();
        return device->GetTransport() && device->GetTransport()->IsListening();
    }

    // Starts the device and connects the NCS to both ports; the device's
    // client connection to the NCS stands afterwards.
    void StartAndConnect()
    {
        ASSERT_TRUE(StartDevice());
        ASSERT_TRUE(ncs->Connect(Link::Upper, channel->settings.mUpperPort));
        ASSERT_TRUE(qemtest::WaitWithEvents(
            [this] { return ncs->ReportConnectionCount() > 0 && device->GetTransport()->IsConnected(); }));
    }

    // Sends one request and waits for its answer on the same link.
    qemtest::MosNcs::Message Request(const QString& command, Link link = Link::Upper,
                                     Encoding encoding = Encoding::Utf16Be)
    {
        const int before = ncs->ReceivedCount(link);
        ncs->Write(link,
                   qemtest::MosNcs::Encode(qemtest::MosNcs::Envelope(QString::number(++messageId), command), encoding));
        qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(link) > before; });
        const QList<qemtest::MosNcs::Message> received = ncs->Received(link);
        return received.size() > before ? received.last() : qemtest::MosNcs::Message();
    }

    QString Status(const QString& command) { return Request(command).Text(QStringLiteral("roStatus")); }

    QString LogText() const
    {
        QFile file(device->GetTransport() ? device->GetTransport()->GetLogFileName() : QString());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    qemtest::TempDir appData;
    qemtest::ScopedEnv userData{"QEM_USER_APPDATA", appData.Path()};
    std::unique_ptr<qemtest::MosNcs> ncs;
    std::unique_ptr<TestChannel> channel;
    bc::MOSInterface* device = nullptr; // a child of the channel
    int messageId = 0;
};

} // namespace mostest
