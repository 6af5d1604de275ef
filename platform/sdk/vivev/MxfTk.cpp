/*
 * Holds the process-wide state of the kit: whether it is started, the errors callers can fetch,
 * and the switches and records of the test functions. The detail functions consult the switches
 * and record each entry and write, while the test functions set them and read the records back.
 * All of this sits behind one non-recursive lock, so code that already holds it logs directly and
 * uses AddErrorLocked, never Error. Flush progress has a lock of its own: a writer reads
 * FlushProgress, finds no room, and passes that count to WaitFlushProgress, which
 * NoteFlushProgress wakes.
 */
#include "platform/sdk/vivev/mxf_tk.h"

#include "platform/qemlog/OmekLog.h"
#include "platform/sdk/vivev/MxfTkKit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

namespace opencube {
namespace mxf_tk_2_7 {
namespace {

#define MXF_TK_SOURCE "vrel/platform/mxf_tk: "

struct Entry {
    int code;
    std::u16string text;
};

// Every field is read and written under lock. The initial values let all calls through; the
// refuse, busy and hold switches change that only when a test sets them.
struct Kit {
    std::mutex lock;
    bool started = false;
    bool refuseInit = false;
    bool refuseClose = false;
    int initCalls = 0;
    int closeCalls = 0;
    std::vector<Entry> errors;
    // Number of coming writes still to be refused; WriteAllowed counts it down.
    int refuseWrites = 0;
    bool refuseAllWrites = false;
    bool flushBusy = false;
    bool holdHeaders = false;
    bool p2FrameWrapped = false;
    // A multiset, so an entry queued twice fails on two calls.
    std::multiset<std::string> failNext;
    std::string trace;
    int openFiles = 0;
    std::vector<std::pair<std::string, int>> writes;
};

Kit& TheKit()
{
    // Built on first use, which the language makes thread-safe, so it does not depend on the order
    // in which static objects of other sources are built.
    static Kit kit;
    return kit;
}

// The flush threads' progress, apart from the kit's lock: a writer that
// waits for room must not hold up the error list and the trace.
struct Progress {
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t count = 0;
    std::atomic<int> waiting{0};
};

Progress& TheProgress()
{
    static Progress progress;
    return progress;
}

// A private copy of the errors with a reading position. Later errors or a Reset of the handler do
// not alter a list already handed out, and no lock is needed to walk it.
class ErrorList : public I_mxf_error_list {
public:
    explicit ErrorList(std::vector<Entry> entries) : mEntries(std::move(entries)) {}
    void Restart() override { mNext = 0; }
    // Returns false at the end or for a null argument, without moving on. An empty text is given
    // as null, and a text pointer is valid until Release.
    bool Next(int* code, const char16_t** text) override
    {
        if (!code || !text || mNext >= mEntries.size())
            return false;
        *code = mEntries[mNext].code;
        *text = mEntries[mNext].text.empty() ? nullptr : mEntries[mNext].text.c_str();
        ++mNext;
        return true;
    }
    // The caller owns the list and ends it here, so it must come from new and not be touched
    // afterwards.
    void Release() override { delete this; }

private:
    std::vector<Entry> mEntries;
    std::size_t mNext = 0;
};

class ErrorHandler : public I_mxf_error_handler {
public:
    bool HasErrors() const override
    {
        std::lock_guard<std::mutex> guard(TheKit().lock);
        return !TheKit().errors.empty();
    }
    I_mxf_error_list* GetErrorList() override
    {
        std::lock_guard<std::mutex> guard(TheKit().lock);
        return new (std::nothrow) ErrorList(TheKit().errors);
    }
    void Reset() override
    {
        std::lock_guard<std::mutex> guard(TheKit().lock);
        TheKit().errors.clear();
    }
};

// The caller must hold the kit's lock. Going through unsigned char keeps a byte such as 0xE9 at
// 0x00E9; a signed char would extend it to 0xFFE9.
void AddErrorLocked(Kit& kit, int code, const char* text)
{
    std::u16string wide;
    for (const char* p = text; *p; ++p)
        wide.push_back(char16_t(static_cast<unsigned char>(*p)));
    kit.errors.push_back({code, wide});
}

}  // namespace

namespace detail {

// The source line doubles as the error code. The call takes the kit's lock itself, after logging,
// so it must not be made with that lock held.
void Error(int line, const char* entry, const char* text)
{
    char message[512];
    std::snprintf(message, sizeof message, MXF_TK_SOURCE "%s - %s", entry, text);
    GlobalOmekLog.Log(OmekLogError, line, message);
    std::lock_guard<std::mutex> guard(TheKit().lock);
    // sizeof counts the closing zero, hence the 1 taken off: the 22 characters of the prefix are
    // skipped, and the list gets only "entry - text".
    AddErrorLocked(TheKit(), line, message + sizeof(MXF_TK_SOURCE) - 1);
}

// Logs at the same level as Error but adds nothing to the error list, so HasErrors is unaffected.
void Warn(int line, const char* entry, const char* text)
{
    char message[512];
    std::snprintf(message, sizeof message, MXF_TK_SOURCE "%s - %s", entry, text);
    GlobalOmekLog.Log(OmekLogError, line, message);
}

// Appends the entry's name to the trace, separated by spaces, and returns false if a failure was
// queued for it. The inner block releases the lock before Error takes it again; calling Error
// inside would deadlock.
bool Enter(const char* entry)
{
    {
        std::lock_guard<std::mutex> guard(TheKit().lock);
        Kit& kit = TheKit();
        if (!kit.trace.empty())
            kit.trace += ' ';
        kit.trace += entry;
        auto found = kit.failNext.find(entry);
        if (found == kit.failNext.end())
            return true;
        // Erasing by iterator removes one queued failure; erasing by name would drop all those for
        // this entry.
        kit.failNext.erase(found);
    }
    Error(__LINE__, entry, "failure injected");
    return false;
}

bool WriteAllowed()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    Kit& kit = TheKit();
    // Tested before the countdown, so a blanket refusal uses none of it up. With refuseWrites at 2
    // and no blanket refusal, two calls return false and the third true.
    if (kit.refuseAllWrites)
        return false;
    if (kit.refuseWrites > 0) {
        --kit.refuseWrites;
        return false;
    }
    return true;
}

void RecordWrite(const char* file, int stream, int size)
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    Kit& kit = TheKit();
    // Bounds the memory of a long run: writes beyond the first 100000 are not recorded. The key
    // joins file and stream, as in "a.mxf#2", and Writes builds the same form.
    if (kit.writes.size() < 100000)
        kit.writes.emplace_back(std::string(file ? file : "") + "#" + std::to_string(stream), size);
}

bool FlushForcedBusy()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    return TheKit().flushBusy;
}

