// qeminfo: the diagnostic report program. Plain functions over one tool
// context: the report writer with its output buffers, board access through
// qemoem, the CPU and hardware sections, the command line and the dialog
// procedure. Everything runs on one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

struct qemoem_handle;
class QemInfoDialog;

namespace qemos {
class HardwareRegistry;
}

constexpr int QEMINFO_BOARDS = 8;
constexpr std::int32_t QEMINFO_OUTPUT_CAPACITY = 4 * 1024 * 1024;
constexpr std::int32_t QEMINFO_COMMON_CAPACITY = QEMINFO_BOARDS * QEMINFO_OUTPUT_CAPACITY;
constexpr std::int32_t QEMINFO_BOARD_CAPACITY = 256 * 1024;
// qeminfo_printf drops a message when fewer bytes than this remain.
constexpr std::int32_t QEMINFO_PRINTF_RESERVE = 100;
// What one sv_debugprint hands out at most.
constexpr int QEMINFO_DEBUG_CHUNK = 4096;
// The program version shown in the report and the dialog.
constexpr int QEMINFO_VERSION[4] = {6, 0, 0, 0};
constexpr const char* QEMINFO_SVNVERSION = "100465";
// Below the per-user application-data folder.
constexpr const char* QEMINFO_LOG_FOLDER = "QEM/Moravent/log/qeminfo/";

// A text buffer of the context. Each buffer is allocated one byte larger
// than its capacity, so that a buffer filled to its capacity still ends in
// a NUL.
struct qeminfo_buffer {
    std::int32_t capacity = 0;
    std::int32_t fill = 0;
    char* data = nullptr;
};

// The tool context: one per process, cleared at start.
struct qeminfo_context {
    // The open board handle of qemoem; null when none.
    qemoem_handle* driver_handle = nullptr;
    // The handle after the last open attempt; null after a failed open.
    qemoem_handle* open_handle_copy = nullptr;
    qeminfo_buffer board[QEMINFO_BOARDS];
    std::int32_t output_capacity = 0;
    std::int32_t output_fill = 0;
    char* output = nullptr;
    // The dialog assembles its multi-board texts here.
    std::int32_t common_capacity = 0;
    std::int32_t common_fill = 0;
    char* common = nullptr;
    // Set: text written into the output buffer ends its lines in CR LF.
    std::int32_t crlf = 0;
    // Board 0's "could not open" message was shown during this report.
    bool board0_reported = false;
};

// The report file. Text mode: every LF written becomes CR LF on disk, the
// report's file format; an LF that a CR already precedes stays as it is, so
// that text carrying CR LF already never ends up as CR CR LF. Binary mode
// writes the bytes as they are.
class qeminfo_report {
public:
    enum Mode { Text, Binary };
    qeminfo_report() = default;
    ~qeminfo_report();
    qeminfo_report(const qeminfo_report&) = delete;
    qeminfo_report& operator=(const qeminfo_report&) = delete;

