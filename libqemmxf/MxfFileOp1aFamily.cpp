/*
 * Adapts the OP1a writer to single delivery flavours by overriding the phases that build
 * partitions, body writer, index and final header. Structure overrides mostly adjust what their
 * base has just built: SIDs, partitions, sharing flags and the partition interval. Indexing
 * overrides come later, because they read the SIDs from mParameterSet and need mpBodyWriter and
 * mpBodyStream to exist. They go through one helper that hangs a new index manager on the body
 * stream, and some pass it on to the picture source. The clip's metadata text travels as a header
 * object or in a descriptive metadata track, depending on mNrtAsHeaderObject.
 */
#include "libqemmxf/MxfFileOp1aFamily.h"

#include "libqemmxf/MxfLog.h"

#include <new>

namespace QemMxf {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_file_op1a_classes";

const mxflib::UInt8 kReferenceImageEditRate[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0E,
                                                   0x04, 0x02, 0x01, 0x01, 0x06, 0x00, 0x00, 0x00};
const mxflib::UInt8 kPayloadSchemeId[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0D,
                                            0x04, 0x06, 0x08, 0x06, 0x00, 0x00, 0x00, 0x00};
const mxflib::UInt8 kMimeMediaType[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0D,
                                          0x04, 0x09, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00};
const mxflib::UInt8 kLanguageCode[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0D,
                                         0x03, 0x01, 0x01, 0x02, 0x02, 0x14, 0x00, 0x00};
const mxflib::UInt8 kUtf8TextData[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0D,
                                         0x03, 0x01, 0x02, 0x20, 0x03, 0x01, 0x00, 0x00};

// Checks the body writer and its stream, sets the stream's index type and
// index SID and makes its index manager; null (logged) on failure.
mxflib::IndexManagerPtr IndexFor(mxflib::QEMBodyWriter* body, const mxflib::BodyStreamPtr& stream,
                                 mxflib::UInt32 type, const MxfParameterSet& params, const char* function)
{
    if (!body) {
        LogError(kSource, __LINE__, function, "!mpBodyWriter");
        return mxflib::IndexManagerPtr();
    }
    if (!stream) {
        LogError(kSource, __LINE__, function, "!p_body_stream");
        return mxflib::IndexManagerPtr();
    }
    // The index SID is read at this moment, which makes the structure phase a precondition: the
    // Sony-style files set it to 1 there, and a stream set up earlier would keep the former
    // number.
    stream->SetIndexType(type);
    stream->SetIndexSID(params.mIndexSID);
    // The edit rate of the stream's main source wins; the configured rate is the fallback for a
    // stream without a source. A source at 25/1 in a file configured for 30/1 gives an index at
    // 25/1.
    mxflib::EssenceSourcePtr main = stream->GetSource();
    auto manager = std::make_shared<mxflib::IndexManager>(params.mBodySID, params.mIndexSID,
                                                          main ? main->GetEditRate() : params.mEditRate);
    stream->SetIndexManager(manager);
    return manager;
}

// The picture source adds its own index entries.
void GivePictureTheManager(MxfEssenceType* video, const mxflib::IndexManagerPtr& manager)
{
    if (MxfEssenceSource* source = video ? video->GetEssenceSource(0) : nullptr)
        source->SetIndexManager(manager);
}

// The entries carry the temporal offsets of the picture element: its delta
// entry gets the position table index -1.
void MarkPictureReordered(MxfEssenceType* video, const mxflib::BodyStreamPtr& stream,
                          const mxflib::IndexManagerPtr& manager)
{
    // The element ID is looked up in the stream's GC writer by source pointer, so the source has
    // to be registered there beforehand. When a part is missing, nothing is marked and nothing is
    // reported.
    MxfEssenceSource* source = video ? video->GetEssenceSource(0) : nullptr;
    if (source && manager && stream && stream->GetGCWriter())
        manager->SetPosTableIndex(stream->GetGCWriter()->GetElementID(source), -1);
}

} // namespace

// -- HDF

