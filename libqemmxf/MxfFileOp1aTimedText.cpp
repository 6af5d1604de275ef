/*
 * Writes a timed-text document as one clip-wrapped element, with its ancillary resources in
 * generic streams beside it. The structure phase builds three partitions, a material and a file
 * package with a data track in both, and fixes SIDs and wrapping in shared settings. The body
 * writer phase turns the track's source into mpBodyStream and adds one further stream per
 * resource. Indexing then gives mpBodyStream alone an index, and finalising writes the footer
 * before it updates the header and closes the file. The phases need this order, because later ones
 * read what earlier ones stored.
 */
#include "libqemmxf/MxfFileOp1aTimedText.h"

#include "libqemmxf/MxfLog.h"
#include "platform/mxflib/Klv.h"

#include <new>

namespace QemMxf {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_file_op1a_classes";

const mxflib::UInt8 kOp1aLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                      0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00};
// The timed-text essence element, written under this key as it is.
const mxflib::UInt8 kTimedTextElementKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                                0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x0B, 0x01};
// The generic-stream data element (SMPTE ST 410).
const mxflib::UInt8 kGenericStreamElementKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0C,
                                                    0x0D, 0x01, 0x05, 0x05, 0x01, 0x00, 0x00, 0x00};

// A body stream of one source whose element has a fixed key.
mxflib::BodyStreamPtr FixedKeyStream(const mxflib::MXFFilePtr& file, mxflib::UInt32 bodySid,
                                     const mxflib::EssenceSourcePtr& source, const mxflib::UInt8* key)
{
    // Null stands for a failed allocation of the stream or its writer; the callers report it and
    // stop.
    mxflib::BodyStreamPtr stream(new (std::nothrow) mxflib::BodyStream(bodySid, source));
    if (!stream)
        return stream;
    const mxflib::UInt8 base = mxflib::Feature_Enabled(mxflib::FeatureMXFWriter) ? 0 : 1;
    mxflib::GCWriterPtr writer(new (std::nothrow) mxflib::QEMGCWriter(file, bodySid, base));
    if (!writer)
        return mxflib::BodyStreamPtr();
    // The element is registered under the source's pointer, and PrepareBodyWriter later looks up
    // its ID with the same pointer to get the track number.
    writer->AddFixedKeyElement(source.get(), mxflib::UL(key));
    stream->SetGCWriter(writer);
    return stream;
}

} // namespace

MxfFileOp1aTimedText::MxfFileOp1aTimedText()
{
    mKagSize = 1;
}

MxfFileOp1aTimedText::~MxfFileOp1aTimedText() = default;

bool MxfFileOp1aTimedText::Prepare()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aTimedText::Prepare";
    if (!MxfFile::Prepare()) {
        QEMMXF_ERROR(kFunction, "MxfFile::Create() failed");
        return false;
    }
    return true;
}

