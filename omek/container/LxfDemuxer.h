// The LXF demuxer: LXF files are packet streams (a header packet, then
// interleaved video and audio packets), each packet opened by the sync word
// "LEITCH" and two zero bytes and a little-endian packet header. A demuxer
// serves either the video or the audio packets of one file; it keeps one file
// offset per frame in a seek index table that every packet read fills, finds
// the packet from which a frame can be decoded or that holds an audio sample,
// and copes with files that grow while they are read.
#pragma once

#include "platform/os/BufferedFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lxfcodec {

// Error codes of the demuxer and the LXF decoders.
enum LxfError {
    LXF_OK = 0,
    LXF_END_OF_FILE = 1,
    LXF_OPEN_FILE = 2,
    LXF_NO_MEMORY = 3,
    LXF_NO_MEDIA = 4,
    LXF_OPEN_DECODER = 5,
    LXF_PIXEL_FORMAT = 6,
    LXF_DECODE_VIDEO = 7,
    LXF_DECODE_AUDIO = 8,
    LXF_SEEK = 9,
    LXF_READ = 10,
    LXF_PACKET_HEADER = 11,
    LXF_CREATE_DEMUXER = 12,
    LXF_VIDEO_CODEC = 13,
    LXF_AUDIO_CODEC = 14,
    LXF_PARAMETERS = 15,
    LXF_SAMPLE_FORMAT = 16,
    LXF_START_DECODER = 17,
};

// The text of an error code ("Unknown Error" for other codes).
const char* GetErrorText(int code);

// Video codec values of the video format word; 15 means no video.
enum LxfVideoCodec { LXF_CODEC_NONE = 15 };
// The display name of a video codec value.
const char* VideoCodecName(int codec);

// The facts of one packet header.
struct LxfPacketHeader {
    int version = 0;
    int type = -1;  // 0 video, 1 audio, 2 header
    std::uint32_t headerSize = 0;
    std::int64_t timestamp = 0;
    std::int64_t duration = 0;
    std::int64_t start = 0;   // file offset of the sync word
    std::int64_t frame = -1;  // relative frame, set when the packet is accepted
    // video
    int codec = 0;
    int gopLength = 0;
    int pictureType = 0;  // 0 intra picture
    std::uint32_t videoDataSize = 0;
    std::uint32_t auxSize1 = 0;
    std::uint32_t auxSize2 = 0;
    // audio
    int storedBits = 0;
    int sampleBits = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t trackSize = 0;
    // header packet
    std::uint32_t headerDataSize = 0;
    std::uint32_t extendedDataSize = 0;
    // payload
    std::int64_t dataSize = 0;
    std::int64_t dataOffset = 0;
};

struct LxfVideoInfo {
    int codec = LXF_CODEC_NONE;
    int gopLength = 0;
    int bitRateCode = 0;
    int rateNumerator = 0;
    int rateDenominator = 1;
    std::int64_t frames = 0;
    std::int64_t currentFrames = 0;
    bool headerFlag = false;
    std::uint32_t startTimecode = 0;
    int videoStandard = 2;
};

// The seek index table: one file offset per frame, 0 while not known. Pages
// of entries are made when their first entry is stored, so a header that
// announces many frames costs only what its packets fill.
class LxfSeekTable {
public:
    static constexpr std::int64_t kPageEntries = 4096;

    // A table of frames entries, all unknown; throws std::bad_alloc.
    void Reset(std::int64_t frames);
    std::int64_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    std::int64_t Get(std::int64_t frame) const;
    // Out-of-range frames and pages that cannot be made are ignored (the
    // entry stays unknown).
    void Set(std::int64_t frame, std::int64_t offset);
    // The last known frame at or before frame, 0 when none is.
    std::int64_t PreviousKnown(std::int64_t frame) const;
    // The first known frame at or after frame, size() when none is.
    std::int64_t NextKnown(std::int64_t frame) const;

private:
    std::vector<std::unique_ptr<std::int64_t[]>> mPages;
    std::int64_t mSize = 0;
};

class LxfDemuxer {
public:
    static constexpr std::size_t kInitialBufferSize = 8294400;
    static constexpr std::int64_t kMinimumFileSize = 524288;
    static constexpr std::int64_t kMaximumTableFrames = 536870912;
    // The smallest file Open takes, process-wide (kMinimumFileSize unless a
    // tool that feeds small files, such as the fuzz target, lowers it; 0 or
    // less restores it).
    static void SetMinimumFileSize(std::int64_t bytes);

    LxfDemuxer();
    ~LxfDemuxer();
    LxfDemuxer(const LxfDemuxer&) = delete;
    LxfDemuxer& operator=(const LxfDemuxer&) = delete;

    // Opens path for its video packets (video true) or its audio packets;
    // probeCount points of the file are read ahead to fill the seek index
    // table (0 counts as 2) unless metadataOnly; scanCurrentLength finds
    // the frames present in a growing file. An error code.
    int Open(const std::string& path, bool video, int probeCount, bool metadataOnly, bool scanCurrentLength);