bool MxfFileOp1aHdf1::PrepareIndexing()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aHdf1::PrepareIndexing";
    return Guarded(kSource, kFunction, [&] {
        mxflib::IndexManagerPtr manager =
            IndexFor(mpBodyWriter.get(), mpBodyStream, mxflib::StreamIndexRepeated, mParameterSet, kFunction);
        if (!manager)
            return false;
        mpBodyWriter->FooterIndexFlags = mxflib::StreamIndexRepeated;
        // This profile demands a picture: its absence fails the phase here, where the two helpers
        // below would skip it silently.
        if (!mpEssenceSourceVideo) {
            QEMMXF_ERROR(kFunction, "!mpEssenceTypeVideo");
            return false;
        }
        GivePictureTheManager(mpEssenceSourceVideo.get(), manager);
        MarkPictureReordered(mpEssenceSourceVideo.get(), mpBodyStream, manager);
        manager->SetLocationFlags(false, false, false);
        return true;
    });
}

bool MxfFileOp1aHdf2::PrepareIndexing()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aHdf2::PrepareIndexing";
    return Guarded(kSource, kFunction, [&] {
        mxflib::IndexManagerPtr manager = IndexFor(mpBodyWriter.get(), mpBodyStream,
                                                   mxflib::BodyStream::StreamIndexCBRHeader, mParameterSet, kFunction);
        if (!manager)
            return false;
        // With units of constant size one byte count replaces an entry per unit: at 1000 bytes per
        // unit, unit 5 starts 5000 bytes into the essence. The picture therefore gets no manager
        // here.
        manager->SetEditUnitByteCount(StreamBytesPerEditUnit(mpBodyStream));
        manager->SetLocationFlags(true, true, true);
        return true;
    });
}

// -- Sony style

MxfFileOp1aSonyStyle::MxfFileOp1aSonyStyle()
{
    mKagSize = 512;
    mAncWriteOrder = false;
    mMakeUmid = true;
    mBodyKeepsHeaderFiller = true;
}

MxfFileOp1aSonyStyle::~MxfFileOp1aSonyStyle() = default;

bool MxfFileOp1aSonyStyle::InitTcComponents(double frameRate)
{
    mpTcComponents.reset(new (std::nothrow) TimecodeComponentsSonyStyle(frameRate));
    return static_cast<bool>(mpTcComponents);
}

bool MxfFileOp1aSonyStyle::SetNrtMetadata(const std::string& text)
{
    // The text is just kept here. FinalizeMxflibObjects hands it to the header, so a text that
    // arrives after AddHeaderObjects has run is still used.
    mNrtMetadata = text;
    return true;
}

void MxfFileOp1aSonyStyle::AddHeaderObjects()
{
    // Adds the object with the text known so far, perhaps an empty one; FinalizeMxflibObjects sets
    // the final text. A failure is only logged, since this method has no result to report.
    if (mNrtAsHeaderObject && mpHeaderPartition && !mpHeaderPartition->AddNrtMetadataObject(mNrtMetadata))
        QEMMXF_ERROR("QemMxf::MxfFileOp1aSonyStyle::GenerateMxflibObjects",
                     "mpHeaderPartition->AddNrtMetadataObject() failed");
}

bool MxfFileOp1aSonyStyle::FinalizeMxflibObjects()
{
    // Hands over the final text before the base finalises the file. A failure here is logged but
    // doesn't stop the base, so the result tells of the base's work alone.
    if (mNrtAsHeaderObject && mpHeaderPartition && !mpHeaderPartition->SetNrtMetadataObject(mNrtMetadata))
        QEMMXF_ERROR("QemMxf::MxfFileOp1aSonyStyle::FinalizeMxflibObjects",
                     "mpHeaderPartition->SetNRTMetadataObject() failed");
    return MxfFileOp1a::FinalizeMxflibObjects();
}

bool MxfFileOp1aSonyStyle::PrepareFileStructure()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aSonyStyle::PrepareFileStructure";
    return Guarded(kSource, kFunction, [&] {
        // The version has to change before the base runs, so that the base builds its structure
        // with 2004 already in place.
        if (mLegacyMode)
            mParameterSet.mMxfVersion = 2004;
        if (!MxfFileOp1a::PrepareFileStructure()) {
            QEMMXF_ERROR(kFunction, "MxfFileOp1a::CreateFileStructure() failed");
            return false;
        }
        mParameterSet.mBodySID = 2;
        mParameterSet.mIndexSID = 1;
        mpFooterPartition.reset(CreateFooterPartition(4, 4, false, mKagSize));
        if (!mpFooterPartition) {
            QEMMXF_ERROR(kFunction, "CreateFooterPartition() failed");
            return false;
        }
        return true;
    });
}

