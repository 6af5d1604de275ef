// The content core's log front: every class of the content core reports
// through cms::Log::Write with a text, a category ("system", "NODE", "peer",
// "P2P", ...) and a level. Lines go to QemCore::Log under the module text
// "libbrowser : " followed by the category.
//
// The log object exists from static initialisation until the last unit that
// includes this header is torn down (a counter in every such unit); a write
// before or after that is dropped.
#pragma once

#include <QString>

#include <string>

namespace cms {

// Levels of cms::Log, most severe first.
enum class LogLevel : int {
    Critical = 0,
    Warning = 1,
    Hint = 2,
    Log = 3,
    Debug = 4,
    ExtraDebug = 5,
};

class Log {
public:
    // Levels above 5 (compared as unsigned, so negative ones too) are
    // dropped; so is everything while the log object does not exist.
    static void Write(const QString& text, const QString& category, int level);
    static void Write(const QString& text, const QString& category, LogLevel level)
    {
        Write(text, category, static_cast<int>(level));
    }
    // Writes one line through QemCore::Log, whatever the log object's state.
    static void WriteImpl(const QString& text, const QString& category, int level);
    // The peer network's log handler: a level text starting with "E" is a
    // warning, with "C" critical; anything else (also an empty text) is Log.
    static void WriteP2P(const std::string& level, const std::string& message);

    // The highest level that is written.
    static constexpr unsigned Threshold = 5;

private:
    friend class LogLifetime;
    Log() = default;
};

// Counts the units that use the log in and out: the first one in creates the
// log object, the last one out deletes it.
class LogLifetime {
public:
    LogLifetime();
    ~LogLifetime();
    LogLifetime(const LogLifetime&) = delete;
    LogLifetime& operator=(const LogLifetime&) = delete;
};

namespace {
const LogLifetime sLogLifetime;
}

}  // namespace cms
