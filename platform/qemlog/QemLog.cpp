/*
 * Turns the entries of two logs, QemCore::Log and GlobalOmekLog, into one Entry form and hands
 * them out in the caller's thread. Deliver is the common path: the calling thread's hold may keep
 * an entry; otherwise it goes to the captures, the active handler of its log and, if switched on,
 * stderr. Media-library entries pass through DeliverOmek first, which also writes them to the ring
 * log. The sink lists are shared by all threads under one reader-writer lock, while the hold and
 * the recursion guard belong to a thread. Exceptions raised while an entry is stored or delivered
 * are swallowed, so logging does not fail its caller.
 */
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/qemlog/QemLog.h"
#include "platform/qemlog/RepeatLog.h"
#include "platform/qemlog/RingLogOmek.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

OmekLog GlobalOmekLog;

// Has its own mutex because several threads may append at once: Deliver holds the sinks' lock only
// in shared mode.
struct QemLog::Capture::State {
    mutable std::mutex mutex;
    std::vector<Entry> entries;
};

namespace {

// Process-wide sinks. Entries are delivered under a shared lock, so that a
// sink being removed is never called afterwards; registration takes the
// exclusive lock.
struct Sinks {
    std::shared_mutex mutex;
    std::vector<QemCore::LogHandlerFunction> handlers;  // last is active
    std::vector<OmekLogHandlerFunction> omekHandlers;   // last is active
    std::vector<std::shared_ptr<QemLog::Capture::State>> captures;
    // -1 prints nothing.
    int stderrLevel = -1;
};

Sinks& TheSinks()
{
    static Sinks* sinks = [] {
        auto* s = new Sinks;  // never destroyed: logging must work during static destruction
        // Read once, at the first use of the sinks. Text that is no number gives 0, which still
        // prints Core entries of level 0 and media-library errors.
        if (const char* env = std::getenv("QEMLOG_STDERR"))
            s->stderrLevel = std::atoi(env);
        return s;
    }();
    return *sinks;
}

// A handler or capture that logs while it is being called must not recurse
// into the sinks (or deadlock on the shared lock): such entries are dropped.
thread_local bool tInsideSink = false;

// The hold the calling thread's entries go to, if any (QemLog::HoldScope).
thread_local QemLog::Hold* tHold = nullptr;

std::atomic<std::uint32_t> gServerVersion{0};

void Deliver(const QemLog::Entry& entry)
{
    if (tInsideSink)
        return;
    // A kept entry stops here and reaches no sink until the hold is released. A hold already
    // released or dropped refuses it, and delivery goes on.
    if (tHold && tHold->Keep(entry))
        return;
    tInsideSink = true;
    try {
        Sinks& sinks = TheSinks();
        // Handlers run while this lock is held, so they must not add or remove a handler or
        // capture: that takes the exclusive lock and would wait for itself.
        std::shared_lock lock(sinks.mutex);
        for (const auto& capture : sinks.captures) {
            std::lock_guard<std::mutex> guard(capture->mutex);
            capture->entries.push_back(entry);
        }
        if (entry.source == QemLog::Entry::Core && !sinks.handlers.empty()) {
            // The pointers belong to the entry and are good only during the call; a handler that
            // wants the texts later must copy them.
            sinks.handlers.back()(entry.level, entry.code, entry.module.c_str(), entry.text.c_str(),
                                  entry.file.c_str(), entry.line, entry.function.c_str(), entry.time);
        }
        if (entry.source == QemLog::Entry::Omek && !sinks.omekHandlers.empty())
            sinks.omekHandlers.back()(entry.type, entry.number, entry.text.c_str(), entry.time);
        // Lower Core levels are more severe. With a value of 3, Core entries up to level 3 and
        // media-library errors are printed; from 7 on, media-library entries of every type are.
        if (sinks.stderrLevel >= 0) {
            if (entry.source == QemLog::Entry::Core && entry.level <= sinks.stderrLevel)
                std::fprintf(stderr, "[%d] %s: %s (%s:%d)\n", entry.level, entry.module.c_str(), entry.text.c_str(),
                             entry.file.c_str(), entry.line);
            else if (entry.source == QemLog::Entry::Omek && (entry.type == OmekLogError || sinks.stderrLevel >= 7))
                std::fprintf(stderr, "[omek %u] %lld %s\n", entry.type, static_cast<long long>(entry.number),
                             entry.text.c_str());
        }
    } catch (...) {
        // Logging never fails its caller.
    }
    // Reached after an exception too; if the flag stayed set, this thread's later entries would
    // all be dropped.
    tInsideSink = false;
}

// Registration of a handler in one of the sink lists; the last alive is the
// active one.
template <class Handler>
void AddHandler(std::vector<Handler>& handlers, Handler handler)
{
    Sinks& sinks = TheSinks();
    std::unique_lock lock(sinks.mutex);
    handlers.push_back(handler);
}

template <class Handler>
void RemoveHandler(std::vector<Handler>& handlers, Handler handler)
{
    Sinks& sinks = TheSinks();
    std::unique_lock lock(sinks.mutex);
    // Searches from the end, so the newest registration of a function goes first: removing A from
    // A, B, A leaves A, B. A reverse iterator's base lies one element further on, hence the step
    // before base().
    auto it = std::find(handlers.rbegin(), handlers.rend(), handler);
    if (it != handlers.rend())
        handlers.erase(std::next(it).base());
}

// start: the counter at which a timed entry began (0: it has no duration).
void DeliverOmek(unsigned type, std::int64_t number, std::string text, std::int64_t time, std::int64_t start = 0)
{
    // Deliver makes the same check, but the ring log is written before that and would still get
    // the entry.
    if (tInsideSink)
        return;
    try {
        const std::int64_t now = OmekLog::Counter();
        const std::int64_t stamp = time ? time : now;
        // A timed entry spans start to now, any other has its stamp at both ends. This comes
        // before a hold is asked, so the ring log also has the entries a hold later drops, and it
        // must come before text is moved away.
        QemLog::RingLogOmekEntry(type, number, text.c_str(), start ? start : stamp, start ? now : stamp);
        QemLog::Entry entry;
        entry.source = QemLog::Entry::Omek;
        entry.type = type;
        entry.number = number;
        entry.text = std::move(text);
        entry.time = stamp;
        Deliver(entry);
    } catch (...) {
    }
}

}  // namespace

