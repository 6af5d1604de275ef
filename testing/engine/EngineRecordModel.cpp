// The test engine's record model: recorded-frame readings, slave record
// presets, read-only folders, refused folder creation and volume figures,
// and from this machine's file system prefix counts and meta clips written
// where they are named. It is off until a test enables it, and it answers
// only the requests it models; the rest go to the built-in grammar
// unchanged.
#include "testing/engine/TestEngine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>

namespace qemtest {

namespace {

// A backslash and three octal digits (the first 0-3) stand for one byte.
std::string Unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool escape = text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
                            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7';
        if (!escape) {
            out += text[i];
            continue;
        }
        out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
        i += 3;
    }
    return out;
}

template <typename T>
T NextReading(const std::vector<T>& readings, size_t& reads)
{
    const size_t at = std::min(reads, readings.size() - 1);
    ++reads;
    return readings[at];
}

}  // namespace

void TestEngine::EnableRecordModel()
{
    bool channel = false;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mRecordModelOn = true;
        channel = mChannelModel != nullptr;
    }
    SetCommand("#COMMAND=recinfo", [this](EngineSession& session, const std::string&) {
        int frames = 0;
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mRecordModel.fromChannel && mChannelModel) {
                // What the running timeline has passed; all of it once it
                // stands at its end.
                bool atEnd = false;
                const double position = ChannelPosition(atEnd);
                std::int64_t length = 0;
                for (const ChannelModelItem& item : ChannelTimeline())
                    length += item.count;
                frames = static_cast<int>(atEnd ? length : static_cast<std::int64_t>(position));
            } else {
                frames = NextReading(mRecordModel.frames, mRecordModel.frameReads);
            }
        }
        session.Reply({"1000 2 " + std::to_string(frames) + " 4000 5 6000,ooo=0,recordafd0=0,recordafd1=0"});
    });
    SetCommand("#COMMAND=query vtremulationrecpreset", [this](EngineSession& session, const std::string&) {
        int preset = 0;
        {
            std::lock_guard<std::mutex> guard(mLock);
            preset = NextReading(mRecordModel.presets, mRecordModel.presetReads);
        }
        session.Reply({"recpreset " + std::to_string(preset)});
    });
    // The playback channel's path checks and scans hand on to these.
    if (!channel)
        SetCommandWord("#COMMAND=check", [this](EngineSession& session, const std::string& arguments) {
            AnswerPathCheck(session, arguments);
        });
    // A meta clip is written where it is named.
    SetCommandWord("#COMMAND=writeomc", [](EngineSession& session, const std::string& arguments) {
        static const std::regex kWrite(R"x(slot=-?\d+,overwrite=[01],name="([^"]*)")x");
        std::smatch match;
        if (!std::regex_match(arguments, match, kWrite)) {
            session.Fail(" bad meta clip request");
            return;
        }
        std::FILE* file = std::fopen(Unescaped(match[1]).c_str(), "wb");
        if (!file) {
            session.Fail(" cannot write the meta clip");
            return;
        }
        std::fclose(file);
        session.Reply({});
    });
    if (!channel)
        SetCommandWord("#COMMAND=scanclip",
                       [this](EngineSession& session, const std::string& arguments) { AnswerScan(session, arguments); });
}

void TestEngine::SetRecordedFrames(std::vector<int> readings)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRecordModel.frames = readings.empty() ? std::vector<int>{-1} : std::move(readings);
    mRecordModel.frameReads = 0;
}

void TestEngine::RecordFromChannel()
{
    std::lock_guard<std::mutex> guard(mLock);
    mRecordModel.fromChannel = true;
}

void TestEngine::SetSlaveRecPresets(std::vector<int> presets)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRecordModel.presets = presets.empty() ? std::vector<int>{-1} : std::move(presets);
    mRecordModel.presetReads = 0;
}

void TestEngine::SetReadOnlyFolder(const std::string& path)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRecordModel.readOnly.insert(path);
}

void TestEngine::RefuseFolderCreation(const std::string& path)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRecordModel.refused.insert(path);
}

void TestEngine::AddServerFolder(const std::string& path)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRecordModel.server.insert(path);
}

void TestEngine::SetVolumeFigures(std::int64_t used, std::int64_t free)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRecordModel.used = used;
    mRecordModel.free = free;
}

void TestEngine::AnswerPathCheck(EngineSession& session, const std::string& arguments)
{
    static const std::regex kCheck(R"x(create=([01]),size=([01])(?:,fileformat=[^,="]+)?,(folder|file)="([^"]*)"[\s\S]*)x");
    std::smatch match;
    if (!std::regex_match(arguments, match, kCheck)) {
        RunBuiltin(session, "#COMMAND=check " + arguments);
        return;
    }
    const bool create = match[1] == "1";
    const bool size = match[2] == "1";
    const bool folder = match[3] == "folder";
    const std::string path = Unescaped(match[4]);
    bool readOnly = false, refused = false, server = false;
    std::int64_t used = -1, free = -1;
    {
        std::lock_guard<std::mutex> guard(mLock);
        readOnly = folder && mRecordModel.readOnly.count(path) > 0;
        refused = folder && create && mRecordModel.refused.count(path) > 0;
        server = folder && mRecordModel.server.count(path) > 0;
        used = mRecordModel.used;
        free = mRecordModel.free;
    }
    std::error_code error;
    const bool exists = readOnly || server || (folder && std::filesystem::is_directory(path, error));
    const std::string figures = size && folder && used >= 0 && exists
                                    ? ",used=" + std::to_string(used) + ",free=" + std::to_string(free)
                                    : std::string();
    if (readOnly)
        session.Reply({"exists=1,created=0,writable=0" + figures});
    else if (refused && !exists)
        session.Reply({"exists=0,created=0,writable=0"});
    else if (!figures.empty() || server)
        session.Reply({"exists=1,created=0,writable=1" + figures});
    else
        RunBuiltin(session, "#COMMAND=check " + arguments);
}

void TestEngine::AnswerScan(EngineSession& session, const std::string& arguments)
{
    static const std::regex kPrefix(R"(name=([^,]*),checkprefix=1(,[\s\S]*)?)");
    std::smatch match;
    if (!std::regex_match(arguments, match, kPrefix)) {
        RunBuiltin(session, "#COMMAND=scanclip " + arguments);
        return;
    }
    namespace fs = std::filesystem;
    const fs::path prefix(Unescaped(match[1]));
    const std::string start = prefix.filename().string();
    // The clips whose names begin with the prefix: files that differ only in
    // their extensions (a clip and its meta clip) are one clip.
    std::set<std::string> clips;
    std::error_code error;
    for (fs::directory_iterator it(prefix.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, start.size(), start) == 0)
            clips.insert(name.substr(0, name.find('.', start.size())));
    }
    session.Reply({"exists=1,count=" + std::to_string(clips.size())});
}

void TestEngine::RunBuiltin(EngineSession& session, const std::string& request)
{
    for (const auto& builtin : mPrefixBuiltins) {
        if (request.compare(0, builtin.first.size(), builtin.first) == 0) {
            builtin.second(session, request.substr(builtin.first.size()));
            return;
        }
    }
    for (const auto& builtin : mBuiltins) {
        std::smatch match;
        if (request.compare(0, builtin.literal.size(), builtin.literal) == 0 &&
            std::regex_match(request, match, builtin.pattern)) {
            builtin.handler(session, match);
            return;
        }
    }
    {
        std::lock_guard<std::mutex> guard(mLock);
        mUnmatched.push_back(request);
    }
    session.Fail(" unknown command");
}

}  // namespace qemtest
