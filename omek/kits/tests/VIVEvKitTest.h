// The fixture of the tests that write through the VIVEv kit layer: a kit
// started afresh for each test, the adapter's retry pause at 200 us (so
// that a write the kit keeps refusing fails after 0.6 s, while a flush
// thread that is slow on a busy machine still has that long to make room),
// the family's settings at their defaults, and a folder for the files.
#pragma once

#include "omek/kits/OmekVIVEv.h"
#include "omek/kits/OmekVIVEvImp.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vivevtest {

class KitTest : public ::testing::Test {
protected:
    static constexpr std::chrono::microseconds kRetryPause{200};
    void SetUp() override
    {
        opencube::mxf_tk_2_7::test::Reset();
        ASSERT_TRUE(opencube::mxf_tk_2_7::InitMXF_TK2("/"));
        VIVEvImp::SetRetrySleep(kRetryPause);
        OmekVIVEv::ResetSettings();
    }
    void TearDown() override
    {
        VIVEvImp::SetRetrySleep(std::chrono::microseconds(5000));
        opencube::mxf_tk_2_7::test::Reset();
    }
    qemtest::TempDir mDir;
};

}  // namespace vivevtest
