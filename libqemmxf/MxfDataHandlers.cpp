/*
 * Moves essence between a buffer owned by the caller and an MXF file, one element or edit unit at
 * a time. HandleData receives the reader and the current KLV object. Frame-wrapped values are read
 * through that object, while picture and sound in clip wrapping go on to HandleClipWrappedFile,
 * which seeks in mpFile and reads or writes there. Buffer, wrapping type and, for clips, file and
 * essence position have to be set in the handler's members beforehand. Results come back the same
 * way: mReadSize holds the bytes moved, and mReadFailed records a frame-wrapped element that was
 * read short.
 */
#include "libqemmxf/MxfDataHandlers.h"

#include "libqemmxf/MxfLog.h"

#include <cstdio>
#include <cstring>

namespace mxflib {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_data_handlers";

// These names are passed to the log as the reporting function, so they have to be kept in step
// with the methods by hand.
#define VIDEO_DATA "mxflib::VideoDataHandler::HandleData"
#define VIDEO_CLIP "mxflib::VideoDataHandler::HandleClipWrappedFile"
#define AUDIO_DATA "mxflib::AudioDataHandler::HandleData"
#define AUDIO_CLIP "mxflib::AudioDataHandler::HandleClipWrappedFile"
#define SYSTEM_DATA "mxflib::SystemItemDataHandler::HandleData"

// The format must hold exactly one conversion, and it must take a long long (%lld), because value
// is the only argument passed. Narrower counts such as UInt32 widen at the call. Text beyond 159
// characters is cut off by snprintf.
void LogValue(const char* function, int line, const char* format, long long value)
{
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    QemMxf::LogError(kSource, line, function, text);
}

// SystemItemDataHandler::HandleData compares each object's key with this one and passes over those
// that do not match.
const UInt8 kSystemMetadataPackKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                          0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};

} // namespace

// A null pointer or fewer than 11 bytes cannot show the pattern and therefore yields 512, the same
// answer as a frame without it.
int FirstFrameHeaderSize(const UInt8* frame, std::size_t size)
{
    static const UInt8 kDelimiterThenSei[5] = {0x00, 0x00, 0x00, 0x01, 0x06};
    // The size test has to come before memcmp, which reads bytes 6 to 10 and so needs 11 bytes.
    if (frame && size >= 11 && std::memcmp(frame + 6, kDelimiterThenSei, 5) == 0)
        return 0;
    return 512;
}

// ---------------------------------------------------------------------------
// Picture

bool VideoDataHandler::HandleData(GCReaderPtr caller, KLVObjectPtr object)
{
    // Cleared first, so that an early return cannot leave the previous element's count behind.
    mReadSize = 0;
    if (!object || !caller) {
        QEMMXF_ERROR(VIDEO_DATA, "!pObject || !pCaller");
        if (caller)
            caller->StopReading();
        return false;
    }
    // Returns true with mReadSize at 0 and leaves the reader running, so the return value alone
    // does not show that a picture was delivered.
    if (!mpBuffer || mBufferSize == 0) {
        QEMMXF_ERROR(VIDEO_DATA, "!mpBuffer || mBufferSize<=0");
        return true;
    }
    // Lends the caller's buffer to the object, so that its reads land there directly. Each path
    // below takes it back with SetExternalBuffer(nullptr, 0), so the object keeps no pointer to
    // memory it does not own.
    object->SetExternalBuffer(mpBuffer, mBufferSize);
    if (mWrappingType == WrappingTypeFrame) {
        if (object->GetLength() > static_cast<Length>(mBufferSize)) {
            // Checked before reading: nothing is written past the buffer.
            QEMMXF_ERROR(VIDEO_DATA, "ERROR - mReadSize > mBufferSize !");
            object->SetExternalBuffer(nullptr, 0);
            caller->StopReading();
            return true;
        }
        // Frame-wrapped picture elements are only read; an element read
        // short (a read the disk refused) is no frame.
        if (mIsReading) {
            const Length wanted = object->GetLength();
            const std::size_t got = object->ReadData();
            // All or nothing: if 1000 bytes are wanted and 600 arrive, mReadSize becomes 0, not
            // 600. An empty element also ends with 0 but does not count as a failed read.
            mReadSize = static_cast<Length>(got) == wanted ? static_cast<UInt32>(got) : 0;
            if (mReadSize == 0 && wanted > 0) {
                // Set here but not cleared by any handler in these methods, so the flag lasts
                // until the handler's user resets it.
                mReadFailed = true;
                LogValue(VIDEO_DATA, __LINE__, "VideoDataHandler::HandleData() - element read short: %lld bytes",
                         static_cast<long long>(got));
            }
        }
        // Determined once: -1 means still open, and later frames keep the first result.
        if (mFirstFrameHeaderSize == -1)
            mFirstFrameHeaderSize = mDetectFrameHeader ? FirstFrameHeaderSize(mpBuffer, mReadSize) : 0;
    } else if (mWrappingType == WrappingTypeClip) {
        // The header size has to be settled before HandleClipWrappedFile runs, since that method
        // refuses a negative one when it computes the position.
        if (mComputeFramePosition && mFirstFrameHeaderSize == -1) {
            if (mDetectFrameHeader) {
                // Sixteen bytes cover the 11 that FirstFrameHeaderSize looks at. A buffer too
                // small for them gives a count of 0 and thereby the 512 default.
                const std::size_t got = mBufferSize >= 16 ? object->ReadDataFrom(0, 16) : 0;
                mFirstFrameHeaderSize = FirstFrameHeaderSize(mpBuffer, got);
            } else {
                mFirstFrameHeaderSize = 0;
            }
        }
        mReadSize = static_cast<UInt32>(HandleClipWrappedFile());
    } else {
        QEMMXF_ERROR(VIDEO_DATA, "Unsupported wrapping type!");
        mReadSize = 0;
    }
    object->SetExternalBuffer(nullptr, 0);
    caller->StopReading();
    // Zero is the common failure mark: a short read, a refused clip access, an unknown wrapping
    // type, or frame wrapping with mIsReading cleared, where nothing sets the count.
    if (mReadSize == 0) {
        QEMMXF_ERROR(VIDEO_DATA, "mReadSize <= 0!");
        return false;
    }
    if (mReadSize > mBufferSize) {
        QEMMXF_ERROR(VIDEO_DATA, "ERROR - mReadSize > mBufferSize !");
        mReadSize = 0;
    }
    return true;
}

