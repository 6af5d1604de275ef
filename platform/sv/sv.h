// The board driver access layer of qemml: plain functions (prefix sv_)
// through which the rest of the library talks to the video board drivers.
// Every operation fills a request record, hands it to the driver through the
// board transport (platform/board) and returns an SV result code
// (sv_errors.h). The operations that take an sv_handle check it first: a
// null handle gives SV_ERROR_SVNULL, a handle that is not open
// SV_ERROR_SVMAGIC.
//
// The layer keeps the driver's results as they are; failures that the layer
// itself detects (bad arguments, a transport failure, a driver that does not
// answer) are also logged through QemCore::Log (module "sv"). Key bytes of
// the security device are never logged.
#pragma once

#include "platform/board/BoardTransport.h"
#include "platform/sv/sv_errors.h"

#include <cstdint>
#include <mutex>

struct sv_handle;
struct sv_queue;

// --- requests (sv_request.cpp) ---------------------------------------------------

// The request version that records carry while they are in the caller's
// hands; the dispatcher puts the handle's negotiated version in its place
// while the driver holds the record.
constexpr int SV_REQUEST_VERSION = 11203;

// Zeroes a request record of size bytes and writes its size and the request
// version into its first words.
void sv_record_init(void* record, int size);

// Sends the record with this request code and returns when the driver has
// finished with it. A driver that answers SV_ERROR_SLEEPING is asked again
// after 100 ms, at most 150 times in all.
int sv_request(sv_handle* sv, int code, void* record);
// Starts a request on the caller's overlapped record without waiting:
// SV_ACTIVE (-1) while the driver works on it, else the final result.
int sv_request_async(sv_handle* sv, int code, void* record, qemboard::Overlapped* overlapped);
// Completes a request that sv_request_async started: with result -1 waits
// for it and returns the record's result (-1 there reads as 0); any other
// result is returned unchanged.
int sv_request_wait(sv_handle* sv, void* record, qemboard::Overlapped* overlapped, int result);

// How long the dispatcher waits for one pending request before it cancels
// it and returns SV_ERROR_TIMEOUT: a guard against a driver that never
// answers. Returns the previous value; the default is 10000 ms.
int sv_request_timeout_set(int milliseconds);

int sv_usleep(sv_handle* sv, int microseconds);
// Formats the text (at most 511 characters), writes it to the debug output
// (QemCore::Log at level 7) and sends it to the driver's debug log.
int sv_debugoutput(sv_handle* sv, const char* format, ...) __attribute__((format(printf, 2, 3)));

// --- device strings and open (sv_open.cpp) --------------------------------------

enum sv_bus : int {
    SV_BUS_USB = -1,
    SV_BUS_PCI = 0,
    SV_BUS_RAW = 23,
    SV_BUS_RED = 24,
};

// Open types and open programs that callers pass and the grammar produces.
enum : int {
    SV_OPENTYPE_DEFAULT = 0,
    SV_OPENTYPE_OUTPUT = 3,
    SV_OPENTYPE_INPUT = 12,
    SV_OPENTYPE_CAPTURE = 0x10000,
    SV_OPENTYPE_WAITFORCLOSE = 0x20000,
    SV_OPENTYPE_NOIO = static_cast<int>(0xA0000000u),
    SV_OPENPROGRAM_KEY = 0x1000000,
};

int sv_openex(sv_handle** sv, const char* device, int openprogram, int opentype, int reserved1, int reserved2);
int sv_devicestring_parse(const char* device, int* card, int* channel, int* opentype, int* openprogram, int* bus);
int sv_device_open(sv_handle** sv, int card, int channel, int opentype, int openprogram, int bus);
int sv_open_handshake(sv_handle* sv, int openprogram, int opentype);
int sv_close(sv_handle* sv);

// Values of an open handle, as the handshake gave them.
int sv_handle_devicetype(sv_handle* sv);
std::uint32_t sv_handle_driverversion(sv_handle* sv);
// The device path the handle opened ("\\.\QEMDriver0"); "" for a bad handle.
const char* sv_handle_devicepath(sv_handle* sv);

// --- options, queries, jacks, security device (sv_options.cpp) -----------------

