/*
 * Models one partition: its pack key, made of a kind and a status, and the optional header
 * metadata behind it. Generate builds the key and the MXFLib partition, then lets the metadata
 * attach itself to it. Arrange passes straight to the metadata, and Finalize attaches the finished
 * metadata again and moves the key to its final status. Parse recovers kind and status from the
 * key of an existing partition and fills a new MxfMetadata. The MXFLib partition made by Generate
 * or taken over by Parse is shared by the later steps, which fail without it.
 */
#include "libqemmxf/MxfPartition.h"

#include "libqemmxf/MxfLog.h"
#include "platform/mxflib/ULMap.h"

#include <cstring>
#include <new>

namespace QemMxf {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_partition";

// Parse compares the first 13 bytes of a key with these. Bytes 13 and 14, which differ between
// kinds and statuses, are read separately, so this must agree with the start of the key in
// GetTypeUL.
const mxflib::UInt8 kPackPrefix[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};

} // namespace

MxfPartition::MxfPartition(mxflib::Int32 kind, mxflib::Int32 status, mxflib::Int32 finalStatus,
                           mxflib::Int64 kagSize)
    : mKagSize(kagSize), mKind(kind), mStatus(status), mFinalStatus(finalStatus ? finalStatus : status)
{
}

MxfPartition::~MxfPartition() = default;

void MxfPartition::SetMetadata(std::unique_ptr<MxfMetadata> metadata, bool writeMetadata)
{
    mpMetadata = std::move(metadata);
    mWriteMetadata = writeMetadata;
}

mxflib::ULPtr MxfPartition::GetTypeUL(mxflib::Int32 kind)
{
    // A new label is made on each call, so callers may change its status byte in place. Byte 13
    // selects the kind, and byte 14 gets a starting value that ChangeULStatus then overwrites.
    mxflib::UInt8 key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0, 0, 0};
    switch (kind) {
    case KindHeader:
        key[13] = 0x02;
        key[14] = 0x01;
        break;
    case KindBody:
        key[13] = 0x03;
        key[14] = 0x01;
        break;
    case KindFooter:
        key[13] = 0x04;
        key[14] = 0x04;
        break;
    default:
        QEMMXF_ERROR("QemMxf::MxfPartition::GetTypeUL", "Unknown partition type");
        return mxflib::ULPtr();
    }
    return std::make_shared<mxflib::UL>(key);
}

bool MxfPartition::ChangeULStatus(const mxflib::ULPtr& label, mxflib::Int32 status)
{
    static const char* const kFunction = "QemMxf::MxfPartition::ChangeULStatus";
    if (!label) {
        QEMMXF_ERROR(kFunction, "!pUL");
        return false;
    }
    // Indexed by status, with entry 0 as a filler. The order is not numeric: status 2 writes 0x03
    // and status 3 writes 0x02. The switch in Parse is the exact inverse, so change both together.
    static const mxflib::UInt8 bytes[5] = {0, 0x01, 0x03, 0x02, 0x04};
    // Also guards the array index. A status outside 1 to 4 leaves the label as it was.
    if (status < 1 || status > 4) {
        QEMMXF_ERROR(kFunction, "Unknown partition status");
        return false;
    }
    label->Value()[14] = bytes[status];
    return true;
}

bool MxfPartition::GenerateMxflibObjects(const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfPartition::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        mxflib::ULPtr key = GetTypeUL(mKind);
        if (!key) {
            QEMMXF_ERROR(kFunction, "GetTypeUL() failed");
            return false;
        }
        ChangeULStatus(key, mStatus);
        mpMxflibPartition.reset(new (std::nothrow) mxflib::Partition(*key, rParameterSet.mMxfVersion));
        if (!mpMxflibPartition || !mpMxflibPartition->Object) {
            // Drops a partition that has no object inside, so the null tests in the later steps
            // catch this failure too.
            mpMxflibPartition.reset();
            QEMMXF_ERROR(kFunction, "!mpMxflibPartition");
            return false;
        }
        mpMxflibPartition->SetUInt64(mxflib::KAGSize_UL, static_cast<mxflib::UInt64>(mKagSize));
        mpMxflibPartition->SetUInt(mxflib::BodySID_UL, rParameterSet.mBodySID);
        // Comes last because the metadata adds itself to the partition just made. A partition
        // without metadata is complete at this point.
        return mpMetadata ? mpMetadata->GenerateMxflibObjects(mpMxflibPartition, rParameterSet) : true;
    });
}