// Returns the bytes moved, or 0 on any failure. With mComputeFramePosition cleared, mElementPos
// and mSizeToHandle are used as they stand, so they must be set before the call.
int VideoDataHandler::HandleClipWrappedFile()
{
    mReadSize = 0;
    if (!mpFile || mWrappingType != WrappingTypeClip || !mpBuffer) {
        QEMMXF_ERROR(VIDEO_CLIP, "!mpFile || mWrappingType != WrappingTypeClip || !mpBuffer");
        return 0;
    }
    if (mComputeFramePosition) {
        if (mOpAtomEssenceStartPos <= 0 || mEditUnitByteCount <= 0 || mWantedFrame < 0 || mFirstFrameHeaderSize < 0) {
            QEMMXF_ERROR(VIDEO_CLIP, "mOpAtomEssenceStartPos <= 0 || mEditUnitByteCount <= 0 || mWantedFrame < 0 || "
                                     "mFirstFrameHeaderSize < 0");
            return 0;
        }
        // Frame 0 is read with the header in front of it; later frames lie
        // behind that header.
        if (mWantedFrame > 0) {
            // A start position from a lying partition can sit near 2^63.
            if (__builtin_add_overflow(mOpAtomEssenceStartPos,
                                       static_cast<Int64>(mWantedFrame) * mEditUnitByteCount + mFirstFrameHeaderSize,
                                       &mElementPos)) {
                // Only the sum with the start position needs the overflow check: the product of
                // two ints, taken in 64 bits, plus the header size always fits.
                QEMMXF_ERROR(VIDEO_CLIP, "the frame's position passes 2^63");
                return 0;
            }
            mSizeToHandle = static_cast<UInt32>(mEditUnitByteCount);
        } else {
            // With essence at 1000, edit units of 5000 bytes and a 512-byte header, frame 0 is
            // 5512 bytes at 1000, and frame 2 is 5000 bytes at 1000 + 10000 + 512 = 11512.
            mElementPos = mOpAtomEssenceStartPos;
            mSizeToHandle = static_cast<UInt32>(mEditUnitByteCount + mFirstFrameHeaderSize);
        }
    }
    UInt32 skip = 0;
    // A read may use a larger buffer, as only mSizeToHandle bytes go into it. A write must match
    // exactly, since a different length would not fill the frame's place precisely.
    bool sizeOk = mIsReading ? mBufferSize >= mSizeToHandle : mBufferSize == mSizeToHandle;
    if (!mIsReading && !sizeOk && mFirstFrameHeaderSize > 0 &&
        mBufferSize == mSizeToHandle + static_cast<UInt32>(mFirstFrameHeaderSize)) {
        QEMMXF_ERROR(VIDEO_CLIP, "rogue frame header stripped");
        // A later frame handed over with a header in front is still accepted: for a 5000-byte unit
        // and a 5512-byte buffer, the first 512 bytes are skipped and the remaining 5000 written.
        skip = static_cast<UInt32>(mFirstFrameHeaderSize);
        sizeOk = true;
    }
    if (!sizeOk) {
        LogValue(VIDEO_CLIP, __LINE__, "VideoDataHandler::HandleClipWrappedFile() - mBufferSize: %lld", mBufferSize);
        LogValue(VIDEO_CLIP, __LINE__, "VideoDataHandler::HandleClipWrappedFile() - mSizeToHandle: %lld",
                 mSizeToHandle);
        QEMMXF_ERROR(VIDEO_CLIP, "(!mIsReading && mBufferSize != mSizeToHandle) || mBufferSize < mSizeToHandle");
        return 0;
    }
    if (!mpFile->Seek(mElementPos)) {
        QEMMXF_ERROR(VIDEO_CLIP, "mpFile->Seek() failed");
        return 0;
    }
    // The frame is the bytes asked for, all of them: a read or write that
    // moved fewer (or failed) handles nothing.
    const Int64 moved = mIsReading ? static_cast<Int64>(mpFile->Read(mpBuffer, mSizeToHandle))
                                   : static_cast<Int64>(mpFile->Write(mpBuffer + skip, mSizeToHandle));
    if (moved != static_cast<Int64>(mSizeToHandle)) {
        LogValue(VIDEO_CLIP, __LINE__, "VideoDataHandler::HandleClipWrappedFile() - moved %lld bytes of the frame",
                 static_cast<long long>(moved));
        return 0;
    }
    // Set only after the whole transfer, so each failure return above leaves the 0 from the start
    // of the method.
    mReadSize = mSizeToHandle;
    return static_cast<int>(mReadSize);
}

