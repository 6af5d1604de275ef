// The fixture of the tests that write through the VIVEv kit layer: a kit
// started afresh for each test, the adapter's retries without their 5 ms
// pauses, the family's settings at their defaults, and a folder for the
// files.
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
    void SetUp() override
    {
        opencube::mxf_tk_2_7::test::Reset();
        ASSERT_TRUE(opencube::mxf_tk_2_7::InitMXF_TK2("/"));
        VIVEvImp::SetRetrySleep(std::chrono::microseconds(20));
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
