// The MXF reader's picture side: video essence type from the coding label,
// file flavour, geometry and aspect, wrapping, and the folder tests of P2
// and GFCam clips.
#include "libqemmxf/MxfReader.h"

#include "libqemmxf/MxfReaderInternal.h"
#include "platform/mxflib/EssenceFacts.h"
#include "platform/mxflib/ULMap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

using namespace mxflib;

namespace QemMxf {

using namespace reader;

namespace {

#define FN_VIDEO "QemMxf::MxfReader::OpenVideo"
#define FN_WRAP "QemMxf::MxfReader::DetermineWrappingType"
#define FN_P2 "QemMxf::MxfReader::IsP2StyleMxf"
#define FN_GFCAM "QemMxf::MxfReader::IsGFCamStyleMxf"

bool Begins0601(const UInt8* l)
{
    static const UInt8 p[7] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
    return std::memcmp(l, p, 7) == 0;
}

struct Row {
    int n;
    UInt8 pattern[8];
};

// Folder (through the last '/') and name of a path, backslashes turned
// into '/'.
void SplitPath(const std::string& fileName, std::string* folder, std::string* name)
{
    std::string path = fileName;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    const std::size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::size_t ExtensionAt(const std::string& name)
{
    std::size_t at = name.find(".MXF");
    if (at == std::string::npos)
        at = name.find(".mxf");
    return at;
}

} // namespace

void MxfReader::IndicateMpeg2VideoType(bool& bitRateNotFound)
{
    bitRateNotFound = false;
    MDObjectPtr d = mEssenceDescriptorArray[mVideoDescriptorIndex].Descriptor;
    const Int64 bitRate = d ? d->GetInt64(std::string("BitRate"), -1) : -1;
    switch (bitRate) {
    case 50000000: mVideoType = 2; return;
    case 35000000: mVideoType = 3; return;
    case 25000000: mVideoType = 4; return;
    case 17500000:
    case 8750000: mVideoType = 5; return;
    default: break;
    }
    Log(7, __LINE__, FN_VIDEO,
        "MxfReader::IndicateMpeg2PixelType - No bit rate found in descriptor, use Mpeg2Ves as default.");
    bitRateNotFound = true;
    mVideoType = 1;
}

int MxfReader::GetJpeg2000ComponentBits()
{
    MDObjectPtr d = mEssenceDescriptorArray[mVideoDescriptorIndex].Descriptor;
    MDObjectPtr subs = Prop(d, "SubDescriptors");
    if (!subs)
        return 0;
    for (auto& child : *subs) {
        MDObjectPtr sub = child.second ? child.second->GetLink() : MDObjectPtr();
        if (!sub || !sub->IsA("JPEG2000PictureSubDescriptor"))
            continue;
        MDObjectPtr sizing = Prop(sub, "PictureComponentSizing");
        if (!sizing || sizing->empty())
            continue;
        MDObjectPtr first = sizing->begin()->second;
        return first ? static_cast<int>(first->GetInt(std::string("Ssiz"))) + 1 : 0;
    }
    return 0;
}

void MxfReader::DetermineWrappingType(bool forSound)
{
    mWrappingType = mOperationalPattern == OpAtom ? WrappingTypeClip : WrappingTypeFrame;
    if (!mpMetadata) {
        Log(2, __LINE__, FN_WRAP, "!mpMetadata");
        return;
    }
    if (mWrappingType != WrappingTypeClip)
        return;
    MDObjectPtr list = Prop(mpMetadata->Object, "EssenceContainers");
    if (!list) {
        Log(2, __LINE__, FN_WRAP, "!p_essence_container_list");
        return;
    }
    MDObjectPtr first = list->empty() ? MDObjectPtr() : list->begin()->second;
    const DataChunk* data = first ? &first->GetData() : nullptr;
    if (!data || !data->Data || data->Size < 16) {
        Log(2, __LINE__, FN_WRAP, "!essence_dontainer_data.Data() || essence_container_data.Size() < 16");
        return;
    }
    const UInt8* l = data->Data;
    static const UInt8 gc[5] = {0x0D, 0x01, 0x03, 0x01, 0x02};
    if (!Begins0601(l) || std::memcmp(l + 8, gc, 5) != 0)
        return;
    if (IsAvcIntraType(mVideoType) && l[13] == 0x10 && l[15] == 0x01)
        mWrappingType = WrappingTypeFrame;
    else if (IsDvType(mVideoType) && l[13] == 0x02 && l[15] == 0x01)
        mWrappingType = WrappingTypeFrame;
    else if (mVideoType == 0 && forSound && l[13] == 0x06 && (l[14] == 0x01 || l[14] == 0x03))
        mWrappingType = WrappingTypeFrame;
}

bool MxfReader::IsP2StyleMxf()
{
    std::string folder, name;
    SplitPath(mFileName, &folder, &name);
    const std::size_t ext = ExtensionAt(name);
    if (ext == std::string::npos) {
        Log(7, __LINE__, FN_P2, "MxfReader::IsP2StyleMxf() - File extension is not '.mxf'");
        return false;
    }
    if (mProductName == "P2")
        return true;
    if (ext != 6) {
        Log(7, __LINE__, FN_P2, "MxfReader::IsP2StyleMxf() - File name does not contain 6 characters");
        return false;
    }
    if (folder.find("/CONTENTS/VIDEO/") != std::string::npos || folder.find("/contents/video") != std::string::npos)
        return true;
    Log(7, __LINE__, FN_P2, "MxfReader::IsP2StyleMxf() - File path does not contain '/CONTENTS/VIDEO/'");
    return false;
}

bool MxfReader::IsGFCamStyleMxf()
{
    std::string folder, name;
    SplitPath(mFileName, &folder, &name);
    if (folder.size() <= 13)
        return false;
    const std::size_t ext = ExtensionAt(name);
    if (ext == std::string::npos) {
        Log(7, __LINE__, FN_GFCAM, "MxfReader::IsP2StyleMxf() - File extension is not '.mxf'");
        return false;
    }
    if (ext != 8) {
        Log(7, __LINE__, FN_GFCAM, "MxfReader::IsP2StyleMxf() - File name does not contain 8 characters");
        return false;
    }
    const std::string last7 = folder.substr(folder.size() - 7);
    if (last7 != "/VIDEO/" && last7 != "/AUDIO/" && last7 != "/video/" && last7 != "/audio/") {
        Log(7, __LINE__, FN_GFCAM, "MxfReader::IsP2StyleMxf() - File path does not contain '/VIDEO/' nor '/AUDIO/'");
        return false;
    }
    const std::string bin = folder.substr(folder.size() - 14, 4);
    if (bin != "/BIN" && bin != "/bin") {
        Log(7, __LINE__, FN_GFCAM, "MxfReader::IsP2StyleMxf() - File path does not contain '/BIN'");
        return false;
    }
    return true;
}

namespace {

// What a coding kind's reader sees: the picture essence coding label, the
// descriptor and its kind, its BitRate (-1 when missing).
struct CodingFacts {
    const UInt8* label;
    const MDObjectPtr& descriptor;
    int kind;
    Int64 bitRate;
    bool& bitRateNotFound;
};

// DNxHD in the Avid legacy coding label: the resolution from the first
// essence container of the preface (the Avid DNxHD containers), or, with
// no container list, resolution id 1256 (DNx444).
bool AvidDnxhdOfContainer(MxfReader& r, const CodingFacts& c)
{
    MDObjectPtr list = Prop(r.mpMetadata->Object, "EssenceContainers");
    if (!list) {
        if (c.descriptor->GetInt64(std::string("AvidResolutionId"), 0) != 1256) {
            Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - !p_essence_container_list && id != 1256");
            return false;
        }
        r.mVideoType = 27;
        return true;
    }
    MDObjectPtr first = list->empty() ? MDObjectPtr() : list->begin()->second;
    const DataChunk* data = first ? &first->GetData() : nullptr;
    if (!data || !data->Data || data->Size < 16 || !Begins0601(data->Data)) {
        Log(7, __LINE__, FN_VIDEO,
            "MxfReader::OpenVideo() - Could not get Essence Container UL or wrong Essence Container UL");
        return false;
    }
    const UInt8* e = data->Data;
    std::memcpy(r.mEssenceContainerUL, e, 16);
    static const UInt8 avid[6] = {0x0E, 0x04, 0x03, 0x01, 0x02, 0x06};
    static const struct {
        UInt8 a, b;
        int type;
    } table[] = {{1, 1, 16}, {1, 2, 17}, {1, 3, 18}, {2, 1, 22}, {2, 2, 23}, {2, 3, 24},
                 {2, 4, 25}, {3, 1, 19}, {3, 2, 20}, {3, 3, 21}, {1, 4, 26}, {1, 5, 27}};
    if (std::memcmp(e + 8, avid, 6) == 0)
        for (const auto& t : table)
            if (e[14] == t.a && e[15] == t.b)
                r.mVideoType = t.type;
    if (!r.mVideoType) {
        Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - Unsupported essence container. No DNxHD");
        return false;
    }
    return true;
}

// VC-3 (DNxHD) by the compression family byte of its label. DNxHR 4:4:4
// (compression id 1270): at 1920 x 1080 (checked with the raster) its frames
// are those of the DNx444 type.
bool DnxhdOfCoding(MxfReader& r, const CodingFacts& c)
{
    static const std::pair<UInt8, int> kTypes[] = {{0x01, 16}, {0x03, 17}, {0x04, 18}, {0x07, 22}, {0x08, 23},
                                                   {0x09, 24}, {0x10, 19}, {0x11, 20}, {0x12, 21}, {0x13, 26},
                                                   {0x16, 27}, {0x24, 27}};
    for (const auto& t : kTypes)
        if (c.label[13] == t.first) {
            r.mVideoType = t.second;
            return true;
        }
    Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - Unsupported essence container. No DNxHD");
    return false;
}

bool Mpeg2HdOf422LongGop(MxfReader& r, const CodingFacts& c)
{
    r.mVideoType = c.bitRate == 100000000 ? 30 : 1;
    return true;
}

bool Mpeg2OfBitRate(MxfReader& r, const CodingFacts& c)
{
    r.IndicateMpeg2VideoType(c.bitRateNotFound);
    return true;
}

// JPEG 2000 by the component range of an RGBA descriptor (or the sub
// descriptor's component depth), by the component depth of a CDCI one.
bool Jpeg2000OfDescriptor(MxfReader& r, const CodingFacts& c)
{
    const MDObjectPtr& d = c.descriptor;
    if (c.kind == DescriptorCdci) {
        r.mVideoType = d->GetInt(std::string("ComponentDepth")) == 8 ? 36 : 37;
        return true;
    }
    if (c.kind != DescriptorRgba)
        return true;
    static const struct {
        Int64 minRef, maxRef;
        int type;
    } kRanges[] = {{0, 255, 32},   {0, 1023, 33},  {0, 4095, 34},    {0, 65535, 35},
                   {16, 235, 32},  {64, 940, 33},  {256, 3760, 34},  {4096, 60160, 35}};
    const Int64 minRef = d->GetInt64(std::string("ComponentMinRef"), -1);
    const Int64 maxRef = d->GetInt64(std::string("ComponentMaxRef"), -1);
    for (const auto& range : kRanges)
        if (minRef == range.minRef && maxRef == range.maxRef) {
            r.mVideoType = range.type;
            return true;
        }
    switch (r.GetJpeg2000ComponentBits()) {
    case 8: r.mVideoType = 32; break;
    case 10: r.mVideoType = 33; break;
    case 12: r.mVideoType = 34; break;
    case 16: r.mVideoType = 35; break;
    default: break;
    }
    return true;
}

bool IsJpeg2000Profile(const UInt8* l)
{
    return l[15] == 0x7F || l[15] == 0x00 || (l[15] >= 0x11 && l[15] <= 0x17) || l[15] == 0x03 || l[15] == 0x04;
}

// D10 at 50, 40 or 30 Mbit/s by the last byte of its label.
bool D10OfLabel(MxfReader& r, const CodingFacts& c)
{
    const UInt8 last = c.label[15];
    if (last == 0x01 || last == 0x02)
        r.mVideoType = 13;
    else if (last == 0x03 || last == 0x04)
        r.mVideoType = 14;
    else if (last == 0x05 || last == 0x06)
        r.mVideoType = 15;
    return true;
}

// D10 by the descriptor's bit rate; 50 Mbit/s where it names none of the
// three.
bool D10OfBitRate(MxfReader& r, const CodingFacts& c)
{
    if (c.bitRate == 30000000) {
        r.mVideoType = 15;
    } else if (c.bitRate == 40000000) {
        r.mVideoType = 14;
    } else if (c.bitRate == 50000000) {
        r.mVideoType = 13;
    } else {
        Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - unknown bitrate, assuming XDCamIMX50");
        r.mVideoType = 13;
    }
    return true;
}

std::vector<UInt8> FirstPictureBytes(MxfReader& r, std::size_t wanted);

// The generic H.264 coding label: AVC-Intra class 100, unless the first
// picture's sequence parameter set names a profile no AVC-Intra class has
// (neither High 10 nor High 4:2:2, which the intra classes use): then the
// pictures are an H.264 stream (GStreamer's mxfmux labels every H.264 so).
bool AvcOfGenericLabel(MxfReader& r, const CodingFacts&)
{
    const std::vector<UInt8> bytes = FirstPictureBytes(r, 1 << 16);
    const PictureFacts facts = ReadPictureFacts(PictureCoding::AvcIntra, bytes.data(), bytes.size());
    r.mVideoType = facts.avcProfile != 0 && facts.avcProfile != 110 && facts.avcProfile != 122 ? 31 : 7;
    return true;
}

// The intra profiles that are no AVC-Intra class (high 10 intra, high 4:4:4
// intra, CAVLC 4:4:4 intra) take the H.264 stream path.
bool IsH264IntraProfile(const UInt8* l) { return l[14] == 0x20 || l[14] == 0x40 || l[14] == 0x50; }

// The XAVC writer labels class 200, which has no label of its own, with
// 00 00 in the last two bytes.
bool IsXavcLabel(const UInt8* l) { return (l[14] == 0x30 && l[15] == 0x01) || (l[14] == 0x00 && l[15] == 0x00); }

// XAVC Intra: the class follows from the AVC bit rate of the AVC sub
// descriptor. High 4:2:2 intra without the bit rate of an XAVC class
// (ffmpeg's intra H.264) is an H.264 stream.
bool XavcOfBitRate(MxfReader& r, const CodingFacts& c)
{
    MDObjectPtr subs = Prop(c.descriptor, "SubDescriptors");
    if (subs && r.mFrameRate > 0) {
        MDObjectPtr first = subs->empty() || !subs->begin()->second ? MDObjectPtr() : subs->begin()->second->GetLink();
        if (first && first->IsA("AVCSubDescriptor")) {
            Int64 rate = first->GetInt64(std::string("AVCAverageBitrate"), 0);
            if (rate == 0)
                rate = first->GetInt64(std::string("AVCMaximumBitrate"), 0);
            if (rate > 0) {
                const Int64 f = static_cast<Int64>(rate / (r.mFrameRate + 0.5) * 30);
                r.mVideoType = f < 200000000 ? 39 : f < 350000000 ? 40 : 41;
            }
        }
    }
    if (r.mVideoType)
        r.mFileType = 25;
    else
        r.mVideoType = 31;
    return true;
}

// The picture codings by the leading bytes of their labels (from byte 8),
// in the order they are tried: the first kind whose label matches decides,
// with its fixed video type or its reader.
struct CodingKind {
    std::vector<Row> labels;              // any of these
    bool (*alsoMatches)(const UInt8* l);  // and this, where given
    int videoType;                        // the type, where read is null
    bool (*read)(MxfReader& r, const CodingFacts& c);
};

const std::vector<CodingKind>& CodingKinds()
{
    static const std::vector<CodingKind> kinds = {
        {{{8, {0x0E, 0x04, 0x02, 0x01, 0x02, 0x04, 0x01, 0x00}}}, nullptr, 0, AvidDnxhdOfContainer},
        {{{5, {0x04, 0x01, 0x02, 0x02, 0x71}}}, nullptr, 0, DnxhdOfCoding},
        {{{8, {0x04, 0x01, 0x02, 0x02, 0x01, 0x04, 0x02, 0x00}}}, nullptr, 0, Mpeg2HdOf422LongGop},
        {{{6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x04}},
          {6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x03}},
          {6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x05}},
          {8, {0x0E, 0x06, 0x41, 0x02, 0x01, 0x03, 0x03, 0x01}},
          {8, {0x04, 0x01, 0x02, 0x02, 0x01, 0x01, 0x11, 0x00}},
          {8, {0x0E, 0x06, 0x41, 0x02, 0x01, 0x05, 0x03, 0x01}},
          {8, {0x0E, 0x06, 0x41, 0x02, 0x01, 0x04, 0x03, 0x01}}},
         nullptr, 0, Mpeg2OfBitRate},
        {{{8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x01, 0x00}},
          {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x00}},
          {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x40}},
          {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x41}}},
         nullptr, 11, nullptr},
        {{{8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x03, 0x00}},
          {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x04, 0x00}},
          {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x50}},
          {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x51}}},
         nullptr, 10, nullptr},
        {{{8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x05, 0x00}},
          {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x06, 0x00}},
          {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x07, 0x00}},
          {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x08, 0x00}},
          {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x60}},
          {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x61}},
          {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x62}},
          {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x63}}},
         nullptr, 9, nullptr},
        {{{8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x01, 0x00}}, {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x02, 0x00}}},
         nullptr, 12, nullptr},
        {{{7, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x21}}}, nullptr, 6, nullptr},
        {{{7, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31}}}, nullptr, 7, nullptr},
        {{{8, {0x04, 0x01, 0x02, 0x02, 0x01, 0x30, 0x00, 0x00}}}, nullptr, 0, AvcOfGenericLabel},
        {{{7, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x32}}, {7, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x41}}},
         nullptr, 8, nullptr},
        {{{7, {0x04, 0x01, 0x02, 0x02, 0x03, 0x01, 0x01}}}, IsJpeg2000Profile, 0, Jpeg2000OfDescriptor},
        {{{7, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01}}}, nullptr, 0, D10OfLabel},
        {{{8, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x02, 0x00}}, {8, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x03, 0x00}}},
         nullptr, 0, D10OfBitRate},
        {{{8, {0x04, 0x01, 0x02, 0x01, 0x01, 0x02, 0x02, 0x01}}}, nullptr, 38, nullptr},
        // Every H.264 profile label (constrained baseline, main, high, high
        // 10, high 4:2:2, ...): the H.264 stream path.
        {{{6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x31}}}, nullptr, 31, nullptr},
        {{{6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32}}}, IsH264IntraProfile, 31, nullptr},
        {{{6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32}}}, IsXavcLabel, 0, XavcOfBitRate},
    };
    return kinds;
}

