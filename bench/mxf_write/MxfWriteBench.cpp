// Write-thread throughput of the MXF writer: 10 seconds of 100 Mbit/s
// frame-wrapped video (500000 bytes per frame at 25 Hz) with 8 PCM tracks
// (24-bit, 48 kHz), fed through Write and written by the writer's thread,
// from the making of the writer to its thread's end (the file closed),
// against the limit of the same number of bytes written in this process
// into the same folder, 1 MiB a call, the faster of a direct-I/O write and
// a plain write through the system's cache. Two rows of ours, each beside
// a limit that ends as it does: WriteOurs/0 through the MXF layer's plain
// file handle (through the system's cache, closed without a sync) against
// WriteLimit/0 (the cached write closed without a sync); WriteOurs/1
// through the clip-backed handles every program with the MXF clip writers
// has (CreateOmekClipFile: written behind by overlapped direct writes, the
// file synced as it closes: a recording is good only once the disk has
// it), the path a recording takes, against WriteLimit/1 (the cached write
// timed up to its fsync). Prints limit/ours for each (1 or above: the
// writer keeps up with the disk). The folder is $QEM_BENCH_DIR, else the
// current one.
#include "bench/common/DirectIo.h"
#include "bench/common/RatioReporter.h"
#include "libqemmxf/MxfFile.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/mxfclip/OmekFileIo.h"
#include "platform/mxflib/ULMap.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace mxflib;
using namespace QemMxf;