bool MxfFileOp1aSonyStyle::SetUpIndex(mxflib::UInt32 type, bool pictureGetsManager, const char* function)
{
    mxflib::IndexManagerPtr manager = IndexFor(mpBodyWriter.get(), mpBodyStream, type, mParameterSet, function);
    if (!manager)
        return false;
    // The type is a bit mask, so either CBR bit brings in the byte count; a sprinkled or repeated
    // index carries entries instead and skips this step.
    if (type & (mxflib::BodyStream::StreamIndexCBRHeader | mxflib::BodyStream::StreamIndexCBRFooter))
        manager->SetEditUnitByteCount(StreamBytesPerEditUnit(mpBodyStream));
    if (pictureGetsManager)
        GivePictureTheManager(mpEssenceSourceVideo.get(), manager);
    return true;
}

bool MxfFileOp1aSonyStyle::PrepareIndexingCBR()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aSonyStyle::PrepareIndexingCBR";
    return Guarded(kSource, kFunction,
                   [&] { return SetUpIndex(mxflib::BodyStream::StreamIndexCBRHeader, false, kFunction); });
}

// -- XDCAM HD

bool MxfFileOp1aXdcamhd::PrepareFileStructure()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aXdcamhd::PrepareFileStructure";
    return Guarded(kSource, kFunction, [&] {
        if (!MxfFileOp1aSonyStyle::PrepareFileStructure()) {
            QEMMXF_ERROR(kFunction, "MxfFileOP1aSonyStyle::CreateFileStructure() failed");
            return false;
        }
        if (mParameterSet.mOnTheFlyCreation)
            mpFooterPartition.reset();
        // The interval follows the rate: 240, 300 and 600 are ten times 24, 30 and 60, while 25
        // and 50 get 240 and 480, a factor of 9.6. Another rate, such as 15, fails the phase,
        // although the base structure has been built by then.
        switch (mParameterSet.mRoundedFrameRate) {
        case 24:
        case 25:
            mParameterSet.mPartitionInterval = 240;
            break;
        case 30:
            mParameterSet.mPartitionInterval = 300;
            break;
        case 50:
            mParameterSet.mPartitionInterval = 480;
            break;
        case 60:
            mParameterSet.mPartitionInterval = 600;
            break;
        default:
            QEMMXF_ERROR(kFunction, "Unsupported frame rate.");
            return false;
        }
        mIndexSharesWithMetadata = true;
        mEssenceSharesWithMetadata = false;
        return true;
    });
}

bool MxfFileOp1aXdcamhd::PrepareIndexing()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aXdcamhd::PrepareIndexing";
    return Guarded(kSource, kFunction, [&] {
        // On-the-fly creation forces the repeated index even where mRepeatedIndex is off;
        // otherwise the sprinkled one is used.
        const bool repeated = mRepeatedIndex || mParameterSet.mOnTheFlyCreation;
        if (!SetUpIndex(repeated ? mxflib::StreamIndexRepeated : mxflib::BodyStream::StreamIndexSprinkled,
                        mpEssenceSourceVideo != nullptr, kFunction))
            return false;
        MarkPictureReordered(mpEssenceSourceVideo.get(), mpBodyStream, mpBodyStream->GetIndexManager());
        if (repeated)
            mpBodyWriter->FooterIndexFlags = mxflib::StreamIndexRepeated;
        return true;
    });
}

// -- XDCAM IMX and DV

bool MxfFileOp1aXdcamimx::PrepareFileStructure()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aXdcamimx::PrepareFileStructure";
    return Guarded(kSource, kFunction, [&] {
        if (!MxfFileOp1aSonyStyle::PrepareFileStructure()) {
            QEMMXF_ERROR(kFunction, "MxfFileOP1aSonyStyle::CreateFileStructure() failed");
            return false;
        }
        mParameterSet.mPartitionInterval = 0;
        mIndexSharesWithMetadata = true;
        mEssenceSharesWithMetadata = true;
        // These files take the version-1 KLV fill key; the choice stays with
        // this file, so files written later in the process keep theirs.
        if (mpMXFFile)
            mpMXFFile->SetFillKeyVersion(1);
        return true;
    });
}

bool MxfFileOp1aXdcamimx::PrepareBodyWriter()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aXdcamimx::PrepareBodyWriter";
    return Guarded(kSource, kFunction, [&] {
        if (!MxfFileOp1a::PrepareBodyWriter()) {
            QEMMXF_ERROR(kFunction, "MxfFileOp1aSonyStyle::PrepareBodyWriter() failed");
            return false;
        }
        // The writer exists once the base has returned true, hence the order. Legacy files go
        // without the random index pack at their end: mLegacyMode true gives WriteRIPInFooter
        // false.
        mpBodyWriter->WriteRIPInFooter = !mLegacyMode;
        return true;
    });
}

