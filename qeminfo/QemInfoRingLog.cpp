// The shared-memory ring logs of the installation's programs: each section
// is opened read-only by name, copied whole, and its records printed newest
// first with time, duration, type and text, followed by the statistics.
#include "qeminfo/qeminfo_private.h"
#include "qeminfo/qeminfo_ring.h"

#include "platform/os/PerformanceCounter.h"
#include "platform/os/SharedMemory.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

namespace {

// Marks both the start of a section and the start of each record, so the same constant serves the
// check in qeminfo_shm_open and the backward search in Walk.
constexpr std::uint32_t kMagic = 0x4F4D454B;
// Lists records of every type that TypeName knows; an unknown type is left out whatever the mask.
constexpr std::uint32_t kAllTypes = 0xffffffffu;

// Header fields.
constexpr std::size_t kOffVersion = 8;
// Offsets are in bytes from the start of the section. The fields below kFieldsEnd and the server
// version are 32 bits wide, frequency and creation 64.
constexpr std::size_t kOffHeaderSize = 12;
constexpr std::size_t kOffBufferSize = 16;
constexpr std::size_t kOffFill = 20;
constexpr std::size_t kOffWrapped = 24;
constexpr std::size_t kOffFrequency = 32;
constexpr std::size_t kOffCreation = 40;
constexpr std::size_t kOffServerVersion = 108;
// The header fields the dump needs at least.
constexpr std::size_t kFieldsEnd = 28;
// Header sizes above this carry the timing fields.
constexpr std::int32_t kTimedHeader = 40;

// Record fields.
constexpr std::size_t kRecType = 4;
// Start and end are 64-bit counter values, which become seconds only when divided by the header's
// frequency.
constexpr std::size_t kRecStart = 8;
constexpr std::size_t kRecEnd = 16;
// Size of the whole record, counted from its magic.
constexpr std::size_t kRecSize = 24;
constexpr std::size_t kRecValue = 28;
constexpr std::size_t kRecText = 32;
// With the text at 32 this leaves at least 8 bytes for it, so size - kRecText cannot wrap below
// zero in Record.
constexpr std::uint32_t kMinRecord = 40;

// How often a header field is read while a writer keeps changing it.
constexpr int kStabiliseTries = 1000;

// Goes through memcpy because p points into raw bytes and may be unaligned. The caller vouches for
// four readable bytes.
std::uint32_t Get32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Walk moves in steps of 4, so a record's counters may sit on an address that is not a multiple of
// 8.
std::uint64_t Get64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A field of a section another process writes, read whole.
std::int32_t Load32(const std::uint8_t* p)
{
    // An aligned field is loaded in one atomic step, so a value half old and half new cannot be
    // seen. An unaligned one gets a plain copy without that promise.
    if (reinterpret_cast<std::uintptr_t>(p) % 4 == 0)
        return __atomic_load_n(reinterpret_cast<const std::int32_t*>(p), __ATOMIC_ACQUIRE);
    return static_cast<std::int32_t>(Get32(p));
}

// Reads until two reads in a row agree (the writer may be updating it).
std::int32_t Stable(const std::uint8_t* p)
{
    std::int32_t previous = Load32(p);
    // Reads of 5, 8, 8 return 8 on the second pass. The bound keeps a busy writer from holding up
    // the dump for ever; after it the last value is returned, agreed or not. Each field settles by
    // itself, so several of them can still stem from different moments.
    for (int i = 0; i < kStabiliseTries; ++i) {
        const std::int32_t now = Load32(p);
        if (now == previous)
            return now;
        previous = now;
    }
    return previous;
}

// Only exact single values have a name. For anything else, combined bits included, the null result
// makes Record drop the entry from both the listing and the statistics.
const char* TypeName(std::uint32_t type)
{
    switch (type) {
    case 0x1: return "import";
    case 0x2: return "export";
    case 0x4: return "load";
    case 0x8: return "save";
    case 0x10: return "queue depth";
    case 0x20: return "DROP";
    case 0x40: return "debug";
    case 0x80: return "pipe";
    case 0x100: return "info";
    case 0x200: return "qemml";
    case 0x400: return "moravent";
    case 0x800: return "driver";
    case 0x1000: return "read";
    case 0x2000: return "write";
    case 0x10000: return "content manager";
    default: return nullptr;
    }
}

void Hms(double seconds, int& h, int& m, int& s)
{
    // Rounds once before splitting, so that the parts agree: 3725.6 becomes 3726 and then 1, 2 and
    // 6. Rounding the seconds part alone could show 60.
    const long long whole = std::llround(seconds);
    h = static_cast<int>(whole / 3600);
    m = static_cast<int>(whole / 60 % 60);
    s = static_cast<int>(whole % 60);
}

// What a dump knows of its section while it walks the copy.
struct Dump {
    qeminfo_report& file;
    std::uint32_t mask;
    // Borrowed from the buffer that qeminfo_shm_dump owns, which must outlive the walks.
    const std::uint8_t* copy = nullptr;
    std::int32_t version = 0;
    std::int32_t headerSize = 0;
    std::uint64_t frequency = 0;  // as written; 0 when the header has none
    std::uint64_t creation = 0;
    bool firstSeen = false;
    // Filled by both walks and printed once after them.
    qeminfo_ring_stats stats;

