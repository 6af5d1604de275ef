// FreeMxfImp: which timecode track gives the clip's source timecode, and
// the AS-11 descriptive metadata of AS-11 files with its timing values as
// timecode texts.
#include "libqemmxf/MxfFileOp1aAs11.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "platform/mxflib/ULMap.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace mxflib;

#define TC_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXFIMP_SOURCE text)

namespace {

bool IsTimecodeTrack(const TrackPtr& track)
{
    if (!track)
        return false;
    const int type = track->GetType();
    return type == TrackTypeTimecode || type == TrackTypeAvidTimecode;
}

// A track's edit rate, 0 without one.
double RateOfTrack(const TrackPtr& track)
{
    // A null track, a track without its object and one without EditRate all end up with no rate,
    // and a denominator of 0 or less gives 0 too, so a result above 0 is a usable rate.
    const MDObjectPtr rate = track && track->Object ? track->Object->Child(std::string("EditRate")) : MDObjectPtr();
    const Int64 d = rate ? rate->GetInt64(std::string("Denominator")) : 0;
    return d > 0 ? static_cast<double>(rate->GetInt64(std::string("Numerator"))) / static_cast<double>(d) : 0;
}

TrackPtr FirstTimecodeTrack(const PackagePtr& package)
{
    if (package)
        for (const TrackPtr& track : package->Tracks)
            if (IsTimecodeTrack(track))
                return track;
    return TrackPtr();
}

// ParseDmMetadata compares the first 16 bytes of a label with this one and the next; either match
// is enough.
const UInt8 kAs11CoreScheme[16] = { 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                    0x0D, 0x01, 0x07, 0x01, 0x0B, 0x01, 0x00, 0x00 };
const UInt8 kUkDppScheme[16] = { 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                 0x0D, 0x0C, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00 };

}  // namespace

// Chooses mpSourceTcTrack by trying the packages in a fixed order and stopping at the first that
// yields a timecode track. An offset is computed here only for the lower package that is named by
// reference.
bool FreeMxfImp::FindSourceTcTrack(OmekIo& rClip)
{
    (void)rClip;
    // Cleared first so that a search that finds nothing does not keep the results of an earlier
    // one.
    mpSourceTcTrack.reset();
    mSourceTcOffset = 0;
    mTcFromTopLevelPackage = false;
    if (!mpMxfReader)
        return false;
    const int fileType = GetMxfFileType();
    // For these two types only the material package is asked, with no fallback. ParseDmMetadata is
    // what stores 15 as the reader's mFileType.
    if (fileType == 4 || fileType == 15)
        return GetSourceTcTrackFromMaterialPackage(false);
    // The package chain, as readers of other makers walk it: the lower
    // package the file package's essence names (a tape, an imported file),
    // its timecode at the position named there; else the file package's
    // own timecode; else the material package's; else the timecode of a
    // low-level package the file package does not name.
    TrackPtr track;
    if (mpMxfReader->mLowLevelReferenced && GetSourceTcTrackFromLowLevelSourcePackage(track)) {
        mpSourceTcTrack = track;
        const double tcRate = RateOfTrack(track);
        const double startRate = mpMxfReader->mLowLevelStartRate;
        const Int64 start = mpMxfReader->mLowLevelStart;
        // The start position counts in units of its own rate and is converted to the timecode
        // track's: 1500 at 25 becomes 3000 at 50. With equal or unknown rates the number is taken
        // as it is.
        mSourceTcOffset = tcRate > 0 && startRate > 0 && tcRate != startRate
                              ? static_cast<Int64>(std::llround(static_cast<double>(start) * tcRate / startRate))
                              : start;
        return true;
    }
    if (GetSourceTcTrackFromTopLevelFilePackage(track)) {
        mpSourceTcTrack = track;
        return true;
    }
    if (GetSourceTcTrackFromMaterialPackage(false))
        return true;
    if (mpMxfReader->GetLowLevelSourcePackage() && GetSourceTcTrackFromLowLevelSourcePackage(track)) {
        mpSourceTcTrack = track;
        return true;
    }
    return false;
}

