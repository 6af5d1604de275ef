/*
 * Builds an OP1a file in four phases, run in the order sources, file structure, body writer,
 * indexing. The first picks frame or clip wrapping from the kinds of essence present. The second
 * makes the partitions and packages and ties each material-package track to its file-package
 * track. The third reads the essence tracks back from the file package, makes one body stream of
 * them and may add a system item. The last picks the index type and gives the stream an index
 * manager. mWrapping, mForceBer4, mpBodyStream and the stream IDs in mParameterSet carry decisions
 * from one phase to the next.
 */
#include "libqemmxf/MxfFileOp1a.h"

#include "libqemmxf/MxfLog.h"
#include "platform/mxflib/Klv.h"

#include <new>

namespace QemMxf {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_file_op1a_classes";

const mxflib::UInt8 kOp1aLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                      0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00};
// The ST 436 ANC data element, written under this key as it is.
const mxflib::UInt8 kAncElementKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                          0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01};

// The values index kFunctions in CreateEssenceTrack, so the two orders must agree.
enum TrackKind { KindPicture, KindSound, KindData };

// Bytes of a BER length of value as the generic-container writer codes it.
mxflib::UInt32 BerSize(mxflib::UInt64 value, bool forceBer4)
{
    // A forced length takes four bytes even for a small value, so 57 counts 4 here and 1 without
    // the flag.
    if (forceBer4)
        return 4;
    if (value < 0x80)
        return 1;
    // Long form: one leading byte, then one for each significant byte of the value. 200 gives 2
    // and 70000, which needs three bytes, gives 4.
    mxflib::UInt32 n = 1;
    for (mxflib::UInt64 v = value; v; v >>= 8)
        ++n;
    return n;
}

} // namespace

MxfFileOp1a::MxfFileOp1a() = default;

MxfFileOp1a::~MxfFileOp1a() = default;

// Copies the 16 bytes, so the caller's buffer may go afterwards. PrepareFileStructure reads the
// copy when it makes the file package, and a later call no longer reaches that package.
void MxfFileOp1a::SetMaterialId(const mxflib::UInt8* id16)
{
    if (!id16)
        return;
    for (int i = 0; i < 16; ++i)
        mMaterialId[i] = id16[i];
    mHasMaterialId = true;
}

mxflib::UInt8 MxfFileOp1a::CombineMaterialTypes(mxflib::UInt8 a, mxflib::UInt8 b)
{
    // The range test comes before the mixed test, so 4 with 13 gives 15 and not 13.
    if (a < 5 || a > 13 || b < 5 || b > 13)
        return 15;
    // The classes are 5 to 6, 7 to 9, 10 to 12, and 13 by itself.
    auto cls = [](mxflib::UInt8 t) { return t <= 6 ? 1 : t <= 9 ? 2 : t <= 12 ? 3 : 4; };
    // 7 and 10 count as mixed even beside their own class: 7 with 8 gives 13, and so does 7 with
    // 7. What is left is two codes of one class, so 5 with 5 gives 6, 8 with 9 gives 9 and 11 with
    // 12 gives 12.
    if (a == 13 || b == 13 || cls(a) != cls(b) || a == 7 || b == 7 || a == 10 || b == 10)
        return 13;
    return cls(a) == 1 ? 6 : cls(a) == 2 ? 9 : 12;
}

// Settles the wrapping and the sound edit rate before the base class prepares the sources. The
// choice depends on which picture and data source objects exist at the time of the call, so the
// owner must have set them by then.
bool MxfFileOp1a::PrepareEssenceSources(const EditUnitData& video, const EditUnitData& audio, const EditUnitData& anc)
{
    if (mpEssenceSourceVideo || mpEssenceSourceAnc) {
        mWrapping = 1;
        // Frame wrapping puts the sound of one edit unit beside its picture or data, so sound has
        // to run at the file's edit rate. A sound rate set earlier is overwritten.
        mParameterSet.mSoundEditRate = mParameterSet.mEditRate;
    } else {
        mWrapping = 2;
        // A zero numerator means that no rate was set. Sound alone then counts in samples at 48000
        // a second, while a rate the owner chose stays.
        if (mParameterSet.mSoundEditRate.Numerator == 0)
            mParameterSet.mSoundEditRate = mxflib::Rational(48000, 1);
    }
    return MxfFile::PrepareEssenceSources(video, audio, anc);
}