// -- XAVC

MxfFileOp1aXavc::MxfFileOp1aXavc()
{
    // Overrides the default of the Sony-style class and sends the XML into a descriptive metadata
    // track. The member is public, so the methods that place the text test it anew.
    mNrtAsHeaderObject = false;
}

// C++ destroys the members of a derived class before those of its base. Left to that order,
// mpNrtTextObject would go first while the segment in the header's model still pointed at it.
MxfFileOp1aXavc::~MxfFileOp1aXavc()
{
    // The model's DM segment refers to the text object: it goes first.
    mpHeaderPartition.reset();
}

bool MxfFileOp1aXavc::SetNrtMetadata(const std::string& text)
{
    if (mNrtAsHeaderObject) {
        mNrtMetadata = text;
        return true;
    }
    // The object is made once and then reused, because the DM segment keeps a plain pointer to it:
    // a fresh object on a second call would leave that pointer dangling.
    if (!mpNrtTextObject)
        mpNrtTextObject.reset(new (std::nothrow) MxfFrameworkUtf8TextBasedObject());
    if (!mpNrtTextObject)
        return false;
    // The text isn't parsed: it is announced as XML whatever it holds, and its language as und,
    // the ISO 639 code for undetermined.
    mpNrtTextObject->AddElement(mxflib::UL(kPayloadSchemeId), std::string("{786d4d20-8280-11de-8a39-08004678031c}"));
    mpNrtTextObject->AddElement(mxflib::UL(kMimeMediaType), std::string("text/xml"));
    mpNrtTextObject->AddElement(mxflib::UL(kLanguageCode), std::string("und"));
    mpNrtTextObject->AddElement(mxflib::UL(kUtf8TextData), text);
    return true;
}

bool MxfFileOp1aXavc::PrepareFileStructure()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aXavc::PrepareFileStructure";
    return Guarded(kSource, kFunction, [&] {
        // The MXF version stays as configured.
        const bool legacy = mLegacyMode;
        const mxflib::Int32 version = mParameterSet.mMxfVersion;
        // With the flag down, the Sony-style base leaves out its change to 2004. Flag and version
        // are both put back before the result is tested, so a base that returns false also leaves
        // them as configured: 2011 with legacy mode on is still 2011 with legacy mode on.
        mLegacyMode = false;
        const bool prepared = MxfFileOp1aSonyStyle::PrepareFileStructure();
        mLegacyMode = legacy;
        mParameterSet.mMxfVersion = version;
        if (!prepared) {
            QEMMXF_ERROR(kFunction, "MxfFileOP1aSonyStyle::CreateFileStructure() failed");
            return false;
        }
        mpBasePartition.reset();
        if (mParameterSet.mOnTheFlyCreation)
            mpFooterPartition.reset();
        mParameterSet.mPartitionInterval = 0;
        // Clears the part of the time stamp below a second, so the creation time is a whole
        // second.
        mParameterSet.mCreationTime.mQuarterMilliseconds = 0;
        if (mNrtAsHeaderObject)
            return true;
        MxfMaterialPackage* package =
            mpHeaderPartition->GetMetadata() ? mpHeaderPartition->GetMetadata()->GetMaterialPackage() : nullptr;
        if (!package) {
            QEMMXF_ERROR(kFunction, "!p_package");
            return false;
        }
        std::unique_ptr<MxfDmStaticTrack> track(new (std::nothrow) MxfDmStaticTrack("NRT metadata track"));
        if (!track) {
            QEMMXF_ERROR(kFunction, "new MxfDmStaticTrack failed");
            return false;
        }
        // SetNrtMetadata may have made the object already. If not, an empty one is made now, so
        // that the segment has a target and the text can be filled in after the essence is
        // written.
        if (!mpNrtTextObject)
            mpNrtTextObject.reset(new (std::nothrow) MxfFrameworkUtf8TextBasedObject());
        if (!mpNrtTextObject) {
            QEMMXF_ERROR(kFunction, "new MxfFrameworkUtf8TextBasedObject failed");
            return false;
        }
        // The segment gets a plain pointer; ownership stays with mpNrtTextObject, which must
        // outlive the header's model.
        std::unique_ptr<MxfComponent> segment(new (std::nothrow) MxfDmSegment(mpNrtTextObject.get()));
        if (!segment) {
            QEMMXF_ERROR(kFunction, "new MxfDmSegment failed");
            return false;
        }
        track->AddComponent(std::move(segment));
        package->AddTrack(std::move(track));
        return true;
    });
}

