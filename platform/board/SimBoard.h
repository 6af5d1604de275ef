// The simulated board: an in-process model of the video boards and their
// driver, served behind the transport of BoardTransport.h. It is what the
// board driver layer talks to on this machine.
//
// The model, per device of the profile (BoardProfile.h):
// - the open handshake, which stays pending for the life of the handle, and
//   the check of every request as the driver makes it: record size (the
//   record's size word against the transfer length, 4 SV_ERROR_BUFFERSIZE;
//   the size the request code needs, 4), request version (11203 for the
//   handshake, the negotiated one afterwards; 202 SV_ERROR_VERSION), request
//   code (3 SV_ERROR_NOTIMPLEMENTED), a request before the handshake (35);
// - options, queries and jacks from the profile; a video-mode change checks
//   the mode against the board's rasters (6 SV_ERROR_VIDEOMODE) and moves the
//   jack to the new raster; a mode in raster-index form (bit 15) names the
//   raster at that index of the device's raster list;
// - board memory: region 3 mapped by reference count, region descriptors,
//   memory windows, the VDCP memory;
// - DMA between host memory and board memory in whole 256-byte units: a byte
//   count that is not a multiple of 256 is refused (106
//   SV_ERROR_BUFFER_NOTALIGNED), as is a board range outside board memory
//   (1 SV_ERROR_PARAMETER);
// - queues (0 video out, 1 video in, 2 audio out, 3 audio in) with buffers
//   allocated in board memory (2 SV_ERROR_MALLOC when full), a full queue
//   (85 SV_ERROR_FIFO_PUTBUFFER), a double free (1, counted and logged); an
//   allocation answers the buffer's board offset (the buffer word that DMA
//   and queue requests name) and its address in the process's mapping of
//   board memory; ready answers 75 SV_ERROR_NOTREADY while nothing finished;
// - a vertical-sync clock per device, in real time at the rate of jack 0's
//   raster or driven by Tick; each sync plays out the head buffer of every
//   output queue and fills the head buffer of every input queue with a test
//   pattern or with the last output buffer (input = loopback), completes the
//   vsync waits and advances MSC and UST; an output entry with a render
//   destination writes its picture there line by line, and an overlay copy
//   (buffer flag 0x80) in the overlay's own layout (storage and bits
//   converted within one sampling, the picture cut to the overlay's size);
//   a video buffer's header area (the
//   caller words 1 and 2 of the queue request: board offset and size) is
//   kept as the board read it on output, and on input the board writes a
//   header block there (tag 0xfeedf00d; LTC, LTU, VTC, VTU, VTD and VTV
//   items: the capture's MSC as a BCD timecode hh:mm:ss:ff at the raster's
//   rate, user bits the MSC's low word; then the terminating 0 word);
// - VTR control and emulation, RS-422 ports, overlay, zoom, raster status,
//   real-time clock, time counters, the debug dump (which hands out what the
//   driver logged since the last dump, once, then 0 bytes), debug text,
//   caption data,
//   multi-device data (a master block is 248 bytes: the MSC and UST, or the
//   last block taken as slave; the board hands it out at the next vertical
//   sync, on a manual clock at the next Tick; the slave answers
//   the number of blocks it took), and the security device's key, random and public-key
//   requests (keys are kept, never logged or traced in the debug log);
// - the diagnostic requests of the driver access library: the driver status
//   (33), which the driver answers by printing its state into its pending
//   debug text, the debug print (34), which hands that text out in chunks of
//   up to 4096 bytes and forgets what it handed out, PCI configuration
//   reads of one byte or one 32-bit word (40) from the profile's [pci]
//   functions, and the 256 EDID bytes of a monitor (42).
// - the render unit (requests 116 to 118, 120, 121, 123, 133, 137, 138,
//   155) of a device with "render = 1": render memory, the capability record
//   (its feature words from the profile's rendercap lines; a missing
//   feature makes the driver refuse the push), context parameters and the
//   issue of a command list, which completes a moment later (or after the
//   delays of SetRenderDelays, so that issues overtake each other), checks
//   the list and moves the picture in to the picture out; each list is
//   written to the render log.
//
// Test controls below change the model for the calling test; they act on the
// whole process (each test program runs one test at a time).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qemboard {

// Environment variable that names the profile file.
constexpr const char* kProfileVariable = "QEM_BOARD_PROFILE";

struct BoardCounters {
    int openHandles = 0;
    // Region-3 mappings, memory windows and VDCP memory mapped now.
    int mappings = 0;
    // Queue buffers allocated in board memory now.
    int allocations = 0;
    int openQueues = 0;
    int pendingRequests = 0;
    // Mappings, queues and queue buffers that a handle still held when it
    // was closed (the board released them); 0 when every user cleaned up.
    int leakedAtClose = 0;
    // Frees of a buffer handle that was not allocated in the queue.
    int doubleFrees = 0;
};

struct TraceEntry {
    std::string device;
    int handle = -1;
    std::uint32_t ioctl = 0;
    std::uint32_t size = 0;
    std::uint32_t code = 0;    // request code word (offset 8) as submitted
    std::int32_t version = 0;  // version word as submitted
    std::uint32_t subcode = 0; // first payload word (offset 16)
    bool finished = false;     // completed (not pending, not cancelled)
    bool cancelled = false;
    std::int32_t result = 0;   // result word when finished
    std::vector<std::uint8_t> request;  // the record as submitted
    std::vector<std::uint8_t> reply;    // the record when finished
};

