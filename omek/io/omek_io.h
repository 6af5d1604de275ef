// OmekIo: the clip base class of the media library. One object is one clip:
// a media file, a numbered file sequence or a virtual source, opened for
// reading or created for writing. Every format module derives from it and
// every caller handles clips through its members and its 108 virtual
// operations (the destructor included).
//
// Writing a format module
// -----------------------
// Override the four pure operations (GetTypeKey, AnalyzeHeader, ExportHeader,
// CreateHeader) and whatever else the format does differently; every other
// virtual operation has a working default (listed with each). The base class
// opens clips (OpenSequenceEx), names the files of sequences (FileName),
// reads the first header through a temporary OmekFileCache and hands it to
// AnalyzeHeader, reads and writes files in whole 4096-byte units (Read,
// Write, PutFrame), converts frames between the clip's pixel type and the
// internal image (ImportImage, ExportImage) and builds clip chains. The
// module makes itself known through a descriptor registered with the format
// registry (omek/io/OmekFormatRegistry.h), which also says how.
//
// Failures are reported by the result and one log line (GlobalOmekLog, mask
// 64): "<source>: OmekIo::<operation> - <failed condition>". No operation
// throws; a failed one leaves the object usable.
//
// Threads: a clip is used by one thread at a time. Callers that share a clip
// take Lock/Unlock (recursive per thread). The effect chain is guarded by
// mEffectLock so rendering threads may link it (LinkEffects).
//
// Member layout on this 64-bit build: the members follow the system's
// declaration order with their natural sizes (pointers 8 bytes, int 4, int64
// and double 8); texts the system kept as wide characters are UTF-8 here.
//
// Every member is defined in omek/io; each section below names its file
// (omek_io.cpp holds what a section does not name). A format module never
// defines a member of this class: it derives from it and registers its
// descriptor (omek/io/OmekFormatRegistry.h).
#pragma once

#include "omek/io/BlobStash.h"
#include "omek/io/OmekImageUtils.h"
#include "omek/io/OmekTimelinePosition.h"
#include "omek/io/OmekType.h"
#include "pcf/pcf/ColorFormat.h"
#include "platform/os/TransferFailure.h"
#include "qemcore/Blob.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OmekEffect;
class OmekFileCache;
class OmekImage;
class OmekSound;
struct OmekWrapContext;
class OmekSoundBuffer;
struct OmekSoundProps;
class OmekCallback;
class OmekErrorList;
struct OmekConfigContext;
struct OmekDisplayInfo;
namespace QemCore {
class Raster;
class UnbufferedIo;
}
namespace QemRaw {
class DarkMetadata;
}

// The error class of a clip's last failure. Record(kind) sets bits by kind
// and marks the record decided:
//   0 set 0x4   1 set 0x2   2 set 0x1 (unknown format, unsupported raster,
//   internal error)   3 set 0x20 (malformed header)   4 clear 0x4 (not this
//   format)   5 set 0x8   6 set 0x10 (feature not supported)   7 set 0x40
//   8 set 0x80
// Any other kind clears decided and returns false.
class OmekErrorBits {
public:
    virtual ~OmekErrorBits() { bits = 0xDEADBEEF; }
    bool Record(int kind);

    std::uint32_t bits = 0;
    bool decided = false;
};

// Base of frame and sound buffer records: the caller's memory with a header
// and a data span in it. Its destructor frees nothing: the owner of the data
// does.
class OmekDataBuffer {
public:
    virtual ~OmekDataBuffer() = default;

    // Stores the four values and cuts each to the allocated size (an offset
    // beyond it becomes it, a size beyond what is left behind its offset
    // becomes what is left); false when anything was cut.
    bool SetAndClampSizes(int headerOffset, int headerSize, int dataOffset, int dataSize);
    // The memory holds its data span.
    bool HoldsData() const
    {
        return mpBuffer && mAllocated > 0 && mDataOffset >= 0 && mDataSize >= 0 &&
               static_cast<long long>(mDataOffset) + mDataSize <= mAllocated;
    }

    char* mpBuffer = nullptr;  // start of the caller's memory
    int mAllocated = 0;        // bytes available at mpBuffer
    int mHeaderOffset = 0;
    int mHeaderSize = 0;
    int mDataOffset = 0;
    int mDataSize = 0;
};

// A list of auxiliary data nodes handed between a clip and its caller.
struct OmekAuxNode {
    OmekAuxNode* pNext = nullptr;
    std::vector<char> data;
};
struct OmekAuxList {
    OmekAuxNode* pFirst = nullptr;
    int count = 0;
};

// Progress of a log transfer: total bytes, bytes of the chunk just written;
// false stops the transfer.
using OmekGatherLogsProgress = bool (*)(void* context, std::int64_t total, int chunk);

// A file as OmekIo::OpenFrame opened it: the file object that holds it, and
// the file's device, node, size, last write and last status change (ns).
struct OmekOpenFrameStamp {
    bool valid = false;
    const void* handle = nullptr;
    std::uint64_t device = 0, node = 0;
    std::int64_t size = 0, writtenNs = 0, changedNs = 0;
};

class OmekIo {
public:
    // ---------------------------------------------------------------------
    // Records held by every clip

    // Audio layout of the clip.
    struct AudioFacts {
        double mFrequency = -1;  // Hz
        int mChannels = -1;
        int mBits = -1;           // significant bits per sample
        int mContainerBits = 0;  // bits a sample occupies; 0: mBits rounded up to bytes
        std::uint32_t mChannelMask = 0;  // speaker positions of the channels (WAVE order); 0: none given
        std::int64_t mTotalFrames = -1;  // length the reader found in the file; negative: unknown
        std::int64_t mCurrentLength = -1;  // samples present now in a growing file; -1: not known
        bool mBypassCodec = false;       // the samples handed over are stored as they are
        // The PCM read cache (LoadPcmAudioFrames): file offset and bytes of
        // the cached window in the claimed blob (mCacheToken), and whether
        // they can be trusted.
        std::int64_t mCacheOffset = 0;
        int mCacheFilled = 0;
        bool mCacheValid = false;
    };

    // Video facts the reader found in the file.
    struct VideoFacts {
        std::int64_t mTotalFrames = -1;  // frames in the file; negative: unknown
        std::int64_t mCurrentLength = -1;  // frames present now in a growing file; -1: not known
        bool mBypassCodec = false;       // the frame handed over is compressed essence, passed through
    };

    // The playback block of a clip in a chain; copied as one unit when a clip
    // is replaced.
    struct RealTime {
        double clipIn = 0;          // interval on the chain's timeline, half-open,
        double clipOut = 0;         //   in frames (steps of half a frame)
        bool jumpRequested = false;
        int stopAtEnds = 1;         // 0: playback wraps (option "loop")
        int frames = 0;             // timeline length in frames (head)
        double inpoint = 0;         // playable interval (head)
        double outpoint = 0;
        double playSpeed = 1.0;     // sign gives the direction
        OmekIo* pCurrent = nullptr; // clip found by the last position lookup
        OmekTimelinePosition position;
        int tlOffset = 0;           // timeline offset in frames ("tloffset"/"nst")
        int tcOffset = 0;           // timecode offset in frames ("tcoffset"/"nsttcoffset")
    };

    // Hints a parent clip lends to the clips it reads from; decoders consult
    // them only while valid is set.
    struct PlayHints {
        bool forward = true;
        double speed = 1.0;
        bool normalPlay = true;
        bool stepping = true;
        bool muteAudio = false;
        bool skipAncillary = false;
        bool valid = false;
    };

    // Ring of audio samples for resampled reading and writing.
    struct AudioSampleBuffer {
        struct WorkParameters {
            std::int64_t mFirstSampleIn = 0;
            int mSamplesIn = 0;
            double mPhase = 0;
            std::int64_t mFirstSampleOut = 0;
            std::int64_t mEndSampleOut = 0;
            int mDstSamples = 0;
            int mChannels = 0;
            int mSaveArgument = 0;
        };
        // A ring of bytes addressed by stream position: the byte at position
        // p lies at index p mod capacity. The consumer tells with Release
        // which bytes it will not read again; SaveBytes never overwrites the
        // others, it grows the ring instead (keeping their positions), up to
        // kGrowthLimit times its first size. The resampler of clip-speed
        // writing, its one user, reads a few blocks behind what is written;
        // past the limit the consumer has stopped reading, and SaveBytes
        // refuses instead of holding the whole stream in memory.
        struct ByteSampleBuffer {
            static constexpr int kGrowthLimit = 16;
            // Sets the ring up once (later calls keep it); false for size <= 0.
            bool Config(int size);
            bool SaveBytes(const char* pBuffer, int size, int allocated);
            // Copies size bytes from stream position on; negative positions
            // and positions at or beyond mWritten read as zero bytes.
            bool LoadBytes(char* pBuffer, int allocated, std::int64_t position, int size) const;
            // Bytes before position will not be read again.
            void Release(std::int64_t position)
            {
                if (position > mReleased)
                    mReleased = position < mWritten ? position : mWritten;
            }

