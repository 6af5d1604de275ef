// qemml_path, the per-path context: here the members that the library log,
// the video-mode mappings and the board parameter refresh use. The path open
// and the controls add theirs beside them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

struct sv_handle;

// The host's log callback: level and text; its result is not used.
using qemml_logcallback = int (*)(int level, const char* text);

// Video members of the path's parameter set: the board's copy of the video
// format.
struct qemml_videoparams {
    std::int32_t timing = 0;  // the last requested timing or raster value
    std::int32_t width = 0;
    std::int32_t height1 = 0;
    std::int32_t height2 = 0;
    double pixelaspect = 1.0;
    std::int32_t startx = 0;
    std::int32_t starty1 = 0;
    std::int32_t starty2 = 0;
    std::int32_t interlace = 0;  // raster interlace value: 1 progressive, 2 interlaced
    std::int32_t dominance = 0;
    std::int32_t fps = 0;        // whole frames per second
    std::int32_t dropframe = 0;  // the 1/1.001 rate flag
    std::int32_t routing = 0;
    std::int32_t colorspace = 0;
    std::int32_t precision = 0;
    std::int32_t sampling = 0;
    std::int32_t private1 = 0;  // HDCAM audio layout flag (jack query 0x10000)
    std::int32_t private2 = 0;  // header swap value (jack query 0x10003)
    std::int32_t private3 = 0;  // jack query 0x1000b
    std::int32_t nohwrender = 0;
    std::int32_t dpoutput = 0;
    std::int32_t dpbitdepth = 0;
    std::int32_t reserved = 0;
};

// Image members of the path's parameter set.
struct qemml_imageparams {
    std::int32_t changed = 0;
    std::int32_t width = 0;
    std::int32_t height1 = 0;
    std::int32_t height2 = 0;
    double pixelaspect = 1.0;
    std::int32_t dominance = 0;
    std::int32_t dataoffset = 0;
    std::int32_t pitch = 0;
    std::int32_t videomode = 0;  // an SV video mode word
    std::int32_t colourcode = 0;
    std::int32_t frametype = 0;
    std::int32_t fps = 0;
    std::int32_t dropframe = 0;
    std::int32_t orientation = 0;
    std::int32_t interleave = 0;
    std::int32_t colorspace = 0;
    std::int32_t sampling = 0;
    std::int32_t packing = 0;
    std::int32_t temporalsampling = 0;
};

struct qemml_audioparams {
    std::int32_t precision = 0;
    std::int32_t format = 0;
    std::int32_t channels = 0;
    std::int32_t rate = 0;
};

struct qemml_paramset {
    qemml_videoparams video;
    qemml_imageparams image;
    qemml_audioparams audio;
};

struct qemml_outputwindow {
    std::int32_t enable = 0;
    double x = 1.0;
    double y = 1.0;
    double width = 0.0;
    double height = 0.0;
};

constexpr int QEMML_RASTER_TABLE_SIZE = 261;

struct qemml_path {
    std::int32_t direction = 0;  // 0 output, 1 input
    std::int32_t jack = 0;       // the board jack found at open
    // Installed by the device status control; null: warnings and errors go
    // to the standard error stream.
    qemml_logcallback logcallback = nullptr;
    qemml_paramset params;
    sv_handle* sv = nullptr;
    std::int32_t boardtype = 0;

    // The board's current format, as the refresh and the controls keep it.
    std::int32_t videomode = 0;    // current SV video mode
    std::int32_t iomode = 0;       // current SV I/O mode word
    std::int32_t colourrange = 0;  // 1 when the I/O mode is head range
    std::int32_t layoutflag = 0;   // value of control 0x3df012
    std::int32_t hdmioutput = 0;
    qemml_outputwindow outputwindow;
    std::int32_t iostoragemode = 0;
    std::int32_t iostoragematrix = 0;
    // Audio demultiplex buffer of the HDCAM audio layout: the raw block, its
    // 4096-aligned usable start and the capacity from there.
    std::unique_ptr<std::uint8_t[]> audiodemuxblock;
    std::uint8_t* audiodemux = nullptr;
    std::int32_t audiodemuxcapacity = 0;
    // The device's raster table (raster codes by index).
    std::int32_t rastertable[QEMML_RASTER_TABLE_SIZE] = {};

    // Multi-device synchronisation: role 0 none, 1 master, 2 slave; state 3
    // asks the sync thread to disconnect.
    std::mutex synclock;
    std::int32_t syncrole = 0;
    std::int32_t syncstate = 0;
};