int sv_option_set(sv_handle* sv, int code, int value);
int sv_option_get(sv_handle* sv, int code, int* value);
int sv_jack_option_set(sv_handle* sv, int jack, int code, int value);
int sv_jack_option_get(sv_handle* sv, int jack, int code, int* value);
int sv_jack_query(sv_handle* sv, int jack, int code, int param, int* answer);
int sv_jack_find(sv_handle* sv, int jack, char* name, int length, int* index);
int sv_query(sv_handle* sv, int code, int param, int* answer);
int sv_pulldown(sv_handle* sv, int command, int value);
int sv_kdmkey_load(sv_handle* sv, int index, const void* key, int length, int flags);
int sv_kdmkey_readback(sv_handle* sv, int* index, void* info, int length);
int sv_random(sv_handle* sv, void* buffer, int length);
int sv_publickey(sv_handle* sv, void* buffer, int length);

// --- control requests (sv_control.cpp) -------------------------------------------

int sv_vtrmaster(sv_handle* sv, int code, int value);
int sv_vtrmaster_get(sv_handle* sv, int code, int* value, int* value2);
int sv_vtrmaster_status(sv_handle* sv, int* word16, int* word20, std::uint8_t* status16, std::int64_t* value1,
                        std::int64_t* value2);
int sv_vtrslave(sv_handle* sv, int code, int value);
int sv_vtrslave_get(sv_handle* sv, int code, int* value);
// command: length bytes (cut to 1024); reply: room for 1024 bytes or null.
int sv_vtrslave_rawcommand(sv_handle* sv, const void* command, int length, void* reply, int* replylength);
int sv_rs422_port(sv_handle* sv, int port, int baudrate, int porttype);
int sv_slave(sv_handle* sv, int mode);
// clipid: room for 255 bytes, copied as they come, without a terminator.
int sv_vtrslave_vdcpinfo_get(sv_handle* sv, std::int64_t* value1, std::int64_t* value2, std::uint8_t* clipid,
                             std::uint8_t* clipidlength, int* word288, int* word292);
int sv_slaveinfo_displaylist(sv_handle* sv, std::int64_t* value1, std::int64_t* value2, int* p, int* q, int* r, int* s,
                             std::int64_t* v, int* t, int* count, int* word32, int* word36, std::uint8_t* bytes16);
int sv_vdcpmemory_map(sv_handle* sv);
int sv_vdcpmemory_unmap(sv_handle* sv);
int sv_vtrslave_vdcpmemory_get(sv_handle* sv, void** address, int* size);
int sv_zoomat(sv_handle* sv, int v1, int v2, int v3, int v4, int v5);
int sv_overlay(sv_handle* sv, int mode, int a, int b, int c, int d, int e, int f, int g, const char* text);
int sv_overlay_rasterinfo(sv_handle* sv, int* record8);
int sv_raster_status(sv_handle* sv, int index, void* status, int length, int* word);
int sv_realtimeclock(sv_handle* sv, int reserved, int* words8, int selector);

// --- board memory, DMA, timing, debug (sv_memory.cpp) -----------------------------

// An overlapped DMA record: owned by a caller that overlaps DMA with other
// work, from sv_memory_dma until sv_memory_dma_ready has returned.
struct sv_overlapped_dma {
    qemboard::Overlapped overlapped;
    alignas(8) std::uint8_t request[80];
};
// Creates the record's event; false (logged) when it cannot.
bool sv_overlapped_dma_init(sv_overlapped_dma* record);

// SV_DMA_* directions of sv_memory_dma.
enum : int {
    SV_DMA_TOHOST = 0,
    SV_DMA_TOCARD = 1,
};

int sv_mapmem_acquire(sv_handle* sv, int region1, int region2, int map);
int sv_mapmem_release(sv_handle* sv, int region1, int region2, int region3);
int sv_mapmem_headeroffset(sv_handle* sv, std::uint32_t offset, void** pointer);
int sv_memwindow_map(sv_handle* sv);
int sv_memwindow_unmap(sv_handle* sv);
// Moves bytes between host memory and board memory. bytes is the exact
// length of the host buffer: the board moves whole 256-byte units, and the
// layer carries a last partial unit through a buffer of its own, so that no
// byte beyond the host buffer is read or written. Board memory up to the
// next 256-byte boundary takes part (zeroed on the way to the board).
int sv_memory_dma(sv_handle* sv, int direction, void* host, std::uint32_t board, int bytes,
                  sv_overlapped_dma* overlapped);