// The video type of the descriptor's picture essence coding label; false
// (logged) for a label this reader refuses. A label of no kind leaves the
// type 0.
bool ReadVideoTypeOfLabel(MxfReader& r, const UInt8 l[16], const MDObjectPtr& d, int kind, bool& bitRateNotFound)
{
    std::memcpy(r.mPictureEssenceCodingUL, l, 16);
    const CodingFacts facts{l, d, kind, d->GetInt64(std::string("BitRate"), -1), bitRateNotFound};
    for (const CodingKind& k : CodingKinds()) {
        const bool matches = std::any_of(k.labels.begin(), k.labels.end(),
                                         [&l](const Row& row) { return Match8(l, row.pattern, row.n); });
        if (!matches || (k.alsoMatches && !k.alsoMatches(l)))
            continue;
        if (!k.read) {
            r.mVideoType = k.videoType;
            return true;
        }
        return k.read(r, facts);
    }
    return true;
}

bool ReadVideoTypeOfCoding(MxfReader& r, const MDObjectPtr& d, int kind, bool& bitRateNotFound)
{
    UInt8 l[16];
    if (!LabelOf(d, "PictureEssenceCoding", l) || !Begins0601(l)) {
        Log(7, __LINE__, FN_VIDEO,
            "MxfReader::OpenVideo() - Could not get Picture Essence Coding UL or wrong Picture Essence Coding UL");
        return false;
    }
    return ReadVideoTypeOfLabel(r, l, d, kind, bitRateNotFound);
}