// Multi-device synchronisation blocks of a device: how many the board handed
// out as master, how many it took as slave and the last one it took.
struct SyncBlocks {
    int masterBlocks = 0;
    int slaveBlocks = 0;
    std::vector<std::uint8_t> lastSlaveBlock;
};

struct PlayedBuffer {
    int queue = 0;
    std::uint32_t bufferNumber = 0;
    std::uint64_t msc = 0;
    // The video buffer's header area as the board read it (output) or wrote
    // it (input); empty without one.
    std::vector<std::uint8_t> header;
    // The first bytes (at most 16) of the buffer's picture as the board
    // played or captured it.
    std::vector<std::uint8_t> picture;
};

// Environment variable naming a file to which the board appends one line per
// video buffer played or captured: "<device> <queue> <msc> <picture bytes in
// hex>", for programs that watch the play-out from outside the process.
constexpr const char* kPlayoutVariable = "QEM_BOARD_PLAYOUT";

// Environment variable naming a file that the board replaces with the
// picture of every video buffer it captures (the buffer's first image,
// whole, as the board wrote it into board memory), so that a program outside
// the process can compare what it received with what the board captured.
constexpr const char* kCaptureVariable = "QEM_BOARD_CAPTURE";

class SimBoard {
public:
    // Replace the profile; refused (false, error set, logged) while any
    // device handle is open or when the profile is malformed. Board state
    // (memory contents, options, clocks) starts afresh.
    static bool LoadProfileText(const std::string& text, std::string* error = nullptr);
    static bool LoadProfileFile(const std::string& path, std::string* error = nullptr);
    // Forgets the profile: the next open reads $QEM_BOARD_PROFILE again.
    static bool Unload();

    // Clears every test control: injections, latencies, never-completing
    // codes, denied devices, the trace and the double-free and leak counts.
    static void ResetControls();

    static BoardCounters Counters();

    // Requests are recorded while the trace is on (off at start).
    static void SetTrace(bool on);
    static std::vector<TraceEntry> Trace();
    static void ClearTrace();

    // The next times requests with this code answer result without being
    // carried out (times < 0: until cleared by ResetControls). With pending
    // the request goes pending and completes 1 ms later with that result.
    static void InjectResult(std::uint32_t code, std::int32_t result, int times = -1, bool pending = false);
    // After the board answered a request with this code, the word at offset
    // is overwritten with value (a driver that reports odd lengths).
    static void InjectReplyWord(std::uint32_t code, std::uint32_t offset, std::int32_t value);
    // Requests with this code go pending and are carried out after delay.
    static void SetLatency(std::uint32_t code, std::chrono::microseconds delay);
    // Requests with this code go pending and never complete (only a cancel
    // or the close of their device ends them).
    static void SetNeverComplete(std::uint32_t code, bool never);
    // Opening this device fails with access denied.
    static void SetAccessDenied(const std::string& device, bool denied);

    // Makes count vertical syncs on the device now. False for an unknown
    // device.
    static bool Tick(const std::string& device, int count = 1);
    // MSC (vertical syncs so far) of the device; 0 for an unknown device.
    static std::uint64_t Msc(const std::string& device);

    // Inspection of board state, for tests.
    static bool Option(const std::string& device, std::uint32_t code, std::int32_t* value);
    static bool JackOption(const std::string& device, int jack, std::uint32_t code, std::int32_t* value);
    static bool SetJackQuery(const std::string& device, int jack, std::uint32_t code, std::int32_t value);
    // Board memory of the device (valid until the profile is replaced).
    static std::uint8_t* Memory(const std::string& device, std::uint64_t* size);
    // The output buffers played and input buffers filled, oldest first (the
    // last 256).
    static std::vector<PlayedBuffer> Played(const std::string& device);
    // While on, the device keeps the whole first image of the last buffer
    // that each of its output queues (0 and 2) played, as played: one copy
    // of the picture per buffer played. Off at start and after
    // ResetControls.
    static void KeepPlayedPictures(const std::string& device, bool keep);
    // That image of output queue 0 or 2; empty when none was kept.
    static std::vector<std::uint8_t> LastPlayedPicture(const std::string& device, int queue);
    // Entries E0 to E7 that the VTR emulation display list answers.
    static void SetDisplayList(const std::string& device, const std::vector<std::array<std::int32_t, 8>>& entries);
    // The multi-device blocks of the device (unknown device: all empty).
    static SyncBlocks Sync(const std::string& device);
    // The next render issues complete after these delays, one each in the
    // order issued (an issue without one takes the latency of request 118,
    // else 1 ms), so that later issues can finish first.
    static void SetRenderDelays(const std::vector<std::chrono::microseconds>& delays);
    // The command lists the render unit carried out or refused, in the
    // order it took them (the last 256): one line per list, the item tags
    // separated by blanks, a matrix or LUT item with its stage ("MAT:12"),
    // a wipe with its code ("EFF:33"); a refused list ends in "refused".
    static std::vector<std::string> RenderLog(const std::string& device);
    // Texts that reached the driver's debug log (request 39), oldest first.
    static std::vector<std::string> DebugLog(const std::string& device);
    // Adds text to the debug text the driver holds for the debug-print
    // request, as if the driver had printed it. False for an unknown device.
    static bool AppendDebugText(const std::string& device, const std::string& text);
    // Adds text to the driver's log that the next debug dumps (request 38)
    // hand out, as if the driver had logged it. False for an unknown device.
    static bool AppendDumpText(const std::string& device, const std::string& text);
};

}  // namespace qemboard
