// The ML object model: identifiers, the global device table and the board
// enumeration that fills it when the library is loaded.
#include "qemml/qemml.h"

#include "qemml/base/qemml_path.h"

#include "platform/sv/sv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Board queries and options of the enumeration.
enum : int {
    kQueryDriverVersion = 2,
    kQueryDeviceType = 13,
    kQueryModeAvailable = 54,
    kQueryHardware1 = 82,
    kQueryHardware2 = 84,
    kQueryAudioPairs = 152,
    kOptionMemory = 0x10008,
};

constexpr int kProbeProgram = 8;
constexpr int kProbeType = 0x40000;
constexpr int kRasterStatusBytes = 332;

bool IsJpeg2000Board(int type)
{
    return type == 20 || type == 23 || type == 31;
}

bool IsSecurityCapable(int type)
{
    return type == 20 || type == 23 || type == 28;
}

// Width limit, audio channels, class and type flag by board type.
void FillByBoardType(qemml_devinfo& record)
{
    qemml_devinfo_tail& t = record.tail;
    t.audiochannels = 16;
    t.deviceclass = 1;
    t.widthlimit = 0;
    t.typeflag = 0;
    switch (record.boardtype) {
    case 18: t.widthlimit = 2048; t.deviceclass = 2; t.typeflag = 1; break;
    case 19: t.deviceclass = 2; break;
    case 20: case 23: case 31: break;
    case 21: t.widthlimit = 4096; t.deviceclass = 2; t.typeflag = 1; break;
    case 22: case 25: case 26: t.widthlimit = 2048; break;
    case 28: t.widthlimit = 4096; break;
    default: t.audiochannels = 2; t.deviceclass = 2; break;
    }
}

// Video-mode availability and the raster status table of an open board.
void ReadModes(sv_handle* sv, qemml_devinfo& record)
{
    qemml_devinfo_tail& t = record.tail;
    for (int k = 0; k < QEMML_VIDEOMODES; ++k) {
        int answer = 0;
        if (sv_query(sv, kQueryModeAvailable, k, &answer) == SV_OK && answer != 0)
            t.modeavailable[k] = 1;
    }
    int rasters = 1;
    for (int k = 0; k < QEMML_VIDEOMODES && k < rasters; ++k) {
        std::uint8_t status[kRasterStatusBytes];
        if (sv_raster_status(sv, k, status, sizeof status, &rasters) == SV_OK) {
            std::int32_t word = 0;
            std::memcpy(&word, status + 256, sizeof word);
            t.rastertable[k] = word;
        }
    }
}

struct Probe {
    std::vector<qemml_devinfo> records;  // at most eight, in probe order
    std::vector<int> securitycards;
    std::vector<int> jpeg2kcards;
    std::vector<int> videorecords;
    int rawcount = 0;
};

void PciPass(Probe& probe)
{
    int card = 0;
    int channel = 0;
    while (probe.records.size() < QEMML_DEVICES && card < 4) {
        char device[64];
        std::snprintf(device, sizeof device, "PCI,card:%d,channel:%d", card, channel);
        sv_handle* sv = nullptr;
        if (sv_openex(&sv, device, kProbeProgram, kProbeType, 0, 0) != SV_OK) {
            ++card;
            channel = 0;
            continue;
        }
        int version = 0;
        int type = 0;
        if (sv_query(sv, kQueryDriverVersion, 0, &version) != SV_OK ||
            sv_query(sv, kQueryDeviceType, 0, &type) != SV_OK) {
            sv_close(sv);
            return;
        }
        if (channel != 0 && IsJpeg2000Board(type)) {
            sv_close(sv);
            ++card;
            channel = 0;
            continue;
        }
        int hardware = 0;
        int memory = 0;
        if (sv_query(sv, kQueryHardware1, 0, &hardware) != SV_OK ||
            sv_query(sv, kQueryHardware2, 0, &hardware) != SV_OK ||
            sv_option_get(sv, kOptionMemory, &memory) != SV_OK) {
            sv_close(sv);
            return;
        }
        qemml_devinfo record;
        record.tag = QEMML_DEVINFO_TAG;
        record.card = card;
        record.channel = channel;
        record.boardtype = type;
        record.tail.option10008 = memory;
        FillByBoardType(record);
        int pairs = 0;
        if (sv_query(sv, kQueryAudioPairs, 0, &pairs) == SV_OK)
            record.tail.audiochannels = 2 * pairs;
        const int position = static_cast<int>(probe.records.size());
        probe.records.push_back(record);
        if ((static_cast<std::uint32_t>(version) & 0xffffff) < 0x030700)
            probe.records[0].tail.driverold = 1;
        ReadModes(sv, probe.records.back());
        if (IsSecurityCapable(type))
            probe.securitycards.push_back(card);
        if (IsJpeg2000Board(type))
            probe.jpeg2kcards.push_back(card);
        else
            probe.videorecords.push_back(position);
        sv_close(sv);
        ++channel;
    }
}