// The essence container label of the picture: the descriptor's, else the
// first of the Preface.
bool PictureContainer(MxfReader& r, const MDObjectPtr& d, UInt8 out[16])
{
    if (LabelOf(d, "EssenceContainer", out))
        return true;
    MDObjectPtr list = Prop(r.mpMetadata->Object, "EssenceContainers");
    MDObjectPtr first = list && !list->empty() ? list->begin()->second : MDObjectPtr();
    const DataChunk* data = first ? &first->GetData() : nullptr;
    if (!data || !data->Data || data->Size < 16)
        return false;
    std::memcpy(out, data->Data, 16);
    return true;
}

// The first bytes of the first picture element of the file: the generic
// container element of the file package's picture track (its TrackNumber
// ends the element key), found by walking the file's KLVs from the start.
// Empty when none lies within the first KLVs.
std::vector<UInt8> FirstPictureBytes(MxfReader& r, std::size_t wanted)
{
    std::vector<UInt8> out;
    if (!r.mpMxfFile || !r.mpFilePackage)
        return out;
    UInt32 trackNumber = 0;
    for (const TrackPtr& t : r.mpFilePackage->Tracks)
        if (t && t->Object && (t->GetType() == TrackTypePictureEssence || t->GetType() == TrackTypeAvidPicture)) {
            trackNumber = t->Object->GetUInt(std::string("TrackNumber"), 0);
            break;
        }
    static const UInt8 kElement[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    const Position back = r.mpMxfFile->Tell();
    if (!r.mpMxfFile->Seek(0))
        return out;
    const Length size = r.mpMxfFile->Size();
    for (int n = 0; n < 100000; ++n) {
        ULPtr key = r.mpMxfFile->ReadKey();
        const Length length = key ? r.mpMxfFile->ReadBER() : -1;
        const Position at = r.mpMxfFile->Tell();
        if (!key || length < 0 || at < 0 || length > size - at)
            break;
        const UInt8* k = key->GetValue();
        const UInt32 number = static_cast<UInt32>(k[12]) << 24 | static_cast<UInt32>(k[13]) << 16 |
                              static_cast<UInt32>(k[14]) << 8 | k[15];
        // A picture item (byte 12 0x15) of the track, or of any track when
        // the file package names no number.
        if (std::memcmp(k, kElement, 12) == 0 && k[12] == 0x15 && (trackNumber == 0 || number == trackNumber)) {
            out.resize(static_cast<std::size_t>(std::min<Length>(length, static_cast<Length>(wanted))));
            out.resize(r.mpMxfFile->Read(out.data(), out.size()));
            break;
        }
        if (!r.mpMxfFile->Seek(at + length))
            break;
    }
    r.mpMxfFile->Seek(back);
    return out;
}

// MPEG-2 and VC-3 pictures whose descriptor names no coding, or only the
// generic one: the essence container says which coding, the first picture's
// sequence header (MPEG-2) or frame header (VC-3) the profile and level or
// the compression id, and the coding label these give goes through the
// table. False (the type left 0) when neither says.
bool ReadVideoTypeOfStream(MxfReader& r, const MDObjectPtr& d, int kind, bool& bitRateNotFound)
{
    UInt8 container[16];
    if (!PictureContainer(r, d, container) || !Begins0601(container))
        return false;
    static const UInt8 kMpegEs[6] = {0x0D, 0x01, 0x03, 0x01, 0x02, 0x04};
    static const UInt8 kVc3[6] = {0x0D, 0x01, 0x03, 0x01, 0x02, 0x11};
    const bool mpeg = Match8(container, kMpegEs, 6), vc3 = Match8(container, kVc3, 6);
    if (!mpeg && !vc3)
        return false;
    const std::vector<UInt8> bytes = FirstPictureBytes(r, 1 << 16);
    const PictureFacts facts =
        ReadPictureFacts(mpeg ? PictureCoding::Mpeg2 : PictureCoding::Vc3, bytes.data(), bytes.size());
    UInt8 label[16];
    if (mpeg) {
        if (facts.width <= 0 || facts.profileAndLevel == 0)
            return false;
        if (!Mpeg2CodingLabel(facts.profileAndLevel, false, label)) {
            // A profile and level the register names no coding of: the
            // pictures are plain MPEG-2.
            r.IndicateMpeg2VideoType(bitRateNotFound);
            return true;
        }
    } else {
        if (facts.vc3Id <= 0)
            return false;
        Vc3CodingLabel(facts.vc3Id, label);
    }
    return ReadVideoTypeOfLabel(r, label, d, kind, bitRateNotFound);
}

// Without a coding label: MPEG-2 by the descriptor's essence container.
bool ReadVideoTypeOfContainer(MxfReader& r, const MDObjectPtr& d, bool& bitRateNotFound)
{
    MDObjectPtr container = Prop(d, "EssenceContainer");
    if (!container) {
        Log(7, __LINE__, FN_VIDEO,
            "MxfReader::OpenVideo() - !mEssenceDescriptorArray[ mVideoDescriptorIndex ].Descriptor[ "
            "EssenceContainer_UL ]");
        return false;
    }
    const DataChunk& data = container->GetData();
    if (!data.Data) {
        Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - !essence_container_ul_data.Data");
        return false;
    }
    static const UInt8 mpegEs[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02,
                                     0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01};
    if (data.Size <= 16 && data.Size > 0 && std::memcmp(data.Data, mpegEs, data.Size) == 0)
        r.IndicateMpeg2VideoType(bitRateNotFound);
    return true;
}

// The file flavour of the video type in OP1a or OP-Atom; false (logged)
// when no flavour has the type in the file's pattern.
bool ChooseFileType(MxfReader& r, Int64 headerBytes)
{
    const bool op1a = r.mOperationalPattern == Op1a, atom = r.mOperationalPattern == OpAtom;
    const int type = r.mVideoType;
    int& file = r.mFileType;
    // XDCAM HD and IMX in OP-Atom: the GFCam clips' pictures read as plain
    // MPEG-2.
    const auto atomOfCamera = [&r, &file]() {
        if (r.IsGFCamStyleMxf())
            file = 17, r.mVideoType = 1;
        else
            file = 1;
    };
    if (IsXdcamHdType(type)) {
        if (op1a)
            file = r.mHasNrtMetadata ? 3 : (headerBytes >= 0x200000 ? 22 : 19);
        else if (atom)
            atomOfCamera();
    } else if (type == 1 || type == 30) {
        if (op1a)
            file = 20;
        else if (atom && type == 1)
            file = 1;
    } else if (IsImxType(type)) {
        if (op1a)
            file = r.mHasNrtMetadata ? 2 : 21;
        else if (atom)
            atomOfCamera();
    } else if (IsDnxhdType(type)) {
        if (atom)
            file = 1;
        else if (op1a)
            file = 6;
    } else if (IsDvType(type)) {
        if (op1a)
            file = r.mHasNrtMetadata ? 5 : 7;
        else if (atom)
            file = r.IsP2StyleMxf() ? 4 : 1;
    } else if (IsAvcIntraType(type)) {
        if (atom)
            file = r.IsP2StyleMxf() ? 4 : 1;
        else
            file = r.mHasNrtMetadata ? 25 : 10;
    } else if (IsJpeg2000Type(type)) {
        if (op1a)
            file = r.mAudioTrackCount <= 0 ? 8 : 11;
    } else if (type == 38) {
        if (op1a)
            file = r.mAudioTrackCount > 0 ? 16 : 8;
    } else if (type == 31) {
        file = 18;
    }
    if (file == 0) {
        Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - Unknown mxf file type");
        return false;
    }
    return true;
}

// The raster: the display size, else the stored, else the sampled one, else
// the size of the type's standard (MPEG-2 and DV families); per frame where
// the descriptor gives a field; false (logged) without one.
bool ReadRaster(MxfReader& r, const MDObjectPtr& d, Int64 headerBytes)
{
    r.mX = Prop(d, "DisplayWidth") ? d->GetInt(std::string("DisplayWidth")) : 0;
    r.mY = Prop(d, "DisplayHeight") ? d->GetInt(std::string("DisplayHeight")) : 0;
    if (r.mFileType == 10 && headerBytes >= 0x200000)
        r.mFileType = r.mX == 1920 ? 23 : 24;
    const int storedWidth = d->GetInt(std::string("StoredWidth"));
    const int storedHeight = d->GetInt(std::string("StoredHeight"));
    r.mStoredWidth = storedWidth > 0 ? storedWidth : r.mX;
    r.mStoredHeight = storedHeight > 0 ? storedHeight : r.mY;
    if (r.mY <= 0)
        r.mY = storedHeight;
    if (r.mX <= 0)
        r.mX = storedWidth;
    if (r.mY <= 0)
        r.mY = d->GetInt(std::string("SampledHeight"));
    if (r.mX <= 0)
        r.mX = d->GetInt(std::string("SampledWidth"));
    if (r.mY <= 0 || r.mX <= 0) {
        if (r.mVideoType >= 10 && r.mVideoType <= 12) {
            r.mX = 720;
            r.mY = r.mFrameRate == 25 ? 576 : 480;
        } else if (r.mVideoType == 9) {
            if (r.mFrameRate < 30)
                r.mX = 1920, r.mY = 1080;
            else
                r.mX = 1280, r.mY = 720;
        } else {
            Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - mY <= 0 || mX <= 0");
            return false;
        }
    }
    if (r.mFrameLayout >= 1 && r.mFrameLayout <= 3) {
        if (2 * r.mY <= r.mX)
            r.mY *= 2;
        if (2 * r.mStoredHeight <= r.mStoredWidth)
            r.mStoredHeight *= 2;
        if (r.mX == 720) {
            if (r.mY == 512)
                r.mY = 486;
            else if (r.mY == 608)
                r.mY = 576;
        }
    }
    return true;
}

// The raster and type as the codings' readers take them: DNxHR 4:4:4 only
// at 1920 x 1080 (false, logged, else), the full rasters of AVC-Intra and
// DV HD, AVC-Intra 50 by its stored width, MPEG-2 HD without a bit rate at
// 1440 samples, and 1440-sample XDCAM HD shown at 1920 unless kept.
bool SettleRaster(MxfReader& r, bool bitRateNotFound)
{
    const bool dnxHr444 = r.mPictureEssenceCodingUL[12] == 0x71 && r.mPictureEssenceCodingUL[13] == 0x24;
    if (r.mVideoType == 27 && dnxHr444 && (r.mX != 1920 || r.mY != 1080)) {
        Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - DNxHR 4:4:4 other than 1920x1080");
        return false;
    }
    if (IsAvcIntraType(r.mVideoType) && r.mX == 1920)
        r.mY = 1080;
    if (IsDvType(r.mVideoType) || IsAvcIntraType(r.mVideoType)) {
        if (r.mX == 960 && r.mY == 720)
            r.mX = 1280;
        else if ((r.mX == 1280 || r.mX == 1440 || r.mX == 1920) && r.mY == 1080)
            r.mX = r.mVideoType == 6 && r.mKeep1440 ? 1440 : 1920;
    }
    if (r.mVideoType == 7 &&
        ((r.mStoredWidth == 960 && r.mY == 720) || (r.mStoredWidth == 1440 && r.mY == 1080)))
        r.mVideoType = 6;
    if (bitRateNotFound && r.mX == 1440)
        r.mVideoType = 28;
    if (r.mVideoType >= 3 && r.mVideoType <= 5 && r.mX == 1440 && r.mY == 1080 && !r.mKeep1440) {
        r.mX = 1920;
        r.mIsUpscaled1440 = true;
    } else if (r.mVideoType == 3 && r.mX == 1920 && r.mY == 1080) {
        r.mVideoType = 28;
        r.mFileType = 9;
    }
    return true;
}

// The descriptor's AspectRatio over the raster, and whether the picture is
// 16:9 (the raster's own shape without one).
void ReadDisplayAspect(MxfReader& r, const MDObjectPtr& d)
{
    Int64 an = 0, ad = 0;
    if (RationalOf(d, "AspectRatio", &an, &ad)) {
        // A damaged ratio that does not fit is left unknown (0).
        const Int64 n = static_cast<Int64>(static_cast<Int32>(an)) * r.mY;
        const Int64 dx = static_cast<Int64>(static_cast<Int32>(ad)) * r.mX;
        r.mAspectNumeratorTimesY = n >= INT32_MIN && n <= INT32_MAX ? static_cast<int>(n) : 0;
        r.mAspectDenominatorTimesX = dx >= INT32_MIN && dx <= INT32_MAX ? static_cast<int>(dx) : 0;
    }
    double ratio;
    if (r.mAspectNumeratorTimesY > 0 && r.mAspectDenominatorTimesX > 0)
        ratio = (static_cast<double>(r.mX) * r.mAspectNumeratorTimesY) /
                (static_cast<double>(r.mY) * r.mAspectDenominatorTimesX);
    else
        ratio = static_cast<double>(r.mX) / r.mY;
    r.mIs16By9 = ratio > 1.7 && ratio < 1.8;
}

} // namespace

