// The native (SDK-free) side of the QuickTime library:
//
// QemQuickTime::Native::FileData is the in-memory model of one movie file:
// movie and track headers, edit lists, media headers, data references,
// sample descriptions, sample tables, chunk offsets and the private
// user-data values. Its queries answer where a sample lies, how large it is,
// which description it uses, the media rate, the expected sample count, the
// nearest sync sample and where media kept in another file lies. A record is
// used by one thread at a time (the chunk lookup keeps a cache in it).
//
// QemQuickTime::Native::Parser reads the atom tree of a movie file through
// one 4096-byte aligned read window and fills a FileData. Every field it
// takes is checked to lie inside its atom; the nesting depth is bounded.
#pragma once

#include "omek/quicktime/QTUtilities.h"
#include "qemcore/Blob.h"
#include "qemcore/UnbufferedIo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QemQuickTime {
namespace Native {

constexpr int TrackSlots = QEM_QUICKTIME_TRACK_LIMIT + 1;

struct EditListEntry {
    std::int32_t mTrackDuration = 0;
    std::int32_t mMediaTime = 0;  // -1: empty edit
    double mMediaRate = 0.0;
};

struct SampleDescription {
    std::uint32_t mSubType = 0;
    std::uint32_t mVendor = 0;
    bool mValid = false;
    std::int16_t mVersion = 0;
    std::int16_t mRevision = 0;
    std::int16_t mWidth = 0;
    std::int16_t mHeight = 0;
    std::int16_t mDepth = 0;
    struct {
        bool mValid = false;
        std::uint8_t mFields = 0;
        std::int32_t mDetail = 0;
    } mFiel;
    struct {
        bool mValid = false;
        std::int32_t mMatrix = 0;
        std::int32_t mPrimaries = 0;
        std::int32_t mTransferFunction = 0;
    } mColr;
    struct {
        bool mValid = false;
        std::int32_t mHSpacing = 0;
        std::int32_t mVSpacing = 0;
    } mPasp;
    struct {
        bool mValid = false;
        std::int32_t mWidthN = 0, mWidthD = 0, mHeightN = 0, mHeightD = 0;
        std::int32_t mHOffsetN = 0, mHOffsetD = 0, mVOffsetN = 0, mVOffsetD = 0;
    } mClap;
    struct {
        bool mValid = false;
        std::int32_t mValue = 0;
    } mRnge;
    struct {
        bool mValid = false;
        double mGamma = 0.0;
    } mGama;
    struct {
        bool mValid = false;
        std::int32_t mValues[4] = {};
    } mAres;
    struct {
        bool mValid = false;
        std::int32_t mValue = 0;
    } mAclr;
    // The 'ADHR' atom of a DNxHR description ('AVdh'): its compression id.
    struct {
        bool mValid = false;
        std::int32_t mCompressionId = 0;
    } mAdhr;
    struct {
        std::int32_t mVersion = 0;
        std::int32_t mBits = 0;
        std::int32_t mChannels = 0;
        std::int32_t mSampleRate = 0;
        std::uint32_t mFormatFlags = 0;
    } mAudio;
    struct {
        bool mValid = false;
        bool mLittleEndian = false;
    } mEnda;
    struct {
        std::uint32_t mFlags = 0;  // bit 0: drop frame
        std::int32_t mTimeScale = 0;
        std::int32_t mFrameDuration = 0;
        std::uint8_t mNumberOfFrames = 0;
    } mTimeCode;
    struct {
        bool mValid = false;
        char mText[48] = {};
    } mName;
};

struct SttsEntry {
    std::uint32_t mSampleCount;
    std::uint32_t mSampleDuration;
};

struct StscEntry {
    std::uint32_t mFirstChunk;        // 1-based
    std::uint32_t mSamplesPerChunk;
    std::uint32_t mDescriptionIndex;  // 1-based
};

class FileData {
public:
    FileData();
    ~FileData();
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;

