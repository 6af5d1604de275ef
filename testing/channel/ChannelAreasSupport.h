// The areas of one channel on a context of their own, without a worker:
// each built on the areas it refers to, as the worker builds them, so that a
// test of an area's logic runs it alone. Connected, the context's engine is
// the test engine on loopback and the context holds the engine's raster and
// file format lists, as a worker's connect leaves them; waits are recorded,
// not slept. A mode word goes in through the settings area's resolution, as
// the worker's mode change puts it. The play-out area alone, on a flow-mode
// list channel of the test engine, is PlayoutArea.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/ChannelPlayout.h"
#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelPublisher.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "broadcast/lib/worker/ChannelTransformer.h"
#include "broadcast/lib/worker/ChannelTransport.h"
#include "broadcast/lib/worker/ChannelVtr.h"

#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/OmekConnectionSupport.h"
#include "omek/client/OmekClient.h"
#include "testing/engine/TestEngine.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace channelareastest {

struct Areas {
    bc::ChannelContext context;
    bc::ChannelVtr vtr{context};
    bc::ChannelPoll poll{context};
    bc::ChannelPublisher publisher{context};
    bc::ChannelRecorder recorder{context};
    bc::ChannelSetup setup{context, recorder};
    bc::ChannelTransport transport{context, poll};
    bc::ChannelTransformer transformer{context, poll, publisher};
    bc::ChannelPlayout playout{context, setup, poll, recorder};
    std::vector<int> sleeps;

    Areas()
    {
        clientcoretest::EnsureApp();
        context.sleep = [this](int ms) { sleeps.push_back(ms); };
        context.omek.SetUserNameSource([] { return std::string("operator"); });
        Reset();
    }
    // The state of a new connection, in the context and every area.
    void Reset()
    {
        context.ResetConnectionState();
        setup.Reset();
        transport.Reset();
        vtr.Reset();
        poll.Reset();
        publisher.Reset();
        recorder.Reset();
        transformer.Reset();
    }
    // Connects the context to the engine at address and takes the engine's
    // raster and file format lists.
    bool Connect(const QString& address)
    {
        if (!context.omek.Connect(address))
            return false;
        if (!context.omek.WithClient([this](OmekClient& c) { return c.GetRasterList(context.rasterList); }))
            return false;
        return context.omek.WithClient([](OmekClient& c) { return c.GetFileFormatList(true); }) &&
               context.omek.GetFileFormatListCopy(context.fileFormats);
    }
    // The mode word resolved as the worker's mode change resolves it.
    void SetMode(bc::Mode_t mode) { setup.ResolveModeWord(mode, context.GetMode(), publisher.GetRemoteProtocol()); }
};

// The test engine of a channel on loopback, as a base built before the
// areas and gone after them: the context's connection closes before the
// engine stops.
struct Engine {
    omektest::Channel channel;
};

// The areas on a context connected to a test engine on loopback whose
// output runs 1080i50 of the engine's raster list.
struct Connected : Engine, Areas {
    Connected()
    {
        EXPECT_TRUE(Connect(channel.Address()));
        bc::ChannelSettings& output = context.settings.mOutput;
        output.SetRasterList(context.rasterList);
        output.SetRaster(QStringLiteral("1080i50"));
        // The waits of the connect.
        sleeps.clear();
    }
    size_t Count(const std::string& request) { return clientcoretest::CountRequests(channel.engine, request); }
    bool Has(const std::string& part) { return !clientcoretest::RequestsHolding(channel.engine, part).empty(); }
    std::vector<std::string> Since(size_t count) { return channel.Since(count); }
};

// A clip of the video file at path, enabled and named after its path, as a
// list the channel loads holds it (not scanned yet).
inline bc::ClipParameter ListClip(const char* path)
{
    bc::ClipParameter clip;
    clip.mVideoNames = QStringList{QString::fromUtf8(path)};
    clip.mVideoEnabled = true;
    clip.mClipName = QString::fromUtf8(path);
    return clip;
}

// The first video file of each item of the list.
inline QStringList ListNames(const bc::Playlist& list)
{
    QStringList names;
    for (int i = 0; i < list.GetCount(); ++i)
        names << list.GetItem(i)->GetVideoName(0);
    return names;
}

// The play-out area with the areas it is built on, on a context of its own:
// a flow-mode list channel (play-out of files, not of the input) connected
// to the test engine, which holds three clips and one its flow refuses.
// Waits are not slept. The test sets the area's steps; ScanOnEngine is a
// clip scan that asks the engine.
struct PlayoutArea {
    qemtest::TestEngine engine;
    bc::ChannelContext ctx;
    bc::ChannelPoll poll{ctx};
    bc::ChannelRecorder recorder{ctx};
    bc::ChannelSetup setup{ctx, recorder};
    bc::ChannelPlayout playout{ctx, setup, poll, recorder};

    PlayoutArea()
    {
        clientcoretest::EnsureApp();
        ctx.sleep = [](int) {};
        ctx.omek.SetSleepFunction([](int) {});
        EXPECT_TRUE(engine.StartTcp());
        engine.EnableChannelModel(25);
        for (const char* path : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"})
            engine.AddChannelClip(path, qemtest::TestEngine::ChannelClip{});
        qemtest::TestEngine::ChannelClip refused;
        refused.flowRefused = true;
        engine.AddChannelClip("/media/bad.mxf", refused);
        ctx.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(ctx.omek.Connect(QString::fromStdString(engine.TcpAddress())));
        ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::PlayOut | bc::ChannelMode::List);
        ctx.SetEngineSetup(&bc::EngineSetup::mTranscodeMode, false);
        ctx.SetEngineSetup(&bc::EngineSetup::mFlowMode, true);
    }
    // The clip's scan: the engine's query of it.
    bool ScanOnEngine(bc::ClipParameter& clip)
    {
        const bool found = ctx.omek.ClipQuery(clip, false, false);
        clip.mVideoPresent = found;
        clip.mVideoAutoEnable = clip.mAudioAutoEnable = false;
        clip.mScanned = true;
        return found;
    }
    // The channel loads a list of paths.
    void Load(const std::vector<const char*>& paths)
    {
        ctx.playlist.Clear();
        for (const char* path : paths)
            ctx.playlist.AppendItem(ListClip(path), false);
        playout.ActivatePlaylist(false);
    }
    // The channel's list with paths appended, as the newsroom edits it.
    bc::Playlist Edit(const std::vector<const char*>& paths)
    {
        bc::Playlist edit = ctx.playlist;
        for (const char* path : paths)
            edit.AppendItem(ListClip(path), false);
        return edit;
    }
    bc::Playlist Held()
    {
        return ctx.playlist;
    }
};

}  // namespace channelareastest
