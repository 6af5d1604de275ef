#include "testing/board/BoardFixture.h"

namespace qemtest {

std::string StandardBoardProfile()
{
    return R"(# Standard boards of the tests.
[raster 0]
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

[device QEMDriver0]
boardtype = 18
devicetype = 1
channels = 2
driverversion = 0x00060005
serial = 4711
memory = 0x10000000
windows = 2
queuedepth = 16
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

[device QEMDriver1]
boardtype = 21
driverversion = 0x00060000
dmaalternate = 1
memory = 0x1000000
rasters = 45
clock = manual
input = loopback
jack.0 = output
jack.1 = input

[device PelkaRAW0]
boardtype = 24
driverversion = 0x00060000
memory = 0x100000
clock = manual

[device REDRocket0]
boardtype = 27
driverversion = 0x00070000
memory = 0x100000
clock = manual

[device REDRocketX0]
boardtype = 27
driverversion = 0x00070000
memory = 0x100000
clock = manual
)";
}

ScopedBoard::ScopedBoard(const std::string& profile)
{
    qemboard::SimBoard::ResetControls();
    mLoaded = qemboard::SimBoard::LoadProfileText(profile, &mError);
}

ScopedBoard::~ScopedBoard()
{
    qemboard::SimBoard::ResetControls();
}

}  // namespace qemtest
