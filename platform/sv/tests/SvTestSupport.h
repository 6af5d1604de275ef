// Shared set-up of the driver layer's tests: the standard simulated boards
// and an open handle on one of them.
#pragma once

#include "platform/board/SimBoard.h"
#include "platform/sv/sv.h"
#include "testing/board/BoardFixture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace svtest {

// Requests of one code in the trace, oldest first.
inline std::vector<qemboard::TraceEntry> Requests(std::uint32_t code)
{
    std::vector<qemboard::TraceEntry> out;
    for (const qemboard::TraceEntry& t : qemboard::SimBoard::Trace()) {
        if (t.code == code)
            out.push_back(t);
    }
    return out;
}

inline std::int32_t Word(const std::vector<std::uint8_t>& record, std::size_t offset)
{
    std::int32_t v = 0;
    if (offset + 4 <= record.size())
        std::memcpy(&v, record.data() + offset, 4);
    return v;
}

// The standard boards with QEMDriver0 opened as the enumeration opens it.
class OpenBoard : public ::testing::Test {
protected:
    explicit OpenBoard(const char* device = "PCI,card:0") : mDevice(device) {}

    void SetUp() override
    {
        ASSERT_TRUE(mBoard.Loaded()) << mBoard.Error();
        ASSERT_EQ(sv_openex(&mSv, mDevice, 8, 0x40000, 0, 0), SV_OK);
        qemboard::SimBoard::SetTrace(true);
    }
    void TearDown() override
    {
        if (mSv) {
            EXPECT_EQ(sv_close(mSv), SV_OK);
        }
        const qemboard::BoardCounters c = qemboard::SimBoard::Counters();
        EXPECT_EQ(c.openHandles, 0);
        EXPECT_EQ(c.mappings, 0);
        EXPECT_EQ(c.allocations, 0);
        EXPECT_EQ(c.openQueues, 0);
        EXPECT_EQ(c.leakedAtClose, 0);
    }

    qemtest::ScopedBoard mBoard;
    const char* mDevice;
    sv_handle* mSv = nullptr;
};

}  // namespace svtest