    ReturnCode SetHighestChunkIndex(std::int32_t id, std::int32_t index);
    // File offset of the chunk holding sampleOffset (1-based), the samples
    // from it to the chunk's end and its 0-based position in the chunk.
    ReturnCode GetMediaSampleFileOffset(std::int64_t* chunkOffset, std::int32_t* samplesLeftInChunk,
                                        std::int32_t* indexInChunk, std::int32_t id, std::int64_t sampleOffset,
                                        std::int32_t samples);
    // Sizes of samples samples from sampleOffset (sizes may be null) and their
    // sum (total may be null); samples past the table count 0.
    ReturnCode GetMediaSampleSize(std::int32_t* sizes, std::int32_t* total, std::int32_t id,
                                  std::int64_t sampleOffset, std::int32_t samples);
    ReturnCode GetMediaSampleDescriptionIndex(std::int32_t* index, std::int32_t id, std::int64_t sampleOffset);
    ReturnCode GetFirstMediaSampleByDescriptionIndex(std::int64_t* sampleOffset, std::int32_t* stscIndex,
                                                     std::int32_t id, std::int32_t index);
    ReturnCode DetermineMediaRate(double* rate, std::int32_t id);
    // The timeline samples of a track, at its media rate, from its first
    // media edit (the empty edits before it show nothing of the track): a
    // video track's to the end of the last picture its edits show, a sound
    // or timecode track's to the end of the movie.
    ReturnCode DetermineSampleCount(std::int64_t* count, std::int32_t id);
    // Movie time units from a track's first media edit to the end of the
    // last media its edits show (an edit that reaches past the media's end
    // is cut there).
    double ShownMediaTime(std::int32_t id) const;
    // Movie time units of a track's empty edits before its first media edit
    // (0 without an edit list, or when every edit is empty): timeline sample
    // 1 of the track plays this late in the movie.
    std::int64_t LeadingEmptyEdits(std::int32_t id) const;
    ReturnCode GetNearestSyncSample(std::int64_t* syncSample, std::int32_t id, std::int64_t sampleNumber);
    // Path of the file holding the media of a track that refers elsewhere;
    // the path always lies in or below the movie's folder.
    ReturnCode GetRemoteEssencePathFromAlis(std::string* path, std::int32_t id, const char* moviePath);
    // Of a parsed file: whether every track's sample-to-chunk table gives
    // its chunks at most the samples its sample size table counts (another
    // reader builds its index from the tables as they stand). On refusal
    // *reason tells the track and the counts.
    bool SampleTablesHold(std::string* reason) const;
    // Of a parsed file: whether every video track's time-to-sample table
    // lasts what its media header says, within a sample period. The native
    // reader finds the sample of a frame from the media header's rate and
    // that table's times: tables that disagree would give frames the
    // samples of others. On refusal *reason tells the track and the times.
    bool TimeToSampleHolds(std::string* reason) const;
    // The media type of a track (0 and false for an id outside 1..64).
    bool GetTrackMediaType(std::int32_t id, std::uint32_t* type) const;
    // A copy of the first sample description of a track; false (logged, the
    // description cleared) when the id or the track has none.
    bool GetTrackSampleDescription(std::int32_t id, SampleDescription* description) const;

    bool mIsParsedFile = false;
    struct {
        struct {
            std::uint32_t mCreationTime = 0;
            std::int32_t mDuration = 0;
            std::int32_t mTimeScale = 0;
        } mMvhd;
    } mMoov;
    std::int32_t mSampleDataOffset = 0;
    std::int32_t mMetaDataSize = 0;
    std::int64_t mSampleDataAtomOffset = -1;
    std::int64_t mMetaDataAtomOffset = -1;
    std::int64_t mSampleDataSize = 0;
    std::int32_t mTrackCount = 0;
    bool mIsCompressedMovie = false;
    // The movie atom announces fragments ('mvex'), or the file holds a
    // movie fragment ('moof'): the sample tables describe at most the
    // samples before the first fragment.
    bool mIsFragmentedMovie = false;