bool MxfReader::OpenVideo()
{
    return Guarded(kSource, FN_VIDEO, [&]() -> bool {
        if (!mpMetadata) {
            Log(2, __LINE__, FN_VIDEO, "!mpMetadata");
            return false;
        }
        if (mFileType == 13)
            return true;
        MDObjectPtr d = mEssenceDescriptorArray[mVideoDescriptorIndex].Descriptor;
        if (!d) {
            Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - Unknown video type");
            return false;
        }
        const int kind = mEssenceDescriptorArray[mVideoDescriptorIndex].Kind;
        mFrameLayout = Prop(d, "FrameLayout") ? d->GetInt(std::string("FrameLayout")) : -1;
        bool bitRateNotFound = false;
        mVideoType = 0;
        const bool coded = Prop(d, "PictureEssenceCoding") != nullptr;
        const bool typed = coded ? ReadVideoTypeOfCoding(*this, d, kind, bitRateNotFound)
                                 : ReadVideoTypeOfContainer(*this, d, bitRateNotFound);
        if (!typed)
            return false;
        // A coding label of no kind (the generic MPEG-2 one) or none at all:
        // the essence container and the stream's own header.
        if (!mVideoType)
            ReadVideoTypeOfStream(*this, d, kind, bitRateNotFound);
        if (!mVideoType) {
            Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - Unknown video type");
            return false;
        }
        const Int64 headerBytes = mpMasterPartition ? mpMasterPartition->GetInt64(HeaderByteCount_UL) : 0;
        if (mFileType == 0 && !ChooseFileType(*this, headerBytes))
            return false;
        if (mFileType == 4 || mFileType == 17)
            mIsSpannedClip = HandleSpannedClip();
        if (!ReadRaster(*this, d, headerBytes) || !SettleRaster(*this, bitRateNotFound))
            return false;
        ReadDisplayAspect(*this, d);
        DetermineWrappingType(false);
        DurationStep(true);
        return true;
    });
}

} // namespace QemMxf