    explicit Dump(qeminfo_report& f, std::uint32_t m) : file(f), mask(m) {}
    // Without a frequency the counters are divided by 1: times then appear in raw ticks, and no
    // division by zero arises.
    double Divisor() const { return frequency ? static_cast<double>(frequency) : 1.0; }
};

void TimerCheck(Dump& d)
{
    if (d.headerSize <= kTimedHeader)
        return;
    const double s = static_cast<double>(qemos::PerformanceFrequency());
    const double l = static_cast<double>(d.frequency);
    // A deviation of more than 5 percent either way gives the note in place of the age, because
    // the two counters could not be subtracted in one unit. Against a system frequency of 1000
    // MHz, 960 passes and 940 does not.
    if (l < 0.95 * s || l > 1.05 * s) {
        d.file.Printf("Note:  timer frequency mismatch - SHM = %g, system = %g  [MHz]\n", l * 1e-6, s * 1e-6);
    } else if (l != 0) {
        // Both counters become doubles before the subtraction, so a creation time later than now
        // gives a negative age and not a huge unsigned one.
        const double age = (static_cast<double>(qemos::PerformanceCounter()) - static_cast<double>(d.creation)) / l;
        int h, m, sec;
        Hms(age, h, m, sec);
        d.file.Printf("SHM log module created %g [s] (%02d:%02d:%02d) ago\n", age, h, m, sec);
    } else {
        d.file.Printf("Note:  SHM timer frequency == 0!?\n");
    }
}

void AgeLine(Dump& d, std::uint64_t start)
{
    // The frequency test also covers a header that was short at the first read and long at the
    // second, since the frequency then stayed 0.
    if (d.headerSize <= kTimedHeader || d.frequency == 0)
        return;
    const double age = (static_cast<double>(start) - static_cast<double>(d.creation)) / d.Divisor();
    int h, m, s;
    Hms(age, h, m, s);
    d.file.Printf("Newest log entry started %g [s] (%02d:%02d:%02d) after SHM log module creation\n", age, h, m, s);
}

// Builds the line in pieces and writes it in one call. Numbers go through a bounded buffer, while
// name and text are appended to the string and may have any length. Set rate only with a duration
// above zero, since the rate is divided by it.
void RecordLine(Dump& d, double time, double duration, const std::string& name, std::int32_t value,
                const std::string& text, bool rate)
{
    std::string line;
    char part[64];
    std::snprintf(part, sizeof part, "%10.6f  ", time);
    line += part;
    if (duration == 0) {
        line += "            ";
    } else {
        std::snprintf(part, sizeof part, "%8.6f  ", duration);
        line += part;
    }
    line += name;
    std::snprintf(part, sizeof part, "  %2d ", value);
    line += part;
    line += '"';
    line += text;
    line += '"';
    if (rate) {
        std::snprintf(part, sizeof part, " (%g [MB/s])", value * 1e-6 / duration);
        line += part;
    }
    line += '\n';
    d.file.Write(line.data(), line.size());
}

// One record at pos of size bytes (checked to lie within the region).
void Record(Dump& d, std::size_t pos, std::uint32_t size)
{
    const std::uint8_t* r = d.copy + pos;
    const std::uint64_t start = Get64(r + kRecStart);
    const std::uint64_t end = Get64(r + kRecEnd);
    // Comes before the type is looked at, so the first record met gives the age line even when its
    // type is unknown and it is not listed.
    if (!d.firstSeen) {
        d.firstSeen = true;
        AgeLine(d, start);
    }
    const std::uint32_t type = Get32(r + kRecType);
    const char* typeName = TypeName(type);
    if (!typeName)
        return;
    const double f = d.Divisor();
    // The difference of the counters is exact; the counters as seconds
    // need not be (they may be far apart from 0).
    const double duration = static_cast<double>(static_cast<std::int64_t>(end - start)) / f;
    // The time shown is that of the record's end, not of its start.
    const double time = static_cast<double>(end) / f;
    const std::int32_t value = static_cast<std::int32_t>(Get32(r + kRecValue));

    // The text ends at its NUL, and never past the record.
    const auto* textStart = reinterpret_cast<const char*>(r + kRecText);
    // The search is bounded by the record; without a NUL the text takes up all the rest of it.
    const void* nul = std::memchr(textStart, 0, size - kRecText);
    const std::size_t textLength =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - textStart) : size - kRecText;
    const std::string text(textStart, textLength);
    std::string name = typeName;
    // From version 2 on, the last four bytes can hold an identifier. They are read only if the
    // text's characters stop before them: in a record of 40 bytes a text of 3 ends at 35 and the
    // identifier is read at 36, while a text of 5 reaches 37 and the plain type name stays.
    if (d.version >= 2 && nul && kRecText + textLength <= size - 4) {
        const std::uint32_t identifier = Get32(r + size - 4);
        if (identifier != 0) {
            char shown[64];
            std::snprintf(shown, sizeof shown, "%04X  %s", identifier, typeName);
            name = shown;
        }
    }

