// The metadata side of the AS-11 writer: the segmentation taken from the
// clip's marker effects, the descriptive metadata container (clip option
// "property" completed with the values the clip itself gives) and the
// file-level items added once the MXF file is closed.
#include "omek/mxfclip/OmekFreeMxfWriterAs11.h"

#include "libqemhashcalc/file_hashes.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceType.h"
#include "omek/pixel/OmekEffect.h"
#include "platform/os/TransferFailure.h"
#include "qemcore/OmekOption.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds, in stages, the key and value container that describes the programme. Marker effects
// become ranges, normalisation folds these into segments and stores positions, part count and
// duration in members, and the fill step then combines the option text with picture, sound and
// segmentation values read from those members. Normalisation therefore has to run before the fill,
// and the checksum step needs the finished file on disk. The static helpers and the start frame
// lookup serve the XML side file, which shows frame numbers as timecodes.
constexpr const char* kBroker = "OmekFreeMxfWriterAs11";
constexpr int kPixelImx50 = 122;
constexpr int kPixelAvcIntra100 = 143;

void MetaError(const char* method, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, 0, "%s%s::%s - %s", OMEK_FREEMXF_WRITER_AS11_SOURCE, kBroker, method,
                      condition);
}

bool InRange(double value, double low, double high)
{
    // Both bounds are excluded: 29.97 lies between 29.9 and 30.0, while an exact 30.0 does not.
    return value > low && value < high;
}

// The value of a key that is present and not empty.
bool HasText(const OmekPropertyContainer& container, const char* key, std::string* value = nullptr)
{
    int index = -1;
    std::string text;
    // A missing key, an unreadable one and an empty text all count as no text, and value is then
    // left as it was.
    if (!container.Find(key, &index) || !container.GetProperty(index, text) || text.empty())
        return false;
    if (value)
        *value = text;
    return true;
}

} // namespace

bool OmekFreeMxfWriterAs11::GetSegmentationMarkers()
{
    mSegmentationMarkers.clear();
    // The chain obtained here is given back by Unlink after the loop, so the loop must not return
    // early.
    OmekEffect* chain = LinkEffects();
    for (OmekEffect* effect = chain; effect; effect = effect->GetNext()) {
        if (!effect->GetName() || std::strcmp(effect->GetName(), "simplemarker") != 0)
            continue;
        // GetType serves as the parameter count here. An effect without a usable "type" parameter
        // adds no range.
        for (int i = 0; i < effect->GetType(); ++i) {
            const char* name = effect->GetParamName(i);
            OmekEffectValue value;
            if (!name || std::strcmp(name, "type") != 0 || !effect->GetValue(value, i) || value.mType != 10 ||
                !value.GetData())
                continue;
            // The parameter's text selects the marker type, and the effect's two values become the
            // start and the frame count of the range.
            mSegmentationMarkers.emplace_back(QemCore::MarkerRange::TypeFromName(value.GetData()),
                                              static_cast<std::int64_t>(effect->GetValue1()),
                                              static_cast<std::int64_t>(effect->GetValue2()));
        }
    }
    if (chain)
        chain->Unlink();
    return true;
}