// Without fromFooter the reader's own material package is used; with it the package is read afresh
// from the footer partition. In both cases one material package decides, and mpSourceTcTrack
// becomes null when that package has no timecode track.
bool FreeMxfImp::GetSourceTcTrackFromMaterialPackage(bool fromFooter)
{
#define FN "FreeMxfImp::GetSourceTcTrackFromMaterialPackage - "
    if (!mpMxfReader) {
        TC_ERROR(FN "!mpMxfReader");
        return false;
    }
    if (!fromFooter) {
        const PackagePtr material = mpMxfReader->GetMaterialPackage();
        if (!material) {
            TC_ERROR(FN "No material package has been found!");
            return false;
        }
        mpSourceTcTrack = FirstTimecodeTrack(material);
        return static_cast<bool>(mpSourceTcTrack);
    }
    if (!mpMxfFile || !mpMxfFile->Seek(0))
        return false;
    const PartitionPtr header = mpMxfFile->ReadPartition();
    // The header at offset 0 gives the footer's place; 0 means it is not recorded there, and the
    // search then fails without a log entry.
    const Int64 footerAt = header ? header->GetInt64(FooterPartition_UL, 0) : 0;
    if (footerAt <= 0 || !mpMxfFile->Seek(footerAt))
        return false;
    const PartitionPtr footer = mpMxfFile->ReadPartition();
    if (!footer) {
        TC_ERROR(FN "!footer_partition");
        return false;
    }
    // ParseMetadata works on what ReadMetadata has loaded, so this order matters; a result of 0
    // counts as a failure as well.
    if (footer->ReadMetadata() <= 0) {
        TC_ERROR(FN "footer_partition->ReadMetadata() <= 0");
        return false;
    }
    const MetadataPtr metadata = footer->ParseMetadata();
    if (!metadata) {
        TC_ERROR(FN "footer_partition->ParseMetadata() failed");
        return false;
    }
    for (const PackagePtr& package : metadata->Packages) {
        if (package && package->Object && package->Object->IsA(std::string("MaterialPackage"))) {
            mpSourceTcTrack = FirstTimecodeTrack(package);
            return static_cast<bool>(mpSourceTcTrack);
        }
    }
    TC_ERROR(FN "No material package has been found!");
    return false;
#undef FN
}

// Looks for a known label among the DMSchemes. A file without one is no error and returns true;
// false means that the metadata itself could not be had.
bool FreeMxfImp::ParseDmMetadata(OmekIo& rClip)
{
    if (!mpMxfReader) {
        TC_ERROR("FreeMxfImp::ParseDmMetadata - !mpMxfReader");
        return false;
    }
    const MetadataPtr metadata = mpMxfReader->GetMetadata();
    if (!metadata || !metadata->Object) {
        TC_ERROR("FreeMxfImp::ParseDmMetadata - mpMxfReader->GetMetadata() failed");
        return false;
    }
    const MDObjectPtr schemes = metadata->Object->Child(std::string("DMSchemes"));
    if (!schemes)
        return true;
    for (auto& entry : *schemes) {
        const MDObjectPtr& label = entry.second;
        if (!label)
            continue;
        const DataChunk& bytes = label->GetData();
        if (bytes.Size < 16 ||
            (std::memcmp(bytes.Data, kAs11CoreScheme, 16) != 0 && std::memcmp(bytes.Data, kUkDppScheme, 16) != 0))
            continue;
        // GetName hands over an array that has to be deleted here; the copy keeps the name for the
        // reading below.
        char* name = rClip.GetName(0);
        if (name) {
            const std::string fileName = name;
            delete[] name;
            mpAs11File.reset();
            std::unique_ptr<QemMxf::MxfFileOp1aAs11> file(new (std::nothrow) QemMxf::MxfFileOp1aAs11());
            if (!file) {
                TC_ERROR("FreeMxfImp::ParseDmMetadata - !p_mxf_file");
            } else if (file->ReadMetadata(fileName)) {
                mpAs11File = std::move(file);
                if (mpClip) {
                    for (const QemMxf::MxfFramework* framework :
                         { mpAs11File->GetCoreFramework(), mpAs11File->GetUkDppFramework() }) {
                        for (std::size_t i = 0; framework && i < framework->GetElementCount(); ++i)
                            mpClip->mProperties.SetProperty(framework->GetElementName(i),
                                                            framework->GetElementValue(i));
                    }
                }
            }
        }
        // An AS-11 file, whether or not its metadata could be read.
        mpMxfReader->mFileType = 15;
        // One matching label settles the type; going on would read the file again for a second
        // matching label.
        break;
    }
    return true;
}

// Replaces the frame counts stored by ParseDmMetadata with timecode texts under the same keys, so
// it runs after it. If the clip's own timecode cannot be converted, the numbers stay as they are.
void FreeMxfImp::SetAs11TimecodeProperties(OmekIo& rClip)
{
    if (!mpClip)
        return;
    const double rate = rClip.GetFrameRate();
    int startOffset = 0;
    bool dropFrame = false;
    if (!OmekIo::TcToFrame(&startOffset, &dropFrame, rClip.mTimeCode, rate))
        return;
    const struct {
        const char* key;
        bool fromStart;
    } keys[] = { { "LineUpStart", true }, { "IdentClockStart", true }, { "TotalProgrammeDuration", false } };
    OmekPropertyContainer& properties = mpClip->mProperties;
    for (const auto& k : keys) {
        int index = -1;
        std::int32_t value = 0;
        if (!properties.Find(k.key, &index) || !properties.GetProperty(index, &value))
            continue;
        // At 25 frames a second with a start of 10:00:00:00, which is frame 900000, a LineUpStart
        // of 250 becomes frame 900250 and the text 10:00:10:00. A TotalProgrammeDuration of 250
        // gets no start added and becomes 00:00:10:00.
        const int frame = value + (k.fromStart ? startOffset : 0);
        char text[13];
        if (TimecodeWordToText(text, sizeof text, OmekIo::FrameToTc(frame, rate, dropFrame), rate))
            properties.SetProperty(k.key, text);
    }
}