// Makes a file-package track that holds the source and descriptor, and a material-package track
// whose source clip points at it. The three public creators differ only in the kind they pass.
// Until AddTrack takes them, both tracks belong to local unique_ptrs, so an early return frees
// them.
bool MxfFileOp1a::CreateEssenceTrack(int kind, MxfMaterialPackage* pMatPackage, MxfFilePackage* pFilePackage,
                                     const mxflib::MDObjectPtr& pDescriptor,
                                     const mxflib::EssenceSourcePtr& pEssenceSource)
{
    static const char* const kFunctions[3] = {"QemMxf::MxfFileOp1a::CreatePictureEssenceTrack",
                                              "QemMxf::MxfFileOp1a::CreateSoundEssenceTrack",
                                              "QemMxf::MxfFileOp1a::CreateDataEssenceTrack"};
    const char* const kFunction = kFunctions[kind];
    if (!pMatPackage || !pFilePackage || !pDescriptor || !pEssenceSource) {
        QEMMXF_ERROR(kFunction, "!pMatPackage || !pFilePackage || !pDescriptor || !pEssenceSource");
        return false;
    }
    std::unique_ptr<MxfTrack> fp;
    std::unique_ptr<MxfTrack> mp;
    if (kind == KindPicture) {
        fp.reset(new (std::nothrow) MxfFpPictureEssenceTrack(pEssenceSource, pDescriptor));
        if (!fp) {
            QEMMXF_ERROR(kFunction, "new MxfFPPictureEssenceTrack() failed");
            return false;
        }
        mp.reset(new (std::nothrow) MxfMpPictureEssenceTrack());
        if (!mp) {
            QEMMXF_ERROR(kFunction, "new MxfMpPictureEssenceTrack() failed");
            return false;
        }
        mp->SetName("MP Picture track");
    } else if (kind == KindSound) {
        fp.reset(new (std::nothrow) MxfFpSoundEssenceTrack(pEssenceSource, pDescriptor));
        if (!fp) {
            QEMMXF_ERROR(kFunction, "new MxfFpSoundEssenceTrack() failed");
            return false;
        }
        mp.reset(new (std::nothrow) MxfMpSoundEssenceTrack());
        if (!mp) {
            QEMMXF_ERROR(kFunction, "new MxfMpSoundEssenceTrack() failed");
            return false;
        }
        mp->SetName("MP sound track");
    } else {
        fp.reset(new (std::nothrow) MxfFpDataEssenceTrack(pEssenceSource, pDescriptor));
        if (!fp) {
            QEMMXF_ERROR(kFunction, "new MxfFpDataEssenceTrack() failed");
            return false;
        }
        mp.reset(new (std::nothrow) MxfMpDataEssenceTrack());
        if (!mp) {
            QEMMXF_ERROR(kFunction, "new MxfMpDataEssenceTrack() failed");
            return false;
        }
    }
    // The packages own the tracks from here on, and the raw pointers serve only to link the two.
    // The casts hold because the branches above make only tracks of these two families.
    auto* fpTrack = static_cast<MxfFpTrack*>(pFilePackage->AddTrack(std::move(fp)));
    auto* mpTrack = static_cast<MxfMpTrack*>(pMatPackage->AddTrack(std::move(mp)));
    MxfMpSourceClip* clip = mpTrack ? mpTrack->GetComponent<MxfMpSourceClip>(0) : nullptr;
    // A material track that already has a source clip keeps it, and a clip is added only where
    // there is none.
    if (!clip && mpTrack)
        clip = static_cast<MxfMpSourceClip*>(
            mpTrack->AddComponent(std::unique_ptr<MxfComponent>(new (std::nothrow) MxfMpSourceClip())));
    if (!fpTrack || !clip) {
        QEMMXF_ERROR(kFunction, kind == KindPicture ? "new MxfMpSourceClip failed" : "new MxfMpSourceClip() failed");
        return false;
    }
    // This link is what makes the material package play the file package's essence. Without it the
    // clip would refer to no track.
    clip->SetFpTrack(fpTrack);
    return true;
}

