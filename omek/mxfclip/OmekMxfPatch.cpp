/*
 * Brings the header metadata of a closed MXF file up to date from its footer. PatchMxfFile checks
 * and opens the path, then hands the open file to PatchMxfFileHelper, which reads both partitions,
 * changes the header objects in memory and writes them back last. The rewrite must fill exactly
 * the bytes the old header partition took, because the essence behind it does not move; text
 * lengths, index bytes and the saved copy all serve that limit.
 */
#include "omek/mxfclip/OmekMxfPatch.h"

#include "libqemmxf/MxfHelpers.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "platform/mxflib/Metadata.h"
#include "platform/mxflib/Partition.h"
#include "platform/mxflib/ULMap.h"

#include <filesystem>
#include <system_error>

namespace {

#define PATCH_ERROR(text) GlobalOmekLog.Log(OmekLogError, 0, OMEK_FREEMXFIMP_SOURCE text)

// Open incomplete header partition pack.
const mxflib::UInt8 kOpenHeader[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                       0x0d, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00};

// Only the first entry of the identification list is used. Its entries are references, so the
// object itself is reached through GetLink; a missing step on the way gives null, which
// CopyIdentificationText accepts.
mxflib::MDObjectPtr FirstIdentification(const mxflib::MetadataPtr& metadata)
{
    if (!metadata || !metadata->Object)
        return mxflib::MDObjectPtr();
    mxflib::MDObjectPtr list = metadata->Object->Child(mxflib::Identifications_UL);
    if (!list || list->empty())
        return mxflib::MDObjectPtr();
    return list->begin()->second ? list->begin()->second->GetLink() : mxflib::MDObjectPtr();
}

// The header keeps its size: a present header text takes the footer's
// text cut to the header value's length, never more than the footer holds;
// a shorter footer text leaves the header value as it was.
void CopyIdentificationText(const mxflib::MDObjectPtr& header, const mxflib::MDObjectPtr& footer,
                            const mxflib::UL& key)
{
    mxflib::MDObjectPtr target = header ? header->Child(key) : mxflib::MDObjectPtr();
    if (!target)
        return;
    const std::string old = target->GetString();
    const std::string value = footer ? footer->GetString(key) : std::string();
    // With a five-character header text, a footer text "ABCDEFGH" is stored as "ABCDE", while "AB"
    // changes nothing. A missing footer object counts as empty text.
    if (value.size() < old.size())
        return;
    target->SetString(value.substr(0, old.size()));
}

} // namespace

