// OmekMxfAmt: the clip of Avid media (type "amtmxf", key "AMTMXF"): OP-Atom
// MXF clips that an AAF file describes, on a local disk, on shared storage or
// registered in Interplay, read through the Avid Media Toolkit layer
// (platform/sdk/amt). The clip does no file I/O of its own.
//
// A clip object serves video or audio, never both: with the option "audio"
// not 0 it is an audio clip, otherwise a video clip. A local or shared clip
// must be named "*.AAF" (or ".aaf") and have its properties sidecar beside
// it (the name up to its last '.' + "XML") holding "<audioBits>"; an
// Interplay clip (access settings in the "amt_" options) is found through
// its Interplay database path.
//
// Video frames come decoded (DNxHD, DV) or, with the codec bypassed, as the
// stored compressed frames of every supported family. Audio comes as
// interleaved 32-bit samples; the toolkit stores it per channel, one video
// frame of samples an edit unit. At most 16 audio tracks are read; a clip
// with more is refused.
//
// Writing: a clip created for writing checks its raster and rate, then on
// its first written frame or audio creates the Avid clip through the
// toolkit layer (local, shared storage or Interplay workflow), one video
// track and one track an audio channel. Compressed frames are written as
// they come, uncompressed DNxHD frames are encoded first. Audio is cached
// per edit unit and never written ahead of the video; an audio-only clip
// writes its audio as it comes. The destructor ends the clip.
#pragma once

#include "avidwebclient/AmtDrive.h"
#include "omek/avid/OmekMxfAmtCodec.h"
#include "omek/io/FrameReaderI.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekSound.h"
#include "omek/io/omek_io.h"
#include "platform/sdk/amt/amt.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OmekMxfAmt : public OmekIo, public OmekMxfAmtEncodeDecodeUnit, public Omek::FrameReaderI {
public:
    static constexpr int kMaxAudioTracks = 16;

    OmekMxfAmt();
    ~OmekMxfAmt() override;

    const char* GetTypeKey() override { return "AMTMXF"; }
    bool GetCapability(unsigned index, const char** line) override;
    bool GetVideoSubformat(char* out, int allocated) override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    int FrameDiskSize() override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    // One stored edit unit (the samples of one video frame) of every track,
    // interleaved as stored, with its layout in the sound's properties.
    bool GetAudioEditUnit(OmekSound& sound, int reserved, std::int64_t frame, int flags) override;

    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    bool SaveAudioFrames(std::int64_t position, int samples, int channels, int layout, const int* data,
                         int size) override;
    bool PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int second) override;
    // Ends the clip being written (EndWritingClip); false, with the clip's
    // error message saying why, when its files could not be finished (a
    // write the disk refused among them). A clip ended once ends with the
    // same result.
    bool EndWriting() override;

    // Loads the toolkit plug-ins once per process; true when they are loaded.
    static bool LoadPlugins();

    // Writes frames into the durations of an AAF of the toolkit: the
    // video's ContainerDuration and its Sequence and Source Clip, each sound
    // track's ContainerDuration (in samples) and its Sequence and Source
    // Clip, and the Material Package's pairs. Never writes past size.
    bool PatchAafDuration(unsigned char* buffer, std::int64_t size, std::int64_t frames);
    static bool PatchAafDurationValue(unsigned char* p, std::int64_t value);

    // Test seam: how a path is found to lie on ISIS storage (null: the
    // file-system check).
    static void SetIsisStorageCheck(bool (*check)(const std::string& path));

    // Write-side state that tests look at.
    std::int64_t VideoFramesWritten() const
    {
        std::lock_guard<std::mutex> guard(mWriteLock);
        return mVideoFramesWritten;
    }
    std::int64_t AudioUnitsWritten() const
    {
        std::lock_guard<std::mutex> guard(mWriteLock);
        return mAudioUnitsWritten;
    }
    int AudioCacheFilled() const
    {
        std::lock_guard<std::mutex> guard(mWriteLock);
        return mAudioCacheFilled;
    }
    std::int64_t TotalFrames() const { return mTotalFrames; }
    bool SharedStorage() const { return mSharedStorage; }
    const std::string& AafPath() const { return mAafPath; }
    const std::string& ReadWhileRecordAafPath() const { return mReadWhileRecordAafPath; }
    const std::string& InterplayDBPath() const { return mInterplayDBPath; }
    // A copy of the toolkit session (its two pointers).
    AmtSession Session() const { return mAmtSession; }

    // Read-side state that tests look at.
    const std::string& Properties() const { return mProperties; }
    bool Stored1440() const { return mStored1440; }
    int StartTcFrame() const { return mStartTcFrame; }
    bool DropFrame() const { return mDropFrame; }