int sv_memory_dma_start(sv_handle* sv, int direction, void* host, std::uint32_t board, int bytes,
                        sv_overlapped_dma* overlapped, std::uint32_t memoryword);
int sv_memory_dma_ready(sv_handle* sv, sv_overlapped_dma* overlapped, int result);
// info: the caller's record, word 0 its size in bytes (72 or 76).
int sv_vsyncwait(sv_handle* sv, int which, int* info);
// Cancels the vertical-sync waits of the handle that are pending now (the
// plain waits and the queue waits of both directions); each returns
// SV_ERROR_CANCELED. A stopping worker uses it so that a thread asleep in a
// wait leaves without waiting for the next vertical sync.
int sv_vsyncwait_cancel(sv_handle* sv);
int sv_currenttime64(sv_handle* sv, int selector, std::uint64_t* first, std::uint64_t* second);
int sv_debugdump(sv_handle* sv, int selector, void* buffer, int length, int* count);
int sv_multidevice_master(sv_handle* sv, void* buffer, int size, int* count);
int sv_multidevice_slave(sv_handle* sv, const void* data, int length, int* answer);
int sv_caption(sv_handle* sv, const void* data, int length, int type, std::uint64_t value, int further);
int sv_audio_hdcam_demux(sv_handle* sv, void* destination, const void* source, int bytes);
int sv_audio_hdcam_mux(sv_handle* sv, void* destination, const void* source, int bytes);

// --- board queues (sv_queue.cpp) ------------------------------------------------

enum : int {
    SV_QUEUE_VIDEO_OUTPUT = 0,
    SV_QUEUE_VIDEO_INPUT = 1,
    SV_QUEUE_AUDIO_OUTPUT = 2,
    SV_QUEUE_AUDIO_INPUT = 3,
};

// Buffer kinds of sv_queue_malloc.
enum : int {
    SV_QUEUE_BUFFER_VIDEO = 3,
    SV_QUEUE_BUFFER_AUDIO = 12,
    SV_QUEUE_BUFFER_HEADER = 48,
};

// What sv_queue_ready returns of a finished buffer.
struct sv_queue_ready_record {
    std::uint64_t value;    // (word 40 << 32) | word 44
    std::uint64_t ust;
    std::uint64_t msc;
    std::uint32_t entryid;  // queue entry id of the finished buffer
    std::uint32_t word36;   // the reply word behind it
    std::uint32_t status;   // the buffer's status word
    std::uint32_t word52;
    std::uint32_t word56;
};

// What sv_queue_vsyncwait returns (176 bytes, laid out by byte offset).
struct sv_queue_status {
    std::uint64_t ust;           // 0
    std::uint32_t msclow;        // 8
    std::uint32_t words12[4];    // 12 to 24
    std::uint32_t reserved28[8];
    std::uint32_t words60[4];    // 60 to 72
    std::uint32_t reserved76[8];
    std::uint32_t words108[4];   // 108 to 120
    std::uint32_t reserved124[8];
    std::uint32_t buffers;       // 156: buffers the board queue holds
    std::uint32_t word160;
    std::uint32_t fill2;         // 164: the queue's second fill count
    std::uint32_t word168;
    std::uint32_t mschigh;       // 172
};

int sv_queue_open(sv_handle* sv, sv_queue** queue, int number, int flags);
int sv_queue_close(sv_handle* sv, sv_queue* queue);
int sv_queue_flush(sv_handle* sv, sv_queue* queue);
int sv_queue_cancel(sv_handle* sv, sv_queue* queue, std::uint32_t entryid);
int sv_queue_malloc(sv_handle* sv, sv_queue* queue, int kind, int size, std::uint64_t* address, std::uint32_t* word,
                    std::uint64_t* handle);
