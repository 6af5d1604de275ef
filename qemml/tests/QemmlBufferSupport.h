// Support of the buffer record tests: an output or input path opened on the
// simulated board with host memory callbacks and the log collector, records
// that free themselves, and list entries of every value kind.
#pragma once

#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml_buffer.h"
#include "qemml/tests/QemmlTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace qemmltest {

constexpr MLint64 kOutputPath = 0x4030100000000000LL;
constexpr MLint64 kInputPath = 0x4030100100000000LL;

// Host memory of the tests: heap blocks with counters.
struct TestMemory {
    static inline int allocations = 0;
    static inline int releases = 0;
    static inline bool fail = false;
    static int32_t Allocate(void** cookie, void** memory, int64_t* size, int64_t bytes, const char* name,
                            const char* tag, int32_t a, int32_t b, double c, int32_t d);
    static int32_t Release(void* cookie);
    static double Usage(int32_t selector, int32_t one) { return 0.0; }
};

struct RecordDeleter {
    void operator()(qemml_bufferinfo* record) const { qemml_bufferinfo_free(record); }
};
using Record = std::unique_ptr<qemml_bufferinfo, RecordDeleter>;

class BufferPath : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens another path (closed in TearDown): with host memory or without.
    qemml_path* Open(MLint64 object, bool hostmemory);

    Record NewRecord(std::int32_t bufferid = 7);
    // A record walked from the list on the path.
    Record Walk(MLpv* list, qemml_path* path = nullptr);

    ScopedLibrary mLibrary;
    qemml_path* mPath = nullptr;  // the output path, with host memory
    std::vector<MLopenid> mHandles;
};

MLpv PvReal(MLint64 param, double value);
MLpv PvReal32(MLint64 param, float value);

}  // namespace qemmltest
