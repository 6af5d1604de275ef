// PrivateAudioStreamDecoder: the audio of MPEG stream recordings, carried in
// private stream 2 packets (start code 00 00 01 BF) of the recorder's own
// layout: up to 16 stereo PCM streams (or pass-through audio in the PCM
// words), each packet stamped with a presentation time stamp. The decoder
// reads the packets straight from the stream file, keeps one ring of samples
// per stream and delivers interleaved 32-bit samples (left-justified) by
// sample number: stream o fills channels 2o and 2o + 1.
//
// Packet after the 16-bit length L: a byte whose high nibble is 1 (audio)
// and low nibble the kind (1 PCM, else pass-through); 16 bits of sample rate
// index, bit depth index, announced stream count and stream number (4 bits
// each); stuffing bytes 0xFF; a 5-byte time stamp (90 kHz); the samples, a
// big-endian bit string of left, right, ... of the bit depth.
//
// Sequential reads continue from the file position of the last packet read;
// a read at another sample seeks by an estimate from the file size. One
// clip object owns the decoder and uses it from one thread.
#pragma once

#include "platform/os/BufferedFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PrivateAudioStreamDecoder {
public:
    enum AudioKind { KindNone = 2000, KindPcm = 2001, KindPassThrough = 2002, KindBoth = 2003 };

    PrivateAudioStreamDecoder() = default;
    ~PrivateAudioStreamDecoder();
    PrivateAudioStreamDecoder(const PrivateAudioStreamDecoder&) = delete;
    PrivateAudioStreamDecoder& operator=(const PrivateAudioStreamDecoder&) = delete;

    // Discovers the streams (in the first 8 MiB) and the length; a file
    // without audio packets opens with no stream.
    bool OpenFile(const std::string& path);

    int GetSampleRate() const { return mRate; }
    int GetBitDepth() const { return mBits; }
    int GetStreamCount() const { return mStreamCount; }
    int GetChannelCount() const { return 2 * mStreamCount; }
    int GetTotalSamples() const { return mTotalSamples; }
    int GetAudioKind() const { return mAudioKind; }

    // count sample frames (2 x streams 32-bit samples each) from where the
    // last read ended; frames a stream cannot fill stay 0.
    bool GetSamples(int count, std::int32_t* out);
    // count sample frames from sample start on.
    bool GetSamples(std::int64_t start, int count, std::int32_t* out);

private:
    struct Header {
        int kind = 0;
        int stream = 0;
        int bits = 0;
        int rate = 0;
        int announced = 0;
        int payload = 0;       // bytes of samples behind the header
        std::uint64_t pts = 0;
        std::int64_t position = 0;  // file position of the start code
    };
    struct Stream {
        int kind = 0;
        std::uint64_t firstPts = 0;
        int channelOffset = 0;
        int count = 0;         // stereo samples buffered
        int read = 0;          // word index of the next sample to hand out
        int write = 0;         // word index of the next sample to store
        int start = 0;         // word index of the ring in the sample buffer
    };

    // Byte access through the 4 MiB buffer.
    bool Seek(std::int64_t position);
    std::int64_t Tell() const { return mBufferStart + static_cast<std::int64_t>(mRead); }
    bool Ensure(std::size_t bytes);
    bool ReadByte(std::uint8_t& value);
    bool ReadBytes(std::uint8_t* out, std::size_t count);
    bool Skip(std::int64_t count);

    // The next start code (00 00 01 code) at or behind the position, whose
    // start lies before limit (-1: the end of the file); the PES packets of
    // 0x1BD to 0x1EF in between are skipped by their lengths. The position
    // is left behind the start code.
    bool SeekStartCode(std::uint32_t code, std::int64_t limit, std::int64_t* where);
    // The rest of an audio packet after its start code (false: not audio,
    // passed over, or broken).
    bool ReadHeader(Header& h, bool* audio);
    // The next audio packet (of stream when not negative) before limit.
    bool NextPacket(Header& h, int stream, std::int64_t limit);
    std::uint64_t SamplePosition(std::uint64_t pts, std::uint64_t first) const;
    bool SaveSamples(std::uint64_t packet, std::uint64_t wanted, const Header& h, Stream& s);
    void CopyOut(int count, std::int32_t* out);
    bool ComputeTotal();

    qemos::BufferedFile mFile;  // through the media I/O layer
    bool mReadFailed = false;   // a read of the file failed since the call began
    std::int64_t mFileSize = 0;
    std::vector<std::uint8_t> mBytes;
    std::int64_t mBufferStart = 0;
    std::size_t mFill = 0;
    std::size_t mRead = 0;

    std::int64_t mFirstPacket = -1;
    int mMainStream = -1;
    std::uint64_t mFirstPts = 0;
    int mRate = 0, mBits = 0, mSamplesPerPacket = 0;
    int mStreamCount = 0;
    int mTotalSamples = 0;
    int mAudioKind = KindNone;
    int mRingWords = 0;
    std::vector<std::int32_t> mSampleBuffer;
    std::map<int, Stream> mStreams;
    std::vector<std::uint8_t> mPayload;
};
