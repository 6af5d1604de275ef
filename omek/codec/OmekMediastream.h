// OmekMediastream: the read-only clip module (type "MEDIASTREAM") of the MPEG
// stream recordings a video server keeps as a folder of three files: the
// header file that the clip names, the frame table "ft" and the MPEG program
// or transport stream "std". The frame table gives every frame's byte
// position and whether it is a key frame, so a frame is reached by a byte
// seek to the key frame in front of it and decoding forward.
//
// MpegVideoStreamDecoder decodes the stream with FFmpeg into 8-bit 4:2:2
// (Cb Y'0 Cr Y'1). Pictures are numbered in display order by the GOP start
// and the temporal reference of their picture header, carried through the
// decoder with each packet.
//
// The recordings carry their audio in private stream 2 packets of the
// recorder's own layout, which PrivateAudioStreamDecoder reads straight from
// the stream file: the clip opened with "audio=1" is the recording's audio
// clip, one stereo pair of 32-bit channels per recorded stream.
#pragma once

#include "omek/codec/MediastreamFiles.h"
#include "omek/codec/PrivateAudioStreamDecoder.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"
#include "platform/ffio/LayerAvio.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

class MpegVideoStreamDecoder {
public:
    // frames: the frame records of the recording (not copied; they must
    // outlive the decoder); streamSize bounds every seek position.
    MpegVideoStreamDecoder(int gopLength, double frameRate, std::int64_t frameCount,
                           const std::vector<mediastream::FrameRecord>* frames, std::int64_t streamSize);
    ~MpegVideoStreamDecoder();
    MpegVideoStreamDecoder(const MpegVideoStreamDecoder&) = delete;
    MpegVideoStreamDecoder& operator=(const MpegVideoStreamDecoder&) = delete;

    // Opens the stream and decodes its first picture.
    bool Start(const std::string& path);
    // Positions on the key frame in front of n (reported in key) and decodes
    // its first picture; with decodeB false B pictures are skipped.
    bool SeekKeyFrame(std::int64_t n, std::int64_t& key, bool decodeB);
    bool DecodeNext(bool decodeB);
    // Exactly frame n, or (not exact) a frame within tolerance of it.
    bool GetFrame(std::int64_t n, int size, std::uint8_t* buffer, bool exact, int tolerance);
    // The key frame nearest to n.
    bool GetIntraFrame(std::int64_t n, int size, std::uint8_t* buffer);

    bool Interlaced() const { return mInterlaced; }
    bool TopFieldFirst() const { return mTopFieldFirst; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int AspectX() const { return mAspectX; }
    int AspectY() const { return mAspectY; }
    double FrameRate() const { return mFrameRate; }
    int PictureSize() const { return mPictureSize; }
    // The display number of the picture last decoded, -1 before any.
    std::int64_t CurrentFrame() const { return mCurrent; }
    // Packets sent to the decoder since Start (for tests).
    int DecodedPackets() const { return mDecodedPackets; }

private:
    bool SeekTo(std::int64_t frame);
    bool ReadVideoPacket();
    // The GOP and temporal-reference rule for the packet just read; false
    // when it carries no picture header.
    bool ParsePacket(int& pictureType, int& temporalReference, bool& gopHeader);
    // Sends the packet (null: drain) tagged with number, then takes one
    // picture if there is one; false on a decoder error.
    bool Decode(AVPacket* packet, std::int64_t number, bool& picture);
    bool TakePicture(bool& picture);
    bool Deliver(int size, std::uint8_t* buffer);

    int mGopLength;
    double mFrameRate;
    std::int64_t mFrameCount;
    const std::vector<mediastream::FrameRecord>* mFrames;
    std::int64_t mStreamSize;
    qemffio::LayerAvio mInput;  // the file, through the media I/O layer
    AVFormatContext* mFormatContext = nullptr;
    int mIndex = -1;
    AVStream* mStream = nullptr;
    AVCodecContext* mCodecContext = nullptr;
    const AVCodec* mpCodec = nullptr;
    AVFrame* mPicture = nullptr;
    AVPacket* mPacket = nullptr;
    SwsContext* mScaler = nullptr;
    int mWidth = 0, mHeight = 0, mAspectX = 1, mAspectY = 1;
    bool mInterlaced = false, mTopFieldFirst = false;
    int mPictureSize = 0;
    std::int64_t mPictureCounter = 0;
    std::int64_t mGopStart = 0;
    std::int64_t mCurrent = -1;
    bool mDrained = false;  // told the stream ended: decoding on needs a seek
    int mDecodedPackets = 0;
};

class OmekMediastream : public OmekIoExProp {
public:
    OmekMediastream();
    ~OmekMediastream() override;

    using OmekIo::GetFrame;

    const char* GetTypeKey() override { return "MEDIASTREAM"; }
    const char* GetFormatDescription(bool wanted) override;
    bool GetVideoSubformat(char* out, int allocated) override;
    bool GetAudioSubformat(char* out, int allocated) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool CreateHeader() override;

    // For tests.
    const mediastream::Header& Header() const { return mHeader; }
    const mediastream::FrameTable& Table() const { return mTable; }
    std::int64_t FrameOffset() const { return mFrameOffset; }
    std::int64_t CurrentAbsoluteFrame() const { return mCurrentAbsoluteFrame; }
    const MpegVideoStreamDecoder* VideoDecoder() const { return mpVideoDecoder.get(); }
    const PrivateAudioStreamDecoder* AudioDecoder() const { return mpAudioDecoder.get(); }

private:
    bool ReadHeader(const std::string& path);
    bool ReadFrameTable(const std::string& path);
    void RefreshTimecode(std::int64_t frame);

    mediastream::Header mHeader;
    mediastream::FrameTable mTable;
    bool OpenAudio(const std::string& streamPath, bool transport);

    std::unique_ptr<MpegVideoStreamDecoder> mpVideoDecoder;
    std::unique_ptr<PrivateAudioStreamDecoder> mpAudioDecoder;
    // The last audio read (first sample and count), to tell a sequential read
    // from one that seeks.
    std::int64_t mPrevAudioStart = 0;
    std::int64_t mPrevAudioCount = 0;
    std::int64_t mFrameOffset = 0;
    std::int64_t mCurrentAbsoluteFrame = 0;
    // 1 while the last frame was fetched exactly, 0 after a scrubbing fetch
    // or a silent audio read.
    int mGetFrameAccurate = 1;
    int mStartTcFrame = 0;
    bool mStartDrop = false;
    std::string mFormatDescription;
    std::string mVideoSubformat;
    std::string mAudioSubformat;
};

// The module's descriptor (row "MEDIASTREAM"): reader and header probe.
const OmekFormatModule& OmekMediastreamFormat();