bool MxfPartition::ArrangeMxflibObjects()
{
    return mpMetadata ? mpMetadata->ArrangeMxflibObjects() : true;
}

bool MxfPartition::FinalizeMxflibObjects(void*)
{
    static const char* const kFunction = "QemMxf::MxfPartition::FinalizeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        // Holds when neither Generate nor Parse has succeeded before.
        if (!mpMxflibPartition) {
            QEMMXF_ERROR(kFunction, "!mpMxflibPartition");
            return false;
        }
        if (mpMetadata) {
            if (!mpMetadata->FinalizeMxflibObjects()) {
                QEMMXF_ERROR(kFunction, "pMetadata->FinalizeMxflibObjects() failed");
                return false;
            }
            const mxflib::MetadataPtr& metadata = mpMetadata->GetMxflibMetadata();
            if (!metadata) {
                QEMMXF_ERROR(kFunction, "!p_mxflib_metadata");
                return false;
            }
            // Generate has already attached the metadata object, so the partition is cleared
            // before it is added again; otherwise it would be attached twice. The clearing also
            // removes an NRT object added earlier, which is why that one is added again after the
            // metadata.
            mpMxflibPartition->ClearMetadata();
            mpMxflibPartition->AddMetadata(metadata->Object);
            if (mpNrtObject)
                mpMxflibPartition->AddMetadata(mpNrtObject);
        }
        // When the two are equal, the key from Generate or Parse is already right and is not
        // touched.
        if (mStatus != mFinalStatus)
            SetUpFinalTypeAndStatus();
        return true;
    });
}

bool MxfPartition::UpdateGenerations(const mxflib::MDObjectPtr& identification, const MxfTimeStamp& time)
{
    if (!mpMetadata || !mpMetadata->GetMxflibMetadata())
        return false;
    return mpMetadata->GetMxflibMetadata()->UpdateGenerations(identification, TimeStampText(time));
}

void MxfPartition::SetEssenceContainers(const std::vector<mxflib::ULPtr>& labels)
{
    // Without metadata the labels are dropped silently. With it, a later Generate replaces them if
    // the metadata holds file packages.
    if (mpMetadata)
        mpMetadata->SetEssenceContainers(labels);
}

std::vector<mxflib::ULPtr> MxfPartition::GetEssenceContainers() const
{
    return mpMetadata ? mpMetadata->GetEssenceContainers() : std::vector<mxflib::ULPtr>();
}

bool MxfPartition::SetUpFinalTypeAndStatus()
{
    static const char* const kFunction = "QemMxf::MxfPartition::SetUpFinalTypeAndStatus";
    if (!mpMxflibPartition) {
        QEMMXF_ERROR(kFunction, "!mpMxflibPartition");
        return false;
    }
    // The key is rebuilt from the kind instead of being edited in the partition. For a header
    // going from status 1 to 4, byte 14 changes from 0x01 to 0x04. mStatus itself keeps the old
    // value.
    mxflib::ULPtr key = GetTypeUL(mKind);
    if (!key) {
        QEMMXF_ERROR(kFunction, "GetTypeUL() failed");
        return false;
    }
    ChangeULStatus(key, mFinalStatus);
    return mpMxflibPartition->ChangeType(*key);
}