    if (type == QEMINFO_RING_QUEUE_DEPTH) {
        const std::uint32_t v = static_cast<std::uint32_t>(value);
        // An event longer than 10 ms is listed even when the mask leaves queue depths out.
        if ((d.mask & QEMINFO_RING_QUEUE_DEPTH) || duration > 0.01) {
            // The value packs four numbers, one to a byte, of which only b2 is signed. 0x02FF0301
            // gives b0 = 1, b1 = 3, b2 = -1, b3 = 2 and prints as 2 1 3 -1. A top byte of 0xff is
            // not printed as a number but selects the starred form.
            const int b0 = static_cast<int>(v & 0xff), b1 = static_cast<int>((v >> 8) & 0xff);
            const int b2 = static_cast<std::int8_t>((v >> 16) & 0xff), b3 = static_cast<int>(v >> 24);
            if (b3 == 0xff) {
                if (b2 == 0)
                    d.file.Printf("%10.6f  %8.6f  %s  ** %2d %2d  **  %s  (busy->idle)\n", time, duration,
                                  name.c_str(), b0, b1, text.c_str());
                else
                    d.file.Printf("%10.6f  %8.6f  %s  ** %2d %2d  %+d  %s\n", time, duration, name.c_str(), b0, b1,
                                  b2, text.c_str());
            } else {
                d.file.Printf("%10.6f  %8.6f  %s  %2d %2d %2d  %+d  %s\n", time, duration, name.c_str(), b3, b0, b1,
                              b2, text.c_str());
            }
            if (duration > 0.01)
                d.file.Printf("\t\t*** >10 [ms] ***\n");
        }
        // Runs whether or not the line was printed, so the mask does not alter the statistics.
        qeminfo_stats_queue_depth(&d.stats, duration, v);
        return;
    }

