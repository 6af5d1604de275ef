// The profile of the simulated boards: which device files exist and what
// each board answers. The file is named by the environment variable
// QEM_BOARD_PROFILE and read when the first device is opened (the library's
// board enumeration); SimBoard::LoadProfile* replace it for tests.
//
// Format: plain text, one "key = value" per line, grouped in sections.
// Blank lines and lines starting with '#' or ';' are ignored; keys are case
// sensitive; numbers are decimal or hexadecimal with "0x" and may be
// negative; lists are comma-separated. An unknown section or key, a missing
// value or a malformed number refuses the whole profile (the error names the
// line), so that a typing error never passes unnoticed.
//
//   [raster CODE]              a raster the boards can run (CODE 0..8191, the
//                              low 13 bits of an SV video mode word)
//   size = 1920x1080           width x height
//   fps = 25                   whole frames per second (also the vsync rate)
//   interlace = 2              1 progressive, 2 interlaced
//   segmented = 0              1 for segmented-frame rasters
//   dropframe = 0              1 for drop-frame timecode rasters
//   interlaceid = 12           answer of the interlace-identifier query
//
//   [device NAME]              one device file "\\.\NAME" (for example
//                              QEMDriver0, PelkaRAW0, REDRocket0, REDRocketX0)
//   boardtype = 18             answer of the device-type query (13)
//   devicetype = 0             device type of the open handshake
//   channels = 1               I/O channels; a handshake naming a channel
//                              beyond them is refused
//   driverversion = 0x00060000 bits 16-23 major, bits 8-15 minor (query 2 too)
//   requestversion = 11203     request version negotiated at the handshake;
//                              every later request must carry it
//   serial = 0                 answer of the serial-number query (126)
//   dmaalternate = 0           1: the board has two DMA engines per direction
//                              (bit 0 of the handshake's DMA-engine word)
//   memory = 0x8000000         bytes of board memory (mapped as region 3; below 4 GiB)
//   usable = 0x10000, 0        start and end offset of region 3's usable
//                              area; end 0 means the end of the memory
//   windows = 0                number of memory windows (at most 8)
//   windowsize = 0x10000       bytes of each memory window
//   queuedepth = 32            buffers a board queue holds
//   rasters = 34, 45           rasters the board runs: the video modes it
//                              accepts and the answers of the mode-availability
//                              query (54); every one needs a [raster] section
//   videomode = 0x40000022     starting video mode of every jack; default:
//                              the first raster, 4:2:2, 8 bits, frame storage
//   clock = realtime           realtime: vertical syncs follow the raster's
//                              rate; manual: only SimBoard::Tick makes them
//   input = pattern            what input queues capture: "pattern" (a test
//                              pattern) or "loopback" (the last output buffer)
//   vtr = 0                    1: a tape machine answers the VTR control
//   clockset = 1               0: the real-time clock runs but is not set
//   publickey = 0a0b...        the security device's public key (hex bytes,
//                              at most 512); default: 256 bytes of pattern
//   render = 0                 1: the board has a render coprocessor (render
//                              API requests 116 to 155)
//   rendercap.OFFSET = VALUE   word at this byte offset of the render
//                              capability record (request 133); a render
//                              board starts with every feature on
//   query.CODE = VALUE         answer of a driver query
//   option.CODE = VALUE        starting value of a driver option
//   jack.INDEX = NAME          a jack (INDEX from 0, at most 31 characters)
//   jack.INDEX.option.CODE = V starting value of a jack option
//   jack.INDEX.query.CODE = V  answer of a jack query; the raster queries
//                              (64, 154 to 159) answer from the jack's video
//                              mode unless given here
//   debugtext = TEXT           debug text the driver holds at start, handed
//                              out by the debug-print request (34); repeated
//                              lines append; escapes \n \r \t \\ \xHH
//   statustext = TEXT          what the driver prints on its debug text for
//                              the status request (33); repeated lines append,
//                              escapes as above; default: a few lines naming
//                              the board, its driver and its jacks
//   monitor.N = HEX            EDID bytes of monitor N (0 to 15) for the
//                              monitor request (42): 1 to 256 bytes, the rest
//                              zero; repeated lines append
//   monitor.N.file = PATH      the same from a file (a machine's
//                              /sys/class/drm/.../edid), read at the request
//
//   [pci BB:DD.F]              configuration space of one PCI function (bus,
//                              device 0-1f, function 0-7 in hexadecimal, as
//                              lspci writes them; a "0000:" domain may lead),
//                              answered by the configuration request (40) of
//                              every device; functions not listed answer
//                              0xff bytes, as an empty slot does
//   config = HEX               1 to 4096 bytes; repeated lines append
//   file = PATH                the bytes of a file (a machine's sysfs
//                              /sys/bus/pci/devices/0000:BB:DD.F/config)
//
//   [pcisysfs]                 every function of PCI domain 0 of this machine
//   path = /sys/bus/pci/devices  the sysfs folder whose BB:DD.F entries give
//                              their "config" files; [pci] sections win
//
// A query, option, jack option or jack query that no key answers is refused
// by the board (parameter error), logged at error level with the key that
// would answer it ("QEMDriver0: query 82 unknown: the profile sets no
// query.82"); so is the search for a jack name that no jack.N key gives.
//
// What a video board needs for the ML library (qemml): the library finds a
// board "PCI,card:N,channel:M" in device QEMDriverN and opens its paths on
// the jacks "output" and "input". Without the keys marked "required" the
// board is not enumerated or its path does not open; without the others the
// library logs the failed query at error level and goes on with a default.
//
//   [raster CODE] sections     required: one for each of the rasters
//   rasters = 34, 45           required: at least one
//   query.82 = 0               required: hardware word 1 of the enumeration
//   query.84 = 0               required: hardware word 2 of the enumeration
//   option.0x10008 = 16        required: board memory in MiB; 1024 and more
//                              also probe RAW boards (PelkaRAW0, ...)
//   jack.0 = output            required for an output path
//   jack.1 = input             required for an input path
//   query.152 = 8              audio channel pairs (else 16 channels)
//   query.15 = 48000           audio sample rate
//   query.0x1000c = 0          identification word of the device record
//   query.0x10014 = 0          the no-hardware-render flag
//   option.148, option.207, option.220 = 0
//                              field dominance, output routing, HDMI output
//   jack.N.option.23 = 0       the jack's I/O mode
//   jack.N.query.36 = 8        the jack's audio channel pairs
//   jack.N.query.0x10000, 0x10003, 0x1000b, 0x1000e, 0x1000f
//                              the jack's three private words, its I/O
//                              storage mode and storage matrix (0, 0, 0,
//                              0x4b0b0000 and 5 in the tests' profiles)
//
// New keys are added to this list, to the parser (BoardProfile.cpp) and to
// DeviceProfile below, with a default that keeps older profiles valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qemboard {

