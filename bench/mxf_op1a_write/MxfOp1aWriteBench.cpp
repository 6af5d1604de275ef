// Writing an XDCAM-HD-like OP1a file: 10 seconds of 50 Mbit/s MPEG-2
// (1920 x 1080 at 25 Hz, made once by ffmpeg), 8 tracks of 24-bit PCM and a
// system item per content package, through the XDCAM HD flavour from Write
// to the finished file, against libavformat copying the same essence into
// an MXF file with its mxf muxer in this process (as ffmpeg -c copy -f mxf
// does, timed from the open of its input). Two rows of ours, each beside
// a peer that ends as it does: WriteOurs/0 through the MXF layer's plain
// file handle (through the system's cache, closed without a sync) against
// WritePeer/0 (the muxer's file through the system's cache, closed);
// WriteOurs/1 through the clip-backed handles every program with the MXF
// clip writers has (CreateOmekClipFile: written behind by overlapped
// direct writes, the file synced as it closes), the path a recording
// takes, against WritePeer/1 (the muxer's file timed up to its fsync).
// Prints peer/ours for each (1 or above: ours is as fast or faster). The
// folder is $QEM_BENCH_DIR, else the current one.
#include "bench/common/FfmpegRemux.h"
#include "bench/common/PageCache.h"
#include "bench/common/RatioReporter.h"
#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/mxfclip/OmekFileIo.h"
#include "platform/mxflib/ULMap.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace mxflib;
using namespace QemMxf;

namespace {

constexpr int kTracks = 8;
constexpr int kSamples = 1920;
const UInt8 kSystemLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                0x0D, 0x01, 0x03, 0x01, 0x02, 0x05, 0x01, 0x01};

std::string Folder()
{
    const char* dir = std::getenv("QEM_BENCH_DIR");
    return dir && *dir ? dir : ".";
}

// The input made once: the MPEG-2 elementary stream and a file with it and
// the 8 PCM tracks for the peer.
bool MakeInput(const std::string& m2v, const std::string& nut)
{
    if (access(nut.c_str(), R_OK) == 0 && access(m2v.c_str(), R_OK) == 0)
        return true;
    std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=10";
    for (int t = 0; t < kTracks; ++t)
        command += " -f lavfi -i sine=frequency=" + std::to_string(440 + 100 * t) + ":sample_rate=48000:d=10";
    command += " -map 0:v";
    for (int t = 0; t < kTracks; ++t)
        command += " -map " + std::to_string(t + 1) + ":a";
    command += " -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 3M -g 12 -bf 2"
               " -c:a pcm_s24le '" + nut + "' && ffmpeg -v error -y -i '" + nut + "' -map 0:v -c copy -f mpeg2video '" +
               m2v + "'";
    return std::system(command.c_str()) == 0;
}

// Frames of an MPEG-2 elementary stream: each starts at a sequence header,
// GOP header or picture start code that follows a picture's data.
std::vector<std::vector<UInt8>> SplitFrames(const std::string& path)
{
    std::vector<UInt8> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        UInt8 buffer[1 << 16];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    std::vector<std::vector<UInt8>> frames;
    std::size_t start = 0;
    bool picture = false;
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] || bytes[i + 1] || bytes[i + 2] != 1)
            continue;
        const UInt8 code = bytes[i + 3];
        const bool opens = code == 0xB3 || code == 0xB8 || code == 0x00;
        if (opens && picture) {
            frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                bytes.begin() + static_cast<std::ptrdiff_t>(i));
            start = i;
            picture = false;
        }
        if (code == 0x00)
            picture = true;
    }
    if (picture)
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    return frames;
}

MDObjectPtr MakeDescriptor(bool picture, Rational rate)
{
    MDObjectPtr d(new MDObject(std::string(picture ? "MPEG2VideoDescriptor" : "WaveAudioDescriptor")));
    d->SetValue(EssenceContainer_UL,
                DataChunk(16, FindLabel(picture ? "MXFGCMPEGES" : "MXFGCBWFFrameWrapped")->GetValue()));
    MDObjectPtr r = d->AddChild(SampleRate_UL);
    r->SetInt("Numerator", rate.Numerator);
    r->SetInt("Denominator", rate.Denominator);
    if (picture) {
        d->SetUInt("StoredWidth", 1920);
        d->SetUInt("StoredHeight", 1080);
    } else {
        MDObjectPtr s = d->AddChild(AudioSamplingRate_UL);
        s->SetInt("Numerator", 48000);
        s->SetInt("Denominator", 1);
        d->SetUInt("QuantizationBits", 24);
        d->SetUInt("BlockAlign", 3);
        d->SetUInt(ChannelCount_UL, 1);
    }
    return d;
}

