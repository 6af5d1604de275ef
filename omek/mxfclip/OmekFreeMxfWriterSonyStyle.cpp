/*
 * Builds an XML document describing the finished clip and stores it in the MXF file just before
 * the file is finalized. BeforeFinalize calls CreateNrtMetadata, which puts together the UMID,
 * duration, timecode table, video format and audio format from the writer's members and from the
 * open file object. mSonyStyleKind selects the video format method and, with mIsLegacy, which
 * variant of the document is written. The edit unit count and the last timecode are read at that
 * moment, so the frames must all have been written by then. Problems are logged, and the affected
 * part falls back to a default or is left out, so the clip can still be finished.
 */
#include "omek/mxfclip/OmekFreeMxfWriterSonyStyle.h"

#include "libqemmxf/MxfFilePackage.h"
#include "libqemmxf/MxfMetadata.h"
#include "libqemmxf/TimecodeComponents.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceType.h"
#include "omek/mxfclip/OmekMxfEssenceXavc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

void SonyError(const char* method, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, 0, "%sOmekFreeMxfWriterSonyStyle::%s - %s", OMEK_FREEMXF_WRITER_SOURCE, method,
                      condition);
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Attribute values are escaped, so that a product name or version with a
// quote or an ampersand keeps the document well-formed.
std::string Escaped(const std::string& value)
{
    // Apostrophes pass unchanged because Line puts values in double quotes. The input is read once
    // and the result is never scanned again, so the ampersand of an added entity is not escaped a
    // second time: A&B becomes A&amp;B.
    std::string out;
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// One element line at a level (two blanks each): self-closed, or opening
// when children follow.
std::string Line(int level, const char* name, const Attributes& attributes, bool children = false)
{
    // Values are escaped here, so callers pass raw text; element and attribute names are written
    // as they are. A call with children set must be paired with a CloseTag for the same level and
    // name, or the document is not well-formed.
    std::string line(static_cast<std::size_t>(level) * 2, ' ');
    line += '<';
    line += name;
    for (const auto& a : attributes)
        line += ' ' + a.first + "=\"" + Escaped(a.second) + '"';
    line += children ? ">\n" : "/>\n";
    return line;
}

std::string CloseTag(int level, const char* name)
{
    return std::string(static_cast<std::size_t>(level) * 2, ' ') + "</" + name + ">\n";
}

// A timecode word as 8 hexadecimal digits, least significant byte first.
std::string TcText(std::int32_t word)
{
    // The unsigned copy keeps the right shifts free of sign bits when the top bit of the word is
    // set. As an example, 0x01020304 is written as 04030201.
    const auto w = static_cast<std::uint32_t>(word);
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF,
                  (w >> 24) & 0xFF);
    return text;
}

// Maps a component's kind to its status word; kinds 4 and 5 share one. Null means an unknown kind,
// which the caller must handle before building a string from it.
const char* TcStatus(int kind)
{
    switch (kind) {
    case 1: return "increase";
    case 2: return "increment";
    case 3: return "still";
    case 4:
    case 5: return "decrease";
    case 6: return "over";
    default: return nullptr;
    }
}

// Written when the material package yields no UMID, so that the attributes carrying it are never
// empty.
const char kDefaultUmid[] = "060A2B340101010501010F431300000000000000000000000000000000000000";

} // namespace

OmekFreeMxfWriterSonyStyle::OmekFreeMxfWriterSonyStyle() = default;

OmekFreeMxfWriterSonyStyle::~OmekFreeMxfWriterSonyStyle()
{
    // The document reads the flavour's facts: end while the flavour is whole.
    if (!mEnded && !EndWriting())
        SonyError("~OmekFreeMxfWriterSonyStyle", "EndWriting() failed");
}

// Returns nothing to the caller, so a document that cannot be stored is reported only in the log.
// With no file open there is nothing to describe and the method does nothing.
void OmekFreeMxfWriterSonyStyle::BeforeFinalize()
{
    if (!mpMXFFile)
        return;
    const std::string document = CreateNrtMetadata();
    if (!mpMXFFile->SetNrtMetadata(document))
        SonyError("BeforeFinalize", "mpMXFFile->SetNrtMetadata() failed");
}