            QemCore::Blob mBuffer;      // its allocated size is the ring's capacity
            std::int64_t mWritten = 0;  // bytes stored since the ring was set up
            std::int64_t mReleased = 0; // bytes before this position may be overwritten
            std::int64_t mLimit = 0;    // the largest capacity the ring may grow to
        };

        // Ends a resampling run: the step parameters and the empty flag; the
        // output and input positions go on counting.
        void Reset();
        // Fixes the sample size (first call) and sets the ring up to four
        // times the first block.
        bool Config(int samples, int bytesPerSample);
        bool SaveSamples(const int* pBuffer, int samples, int allocated);
        bool LoadSamples(char* pBuffer, int allocated, std::int64_t firstSample, int samples) const;
        std::int64_t GetStoredSamples() const { return mSampleSize > 0 ? mSampleBuffer.mWritten / mSampleSize : 0; }
        // Frees the ring's memory.
        void Free() { mSampleBuffer.mBuffer.Allocate(0); }

        WorkParameters mWorkParameters;
        ByteSampleBuffer mSampleBuffer;
        int mSampleSize = 0;  // bytes per sample frame
        bool mActive = false;
        bool mEmpty = true;
    };

    // The per-clip recursive lock. Lock waits without spinning while another
    // thread owns it. Close (run by the destructor) makes every waiter's
    // Lock fail and returns once the last waiter has left, so the lock is
    // never destroyed under a thread that waits on it.
    class RecursiveLock {
    public:
        bool Lock();
        void Unlock();
        void Close();
        // Threads waiting in Lock now.
        int Waiters();

    private:
        std::mutex mGuard;
        std::condition_variable mFree;
        std::thread::id mOwner;  // default id: free
        int mCount = 0;
        int mWaiters = 0;
        bool mClosing = false;
    };

    OmekIo();
    OmekIo(const OmekIo&) = delete;
    OmekIo& operator=(const OmekIo&) = delete;

    // ---------------------------------------------------------------------
    // Virtual operations, in slot order. Defaults in omek_io.cpp, except:
    // the chain operations (omek_io_chain.cpp), CreateSequence,
    // OpenSequenceEx and GetFrame (omek_io_open.cpp), the file operations
    // FrameDiskSize, CheckFreeDiskSpaceSpecific, PutFrame, Exists and
    // LostSignal (omek_io_file.cpp), ImportImage and ExportImage
    // (omek_io_image.cpp) and CopyVideoProperties (omek_io_properties.cpp).

    // Closes the clip and destroys what it owns, and the whole primary chain
    // it belongs to.
    virtual ~OmekIo();

    // Capability lines: index 0 is "cap all=1\n".
    virtual bool GetCapability(unsigned index, const char** line);

    // Properties (the property container overrides these): none here.
    virtual int GetPropertyCount();
    virtual bool GetPropertyName(int index, std::string& name);
    virtual bool FindProperty(const char* name, int* index);
    virtual bool GetProperty(const char* name, std::string& value);
    virtual bool GetProperty(const char* name, double* value);
    virtual bool GetProperty(const char* name, std::int64_t* value);
    virtual bool GetProperty(const char* name, int* value);
    virtual bool GetProperty(int index, std::string& value);
    virtual bool GetProperty(int index, double* value);
    virtual bool GetProperty(int index, std::int64_t* value);
    virtual bool GetProperty(int index, int* value);

    // Chains: links clip into the primary chain of head behind tail, or
    // without head and tail as this clip's secondary.
    virtual bool AppendClip(OmekIo* head, OmekIo* tail, OmekIo* clip);
    // Appends an audio clip (or the embedded audio of a broker).
    virtual bool AppendAudio(OmekIo* clip, bool embedded);
    // Builds an effect from its text and appends it to the chain's last clip.
    virtual bool AppendEffect(const char* name, const char* options);

    // Raster: mX, mY; the Max forms the larger of the member and GetX/GetY.
    virtual int GetX();
    virtual int GetY();
    virtual int GetMaxX();
    virtual int GetMaxY();
    virtual int GetReservedX();  // 0
    virtual int GetReservedY();  // 0
    virtual int GetBaseX();      // mX
    virtual int GetBaseY();      // mY

    // A video clip that is not a virtual container can be cloned.
    virtual bool IsClonable();
    virtual int GetMaxPasses();       // 1
    virtual int GetAudioMaxPasses();  // 1
    virtual const char* GetDeviceName();     // null
    virtual bool SetDeviceName(const char* name);  // false
    virtual int GetLinkCount();  // mLink

    // Deletes the clip's file below root on a VDCP delete request.
    virtual bool VdcpDeleteKludge(const std::string& root, const std::vector<std::string>& extensions, int levels);
    // Per-frame extension header for the next PutFrame (writers keep it).
    virtual void SetExtensionHeader(const void* data, int size);
    virtual int GetCooked();
    virtual bool SetCooked(int cooked);

    // Writing: the option form reads "start", "count", "x", "y" and calls
    // the explicit form, which evaluates the options and creates the header.
    virtual bool CreateSequence(const char* name, const char* options);
    virtual bool CreateSequence(const char* name, int start, int count, int x, int y, const char* options);
    // Reading: opens the clip and analyses its first header (unless quick).
    virtual bool OpenSequenceEx(const char* name, double start, double count, const char* options, bool quick);

    // Bytes one frame occupies on disk.
    virtual int FrameDiskSize();
    // The bytes a frame file of size bytes takes on disk: padded to 4096
    // bytes by default, to the "padding" option's unit, or not at all.
    std::int64_t PaddedFileSize(std::int64_t size) const;
    virtual bool ReservedFlagA();  // false
    // Existence, writability and space report of a target named in options.
    virtual bool CheckFreeDiskSpaceSpecific(const char* options, char* out, int allocated, int* filled);
    // Facts of mPixel.
    virtual int GetSampling();
    virtual bool IsYuv();
    virtual bool GetBitDepths(int* colour, int* alpha);

    virtual bool QuerySequenceFlagA();  // false
    virtual bool QuerySequenceFlagB();  // false
    virtual bool QuerySequenceFlagC();  // false
    virtual bool GetMxfInfoFlag();      // false
    virtual const unsigned char* GetMxfInfoIdA();  // null; MXF readers: a 16-byte id
    virtual const unsigned char* GetMxfInfoIdB();  // null
    virtual std::string GetInfoText();             // empty

    // Timed text, ancillary resources, subtitles, Atmos: none here.
    virtual bool GetTimedTextResource(std::string& document);
    virtual bool GetAncillaryResource(void* out, unsigned* filled, int allocated, const char* id);
    virtual bool GetSubtitleImageAsBmp32(void* out, unsigned* filled, int allocated, const char* id);
    virtual bool PutSubtitleString(const char* document);
    virtual bool PutSubtitleResource(const void* buffer, int size, const char* id);
    virtual bool PutAtmosFrame(const void* buffer, int allocated, int filled);
    virtual bool GetAtmosFrame(void* buffer, int allocated, int* filled);
    virtual bool ReservedFlagB();  // false
    virtual bool GatherLogsSpecific(const char* fileName, OmekGatherLogsProgress progress, void* context);  // true

    // One frame as an internal image, and back.
    virtual bool LoadImage(const char* name, const char* options, int frame, char* extBuffer, int extAllocated,
                           int* extFilled, char* pRgba, int allocated, int* x, int* y, QemCore::Blob& temp);
    virtual bool SetTimeCode(int timeCode, int userBits);
    virtual bool SaveImage(const char* name, const char* options, int frame, const char* extBuffer, int extLength,
                           const char* pRgba, int allocated, int width, int height, QemCore::Blob& temp);