namespace QemCore {

// Wall-clock time, unlike OmekLog::Counter(), so the time fields of Core and media-library entries
// can't be compared with each other.
LogTime LogNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void Log(int level, int code, const char* module, const char* text, const char* file, int line, const char* function,
         LogTime time)
{
    if (tInsideSink)
        return;
    try {
        QemLog::Entry entry;
        entry.source = QemLog::Entry::Core;
        entry.level = level;
        entry.code = code;
        entry.module = module ? module : "";
        entry.text = text ? text : "";
        entry.file = file ? file : "";
        entry.line = line;
        entry.function = function ? function : "";
        // A time of 0 means the caller gave none.
        entry.time = time ? time : LogNow();
        Deliver(entry);
    } catch (...) {
    }
}

SetLogHandler::SetLogHandler(LogHandlerFunction handler) : mHandler(handler)
{
    // A null handler is not registered, so the one active before stays active, and the destructor
    // has nothing to remove.
    if (handler)
        AddHandler(TheSinks().handlers, handler);
}

SetLogHandler::~SetLogHandler()
{
    if (mHandler)
        RemoveHandler(TheSinks().handlers, mHandler);
}

}  // namespace QemCore

// ---------------------------------------------------------------------------

void OmekLog::Log(unsigned type, std::int64_t number, const char* text)
{
    DeliverOmek(type, number, text ? text : "", 0);
}