// Counts in edit units. No file and no units written both give -1, so a caller never sees 0.
long long OmekFreeMxfWriterSonyStyle::NrtDuration() const
{
    if (!mpMXFFile)
        return -1;
    const long long written = mpMXFFile->GetEditUnitsWritten();
    return written > 0 ? written : -1;
}

// Each step of the chain may be null, and the first one missing makes the rest null as well,
// ending in the default text. Otherwise every byte becomes two upper-case digits, first byte
// first.
std::string OmekFreeMxfWriterSonyStyle::GetMaterialPackageUmid()
{
    std::string text;
    QemMxf::MxfPartition* header = mpMXFFile ? mpMXFFile->GetHeaderPartition() : nullptr;
    QemMxf::MxfMetadata* metadata = header ? header->GetMetadata() : nullptr;
    QemMxf::MxfMaterialPackage* package = metadata ? metadata->GetMaterialPackage() : nullptr;
    if (!package || !package->GetUmid()) {
        SonyError("GetMaterialPackageUmid", "Retriving UMID failed");
    } else {
        const mxflib::UInt8* bytes = package->GetUmid()->GetValue();
        for (std::size_t i = 0; i < mxflib::UMID::Size(); ++i) {
            // Two digits and the terminator.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
            text += hex;
        }
    }
    if (text.empty())
        text = kDefaultUmid;
    return text;
}

void OmekFreeMxfWriterSonyStyle::GetDisplayAspect(int* numerator, int* denominator)
{
    // The picture descriptor's AspectRatio, as the file states it.
    QemMxf::MxfPartition* header = mpMXFFile ? mpMXFFile->GetHeaderPartition() : nullptr;
    QemMxf::MxfMetadata* metadata = header ? header->GetMetadata() : nullptr;
    // With no metadata the loop runs over an empty vector, so control falls through to the rule at
    // the end.
    for (QemMxf::MxfFilePackage* package : metadata ? metadata->GetFilePackages() : std::vector<QemMxf::MxfFilePackage*>())
        for (QemMxf::MxfFpPictureEssenceTrack* track : package->GetTracks<QemMxf::MxfFpPictureEssenceTrack>()) {
            const mxflib::MDObjectPtr& d = track->GetDescriptor();
            mxflib::MDObjectPtr aspect = d ? d->Child(std::string("AspectRatio")) : mxflib::MDObjectPtr();
            const mxflib::Int64 n = aspect ? aspect->GetInt64("Numerator") : 0;
            const mxflib::Int64 q = aspect ? aspect->GetInt64("Denominator") : 0;
            // The ratio is used only if both parts are positive and fit an int, since the outputs
            // are ints and a zero would make no ratio. A missing AspectRatio reads as 0 and is
            // passed over, and the search goes on with the next track.
            if (n > 0 && q > 0 && n <= 0x7FFFFFFF && q <= 0x7FFFFFFF) {
                *numerator = static_cast<int>(n);
                *denominator = static_cast<int>(q);
                // The first usable descriptor wins and ends both loops.
                return;
            }
        }
    // Without one, the rule the descriptors follow.
    OmekClipDisplayAspect(*this, 0, 0, numerator, denominator);
}

// Reduces any ratio to one of two texts. The D10 and DV formats use it; the other two derive their
// aspect text without looking at the descriptors.
std::string OmekFreeMxfWriterSonyStyle::GetStandardDefinitionAspect()
{
    int n = 0, d = 0;
    GetDisplayAspect(&n, &d);
    return OmekIsWideAspect(n, d) ? "16:9" : "4:3";
}

// Interlaced clips are named by field rate, progressive ones by frame rate: 25 interlaced gives
// 50i, 29.97 interlaced gives 59.94i and 50 progressive gives 50p.
std::string OmekFreeMxfWriterSonyStyle::FormatFps(bool xdcamHd) const
{
    const double f = mFrameRate;
    const bool progressive = mFields == OmekFieldsProgressive;
    // Tested before the field mode is considered, so with xdcamHd set these two rates come out as
    // progressive whatever mFields says.
    if (xdcamHd && f > 23.9 && f < 24.0)
        return "23.98p";
    if (xdcamHd && f == 24.0)
        return "24p";
    const double n = progressive ? f : 2.0 * f;
    char text[32];
    // Whole rates are printed without decimals, others with two.
    if (n == std::floor(n))
        std::snprintf(text, sizeof text, "%d%s", static_cast<int>(n), progressive ? "p" : "i");
    else
        std::snprintf(text, sizeof text, "%.2f%s", n, progressive ? "p" : "i");
    return text;
}

