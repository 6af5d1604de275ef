/*
 * Writes an MXF file from cached edit units through to its footer, and reads the metadata of an
 * existing one. Write caches data and starts a thread on first use; the thread's Run takes
 * complete edit units from the front and writes them with WriteEditUnit. The first unit also
 * builds the sources, the body writer and the header, because descriptors are made from real
 * essence. mCacheLock guards the cache shared by both sides, and two condition variables wake
 * them. Configuration and Create come before the first Write, and StopWriteThread before
 * FinalizeMxflibObjects, which writes the footer and updates earlier partitions.
 */
#include "libqemmxf/MxfFile.h"

#include "libqemhashcalc/NameBasedUuid.h"
#include "libqemmxf/MxfFileConfig.h"
#include "libqemmxf/MxfLog.h"
#include "libqemmxf/MxfTimecodeTrack.h"
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/OmekLog.h"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace QemMxf {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_file";

// The maker named in the Identification of every file written.
constexpr const char* kCompanyName = "QEM";

// One value serves every writer in the process. It is atomic because write threads read it while
// another thread may set it.
std::atomic<long long> gWriteThrottleMicroseconds{0};

// Bytes of a UUID text ("xxxxxxxx-xxxx-...").
bool UuidTextToBytes(const std::string& text, mxflib::UInt8* out)
{
    int n = 0;
    // Hyphens are skipped and the other characters are taken in pairs, so "50b6" gives 0x50 and
    // 0xb6. Reading stops at 16 bytes; a text that is too short fails on the final count.
    for (std::size_t i = 0; i + 1 < text.size() && n < 16;) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1)
            return false;
        out[n++] = static_cast<mxflib::UInt8>(value);
        i += 2;
    }
    return n == 16;
}

// A stream that is absent or has no filled bytes comes back as a default EditUnitData.
// WriteEditUnit tells the cases apart by testing mpBuffer.
EditUnitData DataOf(const InputEditUnit& unit, EditUnitKind kind)
{
    const InputStreamBuffer* stream = unit.GetStream(kind);
    return stream && stream->mFilledSize > 0 ? stream->GetData() : EditUnitData();
}

// The partition pack names the operational pattern and the essence
// containers of the Preface.
void CopyPrefaceLabels(const MxfPartition* header, const mxflib::PartitionPtr& pack)
{
    MxfMetadata* model = header ? header->GetMetadata() : nullptr;
    const mxflib::MetadataPtr& metadata = model ? model->GetMxflibMetadata() : mxflib::MetadataPtr();
    if (!metadata || !metadata->Object || !pack || !pack->Object)
        return;
    // The values travel as serialized bytes, so a single label and a list of labels take the same
    // path. A property the Preface lacks is left alone in the pack, and one the pack lacks is
    // added first.
    for (const mxflib::UL* key : {&mxflib::OperationalPattern_UL, &mxflib::EssenceContainers_UL}) {
        mxflib::MDObjectPtr from = metadata->Object->Child(*key);
        if (!from)
            continue;
        mxflib::DataChunk bytes;
        from->WriteValue(bytes);
        mxflib::MDObjectPtr to = pack->Object->Child(*key);
        if (!to)
            to = pack->Object->AddChild(*key);
        if (to)
            to->ReadValue(bytes.Data, bytes.Size);
    }
}

} // namespace

void SetWriteThrottle(double seconds)
{
    // Zero and negative values switch the throttle off. A value of 0.5 is kept as 500000
    // microseconds.
    gWriteThrottleMicroseconds = seconds > 0 ? static_cast<long long>(seconds * 1e6) : 0;
}

double GetWriteThrottle()
{
    return static_cast<double>(gWriteThrottleMicroseconds.load()) / 1e6;
}

MxfFile::MxfFile() : mCompanyName(kCompanyName)
{
    mxflib::SetFeature(mxflib::FeatureMXFWriter);
}

MxfFile::~MxfFile()
{
    // The owner ends the thread first; a writer dropped while its thread
    // still runs stops it rather than leaving it on a dead object.
    if (mpWriteThread && mpWriteThread->joinable()) {
        // The end must be announced before the join, or Run would keep waiting for data and the
        // join would not return. Destroying a thread object that is still joinable would end the
        // program.
        SetEndOfWriting();
        mpWriteThread->join();
    }
}

// -- configuration

void MxfFile::SetFrameRate(double r)
{
    // Any value strictly between 29 and 30, 59 and 60 or 23 and 24 is taken as the rate over 1001,
    // so 29.97 gives 30000/1001 however roughly it was typed. Other values are cut to thousandths:
    // 25 gives 25 over 1, and 12.5 gives 12500 over 1000.
    mxflib::Rational rate;
    if (r > 29 && r < 30)
        rate = mxflib::Rational(30000, 1001);
    else if (r > 59 && r < 60)
        rate = mxflib::Rational(60000, 1001);
    else if (r > 23 && r < 24)
        rate = mxflib::Rational(24000, 1001);
    else {
        const mxflib::Int32 numerator = static_cast<mxflib::Int32>(r * 1000);
        rate = numerator % 1000 == 0 ? mxflib::Rational(numerator / 1000, 1) : mxflib::Rational(numerator, 1000);
    }
    mParameterSet.mEditRate = rate;
    // Adding 0.5 before the cut rounds to the nearest whole rate: 30000/1001 is about 29.97 and
    // gives 30, while 12.5 gives 13.
    mParameterSet.mRoundedFrameRate = static_cast<mxflib::Int16>(
        static_cast<double>(rate.Numerator) / static_cast<double>(rate.Denominator) + 0.5);
}

void MxfFile::SetEssenceTypes(MxfEssenceType* video, MxfEssenceType* audio, MxfEssenceType* anc,
                              MxfEssenceType* tc)
{
    // The file takes ownership of each pointer and lets go of the type it held before. A null
    // pointer means that this kind of essence is absent.
    mpEssenceSourceVideo.reset(video);
    mpEssenceSourceSound.reset(audio);
    mpEssenceSourceAnc.reset(anc);
    mpEssenceTypeTc.reset(tc);
}

void MxfFile::SetEssenceTypeTimedText(MxfEssenceType* type)
{
    mpEssenceTypeTimedText.reset(type);
}

void MxfFile::SetEssenceTypeGenericStream(MxfEssenceType* type)
{
    mpEssenceTypeGenericStream.reset(type);
}

void MxfFile::SetWriteRetries(int retries, std::chrono::milliseconds pause)
{
    // At least one try is kept, because Write multiplies the retries by the pause to get its
    // deadline and a count of 0 would leave no time to wait.
    mWriteRetries = retries > 0 ? retries : 1;
    mWriteRetryPause = pause;
}

bool MxfFile::PrepareInputStreamManager()
{
    // The manager is told here which kinds of essence are present, so SetEssenceTypes has to be
    // called first.
    mpInputStreamManager.reset(new (std::nothrow) InputStreamManager(
        mpEssenceSourceVideo != nullptr, mpEssenceSourceSound != nullptr, mpEssenceSourceAnc != nullptr,
        mpEssenceTypeTc != nullptr));
    if (!mpInputStreamManager) {
        QEMMXF_ERROR("QemMxf::MxfFile::PrepareInputStreamManager", "new InputStreamManager() failed");
        return false;
    }
    return true;
}

bool MxfFile::Create(const std::string& fileName)
{
    static const char* const kFunction = "QemMxf::MxfFile::Create";
    return Guarded(kSource, kFunction, [&] {
        // When the file cannot be opened, mpMXFFile is emptied again, so that later steps find no
        // file rather than an unopened one.
        mpMXFFile.reset(new (std::nothrow) mxflib::MXFFile());
        if (!mpMXFFile || !mpMXFFile->OpenNew(fileName)) {
            QEMMXF_ERROR(kFunction, "new MXFFile failed");
            mpMXFFile.reset();
            return false;
        }
        return true;
    });
}