    void GetVideoInfo(LxfVideoInfo& info) const;

    // Reads packet headers until one of the wanted kind; the stream then
    // stands at its data. 0, 3, 9 or 11.
    int NextPacket(bool video, LxfPacketHeader& header);
    // Reads size bytes at the current position into the read buffer.
    bool ReadPayload(std::int64_t size);
    // Positions the stream; false at or beyond the end of the file.
    bool Seek(std::int64_t offset);

    // The packet from which decoding of frame must start, with its payload
    // and its frame number.
    int SeekVideoFrame(std::int64_t frame, int* size, const std::uint8_t** data, std::int64_t* packetFrame);
    int NextVideoPacket(int* size, const std::uint8_t** data);
    // The audio packet that holds sample, its first sample and its samples
    // per channel.
    int SeekAudioSample(std::int64_t sample, int* size, const std::uint8_t** data, std::int64_t* firstSample,
                        int* samplesPerChannel);
    int NextAudioPacket(int* size, const std::uint8_t** data, int* samplesPerChannel);
    // Finds the number of frames present at the end of a growing file.
    bool ScanCurrentLength(bool video, std::int64_t from);

    // Facts of the opened kind.
    int AudioCodec() const { return mAudioCodec; }
    int Channels() const { return mChannels; }
    int SampleBits() const { return mSampleBits; }
    int SampleRate() const { return mSampleRate; }
    std::int64_t Frames() const { return mFrames; }
    std::int64_t CurrentFrames() const { return mCurrentFrames; }
    int RateNumerator() const { return mRateNumerator; }
    int RateDenominator() const { return mRateDenominator; }
    int VideoStandard() const { return mVideoStandard; }
    // The last audio packet read: bits of a stored sample, track size.
    int StoredBits() const { return mLastStoredBits; }
    std::uint32_t TrackSize() const { return mLastTrackSize; }

    // The seek index table (for tests): the file offset of a frame's
    // packet, 0 when not known.
    std::int64_t TableEntry(std::int64_t frame) const;

    // Byte level.
    bool Refill(std::int64_t count);
    bool ReadByte(std::uint8_t& byte);
    bool ReadLittleEndian(int count, std::uint64_t& value);
    bool FindSync(std::int64_t& start);
    static bool DataBehindSync(const LxfPacketHeader& h);
    bool ReadPacketHeader(LxfPacketHeader& header);

private:
    bool Skip(int count);
    std::int64_t RefreshFileSize();
    std::int64_t ToFrame(const LxfPacketHeader& header) const;
    void Record(LxfPacketHeader& header, bool video);
    // The position a backward search for frame starts at, the search step
    // and the lowest offset it may go back to.
    void Estimate(std::int64_t frame, int stepFrames, std::int64_t* position, std::int64_t* step,
                  std::int64_t* lower) const;
    // The packet whose payload is read: its header and payload.
    int ReadChosen(std::int64_t offset, bool video, LxfPacketHeader& header);
    // A packet at offset that a table entry names is an intra picture.
    bool IsIntraAt(std::int64_t offset);

    bool mVideo = true;
    int mVideoCodec = LXF_CODEC_NONE;
    int mGopLength = 0;
    int mBitRateCode = 0;
    bool mHeaderFlag = false;
    int mRateNumerator = 0;
    int mRateDenominator = 1;
    std::int64_t mFrames = 0;
    std::int64_t mCurrentFrames = 0;
    std::int64_t mFirstVideoFrame = 0;
    std::int64_t mFirstAudioFrame = 0;
    bool mHasVideo = false;
    bool mHasAudio = false;
    int mAudioCodec = 5;
    int mChannels = 0;
    int mSampleBits = 0;
    int mSampleRate = 48000;
    std::uint32_t mStartTimecode = 0;
    int mVideoStandard = 2;
    int mLastStoredBits = 0;
    std::uint32_t mLastTrackSize = 0;

    // Header bytes are read through 64 KiB refills; payloads go into their
    // own buffer, which keeps the largest payload met. The payload buffer is
    // allocated without being filled: every payload is read into it before
    // it is handed out, and an open that reads a few packets of a large file
    // touches only the pages it reads into.
    std::vector<std::uint8_t> mHeaderBuffer;
    std::size_t mCursor = 0;
    std::size_t mFilled = 0;
    std::int64_t mBufferPosition = 0;
    std::int64_t mStreamPosition = 0;
    std::unique_ptr<std::uint8_t[]> mPayload;
    std::size_t mPayloadCapacity = 0;
    std::int64_t mFileSize = 0;
    double mAverageBytesPerFrame = 131072.0;
    std::string mPath;
    qemos::BufferedFile mFile;  // through the media I/O layer
    LxfSeekTable mTable;
};

}  // namespace lxfcodec