bool HeadersHeld()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    return TheKit().holdHeaders;
}

bool P2FrameWrapped()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    return TheKit().p2FrameWrapped;
}

// The count changes under the lock, so a waiter cannot miss it between testing the count and
// falling asleep. Notifying after the unlock lets the woken thread take the lock at once.
void NoteFlushProgress()
{
    Progress& p = TheProgress();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        ++p.count;
    }
    p.changed.notify_all();
}

void PackagesQueued(int count)
{
    TheProgress().waiting += count;
}

void FileOpened()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    ++TheKit().openFiles;
}

void FileClosed()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    --TheKit().openFiles;
}

bool Started()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    return TheKit().started;
}

}  // namespace detail

// Counts the call even when it is refused, and succeeds again if the kit is already started. The
// lock is held throughout, hence the direct log calls and AddErrorLocked.
bool InitMXF_TK2(const char* programFolder)
{
    Kit& kit = TheKit();
    std::lock_guard<std::mutex> guard(kit.lock);
    ++kit.initCalls;
    if (!programFolder) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, MXF_TK_SOURCE "InitMXF_TK2 - !programFolder");
        AddErrorLocked(kit, 1, "no program folder");
        return false;
    }
    if (kit.refuseInit) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, MXF_TK_SOURCE "InitMXF_TK2 - start refused");
        AddErrorLocked(kit, 2, "kit start refused");
        return false;
    }
    kit.started = true;
    return true;
}

bool GetMxfErrorHandlerInterface(I_mxf_error_handler** handler)
{
    if (!handler) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, MXF_TK_SOURCE "GetMxfErrorHandlerInterface - !handler");
        return false;
    }
    // One handler for the whole process, kept here and not to be deleted by the caller. It holds
    // no state of its own and also answers before the kit is started.
    static ErrorHandler theHandler;
    *handler = &theHandler;
    return true;
}

