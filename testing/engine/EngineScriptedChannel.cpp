// The scripted channel of the test engine: one clock for the channel's
// status, its timeline report and its preview stream (TestEngine.h).

#include "testing/engine/TestEngine.h"

#include "testing/engine/StreamPackets.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

namespace qemtest {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::uint32_t Bcd(std::int64_t value)
{
    return static_cast<std::uint32_t>((value / 10) << 4 | (value % 10));
}

// Labels of a day at the rate: drop frame leaves out two labels a minute
// but every tenth (17982 frames in ten minutes at 29.97); at 50 and 60 two
// pictures share a label.
std::int64_t DayFrames(double rate, bool dropFrame)
{
    const int rounded = static_cast<int>(std::lround(rate));
    const bool folded = rounded > 30;
    const int base = folded ? rounded / 2 : rounded;
    const std::int64_t labels = dropFrame && base == 30 ? std::int64_t{17982} * 6 * 24 : std::int64_t{base} * 86400;
    return labels * (folded ? 2 : 1);
}

std::int64_t Modulo(std::int64_t value, std::int64_t modulus)
{
    const std::int64_t m = value % modulus;
    return m < 0 ? m + modulus : m;
}

}  // namespace

struct TestEngine::ScriptedChannel {
    ScriptedChannelSetup setup;
    SteadyClock::time_point epoch;
    double intervalNs = 40e6;
    std::int64_t day = 0;
    std::vector<std::int64_t> shownAt;
    // The channel's history: from t0 (ns since the epoch) on, the timecode
    // f0 + the frames its speed runs, in the state given.
    struct Segment {
        double t0 = 0.0;
        double f0 = 0.0;
        ScriptedState state;
    };
    std::vector<Segment> segments;
    // The preview's place (the channel's time whose picture is due) at
    // tBase, its pace since, and its catch-ups.
    double placeBase = 0.0;
    double tBase = 0.0;
    double pace = 1.0;
    std::uint64_t catchUps = 0;
    std::map<std::string, int> clipIds;

    double Now() const
    {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - epoch).count());
    }
    const Segment& SegmentAt(double t) const
    {
        for (size_t i = segments.size(); i-- > 1;)
            if (segments[i].t0 <= t)
                return segments[i];
        return segments.front();
    }
    double FramesAt(double t) const
    {
        const Segment& segment = SegmentAt(t);
        return segment.f0 + (t - segment.t0) * 1e-9 * setup.rate * segment.state.speed;
    }
    std::int64_t Frames(double t) const { return Modulo(static_cast<std::int64_t>(std::floor(FramesAt(t))), day); }
    double Place(double t) const { return placeBase + (t - tBase) * pace; }
    // When the preview's place reaches picture k (infinity: paused).
    double SendAt(std::int64_t k) const
    {
        const double live = static_cast<double>(k) * intervalNs;
        if (pace > 0.0)
            return tBase + (live - placeBase) / pace;
        return placeBase >= live ? tBase : std::numeric_limits<double>::infinity();
    }
    std::int64_t FirstPicture(double now) const
    {
        return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(Place(now) / intervalNs)));
    }
    int ClipId(const std::string& clip)
    {
        const auto found = clipIds.find(clip);
        if (found != clipIds.end())
            return found->second;
        const int id = static_cast<int>(clipIds.size()) + 1;
        clipIds[clip] = id;
        return id;
    }
    std::uint32_t Word(double t) const { return ScriptedTimecodeWord(Frames(t), setup.rate, setup.dropFrame); }

    struct Picture {
        bool send = false;
        size_t packet = 0;
        std::uint32_t timecode = 0;
    };
    // Picture k of the preview: the still while the channel stands, else
    // the loop from the key frame at loopBase on.
    Picture PictureOf(std::int64_t k, std::int64_t& loopBase, bool& fromKey) const
    {
        const double live = static_cast<double>(k) * intervalNs;
        const ScriptedState& state = SegmentAt(live).state;
        Picture picture;
        if (state.speed == 0.0) {
            fromKey = true;
            const std::int64_t perSecond = std::max<std::int64_t>(1, std::lround(setup.rate));
            picture.send = state.still == StillKind::EveryPicture ||
                           (state.still == StillKind::OncePerSecond && k % perSecond == 0);
            picture.timecode = Word(live);
            return picture;
        }
        if (fromKey) {
            loopBase = k;
            fromKey = false;
        }
        const std::int64_t n = static_cast<std::int64_t>(setup.packets.size());
        const std::int64_t i = (k - loopBase) % n;
        const std::int64_t place = k - i + shownAt[static_cast<size_t>(i)];
        picture.send = true;
        picture.packet = static_cast<size_t>(i);
        picture.timecode = Word(static_cast<double>(place) * intervalNs);
        return picture;
    }

    std::vector<std::string> Status()
    {
        const ScriptedState& state = segments.back().state;
        char speed[32];
        std::snprintf(speed, sizeof speed, "%g", state.speed);
        std::string operation = "opmode=Playout,operation=" + state.operation;
        if (!state.display.empty())
            operation += ",operationdisplay=\"" + state.display + "\"";
        operation += std::string(",osspeed=") + speed;
        std::string clip = "clipname=\"" + state.clip + "\"";
        if (!setup.tcType.empty())
            clip += ",cliptctype=" + setup.tcType;
        return {"state=InUse", operation, "sichannelname=\"" + setup.name + "\",cousername=\"editor\"", clip};
    }
    std::vector<std::string> Timeline()
    {
        const double now = Now();
        const std::int64_t frames = Frames(now);
        return {"position timecodeframe=" + std::to_string(frames) +
                    ",clipid=" + std::to_string(ClipId(segments.back().state.clip)),
                "currentltc,timecode=" +
                    std::to_string(ScriptedTimecodeWord(frames, setup.rate, setup.dropFrame)) + ",userdata=0"};
    }
};

