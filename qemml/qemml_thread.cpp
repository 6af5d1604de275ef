// Start and stop of the worker threads of a path and the events of a
// transfer.
#include "qemml/qemml_thread.h"

#include "qemml/base/qemml_log.h"
#include "qemml/qemml_driverio.h"
#include "qemml/qemml_issue.h"
#include "qemml/qemml_stages.h"
#include "platform/sv/sv.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The wait result of a thread that has not left yet.
constexpr unsigned kWaitTimeout = 0x102;

// Test controls (qemml_thread_testhooks_set).
std::mutex gHooksLock;
qemml_thread_testhooks gHooks;

struct Start {
    qemml_thread qemml_path::*record;
    int dma;  // index into dmathread, or -1
    qemml_thread_entry entry;
    const char* name;
    bool timecritical;
    const char* failure;
};

// Start order.
const Start kStarts[QEMML_WORKERS] = {
    {&qemml_path::driverthread, -1, &DriverThread, "qemml::DriverThread", true,
     "qemml_thread_start: driverthread create failed, gle=%d"},
    {&qemml_path::driverlogthread, -1, &DriverLogThread, "qemml::DriverLogThread", false,
     "qemml_thread_start: driverlogthread create failed, gle=%d"},
    {nullptr, 0, &DriverDmaThread, "qemml::DriverDmaThread", true, "qemml_thread_start: dmathread create failed, gle=%d"},
    {nullptr, 1, &DriverDmaThread, "qemml::DriverDmaThread", true, "qemml_thread_start: dmathread create failed, gle=%d"},
    {&qemml_path::issuethread, -1, &IssueThread, "qemml::IssueThread", false,
     "qemml_thread_start: issuethread create failed, gle=%d"},
    {&qemml_path::renderthread, -1, &RenderThread, "qemml::RenderThread", false,
     "qemml_thread_start: renderthread create failed, gle=%d"},
    {&qemml_path::renderapithread, -1, &RenderApiThread, "qemml::RenderApiThread", false,
     "qemml_thread_start: renderapithread create failed, gle=%d"},
    {&qemml_path::tcpipthread, -1, &TcpipThread, "qemml::TcpipThread", true,
     "qemml_thread_start: tcpipthread create failed, gle=%d"},
    {&qemml_path::softwarefinalizethread, -1, &SoftwareFinalizeThread, "qemml::SoftwareFinalizeThread", false,
     "qemml_thread_start: SoftwareFinalizeThread create failed, gle=%d"},
    {&qemml_path::softwarethread, -1, &SoftwareThread, "qemml::SoftwareThread", false,
     "qemml_thread_start: SoftwareThread create failed, gle=%d"},
    {&qemml_path::pcfthread, -1, &PCFThread, "qemml::PCFThread", false,
     "qemml_thread_start: PCFThread create failed, gle=%d"},
    {&qemml_path::deinterlacethread, -1, &DeinterlaceThread, "qemml::DeinterlaceThread", false,
     "qemml_thread_start: DeinterlaceThread create failed, gle=%d"},
    {&qemml_path::pulldownthread, -1, &PulldownThread, "qemml::PulldownThread", false,
     "qemml_thread_start: PulldownThread create failed, gle=%d"},
};

// Time-critical priority, set by the thread itself when it starts: the
// strongest weight of the normal scheduler (nice -20) where the process may
// use it, else the thread keeps normal priority and the path logs it once.
// Not a real-time class: a time-critical worker that has work for a while
// (a DMA copy, a pass whose vertical sync wait returns at once) must not
// starve the other threads of the host, among them the board's own.
void SetTimeCritical(qemml_path* path)
{
    static std::atomic<bool> refusedOnce{false};
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(self), -20) != 0 && !refusedOnce.exchange(true))
        qemml_log(path, "qemml_thread_start: time-critical priority not permitted (%s); normal priority",
                  std::strerror(errno));
}

struct Worker {
    qemml_thread qemml_path::*record;
    int dma;  // index into dmathread, or -1
    const char* word;  // the thread's word in the stop messages
};

