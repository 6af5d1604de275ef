// The test engine's playback channel: the media files it knows, the clips
// loaded into its playback slots, the active slot, and a timeline that runs
// at the channel's rate and speed from where the last goto put it and stalls
// at either end; with dynamic playlist control the flow playlist of the
// engine is the timeline. The timeline report ("gettl") tells position,
// current clip, stall, buffer depth, chunk, timecodes, drops and peaks from
// the model; the lock and volume figures and the clock can be scripted.
#include "testing/engine/TestEngine.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>

namespace qemtest {

// Models a playback channel from the requests sent to it, so that position and current clip are
// worked out and not played. ChannelObserve turns requests into slots, speed and a base position;
// ChannelTimeline lays the loaded clips end to end, and ChannelPosition adds the elapsed frames
// times the speed to the base whenever somebody asks. A change of speed, active slot or clock
// therefore calls ChannelRebase first, or the new setting would apply to time already passed.
// EnableChannelModel must run before the other calls have an effect. The helpers that compute take
// no lock; the callers here hold mLock around them.
struct TestEngine::ChannelModel {
    using Item = ChannelModelItem;
    // By path, after Unescape where the name comes from a request, so AddChannelClip has to be
    // given the plain spelling.
    std::map<std::string, ChannelClip> clips;
    std::map<int, std::vector<Item>> slots;
    // The slot that open, close, create and clip lines act on. It is apart from the active one,
    // whose clips make the timeline, so a slot can be filled while another plays.
    int selected = 0;
    // Negative while no slot is active; the lookup then finds no clips and the timeline is empty.
    int active = -1;
    int fps = 25;
    double speed = 0.0;
    // Wraps the position only while the speed is not 0; a standing channel is held within the
    // timeline's ends instead.
    bool loop = false;
    bool manualClock = false;
    double base = 0.0;               // the position at `since`
    double steppedFrames = 0.0;      // the frames the manual clock moved since `since`
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    int field = 1;
    int depth = 3;
    int chunk = 0;
    std::int64_t startTimecode = -1;  // frames; negative: no generic source timecode
    std::vector<double> peaks;
    bool locked = true;
    int videoDrops = 0;
    // The media of each flow essence: the first clip of the slot the essence
    // was made from ("flow cmd=9"), by essence name.
    std::map<std::string, std::string> essenceMedia;