bool MxfFileOp1aTimedText::PrepareFileStructure()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aTimedText::PrepareFileStructure";
    return Guarded(kSource, kFunction, [&] {
        // The essence type has to be set before this phase: its descriptor 0 and source 0 feed the
        // track made below.
        if (!mpEssenceTypeTimedText) {
            QEMMXF_ERROR(kFunction, "!mpEssenceTypeTimedText");
            return false;
        }
        mpHeaderPartition.reset(CreateHeaderPartition(4, 4, true, mKagSize));
        if (!mpHeaderPartition) {
            QEMMXF_ERROR(kFunction, "CreateHeaderPartition() failed");
            return false;
        }
        mpBasePartition.reset(CreateBasePartition(4, 4, mKagSize));
        if (!mpBasePartition) {
            QEMMXF_ERROR(kFunction, "CreateBasePartition() failed");
            return false;
        }
        mpFooterPartition.reset(CreateFooterPartition(4, 4, false, mKagSize));
        if (!mpFooterPartition) {
            QEMMXF_ERROR(kFunction, "CreateFooterPartition() failed");
            return false;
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
        // The plain pointer is taken before the move, which empties the unique_ptr. It stays
        // usable because the metadata now owns the package; the file package is handled alike.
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
        metadata->SetPrimaryPackage(fp);
        if (!CreateDataEssenceTrack(mp, fp, mpEssenceTypeTimedText->GetDescriptor(0),
                                    mpEssenceTypeTimedText->GetSourcePtr(0))) {
            QEMMXF_ERROR(kFunction, "CreateDataEssenceTrack() failed");
            return false;
        }
        // Both packages are new, so index 0 is the track just made. Reading it back also proves
        // that it reached both packages before it is named.
        MxfTrack* fpTrack = fp->GetTrack<MxfFpDataEssenceTrack>(0);
        MxfTrack* mpTrack = mp->GetTrack<MxfMpDataEssenceTrack>(0);
        if (!fpTrack || !mpTrack) {
            QEMMXF_ERROR(kFunction, "!p_file_package->GetDataEssenceTrack( 0 ) || !p_material_package->GetDataEssenceTrack( 0 )");
            return false;
        }
        fpTrack->SetName("Timed Text Track");
        mpTrack->SetName("Timed Text Track");

        mParameterSet.mOperationalPatternKind = 2;
        mParameterSet.mOperationalPattern.reset(new (std::nothrow) mxflib::UL(kOp1aLabel));
        if (!mParameterSet.mOperationalPattern) {
            QEMMXF_ERROR(kFunction, "new UL( MXFOP1a_UL ) failed");
            return false;
        }
        // Each ancillary resource later uses its own stream id as body SID. As SIDs are unique
        // within an MXF file, those ids have to differ from 1 and 2.
        mParameterSet.mBodySID = 1;
        mParameterSet.mIndexSID = 2;
        mParameterSet.mCreationTime = CurrentTimeStamp();
        mFullHeaderRewrite = true;
        mForceBer4 = true;
        mIndexSharesWithMetadata = false;
        mEssenceSharesWithMetadata = false;
        mWrapping = 2;
        // 0x2800 is 10240. The header is written before the essence and updated after the footer,
        // so the padding leaves room for metadata that has grown.
        mpHeaderPartition->SetPadding(0x2800);
        return true;
    });
}

