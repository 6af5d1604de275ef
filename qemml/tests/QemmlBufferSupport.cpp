/*
 * Opens paths through mlOpen, hands them the counting heap callbacks as host memory, and closes
 * the gathered handles when the test ends. The counters and the failure switch are static and
 * outlive a test, so SetUp resets them before it opens the output path. Walk then runs
 * qemml_pv2bufferinfo over a list on that path, or on another one, and returns the record that
 * owns the result.
 */
#include "qemml/tests/QemmlBufferSupport.h"

#include "qemml/qemml_bufferpv.h"
#include "qemml/qemml_render.h"

#include <cstdlib>

namespace qemmltest {

// Cookie and memory are the same pointer, so Release can free the cookie. A request for 0 bytes
// allocates 1, since malloc(0) may return null and would look like a failure; the reported size
// stays 0.
int32_t TestMemory::Allocate(void** cookie, void** memory, int64_t* size, int64_t bytes, const char* name,
                             const char* tag, int32_t a, int32_t b, double c, int32_t d)
{
    if (fail)
        return 0;
    ++allocations;
    *memory = std::malloc(static_cast<std::size_t>(bytes > 0 ? bytes : 1));
    *cookie = *memory;
    *size = bytes;
    return *memory ? 1 : 0;
}

int32_t TestMemory::Release(void* cookie)
{
    ++releases;
    std::free(cookie);
    return 1;
}

void BufferPath::SetUp()
{
    ASSERT_TRUE(mLibrary.Loaded()) << mLibrary.Error();
    TestMemory::allocations = 0;
    TestMemory::releases = 0;
    TestMemory::fail = false;
    ClearLog();
    mPath = Open(kOutputPath, true);
    ASSERT_NE(mPath, nullptr);
}

void BufferPath::TearDown()
{
    for (MLopenid handle : mHandles)
        EXPECT_EQ(mlClose(handle), ML_STATUS_NO_ERROR);
}

qemml_path* BufferPath::Open(MLint64 object, bool hostmemory)
{
    MLpv memory[] = {
        Pv(ML_OPEN_QEM_MEMORY_VERSION_INT32, 2),
        PvPointer(ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER, reinterpret_cast<void*>(&TestMemory::Allocate)),
        PvPointer(ML_OPEN_QEM_MEMORY_RELEASE_POINTER, reinterpret_cast<void*>(&TestMemory::Release)),
        PvPointer(ML_OPEN_QEM_MEMORY_USAGE_POINTER, reinterpret_cast<void*>(&TestMemory::Usage)),
        PvEnd()};
    MLpv plain[] = {PvEnd()};
    MLopenid handle = 0;
    if (mlOpen(object, hostmemory ? memory : plain, &handle) != ML_STATUS_NO_ERROR)
        return nullptr;
    // Recorded at once, so TearDown closes the handle whatever the test does next.
    mHandles.push_back(handle);
    InstallLog(handle);
    // The handle's value is the address of the path, which lets tests read and set its fields
    // directly.
    return reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(handle));
}

Record BufferPath::NewRecord(std::int32_t bufferid)
{
    Record record(qemml_bufferinfo_new());
    if (record)
        record->bufferid = bufferid;
    return record;
}

Record BufferPath::Walk(MLpv* list, qemml_path* path)
{
    Record record = NewRecord();
    qemml_pv2bufferinfo(path ? path : mPath, record.get(), list);
    return record;
}

MLpv PvReal(MLint64 param, double value)
{
    MLpv pv{};
    pv.param = param;
    pv.value.real64 = value;
    pv.length = 1;
    return pv;
}

MLpv PvReal32(MLint64 param, float value)
{
    MLpv pv{};
    pv.param = param;
    pv.value.real32 = value;
    pv.length = 1;
    return pv;
}

}  // namespace qemmltest