// Join order (also the start order but for the issue thread's place).
const Worker kWorkers[] = {
    {&qemml_path::driverthread, -1, "driverthread"},
    {&qemml_path::driverlogthread, -1, "driverlogthread"},
    {nullptr, 0, "driverdmathread"},
    {nullptr, 1, "driverdmathread"},
    {&qemml_path::issuethread, -1, "issuethread"},
    {&qemml_path::renderthread, -1, "renderthread"},
    {&qemml_path::renderapithread, -1, "renderapithread"},
    {&qemml_path::tcpipthread, -1, "tcpipthread"},
    {&qemml_path::softwarefinalizethread, -1, "softwarefinalizethread"},
    {&qemml_path::softwarethread, -1, "softwarethread"},
    {&qemml_path::pcfthread, -1, "pcfthread"},
    {&qemml_path::deinterlacethread, -1, "deinterlacethread"},
    {&qemml_path::pulldownthread, -1, "pulldownthread"},
};

qemml_thread& RecordOf(qemml_path* path, const Worker& worker)
{
    return worker.dma >= 0 ? path->dmathread[worker.dma] : path->*(worker.record);
}

// The record of the worker that runs on this thread, if any.
thread_local const qemml_thread* tCurrent = nullptr;

void* ThreadProc(void* argument)
{
    qemml_thread* record = static_cast<qemml_thread*>(argument);
    tCurrent = record;
    if (record->timecritical)
        SetTimeCritical(record->path);
    const std::int64_t status = record->entry(record->path, &record->running, record->index);
    record->finished.store(1, std::memory_order_release);
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(status));
}

// Waits for the record's thread as the stop does: one second at a time,
// logging every wait that does not end it, until the thread has left.
void Join(qemml_path* path, qemml_thread& record, const char* word)
{
    for (;;) {
        // Up to a second, in short steps: a worker asleep in the board's
        // vertical sync wait is woken by cancelling that wait.
        int result = ETIMEDOUT;
        for (int step = 0; step < 100 && result == ETIMEDOUT; ++step) {
            if (path->sv && !record.finished.load(std::memory_order_acquire))
                sv_vsyncwait_cancel(path->sv);
            timespec deadline{};
            clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_nsec += 10 * 1000 * 1000;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_nsec -= 1000000000L;
                ++deadline.tv_sec;
            }
            result = pthread_timedjoin_np(record.handle, nullptr, &deadline);
        }
        if (result == 0)
            break;
        const unsigned wait = result == ETIMEDOUT ? kWaitTimeout : static_cast<unsigned>(result);
        qemml_log_error(path, "qemml_thread_stop: WaitForSingleObject(%s) failed %08x, gle=%d", word, wait, result);
        if (result != ETIMEDOUT || record.finished.load(std::memory_order_acquire)) {
            const int joined = pthread_join(record.handle, nullptr);
            if (joined != 0)
                qemml_log_error(path, "qemml_thread_stop: CloseHandle(%s) = %d, gle=%d", word, 0, joined);
            break;
        }
    }
    record.started = false;
    record.handle = pthread_t{};
}

}  // namespace

int qemml_thread_create(qemml_path* path, qemml_thread* record, qemml_thread_entry entry, const char* name, int index)
{
    record->path = path;
    record->entry = entry;
    record->name = name;
    record->index = index;
    record->running.store(1, std::memory_order_release);
    record->finished.store(0, std::memory_order_release);
    record->selfstopped.store(0, std::memory_order_release);
    // Everything the thread may read of its record is set before it runs.
    record->started = true;
    pthread_t handle{};
    const int error = pthread_create(&handle, nullptr, &ThreadProc, record);
    if (error != 0) {
        record->running.store(0, std::memory_order_release);
        record->finished.store(1, std::memory_order_release);
        record->started = false;
        return error;
    }
    record->handle = handle;
    record->threadid = static_cast<std::uint32_t>(handle);
    return 0;
}

bool qemml_thread_is_current(const qemml_thread* record)
{
    return record && tCurrent == record;
}

bool qemml_thread_on_worker(const qemml_path* path)
{
    return path && tCurrent && tCurrent->path == path;
}