mxflib::Int32 MxfFile::GetEditUnitsWritten()
{
    // The write thread raises mEuWritten under the same lock. The value -1 tells a missing manager
    // from a file that has no edit unit yet.
    std::lock_guard<std::mutex> lock(mCacheLock);
    return mpInputStreamManager ? mpInputStreamManager->mEuWritten : -1;
}

// -- end of writing

bool MxfFile::FinalizeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfFile::FinalizeMxflibObjects";
    if (!mpMXFFile) {
        QEMMXF_ERROR(kFunction, "!mpMXFFile");
        return false;
    }
    // The steps run in an inner lambda so that an early return still reaches the Close below.
    // Their order is fixed: the remaining essence, the final metadata of header and footer, the
    // footer itself, then the header and the body packs, which need the footer's position.
    bool result = true;
    try {
        [&] {
            // Prepare sets mIsDirty after the header has been written. A recording that never got
            // that far has nothing to finish and reports a failure.
            if (!mIsDirty || !mpBodyWriter) {
                QEMMXF_ERROR(kFunction, "!mIsDirty || !mpBodyWriter");
                result = false;
                return;
            }
            // A file whose writes the disk refused is not finished: a
            // footer and a final header would name every edit unit as
            // written. It keeps the metadata it had, which readers take
            // for a recording that did not end.
            if (mpMXFFile->Failed()) {
                QEMMXF_ERROR(kFunction, "a write of the file failed: it is left unfinished");
                result = false;
                return;
            }
            // The sources are told of the end before the flush below, so that they report it while
            // the body writer puts out what it still holds.
            for (MxfEssenceType* type : {mpEssenceSourceVideo.get(), mpEssenceSourceSound.get(),
                                         mpEssenceSourceAnc.get()})
                if (type)
                    type->SetEndOfData(true);
            // The last essence, and a pending isolated index in a partition
            // of its own; what they write is judged by the footer.
            mpBodyWriter->QEMWritePartition(1, 0, true);
            if (mParameterSet.mIsolatedIndex)
                mpBodyWriter->QEMWritePartition(0, 0, true);
            if (!mpHeaderPartition) {
                QEMMXF_ERROR(kFunction,
                             "!mpHeaderPartition || mpHeaderPartition->FinalizeMxflibObjects( mpMXFFile ) failed");
                result = false;
                return;
            }
            // A single timecode component means that the timecode ran without a break. From two
            // on, the components are given to the timecode track, which is looked for as track 0
            // of the first file package; if another kind of track stands there, this step is
            // skipped.
            const bool timecodeBreaks = mTrackTcGaps && mpTcComponents && mpTcComponents->GetCount() > 1;
            if (timecodeBreaks) {
                MxfMetadata* metadata = mpHeaderPartition->GetMetadata();
                MxfFilePackage* package = metadata ? metadata->GetFilePackage(0) : nullptr;
                MxfTimecodeTrack* track = package && package->GetTrackCount() > 0
                                              ? dynamic_cast<MxfTimecodeTrack*>(package->GetTrack(0))
                                              : nullptr;
                if (track)
                    track->SetTimecodeComponents(mpTcComponents.get(), mMaxTcGaps);
            }
            if (!mpHeaderPartition->FinalizeMxflibObjects(mpMXFFile.get())) {
                QEMMXF_ERROR(kFunction, "mpHeaderPartition->FinalizeMxflibObjects( mpMXFFile ) failed");
                result = false;
                return;
            }
            if (mpFooterPartition && !mpFooterPartition->FinalizeMxflibObjects(mpMXFFile.get())) {
                QEMMXF_ERROR(kFunction, "mpFooterPartition->FinalizeMxflibObjects( mpMXFFile ) failed");
                result = false;
                return;
            }
            if (mpFooterPartition) {
                const mxflib::PartitionPtr& footer = mpFooterPartition->GetMxflibPartition();
                if (!footer) {
                    QEMMXF_ERROR(kFunction, "!p_mxflib_footer_partition");
                    result = false;
                    return;
                }
                // The body writer works from the partition set last, so it is switched to the
                // footer's own before WriteFooter.
                mpBodyWriter->SetPartition(footer);
                if (!mpBodyWriter->WriteFooter(mpFooterPartition->GetWriteMetadata(),
                                               IsComplete(mpFooterPartition->GetFinalStatus()))) {
                    QEMMXF_ERROR(kFunction, "mpBodyWriter->WriteFooter() failed");
                    result = false;
                    return;
                }
            } else {
                // Without a footer partition of its own, the file uses the header's pack and
                // metadata as the template of the footer. UpdateHeaderPartition puts the header's
                // position fields right again afterwards.
                const mxflib::PartitionPtr& header = mpHeaderPartition->GetMxflibPartition();
                if (!header) {
                    QEMMXF_ERROR(kFunction, "!p_mxflib_header_partition");
                    result = false;
                    return;
                }
                mpBodyWriter->SetPartition(header);
                if (mFooterUsesHeaderPadding)
                    mpBodyWriter->SetMinPartitionFiller(mpHeaderPartition->GetPadding());
                const bool written = mpBodyWriter->WriteFooter(mpHeaderPartition->GetWriteMetadata(),
                                                               IsComplete(mpHeaderPartition->GetFinalStatus()));
                // The final type and status are set once the footer has been written from this
                // partition. With timecode breaks they are left alone, because the header is not
                // rewritten then.
                if (!timecodeBreaks)
                    mpHeaderPartition->SetUpFinalTypeAndStatus();
                if (!written) {
                    QEMMXF_ERROR(kFunction, "mpBodyWriter->WriteFooter() failed");
                    result = false;
                    return;
                }
            }
            if (timecodeBreaks) {
                // The header keeps its first metadata; its status byte says
                // open incomplete, so readers take the footer's.
                const mxflib::UInt8 status = 0x01;
                // The file begins with the key of the header partition pack, and offset 14 is the
                // key byte that carries the status. Writing that one byte leaves the rest of the
                // pack as it is.
                if (!mpMXFFile->Seek(14) || mpMXFFile->Write(&status, 1) != 1) {
                    QEMMXF_ERROR(kFunction, "writing the header partition status failed");
                    result = false;
                }
            } else if (mpMXFFile->Failed()) {
                // The footer's writes failed: the header keeps its first
                // metadata rather than name the footer as there.
                QEMMXF_ERROR(kFunction, "a write of the footer failed: the header is not updated");
                result = false;
            } else if (!mParameterSet.mOnTheFlyCreation && !UpdateHeaderPartition()) {
                QEMMXF_ERROR(kFunction, "UpdateHeaderPartition() failed");
                result = false;
            }
            // This step runs even if the header update failed, and the failure is kept in result.
            // With on-the-fly creation neither the header nor the body packs are rewritten.
            if (!mParameterSet.mOnTheFlyCreation && mParameterSet.mUpdateBodyPartitions &&
                !UpdateBodyPartitions()) {
                QEMMXF_ERROR(kFunction, "UpdateBodyPartitions() failed");
                result = false;
            }
        }();
    } catch (...) {
        QEMMXF_ERROR(kFunction, "Caught an exception");
        result = false;
    }
    // Closing has a try block of its own, so the file is closed even when a step above threw. A
    // failed Close makes the whole call fail.
    try {
        if (!mpMXFFile->Close()) {
            QEMMXF_ERROR(kFunction, "mpMXFFile->Close() failed");
            result = false;
        }
    } catch (...) {
        QEMMXF_ERROR(kFunction, "Caught an exception");
        result = false;
    }
    return result;
}

