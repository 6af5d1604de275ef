// The areas of one channel on a context of their own, without a worker:
// each built on the areas it refers to, as the worker builds them, so that a
// test of an area's logic runs it alone. Connected, the context's engine is
// the test engine on loopback and the context holds the engine's raster and
// file format lists, as a worker's connect leaves them; waits are recorded,
// not slept. A mode word goes in through the settings area's resolution, as
// the worker's mode change puts it.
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
    std::vector<std::string> Since(size_t count) { return channel.Since(count); }
};

}  // namespace channelareastest