// Returns the complete table element, or an empty string when the file has no timecode components;
// the document then simply lacks the table. budget is the number of bytes the table may take up.
std::string OmekFreeMxfWriterSonyStyle::GetNrtMetadataLtcChangeTable(int budget)
{
    QemMxf::TimecodeComponents* components = mpMXFFile ? mpMXFFile->GetTimecodeComponents() : nullptr;
    if (!components) {
        SonyError("GetNrtMetadataLtcChangeTable", "!(&timecode_components)");
        return std::string();
    }
    // Rounding turns 29.97 into 30 and 59.94 into 60. Above 30 the timecode counts at half the
    // frame rate, so 59.94 gives a tcFps of 30 and 50 gives 25, both with halfStep.
    const int r = static_cast<int>(std::lround(mFrameRate));
    std::string table = r > 30 ? Line(1, "LtcChangeTable", {{"tcFps", std::to_string(r / 2)}, {"halfStep", "true"}}, true)
                               : Line(1, "LtcChangeTable", {{"tcFps", std::to_string(r)}}, true);
    const long long duration = NrtDuration();
    const int count = components->GetCount();
    // The KindXavc variant uses the full list even if mIsLegacy is set. CreateNrtMetadata applies
    // the same rule, and the two must agree for the document to be of one variant.
    const bool legacy = mIsLegacy && mSonyStyleKind != KindXavc;
    if (!legacy) {
        // Each entry is reckoned at 80 bytes and one more is held back for the closing entry. A
        // budget of 6144 gives (6144 - 80) / 80 = 75 entries. A budget too small for one entry is
        // clamped to 0, leaving only the closing entry.
        const int listed = std::max(0, std::min(count, (budget - 80) / 80));
        for (int i = 0; i < listed; ++i) {
            const QemMxf::TimecodeComponent c = components->GetComponent(i);
            const char* status = TcStatus(c.mKind);
            if (!status) {
                GlobalOmekLog.Logf(OmekLogError, c.mKind, "%sOmekFreeMxfWriterSonyStyle::GetNrtMetadataLtcChangeTable - "
                                                         "Unknown tc type", OMEK_FREEMXF_WRITER_SOURCE);
                // Building a std::string from a null pointer is undefined, so an unknown kind is
                // logged and written with an empty status.
                status = "";
            }
            table += Line(2, "LtcChange",
                          {{"frameCount", std::to_string(c.mStart)}, {"value", TcText(c.mTimecode)}, {"status", status}});
        }
        // The list was cut short: the first component left out is written as "over" to show where
        // the table stops. With 100 components and 75 listed, that is the one at index 75.
        if (count > listed) {
            const QemMxf::TimecodeComponent c = components->GetComponent(listed);
            table += Line(2, "LtcChange",
                          {{"frameCount", std::to_string(c.mStart)}, {"value", TcText(c.mTimecode)}, {"status", "over"}});
        } else if (count > 0) {
            // Every component listed: the end entry closes the table.
            table += Line(2, "LtcChange",
                          {{"frameCount", std::to_string(duration - 1)},
                           {"value", TcText(components->mLastTc)},
                           {"status", "end"}});
        }
    } else if (count > 0) {
        // The legacy form has just two entries, the first timecode and the last, with the last
        // computed from the first. At 25 fps, a start of 01:00:00:00 is frame 90000; after 250
        // frames the last is 90249, or 01:00:09:24. The drop-frame flag read from the first
        // timecode is used again for converting back.
        const QemMxf::TimecodeComponent first = components->GetComponent(0);
        int start = 0;
        bool dropFrame = false;
        OmekIo::TcToFrame(&start, &dropFrame, first.mTimecode, mFrameRate);
        const int last = OmekIo::FrameToTc(static_cast<int>(start + duration - 1), mFrameRate, dropFrame);
        table += Line(2, "LtcChange", {{"frameCount", "0"}, {"value", TcText(first.mTimecode)}, {"status", "increment"}});
        table += Line(2, "LtcChange",
                      {{"frameCount", std::to_string(duration - 1)}, {"value", TcText(last)}, {"status", "end"}});
    }
    table += CloseTag(1, "LtcChangeTable");
    return table;
}