bool MxfFile::UpdateHeaderPartition()
{
    static const char* const kFunction = "QemMxf::MxfFile::UpdateHeaderPartition";
    return Guarded(kSource, kFunction, [&] {
        if (!mpMXFFile || !mpHeaderPartition) {
            QEMMXF_ERROR(kFunction, "!mpMxfFile || !mpHeaderPartition");
            return false;
        }
        const mxflib::PartitionPtr& header = mpHeaderPartition->GetMxflibPartition();
        if (!header) {
            QEMMXF_ERROR(kFunction, "!p_mxflib_header_partition");
            return false;
        }
        if (mpFooterPartition) {
            const mxflib::PartitionPtr& footer = mpFooterPartition->GetMxflibPartition();
            if (!footer) {
                QEMMXF_ERROR(kFunction, "!p_mxflib_footer_partition");
                return false;
            }
            // The footer's FooterPartition value is its own position in the file. Copied into the
            // header, it lets readers go from the start of the file straight to the footer.
            header->SetUInt64(mxflib::FooterPartition_UL, footer->GetUInt64(mxflib::FooterPartition_UL, 0));
        }
        // The header stands at the start of the file; a pack that served as
        // the footer's template carries the footer's position meanwhile.
        header->SetUInt64(mxflib::ThisPartition_UL, 0);
        header->SetUInt64(mxflib::PreviousPartition_UL, 0);
        // This is the short path. The full rewrite below first reads the old header back from the
        // file, to learn how many bytes it takes and to keep its index segments and its primer.
        if (!mFullHeaderRewrite) {
            if (!mpMXFFile->ReWritePartition(header)) {
                QEMMXF_ERROR(kFunction, "mpMxfFile->ReWritePartition() failed");
                return false;
            }
            return true;
        }
        mxflib::PartitionPtr old;
        // The old header is read from disk because its byte counts describe what is really there,
        // whereas the header in memory already holds the new metadata.
        if (mpMXFFile->Seek(0))
            old = mpMXFFile->ReadPartition();
        if (!old) {
            QEMMXF_ERROR(kFunction, "!p_old_header");
            return false;
        }
        const mxflib::Int64 headerBytes = old->GetInt64(mxflib::HeaderByteCount_UL, 0);
        if (old->ReadMetadata() <= 0) {
            QEMMXF_ERROR(kFunction, "p_old_header->ReadMetadata() <= 0");
            return false;
        }
        // Fill may stand between the pack and the metadata, so the start is searched for instead
        // of being taken as the end of the pack. The old header ends at start plus header bytes
        // plus index bytes: 512 + 15872 + 2048 gives 18432.
        const mxflib::Position metadataAt = mpMXFFile->FindMetadataStart(old->GetPackEnd());
        const mxflib::Int64 indexBytes = old->GetInt64(mxflib::IndexByteCount_UL, 0);
        if (metadataAt < 0 || headerBytes < 0 || indexBytes < 0) {
            QEMMXF_ERROR(kFunction, "the old header's extent cannot be read");
            return false;
        }
        // The index table segments of the old header (its fill left out).
        mxflib::DataChunkPtr index;
        if (indexBytes > 0) {
            if (!mpMXFFile->Seek(metadataAt + headerBytes)) {
                QEMMXF_ERROR(kFunction, "p_old_header->ReadIndexChunk() failed");
                return false;
            }
            mxflib::DataChunkPtr bytes = mpMXFFile->Read(static_cast<std::size_t>(indexBytes));
            if (!bytes || static_cast<mxflib::Int64>(bytes->Size) != indexBytes) {
                QEMMXF_ERROR(kFunction, "p_old_header->ReadIndexChunk() failed");
                return false;
            }
            index.reset(new mxflib::DataChunk());
            const mxflib::UInt8* p = bytes->Data;
            std::size_t left = bytes->Size;
            // Walks the bytes as KLV items: a 16-byte key, a BER length and the value, so 17 bytes
            // are the least that can hold an item's start. ReadBER moves at past the length field,
            // so a 4-byte length field and a value of 100 bytes make a total of 16 + 4 + 100 =
            // 120. A length that runs past the end stops the walk, and the segments copied so far
            // are kept.
            while (left >= 17) {
                const mxflib::UL key(p);
                const mxflib::UInt8* at = p + 16;
                std::size_t available = left - 16;
                const mxflib::Length length = mxflib::ReadBER(&at, &available);
                if (length < 0 || static_cast<std::size_t>(length) > available)
                    break;
                const std::size_t total = static_cast<std::size_t>(at - p) + static_cast<std::size_t>(length);
                if (!mxflib::IsKLVFill(key))
                    index->Append(total, p);
                p += total;
                left -= total;
            }
            // If there was nothing but fill, the old header counts as having no index, and
            // IndexSID is not copied below.
            if (!index->Size)
                index.reset();
        }
        // The stream ids are taken from the pack on disk, so the new pack names the same essence
        // and index streams as the bytes that stay in place.
        header->SetUInt64(mxflib::BodySID_UL, old->GetUInt64(mxflib::BodySID_UL, 0));
        if (index)
            header->SetUInt64(mxflib::IndexSID_UL, old->GetUInt64(mxflib::IndexSID_UL, 0));
        // The new header takes exactly the bytes of the old one: pack,
        // metadata and index with their fill. One that does not fit is not
        // written, so the essence behind it stays intact. Its metadata is
        // written with the old header's primer: the local tags stay those
        // the file started with.
        if (!mpMXFFile->Seek(0) ||
            !mpMXFFile->WritePartitionOver(header, index, metadataAt + headerBytes + indexBytes, old->PartitionPrimer)) {
            QEMMXF_ERROR(kFunction, "the new header does not fit in the old header and its fill, or writing it failed");
            return false;
        }
        return true;
    });
}

bool MxfFile::UpdateBodyPartitions()
{
    static const char* const kFunction = "QemMxf::MxfFile::UpdateBodyPartitions";
    return Guarded(kSource, kFunction, [&] {
        if (!mpMXFFile) {
            QEMMXF_ERROR(kFunction, "!mpMxfFile");
            return false;
        }
        // The footer is read back from the file, since the chain of partitions starts there. A
        // position of 0 means that no footer was found, and then no body pack can be updated.
        mxflib::PartitionPtr footer = mpMXFFile->ReadFooterPartition(1048576);
        const mxflib::UInt64 footerAt = footer ? footer->GetUInt64(mxflib::FooterPartition_UL, 0) : 0;
        if (!footerAt) {
            QEMMXF_ERROR(kFunction, "0 == footer_partition_pos");
            return false;
        }
        static const mxflib::UInt8 kClosedCompleteBody[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                                             0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x04, 0x00};
        const mxflib::UL closedComplete(kClosedCompleteBody);
        // The PreviousPartition links lead from the footer back to the header at offset 0, so the
        // loop ends at 0 and leaves the header alone. With packs at 0, 5000 and 9000 and the
        // footer at 12000, it visits 9000 and then 5000.
        mxflib::UInt64 previous = footer->GetUInt64(mxflib::PreviousPartition_UL, 0);
        // Each pack is visited once: a chain that loops back is cut.
        std::vector<mxflib::UInt64> seen;
        while (previous != 0) {
            // An earlier partition must lie in front of the footer, so a link to the footer's
            // position or beyond is an error too.
            if (std::find(seen.begin(), seen.end(), previous) != seen.end() || previous >= footerAt) {
                QEMMXF_ERROR(kFunction, "the partition chain does not lead back to the header");
                return false;
            }
            seen.push_back(previous);
            mxflib::PartitionPtr pack;
            if (mpMXFFile->Seek(static_cast<mxflib::Position>(previous)))
                pack = mpMXFFile->ReadPartition();
            if (!pack || !pack->Object) {
                QEMMXF_ERROR(kFunction, "mpMxflibFile->ReadPartition() failed");
                return false;
            }
            mxflib::ULPtr key = pack->GetUL();
            // A generic stream partition keeps its key, because the closed complete body key would
            // turn it into an ordinary body partition. Its footer position is filled in like that
            // of the others.
            const bool generic = key && key->GetValue()[13] == 0x03 && key->GetValue()[14] == 0x11;
            if (!generic)
                pack->ChangeType(closedComplete);
            pack->SetUInt64(mxflib::FooterPartition_UL, footerAt);
            mxflib::DataChunk bytes;
            if (!pack->Object->WriteObject(bytes, nullptr) || !bytes.Size) {
                QEMMXF_ERROR(kFunction, "p_partition->WriteObject() failed");
                return false;
            }
            // The new pack goes over the old bytes and must end exactly where the old one ended: a
            // pack of 124 bytes at 5000 has to end at 5124. A longer one would run into the data
            // behind it, and a shorter one would leave a remainder that no longer parses.
            if (static_cast<mxflib::Position>(previous) + static_cast<mxflib::Position>(bytes.Size) !=
                pack->GetPackEnd()) {
                QEMMXF_ERROR(kFunction, "the partition pack changed its size");
                return false;
            }
            if (!mpMXFFile->Seek(static_cast<mxflib::Position>(previous)) || mpMXFFile->Write(bytes) != bytes.Size) {
                QEMMXF_ERROR(kFunction, "writing the partition pack failed");
                return false;
            }
            previous = pack->GetUInt64(mxflib::PreviousPartition_UL, 0);
        }
        return true;
    });
}