void OmekLog::Logf(unsigned type, std::int64_t number, const char* format, ...)
{
    if (!format)
        return;
    char small[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A formatting error drops the entry.
    if (n < 0)
        return;
    // n does not count the closing zero: 511 characters still fit into the buffer, while 512 need
    // the second pass with a string of 513.
    if (static_cast<size_t>(n) < sizeof small) {
        DeliverOmek(type, number, small, 0);
        return;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf has used up the argument list, so it must be started again.
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // Cuts off the closing zero that vsnprintf needed room for.
    text.resize(static_cast<size_t>(n));
    DeliverOmek(type, number, std::move(text), 0);
}

void OmekLog::LogLastError(const char* context, const char* subject)
{
    // Taken before anything else, since building the text may change errno; it is put back at the
    // end so the caller can still examine it.
    const int error = errno;
    char buffer[256];
    // The returned pointer need not be buffer, so only message may be read.
    const char* message = strerror_r(error, buffer, sizeof buffer);  // GNU form
    std::string text = std::string(context ? context : "?") + " failed: " + message + " (" + std::to_string(error) + ")";
    if (subject && *subject)
        text += std::string(" [") + subject + "]";
    DeliverOmek(OmekLogError, error, std::move(text), 0);
    errno = error;
}

std::int64_t OmekLog::Counter()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so differences between two
    // values are real durations.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void OmekLog::Stamp(unsigned type, std::int64_t number, const char* text, std::int64_t counter)
{
    // A ring-log record runs from the stamp to now.
    DeliverOmek(type, number, text ? text : "", counter ? counter : Counter(), counter);
}

std::int64_t OmekLog::Elapsed(unsigned type, const char* text, std::int64_t counter)
{
    // With a counter of 1000 and a present value of 1250, the entry's number and the result are
    // 250, and the ring-log record runs from 1000 to 1250.
    const std::int64_t elapsed = Counter() - counter;
    DeliverOmek(type, elapsed, text ? text : "", 0, counter);
    return elapsed;
}

std::int64_t OmekLog::Delta(unsigned type, const char* text)
{
    // One value per thread, shared by all types and texts. Calls at 5000 and 5300 give 0 and then
    // 300, whatever each of them logs; on the first call, start is 0 and the record has no
    // duration.
    thread_local std::int64_t previous = 0;
    const std::int64_t now = Counter();
    const std::int64_t delta = previous ? now - previous : 0;
    const std::int64_t start = previous;
    previous = now;
    DeliverOmek(type, delta, text ? text : "", now, start);
    return delta;
}

void OmekLog::SetServerVersion(std::uint32_t version)
{
    gServerVersion = version;
    QemLog::RingLogOmekServerVersion(version);
}

std::uint32_t OmekLog::ServerVersion() const
{
    return gServerVersion;
}

SetOmekLogHandler::SetOmekLogHandler(OmekLogHandlerFunction handler) : mHandler(handler)
{
    if (handler)
        AddHandler(TheSinks().omekHandlers, handler);
}

SetOmekLogHandler::~SetOmekLogHandler()
{
    if (mHandler)
        RemoveHandler(TheSinks().omekHandlers, mHandler);
}

// Keeps the mask for Mask() and opens nothing; entries reach the sinks with or without a
// connection.
OmekLogConnection::OmekLogConnection(const char* name, unsigned mask, bool, bool, const char*) : mMask(mask)
{
    (void)name;
}

OmekLogConnection::~OmekLogConnection() = default;

// ---------------------------------------------------------------------------

namespace QemLog {

Capture::Capture() : mState(std::make_shared<State>())
{
    Sinks& sinks = TheSinks();
    std::unique_lock lock(sinks.mutex);
    // The list and the capture share the state, and entries are recorded from here on.
    sinks.captures.push_back(mState);
}

Capture::~Capture()
{
    Sinks& sinks = TheSinks();
    // Waits for deliveries in progress, so no entry is added once the destructor has returned.
    std::unique_lock lock(sinks.mutex);
    sinks.captures.erase(std::remove(sinks.captures.begin(), sinks.captures.end(), mState), sinks.captures.end());
}

std::vector<Entry> Capture::Entries() const
{
    std::lock_guard<std::mutex> guard(mState->mutex);
    // Returns a copy made under the lock. The query methods search such a copy, so entries
    // arriving meanwhile don't disturb them.
    return mState->entries;
}

std::vector<std::string> Capture::OmekTexts(unsigned type) const
{
    std::vector<std::string> texts;
    // The type is compared as a whole value, not as a mask: asking for 96 finds neither warnings
    // (32) nor failures (64).
    for (const Entry& e : Entries())
        if (e.source == Entry::Omek && (type == 0 || e.type == type))
            texts.push_back(e.text);
    return texts;
}

std::vector<std::string> Capture::CoreTexts() const
{
    std::vector<std::string> texts;
    for (const Entry& e : Entries())
        if (e.source == Entry::Core)
            texts.push_back(e.text);
    return texts;
}

bool Capture::Has(const std::string& text) const
{
    for (const Entry& e : Entries())
        if (e.text == text)
            return true;
    return false;
}

bool Capture::HasPart(const std::string& part) const
{
    for (const Entry& e : Entries())
        if (e.text.find(part) != std::string::npos)
            return true;
    return false;
}

void Capture::Clear()
{
    std::lock_guard<std::mutex> guard(mState->mutex);
    mState->entries.clear();
}

}  // namespace QemLog

// ---------------------------------------------------------------------------
// Holds

namespace QemLog {

namespace {

bool IsFailureOrWarning(const Entry& entry)
{
    // More severe entries have lower levels, so this takes in warnings and everything worse.
    if (entry.source == Entry::Core)
        return entry.level <= QemCore::LogWarning;
    return entry.type == OmekLogError || entry.type == OmekLogWarning;
}

}  // namespace

Hold::~Hold()
{
    // Entries still held are delivered, not lost; call Drop first to discard them.
    Release();
}

bool Hold::Keep(const Entry& entry)
{
    std::lock_guard<std::mutex> guard(mMutex);
    if (!mHolding)
        return false;
    // Past the limit an entry is only counted. The result is still true, so it doesn't slip
    // through to the sinks ahead of the entries kept before it.
    if (static_cast<int>(mEntries.size()) < MaxEntries)
        mEntries.push_back(entry);
    else
        ++mLeftOut;
    return true;
}

std::string Hold::Failures() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    std::string texts;
    // Covers only the entries kept; a failure that came after the limit is missing here and shows
    // only in LeftOut().
    for (const Entry& entry : mEntries)
        if (IsFailureOrWarning(entry))
            texts += entry.text + "\n";
    return texts;
}

std::string Hold::FirstFailure() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    const auto first = std::find_if(mEntries.begin(), mEntries.end(), IsFailureOrWarning);
    return first != mEntries.end() ? first->text : std::string();
}

bool Hold::HasFailures() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return std::any_of(mEntries.begin(), mEntries.end(), IsFailureOrWarning);
}