bool MxfFileOp1a::CreatePictureEssenceTrack(MxfMaterialPackage* m, MxfFilePackage* f, const mxflib::MDObjectPtr& d,
                                            const mxflib::EssenceSourcePtr& s)
{
    return CreateEssenceTrack(KindPicture, m, f, d, s);
}

bool MxfFileOp1a::CreateSoundEssenceTrack(MxfMaterialPackage* m, MxfFilePackage* f, const mxflib::MDObjectPtr& d,
                                          const mxflib::EssenceSourcePtr& s)
{
    return CreateEssenceTrack(KindSound, m, f, d, s);
}

bool MxfFileOp1a::CreateDataEssenceTrack(MxfMaterialPackage* m, MxfFilePackage* f, const mxflib::MDObjectPtr& d,
                                         const mxflib::EssenceSourcePtr& s)
{
    return CreateEssenceTrack(KindData, m, f, d, s);
}

// Makes the partitions, both packages and their tracks, then fills in the parameters that the
// later phases read. It needs the essence sources in place, and a false return can leave a partly
// built header partition behind.
bool MxfFileOp1a::PrepareFileStructure()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1a::PrepareFileStructure";
    return Guarded(kSource, kFunction, [&] {
        // Header and base partition get the same number, 3 for version 2004 and 1 for any other.
        const mxflib::Int32 first = mParameterSet.mMxfVersion == 2004 ? 3 : 1;
        mpHeaderPartition.reset(CreateHeaderPartition(first, 4, true, mKagSize));
        if (!mpHeaderPartition) {
            QEMMXF_ERROR(kFunction, "CreateHeaderPartition() failed");
            return false;
        }
        mpHeaderPartition->SetPadding(mHeaderPadding);
        // Cleared first, so that a repeated call with mNoBasePartition set does not keep the
        // partition of the call before.
        mpBasePartition.reset();
        if (!mNoBasePartition) {
            mpBasePartition.reset(CreateBasePartition(first, 0, mKagSize));
            if (!mpBasePartition) {
                QEMMXF_ERROR(kFunction, "CreateBasePartition() failed");
                return false;
            }
        }
        MxfMetadata* metadata = mpHeaderPartition->GetMetadata();
        if (!metadata) {
            QEMMXF_ERROR(kFunction, "!p_metadata");
            return false;
        }
        std::unique_ptr<MxfMaterialPackage> material(CreateMaterialPackage(true));
        if (!material) {
            QEMMXF_ERROR(kFunction, "CreateMaterialPackage() failed");
            return false;
        }
        // The plain pointer is taken before the move, because the metadata owns the package
        // afterwards while the track creators still need it. The file package below is handled the
        // same way.
        MxfMaterialPackage* mp = material.get();
        metadata->SetMaterialPackage(std::move(material));
        std::unique_ptr<MxfFilePackage> file(CreateFilePackage(true));
        if (!file) {
            QEMMXF_ERROR(kFunction, "CreateFilePackage() failed");
            return false;
        }
        if (mHasMaterialId)
            file->SetMaterialId(mMaterialId);
        MxfFilePackage* fp = file.get();
        metadata->AddFilePackage(std::move(file));
        metadata->SetPrimaryPackage(mp);
        // Tracks are added in the order picture, sound, data. PrepareBodyWriter takes the first
        // file-package track with a source as the stream's main source, so this order also decides
        // which essence leads the body.
        if (mpEssenceSourceVideo) {
            if (mpEssenceSourceVideo->GetTrackCount() != 1) {
                QEMMXF_ERROR(kFunction, "Only one video track is supported");
                return false;
            }
            if (!CreatePictureEssenceTrack(mp, fp, mpEssenceSourceVideo->GetDescriptor(0),
                                           mpEssenceSourceVideo->GetSourcePtr(0)))
                return false;
        }
        if (mpEssenceSourceSound) {
            for (int i = 0; i < mpEssenceSourceSound->GetTrackCount(); ++i) {
                const std::size_t n = static_cast<std::size_t>(i);
                if (!CreateSoundEssenceTrack(mp, fp, mpEssenceSourceSound->GetDescriptor(n),
                                             mpEssenceSourceSound->GetSourcePtr(n)))
                    return false;
            }
        }
        if (mpEssenceSourceAnc) {
            if (mpEssenceSourceAnc->GetTrackCount() != 1) {
                QEMMXF_ERROR(kFunction, "Only one data track is supported");
                return false;
            }
            if (!CreateDataEssenceTrack(mp, fp, mpEssenceSourceAnc->GetDescriptor(0),
                                        mpEssenceSourceAnc->GetSourcePtr(0))) {
                QEMMXF_ERROR(kFunction, "CreateDataEssenceTrack() failed");
                return false;
            }
        }
        mParameterSet.mOperationalPatternKind = 2;
        mParameterSet.mOperationalPattern.reset(new (std::nothrow) mxflib::UL(kOp1aLabel));
        if (!mParameterSet.mOperationalPattern) {
            QEMMXF_ERROR(kFunction, "new UL( MXFOP1a_UL ) failed");
            return false;
        }
        // Counts kinds of essence, not tracks. Eight sound tracks alone give 1 and keep the
        // label's 0x01 in byte 14, while one picture and one sound track give 2 and change it to
        // 0x09.
        const int kinds = (mpEssenceSourceVideo ? 1 : 0) + (mpEssenceSourceSound ? 1 : 0) + (mpEssenceSourceAnc ? 1 : 0);
        if (kinds > 1)
            mParameterSet.mOperationalPattern->Value()[14] = 0x09;
        // The body writer, its stream and the index manager all take their IDs from here, so this
        // phase must come before theirs. The two values differ because essence and index are
        // separate streams of the file.
        mParameterSet.mBodySID = 1;
        mParameterSet.mIndexSID = 2;
        mParameterSet.mCreationTime = CurrentTimeStamp();
        // A rounded rate of 25 and a duration of 10 give an interval of 250. The cast drops any
        // fraction.
        mParameterSet.mPartitionInterval =
            static_cast<mxflib::Int32>(mParameterSet.mRoundedFrameRate * mPartitionDuration);
        mFullHeaderRewrite = true;
        // StreamBytesPerEditUnit uses this flag to size the system item's length field, so it has
        // to match what is written.
        mForceBer4 = mpEssenceSourceVideo != nullptr;
        return true;
    });
}

