// The MXF reader's picture side: video essence type from the coding label,
// file flavour, geometry and aspect, wrapping, and the folder tests of P2
// and GFCam clips.
#include "libqemmxf/MxfReader.h"

#include "libqemmxf/MxfReaderInternal.h"
#include "platform/mxflib/ULMap.h"

#include <cstdint>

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

bool AnyOf(const UInt8* label, std::initializer_list<Row> rows)
{
    for (const Row& r : rows)
        if (Match8(label, r.pattern, r.n))
            return true;
    return false;
}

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

        if (Prop(d, "PictureEssenceCoding")) {
            UInt8 l[16];
            if (!LabelOf(d, "PictureEssenceCoding", l) || !Begins0601(l)) {
                Log(7, __LINE__, FN_VIDEO,
                    "MxfReader::OpenVideo() - Could not get Picture Essence Coding UL or wrong Picture Essence "
                    "Coding UL");
                return false;
            }
            std::memcpy(mPictureEssenceCodingUL, l, 16);
            const Int64 bitRate = d->GetInt64(std::string("BitRate"), -1);
            if (AnyOf(l, {{8, {0x0E, 0x04, 0x02, 0x01, 0x02, 0x04, 0x01, 0x00}}})) {
                MDObjectPtr list = Prop(mpMetadata->Object, "EssenceContainers");
                if (list) {
                    MDObjectPtr first = list->empty() ? MDObjectPtr() : list->begin()->second;
                    const DataChunk* data = first ? &first->GetData() : nullptr;
                    if (!data || !data->Data || data->Size < 16 || !Begins0601(data->Data)) {
                        Log(7, __LINE__, FN_VIDEO,
                            "MxfReader::OpenVideo() - Could not get Essence Container UL or wrong Essence Container "
                            "UL");
                        return false;
                    }
                    const UInt8* e = data->Data;
                    std::memcpy(mEssenceContainerUL, e, 16);
                    static const UInt8 avid[6] = {0x0E, 0x04, 0x03, 0x01, 0x02, 0x06};
                    static const struct {
                        UInt8 a, b;
                        int type;
                    } table[] = {{1, 1, 16}, {1, 2, 17}, {1, 3, 18}, {2, 1, 22}, {2, 2, 23}, {2, 3, 24},
                                 {2, 4, 25}, {3, 1, 19}, {3, 2, 20}, {3, 3, 21}, {1, 4, 26}, {1, 5, 27}};
                    if (std::memcmp(e + 8, avid, 6) == 0)
                        for (const auto& t : table)
                            if (e[14] == t.a && e[15] == t.b)
                                mVideoType = t.type;
                    if (!mVideoType) {
                        Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - Unsupported essence container. No DNxHD");
                        return false;
                    }
                } else {
                    const Int64 id = d->GetInt64(std::string("AvidResolutionId"), 0);
                    if (id != 1256) {
                        Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - !p_essence_container_list && id != 1256");
                        return false;
                    }
                    mVideoType = 27;
                }
            } else if (AnyOf(l, {{5, {0x04, 0x01, 0x02, 0x02, 0x71}}})) {
                switch (l[13]) {
                case 0x01: mVideoType = 16; break;
                case 0x03: mVideoType = 17; break;
                case 0x04: mVideoType = 18; break;
                case 0x07: mVideoType = 22; break;
                case 0x08: mVideoType = 23; break;
                case 0x09: mVideoType = 24; break;
                case 0x10: mVideoType = 19; break;
                case 0x11: mVideoType = 20; break;
                case 0x12: mVideoType = 21; break;
                case 0x13: mVideoType = 26; break;
                case 0x16: mVideoType = 27; break;
                case 0x24:
                    // DNxHR 4:4:4 (compression id 1270): at 1920 x 1080
                    // (checked below) its frames are those of the DNx444 type.
                    mVideoType = 27;
                    break;
                default:
                    Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - Unsupported essence container. No DNxHD");
                    return false;
                }
            } else if (AnyOf(l, {{8, {0x04, 0x01, 0x02, 0x02, 0x01, 0x04, 0x02, 0x00}}})) {
                mVideoType = bitRate == 100000000 ? 30 : 1;
            } else if (AnyOf(l, {{6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x04}},
                                 {6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x03}},
                                 {6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x05}},
                                 {8, {0x0E, 0x06, 0x41, 0x02, 0x01, 0x03, 0x03, 0x01}},
                                 {8, {0x04, 0x01, 0x02, 0x02, 0x01, 0x01, 0x11, 0x00}},
                                 {8, {0x0E, 0x06, 0x41, 0x02, 0x01, 0x05, 0x03, 0x01}},
                                 {8, {0x0E, 0x06, 0x41, 0x02, 0x01, 0x04, 0x03, 0x01}}})) {
                IndicateMpeg2VideoType(bitRateNotFound);
            } else if (AnyOf(l, {{8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x01, 0x00}},
                                 {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x00}},
                                 {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x40}},
                                 {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x41}}})) {
                mVideoType = 11;
            } else if (AnyOf(l, {{8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x03, 0x00}},
                                 {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x04, 0x00}},
                                 {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x50}},
                                 {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x51}}})) {
                mVideoType = 10;
            } else if (AnyOf(l, {{8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x05, 0x00}},
                                 {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x06, 0x00}},
                                 {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x07, 0x00}},
                                 {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x08, 0x00}},
                                 {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x60}},
                                 {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x61}},
                                 {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x62}},
                                 {7, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x63}}})) {
                mVideoType = 9;
            } else if (AnyOf(l, {{8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x01, 0x00}},
                                 {8, {0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x02, 0x00}}})) {
                mVideoType = 12;
            } else if (AnyOf(l, {{7, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x21}}})) {
                mVideoType = 6;
            } else if (AnyOf(l, {{7, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31}},
                                 {8, {0x04, 0x01, 0x02, 0x02, 0x01, 0x30, 0x00, 0x00}}})) {
                mVideoType = 7;
            } else if (AnyOf(l, {{7, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x32}},
                                 {7, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x41}}})) {
                mVideoType = 8;
            } else if (Match8(l, std::initializer_list<UInt8>{0x04, 0x01, 0x02, 0x02, 0x03, 0x01, 0x01}.begin(), 7) &&
                       (l[15] == 0x7F || l[15] == 0x00 || (l[15] >= 0x11 && l[15] <= 0x17) || l[15] == 0x03 ||
                        l[15] == 0x04)) {
                if (kind == DescriptorRgba) {
                    const Int64 minRef = d->GetInt64(std::string("ComponentMinRef"), -1);
                    const Int64 maxRef = d->GetInt64(std::string("ComponentMaxRef"), -1);
                    if (minRef == 0 && maxRef == 255) mVideoType = 32;
                    else if (minRef == 0 && maxRef == 1023) mVideoType = 33;
                    else if (minRef == 0 && maxRef == 4095) mVideoType = 34;
                    else if (minRef == 0 && maxRef == 65535) mVideoType = 35;
                    else if (minRef == 16 && maxRef == 235) mVideoType = 32;
                    else if (minRef == 64 && maxRef == 940) mVideoType = 33;
                    else if (minRef == 256 && maxRef == 3760) mVideoType = 34;
                    else if (minRef == 4096 && maxRef == 60160) mVideoType = 35;
                    else {
                        switch (GetJpeg2000ComponentBits()) {
                        case 8: mVideoType = 32; break;
                        case 10: mVideoType = 33; break;
                        case 12: mVideoType = 34; break;
                        case 16: mVideoType = 35; break;
                        default: break;
                        }
                    }
                } else if (kind == DescriptorCdci) {
                    mVideoType = d->GetInt(std::string("ComponentDepth")) == 8 ? 36 : 37;
                }
            } else if (AnyOf(l, {{7, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01}}})) {
                if (l[15] == 0x01 || l[15] == 0x02) mVideoType = 13;
                else if (l[15] == 0x03 || l[15] == 0x04) mVideoType = 14;
                else if (l[15] == 0x05 || l[15] == 0x06) mVideoType = 15;
            } else if (AnyOf(l, {{8, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x02, 0x00}},
                                 {8, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x03, 0x00}}})) {
                if (bitRate == 30000000) mVideoType = 15;
                else if (bitRate == 40000000) mVideoType = 14;
                else if (bitRate == 50000000) mVideoType = 13;
                else {
                    Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - unknown bitrate, assuming XDCamIMX50");
                    mVideoType = 13;
                }
            } else if (AnyOf(l, {{8, {0x04, 0x01, 0x02, 0x01, 0x01, 0x02, 0x02, 0x01}}})) {
                mVideoType = 38;
            } else if (AnyOf(l, {{6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x31}}}) ||
                       (AnyOf(l, {{6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32}}}) &&
                        (l[14] == 0x20 || l[14] == 0x40 || l[14] == 0x50))) {
                // Every H.264 profile label (constrained baseline, main,
                // high, high 10, high 4:2:2, ...) and the intra profiles that
                // are no AVC-Intra class (high 10 intra, high 4:4:4 intra,
                // CAVLC 4:4:4 intra): the H.264 stream path.
                mVideoType = 31;
            } else if (AnyOf(l, {{6, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32}}}) &&
                       ((l[14] == 0x30 && l[15] == 0x01) || (l[14] == 0x00 && l[15] == 0x00))) {
                // XAVC Intra: the class follows from the AVC bit rate. The
                // XAVC writer labels class 200, which has no label of its
                // own, with 00 00 in the last two bytes.
                MDObjectPtr subs = Prop(d, "SubDescriptors");
                if (subs && mFrameRate > 0) {
                    MDObjectPtr first = subs->empty() || !subs->begin()->second ? MDObjectPtr()
                                                                                : subs->begin()->second->GetLink();
                    if (first && first->IsA("AVCSubDescriptor")) {
                        Int64 rate = first->GetInt64(std::string("AVCAverageBitrate"), 0);
                        if (rate == 0)
                            rate = first->GetInt64(std::string("AVCMaximumBitrate"), 0);
                        if (rate > 0) {
                            const Int64 f = static_cast<Int64>(rate / (mFrameRate + 0.5) * 30);
                            mVideoType = f < 200000000 ? 39 : f < 350000000 ? 40 : 41;
                        }
                    }
                }
                if (mVideoType) {
                    mFileType = 25;
                } else {
                    // High 4:2:2 intra without the bit rate of an XAVC class
                    // (ffmpeg's intra H.264): an H.264 stream.
                    mVideoType = 31;
                }
            }
        } else {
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
                IndicateMpeg2VideoType(bitRateNotFound);
        }
        if (!mVideoType) {
            Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - Unknown video type");
            return false;
        }

        const Int64 headerBytes = mpMasterPartition ? mpMasterPartition->GetInt64(HeaderByteCount_UL) : 0;
        if (mFileType == 0) {
            const bool op1a = mOperationalPattern == Op1a, atom = mOperationalPattern == OpAtom;
            if (IsXdcamHdType(mVideoType)) {
                if (op1a)
                    mFileType = mHasNrtMetadata ? 3 : (headerBytes >= 0x200000 ? 22 : 19);
                else if (atom) {
                    if (IsGFCamStyleMxf())
                        mFileType = 17, mVideoType = 1;
                    else
                        mFileType = 1;
                }
            } else if (mVideoType == 1 || mVideoType == 30) {
                if (op1a)
                    mFileType = 20;
                else if (atom && mVideoType == 1)
                    mFileType = 1;
            } else if (IsImxType(mVideoType)) {
                if (op1a)
                    mFileType = mHasNrtMetadata ? 2 : 21;
                else if (atom) {
                    if (IsGFCamStyleMxf())
                        mFileType = 17, mVideoType = 1;
                    else
                        mFileType = 1;
                }
            } else if (IsDnxhdType(mVideoType)) {
                if (atom)
                    mFileType = 1;
                else if (op1a)
                    mFileType = 6;
            } else if (IsDvType(mVideoType)) {
                if (op1a)
                    mFileType = mHasNrtMetadata ? 5 : 7;
                else if (atom)
                    mFileType = IsP2StyleMxf() ? 4 : 1;
            } else if (IsAvcIntraType(mVideoType)) {
                if (atom)
                    mFileType = IsP2StyleMxf() ? 4 : 1;
                else
                    mFileType = mHasNrtMetadata ? 25 : 10;
            } else if (IsJpeg2000Type(mVideoType)) {
                if (op1a)
                    mFileType = mAudioTrackCount <= 0 ? 8 : 11;
            } else if (mVideoType == 38) {
                if (op1a)
                    mFileType = mAudioTrackCount > 0 ? 16 : 8;
            } else if (mVideoType == 31) {
                mFileType = 18;
            }
            if (mFileType == 0) {
                Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - Unknown mxf file type");
                return false;
            }
        }
        if (mFileType == 4 || mFileType == 17)
            mIsSpannedClip = HandleSpannedClip();

        mX = Prop(d, "DisplayWidth") ? d->GetInt(std::string("DisplayWidth")) : 0;
        mY = Prop(d, "DisplayHeight") ? d->GetInt(std::string("DisplayHeight")) : 0;
        if (mFileType == 10 && headerBytes >= 0x200000)
            mFileType = mX == 1920 ? 23 : 24;
        const int storedWidth = d->GetInt(std::string("StoredWidth"));
        const int storedHeight = d->GetInt(std::string("StoredHeight"));
        mStoredWidth = storedWidth > 0 ? storedWidth : mX;
        mStoredHeight = storedHeight > 0 ? storedHeight : mY;
        if (mY <= 0)
            mY = storedHeight;
        if (mX <= 0)
            mX = storedWidth;
        if (mY <= 0)
            mY = d->GetInt(std::string("SampledHeight"));
        if (mX <= 0)
            mX = d->GetInt(std::string("SampledWidth"));
        if (mY <= 0 || mX <= 0) {
            if (mVideoType >= 10 && mVideoType <= 12) {
                mX = 720;
                mY = mFrameRate == 25 ? 576 : 480;
            } else if (mVideoType == 9) {
                if (mFrameRate < 30)
                    mX = 1920, mY = 1080;
                else
                    mX = 1280, mY = 720;
            } else {
                Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - mY <= 0 || mX <= 0");
                return false;
            }
        }
        if (mFrameLayout >= 1 && mFrameLayout <= 3) {
            if (2 * mY <= mX)
                mY *= 2;
            if (2 * mStoredHeight <= mStoredWidth)
                mStoredHeight *= 2;
            if (mX == 720) {
                if (mY == 512)
                    mY = 486;
                else if (mY == 608)
                    mY = 576;
            }
        }
        const bool dnxHr444 = mPictureEssenceCodingUL[12] == 0x71 && mPictureEssenceCodingUL[13] == 0x24;
        if (mVideoType == 27 && dnxHr444 && (mX != 1920 || mY != 1080)) {
            Log(7, __LINE__, FN_VIDEO, "MxfReader::OpenVideo() - DNxHR 4:4:4 other than 1920x1080");
            return false;
        }
        if (IsAvcIntraType(mVideoType) && mX == 1920)
            mY = 1080;
        if (IsDvType(mVideoType) || IsAvcIntraType(mVideoType)) {
            if (mX == 960 && mY == 720)
                mX = 1280;
            else if ((mX == 1280 || mX == 1440 || mX == 1920) && mY == 1080)
                mX = mVideoType == 6 && mKeep1440 ? 1440 : 1920;
        }
        if (mVideoType == 7 && ((mStoredWidth == 960 && mY == 720) || (mStoredWidth == 1440 && mY == 1080)))
            mVideoType = 6;
        if (bitRateNotFound && mX == 1440)
            mVideoType = 28;
        if (mVideoType >= 3 && mVideoType <= 5 && mX == 1440 && mY == 1080 && !mKeep1440) {
            mX = 1920;
            mIsUpscaled1440 = true;
        } else if (mVideoType == 3 && mX == 1920 && mY == 1080) {
            mVideoType = 28;
            mFileType = 9;
        }
        Int64 an = 0, ad = 0;
        if (RationalOf(d, "AspectRatio", &an, &ad)) {
            // A damaged ratio that does not fit is left unknown (0).
            const Int64 n = static_cast<Int64>(static_cast<Int32>(an)) * mY;
            const Int64 dx = static_cast<Int64>(static_cast<Int32>(ad)) * mX;
            mAspectNumeratorTimesY = n >= INT32_MIN && n <= INT32_MAX ? static_cast<int>(n) : 0;
            mAspectDenominatorTimesX = dx >= INT32_MIN && dx <= INT32_MAX ? static_cast<int>(dx) : 0;
        }
        double ratio;
        if (mAspectNumeratorTimesY > 0 && mAspectDenominatorTimesX > 0)
            ratio = (static_cast<double>(mX) * mAspectNumeratorTimesY) /
                    (static_cast<double>(mY) * mAspectDenominatorTimesX);
        else
            ratio = static_cast<double>(mX) / mY;
        mIs16By9 = ratio > 1.7 && ratio < 1.8;

        DetermineWrappingType(false);
        DurationStep(true);
        return true;
    });
}

} // namespace QemMxf