namespace {

constexpr int kFrames = 250;
constexpr int kFrameBytes = 500000;
constexpr int kTracks = 8;
constexpr int kSamples = 1920;

std::string Folder()
{
    const char* dir = std::getenv("QEM_BENCH_DIR");
    return dir && *dir ? dir : ".";
}

MDObjectPtr MakeDescriptor(const char* className, const char* container)
{
    MDObjectPtr d(new MDObject(std::string(className)));
    d->SetValue(EssenceContainer_UL, DataChunk(16, FindLabel(container)->GetValue()));
    MDObjectPtr r = d->AddChild(SampleRate_UL);
    r->SetInt("Numerator", 25);
    r->SetInt("Denominator", 1);
    return d;
}

class Source : public MxfEssenceSource {
public:
    Source(const MDObjectPtr& d, UInt8 item, UInt8 element) : MxfEssenceSource(d, Rational(25, 1))
    {
        SetGCEssenceType(item);
        SetGCElementType(element);
    }
};

class Type : public MxfEssenceType {
public:
    Type(bool picture, int tracks) : mPicture(picture) { mTrackCount = tracks; }
    bool CreateEssenceSource(Rational rate, int, const UInt8* buffer, Int32 size) override
    {
        for (int i = 0; i < mTrackCount; ++i) {
            MDObjectPtr d = BuildEssenceDescriptor(rate, buffer, size);
            auto s = std::make_shared<Source>(d, mPicture ? 0x15 : 0x16, mPicture ? 0x05 : 0x01);
            s->SetId(i);
            mDescriptors.push_back(d);
            mEssenceSources.push_back(s);
        }
        return true;
    }
    MDObjectPtr BuildEssenceDescriptor(Rational, const UInt8*, Int32) override
    {
        return mPicture ? MakeDescriptor("MPEG2VideoDescriptor", "MXFGCMPEGES")
                        : MakeDescriptor("WaveAudioDescriptor", "MXFGCBWFFrameWrapped");
    }
    bool mPicture;
};

// One body stream of picture and sound, sprinkled index, 10-second body
// partitions, KAG 512 as the clip writers use.
class Writer : public MxfFile {
public:
    bool PrepareFileStructure() override
    {
        mParameterSet.mOperationalPattern = FindLabel("OP1a");
        mParameterSet.mBodySID = 1;
        mParameterSet.mIndexSID = 2;
        mParameterSet.mPartitionInterval = 250;
        mParameterSet.mCreationTime = CurrentTimeStamp();
        mpHeaderPartition.reset(CreateHeaderPartition(1, 4, true, mKagSize));
        mpBasePartition.reset(CreateBasePartition(4, 4, mKagSize));
        MxfMetadata* metadata = mpHeaderPartition->GetMetadata();
        metadata->SetMaterialPackage(std::unique_ptr<MxfMaterialPackage>(CreateMaterialPackage(false)));
        metadata->AddFilePackage(std::unique_ptr<MxfFilePackage>(CreateFilePackage(false)));
        MxfFilePackage* file = metadata->GetFilePackage(0);
        for (MxfEssenceType* type : {mpEssenceSourceVideo.get(), mpEssenceSourceSound.get()})
            for (int i = 0; i < type->GetTrackCount(); ++i) {
                const std::size_t n = static_cast<std::size_t>(i);
                MxfTrack* t = type == mpEssenceSourceVideo.get()
                                  ? static_cast<MxfTrack*>(new MxfFpPictureEssenceTrack(type->GetSourcePtr(n),
                                                                                        type->GetDescriptor(n)))
                                  : static_cast<MxfTrack*>(new MxfFpSoundEssenceTrack(type->GetSourcePtr(n),
                                                                                      type->GetDescriptor(n)));
                file->AddTrack(std::unique_ptr<MxfTrack>(t));
                mSources.push_back(type->GetSourcePtr(n));
            }
        return true;
    }
    bool PrepareIndexing() override
    {
        auto stream = std::make_shared<BodyStream>(1, mSources[0]);
        for (std::size_t i = 1; i < mSources.size(); ++i)
            stream->AddSubStream(mSources[i]);
        stream->SetWrapType(WrappingOption::Frame);
        stream->SetIndexType(BodyStream::StreamIndexSprinkled | BodyStream::StreamIndexFullFooter);
        stream->SetIndexSID(2);
        return mpBodyWriter->QEMAddStream(stream) && mpBodyWriter->QEMSetStream(1);
    }
    std::vector<EssenceSourcePtr> mSources;
};

Int64 gBytesWritten = 0;

// The file handles of a row: 0 the MXF layer's plain ones, 1 the
// clip-backed ones.
void UseHandles(benchmark::State& state)
{
    const bool clip = state.range(0) != 0;
    mxflib::SetOmekFileFactory(clip ? &mxflib::CreateOmekClipFile : nullptr);
    state.SetLabel(clip ? "clip-backed handles" : "plain handle");
}

void WriteOurs(benchmark::State& state)
{
    LoadFreeMxfDictionary();
    UseHandles(state);
    const std::vector<UInt8> frame(kFrameBytes, 0x5A);
    const std::vector<UInt8> pcm(kTracks * kSamples * 3, 0x11);
    EditUnitData video;
    video.mpBuffer = frame.data();
    video.mFilledSize = kFrameBytes;
    EditUnitData audio;
    audio.mpBuffer = pcm.data();
    audio.mFilledSize = static_cast<Int32>(pcm.size());
    audio.mItemCount = kSamples;
    for (int t = 0; t < kTracks; ++t)
        audio.mOffsets.push_back(t * kSamples * 3);
    const std::string path = Folder() + "/mxf_write_bench.mxf";
    for (auto _ : state) {
        {
            Writer writer;
            writer.SetFrameRate(25.0);
            writer.SetKagSize(512);
            writer.SetEssenceTypes(new Type(true, 1), new Type(false, kTracks), nullptr, nullptr);
            if (!writer.PrepareInputStreamManager() || !writer.Create(path)) {
                state.SkipWithError("cannot create the file");
                return;
            }
            for (int i = 0; i < kFrames; ++i) {
                writer.Write(video, EditUnitVideo);
                writer.Write(audio, EditUnitAudio);
            }
            writer.StopWriteThread();
        }
        // The file as its handle left it when it closed.
        struct stat st;
        gBytesWritten = stat(path.c_str(), &st) == 0 ? st.st_size : 0;
    }
    state.SetBytesProcessed(state.iterations() * gBytesWritten);
    unlink(path.c_str());
}

// 1: ended at the disk, as the clip-backed handles end their file.
void WriteLimit(benchmark::State& state)
{
    const std::string path = Folder() + "/mxf_write_bench.dd";
    const Int64 bytes = gBytesWritten ? gBytesWritten : Int64(kFrames) * (kFrameBytes + kTracks * kSamples * 3);
    const qembench::DirectBlock block(1 << 20);
    const bool synced = state.range(0) != 0;
    state.SetLabel(synced ? "up to the fsync" : "closed unsynced");
    for (auto _ : state) {
        const double seconds = qembench::WriteLimitSeconds(path, bytes, block, synced);
        if (seconds < 0) {
            state.SkipWithError("the limit's writes failed (or the folder refuses direct I/O)");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * qembench::DirectBlocks(bytes, block) * (1 << 20));
    unlink(path.c_str());
}

} // namespace

BENCHMARK(WriteOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// The same limit beside each row of ours, so that each pair runs interleaved.
BENCHMARK(WriteLimit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