bool qemml_transition_lock(qemml_path* path)
{
    if (!qemml_thread_on_worker(path)) {
        path->transitionlock.lock();
        return true;
    }
    while (!path->transitionlock.try_lock()) {
        if (!tCurrent->running.load(std::memory_order_acquire))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void qemml_transition_unlock(qemml_path* path)
{
    path->transitionlock.unlock();
}

int qemml_thread_createevents(qemml_path* path)
{
    bool ok = true;
    for (qemml_dmaqueue& queue : path->dmaqueues)
        ok = queue.event.Create(true) && ok;
    for (qemboard::Event& event : path->renderevents)
        ok = event.Create() && ok;
    if (!ok)
        return ML_STATUS_INTERNAL_ERROR;
    for (qemboard::Event& event : path->jobevents) {
        if (!event.Create())
            return ML_STATUS_INTERNAL_ERROR;
    }
    return ML_STATUS_NO_ERROR;
}

void qemml_thread_closeevents(qemml_path* path)
{
    for (qemml_dmaqueue& queue : path->dmaqueues)
        queue.event.Destroy();
    for (qemboard::Event& event : path->renderevents)
        event.Destroy();
    for (qemboard::Event& event : path->jobevents)
        event.Destroy();
}

int qemml_thread_start(qemml_path* path)
{
    // A worker that ended its own transfer is still to be joined.
    for (const Worker& worker : kWorkers) {
        qemml_thread& record = RecordOf(path, worker);
        if (record.started && !qemml_thread_is_current(&record))
            Join(path, record, worker.word);
    }
    const int events = qemml_thread_createevents(path);
    if (events != ML_STATUS_NO_ERROR) {
        qemml_log_fatal(path, "qemml_thread_start: creating events failed");
        return events;
    }
    qemml_thread_testhooks hooks;
    {
        std::lock_guard lock(gHooksLock);
        hooks = gHooks;
    }
    for (int k = 0; k < QEMML_WORKERS; ++k) {
        const Start& start = kStarts[k];
        qemml_thread* record = start.dma >= 0 ? &path->dmathread[start.dma] : &(path->*(start.record));
        record->timecritical = start.timecritical;
        const qemml_thread_entry entry = hooks.entries[k] ? hooks.entries[k] : start.entry;
        int error = 0;
        if (hooks.failcreate == k + 1) {
            record->path = path;
            record->name = start.name;
            record->running.store(0, std::memory_order_release);
            record->finished.store(1, std::memory_order_release);
            error = EAGAIN;
        } else {
            error = qemml_thread_create(path, record, entry, start.name, start.dma >= 0 ? start.dma : 0);
        }
        if (error != 0) {
            qemml_log_fatal(path, start.failure, error);
            return ML_STATUS_INTERNAL_ERROR;
        }
    }
    return ML_STATUS_NO_ERROR;
}

void qemml_thread_testhooks_set(const qemml_thread_testhooks* hooks)
{
    std::lock_guard lock(gHooksLock);
    gHooks = hooks ? *hooks : qemml_thread_testhooks();
}

void qemml_thread_stop(qemml_path* path)
{
    if (!path)
        return;
    qemml_log(path, "qemml_thread_stop enter");
    {
        std::lock_guard lock(path->controllock);
        for (const Worker& worker : kWorkers)
            RecordOf(path, worker).running.store(0, std::memory_order_release);
    }
    for (const Worker& worker : kWorkers) {
        qemml_thread& record = RecordOf(path, worker);
        if (!record.started)
            continue;
        if (qemml_thread_is_current(&record)) {
            record.selfstopped.store(1, std::memory_order_release);
            continue;
        }
        Join(path, record, worker.word);
    }
    // Nothing appends to the DMA queues or serves them now. A record that the
    // driver thread queued after its DMA thread had left was never served; it
    // goes back to the application with the flush that ends the transfer, so
    // the queues let go of it here.
    for (int queue = 0; queue < 2; ++queue)
        qemml_dmaqueue_clear(path, queue, nullptr);
    qemml_thread_closeevents(path);
    qemml_log(path, "qemml_thread_stop leave");
}