int sv_queue_free(sv_handle* sv, sv_queue* queue, std::uint64_t handle);
int sv_queue_videoformat(sv_handle* sv, sv_queue* queue, int slot, const int* format11);
int sv_queue_videocropping(sv_handle* sv, sv_queue* queue, int slot, int c1, int c2, int c3, int c4);
int sv_queue_debayersetup(sv_handle* sv, sv_queue* queue, int slot, const int* setup5);
int sv_queue_videorender(sv_handle* sv, sv_queue* queue, int r1, int unused, int r2, int r3, int r4, int r5, int r6);
int sv_queue_video(sv_handle* sv, sv_queue* queue, int buffernumber, int memoryword, std::uint64_t boardaddress,
                   int images, const int* offsets, const int* sizes, const int* flags, int callerword1,
                   int callerword2, std::uint32_t* entryid, std::uint64_t* ust, std::uint64_t* msc, int callerword3,
                   int bufferflags, std::uint64_t callervalue);
int sv_queue_audio(sv_handle* sv, sv_queue* queue, int buffernumber, int memoryword, std::uint64_t boardaddress,
                   std::uint32_t audioaddress, int bytes, int reserved, int flags, std::uint32_t* entryid,
                   std::uint64_t* ust, std::uint64_t* msc);
int sv_queue_ready(sv_handle* sv, sv_queue* queue, sv_queue_ready_record* ready);
int sv_queue_vsyncwait(sv_handle* sv, sv_queue* queue, std::uint64_t value, sv_queue_status* status);

static_assert(sizeof(sv_queue_status) == 176, "the vsync status record is 176 bytes");

// --- JPEG 2000 header compaction and parse (sv_jp2k.cpp) ------------------------

// Bits of the header description's mode word (word 0).
enum : std::uint32_t {
    SV_JP2HEADER_TYPE_2K = 0x10,
    SV_JP2HEADER_TYPE_4K = 0x20,
    SV_JP2HEADER_TYPE_BAYER = 0x40,
    SV_JP2HEADER_TYPE_OTHER = 0x1000,
    SV_JP2HEADER_TYPE_MASK = 0x1070,
    SV_JP2HEADER_STORAGE_YUV422 = 0x100,
    SV_JP2HEADER_STORAGE_RGB444 = 0x200,
    SV_JP2HEADER_STORAGE_MASK = 0x300,
    SV_JP2HEADER_MCT = 0x400,
    SV_JP2HEADER_TILEPARTS = 0x80,
    SV_JP2HEADER_FIELDS = 0x10000,
};
// Decode flags of a parse request beside the type and storage bits.
enum : std::uint32_t {
    SV_JP2DECODE_FIELDS = 0x10000,
    SV_JP2DECODE_SECONDFIRST = 0x20000,
};
// Pieces of the direct form start on multiples of this many bytes.
constexpr std::uint32_t SV_DIRECTDMA_ALIGNMENT_JP2KCODESTREAM = 512;
constexpr int SV_JP2HEADER_WORDS = 9;
constexpr int SV_JP2TILEPART_WORDS = 10;
constexpr int SV_JP2TILEPART_ENTRIES = 6;

// What the decode push hands to the parse.
struct sv_jp2k_parse_request {
    const std::uint8_t* codestream = nullptr;
    std::int32_t length = 0;
    std::uint32_t unused = 0;
    std::uint32_t flags = 0;
    std::uint32_t field1start = 0;
    std::uint32_t field1length = 0;
    std::uint32_t field2start = 0;
    std::uint32_t field2length = 0;
    // The image's DMA buffer that receives the direct form (may be null).
    std::uint8_t* hostbuffer = nullptr;
    std::uint32_t hostsize = 0;
};

// Walks the main header of one codestream (inside a JP2 file when the bytes
// start with its signature box), fills the nine-word description and, when
// header and *headersize (capacity) are given, writes the compacted main
// header: the segments the board takes, a TLM of its own and FF 90. The
// offsets (from data) of SOC, the first SOT and EOC go to the outputs that
// are given. SV_OK, SV_ERROR_PARAMETER (no room for the closing FF 90) or
// SV_ERROR_JPEG2K_CODESTREAM; every failure is written to the debug output.
int sv_jp2k_jp2header_compact(sv_handle* sv, const std::uint8_t* data, std::int32_t length, std::uint8_t* header,
                              std::int32_t* headersize, std::int32_t* socoffset, std::int32_t* sotoffset,
                              std::int32_t* eocoffset, std::uint32_t* description);