bool MxfFileOp1aTimedText::PrepareBodyWriter()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aTimedText::PrepareBodyWriter";
    return Guarded(kSource, kFunction, [&] {
        if (!MxfFile::PrepareBodyWriter()) {
            QEMMXF_ERROR(kFunction, "MxfFile::CreateBodyWriter() failed");
            return false;
        }
        if (!mpHeaderPartition) {
            QEMMXF_ERROR(kFunction, "!mpHeaderPartition");
            return false;
        }
        MxfMetadata* metadata = mpHeaderPartition->GetMetadata();
        if (!metadata) {
            QEMMXF_ERROR(kFunction, "mpHeaderPartition->GetMetadata() failed");
            return false;
        }
        const std::vector<MxfFilePackage*> packages = metadata->GetFilePackages();
        if (packages.empty()) {
            QEMMXF_ERROR(kFunction, "No file package found.");
            return false;
        }
        // Exactly one package is accepted: a second one ends the phase with false, and the first
        // isn't used either.
        if (packages.size() > 1) {
            QEMMXF_ERROR(kFunction, "Found more than one file package. Will only use the first one.");
            return false;
        }
        auto* track = packages[0]->GetTrack<MxfFpDataEssenceTrack>(0);
        if (!track) {
            QEMMXF_ERROR(kFunction, "p_file_package->GetDataEssenceTrack( 0 ) failed");
            return false;
        }
        // The clip-wrapped element gets its true length at once: the
        // document is written in one piece. The switch is this writer's.
        mpBodyWriter->SetFastClipWrap(false);
        mxflib::BodyStreamPtr stream =
            FixedKeyStream(mpMXFFile, mParameterSet.mBodySID, track->GetEssenceSource(), kTimedTextElementKey);
        if (!stream) {
            QEMMXF_ERROR(kFunction, "new BodyStream failed");
            return false;
        }
        SetStreamWrapType(stream, mWrapping);
        if (!mpBodyWriter->QEMAddStream(stream)) {
            QEMMXF_ERROR(kFunction, "mpBodyWriter->QEMAddStream( p_body_stream ) failed");
            return false;
        }
        // Kept for the later phases: PrepareIndexing hangs the index on this stream and
        // FinalizeMxflibObjects switches it to the footer index. The generic streams aren't kept,
        // so they get no index there.
        mpBodyStream = stream;
        const mxflib::GCWriterPtr& gc = stream->GetGCWriter();
        track->SetStreamIndex(0);
        // Ties the track to its element in the body. Without a GC writer the number is 0.
        track->SetTrackNumber(gc ? gc->GetTrackNumber(gc->GetElementID(track->GetEssenceSource().get())) : 0);

        if (!mpTimedTextInfo)
            return true;
        for (const TimedTextResource& resource : mpTimedTextInfo->mAncillaryResources) {
            // Without a generic-stream type this is null, which ends in the failure below, so a
            // listed resource isn't left out in silence.
            MxfEssenceSource* source = mpEssenceTypeGenericStream
                                           ? mpEssenceTypeGenericStream->GetEssenceSourceById(
                                                 static_cast<mxflib::Int32>(resource.mStreamId))
                                           : nullptr;
            mxflib::EssenceSourcePtr shared;
            // The lookup by id yields a plain pointer, but the stream takes a shared one. The loop
            // finds the owner by comparing addresses: if the source sits at index 1, index 0
            // doesn't match and index 1 supplies shared. No match leaves it null.
            if (source)
                for (mxflib::Int32 i = 0; i < mpEssenceTypeGenericStream->GetTrackCount(); ++i)
                    if (mpEssenceTypeGenericStream->GetSourcePtr(static_cast<std::size_t>(i)).get() == source)
                        shared = mpEssenceTypeGenericStream->GetSourcePtr(static_cast<std::size_t>(i));
            if (!shared) {
                QEMMXF_ERROR(kFunction, "mpBodyWriter->QEMAddStream( p_body_stream_generic_stream ) failed");
                return false;
            }
            // The resource's stream id becomes the body SID: a resource with id 10 is written as
            // body stream 10.
            mxflib::BodyStreamPtr generic =
                FixedKeyStream(mpMXFFile, resource.mStreamId, shared, kGenericStreamElementKey);
            if (!generic) {
                QEMMXF_ERROR(kFunction, "new BodyStream() failed");
                return false;
            }
            SetStreamWrapType(generic, mWrapping);
            if (!mpBodyWriter->QEMAddStream(generic)) {
                QEMMXF_ERROR(kFunction, "mpBodyWriter->QEMAddStream( p_body_stream_generic_stream ) failed");
                return false;
            }
        }
        return true;
    });
}

bool MxfFileOp1aTimedText::PrepareIndexing()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aTimedText::PrepareIndexing";
    return Guarded(kSource, kFunction, [&] {
        if (!mpBodyWriter) {
            QEMMXF_ERROR(kFunction, "!mpBodyWriter");
            return false;
        }
        mxflib::BodyStreamPtr stream = mpBodyStream;
        if (!stream) {
            QEMMXF_ERROR(kFunction, "!p_body_stream");
            return false;
        }
        // The whole index goes into the footer, which is why FinalizeMxflibObjects sets the stream
        // to its footer index state before it calls WriteFooter.
        stream->SetIndexType(mxflib::BodyStream::StreamIndexFullFooter);
        stream->SetIndexSID(mParameterSet.mIndexSID);
        mxflib::EssenceSourcePtr main = stream->GetSource();
        mxflib::IndexManagerPtr manager(new (std::nothrow) mxflib::IndexManager(
            mParameterSet.mBodySID, mParameterSet.mIndexSID, main ? main->GetEditRate() : mParameterSet.mEditRate));
        if (!manager) {
            QEMMXF_ERROR(kFunction, "!p_body_stream->GetIndexManager()");
            return false;
        }
        manager->SetValueRelativeIndexing(true);
        stream->SetIndexManager(manager);
        return true;
    });
}