bool MxfPartition::Parse(const mxflib::PartitionPtr& pPartition)
{
    static const char* const kFunction = "QemMxf::MxfPartition::Parse";
    return Guarded(kSource, kFunction, [&] {
        // A count of zero is a failure as well, so a partition without header metadata cannot be
        // parsed here. The metadata has to be read before ParseMetadata below can build objects
        // from it.
        if (!pPartition || pPartition->ReadMetadata() <= 0) {
            QEMMXF_ERROR(kFunction, "pPartition->ReadMetadata() failed");
            return false;
        }
        mpMetadata.reset(new (std::nothrow) MxfMetadata());
        if (!mpMetadata) {
            QEMMXF_ERROR(kFunction, "!mpMetadata");
            return false;
        }
        mxflib::MetadataPtr metadata = pPartition->ParseMetadata();
        if (!metadata) {
            QEMMXF_ERROR(kFunction, "!p_metadata");
            return false;
        }
        if (!mpMetadata->Parse(metadata)) {
            QEMMXF_ERROR(kFunction, "mpMetadata->Parse() failed");
            return false;
        }
        mxflib::ULPtr key = pPartition->GetUL();
        if (!key) {
            QEMMXF_ERROR(kFunction, "pPartition->GetUL() failed");
            return false;
        }
        // Bytes 13 and 14 carry a kind and a status only in a partition key, so the prefix is
        // checked before they are interpreted.
        if (std::memcmp(key->GetValue(), kPackPrefix, 13) != 0) {
            QEMMXF_ERROR(kFunction, "No partition UL");
            return false;
        }
        switch (key->GetValue()[13]) {
        case 0x02:
            mKind = KindHeader;
            break;
        case 0x03:
            mKind = KindBody;
            break;
        case 0x04:
            mKind = KindFooter;
            break;
        default:
            mKind = KindUnknown;
            QEMMXF_ERROR(kFunction, "Unknown partition type");
            return false;
        }
        switch (key->GetValue()[14]) {
        case 0x01:
            mStatus = 1;
            break;
        case 0x02:
            mStatus = 3;
            break;
        case 0x03:
            mStatus = 2;
            break;
        case 0x04:
            mStatus = 4;
            break;
        default:
            mStatus = 0;
            QEMMXF_ERROR(kFunction, "Unknown partition status");
            return false;
        }
        // A parsed partition has no pending status change, so a later Finalize keeps the key as it
        // was read.
        mFinalStatus = mStatus;
        mpMxflibPartition = pPartition;
        return true;
    });
}

bool MxfPartition::SetNrtMetadataObject(const std::string& text)
{
    static const char* const kFunction = "QemMxf::MxfPartition::SetNrtMetadataObject";
    return Guarded(kSource, kFunction, [&] {
        // The object is made once and reused, so a second call replaces the text instead of
        // creating another object.
        if (!mpNrtObject) {
            mpNrtObject.reset(new (std::nothrow) mxflib::MDObject(mxflib::XMLDocumentText_UL));
            if (!mpNrtObject) {
                QEMMXF_ERROR(kFunction, "new mxflib::MDObject( XMLDocumentText_UL ) failed");
                return false;
            }
        }
        mpNrtObject->SetString(text);
        return true;
    });
}

bool MxfPartition::AddNrtMetadataObject(const std::string& text)
{
    static const char* const kFunction = "QemMxf::MxfPartition::AddNrtMetadataObject";
    if (!SetNrtMetadataObject(text)) {
        QEMMXF_ERROR(kFunction, "SetNRTMetadataObject() failed");
        return false;
    }
    // The text is stored before this test. If the partition does not exist yet, the call returns
    // false, but Finalize still attaches the object later, provided the partition has metadata.
    if (!mpMxflibPartition) {
        QEMMXF_ERROR(kFunction, "!mpMxflibPartition");
        return false;
    }
    mpMxflibPartition->AddMetadata(mpNrtObject);
    return true;
}

} // namespace QemMxf