// Turns the file package's essence tracks into one body stream: the first becomes the main source,
// the others sub-streams, and the optional system item joins last. It relies on the packages and
// stream IDs from PrepareFileStructure.
bool MxfFileOp1a::PrepareBodyWriter()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1a::PrepareBodyWriter";
    return Guarded(kSource, kFunction, [&] {
        // The base class goes first because the steps below use mpBodyWriter.
        if (!MxfFile::PrepareBodyWriter()) {
            QEMMXF_ERROR(kFunction, "MxfFile::CreateBodyWriter() failed");
            return false;
        }
        MxfMetadata* metadata = mpHeaderPartition ? mpHeaderPartition->GetMetadata() : nullptr;
        if (!metadata) {
            QEMMXF_ERROR(kFunction, "!p_file_package");
            return false;
        }
        const std::vector<MxfFilePackage*> packages = metadata->GetFilePackages();
        if (packages.empty()) {
            QEMMXF_ERROR(kFunction, "No file package found.");
            return false;
        }
        if (packages.size() > 1)
            QEMMXF_ERROR(kFunction, "Found more than one file package. Will only use the first one.");
        MxfFilePackage* package = packages[0];
        MxfFpTrack* primary = nullptr;
        std::vector<MxfFpTrack*> secondary;
        for (MxfFpTrack* track : package->GetTracks<MxfFpTrack>()) {
            // Tracks without an essence source have nothing to write and take no part in the
            // stream.
            if (!track->GetMxfEssenceSource())
                continue;
            if (!primary)
                primary = track;
            else
                secondary.push_back(track);
        }
        if (!primary) {
            QEMMXF_ERROR(kFunction, "!p_primary_essence_track");
            return false;
        }
        // A clip-wrapped stream carries one clip element: the body writer
        // writes the main source only, so further tracks would be lost.
        if (mWrapping == 2 && !secondary.empty()) {
            QEMMXF_ERROR(kFunction, "Clip wrapping writes one essence track only");
            return false;
        }
        mxflib::BodyStreamPtr stream(new (std::nothrow)
                                         mxflib::BodyStream(mParameterSet.mBodySID, primary->GetEssenceSource()));
        if (!stream) {
            QEMMXF_ERROR(kFunction, "!p_body_stream");
            return false;
        }
        SetStreamWrapType(stream, mWrapping);
        if (mWrapping == 2)
            mpBodyWriter->SetFastClipWrap(true);
        // The stream is added before it is selected, since the selection names it by its body SID.
        if (!mpBodyWriter->QEMAddStream(stream) || !mpBodyWriter->QEMSetStream(mParameterSet.mBodySID)) {
            QEMMXF_ERROR(kFunction, "mpBodyWriter->QEMAddStream() failed");
            return false;
        }
        // Kept only once the writer has accepted the stream. PrepareIndexing finds it here and
        // fails if it is null.
        mpBodyStream = stream;
        const mxflib::GCWriterPtr& gc = stream->GetGCWriter();
        primary->SetStreamIndex(0);
        // The track number comes from the container element registered for the source, which ties
        // the metadata track to its essence in the body. Without a container writer it is 0.
        primary->SetTrackNumber(gc ? gc->GetTrackNumber(gc->GetElementID(primary->GetEssenceSource().get())) : 0);
        mxflib::Int32 index = 1;
        for (MxfFpTrack* track : secondary) {
            const mxflib::EssenceSourcePtr& source = track->GetEssenceSource();
            stream->AddSubStream(source);
            const mxflib::UInt8 item = source->GetGCEssenceType();
            if (gc) {
                // Data items get the fixed ANC key as it stands. Other sources are registered by
                // item and element type, and the container writer forms their key.
                if (item == 0x07 || item == 0x17) {
                    const int id = gc->AddFixedKeyElement(source.get(), mxflib::UL(kAncElementKey));
                    if (mAncWriteOrder)
                        gc->SetWriteOrder(id, 0x05);
                } else {
                    gc->AddEssenceElement(source.get(), item, source->GetGCElementType());
                }
            }
            // Index 0 belongs to the main source, so the sub-streams count from 1 in the order
            // they were added.
            track->SetStreamIndex(index++);
        }
        // A second pass, so that the numbers are read only after the elements of all secondary
        // tracks are registered.
        for (MxfFpTrack* track : secondary)
            track->SetTrackNumber(gc ? gc->GetTrackNumber(gc->GetElementID(track->GetEssenceSource().get())) : 0);
        if (mParameterSet.mWriteSystemItem && mParameterSet.mSystemItemLabel) {
            std::shared_ptr<mxflib::SystemSource> system(new (std::nothrow) mxflib::SystemSource(
                mParameterSet.mEditRate, *mParameterSet.mSystemItemLabel, mParameterSet.mDropFrame));
            // Without memory for the system source the error is logged and the file goes on with
            // no system item. A failed UMID or a failed join below ends the phase instead.
            if (!system) {
                QEMMXF_ERROR(kFunction, "new SystemSource() failed");
            } else {
                system->SetEssenceKinds(mpEssenceSourceVideo != nullptr, mpEssenceSourceSound != nullptr,
                                        mpEssenceSourceAnc != nullptr);
                mpSystemSource = system;
                MxfMaterialPackage* material = metadata->GetMaterialPackage();
                if (mMakeUmid && material) {
                    // A UMID the material package already has is used unchanged; the type and byte
                    // 11 are touched only for one made here.
                    if (!material->GetUmid()) {
                        // 0x0F and 0 mean that the file package has no usable type yet, so one is
                        // worked out from all file packages.
                        if (package->GetMaterialType() == 0x0F || package->GetMaterialType() == 0) {
                            mxflib::UInt8 type = 0;
                            for (std::size_t i = 0; i < packages.size(); ++i) {
                                const mxflib::UInt8 t = packages[i]->UpdateMaterialType();
                                // The first package's type is taken as it is and each further one
                                // is combined with the result so far. Types 5 and 8 give 13, and a
                                // third package of type 6 leaves it at 13.
                                type = i == 0 ? t : CombineMaterialTypes(type, t);
                            }
                            material->SetMaterialType(type);
                        }
                        if (!material->MakeUmid()) {
                            QEMMXF_ERROR(kFunction, "MakeUmid() failed");
                            return false;
                        }
                        // Sets the low four bits of byte 11 and keeps the high four, so 0x21
                        // becomes 0x2F.
                        if (mParameterSet.mOnTheFlyCreation)
                            material->GetUmid()->Value()[11] |= 0x0F;
                    }
                    // The material package has a UMID at this point: it either had one before or
                    // MakeUmid has just succeeded.
                    system->SetUMID(material->GetUmid()->GetValue());
                }
                // The join comes after the kinds and the UMID are set, and before PrepareIndexing,
                // which adds up the sizes of the stream's sources.
                if (!system->AddToStream(stream)) {
                    QEMMXF_ERROR(kFunction, "the system item could not join the body stream");
                    return false;
                }
            }
        }
        return true;
    });
}