bool MxfFileOp1aTimedText::FinalizeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aTimedText::FinalizeMxflibObjects";
    if (!mpMXFFile) {
        QEMMXF_ERROR(kFunction, "!mpMXFFile");
        return false;
    }
    // Nothing was written: the file stays as it is (and open for the
    // owner to drop).
    if (!mIsDirty || !mpBodyWriter || !mpFooterPartition) {
        QEMMXF_ERROR(kFunction, "!mIsDirty || !mpBodyWriter || !mpFooterPartition");
        return false;
    }
    // The result is held back instead of returned, so that a failing step still leads to the Close
    // below.
    bool result = Guarded(kSource, kFunction, [&] {
        if (!mpHeaderPartition || !mpHeaderPartition->FinalizeMxflibObjects(mpMXFFile.get())) {
            QEMMXF_ERROR(kFunction, "mpHeaderPartition->FinalizeMxflibObjects( mpMXFFile ) failed");
            return false;
        }
        if (!mpFooterPartition->FinalizeMxflibObjects(mpMXFFile.get())) {
            QEMMXF_ERROR(kFunction, "mpFooterPartition->FinalizeMxflibObjects( mpMXFFile ) failed");
            return false;
        }
        const mxflib::PartitionPtr& footer = mpFooterPartition->GetMxflibPartition();
        if (!footer) {
            QEMMXF_ERROR(kFunction, "!p_mxflib_footer_partition");
            return false;
        }
        mpBodyWriter->SetPartition(footer);
        // The structure phase turned this sharing off for the body; in the footer the index and
        // the metadata may go into one partition.
        mpBodyWriter->SetIndexSharesWithMetadata(true);
        mpBodyWriter->SetEssenceSharesWithMetadata(false);
        mxflib::BodyStreamPtr stream = mpBodyStream;
        // The stream kept by PrepareBodyWriter has to carry the configured body SID. If mBodySID
        // was 1 then and has been changed since, the footer isn't written.
        if (!stream || stream->GetBodySID() != mParameterSet.mBodySID) {
            QEMMXF_ERROR(kFunction, "!mpBodyWriter->GetStream( mParameterSet.mBodySID )");
            return false;
        }
        stream->SetState(mxflib::BodyStream::BodyStreamFootIndex);
        // Whether metadata is repeated and whether the partition counts as complete come from the
        // footer partition object, not from the stream.
        if (!mpBodyWriter->WriteFooter(mpFooterPartition->GetWriteMetadata(),
                                       IsComplete(mpFooterPartition->GetFinalStatus()))) {
            QEMMXF_ERROR(kFunction, "mpBodyWriter->WriteFooter() failed");
            return false;
        }
        // An MXF partition pack holds the position of the footer, known once the footer has been
        // written. Header and body partitions are therefore updated last.
        if (!UpdateHeaderPartition()) {
            QEMMXF_ERROR(kFunction, "UpdateHeaderPartition() failed");
            return false;
        }
        if (!UpdateBodyPartitions()) {
            QEMMXF_ERROR(kFunction, "UpdateBodyPartitions() failed");
            return false;
        }
        return true;
    });
    // A failed Close turns success into failure, but a successful one doesn't mend an earlier
    // failure: false from the guarded part stays false.
    if (!mpMXFFile->Close()) {
        QEMMXF_ERROR(kFunction, "mpMXFFile->Close() failed");
        result = false;
    }
    return result;
}

} // namespace QemMxf