bool MxfFile::ReadMetadata(const std::string& fileName)
{
    static const char* const kFunction = "QemMxf::MxfFile::ReadMetadata";
    return Guarded(kSource, kFunction, [&] {
        // The header metadata is read by the dictionaries' names.
        if (!LoadFreeMxfDictionary()) {
            QEMMXF_ERROR(kFunction, "LoadFreeMxfDictionary() failed");
            return false;
        }
        mxflib::MXFFilePtr file(new (std::nothrow) mxflib::MXFFile());
        if (!file) {
            QEMMXF_ERROR(kFunction, "new MXFFile failed");
            return false;
        }
        mpMXFFile = file;
        if (!mpMXFFile->Open(fileName, true)) {
            QEMMXF_ERROR(kFunction, "mpMxflibFile->Open() failed");
            return false;
        }
        // The file is parsed into a local partition that is moved to mpHeaderPartition after
        // success, so a failed read keeps the header model held before.
        std::unique_ptr<MxfPartition> partition(new (std::nothrow) MxfPartition(MxfPartition::KindUnknown, 0, 0, 1));
        if (!partition) {
            QEMMXF_ERROR(kFunction, "new MxfPartition() failed");
            mpMXFFile->Close();
            return false;
        }
        // The master partition is the one whose metadata is to be relied on, and it may be the
        // footer. Whichever it is, its model ends up in mpHeaderPartition, and the file is closed
        // again.
        mxflib::PartitionPtr master = mpMXFFile->ReadMasterPartition(1048576);
        if (!master) {
            QEMMXF_ERROR(kFunction, "mpMxflibFile->ReadMasterPartition() failed");
            mpMXFFile->Close();
            return false;
        }
        if (!partition->Parse(master)) {
            QEMMXF_ERROR(kFunction, "Parsing master partition failed");
            mpMXFFile->Close();
            return false;
        }
        mpHeaderPartition = std::move(partition);
        mpMXFFile->Close();
        return true;
    });
}

bool MxfFile::InitTcComponents(double frameRate)
{
    mpTcComponents.reset(new (std::nothrow) TimecodeComponents(frameRate));
    return static_cast<bool>(mpTcComponents);
}

bool MxfFile::SetNrtMetadata(const std::string&)
{
    return false;
}

// -- writing

mxflib::Int64 MxfFile::Write(const EditUnitData& rEditUnitData, EditUnitKind kind)
{
    // Returns 0 as soon as the data is in the cache, not when it is on disk, and -1 on failure. An
    // error in the write thread therefore shows up in a later Write or in StopWriteThread.
    static const char* const kFunction = "QemMxf::MxfFile::Write";
    if (!mpInputStreamManager) {
        QEMMXF_ERROR(kFunction, "!mpInputStreamManager");
        return -1;
    }
    if (!mpWriteThread) {
        std::lock_guard<std::mutex> lock(mThreadStartLock);
        if (!mpWriteThread) {
            // Running before the thread starts, so that a thread that ends
            // at once is never taken for one that runs.
            mWriteThreadIsRunning = true;
            try {
                mpWriteThread.reset(new std::thread(&MxfFile::WriteThread, this));
            } catch (...) {
                mWriteThreadIsRunning = false;
                mpWriteThread.reset();
                QEMMXF_ERROR(kFunction, "new boost::thread( MxfFile::WriteThread, this ) failed");
                return -1;
            }
        }
    }
    // A full cache makes the call wait until the write thread gives an edit
    // unit back (or ends), at most the retries' whole time: 3000 pauses of
    // 5 ms, about 15 s.
    const auto deadline = std::chrono::steady_clock::now() + mWriteRetries * mWriteRetryPause;
    std::unique_lock<std::mutex> lock(mCacheLock);
    for (;;) {
        // WriteThread clears this flag under mCacheLock, which is held here as well. Otherwise the
        // thread could end between this test and the wait, and the call would sleep until its
        // deadline.
        if (!mWriteThreadIsRunning) {
            lock.unlock();
            QEMMXF_ERROR(kFunction, "!mWriteThreadIsRunning");
            return -1;
        }
        bool full = false;
        // CacheData tells two refusals apart. With full set, room may still come and the call
        // waits; otherwise the data itself was not taken and waiting would not help.
        if (mpInputStreamManager->CacheData(rEditUnitData, kind, full)) {
            // The flag is copied while the lock is held, and the wake is sent after unlocking, so
            // that the writer does not wake up just to wait for the lock. No wake is needed while
            // the writer is busy, because it looks at the cache again by itself.
            const bool wake = mWriterWaits;
            lock.unlock();
            if (wake)
                mDataCached.notify_one();
            return 0;
        }
        if (!full) {
            lock.unlock();
            QEMMXF_ERROR(kFunction, "mpInputStreamManager->CacheData() failed");
            return -1;
        }
        // The deadline was fixed before the loop, so being woken and finding the cache full again
        // does not lengthen the total wait.
        if (mUnitFreed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // A unit given back as the time ran out still takes the data.
            if (mWriteThreadIsRunning && mpInputStreamManager->CacheData(rEditUnitData, kind, full))
                return 0;
            break;
        }
    }
    lock.unlock();
    GlobalOmekLog.Logf(OmekLogTrace, 200, "MxfFile::Write() - Could not write data after %d retries", mWriteRetries);
    return -1;
}

void MxfFile::SetEndOfWriting()
{
    {
        // The flag is set under the lock so that Run cannot test it, find it unset and start its
        // wait while it is being changed.
        std::lock_guard<std::mutex> lock(mCacheLock);
        mEndOfWriting = true;
    }
    mDataCached.notify_one();
}

bool MxfFile::StopWriteThread()
{
    static const char* const kFunction = "QemMxf::MxfFile::StopWriteThread";
    // The two flags are read after the join, when the thread can no longer change them. Units left
    // incomplete are reported ahead of a failed write. A second call finds no joinable thread and
    // returns the same result.
    SetEndOfWriting();
    if (mpWriteThread && mpWriteThread->joinable())
        mpWriteThread->join();
    if (mUnwrittenAtEnd) {
        QEMMXF_ERROR(kFunction, "edit units were left incomplete at the end of writing");
        return false;
    }
    if (mWriteFailed) {
        QEMMXF_ERROR(kFunction, "the write thread ended on a failure");
        return false;
    }
    return true;
}

// Entry point of the write thread. However Run ends, by return or by exception, the running flag
// is cleared and waiting callers are woken, so that they return -1 at once. WriteTimedText and
// WriteGenericStream test the same flag before they use the body writer.
void MxfFile::WriteThread(MxfFile* pFile)
{
    if (!pFile) {
        LogError(kSource, __LINE__, "QemMxf::MxfFile::WriteThread", "!pFile");
        return;
    }
    try {
        pFile->Run();
    } catch (...) {
        LogError(kSource, __LINE__, "QemMxf::MxfFile::Run", "Caught an exception");
        pFile->mWriteFailed = true;
    }
    {
        std::lock_guard<std::mutex> lock(pFile->mCacheLock);
        pFile->mWriteThreadIsRunning = false;
    }
    // A Write waiting for room learns that none comes.
    pFile->mUnitFreed.notify_all();
}

