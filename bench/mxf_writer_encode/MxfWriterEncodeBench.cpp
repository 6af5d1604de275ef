// Recording from uncompressed frames: 50 frames of 720 x 576 UYVY at 25 Hz
// interlaced into a D-10 (IMX 50) file, and 16 frames of 1920 x 1080 v210
// into an AVC-Intra 100 1080i25 file, through the MXF writer base (encoder,
// edit units, the library's OP1a file, finished file), against libavcodec
// and libavformat in this process encoding the same frames with the same
// settings into "mxf_d10" (mpeg2video at 50 Mbit/s intra, 608 lines, the
// picture padded with 32 black lines on top as ffmpeg's pad filter does) and
// "mxf" (libx264 AVC-Intra class 100, the V210 frames unpacked by
// libavcodec's v210 decoder). Equal threads: mpeg2video on as many slice
// threads as our MPEG-2 encoder runs (the processors, at most 8), libx264 on
// as many frame threads as our AVC-Intra encoder runs coders (the
// processors but one). Prints peer/ours (above 1: ours is faster). The
// folder is $QEM_BENCH_DIR, else the current one.
#include "bench/common/FfmpegRecorder.h"
#include "bench/common/RatioReporter.h"
#include "libqemmxf/MxfFileOp1a.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/codec/FormatConverters.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/mxfclip/OmekMxfEssenceType.h"
#include "platform/mxflib/ULMap.h"
#include "qemcore/Processor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times the recording of the same synthetic frames by our writer and by the FFmpeg libraries, once
// for D-10 and once for AVC-Intra. The frames are made on first use, kept in memory and shared by
// both sides of a pair, so making them is not timed. On our side Record drives a Writer, whose
// OpenFile sets up an OP1a file with Picture as its only essence type. The peer side fills a
// RecorderSettings and hands it to RecordEveryIteration. Settings, threads and field order have to
// stay matched within a pair, or the ratio loses its meaning.
const int kD10Frames = 50;
const int kAvcFrames = 16;

// A variable that is set but empty counts as unset.
std::string Folder()
{
    const char* dir = std::getenv("QEM_BENCH_DIR");
    return dir && *dir ? dir : ".";
}

// Moving detail: sines with noise, different in every frame.
std::vector<char> Uyvy(int width, int height, int n)
{
    // Two bytes per pixel: a 720 x 576 frame takes 829,440 bytes.
    std::vector<char> p(static_cast<std::size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With each frame the pattern moves 9 pixels to the left and 5 lines down.
            const double phase = (x + 9 * n) * 0.031 + (y - 5 * n) * 0.017;
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 2;
            // Chroma comes first in each byte pair. Even x carries U and odd x carries V, and the
            // two factors make them differ.
            p[at] = static_cast<char>(128 + 60 * std::sin(phase * (x % 2 ? 0.5 : 0.7)));
            // The unsigned factors make the noise sum wrap instead of overflowing; n shifts the
            // noise by one step per frame.
            p[at + 1] = static_cast<char>(120 + 80 * std::sin(phase) + (x * 7919u + y * 104729u + n) % 24u);
        }
    return p;
}