int Hold::Count() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return static_cast<int>(mEntries.size());
}

int Hold::LeftOut() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mLeftOut;
}

void Hold::Release()
{
    std::vector<Entry> entries;
    {
        // The lock ends before delivery because Deliver may ask this very hold to keep the entry,
        // which would lock the mutex again. With mHolding already false, that request is refused
        // and the entry reaches the sinks. A second Release finds nothing to deliver.
        std::lock_guard<std::mutex> guard(mMutex);
        mHolding = false;
        entries.swap(mEntries);
        mLeftOut = 0;
    }
    // Through the hold the releasing thread is attached to, if that one
    // still holds.
    for (const Entry& entry : entries)
        Deliver(entry);
}

void Hold::Drop()
{
    std::lock_guard<std::mutex> guard(mMutex);
    // Entries logged from now on pass straight through; only those held so far are discarded.
    mHolding = false;
    mEntries.clear();
    mLeftOut = 0;
}

HoldScope::HoldScope(std::shared_ptr<Hold> hold) : mHold(std::move(hold)), mPrevious(tHold)
{
    // A null hold leaves the thread's present one in force. The scope's shared pointer keeps the
    // hold alive while tHold points to it.
    if (mHold)
        tHold = mHold.get();
}

HoldScope::~HoldScope()
{
    // Restores the outer scope's hold. The variable belongs to the thread, so a scope must end on
    // the thread that opened it, inner scopes before outer ones.
    tHold = mPrevious;
}

}  // namespace QemLog