// Recognises the source layout (bare codestream, JP2 file, two fields, the
// "QEM" tile-part wrapper, bayer codestream, RED frame), checks it against
// the request's decode flags and fills what the decode push sends to the
// board; on device type 10 also writes the direct form into the host buffer.
// table holds *count (0 to 6) entries of ten words; *count returns the
// entries used. SV_OK, SV_ERROR_PARAMETER, SV_ERROR_PROGRAM or
// SV_ERROR_JPEG2K_CODESTREAM.
int sv_jp2k_jp2header_parse(sv_handle* sv, const sv_jp2k_parse_request* request, std::uint8_t* header,
                            std::int32_t* headersize, std::int32_t* tilepartoffset, std::uint32_t* description,
                            std::uint32_t* table, std::int32_t* count);

// --- board render API (sv_render.cpp, sv_render_push.cpp) ------------------------

constexpr std::uint32_t SV_RENDER_MAGIC = 0x237AB42E;
constexpr std::uint32_t SV_RENDER_MARKER = 0xFEEDF00D;
constexpr int SV_RENDER_CAPABILITY_BYTES = 308;
constexpr int SV_RENDER_CACHE_ENTRIES = 128;
constexpr int SV_RENDER_CONTEXT_LUTS = 16;
constexpr std::uint32_t SV_RENDER_BLOCK_BYTES = 4096;
constexpr std::uint32_t SV_RENDER_REPLY_BYTES = 256;
// Host-side context parameter: the command list capacity in words.
constexpr int SV_RENDER_CONTEXT_CAPACITY = 0x10000;

// A LUT block in board memory: an entry of a shared cache or a context slot.
struct sv_render_lut {
    std::int32_t inuse = 0;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t handle = 0;  // memory handle, also the key of a cached table
    std::uint8_t* host = nullptr;
    std::uint32_t end[4] = {};
};

struct sv_render_context;

struct sv_render_list {
    sv_render_context* first = nullptr;
    sv_render_context* last = nullptr;
};

struct sv_render_handle {
    std::uint32_t magic = 0;
    std::uint32_t idcounter = 0;
    sv_render_list lists[5];
    std::uint8_t* base = nullptr;  // usable area of the mapped board memory
    std::mutex lock;
    std::uint32_t issueword = 0;
    alignas(8) std::uint8_t capabilities[SV_RENDER_CAPABILITY_BYTES] = {};
    std::int32_t cache1count = 0;
    sv_render_lut cache1[SV_RENDER_CACHE_ENTRIES];
    std::int32_t cache3count = 0;
    sv_render_lut cache3[SV_RENDER_CACHE_ENTRIES];
};

struct sv_render_context {
    sv_render_context* prev = nullptr;
    sv_render_context* next = nullptr;
    std::int32_t list = 0;
    std::uint32_t id = 0;
    std::uint32_t replysize = 0;
    std::mutex lock;
    qemboard::Overlapped overlapped;
    std::uint8_t* block = nullptr;  // host pointer of the command block
    std::uint32_t blockhandle = 0;
    std::uint64_t blockoffset = 0;
    std::uint32_t blocksize = 0;
    std::uint32_t words = 0;     // words in the command list, the marker included
    std::uint32_t capacity = 0;  // in words
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t lut1count = 0;
    sv_render_lut lut1[SV_RENDER_CONTEXT_LUTS];
    std::int32_t lut3count = 0;
    sv_render_lut lut3[SV_RENDER_CONTEXT_LUTS];
};

// Image flags of a render buffer.
enum : std::uint32_t {
    SV_RENDER_IMAGE_HOSTADDRESS = 0x10,
    SV_RENDER_IMAGE_HANDLE = 0x20,
    SV_RENDER_IMAGE_LONG = 0x40,
};

struct sv_render_image {
    std::uint32_t handle = 0;
    std::uint32_t offsetlow = 0;
    std::uint32_t size = 0;
    std::uint32_t words[6] = {};  // w0 width, w1 height, w2 to w4, w5 data offset
    std::uint32_t flags = 0;      // image flags
    std::uint32_t word64 = 0;     // 64 for buffer type 7
    std::uint32_t offsethigh = 0;
    std::int32_t kind = 0;        // memory kind
    std::uint8_t* hostraw = nullptr;
    std::uint8_t* hostaligned = nullptr;
    std::uint32_t hostsize = 0;
    std::uint64_t callervalue = 0;  // A of buffer type 7
    const std::uint8_t* data = nullptr;  // codestream of a decode push
    std::uint32_t datalength = 0;
    std::uint64_t Offset() const { return (static_cast<std::uint64_t>(offsethigh) << 32) | offsetlow; }
};

