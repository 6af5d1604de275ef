// The transform and clip-slot tests of the channel worker: access to the
// worker's clips, playlist and transform state, and clip values built for
// the cases.
#pragma once

#include "testing/channel/ClientCoreTestSupport.h"

#include <QStringList>

#include <string>
#include <vector>

namespace bc {
struct ClientCoreTransformTestAccess {
    static CoreSettings& Settings(ClientCore& core) { return core.mCoreSettings; }
    static Playlist& PlaylistOf(ClientCore& core) { return core.mPlaylist; }
    static ClipParameter& Playout(ClientCore& core) { return core.mPlayoutClip; }
    static ClipParameter& Record(ClientCore& core) { return core.mRecordClip; }
    static ClipParameter& Transcode(ClientCore& core) { return core.mTranscodeClip; }
    static void SetClipOpen(ClientCore& core, bool open) { core.mClipOpen = open; }
    static bool TransWrapChosen(ClientCore& core) { return core.mTransWrapChosen; }
    static bool FrameReplaceChosen(ClientCore& core) { return core.mFrameReplaceChosen; }
    static bool FrameReplaceMode(ClientCore& core) { return core.mFrameReplaceMode; }
    static int Tag(ClientCore& core) { return core.mTransformTag; }
    static void Poll(ClientCore& core) { core.OnTimer(); }
    static void SetMode(ClientCore& core, Mode_t mode) { core.mCoreSettings.mMode = mode; }
    static void SetPass(ClientCore& core, int pass) { core.mTranscodePass = pass; }
    static cms::OmekServerServiceStatus& Server(ClientCore& core) { return core.mServerStatus; }
};
}  // namespace bc

namespace transformtest {

using TAccess = bc::ClientCoreTransformTestAccess;

// A clip of one video file with a length in frames.
inline bc::ClipParameter Clip(const QString& file, int frames, int in = -1, int out = -1)
{
    bc::ClipParameter clip;
    clip.mVideoNames = QStringList{file};
    clip.mVideoPresent = true;
    clip.mVideoEnabled = true;
    clip.mFrameStart = 0;
    clip.mFrameCount = frames;
    clip.mFrameRate = 25.0;
    clip.mVideoInpoint = in;
    clip.mVideoOutpoint = out;
    return clip;
}

// The engine's file formats of the transform cases, in the engine's list
// form: P2 (MXF OP Atom, AVC-Intra 100, audio in files of their own), MXF
// OP1a with MPEG-2 (XDCAM HD 422 and HDV, audio inside) and WAVE audio, each
// writing 1080i50.
inline std::vector<std::string> TransformFormats()
{
    return {
        "name=\"P2VIVEV\",video=1,audio=1,container=1,aiv=0,read=1,write=1,record=1,display=1,hwsupport=0,"
        "hwfinalize=0,broadcast=1,pixel=[143],fileexts=[mxf]",
        "cap pixel=143,x=1920,y=1080,fps=25,fields=2,audio16=0xFFFF,audio24=0xFFFF,audio_frequency=48000",
        "name=\"OP1AMPEG2VIVEV\",video=1,audio=1,container=1,aiv=1,read=1,write=1,record=1,display=1,hwsupport=0,"
        "hwfinalize=0,broadcast=1,pixel=[126,186],fileexts=[mxf]",
        "cap pixel=126,x=1920,y=1080,fps=25,fields=2,audio16=0xFF,audio24=0xFF,audio_frequency=48000",
        "cap pixel=186,x=1920,y=1080,fps=25,fields=2,audio16=0xFF,audio24=0xFF,audio_frequency=48000",
        "name=\"WAVE\",video=0,audio=1,container=0,aiv=0,read=1,write=1,record=1,display=0,hwsupport=0,"
        "hwfinalize=0,broadcast=0,fileexts=[wav]",
        "cap audio16=0xFF,audio24=0xFF,audio_frequency=48000",
    };
}

// Transcode settings writing the video format (a broadcast format of
// TransformFormats) with the codec pixel type and the audio format, in the
// engine's 1080i50 raster with 24-bit audio, completed with the worker's
// format and raster lists (the worker must be connected).
inline bc::RecordSettings TranscodeTo(bc::ClientCore& core, const QString& video, const QString& audio,
                                      int pixelType)
{
    bc::RecordSettings settings(bc::RecordSettings::Transcode);
    core.Omek().GetFileFormatListCopy(settings.mFileFormats);
    settings.SetRasterList(core.GetRasterList());
    settings.SetRaster(core.GetRasterList().rasters.at(1));
    settings.mVideoFormat = video;
    settings.SetAudioFormatName(audio);
    settings.mVideoCodec = pixelType;
    // A broadcast format's video type is the format entry writing it.
    settings.mVideoType = settings.FindFileFormat(video);
    settings.mAudioBits = bc::RecordSettings::Bits24;
    return settings;
}

// The requests whose text contains part, in order.
inline std::vector<std::string> Matching(const std::vector<std::string>& requests, const std::string& part)
{
    std::vector<std::string> out;
    for (const std::string& r : requests)
        if (r.find(part) != std::string::npos)
            out.push_back(r);
    return out;
}

}  // namespace transformtest
