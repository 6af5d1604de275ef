// FreeMxfImp: timed-text MXF files (subtitles). The timed-text descriptor
// gives the document's facts and its ancillary resources; the document and
// each resource are the first KLV of the body partition of their body SID,
// found through the random index pack.
#include "omek/io/omek_io.h"
#include "platform/mxflib/Klv.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/SubtitleInfo.h"

#include <cstdio>
#include <cstring>
#include <new>

using namespace mxflib;

#define SUB_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXFIMP_SOURCE text)

namespace {

// A 16-byte UUID value as "urn:uuid:" text; empty when the value is no UUID.
std::string UrnOf(const MDObjectPtr& item)
{
    if (!item)
        return std::string();
    const DataChunk& d = item->GetData();
    if (!d.Data || d.Size != 16)
        return std::string();
    // The text takes 45 characters, 9 for the prefix and 36 for the UUID with its hyphens, plus
    // the terminating zero.
    char text[64];
    const UInt8* u = d.Data;
    // Bytes are printed in stored order and in lower case: 01 02 03 up to 10 (hexadecimal) gives
    // urn:uuid:01020304-0506-0708-090a-0b0c0d0e0f10. GetAncillaryResource compares ids with case,
    // so its callers have to use lower-case digits.
    std::snprintf(text, sizeof text,
                  "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1], u[2],
                  u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    return text;
}

}  // namespace

// Collects the clip's subtitle facts once: a call after a success is refused because
// mpSubtitleInfo is set. It also leaves behind the random index pack and the index table that the
// resource methods below depend on, so it comes before them.
bool FreeMxfImp::FillSubtitleInfo()
{
    if (!mpMxfFile || !mpClip || !mpMxfReader || mpSubtitleInfo) {
        SUB_ERROR("FreeMxfImp::FillSubtitleInfo - !mpMxfFile || !mpClip || !mpMxfReader || mpSubtitleInfo");
        return false;
    }
    // The seeks and reads here move the same file position that ReadTimedTextTrackFileResource
    // uses, so the lock is kept until the function returns.
    std::lock_guard<std::recursive_mutex> guard(mReadLock);
    if (!mpMxfFile->ReadRIP()) {
        SUB_ERROR("FreeMxfImp::FillSubtitleInfo - mpMxfFile->ReadRIP() failed");
        return false;
    }
    if (!mpTable) {
        mpTable.reset(new (std::nothrow) IndexTable());
        if (!mpTable) {
            SUB_ERROR("FreeMxfImp::FillSubtitleInfo - new IndexTable failed");
            return false;
        }
        // The last partition that carries index segments holds the table.
        for (auto it = mpMxfFile->FileRIP.rbegin(); it != mpMxfFile->FileRIP.rend(); ++it) {
            PartitionPtr partition;
            if (mpMxfFile->Seek(it->first))
                partition = mpMxfFile->ReadPartition();
            if (!partition) {
                SUB_ERROR("FreeMxfImp::FillSubtitleInfo - mpMxfFile->ReadPartition() failed");
                return false;
            }
            // Partitions without index bytes are passed over; if none has any, the table stays
            // empty and the function still goes on.
            if (!partition->Object || partition->Object->GetInt64(std::string("IndexByteCount")) == 0)
                continue;
            for (const auto& segment : partition->ReadIndex())
                mpTable->AddSegment(segment);
            // Stopping here keeps the segments of earlier partitions out of the table.
            break;
        }
    }
    const QemMxf::EssenceDescriptorEntry entry = mpMxfReader->GetEssenceDescriptor(0);
    const MDObjectPtr descriptor = entry.Descriptor;
    if (!descriptor) {
        SUB_ERROR("FreeMxfImp::FillSubtitleInfo - !p_tt_descriptor");
        return false;
    }
    // The facts are gathered in a local object that becomes the member only in the last step, so a
    // failure leaves no half-filled mpSubtitleInfo.
    std::unique_ptr<SubtitleInfo> info(new (std::nothrow) SubtitleInfo());
    if (!info) {
        SUB_ERROR("FreeMxfImp::FillSubtitleInfo - new SubtitleInfo() failed");
        return false;
    }
    // The rate stays 0 when SampleRate is missing or its denominator is not positive, which also
    // rules out a division by zero. A rate of 24000/1001 becomes about 23.976.
    mpClip->mFrameRate = 0;
    if (const MDObjectPtr rate = descriptor->Child(std::string("SampleRate"))) {
        const Int64 denominator = rate->GetInt64(std::string("Denominator"), 0);
        if (denominator > 0)
            mpClip->mFrameRate = static_cast<double>(rate->GetInt64(std::string("Numerator"), 0)) / denominator;
    }
    // A missing duration becomes -1, and the clip's frame total then takes that -1 as well.
    info->mDuration = static_cast<std::int32_t>(descriptor->GetInt64(std::string("ContainerDuration"), -1));
    mpClip->mVideo.mTotalFrames = info->mDuration;
    info->mResourceId = UrnOf(descriptor->Child(std::string("ResourceID")));
    if (descriptor->Child(std::string("UCSEncoding")))
        info->mUcsEncoding = descriptor->GetString(std::string("UCSEncoding"));
    if (const MDObjectPtr subs = descriptor->Child(std::string("SubDescriptors"))) {
        for (const auto& item : *subs) {
            const MDObjectPtr sub = item.second ? item.second->GetLink() : MDObjectPtr();
            if (!sub || !sub->IsA("TimeTextResourceSubDescriptor"))
                continue;
            SubtitleResource resource;
            resource.mId = UrnOf(sub->Child(std::string("AncillaryResourceID")));
            // A missing stream id is stored as 0, which GetAncillaryResource reports as no
            // resource found.
            resource.mStreamId = static_cast<std::int32_t>(sub->GetInt64(std::string("EssenceStreamID"), 0));
            if (sub->Child(std::string("MIMEMediaType")))
                resource.mMimeType = sub->GetString(std::string("MIMEMediaType"));
            info->mAncillaryResources.push_back(resource);
        }
    }
    mpSubtitleInfo = std::move(info);
    return true;
}

// Returns the value of the resource's KLV; an empty vector stands for a failure and for a resource
// of zero bytes alike. FileRIP is walked but not read here, so ReadRIP must have run before, as it
// does in FillSubtitleInfo.
std::vector<std::uint8_t> FreeMxfImp::ReadTimedTextTrackFileResource(std::uint32_t sid)
{
    if (!mpMxfFile) {
        SUB_ERROR("FreeMxfImp::ReadTimedTextTrackFileResource - !mpMxfFile");
        return {};
    }
    std::lock_guard<std::recursive_mutex> guard(mReadLock);
    // The partitions of the body SID in file order: a writer may open the
    // stream with a partition that holds no essence (the header or an
    // empty body partition), so the first one whose essence starts with an
    // element of its own holds the resource.
    bool found = false;
    for (const auto& entry : mpMxfFile->FileRIP) {
        if (!entry.second || entry.second->BodySID != sid)
            continue;
        found = true;
        PartitionPtr partition;
        if (mpMxfFile->Seek(entry.first))
            partition = mpMxfFile->ReadPartition();
        if (!partition) {
            SUB_ERROR("FreeMxfImp::ReadTimedTextTrackFileResource - mpMxfFile->ReadPartition() failed");
            return {};
        }
        const Position essence = partition->FindEssenceStart();
        if (essence < 0 || !mpMxfFile->Seek(essence)) {
            SUB_ERROR("FreeMxfImp::ReadTimedTextTrackFileResource - p_partition->SeekEssence() failed");
            return {};
        }
        UL key;
        DataChunk value;
        // Fill between the partition's parts and the essence is passed.
        bool read = mpMxfFile->ReadKLV(&key, &value);
        // At most 16 fill items are skipped, so a long run of fill cannot hold the loop; if the
        // seventeenth item is fill as well, the test below moves on to the next partition.
        for (int fill = 0; read && IsKLVFill(key) && fill < 16; ++fill)
            read = mpMxfFile->ReadKLV(&key, &value);
        if (!read) {
            SUB_ERROR("FreeMxfImp::ReadTimedTextTrackFileResource - mpMxfFile->ReadKLV() failed");
            return {};
        }
        // Meeting another partition or the random index pack means this partition had no essence
        // of its own, so the search goes on.
        if (IsPartitionKey(key) || IsRIPKey(key) || IsKLVFill(key))
            continue;
        if (value.Size > 0 && !value.Data) {
            SUB_ERROR("FreeMxfImp::ReadTimedTextTrackFileResource - p_klv->ReadData() failed");
            return {};
        }
        return std::vector<std::uint8_t>(value.Data, value.Data + value.Size);
    }
    if (!found)
        SUB_ERROR("FreeMxfImp::ReadTimedTextTrackFileResource - Could not find BodyPartition with given sid");
    else
        SUB_ERROR("FreeMxfImp::ReadTimedTextTrackFileResource - p_partition->SeekEssence() failed");
    return {};
}

// The document's body SID comes from the index table, so FillSubtitleInfo has to run first. On
// failure the caller's text is left as it was.
bool FreeMxfImp::GetTimedTextResource(std::string& text)
{
    if (!mpTable) {
        SUB_ERROR("FreeMxfImp::GetTimedTextResource - !mpTable");
        return false;
    }
    const std::vector<std::uint8_t> value = ReadTimedTextTrackFileResource(mpTable->BodySID);
    if (value.empty()) {
        SUB_ERROR("FreeMxfImp::GetTimedTextResource - ReadTimedTextTrackFileResource() failed");
        return false;
    }
    // All of it, zero bytes included.
    text.assign(reinterpret_cast<const char*>(value.data()), value.size());
    return true;
}

bool FreeMxfImp::GetAncillaryResource(void* out, unsigned* length, int allocated, const char* id)
{
    // Cleared before the checks so that each failure below reports a length of 0.
    if (length)
        *length = 0;
    if (!out || allocated <= 0 || !id || !length) {
        SUB_ERROR("FreeMxfImp::GetAncillaryResource - !pOut || allocated <= 0 || !id");
        return false;
    }
    if (!mpSubtitleInfo) {
        SUB_ERROR("FreeMxfImp::GetAncillaryResource - !mpSubtitleInfo");
        return false;
    }
    std::int32_t sid = 0;
    // The id may be part of the stored text, such as the UUID without its urn:uuid: prefix. The
    // first resource that contains it wins, so the descriptor's order decides between several
    // matches.
    for (const SubtitleResource& resource : mpSubtitleInfo->mAncillaryResources)
        if (resource.mId.find(id) != std::string::npos) {
            sid = resource.mStreamId;
            break;
        }
    if (sid == 0) {
        SUB_ERROR("FreeMxfImp::GetAncillaryResource - Could not find BodySID");
        return false;
    }
    const std::vector<std::uint8_t> value = ReadTimedTextTrackFileResource(static_cast<std::uint32_t>(sid));
    if (value.empty()) {
        SUB_ERROR("FreeMxfImp::GetAncillaryResource - ReadTimedTextTrackFileResource() failed");
        return false;
    }
    // The resource is handed out whole or not at all: 5000 bytes for a buffer of 4096 copy nothing
    // and leave the length at 0.
    if (value.size() > static_cast<std::size_t>(allocated)) {
        SUB_ERROR("FreeMxfImp::GetAncillaryResource - Output buffer too small");
        return false;
    }
    std::memcpy(out, value.data(), value.size());
    *length = static_cast<unsigned>(value.size());
    return true;
}