// ---------------------------------------------------------------------------
// Sound

bool AudioDataHandler::HandleData(GCReaderPtr caller, KLVObjectPtr object)
{
    bool result = false;
    if (!object || !caller) {
        QEMMXF_ERROR(AUDIO_DATA, "!pObject || !pCaller");
    } else if (!mpBuffer || mBufferSize == 0) {
        QEMMXF_ERROR(AUDIO_DATA, "!mpBuffer || mBufferSize<=0");
    } else {
        object->SetExternalBuffer(mpBuffer, mBufferSize);
        if (mWrappingType == WrappingTypeFrame) {
            mReadSize = 0;
            if (!mIsReading) {
                // Writing a frame-wrapped element in place is not supported:
                // refused rather than read and reported as written.
                QEMMXF_ERROR(AUDIO_DATA, "frame-wrapped sound cannot be written");
            } else if (object->GetLength() > static_cast<Length>(mBufferSize)) {
                QEMMXF_ERROR(AUDIO_DATA, "mBufferSize < KLV length");
            } else {
                const Length wanted = object->GetLength();
                const std::size_t got = object->ReadData();
                // Success means the full length arrived. Unlike the picture handler, this one
                // accepts an empty element, with mReadSize at 0.
                result = static_cast<Length>(got) == wanted;
                mReadSize = result ? static_cast<UInt32>(got) : 0;
                if (!result) {
                    mReadFailed = true;
                    LogValue(AUDIO_DATA, __LINE__, "AudioDataHandler::HandleData() - element read short: %lld bytes",
                             static_cast<long long>(got));
                }
            }
        } else if (mWrappingType == WrappingTypeClip) {
            HandleClipWrappedFile();
            result = mReadSize > 0;
            if (!result)
                QEMMXF_ERROR(AUDIO_DATA, "mHandledSize == 0");
        } else {
            QEMMXF_ERROR(AUDIO_DATA, "Unsupported wrapping type!");
            mReadSize = 0;
        }
        object->SetExternalBuffer(nullptr, 0);
    }
    // The reader is stopped whatever the outcome, even when the object is null or the buffer is
    // missing.
    if (caller)
        caller->StopReading();
    return result;
}