void MxfFile::Run()
{
    static const char* const kFunction = "QemMxf::MxfFile::Run";
    // Edit units are written in groups of this size once that many complete ones stand at the
    // front of the cache. With groups of 4 and 10 complete units left at the end, two groups are
    // written in the loop at the bottom and the last 2 units one by one in the ending branch.
    const std::size_t perWrite = static_cast<std::size_t>(mEditUnitsPerWrite);
    for (;;) {
        // The flag is read before the cache is looked at, so that data
        // cached just before the end is still written.
        const bool ending = mEndOfWriting;
        bool ready;
        std::size_t cached;
        {
            std::lock_guard<std::mutex> lock(mCacheLock);
            ready = mpInputStreamManager->FrontComplete(perWrite);
            cached = mpInputStreamManager->mFilledEditUnits.size();
        }
        if (!ready) {
            if (ending) {
                // The last group of a recording may be short: its complete
                // edit units are written all the same.
                bool complete;
                {
                    std::lock_guard<std::mutex> lock(mCacheLock);
                    complete = mpInputStreamManager->FrontComplete(1);
                }
                if (complete) {
                    if (!WriteEditUnit()) {
                        mWriteFailed = true;
                        return;
                    }
                    continue;
                }
                // What remains now begins with an incomplete unit, for example one whose audio
                // never arrived. It cannot be written, and StopWriteThread reports it through
                // mUnwrittenAtEnd.
                if (cached) {
                    GlobalOmekLog.Log(OmekLogTrace, static_cast<std::int64_t>(cached),
                                      "There are still some edit units in write queue.");
                    QEMMXF_ERROR(kFunction, "There are still some edit units in write queue.");
                    mUnwrittenAtEnd = true;
                }
                return;
            }
            // Wakes when Write caches data or the owner ends the writing; the
            // wait is bounded by the 1 ms of the writer's poll all the same.
            std::unique_lock<std::mutex> lock(mCacheLock);
            // The condition is tested again under the lock, because data or the end may have come
            // since the first look. mWriterWaits tells Write that a wake is wanted.
            if (!mEndOfWriting && !mpInputStreamManager->FrontComplete(perWrite)) {
                mWriterWaits = true;
                mDataCached.wait_for(lock, std::chrono::milliseconds(1));
                mWriterWaits = false;
            }
            continue;
        }
        for (std::size_t i = 0; i < perWrite; ++i) {
            if (!WriteEditUnit()) {
                mWriteFailed = true;
                return;
            }
        }
    }
}

// Picture ranks before sound, and sound before ANC data. Callers use the first kind present to
// judge whether the edit units have a constant size, and they must allow for null when none is
// set.
MxfEssenceType* MxfFile::FirstEssenceType() const
{
    if (mpEssenceSourceVideo)
        return mpEssenceSourceVideo.get();
    if (mpEssenceSourceSound)
        return mpEssenceSourceSound.get();
    return mpEssenceSourceAnc.get();
}

// Takes the front unit out of the cache, hands its data to the sources, starts a new partition
// when one is due, writes the unit, counts it and gives it back. The lock is held just for the
// short accesses to the cache, so Write can go on caching while the disk works. A return of false
// ends the write thread.
bool MxfFile::WriteEditUnit()
{
    static const char* const kFunction = "QemMxf::MxfFile::Run";
    std::unique_ptr<InputEditUnit> unit;
    {
        std::lock_guard<std::mutex> lock(mCacheLock);
        unit = mpInputStreamManager->TakeFront();
    }
    if (!unit)
        return false;
    // Used where the method gives up: the unit goes back to the manager, and a Write that waits
    // for room is woken.
    auto recycle = [&] {
        {
            std::lock_guard<std::mutex> lock(mCacheLock);
            mpInputStreamManager->Recycle(std::move(unit));
        }
        mUnitFreed.notify_all();
    };
    try {
        const EditUnitData video = DataOf(*unit, EditUnitVideo);
        const EditUnitData audio = DataOf(*unit, EditUnitAudio);
        const EditUnitData anc = DataOf(*unit, EditUnitAnc);
        const EditUnitData tc = DataOf(*unit, EditUnitTimecode);
        // This holds until Prepare has succeeded, so the block runs for the first edit unit. The
        // essence sources come before Prepare because they build their descriptors from this
        // unit's bytes, and Prepare writes the header that carries them.
        if (!mIsDirty) {
            const mxflib::Rational rate = mParameterSet.mEditRate;
            // An edit rate without a positive denominator cannot be divided, so the rounded rate
            // stands in for it.
            const double frameRate = rate.Denominator > 0
                                         ? static_cast<double>(rate.Numerator) / rate.Denominator
                                         : static_cast<double>(mParameterSet.mRoundedFrameRate);
            if (!InitTcComponents(frameRate)) {
                QEMMXF_ERROR(kFunction, "InitTcComponents() failed");
                recycle();
                return false;
            }
            if (!PrepareEssenceSources(video, audio, anc)) {
                QEMMXF_ERROR(kFunction, "!CreateEssenceSources()");
                recycle();
                return false;
            }
            if (!Prepare()) {
                QEMMXF_ERROR(kFunction, "Prepare() failed");
                recycle();
                return false;
            }
        }
        if (mpEssenceSourceVideo && video.mpBuffer)
            mpEssenceSourceVideo->SetData(video);
        if (mpEssenceSourceSound && audio.mpBuffer)
            mpEssenceSourceSound->SetData(audio);
        if (mpEssenceSourceAnc && anc.mpBuffer)
            mpEssenceSourceAnc->SetData(anc);
        mxflib::Int32 written;
        {
            std::lock_guard<std::mutex> lock(mCacheLock);
            written = mpInputStreamManager->mEuWritten;
        }
        // The timecode is a 4-byte value in the machine's own byte order, copied with memcpy
        // because the buffer need not be aligned. It goes to the system source, if there is one,
        // and to the timecode components together with this unit's number, which places a break in
        // the recording.
        if (mpEssenceTypeTc && tc.mpBuffer && tc.mFilledSize >= 4) {
            mxflib::UInt32 timecode;
            std::memcpy(&timecode, tc.mpBuffer, 4);
            if (auto* system = dynamic_cast<mxflib::SystemSource*>(mpSystemSource.get()))
                system->SetTimecode(timecode);
            if (mpTcComponents)
                mpTcComponents->UpdateTcComponents(static_cast<mxflib::Int32>(timecode), written);
        }
        if (mWrapping != 2) {
            // With an interval of 250, a new partition is begun ahead of units 250, 500 and so on,
            // counted from 0. Unit 0 is left out because the partition for it is already open.
            // Clip wrapping keeps its essence in one piece and skips all this.
            if (mParameterSet.mPartitionInterval > 0 && written != 0 &&
                written % mParameterSet.mPartitionInterval == 0) {
                mpBodyWriter->EndPartition();
                MxfEssenceType* first = FirstEssenceType();
                // Edit units of varying size need index entries of their own. With an isolated
                // index, those for the part just ended are written now, in a partition that stands
                // before the next essence.
                if (mParameterSet.mIsolatedIndex && first && !first->IsCbr())
                    mpBodyWriter->QEMWritePartition(0, 0, true);
            }
        }
        // The file's essence stream is the only one the body writer has
        // started, so after each edit unit the turn comes back to it; the
        // generic streams wait until they are written by body SID.
        const std::int64_t started = OmekLog::Counter();
        const mxflib::Length result = mpBodyWriter->QEMWritePartition(1, 0, false);
        GlobalOmekLog.Elapsed(OmekLogTrace, "QEMWritePartition", started);
        // A length of 0 is a failure as well, since this unit had to put essence into the file.
        if (result <= 0) {
            QEMMXF_ERROR(kFunction, "mpBodyWriter->QEMWritePartition() failed");
            recycle();
            return false;
        }
        const double throttle = GetWriteThrottle();
        if (throttle > 0) {
            const std::int64_t sleepStarted = OmekLog::Counter();
            // The pause is capped: a throttle of 0.25 seconds sleeps 250 ms, and one of 3 seconds
            // sleeps 999 ms. The lock is not held meanwhile, so Write can still cache data.
            long long ms = static_cast<long long>(throttle * 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms > 999 ? 999 : ms));
            GlobalOmekLog.Elapsed(OmekLogTrace, "write_throttle", sleepStarted);
        }
        {
            std::lock_guard<std::mutex> lock(mCacheLock);
            // The count goes up after the write has succeeded, so it is also the number, from 0,
            // of the unit to be written next.
            written = ++mpInputStreamManager->mEuWritten;
        }
        GlobalOmekLog.Log(OmekLogTrace, written, "mpInputStreamManager->mEuWritten");
        // Each kind moves on by its own item count, since one edit unit need not hold the same
        // number of items of every kind. A kind that is absent from this unit keeps its position.
        if (mpEssenceSourceVideo && video.mpBuffer)
            mpEssenceSourceVideo->ProgressCurrentPosition(video.mItemCount);
        if (mpEssenceSourceSound && audio.mpBuffer)
            mpEssenceSourceSound->ProgressCurrentPosition(audio.mItemCount);
        if (mpEssenceSourceAnc && anc.mpBuffer)
            mpEssenceSourceAnc->ProgressCurrentPosition(anc.mItemCount);
        std::size_t filled;
        {
            std::lock_guard<std::mutex> lock(mCacheLock);
            mpInputStreamManager->Recycle(std::move(unit));
            filled = mpInputStreamManager->mFilledEditUnits.size();
        }
        // A Write waiting on a full cache takes the unit.
        mUnitFreed.notify_all();
        GlobalOmekLog.Log(OmekLogTrace, static_cast<std::int64_t>(filled),
                          "mpInputStreamManager->mFilledEditUnits.size()");
        return true;
    } catch (...) {
        QEMMXF_ERROR(kFunction, "Caught an exception");
        // The unit is still held unless the exception came after it had been handed back, so this
        // test keeps it from being recycled twice.
        if (unit)
            recycle();
        return false;
    }
}

