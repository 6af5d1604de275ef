// Opening the header of a 24-hour OP1a file with a picture track, 32 sound
// tracks and a timecode track: our MXF layer (file structure, header
// metadata, parse into packages and the object model) against libavformat's
// open of the same file, as ffprobe opens it. The file holds its header and
// footer metadata, one content package of essence (libavformat refuses a
// file without essence) and a random index pack. Prints peer/ours.
#include "bench/common/RatioReporter.h"
#include "libqemmxf/MxfEssenceSource.h"
#include "libqemmxf/MxfHelpers.h"
#include "libqemmxf/MxfMetadata.h"
#include "libqemmxf/MxfTimecodeTrack.h"
#include "platform/mxflib/MXFFile.h"
#include "platform/mxflib/ULMap.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

using namespace mxflib;
using namespace QemMxf;

namespace {

// Makes one MXF file in /tmp and times two ways of opening it. BenchFile builds the file on its
// first call and keeps the path in a static, so both benchmarks read the same bytes. Each calls it
// before its timed loop, which keeps the building out of the results. An empty path means that a
// step failed, and the benchmark then skips. Each loop also checks the track or stream count, so a
// partial open is not timed as a success.
constexpr int kSoundTracks = 32;
// 2,160,000 edit units. The LL keeps the arithmetic in 64 bits: the sound length, kFrames * 1920 =
// 4,147,200,000, is beyond a signed 32-bit int.
constexpr Int64 kFrames = 24LL * 3600 * 25;

// Needs the dictionary loaded first. A name without a type, or a type without a UL, gives a
// default-constructed UL rather than an error.
UL KeyOf(const char* name)
{
    MDOTypePtr type = MDOType::Find(std::string(name));
    return type && type->GetTypeUL() ? *type->GetTypeUL() : UL();
}

// The container label must be in the loaded dictionary, since the result of FindLabel is
// dereferenced directly.
MDObjectPtr MakeDescriptor(const char* className, const char* container, Rational rate)
{
    MDObjectPtr d(new MDObject(std::string(className)));
    d->SetValue(EssenceContainer_UL, DataChunk(16, FindLabel(container)->GetValue()));
    MDObjectPtr r = d->AddChild(SampleRate_UL);
    r->SetInt("Numerator", rate.Numerator);
    r->SetInt("Denominator", rate.Denominator);
    d->SetInt64(ContainerDuration_UL, 0);
    return d;
}

// Puts the source at a position without feeding it any essence, so the model can describe 24 hours
// while the file holds one content package. The units count in the source's own rate: 2,160,000 at
// 25 Hz and 4,147,200,000 at 48 kHz are both 86,400 seconds.
std::shared_ptr<MxfEssenceSource> Delivered(const MDObjectPtr& descriptor, Rational rate, Int64 units)
{
    auto source = std::make_shared<MxfEssenceSource>(descriptor, rate);
    source->SetCurrentPosition(units);
    return source;
}

// Writes one key, length and value triplet, with zeros as the value.
void WriteElement(MXFFile& file, UInt32 trackNumber, std::size_t size)
{
    UInt8 key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    // The track number fills the last four key bytes, highest byte first: 0x15010501 becomes 15 01
    // 05 01.
    for (int b = 0; b < 4; ++b)
        key[12 + b] = static_cast<UInt8>(trackNumber >> (8 * (3 - b)));
    const std::string zeros(size, '\0');
    file.Write(key, 16);
    file.WriteBER(size, 4);
    file.Write(reinterpret_cast<const UInt8*>(zeros.data()), size);
}

// Removed at exit; constructed before the handler is registered, so it is
// still there when the handler runs.
std::string gWritten;

const std::string& BenchFile()
{
    static const std::string path = [] {
        const std::string name = "/tmp/qem-mxf-open-" + std::to_string(getpid()) + ".mxf";
        // Has to come before the first FindLabel, KeyOf or MDObject made by name, which all look
        // names up in the dictionary.
        if (!LoadFreeMxfDictionary())
            return std::string();
        MxfParameterSet params;
        params.mEditRate = Rational(25, 1);
        params.mSoundEditRate = Rational(25, 1);
        params.mRoundedFrameRate = 25;
        params.mBodySID = 1;
        params.mIndexSID = 2;
        params.mOperationalPattern = FindLabel("OP1a");
        MxfMetadata model;
        model.SetMaterialPackage(std::unique_ptr<MxfMaterialPackage>(new MxfMaterialPackage()));
        model.AddFilePackage(std::unique_ptr<MxfFilePackage>(new MxfFilePackage()));
        MxfMaterialPackage* material = model.GetMaterialPackage();
        MxfFilePackage* file = model.GetFilePackage(0);
        material->AddTrack(std::unique_ptr<MxfTrack>(new MxfTimecodeTrack()));
        file->AddTrack(std::unique_ptr<MxfTrack>(new MxfTimecodeTrack()));
        // Both packages take ownership of their track first; the raw pointers then serve only to
        // link the material track's first clip to the file track it plays.
        auto pair = [&](MxfFpTrack* fp, MxfMpTrack* mp, UInt32 number) {
            fp->SetTrackNumber(number);
            file->AddTrack(std::unique_ptr<MxfTrack>(fp));
            material->AddTrack(std::unique_ptr<MxfTrack>(mp));
            mp->GetComponent<MxfMpSourceClip>(0)->SetFpTrack(fp);
        };
        MDObjectPtr picture = MakeDescriptor("MPEG2VideoDescriptor", "MXFGCMPEGES", Rational(25, 1));
        picture->SetUInt("StoredWidth", 1920);
        picture->SetUInt("StoredHeight", 1080);
        // The picture element in the body is written with this same number, which ties it to its
        // track.
        pair(new MxfFpPictureEssenceTrack(Delivered(picture, Rational(25, 1), kFrames), picture),
             new MxfMpPictureEssenceTrack(), 0x15010501);
        for (int i = 0; i < kSoundTracks; ++i) {
            MDObjectPtr sound = MakeDescriptor("WaveAudioDescriptor", "MXFGCBWFFrameWrapped", Rational(25, 1));
            MDObjectPtr rate = sound->AddChild(AudioSamplingRate_UL);
            rate->SetInt("Numerator", 48000);
            rate->SetInt("Denominator", 1);
            sound->SetUInt(ChannelCount_UL, 1);
            sound->SetUInt("QuantizationBits", 24);
            // One mono sample of 24 bits is 3 bytes, and 48000 * 3 gives the 144000 bytes per
            // second below.
            sound->SetUInt("BlockAlign", 3);
            sound->SetUInt("AvgBps", 144000);
            // 48000 / 25 = 1920 samples per frame. The numbers run from 0x16200101 to 0x16200120
            // for i = 31, and the body loop repeats the same sum.
            pair(new MxfFpSoundEssenceTrack(Delivered(sound, Rational(48000, 1), kFrames * 1920), sound),
                 new MxfMpSoundEssenceTrack(), 0x16200101 + static_cast<UInt32>(i));
        }
        PartitionPtr header(new Partition(KeyOf("ClosedCompleteHeaderPartition")));
        // The three steps run in this order, and the first failure stops the rest, before any file
        // is created.
        if (!model.GenerateMxflibObjects(header, params) || !model.ArrangeMxflibObjects() ||
            !model.FinalizeMxflibObjects())
            return std::string();
        MXFFile out;
        if (!out.OpenNew(name))
            return std::string();
        const UL op = *params.mOperationalPattern;
        // Changes the partition it is given and returns the same pointer, so that the call can
        // wrap a partition where it is made.
        auto withOp = [&](const PartitionPtr& p) {
            p->Object->AddChild(OperationalPattern_UL)->SetValue(op.GetValue(), 16);
            p->SetUInt(KAGSize_UL, 512);
            return p;
        };
        out.WritePartition(withOp(header), true);
        PartitionPtr body = withOp(PartitionPtr(new Partition(KeyOf("ClosedCompleteBodyPartition"))));
        // Matches mBodySID in the parameters the metadata was generated with.
        body->SetUInt(BodySID_UL, 1);
        out.WritePartition(body, false);
        WriteElement(out, 0x15010501, 4096);
        for (int i = 0; i < kSoundTracks; ++i)
            WriteElement(out, 0x16200101 + static_cast<UInt32>(i), 1920 * 3);
        // Fills up to the 512-byte grid declared as KAGSize, so that the footer starts on it.
        out.Align(512);
        PartitionPtr footer = withOp(PartitionPtr(new Partition(KeyOf("CompleteFooterPartition"))));
        footer->AddMetadata(model.GetMxflibMetadata()->Object);
        out.WritePartition(footer, true);
        out.WriteRIP();
        // The footer's offset is known only once it is written. It is the last partition, so the
        // last index pack entry has its offset as key; the header is then rewritten in place with
        // it.
        header->SetUInt64(FooterPartition_UL, static_cast<UInt64>(out.FileRIP.rbegin()->first));
        out.ReWritePartition(header);
        out.Close();
        gWritten = name;
        std::atexit([] { std::remove(gWritten.c_str()); });
        return name;
    }();
    return path;
}

void OpenOurs(benchmark::State& state)
{
    if (BenchFile().empty()) {
        state.SkipWithError("the file cannot be written");
        return;
    }
    for (auto _ : state) {
        MXFFilePtr file(new MXFFile());
        file->Open(BenchFile(), true);
        PartitionPtr master = file->ReadMasterPartition();
        // ReadMetadata runs only if a master partition was found; a result of zero or less counts
        // as no metadata.
        if (!master || master->ReadMetadata() <= 0) {
            state.SkipWithError("no header metadata");
            return;
        }
        MxfMetadata model;
        // 32 sound tracks, the picture and the timecode make 34.
        if (!model.Parse(master->ParseMetadata()) || model.GetMaterialPackage()->GetTrackCount() != kSoundTracks + 2) {
            state.SkipWithError("parse failed");
            return;
        }
        benchmark::DoNotOptimize(model.GetMaterialPackage());
    }
}

void OpenPeer(benchmark::State& state)
{
    if (BenchFile().empty()) {
        state.SkipWithError("the file cannot be written");
        return;
    }
    // Keeps libavformat's messages out of the report and their cost out of the timing.
    av_log_set_level(AV_LOG_QUIET);
    for (auto _ : state) {
        // Must start as null so that avformat_open_input allocates a context; avformat_close_input
        // frees it and sets it back to null. The close is part of the timed work.
        AVFormatContext* context = nullptr;
        // One less than the track count checked in OpenOurs, as the timecode track is no stream
        // here: 32 + 1 = 33.
        if (avformat_open_input(&context, BenchFile().c_str(), nullptr, nullptr) != 0 ||
            context->nb_streams != kSoundTracks + 1) {
            state.SkipWithError("libavformat cannot open the file");
            return;
        }
        benchmark::DoNotOptimize(context->duration);
        avformat_close_input(&context);
    }
}

BENCHMARK(OpenOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenPeer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