bool MxfFileOp1aXavc::PrepareIndexing()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aXavc::PrepareIndexing";
    return Guarded(kSource, kFunction, [&] {
        // The header index needs a constant unit size above 0. Otherwise the type is
        // StreamIndexNone, yet SetUpIndex still makes a manager and gives it to the picture.
        MxfEssenceType* first = FirstEssenceType();
        const bool cbr = first && first->IsCbr() && first->GetBytesPerEditUnit(1) > 0;
        return SetUpIndex(cbr ? mxflib::BodyStream::StreamIndexCBRHeader : mxflib::BodyStream::StreamIndexNone,
                          mpEssenceSourceVideo != nullptr, kFunction);
    });
}

bool MxfFileOp1aXavc::FinalizeMxflibObjects()
{
    // The text object is finalised ahead of the base, so that text set after the structure phase
    // is in place by then. It is skipped while it has no mxflib object behind it.
    if (mpNrtTextObject && mpNrtTextObject->GetMxflibObject())
        mpNrtTextObject->FinalizeMxflibObjects();
    return MxfFileOp1aSonyStyle::FinalizeMxflibObjects();
}

// -- AVC proxy

bool MxfFileOP1aAvcProxy::PrepareFileStructure()
{
    static const char* const kFunction = "QemMxf::MxfFileOP1aAvcProxy::PrepareFileStructure";
    mKagSize = 1;
    mParameterSet.mIsolatedIndex = true;
    if (!MxfFileOp1a::PrepareFileStructure()) {
        QEMMXF_ERROR(kFunction, "MxfFileOp1a::PrepareFileStructure() failed");
        return false;
    }
    return true;
}

// -- AS-02 essence component

bool MxfFileOp1aAs02::PrepareFileStructure()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aAs02::PrepareFileStructure";
    return Guarded(kSource, kFunction, [&] {
        if (!MxfFileOp1a::PrepareFileStructure()) {
            QEMMXF_ERROR(kFunction, "MxfFileOp1a::PrepareFileStructure() failed");
            return false;
        }
        if (!mpHeaderPartition || !mpHeaderPartition->GetMetadata()) {
            QEMMXF_ERROR(kFunction, "!mpHeaderPartition || !mpHeaderPartition->mpMetadata");
            return false;
        }
        MxfMetadata* metadata = mpHeaderPartition->GetMetadata();
        MxfMaterialPackage* material = metadata->GetMaterialPackage();
        if (!material) {
            QEMMXF_ERROR(kFunction, "!p_material_package");
            return false;
        }
        MxfFilePackage* file = metadata->GetFilePackage(0);
        if (!file) {
            QEMMXF_ERROR(kFunction, "!p_file_package");
            return false;
        }
        // The primary package names what the file is mainly about; here that is the essence the
        // component file holds, not the material package.
        metadata->SetPrimaryPackage(file);
        // The bundle refers to the packages by their UMIDs: a file without
        // them would be useless to it.
        if (!material->MakeUmid() || !file->MakeUmid()) {
            QEMMXF_ERROR(kFunction, "MakeUmid() failed");
            return false;
        }
        // A file without a sound track skips this step; with one, its descriptor is required. The
        // file's edit rate is written as text, numerator and denominator joined by a colon: 30000
        // and 1001 give 30000:1001.
        if (MxfFpSoundEssenceTrack* sound = file->GetTrack<MxfFpSoundEssenceTrack>(0)) {
            const mxflib::MDObjectPtr& descriptor = sound->GetDescriptor();
            const std::string rate = std::to_string(mParameterSet.mEditRate.Numerator) + ":" +
                                     std::to_string(mParameterSet.mEditRate.Denominator);
            if (!descriptor || !descriptor->SetString(mxflib::UL(kReferenceImageEditRate), rate)) {
                QEMMXF_ERROR(kFunction, "ReferenceImageEditRate could not be set");
                return false;
            }
        }
        mIndexSharesWithMetadata = false;
        mEssenceSharesWithMetadata = false;
        return true;
    });
}

} // namespace QemMxf