// Walks the markers once, growing one current range until the kind changes. For example,
// LineUpStart (0, 1500), IdentClock (1500, 500), Prg (3000, 1000) and Prg (4000, 500) become
// NonPrg (0, 2000) and Prg (3000, 1500), with line-up 0, ident clock 1500, one part and a duration
// of 1500. Run it once per collected list: the result no longer holds IdentClock or LineUpStart
// entries, so a second run would reset the ident clock position to 0.
bool OmekFreeMxfWriterAs11::NormalizeSegmentationData()
{
    using QemCore::MarkerRange;
    mIdentClockPosition = 0;
    mLineUpPosition = 0;
    if (!mSegmentationMarkers.empty()) {
        if (mSegmentationMarkers[0].start > INT_MAX || mSegmentationMarkers[0].start < 0) {
            MetaError("NormalizeSegmentationData", "mSegmentationMarkers[0].GetPosition() > INT_MAX");
            return false;
        }
        // The first marker's start is the line-up position unless a LineUpStart marker replaces it
        // in the loop below.
        mLineUpPosition = static_cast<std::int32_t>(mSegmentationMarkers[0].start);
    }

    std::vector<MarkerRange> segments;
    MarkerRange current(0, 0, 0);
    for (const MarkerRange& marker : mSegmentationMarkers) {
        const bool currentPrg = current.type == MarkerRange::Prg;
        const bool currentNonPrg = current.type == MarkerRange::NonPrg;
        // A merged range keeps the start of its first marker; just the counts are added, and the
        // starts are not compared.
        if (currentPrg && marker.type == MarkerRange::Prg) {
            current.count += marker.count;
        } else if (currentPrg) {
            segments.push_back(current);
            current = marker;
        } else if (currentNonPrg && (marker.type == MarkerRange::NonPrg || marker.type == MarkerRange::IdentClock ||
                                     marker.type == MarkerRange::LineUpStart)) {
            current.count += marker.count;
        } else if (currentNonPrg) {
            segments.push_back(current);
            current = marker;
        } else {
            // A current range that is neither Prg nor NonPrg is replaced without being stored.
            current = marker;
        }
        // The start has to pass this check before the casts below narrow it to 32 bits. A failure
        // here leaves the marker list itself unchanged.
        if (marker.start > INT_MAX || marker.start < 0) {
            MetaError("NormalizeSegmentationData", "mSegmentationMarkers[i].GetPosition() > INT_MAX");
            return false;
        }
        if (marker.type == MarkerRange::IdentClock || marker.type == MarkerRange::LineUpStart) {
            if (marker.type == MarkerRange::IdentClock)
                mIdentClockPosition = static_cast<std::int32_t>(marker.start);
            else
                mLineUpPosition = static_cast<std::int32_t>(marker.start);
            // Retyping the current range as NonPrg lets the following ident clock, line-up or
            // non-programme markers merge into it.
            current.type = MarkerRange::NonPrg;
        }
    }
    // The loop stores a range when the next kind begins, so the last one has to be stored here.
    segments.push_back(current);
    mSegmentationMarkers = segments;

    mProgrammePartCount = 0;
    mProgrammeDuration = 0;
    std::int64_t duration = 0;
    for (const MarkerRange& segment : mSegmentationMarkers) {
        // Counts are checked again after merging, because several markers that fit on their own
        // can add up to more than INT_MAX.
        if (segment.count > INT_MAX || segment.count < 0) {
            MetaError("NormalizeSegmentationData", "mSegmentationMarkers[i].GetDuration() > INT_MAX");
            return false;
        }
        if (segment.type != MarkerRange::Prg)
            continue;
        ++mProgrammePartCount;
        duration += segment.count;
        // The sum is kept in 64 bits and tested after each addition, so it cannot wrap before the
        // test sees it.
        if (duration > INT_MAX) {
            MetaError("NormalizeSegmentationData", "mProgrammeDuration > INT_MAX");
            return false;
        }
    }
    mProgrammeDuration = static_cast<std::int32_t>(duration);
    return true;
}

// The pixel type selects the codec values and the frame rate selects the picture format. The
// values are stored as text under the keys that the XML side file looks up.
bool OmekFreeMxfWriterAs11::AddVideoDescriptiveMetadata()
{
    OmekPropertyContainer& c = mDescriptiveMetadataContainer;
    const double rate = mFrameRate;
    if (mPixel == kPixelImx50) {
        c.SetProperty("VideoBitRate", "50");
        c.SetProperty("VideoCodec", "D-10");
        c.SetProperty("VideoCodecParameters", "MPEG-2 4:2:2 P@ML");
        std::string format;
        if (InRange(rate, 24.9, 25.1))
            format = "576i50";
        else if (InRange(rate, 29.9, 30.0))
            format = "486i59.94";
        else
            MetaError("AddVideoDescriptiveMetadata", "invalid video frame rate for D10");
        // The shape of the writers' rule for the clip (4:3 unless its pixel
        // aspect makes the picture 16:9), with the AFD of a full frame of it.
        int n = 0, d = 0;
        OmekClipDisplayAspect(*this, 0, 0, &n, &d);
        const bool wide = OmekIsWideAspect(n, d);
        c.SetProperty("PictureFormat", format + (wide ? " 16:9" : " 4:3"));
        c.SetProperty("AFD", wide ? "10" : "9");
        c.SetProperty("PictureRatio", wide ? "16:9" : "4:3");
        return true;
    }
    if (mPixel == kPixelAvcIntra100) {
        c.SetProperty("VideoBitRate", "100");
        c.SetProperty("VideoCodec", "AVC-Intra 100");
        c.SetProperty("VideoCodecParameters", "High 4:2:2 Intra@L4.1");
        std::string format;
        // Rate alone tells the rasters apart: 25 and 29.97 stand for the interlaced 1080 formats,
        // 50 and 59.94 for the progressive 720 ones. A clip at 50 thus gets "720p50 16:9".
        if (InRange(rate, 24.9, 25.1))
            format = "1080i50 16:9";
        else if (InRange(rate, 29.9, 30.0))
            format = "1080i59.94 16:9";
        else if (InRange(rate, 49.9, 50.1))
            format = "720p50 16:9";
        else if (InRange(rate, 59.9, 60.0))
            format = "720p59.94 16:9";
        else
            MetaError("AddVideoDescriptiveMetadata", "invalid video frame rate for AVCIntra");
        c.SetProperty("PictureFormat", format);
        c.SetProperty("AFD", "10");
        c.SetProperty("PictureRatio", "16:9");
        return true;
    }
    MetaError("AddVideoDescriptiveMetadata", "Unsupported pixel type");
    c.SetProperty("PictureFormat", "");
    return false;
}