std::uint32_t TestEngine::ScriptedTimecodeWord(std::int64_t frames, double rate, bool dropFrame)
{
    const int rounded = static_cast<int>(std::lround(rate));
    const bool folded = rounded > 30;
    const int base = folded ? rounded / 2 : rounded;
    frames = Modulo(frames, DayFrames(rate, dropFrame));
    std::int64_t n = folded ? frames / 2 : frames;
    const bool second = folded && frames % 2 == 1;
    const bool drop = dropFrame && base == 30;
    if (drop) {
        // The labels 00 and 01 of every minute but each tenth are left out.
        const std::int64_t tens = n / 17982;
        const std::int64_t rest = n % 17982;
        n += 18 * tens + (rest > 1 ? 2 * ((rest - 2) / 1798) : 0);
    }
    const std::int64_t label = n % base;
    const std::int64_t seconds = n / base;
    std::uint32_t word = Bcd((seconds / 3600) % 24) << 24 | Bcd((seconds / 60) % 60) << 16 | Bcd(seconds % 60) << 8 |
                         Bcd(label);
    if (drop)
        word |= 0x40;
    if (second)
        word |= rounded == 50 ? 0x80000000u : 0x00008000u;
    return word;
}

std::shared_ptr<TestEngine::ScriptedChannel> TestEngine::Scripted()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mScripted;
}

void TestEngine::EnableScriptedChannel(const ScriptedChannelSetup& setup)
{
    auto model = std::make_shared<ScriptedChannel>();
    model->setup = setup;
    model->setup.delayPictures = std::max(3, setup.delayPictures);
    model->epoch = SteadyClock::now();
    model->intervalNs = 1e9 / setup.rate;
    model->day = DayFrames(setup.rate, setup.dropFrame);
    model->shownAt = PlacesOnScreen(setup.packets);
    model->segments.push_back({0.0, static_cast<double>(setup.startFrames), setup.state});
    model->placeBase = -model->setup.delayPictures * model->intervalNs;
    model->tBase = 0.0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mScripted = model;
    }
    SetCommand("#OSTREL=channelstate get \"", [this](EngineSession& session, const std::string&) {
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> guard(mLock);
            lines = mScripted->Status();
        }
        session.Reply(lines);
    });
    SetCommandWord("#COMMAND=gettl", [this](EngineSession& session, const std::string&) {
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> guard(mLock);
            lines = mScripted->Timeline();
        }
        session.Reply(lines);
    });
}

void TestEngine::ScriptChannel(const ScriptedState& state)
{
    std::lock_guard<std::mutex> guard(mLock);
    const double now = mScripted->Now();
    mScripted->segments.push_back({now, mScripted->FramesAt(now), state});
}