int AudioDataHandler::HandleClipWrappedFile()
{
    mReadSize = 0;
    if (!mpFile || mWrappingType != WrappingTypeClip || !mpBuffer) {
        QEMMXF_ERROR(AUDIO_CLIP, "!mpFile || mWrappingType != WrappingTypeClip || !mpBuffer");
        return 0;
    }
    if (mOpAtomEssenceStartPos <= 0) {
        QEMMXF_ERROR(AUDIO_CLIP, "mOpAtomEssenceStartPos <= 0");
        return 0;
    }
    const Int64 bytesPerSample = mBitsPerSample / 8;
    // For essence at 4096, sample 1920, two channels and 24 bits, this gives 4096 + 1920 * 2 * 3 =
    // 15616. mWantedSample is 64 bits wide, which keeps the product from being computed in int.
    mElementPos = mOpAtomEssenceStartPos + mWantedSample * mChannelCount * bytesPerSample;
    const Int64 size = static_cast<Int64>(mSampleCount) * mChannelCount * bytesPerSample;
    // A negative or too large size is pinned to the 32-bit maximum instead of being truncated.
    // Otherwise 2^32 + 10 bytes would turn into 10 and pass the buffer check for reading.
    mSizeToHandle = size < 0 || size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<UInt32>(size);
    if (mIsReading) {
        if (mBufferSize < mSizeToHandle) {
            LogValue(AUDIO_CLIP, __LINE__, "AudioDataHandler::HandleClipWrappedFile() - mBufferSize: %lld",
                     mBufferSize);
            LogValue(AUDIO_CLIP, __LINE__, "AudioDataHandler::HandleClipWrappedFile() - mSizeToHandle: %lld",
                     mSizeToHandle);
            QEMMXF_ERROR(AUDIO_CLIP, "mBufferSize < mSizeToRead");
            return 0;
        }
    } else {
        // Moves the write by the surplus or shortfall that earlier writes have built up.
        mElementPos += mWriteShift;
    }
    if (!mpFile->Seek(mElementPos)) {
        QEMMXF_ERROR(AUDIO_CLIP, "mpFile->Seek() failed");
        return 0;
    }
    if (mIsReading) {
        // The samples asked for, all of them, or none.
        const Int64 got = static_cast<Int64>(mpFile->Read(mpBuffer, mSizeToHandle));
        if (got != static_cast<Int64>(mSizeToHandle)) {
            LogValue(AUDIO_CLIP, __LINE__, "AudioDataHandler::HandleClipWrappedFile() - read %lld bytes of the samples",
                     static_cast<long long>(got));
            return 0;
        }
        mReadSize = mSizeToHandle;
    } else {
        // Writing takes the whole buffer, not mSizeToHandle, so its length may differ from the
        // computed one.
        const Int64 written = static_cast<Int64>(mpFile->Write(mpBuffer, mBufferSize));
        if (written != static_cast<Int64>(mBufferSize)) {
            LogValue(AUDIO_CLIP, __LINE__, "AudioDataHandler::HandleClipWrappedFile() - wrote %lld bytes of the samples",
                     static_cast<long long>(written));
            return 0;
        }
        mReadSize = static_cast<UInt32>(written);
        // If 11520 bytes were computed and 11526 written, the shift grows by 6 and a following
        // write starts 6 bytes later, right behind this one. The subtraction is done in Int64
        // because a shorter buffer makes it negative.
        mWriteShift += static_cast<int>(static_cast<Int64>(mReadSize) - mSizeToHandle);
    }
    return static_cast<int>(mReadSize);
}

// ---------------------------------------------------------------------------
// System item

bool SystemItemDataHandler::HandleData(GCReaderPtr caller, KLVObjectPtr object)
{
    if (!object || !caller) {
        QEMMXF_ERROR(SYSTEM_DATA, "!pObject || !pCaller");
        return false;
    }
    // Other elements are not an error: they leave the buffer untouched and let the reader go on.
    if (!object->GetUL().Matches(UL(kSystemMetadataPackKey)))
        return true;
    if (!mpBuffer || mBufferSize == 0) {
        QEMMXF_ERROR(SYSTEM_DATA, "!mpBuffer || mBufferSize<=0");
        return true;
    }
    if (mIsReading) {
        // Bounded by the pack and by the buffer.
        object->SetExternalBuffer(mpBuffer, mBufferSize);
        const Length length = object->GetLength();
        // Takes the smaller of pack and buffer: a 57-byte pack with a 32-byte buffer yields at
        // most 32 bytes, and with a 100-byte buffer at most 57.
        mReadSize = static_cast<UInt32>(
            object->ReadDataFrom(0, length < static_cast<Length>(mBufferSize) ? length : mBufferSize));
        object->SetExternalBuffer(nullptr, 0);
    } else {
        // The user date/time stamp's data, behind its type byte; never past
        // the end of the pack.
        mReadSize = static_cast<UInt32>(object->WriteDataTo(mpBuffer, 41, mBufferSize));
    }
    // A count of zero is logged, but the method still returns true, so callers have to look at
    // mReadSize.
    if (mReadSize == 0)
        QEMMXF_ERROR(SYSTEM_DATA, "mHandledSize <= 0!");
    // The constructor clears this flag, so by default the reader carries on to the elements after
    // the system item.
    if (mStopAfterHandling)
        caller->StopReading();
    return true;
}

// System items have no clip-wrapped form here, so this override moves nothing and reports 0.
int SystemItemDataHandler::HandleClipWrappedFile()
{
    mReadSize = 0;
    return 0;
}

} // namespace mxflib
