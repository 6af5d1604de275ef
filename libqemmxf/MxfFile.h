// The abstract MXF writer: one object writes one MXF file. Its owner
// configures it, hands it the essence types of the streams, creates the
// output file and feeds edit units from its own thread; the writer caches
// them and writes them from a write thread of its own, started by the
// first Write. The file structure is prepared by the write thread when the
// first complete edit unit is there, so that the essence sources can look
// at the first frame before the header is written. Writer flavours decide
// the structure by overriding the preparation phases.
//
// End of writing (the owner, in this order): StopWriteThread (sets the
// end-of-writing flag and joins the thread), hand over non-real-time
// metadata where the flavour takes it, FinalizeMxflibObjects, delete.
#pragma once

#include "libqemmxf/MxfEssenceType.h"
#include "libqemmxf/MxfFilePackage.h"
#include "libqemmxf/MxfMaterialPackage.h"
#include "libqemmxf/MxfPartition.h"
#include "libqemmxf/MxfStreamManagement.h"
#include "libqemmxf/QEMBodyWriter.h"
#include "libqemmxf/TimecodeComponents.h"
#include "qemcore/ProductVersion.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace QemMxf {

class MxfFile {
public:
    MxfFile();
    virtual ~MxfFile();
    MxfFile(const MxfFile&) = delete;
    MxfFile& operator=(const MxfFile&) = delete;

    // -- preparation and end phases (virtual, in slot order)
    // End of writing, after StopWriteThread: flushes the last essence,
    // completes the header metadata (durations, timecode breaks), writes
    // the footer, brings the header and (on request) the body partition
    // packs up to date and closes the file, which is closed in every case.
    // True when every step succeeded.
    virtual bool FinalizeMxflibObjects();
    // Fills the header partition model from the master partition of an
    // existing file (opened read-only and closed again).
    virtual bool ReadMetadata(const std::string& fileName);
    virtual bool InitTcComponents(double frameRate);
    // Non-real-time metadata text: refused by the core.
    virtual bool SetNrtMetadata(const std::string& text);
    virtual bool Prepare();
    virtual bool PrepareEssenceSources(const EditUnitData& video, const EditUnitData& audio, const EditUnitData& anc);
    virtual bool PrepareFileStructure() = 0;
    virtual bool PrepareBodyWriter();
    virtual bool PrepareIndexing() = 0;
    virtual bool GenerateMxflibObjects();

    // Rewrites the header partition in the finished file (in the bytes of
    // the one first written).
    bool UpdateHeaderPartition();
    // Rewrites every body partition pack of the finished file as closed and
    // complete with the footer position (generic stream partitions keep
    // their key).
    bool UpdateBodyPartitions();

    // -- configuration, before the first Write
    void SetFrameRate(double rate);
    // Takes the essence types (each may be null); deletes those set before.
    void SetEssenceTypes(MxfEssenceType* video, MxfEssenceType* audio, MxfEssenceType* anc, MxfEssenceType* tc);
    void SetEssenceTypeTimedText(MxfEssenceType* type);
    void SetEssenceTypeGenericStream(MxfEssenceType* type);
    void SetKagSize(mxflib::UInt32 size) { mKagSize = size; }
    void SetHeaderPadding(mxflib::UInt32 bytes) { mHeaderPadding = bytes; }
    void SetPartitionSize(mxflib::UInt32 bytes) { mPartitionSize = bytes; }
    void SetEditUnitsPerWrite(mxflib::Int32 count) { mEditUnitsPerWrite = count > 0 ? count : 1; }
    mxflib::Int32 GetEditUnitsPerWrite() const { return mEditUnitsPerWrite; }
    void SetTcGapTracking(bool value) { mTrackTcGaps = value; }
    bool GetTcGapTracking() const { return mTrackTcGaps; }
    void SetMaxTcGaps(mxflib::Int32 n) { mMaxTcGaps = n > 0 ? n : 1; }
    void SetPartitionDuration(double seconds) { mPartitionDuration = seconds; }
    void SetFullHeaderRewrite(bool value) { mFullHeaderRewrite = value; }
    void SetFooterUsesHeaderPadding(bool value) { mFooterUsesHeaderPadding = value; }
    void SetLegacyMode(bool value) { mLegacyMode = value; }
    void SetProductName(const std::string& name) { mProductName = name; }
    void SetVersionInfo(const QemCore::ProductVersion& version);
    bool PrepareInputStreamManager();
    bool Create(const std::string& fileName);
    // The bound of a Write that meets a full cache, as retries and the
    // pause between them (3000 and 5 ms, about 15 s): the call waits for
    // the write thread to give an edit unit back, at most retries x pause.
    void SetWriteRetries(int retries, std::chrono::milliseconds pause);

    // -- queries
    MxfPartition* GetHeaderPartition() const { return mpHeaderPartition.get(); }
    MxfEssenceType* GetEssenceTypeVideo() const { return mpEssenceSourceVideo.get(); }
    MxfEssenceType* GetEssenceTypeSound() const { return mpEssenceSourceSound.get(); }
    MxfEssenceType* GetEssenceTypeGenericStream() const { return mpEssenceTypeGenericStream.get(); }
    MxfEssenceType* GetEssenceTypeTimedText() const { return mpEssenceTypeTimedText.get(); }
    TimecodeComponents* GetTimecodeComponents() const { return mpTcComponents.get(); }
    // Edit units written; -1 without a cache.
    mxflib::Int32 GetEditUnitsWritten();
    const MxfParameterSet& GetParameterSet() const { return mParameterSet; }
    MxfParameterSet& ParameterSet() { return mParameterSet; }
    bool IsDirty() const { return mIsDirty; }
    const mxflib::UInt8* GetProductUid() const { return mProductUid; }