    // Frames passed since the last rebase, before the speed is applied: two seconds at 25 frames a
    // second give 50, and at speed -2 the position moves back by 100.
    double Elapsed() const
    {
        if (manualClock)
            return steppedFrames;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() * fps;
    }
};

namespace {

// Two digits each for hours, minutes, seconds and frames without separators: 90137 frames at 25 a
// second give 01000512. The count is plain, without drop-frame, and the hours wrap after 23.
// Negative frames mean no timecode, and the check of fps also keeps the divisions below from
// dividing by zero.
std::string TimecodeWordText(std::int64_t frames, int fps)
{
    if (frames < 0 || fps <= 0)
        return "FFFFFFFF";
    const std::int64_t f = frames % fps;
    const std::int64_t s = frames / fps % 60;
    const std::int64_t m = frames / (60LL * fps) % 60;
    const std::int64_t h = frames / (3600LL * fps) % 24;
    char text[32];
    std::snprintf(text, sizeof text, "%02" PRId64 "%02" PRId64 "%02" PRId64 "%02" PRId64, h, m, s, f);
    return text;
}

// The comma before the key keeps it from matching the end of a longer one: "in" is not found in
// ",begin=5". The text must therefore start with a comma as well, or its first option is missed. A
// key without digits after it gives 0, not the fallback.
std::int64_t NumberOption(const std::string& text, const char* key, std::int64_t fallback)
{
    const std::string pattern = std::string(",") + key + "=";
    const size_t at = text.find(pattern);
    if (at == std::string::npos)
        return fallback;
    return std::strtoll(text.c_str() + at + pattern.size(), nullptr, 10);
}

}  // namespace

// The loaded material as one timeline: the active slot's clips, or the
// engine's flow playlist when it holds items.
std::vector<ChannelModelItem> TestEngine::ChannelTimeline() const
{
    std::vector<ChannelModelItem> items;
    // A flow with items hides the active slot altogether, even when each of its items is dropped
    // below for having no length.
    if (!mFlow.empty()) {
        for (const FlowItem& f : mFlow) {
            ChannelModelItem item;
            item.fuid = f.fuid;
            const auto essence = mEssenceNames.find(f.euid);
            // An item's name goes from essence id to essence name, and from there to the media
            // file where essenceMedia knows one. An essence without such an entry keeps its own
            // name, which may itself be a known clip.
            item.name = f.euid == 0 ? std::string("pitch.black")
                                    : essence == mEssenceNames.end() ? std::string() : essence->second;
            const auto media = mChannelModel->essenceMedia.find(item.name);
            if (media != mChannelModel->essenceMedia.end())
                item.name = media->second;
            const auto clip = mChannelModel->clips.find(item.name);
            // An unknown clip has length 0, so its item stays on the timeline only if an explicit
            // out point gives it a length.
            const std::int64_t length = clip == mChannelModel->clips.end() ? 0 : clip->second.frames;
            // The range of the last modify, else the one the item was
            // inserted with, else the whole clip.
            const std::int64_t in = f.in >= 0 ? f.in : NumberOption("," + f.options, "in", 0);
            // The out point is exclusive: in 10 and out 35 make 25 frames, 10 to 34.
            const std::int64_t out = f.out >= 0 ? f.out : NumberOption("," + f.options, "out", length);
            item.start = in;
            item.count = out - in;
            // Items without frames are left out, so clip numbers in the report count the kept
            // items only, and a flow goto to a dropped one finds nothing.
            if (item.count > 0)
                items.push_back(item);
        }
        return items;
    }
    const auto slot = mChannelModel->slots.find(mChannelModel->active);
    if (slot != mChannelModel->slots.end())
        items = slot->second;
    return items;
}

// The position in frames on the whole timeline, with fractions. The caller holds mLock and has
// made sure that there is a model.
double TestEngine::ChannelPosition(bool& stalled) const
{
    const ChannelModel& m = *mChannelModel;
    std::int64_t length = 0;
    for (const ChannelModelItem& item : ChannelTimeline())
        length += item.count;
    double p = m.base + m.Elapsed() * m.speed;
    stalled = false;
    // With nothing loaded the position is 0, and a channel told to move counts as stalled.
    if (length <= 0) {
        stalled = m.speed != 0.0;
        return 0.0;
    }
    const double last = static_cast<double>(length - 1);
    // fmod keeps the sign of its first operand, so running backwards past the start needs the
    // length added: on 100 frames, -10 becomes 90. A loop never reports a stall.
    if (m.loop && m.speed != 0.0) {
        p = std::fmod(p, static_cast<double>(length));
        if (p < 0)
            p += static_cast<double>(length);
        return p;
    }
    // The last frame is length - 1, so 100 frames end at 99. A stall needs a speed that pushes
    // against this end; standing on the last frame at speed 0 is none.
    if (p >= last) {
        stalled = m.speed > 0.0;
        return last;
    }
    if (p <= 0.0) {
        stalled = m.speed < 0.0;
        return 0.0;
    }
    return p;
}

// Judged by the slot's first clip alone, the same one ChannelObserve records as the essence's
// media. media is filled in as soon as the slot holds a clip, also when the answer is false; an
// unknown clip is not refused.
bool TestEngine::ChannelEssenceRefused(int slot, std::string& media) const
{
    if (!mChannelModel)
        return false;
    const auto loaded = mChannelModel->slots.find(slot);
    if (loaded == mChannelModel->slots.end() || loaded->second.empty())
        return false;
    media = loaded->second.front().name;
    const auto clip = mChannelModel->clips.find(media);
    return clip != mChannelModel->clips.end() && clip->second.flowRefused;
}

// Makes the present position the new base and starts the elapsed time anew. Since the position is
// already held within the ends, time spent in a stall is dropped: a channel that ran long past the
// end of 100 frames restarts from 99, and reverse play moves at once. Call it before changing what
// the position is computed from.
void TestEngine::ChannelRebase()
{
    bool stalled = false;
    mChannelModel->base = ChannelPosition(stalled);
    mChannelModel->since = std::chrono::steady_clock::now();
    mChannelModel->steppedFrames = 0.0;
}

// Each request is matched as a whole against the patterns in turn, and the first that fits is
// applied; one that fits none changes nothing.
void TestEngine::ChannelObserve(const std::string& request)
{
    static const std::regex kGoto(R"(#COMMAND=goto frame=(-?[\d.]+),field=(-?\d+))");
    static const std::regex kFlowGoto(R"(#COMMAND=flow cmd=7,fuid=(-?\d+),frame=(-?[\d.]+),field=(-?\d+))");
    static const std::regex kSpeed(R"(#COMMAND=speed (\S+))");
    static const std::regex kSlot(R"(#COMMAND=slot (-?\d+)(,[\s\S]*)?)");
    static const std::regex kActivate(R"(#COMMAND=activate (-?\d+)(,[\s\S]*)?)");
    static const std::regex kLoop(R"(#COMMAND=loop ([01]))");
    static const std::regex kClip(R"x((\+\+)?"([^"]*)"(,[\s\S]*)?)x");
    static const std::regex kEssence(R"x(#COMMAND=flow cmd=9,essence=-?\d+,slot=(-?\d+),name="([^"]*)"[\s\S]*)x");
    std::lock_guard<std::mutex> guard(mLock);
    if (!mChannelModel)
        return;
    ChannelModel& m = *mChannelModel;
    std::smatch match;
    if (std::regex_match(request, match, kGoto)) {
        // A slot's timeline position: the flow, while it holds items, is
        // moved by flow gotos only.
        if (!mFlow.empty())
            return;
        m.base = std::stod(match[1]);
        m.since = std::chrono::steady_clock::now();
        m.steppedFrames = 0.0;
        const int field = std::stoi(match[2]);
        // Anything but 2 counts as field 1.
        m.field = field == 2 ? 2 : 1;
    } else if (std::regex_match(request, match, kFlowGoto)) {
        // To the frame of the flow item: its start on the flow's timeline.
        const std::int64_t fuid = std::stoll(match[1]);
        // The frame is counted from the item's own start, so the lengths of the items before it
        // are added: after an item of 50 frames, frame 5 of the next is position 55.
        double start = 0.0;
        bool found = false;
        for (const ChannelModelItem& item : ChannelTimeline()) {
            if (item.fuid == fuid) {
                found = true;
                break;
            }
            start += static_cast<double>(item.count);
        }
        // An unknown item leaves position and field as they were.
        if (!found)
            return;
        m.base = start + std::stod(match[2]);
        m.since = std::chrono::steady_clock::now();
        m.steppedFrames = 0.0;
        const int field = std::stoi(match[3]);
        m.field = field == 2 ? 2 : 1;
    } else if (std::regex_match(request, match, kSpeed)) {
        // Freezes the frames run at the old speed; otherwise going from 1 to 2 after 100 frames
        // would jump to 200.
        ChannelRebase();
        m.speed = std::strtod(match[1].str().c_str(), nullptr);
    } else if (std::regex_match(request, match, kSlot)) {
        m.selected = std::stoi(match[1]);
    } else if (std::regex_match(request, match, kActivate)) {
        // Must come before the switch, as it measures against the old timeline. The number carries
        // over: stalled at 99 in the old slot, the channel stands at 99 in the new one if that is
        // long enough, until a goto moves it.
        ChannelRebase();
        m.active = std::stoi(match[1]);
    } else if (std::regex_match(request, match, kEssence)) {
        // Takes the slot's clip as loaded at this moment; refilling the slot later does not change
        // the essence's media.
        const auto slot = m.slots.find(std::stoi(match[1]));
        if (slot != m.slots.end() && !slot->second.empty())
            m.essenceMedia[Unescape(match[2])] = slot->second.front().name;
    } else if (std::regex_match(request, match, kLoop)) {
        m.loop = match[1] == "1";
    } else if (request.compare(0, 13, "#COMMAND=open") == 0 || request.compare(0, 14, "#COMMAND=close") == 0 ||
               request.compare(0, 15, "#COMMAND=create") == 0) {
        // All three empty the selected slot, so the clip lines that follow fill it from the start.
        // Only close also ends its being active.
        m.slots[m.selected].clear();
        if (request.compare(0, 14, "#COMMAND=close") == 0 && m.active == m.selected)
            m.active = -1;
    } else if (request.compare(0, 19, "#COMMAND=stop clear") == 0) {
        ChannelRebase();
        m.speed = 0.0;
    } else if (std::regex_match(request, match, kClip) && !match[1].matched) {
        // A clip line is a quoted name with options, without a command word. Lines led by ++ do
        // not get here, and audio lines are skipped below so that a clip's sound does not lengthen
        // the timeline. The options begin with their comma, as NumberOption needs.
        const std::string options = match[3];
        if (options.find(",audio=1") != std::string::npos || match[2].str().empty())
            return;
        ChannelModelItem item;
        item.name = Unescape(match[2]);
        item.start = NumberOption(options, "start", 0);
        item.count = NumberOption(options, "count", 0);
        const auto clip = m.clips.find(item.name);
        // Without a count the clip runs from its start to its end: 100 frames from start 20 give
        // 80. An unknown clip without a count is not loaded.
        if (item.count <= 0 && clip != m.clips.end())
            item.count = clip->second.frames - item.start;
        if (item.count > 0)
            m.slots[m.selected].push_back(item);
    }
}

// Needs the model to exist; EnableChannelModel makes it before it registers the command that calls
// this.
std::vector<std::string> TestEngine::ChannelTimelineReply()
{
    std::vector<std::string> lines;
    {
        // Held for this block only, so that all figures belong to one moment and VtrModelTimeline
        // is called without it.
        std::lock_guard<std::mutex> guard(mLock);
        const ChannelModel& m = *mChannelModel;
        bool stalled = false;
        const double position = ChannelPosition(stalled);
        const std::int64_t flat = static_cast<std::int64_t>(position);
        std::int64_t clipId = 0;
        std::int64_t frameId = flat;
        std::int64_t fuid = -1;
        double fpos = 0.0;
        std::int64_t offset = 0;
        const std::vector<ChannelModelItem> items = ChannelTimeline();
        for (size_t i = 0; i < items.size(); ++i) {
            // Finds the item that holds the flat frame; the last one also takes a frame past its
            // end, which min then holds to its last. With items of 50 and 30 frames, the second
            // starting at media frame 100, flat frame 55 gives clip 2 and frame 105. Clip numbers
            // start at 1; 0 means nothing is loaded.
            if (flat < offset + items[i].count || i + 1 == items.size()) {
                clipId = static_cast<std::int64_t>(i) + 1;
                frameId = items[i].start + std::min(flat - offset, items[i].count - 1);
                fuid = items[i].fuid;
                fpos = static_cast<double>(frameId);
                break;
            }
            offset += items[i].count;
        }
        char text[512];
        std::snprintf(text, sizeof text,
                      "position flatframe=%" PRId64 ",field=%d,clipid=%" PRId64 ",frameid=%" PRId64
                      ",stalled=%d,depth=%d,chunk=%d,timecodeframe=%" PRId64 ",fuid=%" PRId64
                      ",fpos=%.3f,tod=FFFFFFFF,gst=%s",
                      flat, m.field, clipId, frameId, stalled ? 1 : 0, m.depth, m.chunk, flat, fuid, fpos,
                      TimecodeWordText(m.startTimecode < 0 ? -1 : m.startTimecode + flat, m.fps).c_str());
        lines.push_back(text);
        lines.push_back("dropinfo displayvideo=" + std::to_string(m.videoDrops) +
                        ",recordvideo=0,displayaudio=0,recordaudio=0,fnf=0,ooo=0,recordafd0=0,recordafd1=0");
        std::string peaks = "audiopeaklevels=[";
        for (size_t i = 0; i < m.peaks.size(); ++i) {
            char level[32];
            std::snprintf(level, sizeof level, "%s%g", i ? "," : "", m.peaks[i]);
            peaks += level;
        }
        lines.push_back(peaks + "]");
        lines.push_back("vtrstatus timecode=00:00:00:00,userdata=00000000,infobits=[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]");
        lines.push_back("vdcpinfo loopcount=0,speed=0,clipid=[0]");
    }
    return VtrModelTimeline(std::move(lines));
}

// A second call starts over with an empty model: clips, slots and scripted figures are gone. A
// rate of 0 or less becomes 25.
void TestEngine::EnableChannelModel(int fps)
{
    {
        // Released before the commands are registered; the handlers take it themselves when they
        // run.
        std::lock_guard<std::mutex> guard(mLock);
        mChannelModel = std::make_shared<ChannelModel>();
        mChannelModel->fps = fps > 0 ? fps : 25;
    }
    SetCommandWord("#COMMAND=gettl", [this](EngineSession& session, const std::string&) {
        session.Reply(ChannelTimelineReply());
    });
    SetCommand("#COMMAND=query videosynclocked", [this](EngineSession& session, const std::string&) {
        bool locked = true;
        {
            std::lock_guard<std::mutex> guard(mLock);
            locked = mChannelModel->locked;
        }
        session.Reply({locked ? "locked 1" : "locked 0"});
    });
    // The media files the channel knows are scanned and found without
    // this machine's file system; other names go on as before.
    SetCommandWord("#COMMAND=scanclip", [this](EngineSession& session, const std::string& arguments) {
        static const std::regex kName(R"(name=([^,]*)(,[\s\S]*)?)");
        std::smatch match;
        // A copy, so that the replies below are built and sent without the lock.
        ChannelClip clip;
        bool known = false;
        if (std::regex_match(arguments, match, kName)) {
            std::lock_guard<std::mutex> guard(mLock);
            const auto found = mChannelModel->clips.find(Unescape(match[1]));
            known = found != mChannelModel->clips.end();
            if (known)
                clip = found->second;
        }
        if (!known) {
            // The handler gets the arguments without the command word, so it is put back for the
            // builtin, which takes the whole request.
            if (mRecordModelOn)
                AnswerScan(session, arguments);
            else
                RunBuiltin(session, "#COMMAND=scanclip " + arguments);
            return;
        }
        const bool audio = arguments.find(",audio=1") != std::string::npos;
        if (audio) {
            if (clip.audioChannels <= 0)
                session.Reply({"exists=0"});
            else
                session.Reply({"exists=1,start=0,count=" + std::to_string(clip.frames * 48000 / 25) +
                               ",frequency=48000,channels=" + std::to_string(clip.audioChannels) +
                               ",bits=24,type=\"WAVE\""});
            return;
        }
        if (!clip.video)
            session.Reply({"exists=0"});
        else
            session.Reply({"exists=1,start=0,count=" + std::to_string(clip.frames) + ",framerate=" +
                           std::to_string(clip.fps) + ",type=\"MXF\",x=1920,y=1080,aspectx=16,aspecty=9,pixel=3,"
                                                      "fields=2,topfield=0"});
    });
    SetCommandWord("#COMMAND=check", [this](EngineSession& session, const std::string& arguments) {
        static const std::regex kFile(R"x(create=[01],size=[01](?:,fileformat=[^,="]+)?,file="([^"]*)"[\s\S]*)x");
        std::smatch match;
        bool known = false;
        if (std::regex_match(arguments, match, kFile)) {
            std::lock_guard<std::mutex> guard(mLock);
            known = mChannelModel->clips.count(Unescape(match[1])) > 0;
        }
        if (known)
            session.Reply({"exists=1,created=0,writable=1"});
        else if (mRecordModelOn)
            AnswerPathCheck(session, arguments);
        else
            RunBuiltin(session, "#COMMAND=check " + arguments);
    });
}

// Without a model the clip is dropped. Add clips before requests load them: a clip line without a
// count takes its length from here once, at loading.
void TestEngine::AddChannelClip(const std::string& path, const ChannelClip& clip)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mChannelModel)
        mChannelModel->clips[path] = clip;
}