// Adds up the size of one content package as it lies in the file. The result must match the
// written bytes exactly, because a constant-size index finds edit unit n by multiplying. 0 means
// that no constant size is known.
mxflib::UInt32 MxfFileOp1a::StreamBytesPerEditUnit(const mxflib::BodyStreamPtr& stream)
{
    const std::vector<mxflib::EssenceSourcePtr>& sources = stream->GetSources();
    if (sources.empty())
        return 0;
    // The clip has one key and length for all of its essence, so an edit unit is essence bytes
    // alone.
    if (mWrapping == 2)
        return sources[0]->GetBytesPerEditUnit(1);
    // A grid of 0 or 1 both mean no alignment.
    const mxflib::UInt32 kag = mKagSize > 1 ? mKagSize : 1;
    mxflib::UInt64 total = 0;
    for (const mxflib::EssenceSourcePtr& source : sources) {
        const bool system = source->GetGCEssenceType() == 0x04 || source->GetGCEssenceType() == 0x14;
        // A source's bytes per edit unit are those of its whole KLV element
        // (key and length included); a system item's size is its value's.
        const mxflib::UInt64 value = system ? source->GetEssenceDataSize() : source->GetBytesPerEditUnit(1);
        // One source of unknown size makes the whole sum unknown, so the partial total is dropped.
        if (!value)
            return 0;
        // With a forced length a system value of 57 bytes counts 16 + 4 + 57 = 77.
        total += system ? 16 + BerSize(value, mForceBer4) + value : value;
        if (kag > 1) {
            // Fill up to the next grid line. With a grid of 512, a total of 1000 leaves a gap of
            // 24 and becomes 1024. The outer modulo turns a full grid step into 0 when the total
            // is already aligned.
            mxflib::UInt64 gap = (kag - total % kag) % kag;
            // A fill item needs a 16-byte key and at least one length byte, so a gap below 17
            // cannot hold one and grows by whole grid steps. A total of 1014 leaves 10, which
            // becomes 522 and gives 1536.
            while (gap && gap < 17)
                gap += kag;
            total += gap;
        }
    }
    return static_cast<mxflib::UInt32>(total);
}