void RawPass(Probe& probe)
{
    for (int d = 0; d < 4 && probe.records.size() < QEMML_DEVICES; ++d) {
        char device[64];
        std::snprintf(device, sizeof device, "%s,card:%d,channel:0", "RAW", d);
        sv_handle* sv = nullptr;
        if (sv_openex(&sv, device, kProbeProgram, kProbeType, 0, 0) != SV_OK)
            return;
        int version = 0;
        int type = 0;
        if (sv_query(sv, kQueryDriverVersion, 0, &version) != SV_OK ||
            sv_query(sv, kQueryDeviceType, 0, &type) != SV_OK || (type != 24 && type != 30)) {
            sv_close(sv);
            return;
        }
        qemml_devinfo record;
        record.tag = QEMML_DEVINFO_TAG;
        record.card = d;
        record.channel = 0;
        record.boardtype = type;
        record.tail.audiochannels = 16;
        record.tail.deviceclass = 1;
        int pairs = 0;
        if (sv_query(sv, kQueryAudioPairs, 0, &pairs) == SV_OK)
            record.tail.audiochannels = 2 * pairs;
        probe.records.push_back(record);
        ++probe.rawcount;
        sv_close(sv);
    }
}

bool g_attached = false;
std::mutex g_attachLock;

}  // namespace

std::int32_t qemml_id_type(std::int64_t id)
{
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(id) >> 32) & 0xf0000000u);
}

std::int32_t qemml_id_index(std::int64_t id)
{
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(id) >> 32) & 0xfff);
}

std::int64_t qemml_make_device_id(int device)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(QEMML_TYPE_DEVICE) << 60) |
                                     (static_cast<std::uint64_t>(device + 1) << 44));
}

namespace {

std::int64_t MakeChildId(std::int64_t id, int type, int index)
{
    const std::uint64_t fields = static_cast<std::uint64_t>(id) & 0x0ffff00000000000ULL;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(type) << 60) | fields |
                                     (static_cast<std::uint64_t>(index & 0xfff) << 32));
}

}  // namespace

std::int64_t qemml_make_jack_id(std::int64_t id, int jack)
{
    return MakeChildId(id, QEMML_TYPE_JACK, jack);
}

std::int64_t qemml_make_path_id(std::int64_t id, int path)
{
    return MakeChildId(id, QEMML_TYPE_PATH, path);
}

const char* qemml_jack_name(int jack)
{
    switch (jack) {
    case 0: return "VideoOut";
    case 1: return "VideoIn";
    case 2: return "AudioOut";
    case 3: return "AudioIn";
    default: return "Error";
    }
}

qemml_devtable& qemml_devtable_get()
{
    // Never destroyed: paths may still be closed while the process ends.
    static qemml_devtable* table = new qemml_devtable;
    return *table;
}

std::int32_t qemml_system_value()
{
    return qemml_devtable_get().system;
}