    // Remembers whether the line is out, so that a slow transfer is neither listed twice nor
    // marked without its line.
    bool printed = false;
    if (d.mask & type) {
        // For these types the value is taken as a byte count. Info records qualify only by their
        // exact text.
        const bool rateType = type == QEMINFO_RING_LOAD || type == QEMINFO_RING_SAVE || type == QEMINFO_RING_READ ||
                              type == QEMINFO_RING_WRITE ||
                              (type == QEMINFO_RING_INFO && (text == "ReadFile()" || text == "WriteFile()"));
        // The test on duration also keeps RecordLine from dividing by zero.
        const bool rate = d.version > 0 && duration > 0 && value > 0 && rateType;
        RecordLine(d, time, duration, name, value, text, rate);
        printed = true;
    }
    if (type == QEMINFO_RING_LOAD || type == QEMINFO_RING_SAVE) {
        // Transfers are counted whatever the mask. The call can write a note of its own, which
        // then lands ahead of the slow mark below.
        qeminfo_stats_transfer(&d.stats, d.file, type == QEMINFO_RING_SAVE, duration, value, start, end, d.frequency,
                               d.version);
        // A transfer of more than one second is listed even when its type is masked out; this late
        // line carries no rate.
        if (duration > 1) {
            if (!printed)
                RecordLine(d, time, duration, name, value, text, false);
            d.file.Printf("\t\t*** >%.0f [ms] ***\n", 1000.0);
        }
    }
    if (type == QEMINFO_RING_DROP)
        qeminfo_stats_drop(&d.stats);
}

// Walks the region [start, end) of the copy backwards in steps of 4 bytes.
void Walk(Dump& d, std::size_t end, std::size_t start)
{
    // With less than one step in the region, end - 4 would fall before start, or wrap for a small
    // end.
    if (end < start + 4)
        return;
    // Tries each word and does not jump by record size, because the size stands near the front of
    // a record and is unknown when coming from behind. This direction also gives the order newest
    // first.
    for (std::size_t pos = end - 4;; pos -= 4) {
        // A magic value close to the end may lack room for the fixed fields; the distance test
        // keeps the read of the size inside the region.
        if (Get32(d.copy + pos) == kMagic && end - pos >= kRecText) {
            const std::uint32_t size = Get32(d.copy + pos + kRecSize);
            // A size below the least record or past the region is garbage.
            if (size >= kMinRecord && size <= end - pos)
                Record(d, pos, size);
        }
        // Tested before the step, because pos is unsigned and could wrap. The last position tried
        // is start or at most 3 bytes above it.
        if (pos < start + 4)
            break;
    }
}

}  // namespace

// Reports the errno of the call that has just failed, so it must run before any cleanup that could
// change errno.
void qeminfo_print_last_error(qeminfo_report& file, const char* label)
{
    const int error = errno;
    const char* text = std::strerror(error);
    if (text && *text) {
        const std::size_t n = std::strlen(text);
        // A message that brings its own newline gets no second one. The outer test for an empty
        // text makes n - 1 a valid index.
        if (text[n - 1] == '\n')
            file.Printf("%s: error code %d: %s", label, error, text);
        else
            file.Printf("%s: error code %d: %s\n", label, error, text);
    } else {
        file.Printf("%s: error code %d\n", label, error);
    }
    QEMINFO_LOG(QemCore::LogWarning, std::string(label) + " failed: " + (text ? text : "") + " (" +
                                         std::to_string(error) + ")");
    // Printing and logging may have changed errno, so the value found on entry is put back for the
    // caller.
    errno = error;
}