private:
    bool OpenAmtClip();
    bool OpenVideo();
    bool OpenAudio();
    bool LoadEditUnit(std::int64_t unit, char* buffer, int allocated, int* filled);
    bool DecodeStored(const unsigned char* data, int size, char* buffer, int allocated, std::int64_t index);

    // The coded frames of the video track for the MPEG-2 decoder.
    int ReadFrame(std::int64_t frame, void* buffer, int bufferSize) override;
    std::int64_t GetFrameCount() override { return mVideoDuration; }
    int FieldMode() const override { return mFields; }
    // Encoder output: one frame each, written under the write lock.
    void WriteDnxhdData(int size, const std::uint8_t* data) override;
    void EncodeImageCallbackMpeg(const std::uint8_t* data, int size);
    // The AVC-Intra encoder's output: its 512-byte parameter-set block is
    // kept and written in front of the first frame.
    void AvcIntraCallBack(int size, const std::uint8_t* data) override;
    std::vector<std::uint8_t> mAvcHeader;
    bool AmtFailed(int code, const char* line);
    void CloseAll();

    // Writing.
    struct AudioEntry {
        std::int32_t samples = 0;
        unsigned char* data = nullptr;
        std::int32_t allocated = 0;
    };
    bool Create();
    bool AcceptSupportedRecordRequests();
    bool GetOutputPath(std::string& path);
    bool CheckISISFileSystemRestrictions(const std::string& path);
    bool CheckLocalAafFilePath(const std::string& folder);
    bool DetermineCreateInterplaySettings(const std::string& outputFolder, std::string& aafFolder);
    bool CreateAMTClip();
    bool CreateAMTTracks();
    // The files a clip's start may make (its AAF and properties sidecar, its
    // track files and the AAF's folder), noted before the toolkit makes the
    // clip with whether each was there already; a start that fails removes
    // those it made, so that no half a clip stays behind.
    void NoteStartFiles(const std::string& mediaBase, const std::string& aafPath);
    void RemoveStartFiles();
    bool WriteVideoFrame(const unsigned char* data, int size, bool lock);
    bool WriteAudioUnit(const unsigned char* blocks, int samples);
    bool FlushAudioCache();
    bool PlanarAudio(const int* data, int samples, int channels, unsigned char* out);
    bool ProcessAvidMetadata();
    bool TerminateAmtSession();
    bool EndWritingClip();

    AmtSession mAmtSession;
    awc::AmtDrive mAmtDrive;
    bool mVideoTrackOpen = false;
    bool mAudioTracksOpen = false;
    bool mFileOpen = false;
    // The end of a clip left the toolkit clip open on purpose (its AAF
    // folder was there already): nothing closes it afterwards.
    bool mLeaveAmtSessionOpen = false;
    bool mWritingEnded = false;  // EndWriting ended the clip being written
    bool mEndFailed = false;     // and that failed
    int mStoredWidth = -1;
    int mStoredHeight = -1;
    int mStartTcFrame = 0;
    bool mDropFrame = false;
    bool mStored1440 = false;
    std::int64_t mLastVideoSample = -1;
    std::int64_t mLastAudioSample[kMaxAudioTracks] = {};
    std::int64_t mVideoDuration = 0;
    std::int64_t mAudioUnits = 0;
    std::string mProperties;
    QemCore::Blob mScratch;
    OmekSoundProps mLastSoundProps;

    bool mHeaderCreated = false;
    bool mSharedStorage = false;
    std::int64_t mTotalFrames = 0;
    std::int64_t mVideoFramesWritten = 0;
    std::int64_t mAudioUnitsWritten = 0;
    std::int64_t mCreateTime = 0;
    std::int32_t mStartTimecode = -1;
    std::string mAafPath;
    std::string mReadWhileRecordAafPath;
    std::string mTempFolder;
    std::string mInterplayDBPath;
    struct StartFile {
        std::string path;
        bool folder = false;
        bool existed = false;
    };
    std::vector<StartFile> mStartFiles;
    mutable std::mutex mWriteLock;
    int mAudioCacheSize = 100;
    int mAudioCacheHead = 0;
    int mAudioCacheFilled = 0;
    std::unique_ptr<AudioEntry[]> mpAudioBuffer;
    std::vector<unsigned char> mAudioCache;
    std::vector<unsigned char> mAudioScratch;
};
