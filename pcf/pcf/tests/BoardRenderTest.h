// A test on the simulated board's render device "PCI,card:2": the fixture
// loads the test's board profile; SetUp
// opens the board and its render handle, TearDown closes both and checks
// each close. A derived fixture calls SetUp first (and returns on a fatal
// failure) and releases what it built on the board before calling TearDown.
#pragma once

#include "qemml/sv/sv.h"
#include "testing/board/BoardFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace pcftest {

class BoardRenderTest : public ::testing::Test {
protected:
    explicit BoardRenderTest(const std::string& rProfile) : mBoard(rProfile)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(mBoard.Loaded()) << mBoard.Error();
        ASSERT_EQ(sv_openex(&mSv, "PCI,card:2", 8, 0x40000, 0, 0), SV_OK);
        ASSERT_EQ(sv_render_open(mSv, &mRender), SV_OK);
    }
    void TearDown() override
    {
        if (mRender) {
            EXPECT_EQ(sv_render_close(mSv, mRender), SV_OK);
        }
        if (mSv) {
            EXPECT_EQ(sv_close(mSv), SV_OK);
        }
    }

    qemtest::ScopedBoard mBoard;
    sv_handle* mSv = nullptr;
    sv_render_handle* mRender = nullptr;
};

}  // namespace pcftest
