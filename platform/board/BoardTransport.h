// The transport between the board driver layer and a board driver: open a
// device file by name, submit a request record with an I/O control code,
// wait for a pending request, cancel, close. On this machine no board driver
// exists; the transport is served in process by the simulated board
// (SimBoard.h), which behaves as the driver would.
//
// How the Windows device I/O that the driver layer was written for maps here:
//
// | Windows                                   | here                                                        |
// |-------------------------------------------|-------------------------------------------------------------|
// | CreateFileA("\\.\NAME", read/write, no    | DeviceOpen("\\.\NAME"): the simulated board's device NAME;   |
// |   sharing, OPEN_EXISTING, overlapped)     |   ENOENT (file not found), EACCES (access denied)           |
// | DeviceIoControl(device, code, record,     | DeviceSubmit(device, code, record, size, overlapped):       |
// |   size, record, size, overlapped)         |   Completed, Pending (ERROR_IO_PENDING) or Failed (errno)   |
// | GetOverlappedResult(..., wait)            | DeviceWait(device, overlapped, timeout)                     |
// | CancelIoEx(device, NULL) / CancelIo       | DeviceCancel(device, nullptr): every pending request        |
// | CancelIoEx(device, overlapped)            | DeviceCancel(device, overlapped): that request only         |
// | CloseHandle(device)                       | DeviceClose(device)                                         |
// | OVERLAPPED with a manual-reset event      | Overlapped with an Event (eventfd, manual reset)            |
// | CreateEvent / SetEvent / ResetEvent /     | Event::Create / Set / Reset / Wait (poll on the eventfd)    |
// |   WaitForSingleObject                     |                                                             |
// | OutputDebugStringA                        | QemCore::Log at level 7 (the driver layer does this itself) |
// | the driver's result in the record          | unchanged: the record's result word, written by the board  |
//
// A request that finishes at once has its record written and its overlapped
// record marked finished when DeviceSubmit returns; the event is signalled
// only for a request that went pending, when it finishes.
//
// A request that goes pending keeps a pointer to the caller's record and
// overlapped record until it completes or is cancelled: both must stay valid
// until DeviceWait has reported it finished (as with Windows overlapped I/O).
// A pending request that finishes has written its record and set its event
// before its overlapped record is marked finished, so that a waiter that
// sees it finished may destroy both at once.
#pragma once

#include <atomic>
#include <cstdint>

namespace qemboard {

// An event over an eventfd. A manual-reset event stays signalled from Set
// until Reset, and any number of threads may wait on it. An auto-reset event
// (Create(true)) is reset by the wait that returns it signalled, so one Set
// releases one waiter.
class Event {
public:
    Event() = default;
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Creates the eventfd, unsignalled; false (errno set) when it cannot.
    bool Create(bool autoReset = false);
    bool AutoReset() const { return mAutoReset; }
    bool Valid() const { return mFd >= 0; }
    void Set();
    void Reset();
    // Waits until signalled; timeoutMs < 0 waits without limit. True when
    // signalled, false on time-out or when the event was never created.
    bool Wait(int timeoutMs) const;
    bool IsSet() const { return Wait(0); }
    void Destroy();
    // The eventfd, readable (poll) while the event is set; -1 before Create.
    int Fd() const { return mFd; }
    // Waits until one of the events is set (WaitForMultipleObjects with
    // wait-any; an auto-reset event that is returned is reset): the index of the first set event in the order given, -1 on
    // time-out (timeoutMs < 0 waits without limit), -2 when an event was
    // never created or the wait failed.
    static int WaitAny(const Event* const* events, int count, int timeoutMs);
    // The most events one WaitAny takes (as WaitForMultipleObjects).
    static constexpr int kMaxWaitEvents = 64;

private:
    // Takes the signal of an auto-reset event; true for a manual-reset one.
    bool Consume() const;

    int mFd = -1;
    bool mAutoReset = false;
};

// The overlapped record of one request in flight. The owner creates its
// event once and may reuse the record for one request at a time.
struct Overlapped {
    Event event;
    // Set by the transport: 0 idle, 1 pending, 2 finished.
    std::atomic<int> state{0};
    // 0 when the request finished, ECANCELED when it was cancelled.
    int error = 0;

    bool Create() { return event.Create(); }
};

using DeviceHandle = int;
constexpr DeviceHandle InvalidDevice = -1;

// I/O control codes of the board driver: requests that the caller waits
// for, and requests that are meant to run while the caller does other work.
constexpr std::uint32_t IoctlRequest = 259;       // 0x103
constexpr std::uint32_t IoctlRequestAsync = 256;  // 0x100

// Opens a device file. path is the Windows device path "\\.\NAME" (the
// leading "\\.\" may be left out). InvalidDevice on failure with *error set:
// ENOENT when no such device exists, EACCES when access is denied (the device
// is held by another process), EMFILE when no handle is left.
DeviceHandle DeviceOpen(const char* path, int* error);

enum class SubmitStatus { Completed, Pending, Failed };

// Hands a request record to the driver: record and size are both the input
// and the output of the request. With overlapped null the call returns only
// when the request has finished (Completed or Failed). With an overlapped
// record the call may return Pending; the request then finishes later and
// DeviceWait tells when. Failed sets *error (EBADF for a closed device,
// EINVAL for a record the transport cannot carry).
SubmitStatus DeviceSubmit(DeviceHandle device, std::uint32_t ioctl, void* record, std::uint32_t size,
                          Overlapped* overlapped, int* error);

enum class WaitStatus { Finished, TimedOut, Cancelled, Failed };

// Waits for a request submitted with this overlapped record: timeoutMs < 0
// waits without limit, 0 only tests. Finished when the request completed,
// Cancelled when it was cancelled, TimedOut when it is still pending, Failed
// when the record holds no request.
WaitStatus DeviceWait(DeviceHandle device, Overlapped* overlapped, int timeoutMs);

// Cancels the pending requests of the device that were submitted with this
// overlapped record, or all of them when overlapped is null. Cancelled
// requests finish with error ECANCELED and their record untouched. False when
// the device is not open.
bool DeviceCancel(DeviceHandle device, Overlapped* overlapped);

// Cancels every pending request of the device, waits for requests that the
// board is working on and closes the device. False when it was not open.
bool DeviceClose(DeviceHandle device);

}  // namespace qemboard