int qemml_device_add(qemml_devtable* system, std::int32_t index, const qemml_devinfo* record, int size)
{
    qemml_devtable& table = qemml_devtable_get();
    if (system != &table || index != table.system)
        return ML_STATUS_NO_ERROR;
    if (table.count >= QEMML_DEVICES)
        return ML_STATUS_OUT_OF_MEMORY;
    qemml_devslot& slot = table.devices[table.count];
    slot.info = nullptr;
    if (size != 0 && record) {
        slot.info = new (std::nothrow) qemml_devinfo(*record);
        if (!slot.info)
            return ML_STATUS_OUT_OF_MEMORY;
    }
    slot.size = size;
    ++table.count;
    return ML_STATUS_NO_ERROR;
}

qemml_devinfo* qemml_device_info(int device)
{
    qemml_devtable& table = qemml_devtable_get();
    if (device < 0 || device >= table.count)
        return nullptr;
    return table.devices[device].info;
}

int qemml_device_count()
{
    return qemml_devtable_get().count;
}

void qemml_global_lock()
{
    qemml_devtable_get().lock.lock();
}

void qemml_global_unlock()
{
    qemml_devtable_get().lock.unlock();
}

qemml_path* qemml_virtual_first(int device)
{
    qemml_devtable& table = qemml_devtable_get();
    if (device < 0 || device >= QEMML_DEVICES)
        return nullptr;
    return table.devices[device].virtualhead;
}

bool qemml_path_known(const qemml_path* path)
{
    if (!path)
        return false;
    qemml_devtable& table = qemml_devtable_get();
    std::lock_guard lock(table.lock);
    for (const qemml_devslot& slot : table.devices) {
        for (const qemml_path* p : slot.paths) {
            if (p == path)
                return true;
        }
        for (const qemml_path* p = slot.virtualhead; p; p = p->nextvirtual) {
            if (p == path)
                return true;
        }
    }
    return false;
}

int qemml_enumerate()
{
    Probe probe;
    PciPass(probe);
    if (!probe.videorecords.empty() && probe.records[0].tail.option10008 >= 1024)
        RawPass(probe);

    // The first video record receives the coprocessor boards; every other
    // record keeps counts 0 and no security board (the record's defaults).
    if (!probe.videorecords.empty()) {
        qemml_devinfo_tail& t = probe.records[static_cast<std::size_t>(probe.videorecords.front())].tail;
        const int count = static_cast<int>(std::min<std::size_t>(probe.jpeg2kcards.size(), 4));
        t.jpeg2kcount = count;
        for (int i = 0; i < count; ++i)
            t.jpeg2kcards[i] = probe.jpeg2kcards[static_cast<std::size_t>(i)];
        t.rawcount = probe.rawcount;
        t.securitycard = probe.securitycards.empty() ? -1 : probe.securitycards.front();
    }

    qemml_devtable& table = qemml_devtable_get();
    int number = 0;
    for (qemml_devinfo& record : probe.records) {
        const int type = record.boardtype;
        if (record.tag != QEMML_DEVINFO_TAG || IsJpeg2000Board(type) || type == 24)
            continue;
        if (number == 0)
            std::snprintf(record.name, sizeof record.name, "qemvideo");
        else
            std::snprintf(record.name, sizeof record.name, "qemvideo%d", number);
        record.devicenumber = number;
        ++number;
        const int status = qemml_device_add(&table, table.system, &record, sizeof record);
        if (status != ML_STATUS_NO_ERROR)
            return status;
    }
    return ML_STATUS_NO_ERROR;
}

void qemml_library_attach()
{
    std::lock_guard guard(g_attachLock);
    if (g_attached)
        return;
    g_attached = true;
    qemml_devtable& table = qemml_devtable_get();
    std::lock_guard lock(table.lock);
    table.system = 1;
    table.count = 0;
    for (qemml_devslot& slot : table.devices)
        slot = qemml_devslot();
    qemml_enumerate();
}

void qemml_library_reset()
{
    std::lock_guard guard(g_attachLock);
    qemml_devtable& table = qemml_devtable_get();
    std::lock_guard lock(table.lock);
    for (qemml_devslot& slot : table.devices) {
        delete slot.info;
        slot = qemml_devslot();
    }
    table.count = 0;
    g_attached = false;
}