    // -- writing
    // Caches one piece of an edit unit (kind 1 video, 2 audio, 3 ANC, 4
    // timecode); 0 when cached, -1 on failure.
    mxflib::Int64 Write(const EditUnitData& rEditUnitData, EditUnitKind kind);
    // Sets the end-of-writing flag and joins a running write thread. False
    // (logged) when the thread failed or left edit units unwritten.
    bool StopWriteThread();
    // Sets the end-of-writing flag and wakes the write thread.
    void SetEndOfWriting();
    // Writes a timed-text document, or the payload of the generic stream of
    // a body SID, as one clip-wrapped element in a partition of its own
    // (a generic stream partition for the latter), from the owner's thread:
    // on a prepared file, after the edit units and before
    // FinalizeMxflibObjects, while no write thread runs. 1 when written,
    // -1 on failure.
    mxflib::Int64 WriteTimedText(const EditUnitData& rEditUnitData);
    mxflib::Int64 WriteGenericStream(const EditUnitData& rEditUnitData, mxflib::UInt32 bodySid);
    bool IsWriteThreadRunning() const { return mWriteThreadIsRunning; }

    // -- identification
    // A new Identification set for the header's new generation; empty on
    // failure.
    mxflib::MDObjectPtr BuildIdentification(const MxfTimeStamp& time);
    // The operating system as the Identification names it.
    static std::string PlatformText();
    // Test seam: the platform text of every writer from now on (a file
    // written on another machine then has the same bytes); empty gives the
    // system's back.
    static void SetFixedPlatformText(const std::string& text);

protected:
    // Helpers of the flavours' PrepareFileStructure; owned by the caller.
    MxfPartition* CreateHeaderPartition(mxflib::Int32 status, mxflib::Int32 finalStatus, bool writeMetadata,
                                        mxflib::Int64 kag);
    MxfPartition* CreateBasePartition(mxflib::Int32 status, mxflib::Int32 finalStatus, mxflib::Int64 kag);
    MxfPartition* CreateFooterPartition(mxflib::Int32 status, mxflib::Int32 finalStatus, bool writeMetadata,
                                        mxflib::Int64 kag);
    MxfMaterialPackage* CreateMaterialPackage(bool withTimecodeTrack);
    MxfFilePackage* CreateFilePackage(bool withTimecodeTrack);
    // The first essence type of video, sound and ANC that exists.
    MxfEssenceType* FirstEssenceType() const;

    // Called by GenerateMxflibObjects after the header's identification
    // and generation: objects a flavour adds to the header partition.
    virtual void AddHeaderObjects() {}
    // The body partitions take the header partition's filler and keep the
    // stream's state when the body-partition template takes over.
    bool mBodyKeepsHeaderFiller = false;

    static void WriteThread(MxfFile* pFile);
    void Run();
    bool WriteEditUnit();

    MxfParameterSet mParameterSet;
    std::unique_ptr<std::thread> mpWriteThread;
    std::atomic<bool> mEndOfWriting{false};
    std::atomic<bool> mWriteThreadIsRunning{false};
    // The write thread ended on a failure, or left edit units unwritten.
    std::atomic<bool> mWriteFailed{false};
    std::atomic<bool> mUnwrittenAtEnd{false};
    std::unique_ptr<MxfPartition> mpHeaderPartition;
    std::unique_ptr<MxfPartition> mpBasePartition;
    std::unique_ptr<MxfPartition> mpFooterPartition;
    mxflib::MXFFilePtr mpMXFFile;
    std::unique_ptr<mxflib::QEMBodyWriter> mpBodyWriter;
    std::unique_ptr<MxfEssenceType> mpEssenceSourceVideo;
    std::unique_ptr<MxfEssenceType> mpEssenceSourceSound;
    std::unique_ptr<MxfEssenceType> mpEssenceSourceAnc;
    std::unique_ptr<MxfEssenceType> mpEssenceTypeTc;
    std::unique_ptr<MxfEssenceType> mpEssenceTypeTimedText;
    std::unique_ptr<MxfEssenceType> mpEssenceTypeGenericStream;
    mxflib::EssenceSourcePtr mpSystemSource;
    std::unique_ptr<InputStreamManager> mpInputStreamManager;
    mxflib::Int32 mWrapping = 1;
    bool mIndexSharesWithMetadata = true;
    bool mEssenceSharesWithMetadata = true;
    bool mForceBer4 = true;
    bool mFullHeaderRewrite = true;
    bool mIsDirty = false;
    bool mTrackTcGaps = false;
    bool mLegacyMode = true;
    bool mFooterUsesHeaderPadding = false;
    mxflib::Int32 mMaxTcGaps = 1;
    mxflib::Int32 mEditUnitsPerWrite = 1;
    double mPartitionDuration = 10.0;
    std::string mCompanyName;
    std::string mProductName;
    mxflib::UInt32 mKagSize = 1;
    mxflib::UInt32 mHeaderPadding = 0;
    mxflib::UInt32 mPartitionSize = 0;
    QemCore::ProductVersion mVersionInfo;
    bool mHasVersionInfo = false;
    mxflib::UInt8 mProductUid[16] = {};
    std::unique_ptr<TimecodeComponents> mpTcComponents;
    std::mutex mCacheLock;
    // Under the cache lock: the write thread gave an edit unit back or
    // ended (a Write waiting on a full cache tries again); Write cached
    // data or the writing ends (a write thread with nothing to write goes
    // on).
    std::condition_variable mUnitFreed;
    std::condition_variable mDataCached;
    bool mWriterWaits = false;
    std::mutex mThreadStartLock;
    int mWriteRetries = 3000;
    std::chrono::milliseconds mWriteRetryPause{5};
};

} // namespace QemMxf