// An issue that the caller waits for later (sv_render_ready).
struct sv_render_issue_record {
    qemboard::Overlapped overlapped;
    alignas(8) std::uint8_t request[80] = {};
};

int sv_render_open(sv_handle* sv, sv_render_handle** render);
int sv_render_close(sv_handle* sv, sv_render_handle* render);
int sv_render_begin(sv_handle* sv, sv_render_handle* render, sv_render_context** context);
int sv_render_issue(sv_handle* sv, sv_render_handle* render, sv_render_context* context,
                    sv_render_issue_record* record);
int sv_render_issue_parameter(sv_handle* sv, sv_render_handle* render, sv_render_context* context);
int sv_render_ready(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int reserved,
                    sv_render_issue_record* record);
int sv_render_end(sv_handle* sv, sv_render_handle* render, sv_render_context* context);
int sv_render_reset(sv_handle* sv, sv_render_handle* render, sv_render_context* context);
// type 1 to 8; description: the caller's words (types 4, 5 and 7 start with
// a 64-bit value).
int sv_render_malloc(sv_handle* sv, sv_render_handle* render, sv_render_image** image, int type, int size,
                     const void* description);
int sv_render_free(sv_handle* sv, sv_render_handle* render, sv_render_image* image);
int sv_render_free_cache(sv_handle* sv, sv_render_handle* render, int reserved, std::uint32_t key);
int sv_render_dma(sv_handle* sv, void* reserved, int direction, sv_render_image* image, void* host,
                  std::uint32_t offset, std::uint32_t length, sv_overlapped_dma* overlapped);
int sv_render_context_set(sv_handle* sv, sv_render_context* context, int parameter, int value);
int sv_render_context_get(sv_handle* sv, sv_render_context* context, int parameter, int* value);
// The capability word at this byte offset of the render handle's record.
std::uint32_t sv_render_capability(const sv_render_handle* render, int offset);

// Items of a context's command list (sv_render_push.cpp). Every push checks
// the handle, the render handle and context, the capability it needs, its
// record and its own rules, then the room: twice the words in the list plus
// the item's words must stay below the capacity.
int sv_render_push_barrier(sv_handle* sv, sv_render_handle* render, sv_render_context* context, const void* record);
int sv_render_push_workingformat(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type,
                                 int size, const void* record);
int sv_render_push_matrix(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                          void* record);
int sv_render_push_matrixex(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                            void* record);
int sv_render_push_1dlut(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                         void* record);
int sv_render_push_1dlutex(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                           void* record);
int sv_render_push_3dlut(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                         void* record);
int sv_render_push_debayer(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                           const void* record);
int sv_render_push_scaler(sv_handle* sv, sv_render_handle* render, sv_render_context* context,
                          const sv_render_image* source, int type, int size, const void* record);
int sv_render_push_crop(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                        const void* record);
int sv_render_push_wipe(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type, int size,
                        const void* record);
int sv_render_push_image(sv_handle* sv, sv_render_handle* render, sv_render_context* context, sv_render_image* image);
int sv_render_push_render(sv_handle* sv, sv_render_handle* render, sv_render_context* context,
                          sv_render_image* image);
// record: codestream pointer (64-bit), length, cipher word, X, Y, H, Z;
// type 2 adds G, the decode flags and four field words.
int sv_render_push_jpeg2000_decode(sv_handle* sv, sv_render_handle* render, sv_render_context* context,
                                   sv_render_image* source, int type, int size, const void* record);
int sv_render_push_jpeg2000_encode(sv_handle* sv, sv_render_handle* render, sv_render_context* context,
                                   sv_render_image* destination, int type, int size, const void* record);
int sv_render_reply_jpeg2000_encoded(sv_handle* sv, sv_render_handle* render, sv_render_context* context, int type,
                                     int size, void* result);
// Hands the JPEG 2000 encoder parameters to the board (request 123): type
// 1 and the 1136-byte parameter record only.
int sv_jp2k_encodeparameters(sv_handle* sv, void* reserved, int type, int size, const void* record);