    // The module's type name, e.g. "MOV_NATIVEWRITER".
    virtual const char* GetTypeKey() = 0;
    virtual const char* GetFormatDescription(bool wanted);  // the type key when wanted
    virtual bool GetVideoSubformat(char* out, int allocated);  // false
    virtual bool GetAudioSubformat(char* out, int allocated);  // false
    virtual bool SupportedPixelTypes(const int** list, int* count);        // none
    virtual bool SupportedAudioBits(const int** list, int* count);         // 16, 24, 32
    virtual bool SupportedAudioFrequencies(const int** list, int* count);  // 48000
    virtual int GetFormatCaps();         // 0
    virtual bool IsRealtimeCapable();    // true

    // Parses a file header (header may be null when mExpectedHeaderSize <= 0)
    // and sets the clip facts.
    virtual bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) = 0;
    // Writes the file header.
    virtual bool ExportHeader(char* out, int allocated, int* filled) = 0;

    // Whether the bytes of a frame file (a still, read to the file's end)
    // hold its coded picture whole: a still format whose header gives no
    // length (its coded data ends at a closing mark) tells a file cut short
    // here, and GetFrame refuses it. True by default.
    virtual bool HoldsWholeStill(const char* bytes, int filled);

    // One frame file.
    virtual bool GetFrame(OmekImage* frame, int reserved, bool bypassCodec);
    virtual bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                          int* dataSize);
    // Record form: wrap names the source of a compressed frame (may be null);
    // writers that rewrap MPEG-2 read it and say so through
    // TakesTranswrappedFrames. A module that does not take such frames fails
    // a frame that names its source, with a logged reason, rather than
    // storing it as a plain one.
    virtual bool PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap);
    virtual bool TakesTranswrappedFrames() const;  // false
    virtual bool PutFrame(const char* buffer, int allocated, int offset, int filled);

    // samples sample frames (32-bit, interleaved) into pBuffer from *offset
    // on; *filled = bytes delivered. Audio modules override it.
    virtual bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                                 int* filled);
    virtual bool IsInterleaved();  // false
    // true, unless a write, flush, truncate or close of the clip's files
    // failed (a handle of the clip's ledger recorded it, mLedger; the
    // writer's own read back of what it wrote among them): a recording with
    // a hole is not a good one. A read a reader of the file made is not the
    // writer's failure. Each file of the clip was made durable as it closed
    // (the I/O layer syncs a clip's files); the folder the clip made for
    // them is synced here, and a refusal fails the end too.
    virtual bool EndWriting();
    virtual bool Suspend(bool first, bool second);  // true
    // Audio-only header.
    virtual bool CreateCF(int channels, double frequency);
    virtual bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                                 int size);
    virtual bool SaveAudioFramesFlush();
    virtual std::int64_t GetAudioEditUnitCount();
    virtual bool GetAudioEditUnit(OmekSound& sound, int reserved, std::int64_t frame, int flags);
    virtual bool PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int second);
    virtual OmekSoundProps* GetSoundProps(OmekSoundProps* out, int samples);

    // Sets mX, mY and creates the header.
    virtual bool CreateHeaderForSize(int x, int y);
    virtual bool SetParent(OmekIo* parent);  // true
    virtual bool SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled);  // false
    // The play speed a meta clip hands to a member clip before it reads the
    // member's frame (with its scrubbing state in mPlayHints); ignored by
    // clips that do not read differently while scrubbing.
    virtual void SetScrubSpeed(double speed) { (void)speed; }
    virtual bool IsSupportingQemExtensionHeader();  // false
    virtual bool SetTranswrapSource(const std::shared_ptr<OmekCallback>& source);  // false
    virtual bool IsEssenceDataComplete();     // true
    virtual bool SupportsEssenceDataCheck();  // false
    virtual bool GetQemExtensionHeader(char* out, int allocated, int* filled);  // 0 bytes, true
    virtual std::shared_ptr<QemRaw::DarkMetadata> GetDarkMetadata();       // empty
    // Unlinks and frees every node of list.
    virtual bool ClearAuxList(OmekAuxList& list);
    // The UTF-8 path exists (and, when writable, is not read-only).
    virtual bool Exists(const char* path, bool writable);
    // Takes over the video facts of another clip.
    virtual bool CopyVideoProperties(const OmekIo* other);
    // Creates the file header from the clip facts.
    virtual bool CreateHeader() = 0;

    // Stored pixels of mPixel <-> internal image (16-bit RGBA).
    virtual bool ImportImage(char* out, const char* in, int filled);
    virtual bool ExportImage(char* out, int* written, const char* in);
    // Post-processing of a freshly imported image (camera raw): nothing here.
    virtual bool CookImage(char* image, int size, int width, int height, QemCore::Blob& scratch);
    // Stamps the file's last-write time.
    virtual bool LostSignal();
    virtual bool ReservedFlagC();  // false
    virtual bool ScanClipSpecific(const char* parameters, char* out, int allocated, int* filled);
    // Adds options a re-opened clip needs to reopenOptions: nothing here.
    virtual bool AppendReopenOptions(const char* options, std::string& reopenOptions);

    // ---------------------------------------------------------------------
    // Plain accessors

    bool IsValid() const { return mIsValid; }
    bool HasAudio() const { return mHasAudio; }
    bool HasVideo() const { return mHasVideo; }
    int GetAudioTrackCount() const { return mAudioTrackCount; }
    bool IsContainer() const { return mIsContainer; }
    bool IsRecordable() const { return mIsRecordable; }
    bool IsOpen() const { return mIsOpen; }
    double GetFrameRate() const { return mFrameRate; }
    // mAspectX / mAspectY, 0 when either is not positive.
    double GetPixelAspectRatio() const;
    int GetAspectX() const { return mAspectX; }
    int GetAspectY() const { return mAspectY; }
    int GetFieldDominance() const { return mFieldDominance; }
    int GetPixel() const { return mPixel; }
    int GetColorMatrix() const { return mMatrix; }
    int GetColorRange() const { return mRange; }
    int GetFields() const { return mFields; }
    bool IsBottomUp() const { return mBottomUp; }
    int GetAudioBits() const { return mAudio.mBits; }
    int GetAudioContainerBits() const { return mAudio.mContainerBits; }
    int GetAudioChannels() const { return mAudio.mChannels; }
    double GetAudioFrequency() const { return mAudio.mFrequency; }
    std::int64_t GetDataOffset() const { return mDataOffset; }
    const char* GetFileName() const { return mpFileTemplate; }
    const char* GetFileTemplatePointer() const { return mpFileTemplate; }
    const char* GetOptions() const { return mOptions; }
    const char* GetOptionPointer() const { return mOptions; }
    Omek::EssenceType GetEssenceType() const { return mEssenceType; }
    // The timecode word and user bits of the next frame; false while unset.
    bool GetTimeCode(int* timeCode, int* userBits) const;
    // mClipCount; for kind "volume" divided by a positive speed other than 1.
    double GetScaledClipCount(const char* kind) const;
    // The object is the digital-cinema MXF reader.
    bool IsDigitalCinemaMxf() const;

    // The per-clip recursive lock. Lock fails (logged) only when the clip is
    // being destroyed meanwhile; the caller must then leave the clip alone.
    bool Lock();
    void Unlock();

    // Stores text and, unless already decided, records kind in mErrorBits;
    // true for a recorded kind. After a write-side failure of the clip's
    // files the text adds to the failure's words, never replaces them:
    // "<text>: <the failure>".
    bool SetErrorMessage(const char* text, int kind);
    // The first write-side failure (write, flush, truncate, close, or a
    // writer's own read back) of the handles the clip works through words
    // the clip's error message as it is met, whatever call met it: the
    // call, where, the system's reason, the path; it is logged once. No
    // writer passes a failure on: its call returns false, and EndWriting
    // fails while the ledger holds one.
    //
    // A read, or a call that failed, of the clip's own: the message is
    // "<operation> failed: <the failure>". Without a failure it says only
    // what failed, unless the module has set a message. Always false.
    bool NoteFailure(const char* operation, const qemos::TransferFailure& failure);
    // Words the message of a failure ("<operation> failed: " before it
    // unless operation is null, as the ledger's hook calls it) and logs it,
    // once for each failure.
    void WordFailure(const char* operation, const qemos::TransferFailure& failure);
    // Makes the entries of the folders made for the clip's files durable
    // (those its ledger noted, and the folders above them); a refusal goes
    // to the ledger, and to *refused when given, and its log line names the
    // caller's method. False when one was refused.
    bool SyncMadeFolders(const char* method = "OmekIo::EndWriting", qemos::TransferFailure* refused = nullptr);
    // The latest read of the clip's file, refused, was a read back of what
    // the clip writes (a map for writing of its file cache): the refusal is
    // a failure of its writing. A reader's refused read fails that read
    // only.
    void NoteReadBackFailure();
    // While it lives, handles opened on this thread record their failures
    // in the clip's ledger (a writer whose files open outside the base
    // class's creation sets one where it opens them).
    qemos::FailureScope LedgerScope() const { return qemos::FailureScope(mLedger); }
    // The first write-side failure of the clip's handles (none: error 0).
    qemos::TransferFailure WriteFailure() const { return mLedger->FirstWrite(); }