    struct Trak {
        struct {
            std::int32_t mDuration = 0;
        } mTkhd;
        struct {
            std::unique_ptr<EditListEntry[]> mpData;
            std::int32_t mEntries = 0;
        } mElst;
        struct {
            bool mValid = false;
            char mText[48] = {};
        } mName;
    } mTrak[TrackSlots];
    std::int32_t mPhysicalChunkCount[TrackSlots] = {};
    // Of a parsed file: the entry count of each track's chunk offset table,
    // read also when the table itself is skipped (0: no table).
    std::uint32_t mChunkOffsetEntries[TrackSlots] = {};
    std::int32_t mHighestChunkIndex[TrackSlots] = {};
    std::int64_t mBlackDataOffset[TrackSlots] = {};
    std::unique_ptr<std::int64_t[]> mpChunkIndex[TrackSlots];
    std::int32_t mChunkIndexSize[TrackSlots] = {};
    bool mTrackInvalid[TrackSlots] = {};
    std::uint32_t mMediaType[TrackSlots] = {};

    struct Mdia {
        struct {
            std::int32_t mTimeScale = 0;
            std::int32_t mDuration = 0;
        } mMdhd;
        struct {
            bool mIsSelfContained = false;
            bool mIsValid = false;
            std::uint16_t mNextLevelUpFromAlias = 0;
            std::uint16_t mNextLevelDownToTarget = 0;
            char mDirectoryName[256] = {};
            char mFilename[256] = {};
            char mAbsolutePath[256] = {};
        } mDinf;
    } mMdia[TrackSlots];

    struct Stbl {
        struct {
            std::unique_ptr<SampleDescription[]> mpData;
            std::int32_t mEntries = 0;
        } mStsd;
        struct {
            std::unique_ptr<SttsEntry[]> mpData;
            std::int32_t mEntries = 0;
            std::int64_t mTotalSamples = 0;
            std::int32_t mSampleDuration = 0;
        } mStts;
        struct {
            std::unique_ptr<std::uint32_t[]> mpData;
            std::int32_t mEntries = 0;
            std::int32_t mAllocated = 0;  // entries the writer made room for
        } mStss, mStps;
        // The writer's composition offsets (run-length coded), their least
        // and greatest values, and one dependency byte per sample.
        struct {
            std::unique_ptr<SttsEntry[]> mpData;
            std::int32_t mEntries = 0;
            std::int32_t mAllocated = 0;
        } mCtts;
        struct {
            bool mValid = false;
            std::int32_t mLeast = 0;
            std::int32_t mGreatest = 0;
        } mCslg;
        // Of a parsed file: the composition offset of the first sample. Its
        // composition time is where the presentation of the media starts,
        // so an edit's media time less this offset is a decode time.
        std::int32_t mFirstCompositionOffset = 0;
        struct {
            std::unique_ptr<std::uint8_t[]> mpData;
            std::int32_t mEntries = 0;
            std::int32_t mAllocated = 0;
        } mSdtp;
        struct {
            std::unique_ptr<StscEntry[]> mpData;
            std::int32_t mEntries = 0;
            std::int32_t mAllocated = 0;
            std::int32_t mLastChunk = 0;
            std::int32_t mLastStscIndex = 0;
            std::int64_t mLastChunkFirstSample = 0;
            std::int64_t mLastChunkOffset = 0;
        } mStsc;
        struct {
            std::int32_t mSampleSize = 0;
            std::unique_ptr<std::int32_t[]> mpData;
            std::int32_t mEntries = 0;
        } mStsz;
    } mStbl[TrackSlots];
    std::int32_t mStszPatched[TrackSlots] = {};
    // The writer's table of the sizes of the samples it wrote (encoded video
    // and captions), and its size in bytes.
    std::unique_ptr<std::int32_t[]> mpSampleSize[TrackSlots];
    std::int32_t mSampleSizeBytes[TrackSlots] = {};

private:
    // The chunk holding sampleOffset, its first sample and its 'stsc' entry,
    // walked from the track's cache. Returns false when the tables give no
    // answer (the reason is logged with the caller's texts).
    bool LookupChunk(std::int32_t id, std::int64_t sampleOffset, bool singleEntryShortcut, const char* highText,
                     const char* lowText, std::int32_t* chunk, std::int64_t* firstSample, std::int32_t* stscIndex);
};

class Parser : public QemCore::UnbufferedIo {
public:
    Parser();
    ~Parser() override;