// Joins the codec, stored size, profile and level into one name. Type 126 at 1920x1080 gives
// MPEG2HD50CBR_1920_1080_422P@HL, and type 137 at the same size gives
// MPEG2HD25CBR_1440_1080_MP@H-14, or @H14 in the legacy form.
std::string OmekFreeMxfWriterSonyStyle::GetVideoFormatXdcamHd()
{
    const char* codec = "";
    switch (mPixel) {
    case 126: codec = "MPEG2HD50CBR"; break;
    case 136: codec = "MPEG2HD"; break;
    case 137: codec = "MPEG2HD25CBR"; break;
    case 138: codec = "MPEG2HD35"; break;
    default: break;
    }
    const char* profile = mPixel == 126 ? "422P" : "MP";
    const char* level = "@HL";
    if (mPixel == 137 && (mX == 1920 || mX == 1440))
        level = mIsLegacy ? "@H14" : "@H-14";
    // Types 136 to 138 are described as 1440 wide when the clip is 1920 wide. Other widths, such
    // as 1280, are kept. The same value goes into both the codec name and the layout, so they
    // cannot disagree.
    const int w = (mX == 1920 && mPixel >= 136 && mPixel <= 138) ? 1440 : mX;
    const std::string videoCodec =
        std::string(codec) + "_" + std::to_string(w) + "_" + std::to_string(mY) + "_" + profile + level;
    Attributes frame = {{"videoCodec", videoCodec}, {"formatFps", FormatFps(true)}};
    if (mIsLegacy)
        frame.emplace_back("clipBegin", "0");
    std::string out = Line(1, "VideoFormat", {}, true);
    out += Line(2, "VideoRecPort", {{"port", "OTHERS"}});
    out += Line(2, "VideoFrame", frame);
    out += Line(2, "VideoLayout",
                {{"pixel", std::to_string(w)}, {"numOfVerticalLine", std::to_string(mY)}, {"aspectRatio", "16:9"}});
    out += CloseTag(1, "VideoFormat");
    return out;
}

// The type selects the bit rate that follows the codec name; an unlisted type leaves the name
// without a number.
std::string OmekFreeMxfWriterSonyStyle::GetVideoFormatXdcamImx()
{
    const char* rate = "";
    switch (mPixel) {
    case 122: rate = "50"; break;
    case 123: rate = "40"; break;
    case 124: rate = "30"; break;
    case 125: rate = "25"; break;
    default: break;
    }
    std::string out = Line(1, "VideoFormat", {}, true);
    out += Line(2, "VideoRecPort", {{"port", "OTHERS"}});
    out += Line(2, "VideoFrame", {{"videoCodec", std::string("IMX") + rate}, {"formatFps", FormatFps(false)}});
    // The line count written is larger than the clip height: 576 becomes 608, and any other height
    // becomes 512.
    out += Line(2, "VideoLayout",
                {{"pixel", "720"},
                 {"numOfVerticalLine", mY == 576 ? "608" : "512"},
                 {"aspectRatio", GetStandardDefinitionAspect()}});
    out += CloseTag(1, "VideoFormat");
    return out;
}

std::string OmekFreeMxfWriterSonyStyle::GetVideoFormatXdcamDv()
{
    std::string out = Line(1, "VideoFormat", {}, true);
    out += Line(2, "VideoRecPort", {{"port", "OTHERS"}});
    // The codec name depends on an exact rate of 25.0; every other rate gets the 411 name. In the
    // layout below, any height other than 576 is written as 480.
    out += Line(2, "VideoFrame",
                {{"videoCodec", mFrameRate == 25.0 ? "DV25DATA_420" : "DV25DATA_411"}, {"formatFps", FormatFps(false)}});
    out += Line(2, "VideoLayout",
                {{"pixel", "720"},
                 {"numOfVerticalLine", mY == 576 ? "576" : "480"},
                 {"aspectRatio", GetStandardDefinitionAspect()}});
    out += CloseTag(1, "VideoFormat");
    return out;
}

