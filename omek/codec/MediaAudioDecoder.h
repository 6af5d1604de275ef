// mediacodecs::AudioDecoder (private to omek/codec): AudioDecoderIf over
// FFmpeg. Every audio stream with the sample rate and time base of the best
// audio stream is merged into one interleaved signal (stream after stream in
// file order, each stream's channels together). Each merged stream has its
// own decoder and ring of decoded samples; a read positions all rings on the
// same sample, and a read-ahead thread decodes ahead between two reads
// during forward play. A clip whose samples all fit into the rings is decoded
// completely once.
//
// Sample numbers count from each stream's first decoded frame; in an MPEG
// program or transport stream with pictures, from the first picture (the
// time stamps place the sound beside it: samples before it are left out, a
// later start is preceded by silence). Sample 0 is decoded after the
// container's priming, as a fresh open decodes it, however the clip was
// read before. The count comes from the container's index where it has one
// for every packet (MP4, MOV), else from decoding the end of the file. A
// read the disk refused fails the samples that need its bytes; the samples
// behind it are decoded as a good disk gives them. The rings hold samples
// already converted to the output width.
//
// Threads: every read first waits for the read-ahead thread to end, so the
// thread and the caller never touch the rings or decoders at once; the play
// mode is the only field the caller changes while the thread runs.
#pragma once

#include "omek/codec/MediaDecoderBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mediacodecs {

class AudioDecoder : public AudioDecoderIf, public MediaDecoder {
public:
    AudioDecoder(const char* fileName, std::int64_t fileSize, int threadCount, int sampleFormat);
    ~AudioDecoder() override;

    void GetInfo(std::string& containerName, std::string& codecName, double& durationSeconds, int& bitRateKbps,
                 int& audioStreamCount, std::int64_t& sampleCount, int& channels, int& sampleRate,
                 int& bytesPerSampleFrame, int& is32Bit, int& bitsPerSample) override;
    bool GetSamples16(std::int64_t firstSample, int count, int mode, int& bytesWritten,
                      std::int16_t* destination) override;
    bool GetSamples32(std::int64_t firstSample, int count, int mode, int& bytesWritten,
                      std::int32_t* destination) override;
    void GetStreamTiming(double& durationSeconds, std::int64_t& sampleCount) override;
    bool SoundEndRefused() const override { return mSoundEndRefused; }

    // For tests.
    bool AllFramesCached() const { return mAllFramesCached; }
    int RingCapacity() const { return mRingCapacity; }
    int ReadAheadMin() const { return mReadAheadMin; }

private:
    struct AudioStreamState {
        ~AudioStreamState();
        int mStreamChannels = 0;
        int mStreamBitRateKbps = 0;
        int mStreamBytesPerFrame = 0;
        int mAvailable = 0;
        int mChannelOffset = 0;
        std::int64_t mStreamBit = 0;
        std::int64_t mFirstTs = kNoTimestamp;
        std::uint8_t* mReadPos = nullptr;
        std::uint8_t* mRingBase = nullptr;
        std::uint8_t* mWritePos = nullptr;
        const AVCodec* mCodec = nullptr;
        AVStream* mStream = nullptr;
        AVCodecContext* mCodecContext = nullptr;  // owned unless it is the best stream's
        bool mOwnsContext = false;
        int mCodecDelay = 0;
        bool mDraining = false;
        // Behind a refused place: the time stamp the stream's next packet
        // has when none of its packets was lost, whether it is to be
        // checked, and the decoded frames still to be dropped (a decoder
        // started afresh there gives them without what came before).
        std::int64_t mNextTs = kNoTimestamp;
        bool mCheckNext = false;
        int mDiscard = 0;
        bool mResumed = false;  // it lost packets on a refused place in this seek
    };

    bool Construct(int sampleFormat);
    bool OpenStream(int index, AudioStreamState& state);
    bool ScanFirstPackets(std::int64_t& packets);
    bool CountSamplesFromIndex();
    bool CountSamplesFromEnd();
    // The next packet, going on behind a refused place (each stream's loss
    // is checked at its next packet); false at the end, or at a refusal
    // with nothing behind it.
    bool ReadPacketResuming();
    // MPEG program and transport streams with pictures, and QuickTime/MP4
    // movies whose pictures start a picture or more away from the sound:
    // sample 0 of every merged stream is the one shown with the first
    // picture.
    void AlignToFirstPicture();
    bool SeekToPriming();
    // Every merged stream's decoder made anew, in the state the opening
    // gives it: a flushed decoder keeps some of what it decoded before (an
    // AAC decoder's first frame then differs from a fresh decoder's).
    bool RenewDecoders();
    bool SeekToSample(std::int64_t a);
    int FillTo(int count);
    void ReadAheadThread(int mode, std::int64_t amount);
    void StartReadAhead(std::int64_t amount);
    void JoinReadAhead();
    bool ReadChunk(int chunkIndex, std::int64_t first, int n, int mode, int& bytesWritten, std::uint8_t* out);
    bool GetSamples(std::int64_t firstSample, int count, int mode, int& bytesWritten, std::uint8_t* destination,
                    int outputFormat);
    // The decoded frame into the stream's ring: count sample frames from
    // sample skip on. Samples that do not fit into the ring are dropped
    // (logged); the ring keeps what it has.
    void AppendFrame(AudioStreamState& state, int count, int skip);
    void AppendSilence(AudioStreamState& state, int count);
    void CopyOut(int count, std::uint8_t* destination, bool consume, std::int64_t offset);
    bool AllStreamsHave(int count) const;
    void EmptyRings();
    bool AllocateRing(AudioStreamState& state);
    std::int64_t SampleOf(std::int64_t timestamp, std::int64_t first) const;
    std::int64_t TimestampOfSample(std::int64_t sample) const;
    // The stream state of the current packet, null for other streams.
    AudioStreamState* StateOfPacket();
    // Sends the current packet to its stream's decoder (null: drains).
    void Send(AudioStreamState& state, bool drain);
    // The sample number of the decoded frame (its time stamp, else the
    // packet's).
    std::int64_t FrameSample(const AudioStreamState& state) const;
    int SampleBytes() const { return mOutputSampleFormat == 2 ? 4 : 2; }

    bool mEndOfFile = false;
    bool mSoundEndRefused = false;  // the count's reading of the file's end was refused
    bool mFixedFrameSize = false;
    int mChannels = 0;
    int mSampleRate = 0;
    int mAudioBitRateKbps = 0;
    int mBytesPerSampleFrame = 0;
    int mSamplesPerFrame = 0;
    int mReadAheadMin = 0;
    int mRingCapacity = 0;
    int mTimeBaseNum = 0;
    int mTimeBaseDen = 1;
    int mBitsPerSample = 16;
    std::int64_t mAllStreamsMask = 0;
    std::int64_t mSampleCount = 0;
    std::int64_t mRateTicks = 0;
    AVFrame* mpFrame = nullptr;
    int mDecoderSampleFormat = -1;
    int mOutputSampleFormat = 1;
    int mBestCodecDelay = 0;
    std::int64_t mPacketTs = kNoTimestamp;  // time stamp of the packet last sent
    // The best stream's first packet: a seek to it decodes the container's
    // priming as the opening does (kNoTimestamp: unknown).
    std::int64_t mFirstPacketTs = kNoTimestamp;
    std::string mCodecName;
    std::map<int, std::unique_ptr<AudioStreamState>> mStreams;
};

}  // namespace mediacodecs
