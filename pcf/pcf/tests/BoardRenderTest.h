// Tests on the simulated board's render device "PCI,card:2". BoardRender
// loads the test's board profile when the fixture is made; OpenBoardRender
// opens the board and its render handle (a failure is fatal to the test),
// CloseBoardRender closes both and checks each close. BoardRenderTest is the
// fixture that does both in SetUp and TearDown; a fixture derived from
// another one takes BoardRender alongside it. A derived fixture opens first
// (and returns on a fatal failure) and releases what it built on the board
// before closing.
#pragma once

#include "platform/sv/sv.h"
#include "testing/board/BoardFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace pcftest {

class BoardRender {
protected:
    explicit BoardRender(const std::string& rProfile) : mBoard(rProfile) {}
    void OpenBoardRender()
    {
        ASSERT_TRUE(mBoard.Loaded()) << mBoard.Error();
        ASSERT_EQ(sv_openex(&mSv, "PCI,card:2", 8, 0x40000, 0, 0), SV_OK);
        ASSERT_EQ(sv_render_open(mSv, &mRender), SV_OK);
    }
    void CloseBoardRender()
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

class BoardRenderTest : public ::testing::Test, protected BoardRender {
protected:
    explicit BoardRenderTest(const std::string& rProfile) : BoardRender(rProfile) {}
    void SetUp() override { OpenBoardRender(); }
    void TearDown() override { CloseBoardRender(); }
};

}  // namespace pcftest
