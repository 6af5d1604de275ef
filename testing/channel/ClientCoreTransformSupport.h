// The transform and clip-slot tests of the channel worker: the transform
// area on a context of its own, access to the worker's clips, playlist and
// transform state, and clip values built for the cases.
#pragma once

#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ClientCoreTestPeer.h"
#include "testing/channel/WorkerStepsDouble.h"
#include "testing/common/TestSupport.h"

#include <QStringList>

#include <string>
#include <vector>

namespace transformtest {
// The transform area with the areas it is built on, on one context and
// without a worker; its worker steps record what the transform asked of the
// worker (a record clip preparation is refused).
struct TransformArea {
    bc::ChannelContext context;
    bc::ChannelPoll poll{context};
    bc::ChannelPublisher publisher{context};
    bc::ChannelTransformer transformer{context, poll, publisher};
    std::vector<int> previews;
    int timecodes = 0;
    std::vector<bool> engineChannels;
    channelareastest::WorkerStepsDouble steps;

    TransformArea()
    {
        clientcoretest::EnsureApp();
        context.sleep = [](int) {};
        steps.movePreview = [this](int frame) { previews.push_back(frame); };
        steps.updateTimecode = [this] { ++timecodes; };
        steps.setupEngineChannel = [this](bool output) { engineChannels.push_back(output); };
        transformer.SetSteps(steps);
    }
};

// The worker's clips, playlist and transform state as a transform test sets
// them up or reads them, through its context and the test peer.
struct TransformState {
    static bc::CoreSettings& Settings(bc::ClientCore& core) { return core.Context().settings; }
    static bc::Playlist& PlaylistOf(bc::ClientCore& core) { return core.Context().playlist; }
    static bc::ClipParameter& Playout(bc::ClientCore& core) { return core.Context().playoutClip; }
    static bc::ClipParameter& Record(bc::ClientCore& core) { return core.Context().recordClip; }
    static bc::ClipParameter& Transcode(bc::ClientCore& core) { return core.Context().transcodeClip; }
    static void SetClipOpen(bc::ClientCore& core, bool open) { core.Context().clipOpen = open; }
    static bc::ChannelTransformer& Transformer(bc::ClientCore& core) { return bc::ClientCoreTestPeer::Transformer(core); }
    static bool TransWrapChosen(bc::ClientCore& core) { return bc::ClientCoreTestPeer::Transformer(core).IsTransWrapChosen(); }
    static bool FrameReplaceChosen(bc::ClientCore& core) { return bc::ClientCoreTestPeer::Transformer(core).IsFrameReplaceChosen(); }
    static bool FrameReplaceMode(bc::ClientCore& core) { return bc::ClientCoreTestPeer::Transformer(core).IsFrameReplaceMode(); }
    static int Tag(bc::ClientCore& core) { return bc::ClientCoreTestPeer::Transformer(core).GetTransformTag(); }
    static void Poll(bc::ClientCore& core) { clientcoretest::WorkerState::Poll(core); }
    static void SetMode(bc::ClientCore& core, bc::Mode_t mode) { core.Context().settings.mMode = mode; }
    static cms::OmekServerServiceStatus& Server(bc::ClientCore& core) { return core.Context().server; }
    // The same on the transform area alone.
    static bc::CoreSettings& Settings(TransformArea& area) { return area.context.settings; }
    static bc::Playlist& PlaylistOf(TransformArea& area) { return area.context.playlist; }
    static bc::ClipParameter& Record(TransformArea& area) { return area.context.recordClip; }
    static bc::ClipParameter& Transcode(TransformArea& area) { return area.context.transcodeClip; }
    static void SetMode(TransformArea& area, bc::Mode_t mode) { area.context.settings.mMode = mode; }
    static bc::ChannelTransformer& Transformer(TransformArea& area) { return area.transformer; }
};
}  // namespace transformtest

namespace transformtest {

using TAccess = TransformState;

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

// An AVC-Intra 1080i item of a video file (pixel type 143 unless another
// is given).
inline bc::ClipParameter AvcIntraItem(const QString& file, int frames, int pixelType = 143)
{
    bc::ClipParameter clip = Clip(file, frames);
    clip.mPixelType = pixelType;
    clip.mSizeX = 1920;
    clip.mSizeY = 1080;
    clip.mFields = 2;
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

using clientcoretest::Matching;

// A worker connected (ConnectWorker) to the test engine, whose engine lists
// the transform formats, models path checks and name counts on this
// machine's folders and runs transform jobs. Destinations are written into a
// temporary folder.
struct TransformWorker : clientcoretest::Fixture {
    qemtest::TempDir dir;
    TransformWorker()
    {
        channel.engine.SetFileFormatList(TransformFormats());
        channel.engine.EnableRecordModel();
        // Destination volume figures of the engine's own, 10% used: the
        // storage poll would otherwise read this machine's disk, and a
        // nearly full disk stops every transform.
        channel.engine.SetVolumeFigures(1000000, 9000000);
        channel.engine.EnableTransformJobs(250, 100);
    }
    void ConnectWorker()
    {
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        // The waits of the connect's own settings push.
        sleeps.clear();
    }
    // The destination folder, with its separator.
    QString Folder() const { return QString::fromStdString(dir.Path()) + QLatin1Char('/'); }
    // The destination file that a frame replace overwrites.
    QString DestinationFile() const { return Folder() + QStringLiteral("dest.mxf"); }
    // A list of 100-frame AVC-Intra 1080i items of the pixel types, and the
    // transform destination "dest" in the folder: the clip with its format
    // keys and the transcode settings that write it (audio in the video
    // format unless told).
    void List(bc::Mode_t mode, const std::vector<int>& pixelTypes, const QString& format, const QString& description,
              int destinationPixelType, const QString& audioFormat = QString())
    {
        const QString audio = audioFormat.isEmpty() ? format : audioFormat;
        TAccess::SetMode(*core, mode);
        TAccess::Settings(*core).mTranscode = TranscodeTo(*core, format, audio, destinationPixelType);
        bc::Playlist& list = TAccess::PlaylistOf(*core);
        list.Clear();
        for (size_t i = 0; i < pixelTypes.size(); ++i)
            list.AppendItem(AvcIntraItem(QStringLiteral("/media/item%1.mxf").arg(i), 100, pixelTypes[i]), false);
        list.SetCurrentIndex(0);
        bc::ClipParameter& destination = TAccess::Transcode(*core);
        destination = AvcIntraItem(DestinationFile(), 0, destinationPixelType);
        destination.mRecordPaths = QStringList{Folder()};
        destination.mRecordFileName = QStringLiteral("dest");
        destination.mVideoFormat = format;
        destination.mAudioFormat = audio;
        destination.mVideoFormatEx = destination.mAudioFormatEx = description;
        TAccess::Playout(*core) = *list.GetItem(0);
        TAccess::SetClipOpen(*core, true);
    }
};

}  // namespace transformtest