void MxfFileOp1a::CreateIndexManager(const mxflib::BodyStreamPtr& stream, mxflib::UInt32 cbrBytes)
{
    stream->SetIndexSID(mParameterSet.mIndexSID);
    // The index counts in the main source's edit units, which for clip-wrapped sound need not be
    // the file's frame rate. The file's rate serves only when there is no main source.
    mxflib::EssenceSourcePtr main = stream->GetSource();
    mxflib::IndexManagerPtr manager = std::make_shared<mxflib::IndexManager>(
        mParameterSet.mBodySID, mParameterSet.mIndexSID, main ? main->GetEditRate() : mParameterSet.mEditRate);
    manager->SetEditUnitByteCount(cbrBytes);
    stream->SetIndexManager(manager);
    if (mpEssenceSourceVideo)
        if (MxfEssenceSource* source = mpEssenceSourceVideo->GetEssenceSource(0))
            source->SetIndexManager(manager);
}

// Chooses the index tables from the first essence type and the wrapping. It runs after
// PrepareBodyWriter, since it needs both the writer and the stream.
bool MxfFileOp1a::PrepareIndexing()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1a::PrepareIndexing";
    return Guarded(kSource, kFunction, [&] {
        MxfEssenceType* indexSource = FirstEssenceType();
        if (!indexSource || !mpBodyWriter) {
            QEMMXF_ERROR(kFunction, "!p_index_source_essence || !mpBodyWriter");
            return false;
        }
        mxflib::BodyStreamPtr stream = FindBodyStream();
        if (!stream) {
            QEMMXF_ERROR(kFunction, "!p_body_stream");
            return false;
        }
        mxflib::UInt32 cbrBytes = 0;
        if (indexSource->IsCbr()) {
            // Constant-rate essence that reports 0 bytes per edit unit gets no index type here,
            // and its count stays 0.
            if (indexSource->GetBytesPerEditUnit(1) != 0) {
                cbrBytes = StreamBytesPerEditUnit(stream);
                // Frame wrapping asks for the constant-size index in header and footer. Clip
                // wrapping asks for the header, where the isolated settings choose between two
                // separate placements.
                if (mWrapping == 1)
                    stream->SetIndexType(mxflib::BodyStream::StreamIndexCBRHeader |
                                         mxflib::BodyStream::StreamIndexCBRFooter);
                else if (mParameterSet.mIsolatedIndex)
                    stream->SetIndexType(mParameterSet.mIsolatedCbrIndex
                                             ? mxflib::BodyStream::StreamIndexCBRIsolated
                                             : mxflib::BodyStream::StreamIndexCBRHeaderIsolated);
                else
                    stream->SetIndexType(mxflib::BodyStream::StreamIndexCBRHeader);
            }
        } else if (stream->GetSource() && stream->GetSource()->CanIndex()) {
            // Essence of varying size gets its index spread through the file, provided that the
            // main source can index at all.
            stream->SetIndexType(mParameterSet.mIsolatedIndex ? mxflib::BodyStream::StreamIndexSprinkledIsolated
                                                              : mxflib::BodyStream::StreamIndexSprinkled);
        }
        // The manager is made in each case that gets this far. For varying sizes cbrBytes is still
        // 0, which marks the index as not constant.
        CreateIndexManager(stream, cbrBytes);
        return true;
    });
}

} // namespace QemMxf