// Builds three 10-bit 4:2:2 planes in 16-bit samples, then packs them into V210 rows.
std::vector<char> V210(int width, int height, int n)
{
    std::vector<std::uint16_t> y(static_cast<std::size_t>(width) * height), cb(y.size() / 2), cr(y.size() / 2);
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
            const double phase = (x + 9 * n) * 0.031 + (r - 5 * n) * 0.017;
            // Stays between 200 and 839, inside the 10-bit range. The noise has no n in it, so it
            // stands still while the sines move.
            y[static_cast<std::size_t>(r) * width + x] =
                static_cast<std::uint16_t>(500 + 300 * std::sin(phase) + (x * 7919u + r * 104729u) % 40u);
            // One chroma pair for two luma samples: at width 1920, row 1 and x = 2 land at index
            // 960 + 1 = 961.
            if (x % 2 == 0) {
                cb[static_cast<std::size_t>(r) * width / 2 + x / 2] = static_cast<std::uint16_t>(512 + 200 * std::sin(phase * 0.7));
                cr[static_cast<std::size_t>(r) * width / 2 + x / 2] = static_cast<std::uint16_t>(512 + 200 * std::cos(phase * 0.5));
            }
        }
    const std::uint8_t* planes[3] = {reinterpret_cast<const std::uint8_t*>(y.data()),
                                     reinterpret_cast<const std::uint8_t*>(cb.data()),
                                     reinterpret_cast<const std::uint8_t*>(cr.data())};
    // Strides are in bytes: 1920 luma samples take 3840, and 960 chroma samples take 1920, which
    // equals the width.
    const int strides[3] = {width * 2, width, width};
    // AvcIntra100Peer passes the pitch from this same function, so both sides step through the
    // rows alike.
    std::vector<char> out(static_cast<std::size_t>(avstreamcodec::V210LinePitch(width)) * height);
    avstreamcodec::PackV210(width, height, planes, strides, reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

struct Input {
    std::vector<std::vector<char>> frames;
};

// The static is filled once, on the first call. The benchmarks call this while passing arguments,
// before any timed loop starts.
const Input& D10Input()
{
    static const Input input = [] {
        Input in;
        for (int n = 0; n < kD10Frames; ++n)
            in.frames.push_back(Uyvy(720, 576, n));
        return in;
    }();
    return input;
}

const Input& AvcInput()
{
    static const Input input = [] {
        Input in;
        for (int n = 0; n < kAvcFrames; ++n)
            in.frames.push_back(V210(1920, 1080, n));
        return in;
    }();
    return input;
}

// A container label missing from the dictionary leaves the item unset and the descriptor is still
// returned.
mxflib::MDObjectPtr NewDescriptor(const char* className, const char* container, mxflib::Rational rate)
{
    mxflib::MDObjectPtr d(new mxflib::MDObject(std::string(className)));
    if (mxflib::ULPtr label = mxflib::FindLabel(container))
        d->SetValue(mxflib::EssenceContainer_UL, mxflib::DataChunk(16, label->GetValue()));
    mxflib::MDObjectPtr sampleRate = d->AddChild(mxflib::SampleRate_UL);
    sampleRate->SetInt("Numerator", rate.Numerator);
    sampleRate->SetInt("Denominator", rate.Denominator);
    d->SetInt64(mxflib::ContainerDuration_UL, 0);
    return d;
}

// The picture essence: MPEG-2 elementary stream or AVC byte stream.
class Picture : public OmekMxfEssenceTypeVideo {
public:
    explicit Picture(OmekIo* clip) : OmekMxfEssenceTypeVideo(clip) { mTrackCount = 1; }
    // Adds one descriptor and one source together, so that the two lists stay in step by index,
    // matching the track count of 1.
    bool CreateEssenceSource(mxflib::Rational rate, int, const mxflib::UInt8* b, mxflib::Int32 s) override
    {
        mxflib::MDObjectPtr d = BuildEssenceDescriptor(rate, b, s);
        auto source = std::make_shared<QemMxf::MxfEssenceSource>(d, rate);
        source->SetGCEssenceType(0x15);
        source->SetGCElementType(0x05);
        mDescriptors.push_back(d);
        mEssenceSources.push_back(source);
        return true;
    }
    // The clip's pixel type alone picks the descriptor and the container label; the coded data
    // passed in is ignored.
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational rate, const mxflib::UInt8*, mxflib::Int32) override
    {
        const bool avc = OmekIo::IsAvcIntraPixelType(mpClip->GetPixel());
        mxflib::MDObjectPtr d = avc ? NewDescriptor("CDCIEssenceDescriptor", "MXFGCAVCByteStream", rate)
                                    : NewDescriptor("MPEG2VideoDescriptor", "MXFGCMPEGES", rate);
        SetGenericDescriptorItems(d);
        SetCDCIDescriptorItems(d);
        return d;
    }
};

class Writer : public OmekFreeMxfWriter {
public:
    const char* GetTypeKey() override { return "BENCHFREEMXF"; }
    // The dictionary must be loaded before the descriptors look up their labels, and the essence
    // type set before the streams are prepared and the file created.
    bool OpenFile() override
    {
        // The returned name is an array this method has to free, hence the char[] form.
        std::unique_ptr<char[]> name(GetName(0));
        if (!name || !QemMxf::LoadFreeMxfDictionary())
            return false;
        std::unique_ptr<QemMxf::MxfFileOp1a> file(new QemMxf::MxfFileOp1a());
        InitMxfFileVersionInfo(file.get());
        file->SetFrameRate(mFrameRate);
        file->SetEssenceTypes(new Picture(this), nullptr, nullptr, nullptr);
        if (!file->PrepareInputStreamManager() || !file->Create(name.get()))
            return false;
        // The members are set only once every step has succeeded. On an earlier return the local
        // pointer destroys the file and mIsOpen is left untouched.
        mpMXFFile = std::move(file);
        mIsOpen = true;
        return true;
    }
};

