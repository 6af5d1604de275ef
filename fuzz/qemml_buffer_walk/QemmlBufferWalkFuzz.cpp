// Walks ML parameter lists built from arbitrary bytes into a buffer record,
// as a host hands them to mlSendBuffers, then plans the record with the
// stack program, writes the replies back into the list and releases the
// record. Every pointer of the list points into an exact heap block of the
// entry's stated maxLength (of its length when no maxLength is given), so a
// read or reply past it shows under the sanitizers.
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_bufferpv.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_prepare.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_route.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Every identifier the walk accepts, and a few it does not.
const std::vector<std::int64_t>& Identifiers()
{
    // Built once, on the first input, and reused after that, so the same two input bytes pick the
    // same identifier for the life of the process.
    static const std::vector<std::int64_t> ids = [] {
        // These four go in without asking the walk, which also keeps the table from being empty
        // when its size is used as a divisor.
        std::vector<std::int64_t> found{0x7f0012, 0x3ea012, 0xf946012, 0xfa0c013};
        for (std::int64_t cls = 0x300000; cls <= 0xff00000; cls += 0x100000) {
            // The index fills bits 12 to 19, between the class and the type, so the parts never
            // overlap: 0x300000, index 0x12 and type 0x021 give 0x312021.
            for (std::int64_t index = 0; index < 256; ++index) {
                for (std::int64_t type : {0x012, 0x013, 0x015, 0x016, 0x021, 0x022, 0x041}) {
                    const std::int64_t param = cls | (index << 12) | type;
                    if (qemml_pv2bufferinfo_accepts(param))
                        found.push_back(param);
                }
            }
        }
        return found;
    }();
    return ids;
}

int NoLog(int, const char*)
{
    return 0;
}

// The cookie is the block itself, which is what lets Release pass it straight to free. A request
// of zero or less still gets one byte, while the size reported back stays as asked.
int32_t Allocate(void** cookie, void** memory, int64_t* size, int64_t bytes, const char*, const char*, int32_t,
                 int32_t, double, int32_t)
{
    *memory = std::malloc(static_cast<std::size_t>(bytes > 0 ? bytes : 1));
    *cookie = *memory;
    *size = bytes;
    return *memory ? 1 : 0;
}

int32_t Release(void* cookie)
{
    std::free(cookie);
    return 1;
}

double Usage(int32_t, int32_t)
{
    return 0.0;
}

// Reads past the end give 0 and leave the position alone, so an entry cut short by the end of the
// input is completed with zeros.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Small lengths mostly, now and then a large one.
    std::int32_t Length()
    {
        // 0xff takes a second byte and gives 4096 or 4097, 0xfe gives -1, and 0 to 253 stand for
        // themselves.
        const std::uint8_t b = Byte();
        if (b == 0xff)
            return 4096 + (Byte() & 1);
        if (b == 0xfe)
            return -1;
        return b;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    const std::vector<std::int64_t>& ids = Identifiers();

    auto path = std::make_unique<qemml_path>();
    path->logcallback = &NoLog;
    const std::uint8_t setup = in.Byte();
    // One byte sets up the whole run. For example 0x35 gives output 1, hardware rendering left on,
    // routing 12 (bit 2 wins over bit 3), width 64 << 3 = 512 and no memory bridge.
    path->output = setup & 1;
    path->params.video.nohwrender = (setup >> 1) & 1;
    path->params.video.routing = (setup & 4) ? 12 : (setup & 8) ? 1234 : 0;
    path->params.video.width = 64 << ((setup >> 4) & 3);
    path->params.video.height1 = 16;
    path->params.video.height2 = 16;
    qemml_omekmemory_record memory;
    memory.version = 2;
    memory.allocate = &Allocate;
    memory.release = &Release;
    memory.usage = &Usage;
    if (setup & 0x40)
        path->memory = new OmekMemoryQemmlMemory(path.get(), memory);

    std::vector<MLpv> list;
    // Owns the arrays until the function returns, because the replies are written through the
    // list's pointers long after the loop. Growth of the vector moves the owners, not the bytes,
    // so those pointers stay valid.
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    while (in.at < size && list.size() < 96) {
        MLpv pv{};
        const std::uint8_t pick = in.Byte();
        pv.param = ids[(static_cast<std::size_t>(pick) << 8 | in.Byte()) % ids.size()];
        pv.length = in.Length();
        pv.maxLength = in.Length();
        const std::int64_t kind = pv.param & 0xf0;
        if (kind == 0x20 || kind == 0x40) {
            // A negative length counts as 0, as it would otherwise become a huge size. With length
            // 10, maxLength -1 and low byte 0x22, the block is 10 * 4 = 40 bytes.
            const std::int32_t elements = pv.maxLength > 0 ? pv.maxLength : std::max(pv.length, 0);
            const std::size_t bytes = static_cast<std::size_t>(elements) * ((pv.param & 0xff) == 0x22 ? 4 : 1);
            // When the low two bits are clear the pointer stays null although the entry still
            // states its lengths.
            if (bytes && (in.Byte() & 3)) {
                blocks.emplace_back(new std::uint8_t[bytes]);
                for (std::size_t i = 0; i < bytes; ++i)
                    blocks.back()[i] = in.Byte();
                pv.value.pByte = blocks.back().get();
            }
        } else {
            // The first byte read ends up highest. If its upper four bits are clear, only the last
            // byte counts, sign-extended: 0x0f first and 0xfe last give -2.
            std::uint64_t value = 0;
            for (int i = 0; i < 8; ++i)
                value = value << 8 | in.Byte();
            // Mostly small values; the rest as they come.
            pv.value.int64 = (value >> 60) ? static_cast<std::int64_t>(value)
                                           : static_cast<std::int64_t>(static_cast<std::int8_t>(value & 0xff));
            // Real types replace the integer with eighths from -16 to 15.875, so a low byte of
            // 0xf4 gives -1.5.
            if ((pv.param & 0xfff) == 0x016)
                pv.value.real64 = static_cast<double>(static_cast<std::int8_t>(value & 0xff)) / 8.0;
            if ((pv.param & 0xfff) == 0x015)
                pv.value.real32 = static_cast<float>(static_cast<std::int8_t>(value & 0xff)) / 8.0f;
        }
        list.push_back(pv);
    }
    // The zeroed entry ends the list; no identifier in the table is 0, so none ends it earlier.
    list.push_back(MLpv{});

    qemml_bufferinfo* record = qemml_bufferinfo_new();
    if (!record)
        return 0;
    record->bufferid = 1;
    qemml_pv2bufferinfo(path.get(), record, list.data());
    // The counts are checked before planning, which works from the same record. A full image table
    // is allowed.
    if (record->imagecount < 0 || record->imagecount > QEMML_IMAGES ||
        record->renderbuffercount > QEMML_RENDERBUFFERS)
        std::abort();
    qemml_buffer_prepare_stack(path.get(), record, setup & 0x80);
    if (record->renderordercount < 0 || record->renderordercount >= QEMML_RENDERS)
        std::abort();
    char route[QEMML_ROUTE_TEXT];
    qemml_buffer_route(path.get(), record, route);
    // All three write into the list that was read, so its entries and their blocks must still be
    // in place.
    qemml_bufferinfo2pv(path.get(), record, list.data());
    qemml_bufferinfo2pv_lengths(path.get(), record, list.data());
    qemml_bufferinfo2pv_status(path.get(), record, list.data());
    // This needs the record, so it comes before the record is freed; the path outlives both.
    qemml_free_renderinternal(path.get(), record);
    qemml_bufferinfo_free(record);
    qemml_memory_exit(path.get());
    return 0;
}
