// QemQuickTime::Native::Atomizer turns the native writer's state into the
// atoms of a movie: the sample data header ('wide', 'mdat'), the movie atom
// with one 'trak' per track, fillers, and the rebuilt bodies of 'mvhd',
// 'tkhd', 'mdhd' and 'elst' when durations are patched in place. It builds
// into buffers of the caller and does no file I/O. One Atomizer serves one
// metadata pass on one thread, over a snapshot of the writer's inputs and
// chunk layout; it reads the sample tables of a FileData that the caller
// keeps stable during the pass. Where patchable atoms lie is kept in its
// atom location table.
#pragma once

#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTNativeWriter.h"
#include "omek/quicktime/QTWriter.h"

#include <cstdint>
#include <vector>

namespace QemQuickTime {
namespace Native {

class Writer;

// A track as the native writer keeps it: the client's record and the
// writer's own state.
struct WriterInput : QemQuickTime::Writer::Input {
    WriterInput() = default;
    explicit WriterInput(const QemQuickTime::Writer::Input& input) : QemQuickTime::Writer::Input(input) {}

    std::int32_t mId = 0;
    double mTimeSpent = 0.0;
    std::int32_t mSampleTableBytesPerChunk = 0;
    std::int32_t mMediaSampleWritten = 0;
    std::int32_t mMediaSamplePassed = 0;
    bool mFixedChunking = true;
    std::int32_t mSamplesPerChunkLimit = 0;
    std::int32_t mMaxSampleSize = 0;
    double mAudioSamplesPerVideoFrame = 0.0;
    double mAudioSamplesPerChunk = 0.0;
    std::int32_t mVideoSamplesPerChunk = 0;
    bool mClosed = false;
    std::int32_t mGopStartIndex = 0;
    std::int32_t mGopType = 0;
    // The pixel aspect result of the last 'pasp' built for this track.
    PaspValues mPasp;
};

// Track kinds of the atom builder.
enum TrackKind : std::uint32_t {
    TrackKindVideo = 1,
    TrackKindSound = 2,
    TrackKindTimeCode = 0x746D6364,      // 'tmcd'
    TrackKindClosedCaption = 0x636C6370,  // 'clcp'
};

// Where a patchable atom lies in a movie atom and what it holds.
struct AtomLocation {
    std::int64_t mOffset = -1;  // from the start of the movie atom; -1: not written
    std::int32_t mBodyOffset = -1;
    std::int32_t mValueOffset = -1;
    std::int32_t mSize = 0;
    std::int32_t mAllocated = 0;
    std::int32_t mUsed = 0;
    std::int32_t mEntrySize = 0;
    std::int32_t mExtra = 0;
    std::uint32_t mCreationTime = 0;
    std::uint32_t mModificationTime = 0;
};

struct AtomLocationTable {
    AtomLocation mMvhd;
    AtomLocation mTkhd[TrackSlots], mElst[TrackSlots], mMdhd[TrackSlots], mStts[TrackSlots], mStsz[TrackSlots],
        mStsc[TrackSlots], mCo64[TrackSlots], mStss[TrackSlots], mStps[TrackSlots], mSdtp[TrackSlots],
        mCtts[TrackSlots], mCslg[TrackSlots];
};

// What an Atomizer copies from the writer.
struct AtomizerState {
    std::vector<WriterInput> mInputs;
    const FileData* mpFileData = nullptr;
    Encoder* mpEncoder = nullptr;
    bool mITunes = false;
    std::int32_t mLongestTrackId = 0;
    std::int32_t mVideoIds[QEM_QUICKTIME_TRACK_LIMIT] = {};
    std::int32_t mNextInputId = 1;
    std::int32_t mInterleaveGroupSize = 0;
    std::int32_t mChunkSize[TrackSlots] = {};
    std::int32_t mChunkGroupOffset[TrackSlots] = {};
    std::int32_t mHighestChunkIndex[TrackSlots] = {};
    bool mWriteForcedCbr = false;
};

class Atomizer {
public:
    // A snapshot of the state; every input's mPath becomes path.
    Atomizer(const AtomizerState& state, const std::string& path, std::int32_t reservedFrames,
             std::int32_t durationFrames);
    Atomizer(const Writer& writer, const std::string& path, std::int32_t reservedFrames,
             std::int32_t durationFrames);

    // The dispatcher: builds the atom of type at buffer + offset with the
    // variable parameters of its kind (track id, parent type, ...).
    ReturnCode CreateAtom(std::uint8_t* buffer, std::int32_t offset, std::uint32_t type, std::uint32_t kind,
                          std::int32_t* size, const std::vector<std::int64_t>& parameters);

    ReturnCode CreateWideAtom(std::uint8_t* buffer, std::int32_t* size);
    ReturnCode CreateMdatAtom(std::uint8_t* buffer, std::int32_t* size);
    ReturnCode CreateMoovAtom(std::uint8_t* buffer, std::int32_t* size, std::int32_t atomSize, bool temporary);
    ReturnCode CreateMvhdAtom(std::uint8_t* buffer, std::int32_t* size, std::int64_t offset);
    ReturnCode CreateUdtaAtom(std::uint8_t* buffer, std::int32_t* size, std::uint32_t parentType,
                              std::int32_t trackId, const std::uint32_t* childTypes, std::int32_t childCount);
    ReturnCode CreateSkipAtom(std::uint8_t* buffer, std::int32_t* size, std::int64_t requestedSize);
    ReturnCode CreateTrakAtom(std::uint8_t* buffer, std::int32_t* size, std::int64_t offset, std::int32_t trackId);