// Like the MPEG-2 variant, it builds a combined name, but the level comes from the essence type of
// the open file. Type 192 at 1920x1080 with level 41 gives AVC100CBG_1920_1080_H422IP@L41.
std::string OmekFreeMxfWriterSonyStyle::GetVideoFormatXavc()
{
    const char* codec = "";
    switch (mPixel) {
    case 191: codec = "AVC50CBG"; break;
    case 192: codec = "AVC100CBG"; break;
    case 193: codec = "AVC200CBG"; break;
    case 196: codec = "AVC480CBG"; break;
    case 197:
    case 198: codec = "AVC"; break;
    case 199: codec = "AVC480"; break;
    case 194:
    case 195: codec = "AVCCBG"; break;
    default: break;
    }
    const char* profile = mPixel == 191 ? "H10IP" : "H422IP";
    // Only type 191 is described as 1440 wide for a 1920 clip; the other types keep their real
    // width.
    const int w = (mPixel == 191 && mX == 1920) ? 1440 : mX;
    int level = 0;
    if (mpMXFFile) {
        // The cast gives null when there is no video essence or it is of another family, and the
        // level then stays 0.
        if (auto* xavc = dynamic_cast<EssenceTypeXavcBase*>(mpMXFFile->GetEssenceTypeVideo())) {
            level = xavc->GetLevel();
            // Whole levels lose their trailing zero: 50 is written as 5, while 41 and 52 stay as
            // they are.
            if (level % 10 == 0)
                level /= 10;
        }
    }
    const std::string videoCodec = std::string(codec) + "_" + std::to_string(w) + "_" + std::to_string(mY) + "_" +
                                   profile + "@L" + std::to_string(level);
    std::string out = Line(1, "VideoFormat", {}, true);
    out += Line(2, "VideoRecPort", {{"port", "OTHERS"}});
    out += Line(2, "VideoFrame", {{"videoCodec", videoCodec}, {"formatFps", FormatFps(false)}});
    out += Line(2, "VideoLayout",
                {{"pixel", std::to_string(w)},
                 {"numOfVerticalLine", std::to_string(mY)},
                 {"aspectRatio", (mX == 2048 || mX == 4096) ? "256:135" : "16:9"}});
    out += CloseTag(1, "VideoFormat");
    return out;
}