bool OmekFreeMxfWriterAs11::AddAudioDescriptiveMetadata()
{
    OmekPropertyContainer& c = mDescriptiveMetadataContainer;
    c.SetProperty("AudioSamplingFrequency", "48");
    // The bit depth is taken from the clip's audio settings, whereas the sampling frequency above
    // is a fixed text.
    c.SetPropertyInt("AudioBitDepth", static_cast<std::int32_t>(mAudio.mBits));
    if (mPixel == kPixelImx50) {
        c.SetProperty("AudioCodecParameters", "AES3");
        return true;
    }
    if (mPixel == kPixelAvcIntra100) {
        c.SetProperty("AudioCodecParameters", "PCM");
        return true;
    }
    MetaError("AddAudioDescriptiveMetadata", "Unsupported pixel type");
    return false;
}

bool OmekFreeMxfWriterAs11::AddSegmentationDescriptiveMetadata()
{
    OmekPropertyContainer& c = mDescriptiveMetadataContainer;
    // These are plain frame numbers as the markers gave them, without the start timecode. They are
    // copies of the members, so a later normalisation would not reach the container.
    c.SetPropertyInt("LineUpStart", mLineUpPosition);
    c.SetPropertyInt("IdentClockStart", mIdentClockPosition);
    c.SetPropertyInt("TotalNumberOfParts", mProgrammePartCount);
    c.SetPropertyInt("TotalProgrammeDuration", mProgrammeDuration);
    return true;
}

bool OmekFreeMxfWriterAs11::FillDescriptiveMetadataContainer()
{
    static const char* const kMethod = "FillDescriptiveMetadataContainer";
    OmekPropertyContainer& c = mDescriptiveMetadataContainer;
    // The container may be filled once only; a second call fails here instead of mixing two sets
    // of values.
    if (c.GetCount() > 0) {
        MetaError(kMethod, "mDescriptiveMetadataContainer.GetPropertyCount() > 0");
        return false;
    }
    if (!mOptions) {
        MetaError(kMethod, "!mpOption");
        return false;
    }
    std::string text;
    if (!OmekOption("property", text, mOptions)) {
        MetaError(kMethod, "OmekOption( \"property\", ... ) failed");
        return false;
    }
    std::vector<std::string> list;
    if (!OmekPropertyContainer::StringToList(list, text.c_str())) {
        MetaError(kMethod, "mDescriptiveMetadataContainer.StringToList() failed");
        return false;
    }
    // The option's properties go in first; the steps below look some of them up and then set the
    // values taken from the clip.
    if (!c.SetProperties(list)) {
        MetaError(kMethod, "mDescriptiveMetadataContainer.SetProperties() failed");
        return false;
    }

    std::string value;
    // The XML side file looks for "ThreeD", so the option's "ThreeDPresent" is copied to that key.
    // An empty value is not copied.
    if (HasText(c, "ThreeDPresent", &value))
        c.SetProperty("ThreeD", value);
    AddVideoDescriptiveMetadata();
    AddAudioDescriptiveMetadata();
    AddSegmentationDescriptiveMetadata();
    // The picture height decides: 1080 and 720 lines give the HD name, 576 and 486 the SD name.
    c.SetProperty("ShimName", mY >= 720 ? "UK DPP HD" : "UK DPP SD");
    c.SetPropertyInt("ShimVersion", static_cast<std::int32_t>(0x0101));
    int index = -1;
    // The value is copied to a second key and the first one stays, since the XML side file reads
    // "TextlessElementExist".
    if (c.Find("TextlessElementExist", &index) && c.GetProperty(index, value))
        c.SetProperty("TextlessElementsExist", value);
    // "zxx": no linguistic content.
    for (const char* key : {"PrimaryAudioLanguage", "SecondaryAudioLanguage", "TertiaryAudioLanguage",
                            "ClosedCaptionsLanguage", "OpenCaptionsLanguage", "ProgrammeTextLanguage"})
        if (!HasText(c, key))
            c.SetProperty(key, "zxx");
    if (c.GetCount() == 0) {
        MetaError(kMethod, "FillDescriptiveMetadataContainer() failed");
        return false;
    }
    return true;
}

