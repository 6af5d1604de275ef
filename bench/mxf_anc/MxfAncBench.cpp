// Ancillary data of MXF clips:
// - Read: every frame of a 1080i MPEG-2 OP1a file (10 s, 50 Mbit/s) with
//   captions and AFD in its 436M data track in every frame, as stored,
//   through the "freemxf" clip with the extension header taken from the
//   data track (ours) and without it (limit: the same reads without
//   ancillary extraction). limit/ours is 1 minus the overhead.
// - Build: the 436M element of one frame's extension header (a CDP of 20
//   caption byte pairs and an AFD packet, 1080i) against a memcpy of the
//   header into a buffer (limit), and the build of a header with no packets
//   (its fixed cost: the bound of the build's share of the limit).
// Prints limit/ours (wall time for the reads, CPU time for the builds).
#include "bench/common/RatioReporter.h"
#include "libqemmxf/MxfFileOp1a.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/codec/OmekAncTools.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/mxfclip/OmekMxfAnc.h"
#include "omek/mxfclip/OmekMxfEssenceAux.h"
#include "platform/mxflib/ULMap.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 250;

// MPEG-2 422P@HL pictures, frame wrapped.
class Mpeg2Picture : public OmekMxfEssenceTypeVideo {
public:
    explicit Mpeg2Picture(OmekIo* clip) : OmekMxfEssenceTypeVideo(clip) { mTrackCount = 1; }
    bool CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* b, mxflib::Int32 s) override
    {
        mxflib::MDObjectPtr d = BuildEssenceDescriptor(editRate, b, s);
        auto source = std::make_shared<QemMxf::MxfEssenceSource>(d, editRate);
        source->SetGCEssenceType(0x15);
        source->SetGCElementType(0x05);
        mDescriptors.push_back(d);
        mEssenceSources.push_back(source);
        return true;
    }
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*, mxflib::Int32) override
    {
        mxflib::MDObjectPtr d(new mxflib::MDObject(std::string("MPEG2VideoDescriptor")));
        if (mxflib::ULPtr label = mxflib::FindLabel("MXFGCMPEGES"))
            d->SetValue(mxflib::EssenceContainer_UL, mxflib::DataChunk(16, label->GetValue()));
        d->SetInt64(mxflib::ContainerDuration_UL, 0);
        SetGenericDescriptorItems(d);
        SetCDCIDescriptorItems(d);
        if (mxflib::ULPtr coding = mxflib::FindLabel("MPEG2_422P_HL"))
            d->AddChild("PictureEssenceCoding")->SetValue(coding->GetValue(), 16);
        return d;
    }
};

class AncWriter : public OmekFreeMxfWriter {
public:
    ~AncWriter() override
    {
        if (!mEnded)
            EndWriting();
    }
    const char* GetTypeKey() override { return "BENCHANCFREEMXF"; }
    bool OpenFile() override
    {
        std::unique_ptr<char[]> name(GetName(0));
        if (!name || !QemMxf::LoadFreeMxfDictionary())
            return false;
        std::unique_ptr<QemMxf::MxfFileOp1a> file(new QemMxf::MxfFileOp1a());
        InitMxfFileVersionInfo(file.get());
        file->SetFrameRate(mFrameRate);
        file->SetEssenceTypes(new Mpeg2Picture(this), nullptr, new EssenceTypeAux(this, false), nullptr);
        file->ParameterSet().mAncEnabled = true;
        if (!file->PrepareInputStreamManager() || !file->Create(name.get()))
            return false;
        mpMXFFile = std::move(file);
        mIsOpen = true;
        return true;
    }
};

// The extension header of frame k: a CDP on line 9 and AFD on line 11.
std::vector<std::uint32_t> Header(int k)
{
    OmekCdpPacket packet{};
    packet.header.cdp_identifier = 0x9669;
    packet.header.ccdata_present = 1;
    packet.data.cc_data_id = 0x72;
    packet.data.cc_count = 20;
    for (int i = 0; i < 20; ++i)
        packet.data.cc_data[i] = {0x1F, 1, i < 2 ? i : 2, 0x80 + (k + i) % 96, 0x81};
    std::uint8_t cdp[256];
    int cdpSize = 0;
    OmekAncTools::EncodeClosedCaptionCea708(cdp, sizeof cdp, &packet, k & 0xFFFF, &cdpSize);
    std::vector<std::uint32_t> h = {OmekAncTools::SV_HEADER_MAGIC,
                                    0x80u | 9u | 0x61u << 8 | 0x01u << 16 | std::uint32_t(cdpSize) << 24};
    const std::size_t at = h.size();
    h.resize(at + static_cast<std::size_t>(cdpSize + 3) / 4);
    std::memcpy(&h[at], cdp, static_cast<std::size_t>(cdpSize));
    h.push_back(0x80u | 11u | 0x41u << 8 | 0x05u << 16 | 8u << 24);
    h.push_back(0x00000008u | std::uint32_t(k & 0xFF) << 8);
    h.push_back(0);
    h.push_back(0);
    return h;
}