// Needs at least 40 readable bytes at section, since it takes no size. With base 1000, counter
// 3000 and frequency 1000 the result is 2; with frequency 0 the plain difference comes back.
double qeminfo_elapsed_seconds(std::uint64_t base, std::uint64_t counter, const std::uint8_t* section)
{
    const std::uint64_t f = Get64(section + kOffFrequency);
    return (static_cast<double>(counter) - static_cast<double>(base)) / (f ? static_cast<double>(f) : 1.0);
}

// Returns true only for a mapped section that begins with the magic. The caller then owns
// descriptor and view and gives them back through qeminfo_shm_close. On false *section is in its
// default state. Whatever the struct held before is overwritten, not closed.
bool qeminfo_shm_open(qeminfo_report& file, qeminfo_shm_section* section, const char* name)
{
    *section = qeminfo_shm_section();
    const std::string objectName = qemos::SharedMemoryObjectName(name ? name : "");
    if (objectName.empty())
        return false;
    qemos::SharedMemoryObject object;
    const char* call = "shm_open()";
    const qemos::ShmStatus status = qemos::OpenSharedMemoryReadOnly(objectName, object, call);
    // An absent section passes without a message, as the callers try many names that need not
    // exist.
    if (status == qemos::ShmStatus::Missing)
        return false;
    if (status != qemos::ShmStatus::Ok) {
        qeminfo_print_last_error(file, call);
        return false;
    }
    // An object too small for the magic cannot be a ring log.
    if (object.size < 4 || object.size > static_cast<std::uint64_t>(SIZE_MAX)) {
        qemos::CloseSharedMemory(object);
        return false;
    }
    const void* view = qemos::MapSharedMemoryReadOnly(object.fd, static_cast<std::size_t>(object.size));
    if (!view) {
        // The message comes first because closing the object could change errno.
        qeminfo_print_last_error(file, "mmap()");
        qemos::CloseSharedMemory(object);
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(view);
    // Some other kind of section: view and descriptor are released again and nothing is reported.
    if (Get32(bytes) != kMagic) {
        qemos::UnmapMemory(view, static_cast<std::size_t>(object.size));
        qemos::CloseSharedMemory(object);
        return false;
    }
    section->fd = object.fd;
    section->view = bytes;
    section->size = static_cast<std::size_t>(object.size);
    return true;
}

void qeminfo_shm_close(qeminfo_report& file, qeminfo_shm_section* section)
{
    // A failed unmapping is reported but does not keep the descriptor from being closed.
    if (section->view && !qemos::UnmapMemory(section->view, section->size))
        qeminfo_print_last_error(file, "munmap()");
    if (section->fd >= 0) {
        qemos::SharedMemoryObject object;
        object.fd = section->fd;
        if (!qemos::CloseSharedMemory(object))
            qeminfo_print_last_error(file, "close()");
    }
    *section = qeminfo_shm_section();
}

// Prints a ring log that another process may still be writing. The header fields are read until
// stable and checked, then header and buffer are copied and only the copy is walked, so a record
// cannot change between its check and its use. Each early return leaves a line in the report.
void qeminfo_shm_dump(const std::uint8_t* section, std::size_t size, qeminfo_report& file, std::uint32_t mask)
{
    Dump d(file, mask);
    // qeminfo_shm_open accepts as little as 4 bytes, so room for the header has to be checked
    // here.
    if (!section || size < kFieldsEnd) {
        QEMINFO_LOG(QemCore::LogWarning, "ring log of " + std::to_string(size) + " bytes has no header");
        file.Printf("Note:  section of %zu bytes has no header\n", size);
        return;
    }
    d.headerSize = Stable(section + kOffHeaderSize);
    if (d.headerSize > kTimedHeader && size >= kOffCreation + 8) {
        d.frequency = Get64(section + kOffFrequency);
        d.creation = Get64(section + kOffCreation);
    }
    TimerCheck(d);

    // These four values, and not the header size read earlier, set the bounds for everything
    // below.
    const std::int32_t fill = Stable(section + kOffFill);
    const std::int32_t wrapped = Stable(section + kOffWrapped);
    const std::int32_t headerSize = Stable(section + kOffHeaderSize);
    const std::int32_t bufferSize = Stable(section + kOffBufferSize);
    // Sizes written by another process: the copy and both walks must stay
    // within what is mapped.
    if (headerSize < static_cast<std::int32_t>(kFieldsEnd) || bufferSize < 0 || fill < 0 || fill > bufferSize ||
        static_cast<std::uint64_t>(headerSize) + static_cast<std::uint64_t>(bufferSize) > size) {
        QEMINFO_LOG(QemCore::LogWarning, "ring log header does not fit its section: header size " +
                                             std::to_string(headerSize) + ", buffer size " +
                                             std::to_string(bufferSize) + ", fill " + std::to_string(fill) +
                                             ", section " + std::to_string(size) + " bytes");
        file.Printf("Note:  header does not fit the section - header size %d, buffer size %d, fill %d, "
                    "section %zu bytes\n",
                    headerSize, bufferSize, fill, size);
        return;
    }
    // The check above added the sizes in 64 bits; two sizes of 2,000,000,000 would overflow a
    // 32-bit sum.
    const std::size_t total = static_cast<std::size_t>(headerSize) + static_cast<std::size_t>(bufferSize);
    // With nothrow a failed allocation becomes a line in the report and does not raise an
    // exception.
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[total]);
    if (!copy) {
        QEMINFO_LOG(QemCore::LogError, "no memory for a copy of " + std::to_string(total) + " bytes of a ring log");
        file.Printf("memory allocation failed!\n");
        return;
    }
    std::memcpy(copy.get(), section, total);
    // The section may have changed since its fields were read. Writing the checked values over the
    // copied ones keeps the copy's header in step with the bounds of the walks.
    std::memcpy(copy.get() + kOffHeaderSize, &headerSize, 4);
    std::memcpy(copy.get() + kOffBufferSize, &bufferSize, 4);
    std::memcpy(copy.get() + kOffFill, &fill, 4);
    std::memcpy(copy.get() + kOffWrapped, &wrapped, 4);
    d.copy = copy.get();
    d.version = static_cast<std::int32_t>(Get32(copy.get() + kOffVersion));
    d.headerSize = headerSize;

    const std::size_t header = static_cast<std::size_t>(headerSize);
    if (fill > 0) {
        // The bytes below fill are the newest. With header size 128, fill 1000 and buffer size
        // 4096 this walk covers 128 to 1128 and the next one 1128 to 4224.
        Walk(d, header + static_cast<std::size_t>(fill), header);
        file.Printf("1. load = %d, save = %d, depth = %d\n", d.stats.load.count, d.stats.save.count,
                    d.stats.depthCount);
    }
    // The space past fill is walked only after a wrap; its records are from the lap before and
    // thus older. The counts printed here include those of the first walk.
    if (wrapped > 0) {
        Walk(d, total, header + static_cast<std::size_t>(fill));
        file.Printf("2. load = %d, save = %d, depth = %d\n", d.stats.load.count, d.stats.save.count,
                    d.stats.depthCount);
    }
    qeminfo_print_statistics(file, &d.stats);
    qeminfo_stats_reset(&d.stats);
}

