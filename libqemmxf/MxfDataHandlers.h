// Essence data handlers of the MXF reader: the generic-container reader
// hands them each element of their track; they move its value straight
// into the caller's buffer, or, for clip-wrapped essence, read exactly the
// wanted edit unit of the clip. With mIsReading cleared they write the
// caller's buffer to the same place instead.
#pragma once

#include "platform/mxflib/GCReader.h"
#include "platform/mxflib/QEMMXFFile.h"

namespace mxflib {

enum { WrappingTypeFrame = 1, WrappingTypeClip = 2 };

class AvDataHandler : public GCReadHandler_Base {
public:
    Int64 mOpAtomEssenceStartPos = 0;
    Int64 mElementPos = 0;
    UInt32 mBufferSize = 0;
    // Bytes read or written by the last call.
    UInt32 mReadSize = 0;
    UInt32 mSizeToHandle = 0;
    UInt8* mpBuffer = nullptr;
    SmartPtr<QEMMXFFile> mpFile;
    int mWrappingType = 0;
    bool mIsReading = true;
    bool mStopAfterHandling = true;
    // The last element of the track could not be read whole (a read the
    // disk refused): its frame fails, and the reader must not take the
    // element after it in its place.
    bool mReadFailed = false;

    bool HandleData(GCReaderPtr caller, KLVObjectPtr object) override = 0;
    virtual int HandleClipWrappedFile() = 0;
};

class VideoDataHandler : public AvDataHandler {
public:
    int mEditUnitByteCount = -1;
    // Bytes of the header in front of frame 0 (-1: not yet determined).
    int mFirstFrameHeaderSize = -1;
    int mWantedFrame = 0;
    bool mComputeFramePosition = true;
    bool mDetectFrameHeader = false;

    bool HandleData(GCReaderPtr caller, KLVObjectPtr object) override;
    int HandleClipWrappedFile() override;
};

class AudioDataHandler : public AvDataHandler {
public:
    int mSampleCount = 0;
    int mBitsPerSample = 0;
    int mChannelCount = 0;
    int mWriteShift = 0;
    Int64 mWantedSample = 0;

    bool HandleData(GCReaderPtr caller, KLVObjectPtr object) override;
    int HandleClipWrappedFile() override;
};

class SystemItemDataHandler : public AvDataHandler {
public:
    SystemItemDataHandler() { mStopAfterHandling = false; }

    bool HandleData(GCReaderPtr caller, KLVObjectPtr object) override;
    int HandleClipWrappedFile() override;
};

// The size of the header in front of the first frame: 0 when bytes 6 to
// 10 are an access unit delimiter followed by an SEI unit, else 512.
int FirstFrameHeaderSize(const UInt8* frame, std::size_t size);

} // namespace mxflib
