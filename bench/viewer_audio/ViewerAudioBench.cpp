// The viewer's audio chain against a plain loop over the same samples:
//  - Metering: the audio peaks thread's pass over 32 watched channels, each
//    with a new audio entry of 8 blocks of 1,920 stereo samples (one 25 Hz
//    frame of 16 channels at 48,000 Hz), against a plain loop that takes the
//    largest magnitude of each channel of the same entries and converts it
//    to decibels. Ours also publishes each entry and each record through the
//    pools, as the decoder and the display would.
//  - Mix: the output thread's mixing of one such entry (all 16 channels,
//    the even ones averaged into the left output and the odd ones into the
//    right, gain, peak meter and 16-bit output ring) against a plain loop
//    that computes the same two outputs.
// Both report samples per second (one sample = one value of one channel);
// the plain loop is the peer, run interleaved with ours, and after the
// table the program prints peer/ours of CPU time for each (1.0 = as fast
// as the plain loop).

#include "bench/common/RatioReporter.h"
#include "broadcast/view/AudioPeaksThread.h"
#include "broadcast/view/AudioPipe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using AudioPool = QemCore::AudioBufferPool;

constexpr int kChannels = 32;  // viewer channels
constexpr int kBlocks = 8;     // stereo audio streams per entry
constexpr int kSamples = 1920; // stereo samples per block
constexpr int kBlockBytes = kSamples * 4;

// One entry: programme-like sound, a few partials with a slow envelope and
// some noise, different on every channel.
std::vector<std::int16_t> MakeEntry(int seed)
{
    std::vector<std::int16_t> entry(static_cast<size_t>(kBlocks) * kSamples * 2);
    std::mt19937 random(static_cast<unsigned>(seed));
    std::normal_distribution<double> noise(0.0, 300.0);
    for (int block = 0; block < kBlocks; ++block) {
        for (int side = 0; side < 2; ++side) {
            const double base = 110.0 * (1 + (seed + block * 2 + side) % 7);
            for (int i = 0; i < kSamples; ++i) {
                const double t = i / 48000.0;
                const double envelope = 0.5 + 0.5 * std::sin(2.0 * M_PI * 1.3 * t + seed);
                const double value = envelope * (9000.0 * std::sin(2.0 * M_PI * base * t) +
                                                 4000.0 * std::sin(2.0 * M_PI * base * 2.01 * t)) +
                                     noise(random);
                entry[static_cast<size_t>((block * kSamples + i) * 2 + side)] =
                    static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
            }
        }
    }
    return entry;
}

std::vector<std::vector<std::int16_t>>& Entries()
{
    static std::vector<std::vector<std::int16_t>> entries = [] {
        std::vector<std::vector<std::int16_t>> all;
        for (int c = 0; c < kChannels; ++c)
            all.push_back(MakeEntry(c + 1));
        return all;
    }();
    return entries;
}

void Publish(QemCore::DataPoolProducer<AudioPool>& producer, const std::vector<std::int16_t>* data)
{
    QemCore::RawBuffer* buffer = nullptr;
    QemCore::DataPoolAudioProperties* properties = nullptr;
    if (!producer.SelectNext(&buffer, &properties))
        return;
    if (data)
        std::memcpy(buffer->data, data->data(), data->size() * 2);
    properties->channelCount = kBlocks;
    properties->blockLength = kBlockBytes;
    producer.Commit(3);
}

void MeteringOurs(benchmark::State& state)
{
    bc::AudioPeaksThread thread(2);
    std::vector<std::shared_ptr<AudioPool>> pools;
    std::vector<std::unique_ptr<QemCore::DataPoolProducer<AudioPool>>> producers;
    std::vector<bc::AudioPeaksThread::LevelConsumer> readers;
    for (int c = 0; c < kChannels; ++c) {
        pools.push_back(std::make_shared<AudioPool>());
        pools.back()->Allocate(3, 1245184);
        producers.push_back(std::make_unique<QemCore::DataPoolProducer<AudioPool>>(pools.back()));
        // Every entry of the pool holds the channel's sound.
        for (int e = 0; e < 3; ++e)
            Publish(*producers.back(), &Entries()[static_cast<size_t>(c)]);
        thread.AddInput(QemCore::DataPoolConsumer<AudioPool>(pools.back().get(), pools.back(), true));
        readers.push_back(thread.GetConsumer(pools.back().get()));
    }
    for (auto _ : state) {
        for (auto& producer : producers)
            Publish(*producer, nullptr);  // a new entry, same sound
        thread.MeasurePeaks();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBlocks * kSamples * 2);
}

void MeteringPeer(benchmark::State& state)
{
    double levels[kChannels][kBlocks * 2];
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            const std::int16_t* entry = Entries()[static_cast<size_t>(c)].data();
            for (int block = 0; block < kBlocks; ++block) {
                const std::int16_t* samples = entry + block * kSamples * 2;
                int left = 0;
                int right = 0;
                for (int i = 0; i < kSamples; ++i) {
                    left = std::max(left, std::abs(static_cast<int>(samples[2 * i])));
                    right = std::max(right, std::abs(static_cast<int>(samples[2 * i + 1])));
                }
                levels[c][2 * block] = 20.0 * std::log10(std::max(left / 32768.0, 1e-9));
                levels[c][2 * block + 1] = 20.0 * std::log10(std::max(right / 32768.0, 1e-9));
            }
        }
        benchmark::DoNotOptimize(levels);
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kBlocks * kSamples * 2);
}