struct RasterProfile {
    int code = 0;
    int width = 720;
    int height = 576;
    int fps = 25;
    int interlace = 2;
    int segmented = 0;
    int dropframe = 0;
    int interlaceId = 12;
};

struct JackProfile {
    std::string name;
    std::map<std::uint32_t, std::int32_t> options;
    std::map<std::uint32_t, std::int32_t> queries;
};

struct DeviceProfile {
    std::string name;
    std::int32_t boardType = 18;
    std::int32_t deviceType = 0;
    int channels = 1;
    std::uint32_t driverVersion = 0x00060000;
    std::int32_t requestVersion = 11203;
    std::int32_t serial = 0;
    bool dmaAlternate = false;
    std::uint64_t memory = 0x8000000;
    std::uint64_t usableStart = 0x10000;
    std::uint64_t usableEnd = 0;  // 0: memory
    int windows = 0;
    std::uint32_t windowSize = 0x10000;
    int queueDepth = 32;
    std::vector<int> rasters;
    bool hasVideoMode = false;
    std::uint32_t videoMode = 0;
    bool realtimeClock = true;
    bool inputLoopback = false;
    bool vtr = false;
    bool clockSet = true;
    bool hasPublicKey = false;
    std::vector<std::uint8_t> publicKey;
    bool render = false;
    std::map<std::uint32_t, std::int32_t> renderCaps;
    std::map<std::uint32_t, std::int32_t> queries;
    std::map<std::uint32_t, std::int32_t> options;
    std::vector<JackProfile> jacks;
    std::string debugText;
    bool hasStatusText = false;
    std::string statusText;
    std::map<int, std::vector<std::uint8_t>> monitors;  // by monitor index
    std::map<int, std::string> monitorFiles;
};

// Configuration space of one PCI function: bytes, or a file to read them
// from when the profile is loaded.
struct PciFunctionProfile {
    int bus = 0;
    int device = 0;
    int function = 0;
    std::vector<std::uint8_t> config;
    std::string file;
};

struct BoardProfile {
    std::map<int, RasterProfile> rasters;
    std::vector<DeviceProfile> devices;
    std::vector<PciFunctionProfile> pci;
    std::string pciSysfs;  // folder of a machine's PCI functions, or empty
};

// Limits of the diagnostic answers.
constexpr std::size_t kPciConfigBytes = 4096;
constexpr std::size_t kMonitorBytes = 256;
constexpr int kMonitors = 16;

// Parses a profile text. False with error set ("line N: ...") when it is
// refused; profile is then left empty.
bool ParseBoardProfile(const std::string& text, BoardProfile& profile, std::string& error);

}  // namespace qemboard