void qeminfo_dump_log(qeminfo_report& file, const char* name, std::uint32_t mask)
{
    if (!file.IsOpen() || !name)
        return;
    qeminfo_shm_section section;
    // A log that cannot be opened does not even get its name printed.
    if (!qeminfo_shm_open(file, &section, name))
        return;
    file.Printf("%s:\n", name);
    // Read only from version 5 on, and only if the section reaches that far. The number is
    // unpacked from the top byte down: 0x01020304 prints as 1.2.3.4.
    if (section.size >= kOffServerVersion + 4 && static_cast<std::int32_t>(Get32(section.view + kOffVersion)) >= 5) {
        const std::uint32_t server = Get32(section.view + kOffServerVersion);
        if (server != 0)
            file.Printf("Server version: %d.%d.%d.%d\n", static_cast<int>(server >> 24),
                        static_cast<int>((server >> 16) & 0xff), static_cast<int>((server >> 8) & 0xff),
                        static_cast<int>(server & 0xff));
    }
    // The prefix has 14 characters, so each numbered log of this name matches in upper or lower
    // case, while Global\OmekSvcLog does not.
    if ((mask & QEMINFO_RING_QUEUE_DEPTH) && strncasecmp(name, "Global\\OmekLog", 14) == 0)
        file.Printf("hint: queue depth numbers are: [<qemml>] <OpenML> <OMEK preload> <OpenML delta> "
                    "[<qemml free>]\n");
    qeminfo_shm_dump(section.view, section.size, file, mask);
    qeminfo_shm_close(file, &section);
    file.Printf("\n");
}

