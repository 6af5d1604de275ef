// Recordings that another process writes while a test follows them: every
// MXF writer flavour that records pictures, with essence ffmpeg codes from
// its test source (a few pictures, fed again and again) and sound where the
// flavour carries it. The recorder program (GrowingRecorder.cpp) writes one;
// the tests follow it from their own process.
#pragma once

#include "omek/mxfclip/OmekFreeMxfWriterAs02Essence.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs11.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1aMpeg.h"
#include "omek/mxfclip/OmekFreeMxfWriterXavc.h"
#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"

#include <cstring>

namespace mxfclip {

struct GrowingFlavour {
    const char* name;
    OmekIo* (*make)();
    const char* options;  // the writer's clip options
    const char* input;    // ffmpeg's lavfi source
    const char* encode;   // ffmpeg's options making the elementary stream
    const char* split;    // start code of each frame, "mpeg2" or "" (one size)
    int pictures;         // distinct pictures coded, fed in turn
};

template <class W> OmekIo* MakeWriter()
{
    return new W();
}

inline constexpr char kGrowingSd[] = "testsrc=size=720x576:rate=25";
inline constexpr char kGrowingHd[] = "testsrc=size=1920x1080:rate=25";
inline constexpr char kGrowingImx[] =
    "-vf scale=720:608 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 30M -maxrate 50M -bufsize 2000000 -f mpeg2video";
inline constexpr char kGrowingSequence[] = "\x00\x00\x01\xB3";
inline constexpr char kGrowingAvcIntra[] = "-c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -f h264";
inline constexpr char kGrowingLongGop[] = "-c:v mpeg2video -g 6 -bf 2 -pix_fmt yuv422p -b:v 50M -f mpeg2video";

inline const GrowingFlavour kGrowingFlavours[] = {
    {"op1a_imx", &MakeWriter<OmekFreeMxfWriterOp1aImx>, "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=24",
     kGrowingSd, kGrowingImx, kGrowingSequence, 2},
    {"op1a_mpeg2_intra", &MakeWriter<OmekFreeMxfWriterMpeg2>,
     "x=1920,y=1080,pixel=204,fps=25,fields=2,channels=2,bits=24", kGrowingHd,
     "-c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 40M -f mpeg2video", kGrowingSequence, 1},
    {"op1a_avcintra", &MakeWriter<OmekFreeMxfWriterOp1aAVCIntra>,
     "x=1920,y=1080,pixel=143,fps=25,fields=1,channels=2,bits=24", kGrowingHd, kGrowingAvcIntra, "", 1},
    {"op1a_avc_proxy", &MakeWriter<OmekFreeMxfWriterOp1aAvcProxy>, "x=320,y=240,pixel=190,fps=25,fields=1,essence=1",
     "testsrc=size=320x240:rate=25",
     "-c:v libx264 -profile:v baseline -g 4 -pix_fmt yuv420p -x264-params aud=1 -f h264", "\x00\x00\x00\x01\x09", 4},
    {"op1a_hdf1", &MakeWriter<OmekFreeMxfWriterOp1aHdf1>, "x=1920,y=1080,pixel=126,fps=25,fields=2,channels=2,bits=24",
     kGrowingHd, kGrowingLongGop, "mpeg2", 6},
    {"op1a_hdf2", &MakeWriter<OmekFreeMxfWriterOp1aHdf2>, "x=1920,y=1080,pixel=192,fps=25,channels=2,bits=24",
     kGrowingHd, "-c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100:interlaced=1:tff=1 -f h264", "",
     1},
    {"op1a_hdf3", &MakeWriter<OmekFreeMxfWriterOp1aHdf3>, "x=1280,y=720,pixel=192,fps=50,channels=2,bits=24",
     "testsrc=size=1280x720:rate=50", kGrowingAvcIntra, "", 1},
    {"xavc", &MakeWriter<OmekFreeMxfWriterXAVC>, "x=1920,y=1080,pixel=192,fps=25,fields=1,channels=2,bits=24",
     kGrowingHd, kGrowingAvcIntra, "", 1},
    {"xdcam_hd", &MakeWriter<OmekFreeMxfWriterXdcamhd>, "x=1920,y=1080,pixel=137,fps=25,fields=2,channels=4,bits=24",
     kGrowingHd, kGrowingLongGop, "mpeg2", 6},
    {"xdcam_imx", &MakeWriter<OmekFreeMxfWriterXdcamimx>, "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=24",
     kGrowingSd, kGrowingImx, kGrowingSequence, 2},
    {"xdcam_dv", &MakeWriter<OmekFreeMxfWriterXdcamdv>, "x=720,y=576,pixel=133,fps=25,fields=2,channels=4,bits=16",
     kGrowingSd, "-c:v dvvideo -pix_fmt yuv420p -f dv", "", 2},
    {"as02_imx", &MakeWriter<OmekFreeMxfWriterAs02Essence>, "x=720,y=608,pixel=122,fps=25,fields=2,channels=0",
     kGrowingSd, kGrowingImx, kGrowingSequence, 2},
    {"imf_jp2k", &MakeWriter<OmekFreeMxfWriterImfEssence>, "x=640,y=360,pixel=164,fps=25,fields=1,channels=0",
     "testsrc=size=640x360:rate=25", "-c:v jpeg2000 -pix_fmt yuv422p -f rawvideo", "\xFF\x4F\xFF\x51", 1},
    {"as11_imx", &MakeWriter<OmekFreeMxfWriterAs11>, "x=720,y=576,pixel=122,fps=25,channels=4,bits=24", kGrowingSd,
     kGrowingImx, kGrowingSequence, 2},
};

inline const GrowingFlavour* FindGrowingFlavour(const char* name)
{
    for (const GrowingFlavour& f : kGrowingFlavours)
        if (std::strcmp(f.name, name) == 0)
            return &f;
    return nullptr;
}

}  // namespace mxfclip
