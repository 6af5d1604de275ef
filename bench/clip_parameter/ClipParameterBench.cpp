// The clip descriptor as a value: a copy plus a comparison against memcpy
// and memcmp of a record of the same size (the least a copy and compare of
// that many bytes costs); and the engine option texts of 10,000 clips
// opened for playback (video and audio) against snprintf of the same texts.
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/values/StorageNamingSettings.h"

#include "bench/common/RatioReporter.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Clips differ by their number: clip 123 starts at frame 123 and has 250 + 23 = 273 frames. The
// texts are built with arg, so each clip has strings of its own.
bc::ClipParameter Sample(int i)
{
    bc::ClipParameter clip;
    clip.mClipName = QStringLiteral("Take %1").arg(i);
    clip.mVideoEnabled = true;
    clip.mVideoNames << QStringLiteral("D:/clips/take_%1.mxf").arg(i);
    clip.mAudioNames << QStringLiteral("D:/clips/take_%1.wav").arg(i);
    clip.mRecordPaths << QStringLiteral("D:/clips/");
    clip.mFrameStart = i;
    clip.mFrameCount = 250 + i % 100;
    clip.mFrameRate = 25.0;
    clip.mSizeX = 1920;
    clip.mSizeY = 1080;
    clip.mVideoFormat = QStringLiteral("FREEMXF");
    clip.mAudioFormat = QStringLiteral("WAVE");
    clip.mAudioFrequency = 48000.0;
    // 480000 samples at 48000 Hz are ten seconds, the length of 250 frames at 25 fps. The count
    // stays the same for clips with more frames.
    clip.mAudioCount = 480000;
    clip.SetAudioChannelCount(8);
    // Eight bits set, matching the eight channels of the line above.
    clip.SetActiveAudioOutputs(0xFF);
    clip.mDescriptiveMetadata.insert(QStringLiteral("Title"), QStringLiteral("Title %1").arg(i));
    return clip;
}

void CopyCompareOurs(benchmark::State& state)
{
    // A filled clip makes the copy and the comparison go through strings, lists and metadata. Qt's
    // strings and lists share their data on copying, so the copy raises reference counts instead
    // of duplicating characters.
    const bc::ClipParameter source = Sample(1);
    for (auto _ : state) {
        bc::ClipParameter copy(source);
        benchmark::DoNotOptimize(copy == source);
    }
}

void CopyComparePeer(benchmark::State& state)
{
    struct Record {
        // The size covers the object itself, not the text its strings keep on the heap. Plain
        // bytes may be copied with memcpy, which the clip with its Qt members may not.
        unsigned char bytes[sizeof(bc::ClipParameter)];
    };
    Record source;
    // The bytes need defined values, and both records must be equal so that memcmp runs to the end
    // rather than stopping at a first difference.
    std::memset(source.bytes, 7, sizeof source.bytes);
    for (auto _ : state) {
        Record copy;
        std::memcpy(&copy, &source, sizeof copy);
        // Exposes the address of the copy, so the compiler has to carry out the memcpy and cannot
        // settle the comparison in advance.
        benchmark::DoNotOptimize(&copy);
        benchmark::DoNotOptimize(std::memcmp(&copy, &source, sizeof copy) == 0);
    }
}

// Shared by both option text benchmarks, so they format the same values. It is built on the first
// call, ahead of the timed loops.
const std::vector<bc::ClipParameter>& Clips()
{
    static const std::vector<bc::ClipParameter> clips = [] {
        std::vector<bc::ClipParameter> list;
        for (int i = 0; i < 10000; ++i)
            list.push_back(Sample(i));
        return list;
    }();
    return clips;
}

void OptionTextsOurs(benchmark::State& state)
{
    const std::vector<bc::ClipParameter>& clips = Clips();
    const bc::FileFormatOptionsSettings formats;
    for (auto _ : state) {
        // Summing the lengths gives the texts a use. One pass makes 20,000 of them, two per clip,
        // and the reported time is for the whole pass.
        qsizetype total = 0;
        for (const bc::ClipParameter& clip : clips) {
            total += clip.BuildVideoOptions(false, formats, false, false, false).size();
            total += clip.BuildAudioOptions(false, -1).size();
        }
        benchmark::DoNotOptimize(total);
    }
}

// The same two texts per clip, formatted in one call each from the values.
void OptionTextsPeer(benchmark::State& state)
{
    const std::vector<bc::ClipParameter>& clips = Clips();
    for (auto _ : state) {
        std::size_t total = 0;
        char video[256];
        char audio[256];
        for (const bc::ClipParameter& clip : clips) {
            // Kept in named arrays because constData must stay valid until snprintf has read it.
            const QByteArray videoFormat = clip.mVideoFormat.toUtf8();
            const QByteArray audioFormat = clip.mAudioFormat.toUtf8();
            total += std::snprintf(video, sizeof video, "start=%lld,count=%lld,type=%s,speed=%g,topfield=%d",
                                   static_cast<long long>(clip.GetStartIndex(true)),
                                   static_cast<long long>(clip.GetLength(true)), videoFormat.constData(),
                                   clip.mSpeed, clip.mTopField);
            // The speed is scaled by the sample rate relative to 48000. The sample clips have
            // exactly that rate, so the factor is 1; at 96000 it would be 2.
            total += std::snprintf(audio, sizeof audio, "audio=1,start=%lld,count=%lld,type=%s,speed=%g",
                                   static_cast<long long>(clip.mAudioStart), static_cast<long long>(clip.mAudioCount),
                                   audioFormat.constData(), clip.mSpeed * clip.mAudioFrequency / 48000.0);
        }
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(CopyCompareOurs);
BENCHMARK(CopyComparePeer);
BENCHMARK(OptionTextsOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(OptionTextsPeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