// Appends the elements one after another, so the order of the statements is the order in the
// document. An opening line and its CloseTag must stay under the same condition.
std::string OmekFreeMxfWriterSonyStyle::CreateNrtMetadata()
{
    if (!mpMXFFile) {
        SonyError("CreateNrtMetadata", "!mpMXFFile");
        return std::string();
    }
    const bool xavc = mSonyStyleKind == KindXavc;
    // The legacy variant exists only for the MPEG-2 and DV kinds; this flag decides the namespace,
    // the change tables and the Device element.
    const bool legacy = mIsLegacy && !xavc;
    // Fetched once, so that TargetMaterial and BodyUmidBasicChange refer to the same UMID and a
    // failure is logged a single time.
    const std::string umid = GetMaterialPackageUmid();
    const long long duration = NrtDuration();

    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (xavc) {
        doc += Line(0, "NonRealTimeMeta",
                    {{"xmlns", "urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.00"},
                     {"xmlns:lib", "urn:schemas-professionalDisc:lib:ver.2.00"},
                     {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
                     {"lastUpdate", "2001-01-01T01:22:36Z"}},
                    true);
    } else {
        doc += Line(0, "NonRealTimeMeta",
                    {{"xmlns", legacy ? "urn:schemas-professionalDisc:nonRealTimeMeta"
                                      : "urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.00"},
                     {"xmlns:sony", "urn:schemas-sony-com:pro:nrtExtention:2003"},
                     {"xmlns:lib", "urn:schemas-professionalDisc:lib"},
                     {"lastUpdate", "2008-03-11T23:15:30Z"}},
                    true);
    }
    doc += Line(1, "TargetMaterial", {{"umidRef", umid}});
    doc += Line(1, "Duration", {{"value", std::to_string(duration)}});
    // Leaves 2048 bytes of the metadata size for everything outside the timecode table, the one
    // part that grows with the number of timecode changes.
    doc += GetNrtMetadataLtcChangeTable(mNrtMetadataSize - 2048);

    const std::time_t created = static_cast<std::time_t>(mpMXFFile->GetParameterSet().mCreationTime.mSeconds);
    std::tm utc{};
    char createdText[32] = "";
    // The conversion is to UTC, as the trailing Z in the format states. If it fails, the buffer
    // keeps its empty string and the date is written as an empty value.
    if (gmtime_r(&created, &utc))
        std::strftime(createdText, sizeof createdText, "%Y-%m-%dT%H:%M:%SZ", &utc);
    doc += Line(1, "CreationDate", {{"value", createdText}});
    if (!xavc)
        doc += Line(1, "TypicalUbit", {{"value", "0000000000000000"}});
    doc += Line(1, "KeyFrame", {{"frameCount", "0"}});
    doc += Line(1, "BodyUmidBasicChangeTable", {}, true);
    doc += Line(2, "BodyUmidBasicChange", {{"frameCount", "0"}, {"value", umid}, {"status", "start"}});
    doc += CloseTag(1, "BodyUmidBasicChangeTable");
    if (legacy) {
        doc += Line(1, "BodyUmidWhenChangeTable", {}, true);
        doc += Line(2, "BodyUmidWhenChange", {{"frameCount", "0"}, {"value", "0000000000000000"}, {"status", "increment"}});
        // Frame counts start at 0, so the last frame of a 100-frame clip is 99.
        doc += Line(2, "BodyUmidWhenChange",
                    {{"frameCount", std::to_string(duration - 1)}, {"value", "0000000000000000"}, {"status", "end"}});
        doc += CloseTag(1, "BodyUmidWhenChangeTable");
        doc += Line(1, "BodyUmidWhereChangeTable", {}, true);
        doc += Line(2, "BodyUmidWhereChange",
                    {{"frameCount", "0"}, {"value", "000000000000000000000000"}, {"status", "start"}});
        doc += CloseTag(1, "BodyUmidWhereChangeTable");
        doc += Line(1, "BodyUmidWhoChangeTable", {}, true);
        doc += Line(2, "BodyUmidWhoChange",
                    {{"frameCount", "0"}, {"value", "000000000000000000000000"}, {"status", "start"}});
        doc += CloseTag(1, "BodyUmidWhoChangeTable");
    } else {
        doc += Line(1, "KlvPacketTable", {}, true);
        doc += Line(2, "KlvPacket",
                    {{"key", "060E2B34010101050301020A02000000"},
                     {"frameCount", "0"},
                     {"lengthValue", "095F5265635374617274"},
                     {"status", "spot"}});
        doc += CloseTag(1, "KlvPacketTable");
    }
    // An unlisted kind adds no VideoFormat element; the rest of the document is still written.
    switch (mSonyStyleKind) {
    case KindXdcamHd: doc += GetVideoFormatXdcamHd(); break;
    case KindXdcamImx: doc += GetVideoFormatXdcamImx(); break;
    case KindXdcamDv: doc += GetVideoFormatXdcamDv(); break;
    case KindXavc: doc += GetVideoFormatXavc(); break;
    default: break;
    }
    // A negative channel count is treated as none. Without channels AudioFormat is self-closed, so
    // the CloseTag below depends on the same test.
    const int channels = std::max(0, mAudio.mChannels);
    doc += Line(1, "AudioFormat", {{"numOfChannel", std::to_string(channels)}}, channels > 0);
    // Tracks are numbered from CH1. Any sample size other than 24 is described as LPCM16.
    for (int n = 1; n <= channels; ++n)
        doc += Line(2, "AudioRecPort",
                    {{"port", "OTHERS"},
                     {"audioCodec", mAudio.mBits == 24 ? "LPCM24" : "LPCM16"},
                     {"trackDst", "CH" + std::to_string(n)}});
    if (channels > 0)
        doc += CloseTag(1, "AudioFormat");
    if (legacy) {
        doc += Line(1, "SubStream", {{"codec", "PD-SubStream"}, {"clipBegin", "0"}});
        // The product name and version are free text, and Line escapes them.
        doc += Line(1, "Device",
                    {{"manufacturer", "Velmora"}, {"modelName", mProductName}, {"serialNo", mProductVersion.ToString()}});
    }
    if (xavc)
        doc += Line(1, "RecordingMode", {{"type", "normal"}, {"cacheRec", "false"}});
    doc += CloseTag(0, "NonRealTimeMeta");
    return doc;
}