class Source : public MxfEssenceSource {
public:
    Source(const MDObjectPtr& d, Rational rate, bool picture) : MxfEssenceSource(d, rate)
    {
        SetGCEssenceType(picture ? 0x15 : 0x16);
        SetGCElementType(picture ? 0x05 : 0x01);
    }
};

class Type : public MxfEssenceType {
public:
    Type(bool picture, int tracks) : mPicture(picture) { mTrackCount = tracks; }
    bool CreateEssenceSource(Rational rate, int, const UInt8* buffer, Int32 size) override
    {
        for (int i = 0; i < mTrackCount; ++i) {
            MDObjectPtr d = BuildEssenceDescriptor(rate, buffer, size);
            auto s = std::make_shared<Source>(d, rate, mPicture);
            s->SetId(i);
            mDescriptors.push_back(d);
            mEssenceSources.push_back(s);
        }
        return true;
    }
    MDObjectPtr BuildEssenceDescriptor(Rational rate, const UInt8*, Int32) override
    {
        return MakeDescriptor(mPicture, rate);
    }
    bool mPicture;
};

std::vector<std::vector<UInt8>> gFrames;

void WriteOurs(benchmark::State& state)
{
    LoadFreeMxfDictionary();
    // 0 the MXF layer's plain file handles, 1 the clip-backed ones.
    const bool clip = state.range(0) != 0;
    mxflib::SetOmekFileFactory(clip ? &mxflib::CreateOmekClipFile : nullptr);
    state.SetLabel(clip ? "clip-backed handles" : "plain handle");
    const std::string m2v = Folder() + "/mxf_op1a_bench.m2v";
    const std::string nut = Folder() + "/mxf_op1a_bench.nut";
    if (!MakeInput(m2v, nut) || (gFrames = SplitFrames(m2v)).empty()) {
        state.SkipWithError("ffmpeg could not make the input");
        return;
    }
    const std::vector<UInt8> pcm(kTracks * kSamples * 3, 0x11);
    EditUnitData audio;
    audio.mpBuffer = pcm.data();
    audio.mFilledSize = static_cast<Int32>(pcm.size());
    audio.mItemCount = kSamples;
    for (int t = 0; t < kTracks; ++t)
        audio.mOffsets.push_back(t * kSamples * 3);
    const std::string path = Folder() + "/mxf_op1a_bench.mxf";
    for (auto _ : state) {
        MxfFileOp1aXdcamhd writer;
        writer.SetFrameRate(25.0);
        writer.SetEssenceTypes(new Type(true, 1), new Type(false, kTracks), nullptr, new Type(false, 1));
        writer.ParameterSet().mWriteSystemItem = true;
        writer.ParameterSet().mSystemItemLabel.reset(new UL(kSystemLabel));
        if (!writer.PrepareInputStreamManager() || !writer.Create(path)) {
            state.SkipWithError("cannot create the file");
            return;
        }
        UInt32 tc = 0x10000000;
        std::vector<UInt8> tcBytes(4);
        EditUnitData timecode;
        timecode.mpBuffer = tcBytes.data();
        timecode.mFilledSize = 4;
        for (const std::vector<UInt8>& frame : gFrames) {
            std::memcpy(tcBytes.data(), &tc, 4);
            EditUnitData video;
            video.mpBuffer = frame.data();
            video.mFilledSize = static_cast<Int32>(frame.size());
            writer.Write(timecode, EditUnitTimecode);
            writer.Write(video, EditUnitVideo);
            writer.Write(audio, EditUnitAudio);
        }
        writer.StopWriteThread();
        if (!writer.FinalizeMxflibObjects()) {
            state.SkipWithError("the file could not be finished");
            return;
        }
    }
    unlink(path.c_str());
}

// 1: timed up to the fsync of its file, as the clip-backed handles end theirs.
void WritePeer(benchmark::State& state)
{
    const std::string m2v = Folder() + "/mxf_op1a_bench.m2v";
    const std::string nut = Folder() + "/mxf_op1a_bench.nut";
    const std::string path = Folder() + "/mxf_op1a_bench_peer.mxf";
    const bool synced = state.range(0) != 0;
    state.SetLabel(synced ? "up to the fsync" : "closed unsynced");
    if (!MakeInput(m2v, nut)) {
        state.SkipWithError("ffmpeg could not make the input");
        return;
    }
    for (auto _ : state)
        if (!qembench::RemuxFiles({nut}, "mxf", path) || (synced && !qembench::SyncFile(path))) {
            state.SkipWithError("libavformat's mxf muxer failed (or its file did not reach the disk)");
            break;
        }
    unlink(path.c_str());
}

} // namespace

BENCHMARK(WriteOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(WritePeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