public:
    // Field dominance, pixel type, matrix, range and field mode become 0.
    void ClearFieldFacts();

    // ---------------------------------------------------------------------
    // Opening, options and frame file names (omek_io_open.cpp; FileName and
    // FrameToTc in omek_io_file_name.cpp)

    bool OpenSequence(const char* name, int start, int count, const char* options, bool quick);
    bool OpenSequence(const char* name, const char* options, bool quick);
    // Reads the options common to all formats into the members; always true.
    bool EvaluateOptions(bool quick);
    // Option "audio" decides between audio and video for a clip with both.
    bool EvaluateAudioOption(const char* options);
    // Reads the first header through a temporary cache and analyses it.
    bool GetHeader(char* extension, int* extensionFilled, int extensionAllocated);
    bool OpenFrame(int frameId);
    bool CloseFrame();
    bool InitAudioMetadata();
    // The file name of a frame (new[], owned by the caller); null on failure.
    char* GetName(int frameId);
    // Completes the video facts from options and defaults; returns the
    // "padding" option value or 0.
    int PatchHeader();

    // The name of frame frameId from a template of printf-like directives.
    static bool FileName(char* out, int allocated, const char* fileTemplate, const char* options, int frameId,
                         int framesPerDir);
    // The type named by option "type", else the extension of name.
    static const char* GetType(const char* name, const char* options);
    static int FrameToTc(int frame, double rate, bool dropFrame);
    static bool TcToFrame(int* frame, bool* dropFrame, int bcd, double rate);
    static bool IsDropFrameTc(int bcd) { return (bcd & 0x40) != 0; }
    static void SetDropFrameTc(int* bcd, bool dropFrame)
    {
        *bcd = dropFrame ? (*bcd | 0x40) : (*bcd & ~0x40);
    }
    static bool FromUtf8ToCurrentANSICodepage(const char* utf8, char* out, int allocated);
    // Attaches the side clip named by option "auxname" from the clip heap
    // into mpAuxMxf (first: only one already open; rendering: open an
    // existing file, refused for a render clip); true when mpAuxMxf is set.
    bool OpenAuxClip(int first, bool rendering);
    int RefinedStartOfMaterial(int fallback);
    // Guarded import of one stored frame, with the conversion of primaries
    // for JPEG 2000 types, and guarded export.
    bool ConvertLoad(char* pRgba, int allocated, const OmekColorDescription* source, const char* pIn, int filled,
                     const OmekColorDescription* target);
    bool ConvertSave(char* pOut, int allocated, int offset, int* written, const char* pRgba, int filled);

    // ---------------------------------------------------------------------
    // Clip file access (whole 4096-byte units, no system cache;
    // omek_io_file.cpp)

    bool Open(const char* utf8Name, int flags);
    bool Create(const char* utf8Name, bool reopen);
    bool Close();
    bool Seek(std::uint64_t position);
    bool Length(std::uint64_t* size);
    bool Read(char* buffer, int size, int* read);
    bool Write(const char* buffer, int size, int* written);
    // Write through the page cache, whatever the alignment (the last
    // bytes of a growing file; UnbufferedIo::WriteCached).
    bool WriteCached(const char* buffer, int size, int* written);
    bool WriteOut(const char* buffer, int size, int* written, bool cached);
    bool Truncate(std::uint64_t length);
    // Bytes missing to the next multiple of 4096.
    static unsigned SectorPadding(unsigned size);
    // size rounded up to the page size, page-aligned; free with std::free.
    static void* AlignedMalloc(int size, int* allocated);
    static void* AlignedMalloc(int size);
    // The file still seems to grow: its length or last-write time changed
    // between two looks at it at most the file cache's refresh interval
    // apart (2 seconds by default; cache_refresh_before_eof and
    // cache_refresh_at_eof, the shorter). The looks of the process are
    // kept: a file seen changing less than the interval ago, or seen
    // unchanged for the whole interval, answers at once. Any other file is
    // looked at again every 20 ms until it changes or the interval has
    // passed: the call may wait that long for a file nothing writes (the
    // calls that follow within the interval answer from that look). No
    // clock decides it (the time stamp is the writing host's, which may be
    // another's, and a clock may step).
    static bool IsModified(const char* fileName);
    // Logs the calling thread's last system error with context and subject.
    static bool LogSystemError(const char* context, const char* subject);

    // ---------------------------------------------------------------------
    // Child processes (omek_io_process.cpp)

    // Runs program (a path, taken as it is: no search) with the arguments
    // of the argument text (split as a Windows command line; no shell) and
    // fileArgument as one more argument, its standard input at end of file,
    // and collects its standard output into buffer (size >= 1024) until the
    // child closes it or the buffer is full; length = the bytes stored with
    // the terminating NUL. The child is always waited for. True when the
    // program was started. The argument text is never logged (it may carry
    // a key).
    static bool CatchOutput(char* buffer, int size, int& length, const char* program, const char* arguments,
                            const char* fileArgument);
    // The decrypt program at its configured location over the encrypted
    // file at path (its one argument); the key text reaches it through its
    // standard input, never its command line.
    static bool DecryptDes(char* buffer, int size, int& length, const char* key, const char* path);
    // The decrypt program's location: an absolute path; by default
    // "omekdecrypt" in the program's folder.
    static void SetDecryptProgram(const std::string& path);
    static std::string GetDecryptProgram();

    // ---------------------------------------------------------------------
    // Chains, effects and playback positions (omek_io_chain.cpp)

    bool AppendPrimaryClip(OmekIo* tail, OmekIo* clip);
    bool AppendSecondaryClip(OmekIo* clip);
    // Adds clip to the chain headed by this clip; a null clip makes this
    // clip a head.
    bool Append(OmekIo* clip, bool secondary);
    OmekIo* NextPrimaryClip(const OmekIo* head) const;
    OmekIo* PrevPrimaryClip(const OmekIo* head) const;
    bool ReplaceClip(OmekIo* old, OmekIo* replacement, OmekIo* parent);
    // The clip whose interval contains position (called on the head).
    OmekIo* ResolvePosition(double position, OmekIo* hint);
    bool JumpTo(double position);
    bool AddEffect(OmekEffect* effect);
    bool SetEffect(OmekEffect* effect);
    // The effect chain with one more link; the caller unlinks it when done.
    OmekEffect* LinkEffects();

    // ---------------------------------------------------------------------
    // Pixel types (static; any thread; omek_io_pixel_types.cpp)

    static const char* GetPixelName(int type);
    static bool GetBitDepths(int* colour, int* alpha, int type);
    static int GetSampling(int type);
    static bool IsYuv(int type);
    static bool IsXyz(int type);
    static bool IsBayer(int type);
    static int GetLinePitch(int type, int width);
    static bool IsJpeg2000PixelType(int type);
    static bool IsDnxhdPixelType(int type);
    static bool IsDvPixelType(int type);
    static bool IsAvcIntraPixelType(int type);
    static bool IsImxPixelType(int type);
    static bool IsXdcamHdPixelType(int type);
    static bool IsXdcamExPixelType(int type);
    static bool IsXAVCPixelType(int type);
    static bool IsH264PixelType(int type);
    static bool IsMpeg2PixelType(int type);
    static bool IsCompressedPixelType(int type);
    // The compressed types whose clips the engine can join into one
    // seamless playlist.
    static bool IsJoinablePixelType(int type);
    static bool GetRawPixelTypes(const int** list, int* count);
    static bool FourCC2String(int code, char* out, bool log);
    static bool Mirror(char* pOut, int allocated, const char* pIn, int filled, int pitch, int height);
    static bool GetKeycodeFilmCode(const char* prefix, unsigned* code);

    // ---------------------------------------------------------------------
    // Pixel converters (static; any thread; omek_io_convert.cpp, over the
    // pixel library's OmekPixelConvert). Imports take
    // (out, outSize, in, inSize, pitch, width, height, bottomUp), exports
    // (out, written, outSize, pitch, in, inSize, width, height, bottomUp);
    // a size too small fails with "invalid parameters" before anything is
    // read or written, and an export then sets *written to 0.

    static bool ImportBgr8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp);
    static bool ImportBgra8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp);
    static bool ImportRgb8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp);
    static bool ImportRgba8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp);
    static bool ImportArgb8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp);
    static bool ImportMono8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp);
    static bool ExportBgr8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                           int height, bool bottomUp);
    // inPitch: bytes from one row of the internal image to the next.
    static bool ExportBgra8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int inPitch);
    static bool ExportRgb8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                           int height, bool bottomUp);
    static bool ExportRgba8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp);
    static bool ExportArgb8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp);
    // Luma of each pixel with the coefficients of (matrix, range).
    static bool ExportMono8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int matrix, int range);
    // Writes size zero bytes; size 0 leaves the buffer alone. Above 128
    // bytes through Sse2FillZero.
    static bool FillZero(void* buffer, int size);

    // The SSE2 frame converters (omek_io_convert.cpp, over
    // omek/pixel/OmekSse2Convert.h): the internal image side 16-byte
    // aligned, written with non-temporal stores; ImportBgr8 and ExportBgra8
    // hand aligned frames to them, FillZero lengths above 128 bytes.
    static bool Sse2ImportBgr8(char* out, const char* in, int pitch, int width, int height, bool bottomUp);
    static bool Sse2ExportBgra8(char* out, int pitch, const char* in, int width, int height, bool bottomUp,
                                int inPitch);
    static bool Sse2FillZero(void* buffer, int size);

    // Y'CbCr 4:2:2 with chroma filtering (omek_io_csc.cpp, over omek/pixel/OmekCscFilter.h): on import
    // the odd pixels' chroma is interpolated with an 8-tap half-pixel filter,
    // on export chroma is low-pass filtered before the odd pixels' is dropped.
    // standard and range select the coefficient record of QemCore::Csc.
    // The preview converter: 8-bit Cb Y' Cr Y' to B, G, R, A bytes (A = 255).
    static bool Yuv8_To_Bgra8(char* out, int outSize, int outPitch, const char* in, int inSize, int inPitch, int width,
                              int height, bool bottomUp, int standard, int range);
    // 8-bit, 16-bit little-endian (= Le) and 16-bit big-endian (Swap = Be)
    // Cb Y' Cr Y' into the internal image.
    static bool ImportYuv8Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                 int height, bool bottomUp, int standard, int range);
    static bool ImportYuv16Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                  int height, bool bottomUp, int standard, int range);
    static bool ImportYuv16SwapFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                      int height, bool bottomUp, int standard, int range);
    static bool ImportYuv16LeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                    int height, bool bottomUp, int standard, int range);
    static bool ImportYuv16BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                    int height, bool bottomUp, int standard, int range);
    // One row of width pixels each.
    static bool CppImportYuv8Filter(char* outRow, const char* inRow, int width, int standard, int range);
    static bool CppImportYuv16Filter(char* outRow, const char* inRow, int width, int standard, int range);
    static bool CppImportYuv16SwapFilter(char* outRow, const char* inRow, int width, int standard, int range);
    // Rows unpacked to 8-bit or 16-bit 4:2:2, then filtered: YUY2, the DNx
    // codec's packed 10 bits, DPX and Cineon 10-bit words, the legacy 10 bits.
    static bool ImportYuy2Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                 int height, bool bottomUp, int standard, int range);
    static bool ImportDNxPackedYuv10Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                           int height, bool bottomUp, int standard, int range);
    static bool ImportDpxYuv10BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                       int height, bool bottomUp, int standard, int range);
    static bool ImportDpxYuv10LeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                       int height, bool bottomUp, int standard, int range);
    static bool ImportCineonYuv10BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                          int height, bool bottomUp, int standard, int range);
    static bool ImportYuv10QemOldFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                        int height, bool bottomUp, int standard, int range);
    // The internal image to 8-bit, 16-bit big-endian and 16-bit little-endian
    // Cb Y' Cr Y'.
    static bool ExportYuv8Filter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                 int width, int height, bool bottomUp, int standard, int range);
    static bool ExportYuv16BeFilter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp, int standard, int range);
    static bool ExportYuv16LeFilter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp, int standard, int range);

    // RGB and monochrome of more than 8 bits a sample (omek_io_convert_rgb.cpp,
    // over omek/pixel/OmekRgbConvert.h): 10-bit words, the legacy 10-bit
    // layout, 12-bit streams and words, 16-bit samples (Swap and Be:
    // big-endian), 16-bit planar, 32-bit float; the monochrome exports take
    // the colour matrix and range. The entries named by byte order forward
    // to the members that do the work.
    static bool ImportCineonRgb10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                    int height, bool bottomUp);
    static bool ImportCineonRgb10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp);
    static bool ImportCineonBgr10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                    int height, bool bottomUp);
    static bool ImportDpxRgb10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp);
    static bool ImportRgb10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp);
    static bool ImportBgr10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp);
    static bool ImportCineonMono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                     int height, bool bottomUp);
    static bool ImportCineonMono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                     int height, bool bottomUp);
    static bool ImportDpxMono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp);
    static bool ImportDpxMono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp);
    static bool ImportDpxV2Mono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                    int height, bool bottomUp);
    static bool ImportDpxV2Mono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                    int height, bool bottomUp);
    static bool ImportDpxV2Mono10BeNoLb(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                        int height, bool bottomUp);
    static bool ImportDpxV2Mono10LeNoLb(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                        int height, bool bottomUp);
    static bool ImportMono12Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp);
    static bool ImportRgb12(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp);
    static bool ImportRgba12(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp);
    static bool ImportDpxRgb12Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp);
    static bool ImportCineonRgb12P3Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                      int height, bool bottomUp);
    static bool ImportMono16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp);
    static bool ImportMono16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp);
    static bool ImportRgb16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                            bool bottomUp);
    static bool ImportRgb16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                bool bottomUp);
    static bool ImportRgba16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp);
    static bool ImportRgba16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp);
    static bool ImportArgb16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp);
    static bool ImportArgb16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp);
    static bool ImportRgb16Planar(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp);
    static bool ImportRgb32f(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp);
    static bool ImportRgb32fSwap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                 bool bottomUp);
    static bool ImportRgba32f(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp);
    static bool ImportRgba32fSwap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp);
    static bool ExportCineonRgb10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp);
    static bool ExportCineonRgb10(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp);
    static bool ExportDpxMono10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp, int matrix, int range);
    static bool ExportDpxMono10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp, int matrix, int range);
    static bool ExportDpxV2Mono10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp, int matrix, int range);
    static bool ExportDpxV2Mono10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp, int matrix, int range);
    static bool ExportMono12Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp, int matrix, int range);
    static bool ExportMono16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                             int height, bool bottomUp, int matrix, int range);
    static bool ExportMono16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                 int height, bool bottomUp, int matrix, int range);
    static bool ExportRgb12(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp);
    static bool ExportRgba12(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                             int height, bool bottomUp);
    static bool ExportDpxRgb12Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                 int height, bool bottomUp);
    static bool ExportRgb16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp);
    static bool ExportRgb16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                int height, bool bottomUp);
    static bool ExportRgba16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                             int height, bool bottomUp);
    static bool ExportRgba16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                 int height, bool bottomUp);
    static bool ExportArgb16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                             int height, bool bottomUp);
    static bool ExportArgb16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                 int height, bool bottomUp);
    static bool ExportRgb32f(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                             int height, bool bottomUp);
    static bool ExportRgba32f(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                              int height, bool bottomUp);
    static bool ExportRgb32fBe(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp);
    static bool ExportRgba32fBe(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                int height, bool bottomUp);
    // Bayer mosaics (omek_io_convert_bayer.cpp, over omek/pixel/OmekBayer.h):
    // 16-bit little-endian and second-generation DPX 10-bit mosaics with the
    // colour filter pattern (1 GRBG, 2 RGGB, 3 GBRG, 4 BGGR), the debayer
    // method, an optional temporary buffer, white-balance gains and a black
    // level; the nearest-neighbour fill of each 2 x 2 cell.
    static bool ImportBayer16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                bool bottomUp, int cfa, int debayer, QemCore::Blob* temp, double gainR, double gainG,
                                double gainB, int black);
    static bool ImportDpxV2Bayer10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                     int height, bool bottomUp, int cfa, int debayer, QemCore::Blob* temp,
                                     double gainR, double gainG, double gainB, int black);
    static bool ImportMono16LeNearestNeighbor(char* out, int outSize, const char* in, int inSize, int pitch,
                                              int width, int height, bool bottomUp, int cfa);
    static bool Rgb16Planar_To_Rgb16(char* out, int outSize, int pitchOut, const char* in, int inSize, int pitchIn,
                                     int width, int height, bool bottomUp);
    static bool ImportMono16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp);
    static bool ImportMono16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp);
    static bool ImportRgb16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp);
    static bool ImportRgb16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp);
    static bool ImportRgba16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp);
    static bool ImportRgba16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp);
    static bool ImportArgb16Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp);
    static bool ImportArgb16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp);
    static bool ImportRgb16PlanarLe(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                    int height, bool bottomUp);
    static bool ImportRgb32fLe(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp);
    static bool ImportRgb32fBe(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                               bool bottomUp);
    static bool ImportRgba32fLe(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                bool bottomUp);
    static bool ImportRgba32fBe(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                bool bottomUp);
    static bool ExportMono16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp, int matrix, int range);
    static bool ExportMono16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp, int matrix, int range);
    static bool ExportRgb16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                              int height, bool bottomUp);
    static bool ExportRgb16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                              int height, bool bottomUp);
    static bool ExportRgba16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp);
    static bool ExportRgba16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp);
    static bool ExportArgb16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp);
    static bool ExportArgb16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp);
    static bool ExportRgb32fLe(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp);
    static bool ExportRgba32fLe(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                int height, bool bottomUp);

    // Y'CbCr 4:2:2 (omek_io_convert_yuv.cpp, over omek/pixel/OmekYuvConvert.h):
    // the members convert with the clip's mMatrix and mRange, the static ones
    // with the matrix and range given.
    static bool CppImportYuv8(char* outRow, const char* inRow, int width, int matrix, int range);
    static bool CppImportYuv16Be(char* outRow, const char* inRow, int width, int matrix, int range);
    static bool Sse2ImportYuv8(char* out, const char* in, int pitch, int width, int height, bool bottomUp, int matrix,
                               int range);
    static bool Sse2ImportYuv16Be(char* out, const char* in, int pitch, int width, int height, bool bottomUp,
                                  int matrix, int range);
    bool ImportYuv8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                    bool bottomUp);
    bool ImportYuy2(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                    bool bottomUp);
    bool ImportYuv16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp);
    bool ImportCineonYuv10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp);
    bool ImportYuv10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                     bool bottomUp);
    bool ImportDpxYuv10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          bool bottomUp);
    bool ImportDpxYuv10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          bool bottomUp);
    bool ImportYuv10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp);
    bool ImportDNxPackedYuv10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp);
    static bool ImportYuy2_10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp, int matrix, int range);
    static bool ImportUyvy_10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                              bool bottomUp, int matrix, int range);
    bool ExportYuv8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                    bool bottomUp);
    bool ExportYuv16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                       int height, bool bottomUp);
    bool ExportYuv16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                       int height, bool bottomUp);
    bool ExportCineonYuv10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                             int height, bool bottomUp);
    static bool ExportCineonYuv10BeFilter(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                          int width, int height, bool bottomUp, int matrix, int range);
    bool ExportYuv10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                     bool bottomUp);
    static bool ExportYuv10Filter(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp, int matrix, int range);
    bool ExportDpxYuv10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                          int height, bool bottomUp);
    static bool ExportDpxYuv10BeFilter(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                       int width, int height, bool bottomUp, int matrix, int range);
    bool ExportDpxYuv10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                          int height, bool bottomUp);
    bool ExportDNxPackedYuv10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                              int height, bool bottomUp);
    static bool ExportDNxPackedYuv10Filter(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                           int width, int height, bool bottomUp, int matrix, int range);
    bool ExportYuy2_10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                       int height, bool bottomUp);
    bool ExportUyvy_10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                       int height, bool bottomUp);

    // Y'CbCr 4:2:2:4 and Cineon RGBA, and 16-bit big-endian 4:2:2 with the
    // standard and range given (the export unfiltered)
    // (omek_io_csc_yuva.cpp, over omek/pixel/OmekYuvaConvert.h).
    static bool ImportYuv16Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                              bool bottomUp, int standard, int range);
    static bool ExportYuv16Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                              int height, bool bottomUp, int standard, int range);
    static bool ImportYuva8(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                            bool bottomUp, int standard, int range);
    static bool ExportYuva8(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int standard, int range);
    static bool ImportYuva16(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                             bool bottomUp, int standard, int range);
    static bool ImportYuva16Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                 bool bottomUp, int standard, int range);
    static bool ExportYuva16(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                             int height, bool bottomUp, int standard, int range);
    static bool ExportYuva16Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                 int width, int height, bool bottomUp, int standard, int range);
    static bool ImportCineonYuva10Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                       int height, bool bottomUp, int standard, int range);
    static bool ExportCineonYuva10Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                       int width, int height, bool bottomUp, int standard, int range);
    static bool ImportCineonRgba10Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                       int height, bool bottomUp);
    static bool ExportCineonRgba10Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                       int width, int height, bool bottomUp);
    static bool ImportYuva16Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                               bool bottomUp, int standard, int range);
    static bool ImportYuva16Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                               bool bottomUp, int standard, int range);
    static bool ExportYuva16Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                               int width, int height, bool bottomUp, int standard, int range);
    static bool ExportYuva16Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                               int width, int height, bool bottomUp, int standard, int range);
    static bool ImportCineonYuva10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                     int height, bool bottomUp, int standard, int range);
    static bool ExportCineonYuva10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                     int width, int height, bool bottomUp, int standard, int range);
    static bool ImportCineonRgba10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                     int height, bool bottomUp);
    static bool ExportCineonRgba10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                     int width, int height, bool bottomUp);

    // Second-generation DPX: Y'CbCr 4:2:2 and 4:4:4, RGB, in big-endian (Be)
    // or file-order (Le) words, and the word swaps (omek_io_csc_dpx.cpp, over
    // omek/pixel/OmekDpxV2Convert.h).
    static bool ImportDpxV2Yuv8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                  int height, bool bottomUp, int standard, int range);
    static bool ImportDpxV2Yuv8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                  int height, bool bottomUp, int standard, int range);
    static bool ExportDpxV2Yuv8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp, int standard, int range);
    static bool ExportDpxV2Yuv8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp, int standard, int range);
    static bool ImportDpxV2Yuv10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                   int height, bool bottomUp, int standard, int range);
    static bool ImportDpxV2Yuv10Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                   int height, bool bottomUp, int standard, int range);
    static bool ExportDpxV2Yuv10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp, int standard, int range);
    static bool ExportDpxV2Yuv10Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp, int standard, int range);
    static bool ImportDpxV2Yuv444_8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                      int height, bool bottomUp, int standard, int range);
    static bool ImportDpxV2Yuv444_8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                      int height, bool bottomUp, int standard, int range);
    static bool ExportDpxV2Yuv444_8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                      int width, int height, bool bottomUp, int standard, int range);
    static bool ExportDpxV2Yuv444_8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                      int width, int height, bool bottomUp, int standard, int range);
    static bool ImportDpxV2Yuv444_10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                       int height, bool bottomUp, int standard, int range);
    static bool ImportDpxV2Yuv444_10Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                       int height, bool bottomUp, int standard, int range);
    static bool ExportDpxV2Yuv444_10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                       int width, int height, bool bottomUp, int standard, int range);
    static bool ExportDpxV2Yuv444_10Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                       int width, int height, bool bottomUp, int standard, int range);
    static bool ImportDpxV2Rgb8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                  int height, bool bottomUp);
    static bool ImportDpxV2Rgb8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                  int height, bool bottomUp);
    static bool ExportDpxV2Rgb8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp);
    static bool ExportDpxV2Rgb8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp);
    static bool ImportDpxV2Rgb12Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                   int height, bool bottomUp);
    static bool ImportDpxV2Rgb12Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                   int height, bool bottomUp);
    static bool ExportDpxV2Rgb12Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp);
    static bool ExportDpxV2Rgb12Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp);
    static bool Swap32(void* words, int count);
    static bool Swap32(void* words, int pitch, int wordsPerRow, int rows);
    // The maker's per-frame extension header (a tagged block of 32-bit
    // words, magic 0xFEEDF00D in the order of the machine that wrote it;
    // omek_io_extension.cpp). With foreign set, a header that arrived in the
    // other byte order is turned into this machine's order; with foreign
    // clear, a header in this machine's order is turned into the other one.
    // size counts bytes. A header already in the wanted order is left alone
    // (true); no magic gives false without a log line; an item that runs
    // past size is logged ("buffer overflow") and gives false, the words
    // converted so far staying converted.
    static bool QemExtensionByteorder(void* words, int size, bool foreign);

    // Numbers in the byte order of the clip's file (mLittleEndian); this
    // processor is little-endian.
    void Put32(void* destination, std::uint32_t value) const
    {
        value = mLittleEndian ? value : __builtin_bswap32(value);
        std::memcpy(destination, &value, 4);
    }
    void Put16(void* destination, std::uint16_t value) const
    {
        value = mLittleEndian ? value : __builtin_bswap16(value);
        std::memcpy(destination, &value, 2);
    }
    std::uint32_t Get32(const void* source) const
    {
        std::uint32_t value;
        std::memcpy(&value, source, 4);
        return mLittleEndian ? value : __builtin_bswap32(value);
    }
    std::uint16_t Get16(const void* source) const
    {
        std::uint16_t value;
        std::memcpy(&value, source, 2);
        return mLittleEndian ? value : __builtin_bswap16(value);
    }

    // ---------------------------------------------------------------------
    // Clip factory, automatic opening and header detection
    // (OmekIoFactory.cpp). Every clip is
    // made through the format registry; the caller owns what it gets.

    // A new clip object for the type (empty creation context).
    static OmekIo* New(const char* type);
    // omek_clip_new, but every MXF type name opens through the system's own
    // MXF reader first (unless "force_type" is set).
    static OmekIo* NewEx(const char* fileName, const char* options);
    // An opened clip of the reader that the type names, of one of its
    // alternatives, of a reader found by the header bytes or of the generic
    // image reader; null when none opens the file. autoopenflags: see
    // OmekAutoOpenFlags (omek/io/OmekIoFactory.h).
    static OmekIo* AutoOpen(const char* fileName, const char* options, int autoopenflags, OmekErrorList* errors);
    // An opened placeholder clip: silence for an audio file, else black.
    static OmekIo* DummyFactory(const char* fileName, const char* options, int autoopenflags, OmekErrorList* errors);
    // The type key of the first reader that accepts the file's first 64 KiB.
    static const char* Autodetect(const char* fileName, QemCore::Blob& header, OmekErrorList* errors);
    static const char* Autodetect(const char* fileName, OmekErrorList* errors);
    static const char* ProbeHeader(const QemCore::Blob& header, OmekErrorList* errors);
    // The bytes begin a GXF map packet.
    static bool IsGxfHeader(const void* bytes, int length);

    // ---------------------------------------------------------------------
    // Configuration files (OmekConfig.cpp; see omek/io/OmekConfig.h)

    // Reads one configuration file; false when it cannot be opened.
    static bool Config(const char* pFilename);
    // Offers a section head to the module recognisers in their fixed order.
    static bool ConfigSection(OmekConfigContext* context, const char* pLine);
    // The line handler of "[IO]".
    static bool IoConfigLine(const char* pLine);

    // ---------------------------------------------------------------------
    // Shared clips and playback (UpdateSequence in omek_io_update.cpp,
    // DisplayPending in omek_io_display.cpp)

    // Prepares the clip for writing: creates the sequence, or re-opens an
    // existing container file so that writing continues at its end
    // (mAppendFrame).
    bool UpdateSequence(const char* pFileTemplate, int offset, int frames, int x, int y, const char* pOptions);

    // The playback settings of the meta clips.
    struct PlaySettings {
        bool mIsForward = true;
        double mAbsSpeed = 1.0;
        bool mIsFrameAccurate = false;
        bool mIsContinuousPlay = false;
        bool mAudioMayBeSkipped = false;
        bool mAncMayBeSkipped = false;
        bool mSettingsAreValid = false;
        std::string ToString() const;
    };

    // Called on a chain head: advances the playback position by the play
    // speed and describes the fields now due, per layered clip (info holds
    // 2 x OmekDisplayInfo::MaxLayers descriptions, field-major). False with
    // endReached when the play range is exhausted; false without it when
    // nothing is pending.
    bool DisplayPending(OmekDisplayInfo* info, int maxFields, int* fields, int* layers, double* speed,
                        bool* endReached, int minBufferSize);

    // ---------------------------------------------------------------------
    // Audio support (omek_io_audio.cpp): the resampling read, the level
    // overview, the broadcast-wave time reference and lent play hints.

    // Reads sample frames at the clip speed: a speed <= 0 or 1 is the
    // virtual LoadAudioFrames, any other speed resamples each channel.
    // (The system's non-virtual overload of LoadAudioFrames; a name of its
    // own here, since C++ cannot overload on virtuality.)
    bool LoadAudioFramesAtClipSpeed(std::int64_t firstSample, int samples, char* pBuffer, int allocated,
                                    int* offset, int* filled);
    // Minimum and maximum (signed bytes) per column and output channel of a
    // block of 32-bit samples; entries in column order, channels within.
    static bool AudioLogHull(signed char* pOut, int allocated, int channelsOut, int columns, const int* pIn,
                             int channelsIn, int frames, int channelOffsetIn);
    // Corrects mTimeReference for pulled-down rates; always true.
    bool AdjustTimeReference();

    // Lends a parent's play hints to a clip it reads from, for one scope.
    class PlayHintsGuard {
    public:
        PlayHintsGuard(PlayHints& target, const PlayHints& lent);
        ~PlayHintsGuard() { Restore(); }
        PlayHintsGuard(const PlayHintsGuard&) = delete;
        PlayHintsGuard& operator=(const PlayHintsGuard&) = delete;
        void Restore();

    private:
        PlayHints* pTarget;
        bool restored = false;
        PlayHints saved;
    };

    // Stored PCM <-> 32-bit samples with the clip's audio layout
    // (omek_io_audio_convert.cpp). Export writes only the channels of mask.
    bool ImportAudioFrames(int* out, const char* in, int frames);
    bool ExportAudioFrames(char* out, std::uint32_t mask, const int* in, int inChannels, int frames);

    // PCM reading through the shared cache (omek_io_pcm.cpp): count sample
    // frames from clip frame start as 32-bit samples at the first 4096-byte
    // boundary of buffer (*data); silence before and after the file.
    bool LoadPcmAudioFrames(std::int64_t start, int count, char* buffer, int allocated, char** data, int* filled);
    bool ClaimCache(QemCore::BlobStash::Token_t& token, bool* valid, QemCore::BlobStash& stash, int size);
    bool FillCache(QemCore::BlobStash::Token_t& token, std::int64_t* cacheOffset, int* cacheFilled, bool* valid,
                   std::int64_t fileOffset, int size);
    bool SuspendCache(QemCore::BlobStash::Token_t& token);
    // The process-wide stash of audio cache blobs (250 slots).
    static QemCore::BlobStash& AudioCacheStash();

    // Sound properties and audio edit units (omek_io_sound.cpp).
    static int SecondsToSamples(double seconds, double rate);
    bool GenericPutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int second);
    bool ConvertAudio(OmekSoundBuffer& out, const OmekSoundBuffer& in);

    // Mixing and resampled saving (omek_io_mix.cpp).
    bool AudioMixer(int* mix, int mixChannels, const int* samples, int channels, int frames, std::int64_t position);
    bool ResampleAndSaveAudioFrames(std::int64_t position, int frames, int channels, int fourth, const int* samples,
                                    int size);

    // Broadcast-wave iXML and bext description values (omek_io_bwf.cpp).
    bool CreateIxml(char* chunk, int* filled, int allocated);
    bool ParseIXml(char* chunk, int filled);
    bool ParseBextDescription(char* description, int filled);
    static bool GetBextDescriptionValue(char* out, int allocated, const char* description, const char* key);
    // The number (n/d pairs divided) or the text between pKey and the next
    // end tag.
    static bool GetIXmlValue(double* pValue, const char* pXml, const char* pKey);
    static bool GetIXmlValue(char* pOut, int allocated, const char* pXml, const char* pKey);

    // ---------------------------------------------------------------------
    // Image import and export (omek_io_image.cpp), frames and header facts
    // (omek_io_frame.cpp), still images (omek_io_still.cpp)

    // ConvertLoad from the clip's own colour description to primaries 274,
    // the clip's range, transfer 274, gamma 1.0.
    bool ConvertLoad(char* pRgba, int allocated, const char* pIn, int filled);
    // The colour format of the stored frames: mColorformatIn when valid,
    // else derived from pixel type, matrix and range.
    ProcessingCoreFramework::ColorFormat GetColorformatIn() const;
    // Reads the six "pcf_" options; true only when all six are present.
    static bool ParseColorformatOptions(ProcessingCoreFramework::ColorFormat& format, const char* options);
    // Creates the file of one frame of a sequence being written, with its header.
    bool CreateFrame(int frame, int x, int y);
    // Per-frame data of mpAuxMxf into buffer; never fails its caller.
    bool GetAuxMxfData(char* buffer, int allocated, int* filled, double frame);
    // "DNxHD 185 8Bit" and the like; other types: the pixel name.
    static std::string GetDnxhdName(int type, int rate);
    static bool IsMxfCompressedPixelType(int type);
    // One frame as 8-bit RGBA fitted into width x height (-1: the clip's own
    // size); filter 1 or 2 scales, any other value keeps the clip's size.
    bool LoadImageRgba8(int frame, char* extBuffer, int extAllocated, int* extFilled, char* pRgba, int allocated,
                        int* width, int* height, int filter, double srcPixelAspectRatio,
                        double destPixelAspectRatio, QemCore::Blob& temp);

    // Codec entry points of the image modules (registered by them through
    // omek/io/OmekStillCodecs.h); without a registered module they fail with
    // a logged reason.
    static bool ImportJpeg(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp, int pixelType);
    static bool ImportGfl(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          bool bottomUp, int pixelType, int gflFormat);
    // A GFL image file into a stored pixel type (8-bit RGB 10 or RGBA 11,
    // 16-bit RGB 25) for the meta clips; *outType receives it, out holds
    // outSize bytes.
    static bool ImportGflKludge(char* out, int outSize, int* outType, const char* in, int inSize, int width,
                                int height, int colourBits, int alphaBits, int gflFormat);
    static bool ImportJp2k(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp, int matrix, int range);
    // Reduced resolution: levels discarded; *width, *height receive the
    // decoded size.
    static bool ImportJp2kReduced(char* out, int outSize, const char* in, int inSize, int* width, int* height,
                                  bool bottomUp, int levels, int matrix, int range);
    static bool ExportJp2k(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                           int height, bool bottomUp, int bitDepth, const OmekColorDescription& source,
                           const OmekColorDescription& target, const OmekJp2kSettings& settings, int matrix,
                           int range, bool yuv);

    // ---------------------------------------------------------------------
    // Members, in the system's declaration order

    // Last error text (static text). Atomic: the first write-side failure
    // of the clip's files words it on the thread that met it (a write-back
    // or the recording's own write thread).
    std::atomic<const char*> mpErrorMessage{nullptr};
    AudioSampleBuffer mSampleBuffer;
    OmekIo* mpAuxMxf = nullptr;        // auxiliary side clip, held in the clip heap
    OmekIo* mPred = nullptr;           // previous clip of the primary chain (ring)
    OmekIo* mSucc = nullptr;           // next clip of the primary chain
    OmekIo* mSecondary = nullptr;      // clip layered on this one; owned
    OmekIo* mpAudioStub = nullptr;     // head of the audio chain; owned
    OmekIo* mpRenderAudioStub = nullptr;  // head of the render audio chain; owned
    OmekEffect* mpEffect = nullptr;    // head of the effect chain; owned (linked)
    bool mVerbose = false;             // "verbose"
    bool mQuick = false;               // "quick": open without reading the first header
    int mLink = 0;                     // users holding the clip through the clip heap
    double mNstRate = 0;               // rate of nanosecond options (25 when unset)
    std::int64_t mNstOffset = -1;      // "nst"
    std::int64_t mNstTcOffset = 0;     // "nsttcoffset"
    double mSourceTcRate = 0;          // "sourcetcrate"
    int mSourceTcOffset = 0;           // "sourcetcoffset"
    int mLimit = -1;                   // "limit"
    RealTime mRt;
    PlayHints mPlayHints;
    char mReelName[32] = {};           // "reel", else "vreel"
    OmekErrorBits mErrorBits;
    bool mIsValid = false;             // opened or created successfully
    bool mIsVirtual = false;           // no file: reads give silence or black, writes are dropped
    bool mIsContainer = false;         // one file holds all frames
    bool mIsRecordable = false;        // the open file was created or opened for writing
    bool mIsOpen = false;              // a file is open
    bool mReloadPermitted = false;     // the file cache may read from the file
    char* mpFileTemplate = nullptr;    // file name or template; owned (new[])
    char* mOptions = nullptr;          // the option string; owned (new[])
    std::int64_t mId = 0;              // "id"
    int mFramesPerDir = 0;             // "framesperdir"
    int mExpectedHeaderSize = 2048;    // bytes read to analyse the header
    int mPadding = -1;                 // "padding": < 0 pad to 4096, 0 or 1 none
    OmekFileCache* mpFileCache = nullptr;  // owned
    double mThrottle = 0;              // "throttle"
    bool mRender = false;              // "render"
    bool mHasAudio = false;
    bool mHasVideo = true;
    bool mZeroOnRead = false;          // a virtual clip reads zero bytes
    bool mVariableFrameSize = false;   // frames vary in size
    Omek::EssenceType mEssenceType = Omek::EssenceTypeUnknown;  // "essence"
    int mOpenFrameId = -1;             // frame whose file is open
    // The file OpenFrame opened last as it stood then: while the frame's name
    // still leads to it unchanged, the next frame keeps the open handle.
    OmekOpenFrameStamp mOpenFrameStamp;
    int mX = -1;
    int mY = -1;
    double mClipStart = 0;
    double mClipCount = -1;            // -1: unknown or open-ended
    std::int64_t mDataOffset = 0;      // frame data behind the header
    int mDataSize = 0;                 // bytes of frame data of one frame
    double mClipSpeed = 1.0;           // "speed"
    double mPhaseShift = 0;            // "phaseshift"
    double mFrameRate = 0;             // -1 after the options are read without "fps"
    int mAspectX = 0;                  // "aspectx"
    int mAspectY = 0;                  // "aspecty"
    int mFieldDominance = 0;           // 1 upper field first, 2 lower
    int mPixel = OmekTypeUnknown;
    int mMatrix = 0;                   // 601, 709, 240, ...
    int mRange = 0;                    // 1 full, 2 legal
    int mFields = OmekFieldsUnknown;
    int mPhase = 0;                    // "phase"
    int mTcSource = 2;                 // "tcsource", 1 to 22
    int mLtcSource = 2;                // "ltcsource"
    int mVitcSource = 2;               // "vitcsource"
    ProcessingCoreFramework::ColorFormat mColorformatIn;
    std::int64_t mTcOffset = 0;        // "tcoffset"
    int mNumPhases = 1;                // "numphases"
    int mLinePitch = 0;                // 0: derived from mPixel and mX
    bool mBottomUp = false;            // "bottomup"
    int mExtensionHeaderOffset = -1;   // maker's extension header in the file header
    int mExtensionHeaderSize = 0;
    int mExtensionHeaderFilled = 0;
    int mTrack = 0;                    // "track"
    int mAudioTrackCount = -1;
    VideoFacts mVideo;
    AudioFacts mAudio;
    std::int64_t mTimeReference = -1;  // broadcast-wave time reference in samples
    double mIxmlSampleRate = -1;
    double mIxmlTimecodeRate = -1;
    int mIxmlDropFrame = -1;           // 0 "NDF", 1 "DF", -1 unknown
    QemCore::BlobStash::Token_t mCacheToken;
    int mTimeCode = -1;                // timecode word of the next frame
    int mUserBits = -1;
    double mHorizontalRate = -1;       // "hrate"
    double mVerticalRate = -1;         // "vrate"
    int mStartOfMaterial = 0;
    bool mStartOfMaterialKnown = false;
    int mCooked = 1;                   // "cooked"
    int mEye = 0;                      // "eye"
    int mDebayer = -1;                 // "debayer"
    std::int64_t mWriteProtectedPosition = 0;
    std::unique_ptr<QemCore::UnbufferedIo> mFile;  // the open file (made by the first Open or Create)
    int mLastError = 0;                // system error of the last failed open
    std::mutex mEffectLock;            // guards mpEffect
    std::string mWideFileName;         // the file last opened or created (UTF-8 here)
    RecursiveLock mLock;
    // The failures of the handles the clip works through: its own file's,
    // and those of every handle opened while the clip was being made,
    // opened or written (FailureScope): the first write-side failure fails
    // its end of writing. A clip made while another one works (the holder
    // of that one's file) passes its failures on to that one's ledger.
    std::shared_ptr<qemos::FailureRecord> mLedger;

    // Members of particular modules and Parts.
    std::int64_t mAppendFrame = 0;     // frame at which writing continues after UpdateSequence
    bool mLittleEndian = false;        // the clip's file stores numbers little-endian
};