    void SetFileData(FileData* fileData) { mpFileData = fileData; }
    // Opens the file, parses it into the record and closes it.
    ReturnCode Parse(const char* path);
    // Parses the already open file from offset 0 to its end.
    ReturnCode Parse();

    ReturnCode ParseAtoms(QemCore::Blob& blob, std::int64_t offset, std::int64_t size, std::int32_t depth);
    ReturnCode ParseAtomHeader(QemCore::Blob& blob, std::int64_t offset, std::int64_t* size, std::uint32_t* type,
                               std::uint32_t* headerSize);
    ReturnCode ParseAtom(QemCore::Blob& blob, std::int64_t offset, std::uint32_t type, std::int64_t size,
                         bool* skipChildren);
    ReturnCode GetData(QemCore::Blob& blob, std::int64_t offset, std::int32_t length, std::int64_t& windowOffset,
                       std::uint32_t& windowFilled, std::int32_t* dataOffset);
    ReturnCode ReadChunk(QemCore::Blob& blob, std::int64_t offset, std::int32_t length, std::int64_t* windowOffset,
                         std::uint32_t* windowFilled, std::int32_t* dataOffset);
    bool IsLeafAtom(std::uint32_t type) const;
    bool GetAtomBodyOffset(std::uint32_t type, std::uint32_t* offset) const;

    // Deepest nesting of atom lists that is parsed; deeper files are refused.
    static constexpr std::int32_t MaxDepth = 32;
    // The largest atom that is read whole into the window.
    static constexpr std::int64_t MaxReadAtomSize = 256 << 20;

    bool mInUserData = false;
    bool mInSampleDescription = false;
    // Where the atoms of the timecode sample entry being parsed begin,
    // behind its 8-byte header: 26, or 28 in movies of the older layout.
    std::uint32_t mTimeCodeEntryBody = 26;
    std::int32_t mCurrentDepth = 0;
    std::int32_t mCurrentTrackId = 0;
    std::int32_t mCurrentSampleDescriptionIndex = 0;
    std::uint32_t mBlobDataFilled = 0;
    bool mSkipChunkOffsets = false;
    std::int64_t mBlobFileOffset = -1;
    std::int64_t mFileLength = -1;
    QemCore::Blob mBlob;
    FileData* mpFileData = nullptr;

private:
    struct Atom {
        const std::uint8_t* p = nullptr;
        std::int64_t size = 0;  // bytes of the atom that are available, header included
    };
    // Fetches the atom into the window: its bytes up to the end of the file.
    ReturnCode FetchAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size, const char* failText,
                         Atom* atom);
    bool TrackIdValid(const char* text, ReturnCode* rc);
    // Whether the movie atom at offset holds a movie extends atom ('mvex'),
    // which announces movie fragments.
    bool AnnouncesFragments(QemCore::Blob& blob, std::int64_t offset, std::int64_t size);

    ReturnCode ParseMvhdAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseTkhdAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseElstAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseMdhdAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseHdlrAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseMediaHeaderAtom(std::uint32_t type);
    ReturnCode ParseAlisAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseUrlAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseStsdAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseExtensionAtom(QemCore::Blob&, std::int64_t, std::int64_t, std::uint32_t type);
    ReturnCode ParseNameAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseChunkOffsetAtom(QemCore::Blob&, std::int64_t, std::int64_t, bool wide);
    // With the chunk offsets skipped: the table's entry count only.
    void ReadChunkOffsetCount(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseSttsAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseCttsAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseStszAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseStscAtom(QemCore::Blob&, std::int64_t, std::int64_t);
    ReturnCode ParseSyncAtom(QemCore::Blob&, std::int64_t, std::int64_t, bool partial);
    ReturnCode ParseUdtaItemAtom(QemCore::Blob&, std::int64_t, std::int64_t, std::uint32_t type);
    void ParseSoundDescription(SampleDescription& d, const std::uint8_t* e, std::int64_t n);
};

}  // namespace Native
}  // namespace QemQuickTime