// Each iteration covers a whole recording with a fresh writer, from CreateSequence to EndWriting,
// so finishing the file counts in the time. Iterations reuse one path, which is removed after the
// loop.
void Record(benchmark::State& state, const Input& input, const char* options, const std::string& path)
{
    for (auto _ : state) {
        Writer writer;
        if (!writer.CreateSequence(path.c_str(), options)) {
            state.SkipWithError("CreateSequence failed");
            return;
        }
        // Set after CreateSequence and before the first frame goes in.
        writer.mFieldDominance = 1;
        for (const std::vector<char>& frame : input.frames) {
            const int size = static_cast<int>(frame.size());
            if (!writer.PutFrame(frame.data(), size, 0, size)) {
                state.SkipWithError("PutFrame failed");
                return;
            }
        }
        if (!writer.EndWriting()) {
            state.SkipWithError("EndWriting failed");
            return;
        }
    }
    unlink(path.c_str());
}

// The pitch is the length in bytes of one row of the input frames.
void Peer(benchmark::State& state, const Input& input, const qembench::RecorderSettings& settings, int pitch)
{
    qembench::RecordEveryIteration(state, settings, input.frames, static_cast<int>(input.frames.size()), pitch);
    unlink(settings.path.c_str());
}

void D10Ours(benchmark::State& state)
{
    Record(state, D10Input(), "x=720,y=576,pixel=122,fps=25,fields=2", Folder() + "/mxf_writer_encode_d10_ours.mxf");
}

void D10Peer(benchmark::State& state)
{
    qembench::RecorderSettings s;
    s.path = Folder() + "/mxf_writer_encode_d10_peer.mxf";
    s.muxer = "mxf_d10";
    s.codec = "mpeg2video";
    // Equal minimum, maximum and target rates hold the stream constant. The 2,000,000-bit buffer
    // is one frame's share, 50,000,000 / 25, or 250,000 bytes, and g=1 makes every frame intra.
    s.options = "g=1:flags=+ildct+ilme:minrate=50000000:maxrate=50000000:b=50000000:bufsize=2000000:"
                "rc_init_occupancy=2000000:intra_vlc=1:non_linear_quant=1:dc=10:qmin=1:qmax=12:ps=1";
    s.width = 720;
    s.height = 576;
    // 576 + 32 gives the 608 coded lines.
    s.padTop = 32;
    s.topFieldFirst = true;
    // 16 processors give 8 threads, 4 give 4.
    s.threads = std::min(QemCore::ProcessorCount(), 8);
    Peer(state, D10Input(), s, 720 * 2);
}

void AvcIntra100Ours(benchmark::State& state)
{
    Record(state, AvcInput(), "x=1920,y=1080,pixel=143,fps=25,fields=2", Folder() + "/mxf_writer_encode_avci_ours.mxf");
}

void AvcIntra100Peer(benchmark::State& state)
{
    qembench::RecorderSettings s;
    s.path = Folder() + "/mxf_writer_encode_avci_peer.mxf";
    s.muxer = "mxf";
    s.codec = "libx264";
    s.options = "flags=+ildct+ilme";
    s.configure = [](AVCodecContext*, AVDictionary** options) {
        // The value itself contains ':' and '=', which separate entries in the options string, so
        // it goes in as one dictionary entry.
        av_dict_set(options, "x264-params", "avcintra-class=100:tff=1", 0);
    };
    // The frames arrive packed and are unpacked to the planar 10-bit format set next, which is
    // what the encoder takes.
    s.v210 = true;
    s.format = AV_PIX_FMT_YUV422P10LE;
    s.topFieldFirst = true;
    // 8 processors give 7 threads; the lower bound keeps a single processor at 1 instead of 0.
    s.threads = std::max(1, QemCore::ProcessorCount() - 1);
    s.threadType = FF_THREAD_FRAME;
    Peer(state, AvcInput(), s, avstreamcodec::V210LinePitch(1920));
}

}  // namespace

// Wall time is what counts here: the encoders work on other threads, whose work the CPU time of
// the benchmark's own thread would miss. The iteration count is fixed because each one is a full
// 50-frame recording.
BENCHMARK(D10Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(D10Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Two recordings of 16 frames for each side.
BENCHMARK(AvcIntra100Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(AvcIntra100Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