void TestEngine::ScriptCut(const std::string& clip, std::int64_t frames)
{
    std::lock_guard<std::mutex> guard(mLock);
    ScriptedState state = mScripted->segments.back().state;
    state.clip = clip;
    mScripted->segments.push_back({mScripted->Now(), static_cast<double>(frames), state});
}

void TestEngine::SetScriptedPreviewPace(double pace)
{
    std::lock_guard<std::mutex> guard(mLock);
    const double now = mScripted->Now();
    mScripted->placeBase = mScripted->Place(now);
    mScripted->tBase = now;
    mScripted->pace = std::max(0.0, pace);
}

void TestEngine::CatchUpScriptedPreview()
{
    std::lock_guard<std::mutex> guard(mLock);
    const double now = mScripted->Now();
    mScripted->placeBase = now - mScripted->setup.delayPictures * mScripted->intervalNs;
    mScripted->tBase = now;
    mScripted->pace = 1.0;
    ++mScripted->catchUps;
}

std::int64_t TestEngine::ScriptedChannelFrames()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mScripted->Frames(mScripted->Now());
}

std::int64_t TestEngine::ScriptedDayFrames()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mScripted->day;
}

bool EngineSession::ScriptedStreamLoop()
{
    std::shared_ptr<TestEngine::ScriptedChannel> model;
    bool controlPackets = true;
    {
        std::lock_guard<std::mutex> guard(mEngine.mLock);
        model = mEngine.mScripted;
        controlPackets = mEngine.mControlPackets;
    }
    if (!model || model->setup.packets.empty())
        return false;
    ++mEngine.mStreamsOpened;
    std::int64_t k = 0;
    std::int64_t loopBase = 0;
    bool fromKey = true;
    std::uint64_t catchUps = 0;
    {
        std::lock_guard<std::mutex> guard(mEngine.mLock);
        k = model->FirstPicture(model->Now());
        catchUps = model->catchUps;
    }
    const auto epoch = model->epoch;
    while (mStreaming && !mClosed && !mEngine.mStopping) {
        const auto fault = static_cast<TestEngine::StreamFault>(mEngine.mStreamFault.load());
        if (fault == TestEngine::StreamFault::Drop) {
            Close();
            return true;
        }
        if (fault == TestEngine::StreamFault::Stall) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        TestEngine::ScriptedChannel::Picture picture;
        double wait = 0.0;
        {
            std::lock_guard<std::mutex> guard(mEngine.mLock);
            const double now = model->Now();
            if (model->catchUps != catchUps) {
                // Caught up: on from the channel's place, at a key frame.
                catchUps = model->catchUps;
                k = model->FirstPicture(now);
                fromKey = true;
            }
            const double at = model->SendAt(k);
            if (at > now)
                wait = std::min(at, now + 20e6);
            else
                picture = model->PictureOf(k++, loopBase, fromKey);
        }
        if (wait > 0.0) {
            // Looked at again within 20 ms: the pace may change.
            std::this_thread::sleep_until(epoch + std::chrono::nanoseconds(static_cast<std::int64_t>(wait)));
            continue;
        }
        if (!picture.send)
            continue;
        std::string packet = model->setup.packets[picture.packet];
        if (packet.size() >= 64)
            for (int i = 0; i < 4; ++i)
                packet[56 + static_cast<size_t>(i)] = static_cast<char>((picture.timecode >> (8 * i)) & 0xFF);
        bool sent;
        if (mPipe) {
            // A pipe delivers whole messages: the pieces the client reads
            // (fixed header, rest of the header, payload).
            std::uint32_t headerSize;
            std::memcpy(&headerSize, packet.data() + 8, 4);
            headerSize = ntohl(headerSize);
            const size_t header = std::min<size_t>(std::max<std::uint32_t>(headerSize, 16), packet.size());
            sent = SendRaw(packet.substr(0, 16)) && (header <= 16 || SendRaw(packet.substr(16, header - 16))) &&
                   (packet.size() <= header || SendRaw(packet.substr(header)));
        } else {
            sent = SendRaw(packet);
        }
        if (!sent)
            return true;
        ++mEngine.mPacketsSent;
        if (controlPackets && !SendRaw(ControlPacket()))
            return true;
    }
    return true;
}

}  // namespace qemtest
