// view_demo's engines, started as the demo starts them, with the viewer's
// own decoder thread on each channel: the first picture of every channel
// arrives soon after the start, and the pictures move.
#include "broadcast/lib/preview/DecoderThread.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/TestEngine.h"
#include "testing/engine/demo/DemoViewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using VideoPool = bc::DecoderThread::VideoPool;
using AudioPool = bc::DecoderThread::AudioPool;
using VideoConsumer = QemCore::DataPoolConsumer<VideoPool>;

// A channel of the demo as the viewer takes it in: the decoder thread and
// a reader of its video pool.
struct Viewed {
    explicit Viewed(const std::string& address)
        : decoder(std::make_unique<bc::DecoderThread>(address, video, audio, false))
    {
    }
    std::shared_ptr<VideoPool> video = std::make_shared<VideoPool>();
    std::shared_ptr<AudioPool> audio = std::make_shared<AudioPool>();
    VideoConsumer reader{video.get(), video, true};
    std::unique_ptr<bc::DecoderThread> decoder;

    // The newest picture's bytes and sequence, when there is one.
    bool Latest(std::vector<std::uint8_t>& bytes, std::int64_t& sequence)
    {
        QemCore::RawBuffer* buffer = nullptr;
        QemCore::DataPoolVideoProperties* p = nullptr;
        if (!reader.SelectLatest(&buffer, &p) || !buffer || !p)
            return false;
        const std::int64_t size = QemCore::DataPoolVideoProperties::Bytes(p->pixelFormat, p->width, p->height);
        bytes.assign(buffer->data, buffer->data + std::min<std::int64_t>(size, buffer->size));
        sequence = reader.Sequence();
        return true;
    }
};

TEST(DemoEngines, FirstPicturesSoonAfterTheStartAndMoving)
{
    const Clock::time_point start = Clock::now();
    std::string error;
    qemtest::DemoEngines demo;
    ASSERT_TRUE(demo.Start(0, error)) << error;
    ASSERT_EQ(demo.Engines().size(), qemtest::DemoChannels().size());
    std::vector<std::unique_ptr<Viewed>> channels;
    for (const auto& engine : demo.Engines()) {
        channels.push_back(std::make_unique<Viewed>(engine->TcpAddress()));
        channels.back()->decoder->StartStreaming();
    }
    std::vector<std::vector<std::uint8_t>> first(channels.size());
    std::vector<std::int64_t> firstSequence(channels.size(), -1);
    ASSERT_TRUE(qemtest::WaitUntil(
        [&] {
            bool all = true;
            for (size_t i = 0; i < channels.size(); ++i)
                if (firstSequence[i] < 0 && !channels[i]->Latest(first[i], firstSequence[i]))
                    all = false;
            return all;
        },
        qemtest::Stretched(20s)))
        << "not every channel showed a picture in time";
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("the first picture of every demo channel after %lld ms\n", static_cast<long long>(elapsed.count()));
    // About half a second on a quiet machine and 1.3 s on two processors
    // shared with two busy ones; the bound leaves a loaded machine room and
    // still catches pictures that are all made before the first is sent
    // (stretched by the sanitizer's slowdown and the machine's load).
    EXPECT_LT(elapsed, qemtest::Stretched(3s));

    // Moving: a picture a few later differs from the first in a good part
    // of its pixels (the stripes drift everywhere but in the ident block).
    // Of two successive ones: a stream opened again (its decoder saw it
    // stall on a loaded machine) starts again at the loop's first picture,
    // which may be the first one seen.
    for (size_t i = 0; i < channels.size(); ++i) {
        size_t changed = 0;
        std::int64_t after = firstSequence[i] + 4;
        for (int k = 0; k < 2; ++k) {
            std::vector<std::uint8_t> later;
            std::int64_t sequence = -1;
            ASSERT_TRUE(qemtest::WaitUntil(
                [&] { return channels[i]->Latest(later, sequence) && sequence > after; }, qemtest::Stretched(10s)));
            after = sequence;
            ASSERT_EQ(later.size(), first[i].size());
            size_t differing = 0;
            for (size_t b = 0; b + 3 < later.size(); b += 4)
                differing += std::memcmp(&later[b], &first[i][b], 4) != 0 ? 1 : 0;
            changed = std::max(changed, differing);
        }
        EXPECT_GT(changed, first[i].size() / 4 / 3) << qemtest::DemoChannels()[i].name;
    }

    // Once the whole loop is made, the running streams show all of it: more
    // different pictures than the first run has. The channels stream side
    // by side, so they are watched side by side, until each has shown that
    // many or the deadline passes.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return demo.Complete(); }, qemtest::Stretched(25s)));
    std::vector<std::set<std::size_t>> seen(channels.size());
    std::vector<std::int64_t> last(channels.size(), -1);
    const auto enough = [&](size_t i) { return seen[i].size() > qemtest::DemoEngines::kFirstRun; };
    const Clock::time_point until = Clock::now() + qemtest::Stretched(4s);
    for (bool all = false; !all && Clock::now() < until; std::this_thread::sleep_for(2ms)) {
        all = true;
        for (size_t i = 0; i < channels.size(); ++i) {
            std::vector<std::uint8_t> picture;
            std::int64_t sequence = -1;
            if (!enough(i) && channels[i]->Latest(picture, sequence) && sequence != last[i]) {
                last[i] = sequence;
                seen[i].insert(std::hash<std::string>()(std::string(picture.begin(), picture.end())));
            }
            all = all && enough(i);
        }
    }
    for (size_t i = 0; i < channels.size(); ++i)
        EXPECT_GT(seen[i].size(), static_cast<size_t>(qemtest::DemoEngines::kFirstRun))
            << qemtest::DemoChannels()[i].name;
    for (auto& channel : channels)
        channel->decoder->StopStreaming();
}

}  // namespace
