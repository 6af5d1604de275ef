// The test engine's VTR: a tape with its reel name, the status words of an
// RS-422 deck and a timecode that runs while the deck plays or records.
// The transport effects of the client move it; the status replies report it.
#include "testing/engine/TestEngine.h"

#include <cstdio>
#include <regex>

namespace qemtest {

// The deck's state, with no ticking clock: the position is worked out on demand from frame, since
// and speed. It has no lock of its own, so the engine's methods hold mLock around each use.
struct TestEngine::VtrModel {
    // Empty means that no tape is in the deck.
    std::string reel;
    int fps = 25;
    bool local = false;
    bool playing = false;
    bool recording = false;
    bool standby = false;
    // A factor on fps: 1.0 is normal play, 0.0 stands still.
    double speed = 0.0;
    // The position when the deck last changed its motion, and when that was.
    std::int64_t frame = 0;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::vector<std::string> effects;

    // Adds the frames run since the last change of motion: frame 100 at 25 fps and speed 1.0 gives
    // 150 after two seconds. The result does not go below 0.
    std::int64_t Now() const
    {
        if (speed == 0.0)
            return frame;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
        const std::int64_t now = frame + static_cast<std::int64_t>(seconds * fps * speed);
        return now < 0 ? 0 : now;
    }
    void Move(double newSpeed)
    {
        // The position has to be taken first, while since and speed still describe the old motion;
        // otherwise the frames run so far would be lost or counted at the new speed.
        frame = Now();
        since = std::chrono::steady_clock::now();
        speed = newSpeed;
    }
    std::vector<int> Words() const
    {
        std::vector<int> words(16, 0);
        words[0] = (local ? 0x01 : 0) | (reel.empty() ? 0x20 : 0);
        // The bits add up: a deck recording in standby gives 0x01 + 0x02 + 0x80 = 131, a stopped
        // one out of standby 0x20 = 32.
        words[1] = (playing ? 0x01 : 0) | (recording ? 0x02 : 0) | (!playing ? 0x20 : 0) | (standby ? 0x80 : 0);
        return words;
    }
    std::string Timecode() const
    {
        const std::int64_t f = Now();
        char text[32];
        // Hours wrap at 24: at 25 fps frame 2251532 is 25 h 1 min 1 s and 7 frames, and reads
        // 01:01:01:07.
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(f / (3600LL * fps) % 24),
                      static_cast<long long>(f / (60LL * fps) % 60), static_cast<long long>(f / fps % 60),
                      static_cast<long long>(f % fps));
        return text;
    }
    std::int64_t FramesOf(const std::string& timecode) const
    {
        int h = 0, m = 0, s = 0, f = 0;
        char separator = 0;
        // One character of any kind may stand before the frames. Text that does not parse gives
        // the stored frame, so the position stays put.
        if (std::sscanf(timecode.c_str(), "%d:%d:%d%c%d", &h, &m, &s, &separator, &f) != 5)
            return frame;
        return ((h * 60LL + m) * 60 + s) * fps + f;
    }
};

// Replaces the whole model, so motion, standby, local control and the list of effects start afresh
// with each tape.
void TestEngine::VtrInsertTape(const std::string& reel, std::int64_t frame, int fps)
{
    std::lock_guard<std::mutex> guard(mLock);
    auto model = std::make_shared<VtrModel>();
    model->reel = reel;
    model->frame = frame;
    // A rate of 0 or less becomes 25, which keeps Timecode from dividing by zero.
    model->fps = fps > 0 ? fps : 25;
    mVtrModel = model;
}

// Stops the deck where it is and empties the reel. The model itself stays, so status replies go on
// and report a deck without tape.
void TestEngine::VtrEjectTape()
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mVtrModel) {
        mVtrModel->Move(0.0);
        mVtrModel->reel.clear();
        mVtrModel->playing = mVtrModel->recording = false;
    }
}

void TestEngine::VtrSetLocal(bool local)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mVtrModel)
        mVtrModel->local = local;
}

std::string TestEngine::VtrReel()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mVtrModel ? mVtrModel->reel : std::string();
}

std::vector<int> TestEngine::VtrStatusWords()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mVtrModel ? mVtrModel->Words() : std::vector<int>();
}