// Chooses name pattern and mask, then tries the numbers 1 to 16. Family 1 with selection 0 lists
// the Moravent logs in full, and with another selection the Omek logs for two types only. For
// other families selection 0 leaves out transfers and queue depths, and the rest list everything.
void qeminfo_dump_product_logs(qeminfo_report& file, int family, int selection)
{
    const char* format = "Global\\OmekLog%d";
    std::uint32_t mask = kAllTypes;
    if (family == 1 && selection == 0) {
        format = "Global\\MoraventLog%d";
    } else if (family == 1) {
        mask = 0xA00;  // qemml and driver records
    } else if (selection == 0) {
        // The types left out still count in the statistics, and Record still lists their slow
        // entries.
        mask = kAllTypes & ~static_cast<std::uint32_t>(QEMINFO_RING_LOAD | QEMINFO_RING_SAVE | QEMINFO_RING_QUEUE_DEPTH);
    }
    for (int n = 1; n <= 16; ++n) {
        char name[128];
        std::snprintf(name, sizeof name, format, n);
        qeminfo_dump_log(file, name, mask);
    }
}

void qeminfo_write_ring_log_sections(qeminfo_report& file)
{
    // A heading is printed even if none of its logs exists.
    const auto heading = [&](const char* text) { file.Printf("%s\n%s\n", text, QEMINFO_DASHES); };
    heading("Moravent Dump");
    qeminfo_dump_product_logs(file, 1, 0);
    heading("Omek Dump");
    qeminfo_dump_product_logs(file, 0, 1);
    // Names are spelled out because endings such as Icc, 64 or AMT1 do not fit a count from 1 to
    // 16.
    const struct {
        const char* heading;
        std::vector<const char*> logs;
    } sections[] = {
        {"ZuzuroVer Dump", {"Global\\ZuzuroVerLog1"}},
        {"QuildoBoxIngest Dump", {"Global\\QuildoBoxIngestLog1"}},
        {"Ostrel Dump", {"Global\\OstrelLog1"}},
        {"Avatar Dump",
         {"Global\\AvatarLog1", "Global\\AvatarLog2", "Global\\AvatarLog3", "Global\\AvatarLog4", "Global\\AvatarLog5",
          "Global\\AvatarLog6", "Global\\AvatarLog7", "Global\\AvatarLog64", "Global\\AvatarLogIcc",
          "Global\\AvatarLogAMT1", "Global\\AvatarLogAMT2", "Global\\AvatarLogAMT3", "Global\\AvatarLogAMT4",
          "Global\\TarvexLog1", "Global\\AvatarLogCaption1"}},
        {"OmekSvc Dump", {"Global\\OmekSvcLog", "Global\\OmekSvc64Log"}},
    };
    for (const auto& section : sections) {
        heading(section.heading);
        for (const char* log : section.logs)
            qeminfo_dump_log(file, log, kAllTypes);
    }
}