const std::string& AncFile()
{
    static const std::string path = [] {
        const std::string file = "/tmp/qem_bench_mxf_anc_1080i.mxf";
        if (access(file.c_str(), R_OK) == 0)
            return file;
        AncWriter w;
        if (!w.CreateSequence(file.c_str(), "x=1920,y=1080,pixel=143,fps=25,fields=2"))
            return std::string();
        std::vector<char> picture(1920 * 1080 * 2);
        for (int k = 0; k < kFrames; ++k) {
            for (int y = 0; y < 1080; ++y)
                for (int x = 0; x < 1920 * 2; ++x)
                    picture[static_cast<std::size_t>(y) * 3840 + x] =
                        static_cast<char>(x % 2 ? 16 + ((x / 2 * 3 + y * 5 + k * 11) ^ (y * x / 64)) % 220 : 128);
            const std::vector<std::uint32_t> h = Header(k);
            w.SetExtensionHeader(h.data(), static_cast<int>(h.size() * 4));
            if (!w.PutFrame(picture.data(), int(picture.size()), 0, int(picture.size())))
                return std::string();
        }
        if (!w.EndWriting())
            return std::string();
        return file;
    }();
    return path;
}

void ReadClip(benchmark::State& state, bool withAnc)
{
    std::unique_ptr<OmekIo> clip(OmekIo::New("freemxf"));
    const std::string& path = AncFile();
    if (path.empty() || !clip || !clip->OpenSequence(path.c_str(), "count=-1", false)) {
        state.SkipWithError("open failed");
        return;
    }
    clip->mVideo.mBypassCodec = true;
    std::vector<std::uint32_t> header(4096);
    int filled = 0;
    if (withAnc)
        clip->SetExtensionHeaderBuffer(header.data(), static_cast<int>(header.size() * 4), &filled);
    std::vector<char> buffer(static_cast<std::size_t>(clip->mDataSize) + (8 << 20));
    const int frames = static_cast<int>(clip->mVideo.mTotalFrames);
    for (auto _ : state) {
        for (int k = 0; k < frames; ++k) {
            int ho, hs, dof, ds;
            if (!clip->OpenFrame(k) ||
                !clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &dof, &ds) ||
                (withAnc && filled <= 8)) {
                state.SkipWithError("frame failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void ReadOurs(benchmark::State& state) { ReadClip(state, true); }
void ReadLimit(benchmark::State& state) { ReadClip(state, false); }

void BuildOurs(benchmark::State& state)
{
    const std::vector<std::uint32_t> h = Header(7);
    std::vector<std::uint8_t> element;
    for (auto _ : state) {
        OmekMxfAnc::BuildElement(h.data(), static_cast<int>(h.size() * 4), 1080, false, false, false, element);
        benchmark::DoNotOptimize(element.data());
    }
}

// The fixed cost of a build: a header with no packets (magic and
// terminator), giving the 2-byte element of no lines.
void BuildNoLines(benchmark::State& state)
{
    const std::vector<std::uint32_t> h = {OmekAncTools::SV_HEADER_MAGIC, 0};
    std::vector<std::uint8_t> element;
    for (auto _ : state) {
        OmekMxfAnc::BuildElement(h.data(), static_cast<int>(h.size() * 4), 1080, false, false, false, element);
        benchmark::DoNotOptimize(element.data());
    }
}

void BuildLimit(benchmark::State& state)
{
    const std::vector<std::uint32_t> h = Header(7);
    std::vector<std::uint8_t> copy(h.size() * 4 + 64);
    for (auto _ : state) {
        std::memcpy(copy.data(), h.data(), h.size() * 4);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(ReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadLimit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildOurs);
BENCHMARK(BuildLimit);
BENCHMARK(BuildNoLines);

} // namespace

int main(int argc, char** argv)
{
    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    if (!qembench::InitializeInterleaved(argc, argv))
        return 1;
    qembench::RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    // The fixed cost of a build against the same copy: the share of the
    // limit that no build of a frame's element can pass.
    reporter.PrintPair("Build of an element with no lines", "BuildLimit", "BuildNoLines", "limit/no lines",
                       "the bound of limit/ours for Build");
    benchmark::Shutdown();
    return 0;
}
