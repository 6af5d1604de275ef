/*
 * Builds the simulated board profile for the tests, resets and attaches the library around each
 * test, and gathers the library's log lines in one process-wide vector. Each access to that vector
 * takes the same mutex, since lines may arrive on library threads while a test reads. The other
 * helpers build parameter lists that end in a zero entry, and copy entries, text and arrays back
 * out so that tests can compare them by value.
 */
#include "qemml/tests/QemmlTestSupport.h"

#include "qemml/qemml.h"

#include <algorithm>
#include <mutex>

namespace qemmltest {

namespace {

std::mutex gLogLock;
std::vector<std::string> gLog;

}  // namespace

std::string TwoBoardProfile()
{
    std::string profile = R"([raster 0]
size = 720x576
fps = 25
interlace = 2
interlaceid = 12

[raster 1]
size = 720x486
fps = 30
interlace = 2
dropframe = 1
interlaceid = 21

[raster 34]
size = 1920x1080
fps = 30
interlace = 2

[raster 45]
size = 1920x1080
fps = 25
interlace = 1

[raster 111]
size = 4096x2160
fps = 24
interlace = 1
)";
    for (const char* device : {"QEMDriver0", "QEMDriver1"}) {
        profile += std::string("\n[device ") + device + "]\n";
        // The conversion to std::string compares the characters; two const char pointers would be
        // compared by address.
        profile += device == std::string("QEMDriver0") ? "boardtype = 18\n" : "boardtype = 21\n";
        profile += R"(channels = 2
driverversion = 0x00060005
serial = 4711
memory = 0x1000000
rasters = 0, 1, 34, 45, 111
videomode = 0x40000022
clock = manual
query.82 = 3
query.84 = 5
query.152 = 8
query.15 = 48000
query.0x1000c = 7
query.0x10014 = 0
option.0x10008 = 16
option.0x10007 = 0
option.148 = 0
option.220 = 0
option.207 = 0
jack.0 = output
jack.0.option.23 = 0
jack.0.query.36 = 8
jack.0.query.0x10000 = 0
jack.0.query.0x10003 = 0
jack.0.query.0x1000b = 0
jack.0.query.0x1000e = 0x4b0b0000
jack.0.query.0x1000f = 5
jack.1 = input
jack.1.option.23 = 0
jack.1.query.36 = 8
jack.1.query.0x10000 = 0
jack.1.query.0x10003 = 0
jack.1.query.0x1000b = 0
jack.1.query.0x1000e = 0x4b0b0000
jack.1.query.0x1000f = 5
)";
    }
    return profile;
}

ScopedLibrary::ScopedLibrary(const std::string& profile) : mBoard(profile)
{
    // The reset comes before the attach, so devices of an earlier instance cannot mix with those
    // of this profile. If the profile did not load, nothing is attached and the test sees it
    // through Loaded().
    qemml_library_reset();
    if (mBoard.Loaded())
        qemml_library_attach();
    // The log outlives a test, so a line left from an earlier one could otherwise satisfy LogHas.
    ClearLog();
}

ScopedLibrary::~ScopedLibrary()
{
    // A destructor's body runs before its members are destroyed, so the library lets go of the
    // devices while mBoard still exists.
    qemml_library_reset();
}

int CollectLog(int level, const char* text)
{
    std::lock_guard lock(gLogLock);
    // A null text is kept as an empty line, because building a std::string from a null pointer is
    // undefined.
    gLog.emplace_back(text ? text : "");
    return 0;
}

std::vector<std::string> LogLines()
{
    std::lock_guard lock(gLogLock);
    // The copy is made under the lock, so callers can walk it while new lines arrive.
    return gLog;
}

bool LogHas(const std::string& text)
{
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool LogHasPart(const std::string& part)
{
    for (const std::string& line : LogLines()) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

void ClearLog()
{
    std::lock_guard lock(gLogLock);
    gLog.clear();
}

MLint32 FrameBytes(MLopenid handle)
{
    MLpv list[] = {Pv(ML_IMAGE_BUFFER_SIZE_INT32, 0), PvEnd()};
    // A failed query gives 0.
    return mlGetControls(handle, list) == ML_STATUS_NO_ERROR ? list[0].value.int32 : 0;
}

void InstallLog(MLopenid handle)
{
    MLpv list[2] = {PvPointer(ML_QEM_LOG_CALLBACK_POINTER, reinterpret_cast<void*>(&CollectLog)), PvEnd()};
    mlSetControls(handle, list);
}

MLpv Pv(MLint64 param, MLint32 value)
{
    MLpv pv{};
    pv.param = param;
    pv.value.int32 = value;
    pv.length = 1;
    return pv;
}

MLpv Pv64(MLint64 param, MLint64 value)
{
    MLpv pv{};
    pv.param = param;
    pv.value.int64 = value;
    pv.length = 1;
    return pv;
}

MLpv PvPointer(MLint64 param, void* pointer, MLint32 length, MLint32 maxLength)
{
    MLpv pv{};
    pv.param = param;
    pv.value.pByte = static_cast<MLbyte*>(pointer);
    pv.length = length;
    pv.maxLength = maxLength;
    return pv;
}

MLpv PvEnd()
{
    // Its param is 0, which is where Entries stops reading.
    return MLpv{};
}

std::vector<MLpv> Entries(const MLpv* list)
{
    std::vector<MLpv> entries;
    for (const MLpv* p = list; p && p->param != 0; ++p)
        entries.push_back(*p);
    return entries;
}

std::string Text(const MLpv& pv)
{
    // The library marks a refused entry with length -1, which the cast below would turn into a
    // huge size.
    if (!pv.value.pByte || pv.length <= 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(pv.value.pByte), static_cast<std::size_t>(pv.length));
}

std::vector<std::int64_t> Int64s(const MLpv& pv)
{
    if (!pv.value.pInt64 || pv.length <= 0)
        return {};
    // The length counts elements here, not bytes, so the pointer arithmetic needs no scaling.
    return std::vector<std::int64_t>(pv.value.pInt64, pv.value.pInt64 + pv.length);
}

std::vector<std::int32_t> Int32s(const MLpv& pv)
{
    if (!pv.value.pInt32 || pv.length <= 0)
        return {};
    return std::vector<std::int32_t>(pv.value.pInt32, pv.value.pInt32 + pv.length);
}

}  // namespace qemmltest
