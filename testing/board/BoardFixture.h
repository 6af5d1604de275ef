// The simulated boards that tests run against: a standard profile and a
// scope that loads it with fresh test controls and puts everything back.
#pragma once

#include "platform/board/SimBoard.h"

#include <string>

namespace qemtest {

// Standard profile: QEMDriver0 (two channels, jacks "output" and "input",
// manual clock, driver 6.0), QEMDriver1 (alternating DMA engines, input
// loopback), PelkaRAW0, REDRocket0 and REDRocketX0. Rasters 0 (625 lines),
// 1 (486 lines), 34 (1080i), 45 (1080p25) and 111 (4096x2160p24).
std::string StandardBoardProfile();

// Loads a profile (the standard one by default) with fresh test controls;
// the destructor resets the controls again. Loading fails the test when a
// device handle is still open from an earlier test in the same program.
class ScopedBoard {
public:
    explicit ScopedBoard(const std::string& profile = StandardBoardProfile());
    ~ScopedBoard();
    ScopedBoard(const ScopedBoard&) = delete;
    ScopedBoard& operator=(const ScopedBoard&) = delete;

    bool Loaded() const { return mLoaded; }
    const std::string& Error() const { return mError; }

private:
    bool mLoaded = false;
    std::string mError;
};

}  // namespace qemtest