bool OmekFreeMxfWriterAs11::AddMxfFileDescriptiveMetadata(bool withChecksum)
{
    // The name arrives as a heap array that this function owns; the unique_ptr frees it on each
    // return path.
    std::unique_ptr<char[]> name(GetName(0));
    if (!name) {
        MetaError("AddMxfFileDescriptiveMetadata", "GetName() failed");
        return false;
    }
    const std::string path = name.get();
    // Just the last path component is stored: "/media/prog.mxf" becomes "prog.mxf".
    const std::size_t slash = path.find_last_of('/');
    mDescriptiveMetadataContainer.SetProperty("AssociatedMediaFilename",
                                              slash == std::string::npos ? path : path.substr(slash + 1));
    if (!withChecksum)
        return true;
    std::string hash;
    // The recording read back for its checksum: a refused read fails the
    // recording (its side file cannot say what was asked), with its reason.
    const auto readBack = std::make_shared<qemos::FailureRecord>(mLedger);
    readBack->SetReadsAreWrites(true);
    // The scope lasts until the function returns, so it covers the whole read done by the hash
    // calculation.
    const qemos::FailureScope scope(readBack);
    if (QemHashCalc::CalculateFileHashSHA1(path.c_str(), hash, false) != 1) {
        MetaError("AddMxfFileDescriptiveMetadata", "QemHashCalc::CalculateFileHashSHA1() failed");
        return false;
    }
    // Both checksum keys are set only after the hash succeeded, so a type is not recorded without
    // its value.
    mDescriptiveMetadataContainer.SetProperty("MediaChecksumType", "SHA-1");
    mDescriptiveMetadataContainer.SetProperty("MediaChecksumValue", hash);
    return true;
}

bool OmekFreeMxfWriterAs11::PositionToTcString(char* out, int allocated, std::int64_t frame, double rate,
                                               bool dropFrame)
{
    // Eleven characters and the NUL need exactly 12 bytes.
    if (!out || allocated < 12) {
        GlobalOmekLog.Logf(OmekLogError, allocated, "%s%s::PositionToTcString - "
                          "QemCore::BasicTimeCode::TcToString() failed",
                          OMEK_FREEMXF_WRITER_AS11_SOURCE, kBroker);
        return false;
    }
    if (frame < 0) {
        std::snprintf(out, static_cast<std::size_t>(allocated), "FF:FF:FF:FF");
        return true;
    }
    if (frame > INT_MAX) {
        MetaError("PositionToTcString", "frame > INT_MAX");
        return false;
    }
    const int word = OmekIo::FrameToTc(static_cast<int>(frame), rate, dropFrame);
    // The test for -1 has to come before the mask, which would turn it into digits that look like
    // a result.
    if (word == -1) {
        MetaError("PositionToTcString", "OmekIo::FrameToTc() failed");
        return false;
    }
    // Digits only: hours 6 bits, minutes and seconds 7, frames 6.
    const unsigned digits = static_cast<unsigned>(word) & 0x3F7F7F3Fu;
    // The word holds decimal digits in hex nibbles, so hex output shows them unchanged. With
    // 0x10203044 the mask clears the 0x40 bit of the frames and the text is "10:20:30:04".
    std::snprintf(out, static_cast<std::size_t>(allocated), "%02X:%02X:%02X:%02X", digits >> 24, (digits >> 16) & 0xFF,
                  (digits >> 8) & 0xFF, digits & 0xFF);
    return true;
}

std::string OmekFreeMxfWriterAs11::XmlSideFileName(const std::string& mxfFileName)
{
    const std::size_t slash = mxfFileName.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = mxfFileName.find_last_of('.');
    // A dot in a directory name is not an extension: "/a.b/clip" becomes "/a.b/clip.xml", while
    // cutting at that dot would give "/a.xml".
    if (dot == std::string::npos || dot < nameStart)
        return mxfFileName + ".xml";
    return mxfFileName.substr(0, dot + 1) + "xml";
}

void OmekFreeMxfWriterAs11::StartFrame(std::int64_t* frame, bool* dropFrame) const
{
    *frame = 0;
    *dropFrame = false;
    // -1 means that no first timecode is set; the track then starts at frame 0 without drop-frame.
    if (mFirstTimecode == -1)
        return;
    int start = 0;
    bool drop = false;
    // The conversion writes to locals, so a failure leaves the caller with frame 0 and no
    // drop-frame, not with a partial result.
    if (!OmekIo::TcToFrame(&start, &drop, mFirstTimecode, mFrameRate)) {
        GlobalOmekLog.Logf(OmekLogError, mFirstTimecode, "%s%s::DomTreeFillTimecodes - TcToFrame failed",
                          OMEK_FREEMXF_WRITER_AS11_SOURCE, kBroker);
        return;
    }
    *frame = start;
    *dropFrame = drop;
}