// -- preparation

bool MxfFile::Prepare()
{
    static const char* const kFunction = "QemMxf::MxfFile::Prepare";
    return Guarded(kSource, kFunction, [&] {
        // The order matters: GenerateMxflibObjects fails without a header partition, and it writes
        // the header through the body writer, so both must be there before it runs. mIsDirty is
        // set last, so that a failed preparation is not taken for a file that has begun.
        if (!PrepareFileStructure()) {
            QEMMXF_ERROR(kFunction, "PrepareFileStructure() failed");
            return false;
        }
        if (!PrepareBodyWriter()) {
            QEMMXF_ERROR(kFunction, "PrepareBodyWriter() failed");
            return false;
        }
        if (!PrepareIndexing()) {
            QEMMXF_ERROR(kFunction, "PrepareIndexing() failed");
            return false;
        }
        if (!GenerateMxflibObjects()) {
            QEMMXF_ERROR(kFunction, "GenerateMxflibObjects failed()");
            return false;
        }
        mIsDirty = true;
        return true;
    });
}

// Sound is created with its own edit rate, while picture and ANC data use that of the file. A kind
// that is configured but missing from the first unit is still asked to create its source, and it
// decides itself whether it can do so without data. One refusal fails the whole step.
bool MxfFile::PrepareEssenceSources(const EditUnitData& video, const EditUnitData& audio, const EditUnitData& anc)
{
    static const char* const kFunction = "QemMxf::MxfFile::PrepareEssenceSources";
    return Guarded(kSource, kFunction, [&] {
        if (mpEssenceSourceVideo && !mpEssenceSourceVideo->CreateEssenceSource(
                                        mParameterSet.mEditRate, mWrapping, video.mpBuffer, video.mFilledSize)) {
            QEMMXF_ERROR(kFunction, "mpEssenceSourceVideo->CreateEssenceSource() failed");
            return false;
        }
        if (mpEssenceSourceSound && !mpEssenceSourceSound->CreateEssenceSource(
                                        mParameterSet.mSoundEditRate, mWrapping, audio.mpBuffer, audio.mFilledSize)) {
            QEMMXF_ERROR(kFunction, "mpEssenceSourceSound->CreateEssenceSource() failed");
            return false;
        }
        if (mpEssenceSourceAnc && !mpEssenceSourceAnc->CreateEssenceSource(mParameterSet.mEditRate, mWrapping,
                                                                          anc.mpBuffer, anc.mFilledSize)) {
            QEMMXF_ERROR(kFunction, "mpEssenceSourceAnc->CreateEssenceSource() failed");
            return false;
        }
        return true;
    });
}

bool MxfFile::PrepareBodyWriter()
{
    // The body writer is bound to the open file, so without a successful Create it stays empty and
    // preparation fails here.
    mpBodyWriter.reset(mpMXFFile ? new (std::nothrow) mxflib::QEMBodyWriter(mpMXFFile) : nullptr);
    if (!mpBodyWriter) {
        QEMMXF_ERROR("QemMxf::MxfFile::PrepareBodyWriter", "new mxflib::QEMBodyWriter() failed");
        return false;
    }
    // These settings shape the layout from the header on, so they are made before
    // GenerateMxflibObjects writes it.
    mpBodyWriter->SetKAG(mKagSize);
    mpBodyWriter->SetForceBER4(mForceBer4);
    mpBodyWriter->SetIndexSharesWithMetadata(mIndexSharesWithMetadata);
    mpBodyWriter->SetEssenceSharesWithMetadata(mEssenceSharesWithMetadata);
    mpBodyWriter->SetMetadataReserve(mPartitionSize);
    return true;
}