    // Creates (truncates) the file; false with errno set when it cannot.
    bool Create(const char* path, Mode mode);
    // Takes an open stream (a temporary file) without owning it.
    void Attach(std::FILE* file, Mode mode);
    bool IsOpen() const { return mFile != nullptr; }
    void Write(const char* data, std::size_t size);
    void Puts(const char* text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Flushes and closes; false when a write failed on the way.
    bool Close();
    // The system's errno of the first write, flush or close that failed (0:
    // none, or no reason known).
    int Error() const { return mError; }

private:
    void Failed();

    std::FILE* mFile = nullptr;
    bool mOwned = false;
    Mode mMode = Text;
    bool mLastWasCr = false;
    bool mFailed = false;
    int mError = 0;
};

// --- report writer and tool context ----------------------------------------

int qeminfo_init(qeminfo_context* context);
int qeminfo_exit(qeminfo_context* context);
void qeminfo_clear_output(qeminfo_context* context, int crlf);
int qeminfo_printf(qeminfo_context* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 256-byte text (longer texts are cut, never overrun) and
// shows it: the message-box hook when one is set, else a modal message box
// while a Qt application runs, else standard error. The text is logged too.
void qeminfo_message_box(const char* caption, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Replaces how message boxes are shown (tests record them); an empty
// function restores the default.
void qeminfo_set_message_box_hook(std::function<void(const char* caption, const char* text)> hook);
// Reads a text value of the hardware registry into buffer (size bytes, NUL
// ended); true when it was read.
bool qeminfo_read_registry_value(const qemos::HardwareRegistry& root, const char* subkey, const char* value,
                                 char* buffer, int size);
void qeminfo_print_boot_ini(qeminfo_report& file);
// Writes the whole report to path: 1 when written, 0 (after the message
// box) when the file cannot be created.
int qeminfo_write_report(qeminfo_context* context, const char* path);

// --- board driver access ---------------------------------------------------

bool qeminfo_open_card(qeminfo_context* context, int board);
int qeminfo_close_card(qeminfo_context* context);
// Drains the open board's debug text into buffer from *fill on, with line
// ends normalised (CR LF with crlf set, else LF).
void qeminfo_read_debugprint(qeminfo_context* context, char* buffer, int capacity, int* fill, int crlf);
void qeminfo_read_card_debuglog(qeminfo_context* context, int board, int crlf);
void qeminfo_driver_info(qeminfo_context* context, int crlf);

// One chunk of the drain: the bytes of chunk normalised into buffer from
// *fill on. *state carries a pending line end from chunk to chunk (start
// with 0; what it holds at the end of the text is dropped). Returns 1 when
// the buffer can take nothing more, else 0. The bytes past *fill must be
// zero, as in the context's buffers, and stay zero. The plain form is the
// reference of the vectorised one.
int qeminfo_drain_chunk(const char* chunk, int count, char* buffer, int capacity, int* fill, int* state, int crlf);
int qeminfo_drain_chunk_plain(const char* chunk, int count, char* buffer, int capacity, int* fill, int* state,
                              int crlf);
// The drain with vectors of at most width bits (0 plain, 128 SSE2, 256
// AVX2), as far as the processor has them; qeminfo_drain_widest tells the
// widest it has. For the tests that hold each form against the plain one.
int qeminfo_drain_chunk_width(int width, const char* chunk, int count, char* buffer, int capacity, int* fill,
                              int* state, int crlf);
int qeminfo_drain_widest();

// --- program entry, command line and dialog --------------------------------

// What the dialog procedure is told.
enum qeminfo_message : int {
    QEMINFO_INITDIALOG = 1,
    QEMINFO_COMMAND = 2,   // parameter: the control id
    QEMINFO_CLOSE = 3,     // the close command of the system menu
};

// Control ids of dialog 114.
enum qeminfo_control : int {
    QEMINFO_ID_OUTPUT = 1056,
    QEMINFO_ID_SAVE = 1057,
    QEMINFO_ID_EDITOR = 1058,
    QEMINFO_ID_DRIVER = 1060,
    QEMINFO_ID_DEBUGINFO = 1061,
    QEMINFO_ID_PCISCAN = 1062,
    QEMINFO_ID_PCIDUMP = 1063,
    QEMINFO_ID_PCIINFO = 1064,
    QEMINFO_ID_PLAYLIST = 1065,
    QEMINFO_ID_VERSION = 1066,
    QEMINFO_ID_PATH = 1067,
    QEMINFO_ID_SERVER = 1068,
    QEMINFO_ID_MORAVENT = 1069,
    QEMINFO_ID_MORAVENTDRIVER = 1070,
};

// The program: argv[1..7] are the command-line tokens. A first token that
// asks for help (qeminfo_help_requested) prints qeminfo_help_text on
// standard output and gives 0, with nothing started. With two or more
// tokens the report goes into the log folder under the second token's file
// name; its path is printed on standard output and the result is 0, or 1
// when it cannot be written (said on standard error). Otherwise runDialog
// shows the dialog (when initialisation succeeded) and the result is 0.
int qeminfo_main(qeminfo_context* context, int argc, char** argv,
                 const std::function<void(qeminfo_context*)>& runDialog);
// "--help", "-h", "-?" or "/?" as the first token.
bool qeminfo_help_requested(int argc, char** argv);
const char* qeminfo_help_text();
int qeminfo_write_report_to_logdir(qeminfo_context* context, const char* file_argument);
// The path the command line writes the report to: the log folder (the
// current folder when it cannot be made) + the file-name part of the
// argument.
std::string qeminfo_logdir_report_path(const char* file_argument);
// The log folder "<user application data>/QEM/Moravent/log/qeminfo/",
// created when missing; empty when it cannot be made.
std::string qeminfo_log_folder();
// "qeminfo_YYYY-MM-DD_hh-mm-ss.txt" of the local time now.
std::string qeminfo_report_file_name();
int qeminfo_dialog_proc(QemInfoDialog* window, int message, int parameter);
void qeminfo_dump_logs_to_output(qeminfo_context* context, int family, int selection);
void qeminfo_dump_playlist(qeminfo_context* context);
// Steps 2 to 6 of the playlist extraction over a dumped log file.
void qeminfo_extract_playlist(qeminfo_context* context, std::FILE* logs);
// Opens the report with the desktop's default program (the shell verb
// "open"); false (logged) when it cannot be started.
bool qeminfo_open_document(const std::string& path);

// --- CPU identification and registry hardware information -----------------

// One CPUID leaf: EAX, EBX, ECX, EDX.
using qeminfo_cpuid_function = void (*)(std::uint32_t leaf, std::uint32_t registers[4]);
// The processor's own CPUID (all zero where the processor has none).
void qeminfo_cpuid(std::uint32_t leaf, std::uint32_t registers[4]);
void qeminfo_print_cpuid(qeminfo_context* context, qeminfo_report& file);
void qeminfo_print_cpuid_with(qeminfo_context* context, qeminfo_report& file, qeminfo_cpuid_function cpuid);
void qeminfo_print_registry_info(qeminfo_context* context, qeminfo_report& file);
void qeminfo_print_registry_info_from(qeminfo_context* context, qeminfo_report& file,
                                      const qemos::HardwareRegistry& registry);

// --- PCI configuration access, scan, device list and name tables ----------

struct qeminfo_pci_vendor_row;
struct qeminfo_pci_device_row;

// Reads one 32-bit word of a function's configuration space through the
// driver's configuration request (40): the ps_driver_call result, 0 on
// success. Without an open board it fails at once (a non-zero result).
int qeminfo_pci_read_dword(qeminfo_context* context, int bus, int device, int function, int offset,
                           std::uint32_t* value);
// Reads bytes 0..length-1 one at a time; a failed byte prints its line and
// reads as 0.
void psd_pci_readconfig(qeminfo_context* context, std::uint8_t* buffer, int length, int bus, int device,
                        int function);
int qeminfo_pci_read_ids(qeminfo_context* context, int bus, int device, int function, std::uint32_t* vendor,
                         std::uint32_t* deviceId, std::uint32_t* subvendor, std::uint32_t* subsystem);
// The vendor row of vendor and the device row of device by the subsystem
// ids (nulls when absent).
void qeminfo_pci_vendor_lookup(qeminfo_context* context, std::uint32_t vendor, std::uint32_t device,
                               std::uint32_t subvendor, std::uint32_t subsystem,
                               const qeminfo_pci_vendor_row** vendorRow, const qeminfo_pci_device_row** deviceRow);
// The class name of a class code; null when the table has none.
const char* qeminfo_pci_class_name(int classCode);
// Subclass and programming-interface names of a class word (class in bits
// 16-23, subclass 8-15, interface 0-7): the name, "UNKNOWN", or "".
const char* qeminfo_pci_subclass_name(qeminfo_context* context, std::uint32_t classWord);
const char* qeminfo_pci_progif_name(qeminfo_context* context, std::uint32_t classWord);
// The device tree over buses 0..255.
void qeminfo_pci_scan(qeminfo_context* context);
// The tree of buses first..last at depth; visited marks the buses walked.
void qeminfo_pci_scan_bus(qeminfo_context* context, bool visited[256], int first, int last, int depth);
// The device list: mode 1 with decoded headers, mode 2 also with hex dumps.
// Returns the number of functions listed.
int qeminfo_pci_list(qeminfo_context* context, int mode);
// count bytes (256 to 4096) as rows of 16.
void qeminfo_pci_hexdump(qeminfo_context* context, int bus, int device, int function, int count);
// The decoded header of a function's first 256 bytes.
void qeminfo_pci_info(qeminfo_context* context, int bus, int device, int function);

// --- PCI configuration header and capability decoder ----------------------

// Decodes configuration bytes (length of them; bytes past length read as
// 0): the common header, the type 0 or 1 rows, the capability list.
int qeminfo_pci_config_decode(qeminfo_context* context, const std::uint8_t* bytes, int length);
// Walks the capability list from first; returns the offset of the last
// capability decoded (0 when none).
int qeminfo_pci_capabilities(qeminfo_context* context, const std::uint8_t* bytes, int length, int first);

// --- monitor EDID dump and decoder ------------------------------------------

void qeminfo_monitor_dump(qeminfo_context* context, int monitor, int hexdump);
// Decodes one 128-byte EDID block at position base.
void qeminfo_edid_decode(qeminfo_context* context, int base, const std::uint8_t* block);
// Decodes the 18-byte descriptor at offset of block.
void qeminfo_edid_detailed_timing(qeminfo_context* context, int base, const std::uint8_t* block, int offset);
// The name of a CEA-861 video identification code; "?" for others.
const char* qeminfo_cea_video_format_name(int code);

// --- shared-memory ring logs and their statistics -------------------------

// Record types of the ring logs.
enum qeminfo_ring_type : std::uint32_t {
    QEMINFO_RING_LOAD = 0x4,
    QEMINFO_RING_SAVE = 0x8,
    QEMINFO_RING_QUEUE_DEPTH = 0x10,
    QEMINFO_RING_DROP = 0x20,
    QEMINFO_RING_INFO = 0x100,
    QEMINFO_RING_READ = 0x1000,
    QEMINFO_RING_WRITE = 0x2000,
    QEMINFO_RING_ALL = 0xffffffffu,
};

// An open ring-log section, mapped for reading.
struct qeminfo_shm_section {
    int fd = -1;
    const std::uint8_t* view = nullptr;
    std::size_t size = 0;
};

// Opens and maps the section of that name; false when it is missing, has
// no magic (both silently) or cannot be mapped (error line in file).
bool qeminfo_shm_open(qeminfo_report& file, qeminfo_shm_section* section, const char* name);
void qeminfo_shm_close(qeminfo_report& file, qeminfo_shm_section* section);
// "label: error code N: text" of the calling thread's last error (errno).
void qeminfo_print_last_error(qeminfo_report& file, const char* label);
// (counter - base) / the section's frequency (1 when it is 0).
double qeminfo_elapsed_seconds(std::uint64_t base, std::uint64_t counter, const std::uint8_t* section);
// Dumps one log: its name, the records newest first, the statistics.
void qeminfo_dump_log(qeminfo_report& file, const char* name, std::uint32_t mask);
// The sixteen logs of a family (see the reader for the masks).
void qeminfo_dump_product_logs(qeminfo_report& file, int family, int selection);
// The ring-log sections of the report (headings and their logs).
void qeminfo_write_ring_log_sections(qeminfo_report& file);
// The dump of a section's bytes (a live mapping or any bytes): the timer
// check, a snapshot copy of the header and buffer, the walk of both laps
// and the statistics. size is the mapped size; nothing is read past it.
void qeminfo_shm_dump(const std::uint8_t* section, std::size_t size, qeminfo_report& file, std::uint32_t mask);