// Fails when the kit is not started, so a second close in a row returns false. The failure is
// logged but not listed, and errors already listed remain readable after closing.
bool CloseMXF_TK()
{
    Kit& kit = TheKit();
    std::lock_guard<std::mutex> guard(kit.lock);
    ++kit.closeCalls;
    if (!kit.started || kit.refuseClose) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, MXF_TK_SOURCE "CloseMXF_TK - kit not started or end refused");
        return false;
    }
    kit.started = false;
    return true;
}

// Converts exactly count bytes to the same code values; it neither stops at a zero nor adds one,
// so the caller includes the terminator in count if it wants it.
bool mxfunc28(char16_t* destination, const char* source, int count)
{
    if (!destination || !source || count < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, MXF_TK_SOURCE "mxfunc28 - invalid parameters");
        return false;
    }
    for (int i = 0; i < count; ++i)
        destination[i] = char16_t(static_cast<unsigned char>(source[i]));
    return true;
}

// Code units above 0xFF become '?': 0x20AC is replaced, while 0x00E9 is kept as the byte 0xE9. As
// in mxfunc28, no terminator is added.
bool mxfunc29(char* destination, const char16_t* source, int count)
{
    if (!destination || !source || count < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, MXF_TK_SOURCE "mxfunc29 - invalid parameters");
        return false;
    }
    for (int i = 0; i < count; ++i)
        destination[i] = source[i] > 0xFF ? '?' : char(source[i]);
    return true;
}

std::uint64_t FlushProgress()
{
    Progress& p = TheProgress();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.count;
}

// Returns at once if the count already differs from seen, so progress made since the caller read
// it is not lost. A wait of zero or less only polls. After a timeout the result equals seen, which
// is how the caller tells the two apart.
std::uint64_t WaitFlushProgress(std::uint64_t seen, std::int64_t waitMicroseconds)
{
    Progress& p = TheProgress();
    std::unique_lock<std::mutex> guard(p.lock);
    if (waitMicroseconds > 0)
        p.changed.wait_for(guard, std::chrono::microseconds(waitMicroseconds), [&] { return p.count != seen; });
    return p.count;
}

namespace test {
void SetRefuseInit(bool refuse)
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    TheKit().refuseInit = refuse;
}
void SetRefuseClose(bool refuse)
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    TheKit().refuseClose = refuse;
}
void AddError(int code, const std::u16string& text)
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    TheKit().errors.push_back({code, text});
}
int InitCalls()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    return TheKit().initCalls;
}
int CloseCalls()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    return TheKit().closeCalls;
}
bool IsStarted()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    return TheKit().started;
}
void RefuseWrites(int count)
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    TheKit().refuseWrites = count;
}
void SetRefuseAllWrites(bool refuse)
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    TheKit().refuseAllWrites = refuse;
}
void SetFlushBusy(bool busy)
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    TheKit().flushBusy = busy;
}
void SetHoldHeaders(bool hold)
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    TheKit().holdHeaders = hold;
}
void SetP2FrameWrapped(bool frameWrapped)
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    TheKit().p2FrameWrapped = frameWrapped;
}
void FailNext(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    TheKit().failNext.insert(entry);
}
std::string Trace()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    return TheKit().trace;
}
// Gives the sizes for one stream of one file in the order they were recorded.
std::vector<int> Writes(const std::string& file, int stream)
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    const std::string key = file + "#" + std::to_string(stream);
    std::vector<int> sizes;
    for (const auto& w : TheKit().writes)
        if (w.first == key)
            sizes.push_back(w.second);
    return sizes;
}
int OpenFiles()
{
    std::lock_guard<std::mutex> guard(TheKit().lock);
    return TheKit().openFiles;
}
int PackagesWaiting()
{
    return TheProgress().waiting.load();
}
// Leaves openFiles, the flush count and the number of waiting packages as they are; they follow
// files and threads that may still be active.
void Reset()
{
    Kit& kit = TheKit();
    std::lock_guard<std::mutex> guard(kit.lock);
    kit.started = kit.refuseInit = kit.refuseClose = false;
    kit.initCalls = kit.closeCalls = 0;
    kit.errors.clear();
    kit.refuseWrites = 0;
    kit.refuseAllWrites = kit.flushBusy = kit.holdHeaders = kit.p2FrameWrapped = false;
    kit.failNext.clear();
    kit.trace.clear();
    kit.writes.clear();
}
}  // namespace test

}  // namespace mxf_tk_2_7
}  // namespace opencube