bool MxfFile::GenerateMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfFile::GenerateMxflibObjects";
    if (!mpHeaderPartition) {
        QEMMXF_ERROR(kFunction, "!mpHeaderPartition");
        return false;
    }
    if (!mpHeaderPartition->GenerateMxflibObjects(mParameterSet)) {
        QEMMXF_ERROR(kFunction, "mpHeaderPartition->GenerateMxflibObjects() failed");
        return false;
    }
    // A failure here, or with the Identification below, is logged and the header is written all
    // the same.
    if (!mpHeaderPartition->ArrangeMxflibObjects())
        QEMMXF_ERROR(kFunction, "mpHeaderPartition->ArrangeMxflibObjects() failed");
    mxflib::MDObjectPtr identification = BuildIdentification(mParameterSet.mCreationTime);
    if (!identification)
        QEMMXF_ERROR(kFunction, "BuildIdentification() failed");
    else if (!mpHeaderPartition->UpdateGenerations(identification, mParameterSet.mCreationTime))
        QEMMXF_ERROR(kFunction, "Update generations failed");
    AddHeaderObjects();
    // The labels are read after AddHeaderObjects has had its turn and are passed to the base and
    // footer partitions, so that all of them name the same essence containers.
    const std::vector<mxflib::ULPtr> labels = mpHeaderPartition->GetEssenceContainers();
    if (mpBasePartition) {
        mpBasePartition->SetEssenceContainers(labels);
        if (!mpBasePartition->GenerateMxflibObjects(mParameterSet)) {
            QEMMXF_ERROR(kFunction, "mpBasePartition->GenerateMxflibObjects() failed");
            return false;
        }
        if (!mpBasePartition->ArrangeMxflibObjects()) {
            QEMMXF_ERROR(kFunction, "mpBasePartition->ArrangeeMxflibObjects() failed");
            return false;
        }
    }
    if (mpFooterPartition) {
        mpFooterPartition->SetEssenceContainers(labels);
        if (!mpFooterPartition->GenerateMxflibObjects(mParameterSet)) {
            QEMMXF_ERROR(kFunction, "mpFooterPartition->GenerateMxflibObjects() failed");
            return false;
        }
        if (!mpFooterPartition->ArrangeMxflibObjects())
            QEMMXF_ERROR(kFunction, "mpFooterPartition->ArrangeMxflibObjects() failed");
    }
    if (mpBodyWriter) {
        const mxflib::PartitionPtr& header = mpHeaderPartition->GetMxflibPartition();
        if (!header) {
            QEMMXF_ERROR(kFunction, "!p_mxflib_header_partition");
            return false;
        }
        // The labels are copied before WriteHeader puts the pack on disk. The base and footer
        // packs take theirs from the header's Preface too, so the three agree.
        CopyPrefaceLabels(mpHeaderPartition.get(), header);
        if (mpBasePartition)
            CopyPrefaceLabels(mpHeaderPartition.get(), mpBasePartition->GetMxflibPartition());
        if (mpFooterPartition)
            CopyPrefaceLabels(mpHeaderPartition.get(), mpFooterPartition->GetMxflibPartition());
        mpBodyWriter->SetPartition(header);
        mpBodyWriter->SetMinPartitionFiller(mpHeaderPartition->GetPadding());
        mpBodyWriter->SetIndexSharesWithMetadata(mIndexSharesWithMetadata);
        mpBodyWriter->SetEssenceSharesWithMetadata(mEssenceSharesWithMetadata);
        const mxflib::Int32 status = mpHeaderPartition->GetStatus();
        if (!mpBodyWriter->WriteHeader(IsClosed(status), IsComplete(status))) {
            QEMMXF_ERROR(kFunction, "mpBodyWriter->WriteHeader() failed");
            return false;
        }
        if (mpBasePartition) {
            const mxflib::PartitionPtr& base = mpBasePartition->GetMxflibPartition();
            if (!base) {
                QEMMXF_ERROR(kFunction, "!p_mxflib_base_partition");
                return false;
            }
            // The header partition is ended here, so the first essence opens a new partition made
            // from the base pack instead of following the header directly.
            mpBodyWriter->EndPartition();
            MxfEssenceType* first = FirstEssenceType();
            // The condition covers the files that get an isolated index: edit units of varying
            // size, or clip wrapping with an isolated index for constant-size units. Files that
            // keep the header's filler skip both this and the base partition's own padding below.
            if (!mBodyKeepsHeaderFiller && ((mParameterSet.mIsolatedIndex && first && !first->IsCbr()) ||
                                            (mWrapping == 2 && mParameterSet.mIsolatedCbrIndex)))
                mpBodyWriter->ResetCurrentStream();
            mpBodyWriter->SetPartition(base);
            if (!mBodyKeepsHeaderFiller)
                mpBodyWriter->SetMinPartitionFiller(mpBasePartition->GetPadding());
        }
    }
    return true;
}

// The caller takes ownership of the result. Until the release at the end the partition is held by
// a unique_ptr, so it is freed if the metadata cannot be allocated.
MxfPartition* MxfFile::CreateHeaderPartition(mxflib::Int32 status, mxflib::Int32 finalStatus, bool writeMetadata,
                                             mxflib::Int64 kag)
{
    static const char* const kFunction = "QemMxf::MxfFile::CreateHeaderPartition";
    std::unique_ptr<MxfPartition> partition(
        new (std::nothrow) MxfPartition(MxfPartition::KindHeader, status, finalStatus, kag));
    if (!partition) {
        QEMMXF_ERROR(kFunction, "new MxfPartition() failed");
        return nullptr;
    }
    std::unique_ptr<MxfMetadata> metadata(new (std::nothrow) MxfMetadata());
    if (!metadata) {
        QEMMXF_ERROR(kFunction, "new MxfMetadata() failed");
        return nullptr;
    }
    partition->SetMetadata(std::move(metadata), writeMetadata);
    return partition.release();
}

// A body partition holds a metadata object as well, but with writing switched off, so the header
// metadata is not repeated in front of the essence. The caller owns the result.
MxfPartition* MxfFile::CreateBasePartition(mxflib::Int32 status, mxflib::Int32 finalStatus, mxflib::Int64 kag)
{
    static const char* const kFunction = "QemMxf::MxfFile::CreateBasePartition";
    std::unique_ptr<MxfPartition> partition(
        new (std::nothrow) MxfPartition(MxfPartition::KindBody, status, finalStatus, kag));
    if (!partition) {
        QEMMXF_ERROR(kFunction, "new MxfPartition() failed");
        return nullptr;
    }
    std::unique_ptr<MxfMetadata> metadata(new (std::nothrow) MxfMetadata());
    if (!metadata) {
        QEMMXF_ERROR(kFunction, "new MxfMetadata() failed");
        return nullptr;
    }
    partition->SetMetadata(std::move(metadata), false);
    return partition.release();
}

// FinalizeMxflibObjects passes the partition's metadata flag and final status on to WriteFooter.
// With writeMetadata set, the footer carries the final metadata, which readers need when the
// header keeps its first version. The caller owns the result.
MxfPartition* MxfFile::CreateFooterPartition(mxflib::Int32 status, mxflib::Int32 finalStatus, bool writeMetadata,
                                             mxflib::Int64 kag)
{
    static const char* const kFunction = "QemMxf::MxfFile::CreateFooterPartition";
    std::unique_ptr<MxfPartition> partition(
        new (std::nothrow) MxfPartition(MxfPartition::KindFooter, status, finalStatus, kag));
    if (!partition) {
        QEMMXF_ERROR(kFunction, "new MxfPartition() failed");
        return nullptr;
    }
    std::unique_ptr<MxfMetadata> metadata(new (std::nothrow) MxfMetadata());
    if (!metadata) {
        QEMMXF_ERROR(kFunction, "new MxfMetadata() failed");
        return nullptr;
    }
    partition->SetMetadata(std::move(metadata), writeMetadata);
    return partition.release();
}

namespace {

// A new package of type P, with a timecode track when asked; null (logged
// under function) when memory runs out.
template <typename P>
P* NewPackage(bool withTimecodeTrack, const char* function, const char* what)
{
    std::unique_ptr<P> package(new (std::nothrow) P());
    if (!package) {
        QEMMXF_ERROR(function, what);
        return nullptr;
    }
    // The timecode track is added to a new, empty package and so becomes track 0, which is where
    // FinalizeMxflibObjects looks for it.
    if (withTimecodeTrack) {
        std::unique_ptr<MxfTrack> track(new (std::nothrow) MxfTimecodeTrack());
        if (!track) {
            QEMMXF_ERROR(function, "new MxfTimecodeTrack() failed");
            return nullptr;
        }
        package->AddTrack(std::move(track));
    }
    return package.release();
}

}  // namespace

MxfMaterialPackage* MxfFile::CreateMaterialPackage(bool withTimecodeTrack)
{
    return NewPackage<MxfMaterialPackage>(withTimecodeTrack, "QemMxf::MxfFile::CreateMaterialPackage",
                                          "new MxfMaterialPackage() failed");
}

MxfFilePackage* MxfFile::CreateFilePackage(bool withTimecodeTrack)
{
    return NewPackage<MxfFilePackage>(withTimecodeTrack, "QemMxf::MxfFile::CreateFilePackage",
                                      "new MxfFilePackage() failed");
}

// -- identification

