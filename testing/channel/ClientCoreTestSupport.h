// The channel worker's tests: its test engine on loopback, waits recorded
// instead of slept, and access to the transport flags later stages own.
#pragma once

#include "broadcast/lib/worker/ClientCore.h"

#include "testing/channel/OmekConnectionSupport.h"
#include "qemcore/ServerInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bc {
struct ClientCoreTestAccess {
    static void SetRunning(ClientCore& core, bool running) { core.mRunning = running; }
    static void SetVtr(ClientCore& core, int in, int out)
    {
        core.mVtrIn = in;
        core.mVtrOut = out;
    }
    static ClipParameter& PlayoutClip(ClientCore& core) { return core.mPlayoutClip; }
    static Playlist& PlaylistOf(ClientCore& core) { return core.mPlaylist; }
    static CoreSettings& Settings(ClientCore& core) { return core.mCoreSettings; }
    static void Poll(ClientCore& core) { core.OnTimer(); }
    static ClipParameter& RecordClip(ClientCore& core) { return core.mRecordClip; }
    static void SetClipOpen(ClientCore& core, bool open) { core.mClipOpen = open; }
    static bool Polling(ClientCore& core) { return core.mTimer.isActive(); }
    static void SetTransWrapping(ClientCore& core, bool on) { core.mTransWrapping = core.mTranscodeRunning = on; }
};
}  // namespace bc

namespace clientcoretest {

using bc::ClientCore;
using Access = bc::ClientCoreTestAccess;

// Polls pred while this thread's events run, until it holds or ms pass.
inline bool WaitProcessingEvents(const std::function<bool()>& pred, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void EnsureApp()
{
    static int argc = 1;
    static char name[] = "clientcore";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    // The test engine's driver version is not the one expected: no warning.
    qputenv("VRELNOWARNINGS", "1");
    qRegisterMetaType<QemCore::MessageDialogHelper>("QemCore::MessageDialogHelper");
    qRegisterMetaType<bc::ChannelSettings>("bc::ChannelSettings");
    qRegisterMetaType<QDomElement>("QDomElement");
}

// The server info of a channel client for a test engine on loopback.
inline QemCore::ServerInfo LoopbackChannel(const qemtest::TestEngine& engine, int channel = 1)
{
    QemCore::ServerInfo info;
    info.mIp = "127.0.0.1";
    info.mPort = static_cast<std::uint16_t>(engine.Port());
    info.mChannel = channel;
    return info;
}

// A worker with its test engine; waits are recorded instead of slept.
struct Fixture {
    omektest::Channel channel;
    std::unique_ptr<ClientCore> core;
    std::vector<int> sleeps;

    Fixture()
    {
        EnsureApp();
        core.reset(new ClientCore());
        core->SetSleepFunction([this](int ms) { sleeps.push_back(ms); });
        core->Omek().SetUserNameSource([] { return std::string("operator"); });
    }
    QString Address() const { return channel.Address(); }
    size_t Count(const std::string& request)
    {
        const auto all = channel.engine.Requests();
        return static_cast<size_t>(std::count(all.begin(), all.end(), request));
    }
    bool Has(const std::string& part)
    {
        for (const std::string& request : channel.engine.Requests())
            if (request.find(part) != std::string::npos)
                return true;
        return false;
    }
};

inline QString MessageText(const QSignalSpy& spy, int index)
{
    return QString::fromStdString(spy.at(index).at(0).value<QemCore::MessageDialogHelper>().GetText());
}

}  // namespace clientcoretest