    std::int32_t GetTrackVirtualChunkCount(std::int32_t trackId, bool fromParsedFile);
    std::int32_t GetTrackExpectedMetadataSize(std::int32_t trackId);

    ReturnCode UpdateMvhdAtom(std::uint8_t* out, std::int32_t* size, AtomLocation& record, std::int32_t allocated);
    ReturnCode UpdateTkhdAtom(std::uint8_t* out, std::int32_t* size, AtomLocation& record, std::int32_t allocated,
                              std::int32_t trackId);
    ReturnCode UpdateElstAtom(std::uint8_t* out, std::int32_t* size, AtomLocation& record, std::int32_t allocated,
                              std::int32_t trackId);
    ReturnCode UpdateMdhdAtom(std::uint8_t* out, std::int32_t* size, AtomLocation& record, std::int32_t allocated,
                              std::int32_t trackId);

    ReturnCode FindInput(std::int32_t id, WriterInput** ppInput);
    // The same, tracing failure with the caller's text when the track is not found.
    ReturnCode FindInput(std::int32_t id, WriterInput** ppInput, const char* failure);
    std::int32_t GetEffectiveMovieTimeScale();
    std::int32_t GetTrackVirtualSampleCount(const WriterInput& input, bool fromParsedFile);
    std::int32_t GetTrackReservedChunkCount(const WriterInput& input, bool fromParsedFile);
    std::int32_t GetTrackSampleCount(const WriterInput& input, bool fromParsedFile);
    std::int32_t GetTrackDuration(const WriterInput& input);
    std::int32_t GetTrackMediaDuration(const WriterInput& input);

    const AtomLocationTable& Locations() const { return mLocations; }
    AtomLocationTable& Locations() { return mLocations; }

    // Chunk offsets go into 'co64' (the sidecar movie).
    bool mSidecar = false;

private:
    std::int32_t GetTrackVirtualChunkCount(const WriterInput& input, bool fromParsedFile);
    double GetSampleRate(const WriterInput& input) const;
    double GetVideoRate();
    double GetChunkSampleRate(const WriterInput& input) const;
    std::uint32_t Now() const;
    bool Parsed() const { return mFileData->mIsParsedFile; }

    ReturnCode CreateTkhdAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id,
                              std::uint32_t kind);
    ReturnCode CreateEdtsAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id);
    ReturnCode CreateElstAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id);
    ReturnCode CreateMdiaAtom(std::uint8_t* b, std::uint32_t kind, std::int32_t* size, std::int64_t offset,
                              std::int32_t id);
    ReturnCode CreateMdhdAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id);
    ReturnCode CreateMinfAtom(std::uint8_t* b, std::uint32_t kind, std::int32_t* size, std::int64_t offset,
                              std::int32_t id);
    ReturnCode CreateStblAtom(std::uint8_t* b, std::uint32_t kind, std::int32_t* size, std::int64_t offset,
                              std::int32_t id);
    ReturnCode CreateHdlrAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id, std::uint32_t component,
                              std::uint32_t subtype, std::uint32_t manufacturer);
    ReturnCode CreateGmhdAtom(std::uint8_t* b, std::uint32_t kind, std::int32_t* size, std::int32_t id);
    ReturnCode CreateTmcdAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id, std::uint32_t parent);
    ReturnCode CreateAlisAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id);
    ReturnCode CreateStsdAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id);
    ReturnCode CreateImageSampleDescriptionAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id);
    ReturnCode CreateSoundSampleDescriptionAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id);
    ReturnCode CreateColrAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id);
    ReturnCode CreateFielAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id);
    ReturnCode CreatePaspAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id);
    ReturnCode CreateClapAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id);
    ReturnCode CreateExtensionAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id, std::uint32_t type);
    ReturnCode CreateChanAtom(std::uint8_t* b, std::int32_t* size, std::int32_t id);
    ReturnCode CreateSttsAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id);
    ReturnCode CreateCttsAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id);
    ReturnCode CreateCslgAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id);
    ReturnCode CreateSyncAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id,
                              bool partial);
    ReturnCode CreateSdtpAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id);
    ReturnCode CreateStscAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id);
    ReturnCode CreateStszAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id);
    ReturnCode CreateStcoAtom(std::uint8_t* b, std::int32_t* size, std::int64_t offset, std::int32_t id,
                              std::uint32_t type);
    // Common checks of the tables that reserved sidecar movies cannot hold.
    ReturnCode CheckReorderTable(const char* name, std::int32_t id);

    AtomizerState mState;
    const FileData* mFileData;
    std::int32_t mReservedFrames;
    std::int32_t mDurationFrames;
    AtomLocationTable mLocations;
};

}  // namespace Native
}  // namespace QemQuickTime