void MxfFile::SetVersionInfo(const QemCore::ProductVersion& version)
{
    static const char* const kFunction = "QemMxf::MxfFile::SetVersionInfo";
    Guarded(kSource, kFunction, [&] {
        mVersionInfo.mMajor = version.mMajor;
        mVersionInfo.mMinor = version.mMinor;
        mVersionInfo.mPatch = version.mPatch;
        mVersionInfo.mBuild = version.mBuild;
        mVersionInfo.mSuffix = version.mSuffix;
        mVersionInfo.mProductName = version.mProductName;
        mHasVersionInfo = true;
        // Version 5 UUID of product name and version text in the
        // namespace 50b6844a-9d67-11e2-a1f3-002590028fc2.
        const UuidRecord nameSpace = {0x50b6844a, 0x9d67, 0x11e2, 0xa1, 0xf3, {0x00, 0x25, 0x90, 0x02, 0x8f, 0xc2}};
        // The UID depends on nothing but the namespace and this text, so the same product and
        // version give the same ProductUID in every file, and a changed version text gives
        // another.
        const std::string name = mVersionInfo.mProductName + mVersionInfo.ToString();
        const std::string text = CreateNameBasedUuid(nameSpace, name.data(), name.size());
        if (!UuidTextToBytes(text, mProductUid)) {
            QEMMXF_ERROR(kFunction, "the product UID could not be made");
            // A conversion that failed midway may have filled some of the bytes, so all of them
            // are cleared.
            std::memset(mProductUid, 0, sizeof mProductUid);
            return false;
        }
        return true;
    });
}

namespace {
// The fixed text is shared by all files of the process. The lock is needed because one thread may
// set it while another builds an Identification.
std::mutex gPlatformTextLock;
std::string gFixedPlatformText;
}  // namespace

void MxfFile::SetFixedPlatformText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(gPlatformTextLock);
    gFixedPlatformText = text;
}

std::string MxfFile::PlatformText()
{
    {
        // A text that was set wins over what the system reports. Setting an empty one brings the
        // system's own text back.
        std::lock_guard<std::mutex> lock(gPlatformTextLock);
        if (!gFixedPlatformText.empty())
            return gFixedPlatformText;
    }
    // On x86_64 and aarch64 the result is "Linux", the kernel release and "(64-bit)"; other
    // machines get no suffix. If uname fails, plain "Linux" is left.
    std::string text = "Linux";
    struct utsname name;
    if (uname(&name) == 0) {
        text += ' ';
        text += name.release;
        const std::string machine = name.machine;
        if (machine == "x86_64" || machine == "aarch64")
            text += " (64-bit)";
    }
    return text;
}

mxflib::MDObjectPtr MxfFile::BuildIdentification(const MxfTimeStamp& time)
{
    static const char* const kFunction = "QemMxf::MxfFile::BuildIdentification";
    mxflib::MDObjectPtr result;
    Guarded(kSource, kFunction, [&] {
        // An object without a type is one the loaded dictionaries do not know. Its properties
        // could not be set by name, so it is refused here.
        mxflib::MDObjectPtr ident(new (std::nothrow) mxflib::MDObject(mxflib::Identification_UL));
        if (!ident || !ident->GetType()) {
            QEMMXF_ERROR(kFunction, "new MDObject() failed");
            return false;
        }
        if (!mCompanyName.empty()) {
            std::string company = mCompanyName;
            // The search goes on 3 characters after each match, which is just past the inserted
            // word: "A&B" becomes "AandB".
            for (std::size_t at = company.find('&'); at != std::string::npos; at = company.find('&', at + 3))
                company.replace(at, 1, "and");
            ident->SetString("CompanyName", company);
        }
        if (!mProductName.empty())
            ident->SetString("ProductName", mProductName);
        if (mHasVersionInfo) {
            ident->SetString("VersionString", mVersionInfo.ToString());
            // The fifth number of ProductVersion comes from the suffix: 1 for none, 2 for "alpha"
            // and 4 for any other. Major 3, minor 2, patch 1 and build 7 without a suffix give
            // "3","2","1","7","1".
            const int release = mVersionInfo.mSuffix.empty() ? 1 : mVersionInfo.mSuffix == "alpha" ? 2 : 4;
            char value[128];
            std::snprintf(value, sizeof value, "\"%d\",\"%d\",\"%d\",\"%d\",\"%d\"", mVersionInfo.mMajor,
                          mVersionInfo.mMinor, mVersionInfo.mPatch, mVersionInfo.mBuild, release);
            ident->AddChild("ProductVersion")->SetString(value);
        }
        ident->AddChild("ToolkitVersion")->SetString("\"1\",\"2\",\"0\",\"19\",\"4\"");
        ident->SetString("Platform", PlatformText());
        ident->SetString("ModificationDate", TimeStampText(time));
        ident->AddChild("ProductUID")->SetValue(mProductUid, 16);
        // The result is assigned last, so a failure on the way returns an empty pointer and not a
        // half-filled set. GenerateMxflibObjects logs that and goes on without it.
        result = ident;
        return true;
    });
    return result;
}

} // namespace QemMxf

namespace QemMxf {

// Writes on the caller's thread and uses the body writer directly, without a lock, which is why it
// refuses to work while the write thread runs. It belongs after StopWriteThread and before
// FinalizeMxflibObjects, which writes the footer. Success is 1 here, not 0 as in Write.
mxflib::Int64 MxfFile::WriteTimedText(const EditUnitData& rEditUnitData)
{
    static const char* const kFunction = "QemMxf::MxfFile::WriteTimedText";
    const bool written = Guarded(kSource, kFunction, [&] {
        if (!mpEssenceTypeTimedText || !mpBodyWriter) {
            QEMMXF_ERROR(kFunction, "!mpEssenceTypeTimedText || !mpBodyWriter");
            return false;
        }
        if (mWriteThreadIsRunning) {
            QEMMXF_ERROR(kFunction, "the write thread is running");
            return false;
        }
        mpEssenceTypeTimedText->SetData(rEditUnitData);
        // The body writer writes the stream that is selected, so the one with the file's body SID
        // is chosen before the write.
        if (!mpBodyWriter->QEMSetStream(mParameterSet.mBodySID)) {
            QEMMXF_ERROR(kFunction, "mpBodyWriter->QEMSetStream() failed");
            return false;
        }
        if (mpBodyWriter->QEMWritePartition(1, 0, true) <= 0) {
            QEMMXF_ERROR(kFunction, "mpBodyWriter->QEMWritePartition() failed");
            return false;
        }
        // The end is marked after the write, because a source hands out no data once its end is
        // set.
        mpEssenceTypeTimedText->SetEndOfData(true);
        return true;
    });
    return written ? 1 : -1;
}

// The body SID serves twice: as the id of the source that gets the data and as the number of the
// stream to write, so each source must carry its stream's SID as its id. The conditions and return
// values are those of WriteTimedText.
mxflib::Int64 MxfFile::WriteGenericStream(const EditUnitData& rEditUnitData, mxflib::UInt32 bodySid)
{
    static const char* const kFunction = "QemMxf::MxfFile::WriteGenericStream";
    const bool written = Guarded(kSource, kFunction, [&] {
        if (!mpEssenceTypeGenericStream || !mpBodyWriter) {
            QEMMXF_ERROR(kFunction, "!mpEssenceTypeGenericStream || !mpBodyWriter");
            return false;
        }
        if (mWriteThreadIsRunning) {
            QEMMXF_ERROR(kFunction, "the write thread is running");
            return false;
        }
        const auto id = static_cast<mxflib::Int32>(bodySid);
        // A body SID without a source has no stream either: the stream
        // selection below reports it.
        mpEssenceTypeGenericStream->SetDataById(rEditUnitData.mpBuffer, rEditUnitData.mFilledSize, id);
        if (!mpBodyWriter->QEMSetStream(bodySid)) {
            QEMMXF_ERROR(kFunction, "mpBodyWriter->QEMSetStream() failed");
            return false;
        }
        // This concerns the partition that is written next, so it stands directly before the write
        // and is repeated on each call.
        mpBodyWriter->SetNextPartitionGeneric();
        if (mpBodyWriter->QEMWritePartition(1, 0, true) <= 0) {
            QEMMXF_ERROR(kFunction, "mpBodyWriter->QEMWritePartition() failed");
            return false;
        }
        // The end is set for this one source, so the other generic streams can still be written by
        // later calls.
        mpEssenceTypeGenericStream->SetEndOfDataById(true, id);
        return true;
    });
    return written ? 1 : -1;
}

} // namespace QemMxf