// The output thread's mixing pass over one entry, stage by stage as the
// thread runs it.
struct OurMix {
    std::vector<std::int16_t> left = std::vector<std::int16_t>(4608);
    std::vector<std::int16_t> right = std::vector<std::int16_t>(4608);
    std::vector<std::int16_t> leftRing = std::vector<std::int16_t>(4608);
    std::vector<std::int16_t> rightRing = std::vector<std::int16_t>(4608);
    std::vector<std::int32_t> leftBus = std::vector<std::int32_t>(4608);
    std::vector<std::int32_t> rightBus = std::vector<std::int32_t>(4608);
    QemCore::OutputChain leftChain{leftRing.data(), 4608};
    QemCore::OutputChain rightChain{rightRing.data(), 4608};

    void Run(const std::int16_t* entry)
    {
        leftChain.mMixer.mFactor = 1.0 / kBlocks;
        rightChain.mMixer.mFactor = 1.0 / kBlocks;
        std::fill(leftBus.begin(), leftBus.end(), 0);
        std::fill(rightBus.begin(), rightBus.end(), 0);
        for (QemCore::OutputChain* chain : {&leftChain, &rightChain}) {
            chain->mGain.mEnabled = chain->mPeakmeter.mEnabled = chain->mOutput.mEnabled = false;
        }
        for (int block = 0; block < kBlocks; ++block) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry + block * kSamples * 2);
            const int split = QemCore::SplitStereo(bytes, kBlockBytes, left.data(), right.data(), 4608);
            const unsigned count = static_cast<unsigned>(split / 2);
            leftChain.mMixer.mEnabled = true;  // even channel to the left
            rightChain.mMixer.mEnabled = true; // odd channel to the right
            leftChain.Input(leftBus.data(), left.data(), count);
            rightChain.Input(rightBus.data(), right.data(), count);
            leftChain.mMixer.mEnabled = false;
            rightChain.mMixer.mEnabled = false;
            leftChain.Input(leftBus.data(), right.data(), count);
            rightChain.Input(rightBus.data(), left.data(), count);
        }
        for (QemCore::OutputChain* chain : {&leftChain, &rightChain}) {
            chain->mGain.mEnabled = chain->mPeakmeter.mEnabled = chain->mOutput.mEnabled = true;
        }
        QemCore::ProcessChain(&leftChain.mGain, leftBus.data(), leftChain.mInput.GetBuffer(), kSamples);
        QemCore::ProcessChain(&rightChain.mGain, rightBus.data(), rightChain.mInput.GetBuffer(), kSamples);
        leftChain.Reset();
        rightChain.Reset();
    }
};

// The same two outputs in one plain loop.
struct PlainMix {
    std::vector<std::int16_t> leftRing = std::vector<std::int16_t>(4608);
    std::vector<std::int16_t> rightRing = std::vector<std::int16_t>(4608);
    std::int32_t leftPeak = 0;
    std::int32_t rightPeak = 0;

    void Run(const std::int16_t* entry)
    {
        std::int64_t leftMax = 0;
        std::int64_t rightMax = 0;
        for (int i = 0; i < kSamples; ++i) {
            std::int32_t l = 0;
            std::int32_t r = 0;
            for (int block = 0; block < kBlocks; ++block) {
                const std::int16_t* pair = entry + (block * kSamples + i) * 2;
                l += static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(pair[0])) << 16) /
                     kBlocks;
                r += static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(pair[1])) << 16) /
                     kBlocks;
            }
            leftMax = std::max<std::int64_t>(leftMax, std::abs(static_cast<std::int64_t>(l)));
            rightMax = std::max<std::int64_t>(rightMax, std::abs(static_cast<std::int64_t>(r)));
            leftRing[static_cast<size_t>(i)] = static_cast<std::int16_t>(l >> 16);
            rightRing[static_cast<size_t>(i)] = static_cast<std::int16_t>(r >> 16);
        }
        leftPeak = static_cast<std::int32_t>(leftMax);
        rightPeak = static_cast<std::int32_t>(rightMax);
    }
};

void MixOurs(benchmark::State& state)
{
    OurMix mix;
    for (auto _ : state) {
        mix.Run(Entries()[0].data());
        benchmark::DoNotOptimize(mix.leftRing.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlocks * kSamples * 2);
}

void MixPeer(benchmark::State& state)
{
    PlainMix mix;
    for (auto _ : state) {
        mix.Run(Entries()[0].data());
        benchmark::DoNotOptimize(mix.leftRing.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlocks * kSamples * 2);
}

// The two mixes give the same output samples.
bool SameMix()
{
    OurMix ours;
    PlainMix plain;
    ours.Run(Entries()[0].data());
    plain.Run(Entries()[0].data());
    return std::equal(plain.leftRing.begin(), plain.leftRing.begin() + kSamples, ours.leftRing.begin()) &&
           std::equal(plain.rightRing.begin(), plain.rightRing.begin() + kSamples, ours.rightRing.begin());
}

}  // namespace

int main(int argc, char** argv)
{
    if (!SameMix())
        std::printf("warning: the plain mix differs from ours\n");
    benchmark::RegisterBenchmark("MeteringOurs", MeteringOurs);
    benchmark::RegisterBenchmark("MeteringPeer", MeteringPeer);
    benchmark::RegisterBenchmark("MixOurs", MixOurs);
    benchmark::RegisterBenchmark("MixPeer", MixPeer);
    return qembench::RunWithRatios(argc, argv, true);
}