// Gives -1 while there is no model, since 0 is a valid position.
std::int64_t TestEngine::VtrFrame()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mVtrModel ? mVtrModel->Now() : -1;
}

std::vector<std::string> TestEngine::VtrEffects()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mVtrModel ? mVtrModel->effects : std::vector<std::string>();
}

// Moves the deck as a client's effect request asks. The request may come with or without its
// command word; names not listed below change nothing but the list of effects.
void TestEngine::VtrModelEffect(const std::string& request)
{
    std::lock_guard<std::mutex> guard(mLock);
    VtrModel* vtr = mVtrModel.get();
    if (!vtr)
        return;
    const std::string prefix = "#COMMAND=effect ";
    const std::string effect = request.compare(0, prefix.size(), prefix) == 0 ? request.substr(prefix.size()) : request;
    // Added before the checks below, so VtrEffects also shows what the deck ignored.
    vtr->effects.push_back(effect);
    // A deck under local control or without a tape ignores the remote.
    if (vtr->local || vtr->reel.empty())
        return;
    const std::string name = effect.substr(0, effect.find(','));
    static const std::regex timecode(R"(timecode=(\d\d:\d\d:\d\d[:;.,]\d\d))");
    std::smatch match;
    if (name == "vtrplay") {
        vtr->Move(1.0);
        vtr->playing = true;
        vtr->recording = false;
    } else if (name == "vtrrecord" || name == "vtrautoedit" || name == "vtreditonoff") {
        vtr->Move(1.0);
        vtr->playing = vtr->recording = true;
    } else if (name == "vtrstop") {
        vtr->Move(0.0);
        vtr->playing = vtr->recording = false;
    } else if (name == "vtrstandbyon") {
        // Standby is a status bit alone here; it neither starts nor stops the motion.
        vtr->standby = true;
    } else if (name == "vtrstandbyoff") {
        vtr->standby = false;
    } else if ((name == "vtrgoto" || name == "vtrmoveto") && std::regex_search(effect, match, timecode)) {
        // The deck cues and stands still at the point.
        vtr->Move(0.0);
        // Set after Move, which writes the running position into frame; the other way round, the
        // new point would be carried on at the old speed.
        vtr->frame = vtr->FramesOf(match[1]);
        vtr->playing = vtr->recording = false;
    } else if (name == "vtreject") {
        vtr->Move(0.0);
        // With the reel empty, later effects are recorded but ignored until VtrInsertTape.
        vtr->reel.clear();
        vtr->playing = vtr->recording = false;
    }
}

namespace {

std::string StatusBits(const std::vector<int>& words)
{
    std::string text = "[";
    for (size_t i = 0; i < words.size(); ++i)
        text += (i ? "," : "") + std::to_string(words[i]);
    return text + "]";
}

}  // namespace

// Puts the model's status into a timeline reply: each line starting with "vtrstatus " is replaced,
// or one is added at the end if there was none. Without a model the lines pass unchanged.
std::vector<std::string> TestEngine::VtrModelTimeline(std::vector<std::string> lines)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (!mVtrModel)
        return lines;
    const std::string status = "vtrstatus timecode=" + mVtrModel->Timecode() +
                               ",userdata=00000000,infobits=" + StatusBits(mVtrModel->Words());
    bool replaced = false;
    for (std::string& line : lines)
        if (line.rfind("vtrstatus ", 0) == 0) {
            line = status;
            replaced = true;
        }
    if (!replaced)
        lines.push_back(status);
    return lines;
}

// Unlike VtrModelTimeline, this drops the given lines once there is a model and answers with three
// of its own. The status words are written with spaces, as "[ 0, 32, ... ]", where StatusBits
// writes none.
std::vector<std::string> TestEngine::VtrModelStatus(std::vector<std::string> lines)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (!mVtrModel)
        return lines;
    std::string words = "[ ";
    const std::vector<int> values = mVtrModel->Words();
    for (size_t i = 0; i < values.size(); ++i)
        words += (i ? ", " : "") + std::to_string(values[i]);
    return {"timecode " + mVtrModel->Timecode(), "userdata 00000000", words + " ]"};
}

std::vector<std::string> TestEngine::VtrModelTimecode(std::vector<std::string> lines)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (!mVtrModel)
        return lines;
    return {"timecode " + mVtrModel->Timecode(), "userdata 00000000"};
}

}  // namespace qemtest