void TestEngine::HoldChannelClock(bool hold)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (!mChannelModel)
        return;
    // Must come before the switch, since the two clocks count differently: the position reached
    // stays, and steps made while the clock was not held are cleared.
    ChannelRebase();
    mChannelModel->manualClock = hold;
}

// Steps are elapsed frames, not positions: 10 steps at speed 2 move 20 frames, at speed 0 none.
// They show only while the clock is held.
void TestEngine::StepChannelClock(int frames)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mChannelModel)
        mChannelModel->steppedFrames += frames;
}

// Replaces all figures together; to change one, start from GetChannelFigures. Position and speed
// are not touched, but the field is the same one a goto sets, so the later of the two counts.
void TestEngine::SetChannelFigures(const ChannelFigures& figures)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (!mChannelModel)
        return;
    mChannelModel->depth = figures.depth;
    mChannelModel->chunk = figures.chunk;
    mChannelModel->field = figures.field;
    mChannelModel->startTimecode = figures.startTimecode;
    mChannelModel->peaks = figures.peaks;
    mChannelModel->locked = figures.locked;
    mChannelModel->videoDrops = figures.videoDrops;
}

TestEngine::ChannelFigures TestEngine::GetChannelFigures()
{
    std::lock_guard<std::mutex> guard(mLock);
    ChannelFigures figures;
    if (!mChannelModel)
        return figures;
    figures.depth = mChannelModel->depth;
    figures.chunk = mChannelModel->chunk;
    figures.field = mChannelModel->field;
    figures.startTimecode = mChannelModel->startTimecode;
    figures.peaks = mChannelModel->peaks;
    figures.locked = mChannelModel->locked;
    figures.videoDrops = mChannelModel->videoDrops;
    return figures;
}

// Position, names and length are read under one lock and so fit together. The names are those of
// the timeline, so a flow item shows its media file where that is known.
TestEngine::ChannelPlayState TestEngine::ChannelState()
{
    std::lock_guard<std::mutex> guard(mLock);
    ChannelPlayState state;
    if (!mChannelModel)
        return state;
    bool stalled = false;
    state.position = ChannelPosition(stalled);
    state.stalled = stalled;
    state.speed = mChannelModel->speed;
    state.loop = mChannelModel->loop;
    state.activeSlot = mChannelModel->active;
    for (const ChannelModelItem& item : ChannelTimeline()) {
        state.names.push_back(item.name);
        state.length += item.count;
    }
    return state;
}

}  // namespace qemtest
