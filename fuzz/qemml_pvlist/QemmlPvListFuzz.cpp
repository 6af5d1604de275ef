// Builds ML parameter lists from arbitrary bytes, as a host hands them to
// the library (mlSendBuffers, mlSendControls, mlOpen), and runs what reads
// them: the one-block copy of a queued message, the open options of the
// memory bridge, and mlPvFind. Every array the list points to is an exact
// heap block of its stated length, so a read past it shows under the
// sanitizers; the copy is written up to each entry's maximum length, as
// replies are, and must stay inside its block.
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_pv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Identifier low bytes the walk mixes in: scalars, pointers and arrays of
// every element kind.
constexpr std::uint8_t kTypes[] = {0x12, 0x13, 0x15, 0x16, 0x21, 0x22, 0x41, 0x42,
                                   0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4f};
// Identifiers the open options read.
constexpr std::int64_t kOptions[] = {0xff00012, 0xff50012, 0xff52021, 0xff53021,
                                     0xff56015, 0xff57021, 0xff5a021};

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::int32_t Small() { return static_cast<std::int32_t>(static_cast<std::int8_t>(Byte())); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    std::vector<MLpv> list;
    std::vector<std::unique_ptr<std::uint8_t[]>> arrays;
    while (in.at < size && list.size() < 64) {
        MLpv pv{};
        const std::uint8_t kind = in.Byte();
        if (kind & 0x80) {
            pv.param = kOptions[kind % (sizeof kOptions / sizeof kOptions[0])];
        } else {
            pv.param = (static_cast<std::int64_t>(in.Byte()) << 12) | kTypes[kind % sizeof kTypes];
            if (pv.param == 0)
                pv.param = 0x12;
        }
        pv.length = in.Small();
        pv.maxLength = in.Small();
        if (qemml_pv_isarray(pv.param)) {
            // An exact block of the stated length, or no array at all.
            const std::size_t bytes =
                pv.length > 0 ? qemml_pv_elementsize(pv.param) * static_cast<std::size_t>(pv.length) : 0;
            if (in.Byte() & 1) {
                arrays.emplace_back(new std::uint8_t[bytes ? bytes : 1]);
                for (std::size_t i = 0; i < bytes; ++i)
                    arrays.back()[i] = in.Byte();
                pv.value.pByte = bytes ? arrays.back().get() : nullptr;
            }
        } else {
            pv.value.int64 = static_cast<std::int64_t>(static_cast<std::uint64_t>(in.Byte()) * 0x0101010101010101ULL);
            if ((pv.param & 0xf0) == 0x20)
                pv.value.pByte = nullptr;  // pointers the library never follows here
        }
        list.push_back(pv);
    }
    list.push_back(MLpv{});

    MLpv* copy = nullptr;
    if (qemml_pv_dup(list.data(), &copy) == ML_STATUS_NO_ERROR) {
        const std::size_t blocksize = qemml_pv_size(list.data());
        const auto* begin = reinterpret_cast<const std::uint8_t*>(copy);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const MLpv& source = list[i];
            MLpv& entry = copy[i];
            if (entry.param != source.param || entry.length != source.length || entry.maxLength != source.maxLength)
                std::abort();
            if (!qemml_pv_isarray(entry.param) || !entry.value.pByte)
                continue;
            const std::size_t element = qemml_pv_elementsize(entry.param);
            const std::size_t data = source.value.pByte && source.length > 0
                                         ? element * static_cast<std::size_t>(source.length)
                                         : 0;
            if (entry.value.pByte < begin || entry.value.pByte + data > begin + blocksize)
                std::abort();
            if (data && std::memcmp(entry.value.pByte, source.value.pByte, data) != 0)
                std::abort();
            // A reply fills the array up to its maximum length.
            if (entry.maxLength > 0)
                std::memset(entry.value.pByte, 0xa5, element * static_cast<std::size_t>(entry.maxLength));
        }
        std::free(copy);
    }

    qemml_path path;
    qemml_omekmemory_record record;
    qemml_memory_options(&path, list.data(), &record);
    if (record.version != 2 && (record.allocate || record.release || record.usage || record.getter))
        std::abort();
    for (const MLpv& pv : list) {
        if (mlPvFind(list.data(), pv.param) == nullptr)
            std::abort();
    }
    return 0;
}