bool PatchMxfFileHelper(const std::shared_ptr<mxflib::MXFFile>& file)
{
    if (!file) {
        PATCH_ERROR("PatchMxfFileHelper - !p_file");
        return false;
    }
    // The dictionary has to be loaded before the first partition is read, since metadata sets and
    // their items are recognised through it.
    if (!QemMxf::LoadFreeMxfDictionary()) {
        PATCH_ERROR("PatchMxfFileHelper - LoadFreeMxfDictionary() failed");
        return false;
    }
    mxflib::PartitionPtr header = file->ReadPartition();
    if (!header) {
        PATCH_ERROR("PatchMxfFileHelper - p_file->ReadPartition() failed");
        return false;
    }
    // The extent of the header partition as it stands: pack, fill, header
    // metadata and index; the rewrite takes exactly these bytes.
    const mxflib::Int64 headerBytes = header->GetInt64(mxflib::HeaderByteCount_UL, 0);
    const mxflib::Int64 indexBytes = header->GetInt64(mxflib::IndexByteCount_UL, 0);
    const mxflib::Position metadataAt = file->FindMetadataStart(header->GetPackEnd());
    if (header->ReadMetadata() <= 0) {
        PATCH_ERROR("PatchMxfFileHelper - p_header_partition->ReadMetadata() <= 0");
        return false;
    }
    // Kept for the rewrite, so that the header's local tags are written with the primer they were
    // read with.
    mxflib::PrimerPtr primer = header->PartitionPrimer;
    mxflib::MetadataPtr headerMetadata = header->ParseMetadata();
    if (!headerMetadata) {
        PATCH_ERROR("PatchMxfFileHelper - p_header_partition->ParseMetadata()");
        return false;
    }
    // In an MXF partition the index follows the header metadata. It is taken as raw bytes because
    // the patch changes nothing in it and only has to put it back.
    mxflib::DataChunkPtr index = header->ReadIndexChunk();
    if (metadataAt < 0 || headerBytes < 0 || indexBytes < 0) {
        PATCH_ERROR("PatchMxfFileHelper - p_file->ReadPartition() failed");
        return false;
    }

    mxflib::PartitionPtr footer = file->ReadFooterPartition(1048576);
    if (!footer) {
        PATCH_ERROR("PatchMxfFileHelper - p_file->ReadFooterPartition() failed");
        return false;
    }
    if (footer->ReadMetadata() <= 0) {
        PATCH_ERROR("PatchMxfFileHelper - p_footer_partition->ReadMetadata() <= 0");
        return false;
    }
    mxflib::MetadataPtr footerMetadata = footer->ParseMetadata();
    if (!footerMetadata) {
        PATCH_ERROR("PatchMxfFileHelper - p_footer_partition->ParseMetadata()");
        return false;
    }

    const mxflib::MDObjectPtr headerId = FirstIdentification(headerMetadata);
    const mxflib::MDObjectPtr footerId = FirstIdentification(footerMetadata);
    CopyIdentificationText(headerId, footerId, mxflib::CompanyName_UL);
    CopyIdentificationText(headerId, footerId, mxflib::ProductName_UL);

    // The first footer track that has a sequence decides the duration, and the search stops there.
    // A track without one is logged and passed over; a sequence reference that leads nowhere ends
    // the patch. If the first track has none and the second says 1500, the result is 1500.
    bool found = false;
    mxflib::Length duration = 0;
    for (const mxflib::PackagePtr& package : footerMetadata->Packages) {
        for (const mxflib::TrackPtr& track : package->Tracks) {
            mxflib::MDObjectPtr segment = track->Object ? track->Object->Child(mxflib::TrackSequence_UL)
                                                        : mxflib::MDObjectPtr();
            if (!segment) {
                PATCH_ERROR("PatchMxfFileHelper - !(*tracks_it)[TrackSegment_UL]!");
                continue;
            }
            mxflib::MDObjectPtr sequence = segment->GetLink();
            if (!sequence) {
                PATCH_ERROR("PatchMxfFileHelper - !sequence");
                return false;
            }
            duration = sequence->GetInt64(mxflib::ComponentLength_UL, 0);
            found = true;
            break;
        }
        if (found)
            break;
    }
    if (!found) {
        PATCH_ERROR("PatchMxfFileHelper - Could not get any track duration from metadata in footer partition!");
        return false;
    }
    for (const mxflib::PackagePtr& package : headerMetadata->Packages) {
        for (const mxflib::TrackPtr& track : package->Tracks) {
            // The components take the new length first, so that UpdateDuration on the track runs
            // when they already hold it.
            for (const mxflib::ComponentPtr& component : track->Components)
                component->SetDuration(duration);
            track->UpdateDuration();
        }
    }
    if (!header->ChangeType(mxflib::UL(kOpenHeader))) {
        PATCH_ERROR("PatchMxfFileHelper - p_header_partition->ChangeType() failed");
        return false;
    }

    // Keep the bytes the rewrite replaces: a write that fails midway puts
    // them back.
    const mxflib::Length size = metadataAt + headerBytes + indexBytes;
    // Up to this point only objects in memory have changed, so each earlier return leaves the file
    // as it was.
    if (!file->Seek(0)) {
        PATCH_ERROR("PatchMxfFileHelper - p_file->Seek( 0 ) failed");
        return false;
    }
    mxflib::DataChunkPtr original = file->Read(static_cast<std::size_t>(size));
    // A short copy could not restore the whole extent, so nothing is written without a complete
    // one. The seek back to 0 prepares the write that follows.
    if (!original || static_cast<mxflib::Length>(original->Size) != size || !file->Seek(0)) {
        PATCH_ERROR("PatchMxfFileHelper - the header partition cannot be read back");
        return false;
    }
    // An empty index chunk is passed as null, the same as no index at all.
    if (!file->WritePartitionOver(header, index && index->Size ? index : mxflib::DataChunkPtr(), size, primer)) {
        if (index && index->Size)
            PATCH_ERROR("PatchMxfFileHelper - p_file->ReWritePartitionWithIndex() failed");
        else
            PATCH_ERROR("PatchMxfFileHelper - p_file->ReWritePartition() failed");
        // The saved bytes go back from position 0. The result stays false even when this succeeds,
        // as the header was not patched.
        if (!file->Seek(0) || file->Write(*original) != original->Size)
            PATCH_ERROR("PatchMxfFileHelper - the header partition could not be restored");
        file->Flush();
        return false;
    }
    file->Flush();
    return true;
}

bool PatchMxfFile(const char* fileName)
{
    if (!fileName) {
        PATCH_ERROR("PatchMxfFile - !fileName");
        return false;
    }
    std::error_code error;
    // The name is taken as UTF-8.
    const std::filesystem::path path = std::filesystem::u8path(fileName);
    // The error_code overloads report through their argument instead of throwing, so a missing or
    // unreadable path ends as a logged false.
    if (!std::filesystem::is_regular_file(path, error)) {
        PATCH_ERROR("PatchMxfFile - File does not exist.");
        GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_FREEMXFIMP_SOURCE "PatchMxfFile - %s", fileName);
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // The error is checked before the size, because a failed query returns the largest possible
    // value and would pass the size test. A file of 20 bytes is the smallest let through.
    if (error || size <= 19) {
        PATCH_ERROR("PatchMxfFile - File is too small.");
        return false;
    }
    std::shared_ptr<mxflib::MXFFile> file = std::make_shared<mxflib::MXFFile>();
    // Passing false asks for write access, which the in-place rewrite needs.
    if (!file->Open(fileName, false)) {
        PATCH_ERROR("PatchMxfFile - p_file->Open() failed");
        return false;
    }
    const bool ok = PatchMxfFileHelper(file);
    if (!ok)
        PATCH_ERROR("PatchMxfFile - PatchMxfFileHelper() failed");
    // The file is closed after success and failure alike, before the result is returned.
    file->Close();
    return ok;
}
