#include "omek/mxfclip/OmekFreeMxfLibExtension.h"

#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs02Essence.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/mxfclip/OmekMxfEssenceType.h"
#include "platform/mxflib/EssenceFacts.h"
#include "platform/mxflib/PictureLayout.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#define EXT_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXFLIB_EXTENSION_SOURCE text)

namespace mxflib {

namespace {

// Bytes the MPEG-2 parser may look at: the sequence header with both
// quantiser matrices and the search for the sequence extension behind it.
constexpr std::size_t BUFFERSIZE = 512;

const char* const kMpeg2EssenceContainer = "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.60.01";
const char* const kTransferItu709 = "06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00";
const char* const kTransferItu470 = "06.0e.2b.34.04.01.01.01.04.01.01.01.01.01.00.00";

const char* const kJ2kEssenceContainer = "06.0e.2b.34.04.01.01.07.0d.01.03.01.02.0c.01.00";
const char* const kJ2kCoding = "06.0e.2b.34.04.01.01.07.04.01.02.02.03.01.01.00";
const char* const kTransferXyz = "06.0e.2b.34.04.01.01.06.04.01.01.01.01.06.00.00";
const char* const kCodingEquations601 = "06.0e.2b.34.04.01.01.01.04.01.01.01.02.01.00.00";
const char* const kCodingEquations709 = "06.0e.2b.34.04.01.01.01.04.01.01.01.02.02.00.00";
const char* const kPrimaries625 = "06.0e.2b.34.04.01.01.06.04.01.01.01.03.02.00.00";
const char* const kPrimaries525 = "06.0e.2b.34.04.01.01.06.04.01.01.01.03.01.00.00";
const char* const kPrimaries709 = "06.0e.2b.34.04.01.01.06.04.01.01.01.03.03.00.00";

constexpr int kPixelXyz12 = 205;

// The coding label of an IMF picture file by the code stream's Rsiz: the
// two digital-cinema profiles, the broadcast profiles 1 to 5, the two IMF
// profile families, and the generic label for any other capability.
std::string ImfJ2kCodingOfRsiz(unsigned rsiz)
{
    unsigned last;
    const char* version = "0d";
    if (rsiz == 3 || rsiz == 4) {
        version = "09";
        last = rsiz;
    } else if (rsiz >= 0x0101 && rsiz <= 0x0105) {
        last = 0x11 + (rsiz - 0x0101);
    } else if (rsiz == 0x0306) {
        last = 0x16;
    } else if (rsiz == 0x0307) {
        last = 0x17;
    } else {
        version = "0a";
        last = 0x7f;
    }
    char text[64];
    std::snprintf(text, sizeof text, "06.0e.2b.34.04.01.01.%s.04.01.02.02.03.01.01.%02x", version, last);
    return text;
}

UInt32 Be16(const UInt8* p)
{
    return static_cast<UInt32>(p[0]) << 8 | p[1];
}

UInt32 Be32(const UInt8* p)
{
    return static_cast<UInt32>(p[0]) << 24 | static_cast<UInt32>(p[1]) << 16 | static_cast<UInt32>(p[2]) << 8 | p[3];
}

// Markers that stand alone, without a length and parameters.
bool MarkerHasNoSegment(unsigned marker)
{
    return marker <= 0x01 || (marker >= 0x30 && marker <= 0x3F) || marker == 0x4F || marker == 0x92 ||
           marker == 0x93 || (marker >= 0xD0 && marker <= 0xD9) || marker == 0xFF;
}

} // namespace

// ---------------------------------------------------------------------------
// MPEG-2

QEM_Base_MPEG2_VES_EssenceSubParser::~QEM_Base_MPEG2_VES_EssenceSubParser() = default;
QEM_D10_EssenceSubParser::~QEM_D10_EssenceSubParser() = default;
QEM_MPEG2_VES_EssenceSubParser::~QEM_MPEG2_VES_EssenceSubParser() = default;

bool QEM_Base_MPEG2_VES_EssenceSubParser::SetEditRate(Rational editRate)
{
    if (editRate != NativeEditRate)
        SelectedEditRate = editRate;
    return true;
}

bool QEM_Base_MPEG2_VES_EssenceSubParser::FillDescriptor(const DataChunkPtr& pData, const MDObjectPtr& pDescriptor)
{
    if (!pData || !pDescriptor || !mpClip) {
        EXT_ERROR("mxflib::QEM_Base_MPEG2_VES_EssenceSubParser::FillDescriptor - !pData || !pDescriptor || !mpClip");
        return false;
    }
    if (pData->Size < BUFFERSIZE) {
        EXT_ERROR("mxflib::QEM_Base_MPEG2_VES_EssenceSubParser::FillDescriptor - pData->Size < BUFFERSIZE");
        return false;
    }
    Mpeg2Sequence q;
    ReadMpeg2Sequence(pData->Data, pData->Size, &q);
    mBitRate = q.bitRate;
    if (q.extension) {
        mProfileAndLevel = q.profileAndLevel;
        mProgressiveSequence = q.progressive;
        mLowDelay = q.lowDelay;
    }
    // The display aspect of aspect_ratio_information (square samples show
    // the raster's own ratio).
    const PictureFacts facts = Mpeg2Facts(q);
    char aspect[32] = "";
    if (facts.aspectN > 0 && facts.aspectD > 0)
        std::snprintf(aspect, sizeof aspect, "%d/%d", facts.aspectN, facts.aspectD);
    int rate = 0;
    bool drop = false;
    switch (q.rateCode) {
    case 1: rate = 24, drop = true; break;
    case 2: rate = 24; break;
    case 3: rate = 25; break;
    case 4: rate = 30, drop = true; break;
    case 5: rate = 30; break;
    case 6: rate = 50; break;
    case 7: rate = 60, drop = true; break;
    case 8: rate = 60; break;
    default: break; // rate 0
    }
    if (q.extension)
        rate = rate * (q.rateExtensionN + 1) / (q.rateExtensionD + 1);

    char text[64];
    std::snprintf(text, sizeof text, drop ? "%d000/1001" : "%d/1", rate);
    pDescriptor->SetString("SampleRate", text);
    NativeEditRate = drop ? Rational(rate * 1000, 1001) : Rational(rate, 1);

    if (WriteSignalStandard) {
        const int H = mpClip->GetY();
        int standard;
        if (H > 1125)
            standard = 0;
        else if (H > 750)
            standard = 4;
        else if (H > 625)
            standard = 5;
        else
            standard = mProgressiveSequence ? 2 : 1;
        pDescriptor->SetUInt("SignalStandard", static_cast<UInt32>(standard));
    }
    if (WriteTransferCharacteristic) {
        const int P = mpClip->GetPixel();
        if (OmekIo::IsXdcamHdPixelType(P))
            pDescriptor->SetString("TransferCharacteristic", kTransferItu709);
        else if (OmekIo::IsImxPixelType(P))
            pDescriptor->SetString("TransferCharacteristic",
                                   mpClip->GetFrameRate() == 25.0 ? kTransferItu470 : kTransferItu709);
    }
    if (WriteImageAlignmentOffset)
        pDescriptor->SetUInt("ImageAlignmentOffset", 0);
    if (WriteReversedByteOrder)
        pDescriptor->SetUInt("ReversedByteOrder", 0);
    if (WriteFieldDominance)
        pDescriptor->SetUInt("FieldDominance", 1);
    if (WriteImageStartEndOffset) {
        pDescriptor->SetUInt("ImageStartOffset", 0);
        pDescriptor->SetUInt("ImageEndOffset", 0);
    }
    if (WriteReferenceLevels) {
        pDescriptor->SetUInt("BlackRefLevel", 16);
        pDescriptor->SetUInt("WhiteReflevel", 235);
    }
    if (WriteColorRange)
        pDescriptor->SetUInt("ColorRange", 225);
    if (WriteStoredF2Offset)
        pDescriptor->SetInt("StoredF2Offset", 0);
    if (WritePaddingBits)
        pDescriptor->SetInt("PaddingBits", 0);
    if (mUnknownDuration)
        pDescriptor->SetInt64("ContainerDuration", -1);

    // The raster, with the display window of the D10 rasters.
    const PictureLayout layout = Mpeg2PictureLayout(q.horizontal, q.vertical, !mProgressiveSequence);
    SetPictureLayout(pDescriptor, layout);
    pDescriptor->SetInt("SampledXOffset", 0);
    pDescriptor->SetInt("SampledYOffset", 0);
    pDescriptor->SetInt("DisplayXOffset", 0);
    if (layout.displayLines == layout.lines)
        pDescriptor->SetInt("DisplayYOffset", 0);
    pDescriptor->SetInt("DisplayF2Offset", 0);

    if (aspect[0])
        pDescriptor->SetString("AspectRatio", aspect);
    else
        pDescriptor->RemoveChild(std::string("AspectRatio"));

    SetSamplingItems(pDescriptor, facts);
    pDescriptor->SetUInt("ColorSiting", facts.vsub == 2 ? 6 : 0);
    pDescriptor->SetString("EssenceContainer", kMpeg2EssenceContainer);
    return static_cast<bool>(pDescriptor);
}

MDObjectPtr QEM_D10_EssenceSubParser::BuildVideoDescriptor(const DataChunkPtr& pData)
{
    MDObjectPtr d(new (std::nothrow) MDObject(std::string("CDCIEssenceDescriptor")));
    if (!d || !d->GetType()) {
        EXT_ERROR("mxflib::QEM_D10_EssenceSubParser::BuildVideoDescriptor - new MDObject( CDCIEssenceDescriptor_UL ) failed");
        return MDObjectPtr();
    }
    if (!QEM_Base_MPEG2_VES_EssenceSubParser::FillDescriptor(pData, d)) {
        EXT_ERROR("mxflib::QEM_D10_EssenceSubParser::BuildVideoDescriptor - "
                  "QEM_Base_MPEG2_VES_EssenceSubParser::FillDescriptor() failed");
        return MDObjectPtr();
    }
    if (!QEM_D10_EssenceSubParser::FillDescriptor(pData, d)) {
        EXT_ERROR("mxflib::QEM_D10_EssenceSubParser::BuildVideoDescriptor - FillDescriptor() failed");
        return MDObjectPtr();
    }
    return d;
}

bool QEM_D10_EssenceSubParser::FillDescriptor(const DataChunkPtr& pData, const MDObjectPtr& pDescriptor)
{
    if (!pData || !pDescriptor) {
        EXT_ERROR("mxflib::QEM_D10_EssenceSubParser::FillDescriptor - !pData || !pDescriptor");
        return false;
    }
    pDescriptor->SetUInt("FieldDominance", 1);
    // The 625-line rows for a native edit rate of whole frames, the
    // 525-line ones otherwise.
    const UInt64 bitRate = static_cast<UInt64>(mBitRate) * 400;
    UInt8 coding[16], container[16];
    if (!D10Labels(static_cast<std::int64_t>(bitRate), NativeEditRate.Denominator == 1, coding, container)) {
        EXT_ERROR("mxflib::QEM_D10_EssenceSubParser::FillDescriptor - Bit rate not supported. must be 50/40/30Mbps");
        return false;
    }
    pDescriptor->SetString("PictureEssenceCoding", LabelText(coding));
    pDescriptor->SetString("EssenceContainer", LabelText(container));
    return true;
}

MDObjectPtr QEM_MPEG2_VES_EssenceSubParser::BuildVideoDescriptor(const DataChunkPtr& pData)
{
    MDObjectPtr d(new (std::nothrow) MDObject(std::string("MPEG2VideoDescriptor")));
    if (!d || !d->GetType()) {
        EXT_ERROR("mxflib::QEM_MPEG2_VES_EssenceSubParser::BuildVideoDescriptor - new MDObject( MPEG2VideoDescriptor_UL ) failed");
        return MDObjectPtr();
    }
    if (!QEM_Base_MPEG2_VES_EssenceSubParser::FillDescriptor(pData, d)) {
        EXT_ERROR("mxflib::QEM_MPEG2_VES_EssenceSubParser::BuildVideoDescriptor - "
                  "QEM_Base_MPEG2_VES_EssenceSubParser::FillDescriptor() failed");
        return MDObjectPtr();
    }
    if (!QEM_MPEG2_VES_EssenceSubParser::FillDescriptor(pData, d)) {
        EXT_ERROR("mxflib::QEM_MPEG2_VES_EssenceSubParser::BuildVideoDescriptor - FillDescriptor() failed");
        return MDObjectPtr();
    }
    return d;
}

bool QEM_MPEG2_VES_EssenceSubParser::FillDescriptor(const DataChunkPtr& pData, const MDObjectPtr& pDescriptor)
{
    if (!pData || !pDescriptor) {
        EXT_ERROR("mxflib::QEM_MPEG2_VES_EssenceSubParser::FillDescriptor - !pData || !pDescriptor");
        return false;
    }
    pDescriptor->SetUInt("CodedContentType", mProgressiveSequence ? 1 : 2);
    pDescriptor->SetUInt("LowDelay", mLowDelay ? 1 : 0);
    if (mBitRate != 0x3FFFF)
        pDescriptor->SetUInt64("BitRate", static_cast<UInt64>(mBitRate) * 400);
    pDescriptor->SetUInt("ProfileAndLevel", mProfileAndLevel);

    const bool xdcamHd = mpClip && OmekIo::IsXdcamHdPixelType(mpClip->GetPixel());
    if (WriteSingleSequence)
        pDescriptor->SetUInt("SingleSequence", 0);
    if (WriteConstantBFrames)
        pDescriptor->SetUInt("ConstantBFrames", ConstantBFramesValue ? 1 : 0);
    if (WriteClosedGOP && xdcamHd)
        pDescriptor->SetUInt("ClosedGOP", 0);
    if (WriteIdenticalGOP)
        pDescriptor->SetUInt("IdenticalGOP", IdenticalGOPValue ? 1 : 0);
    if (WriteBPictureCount && xdcamHd)
        pDescriptor->SetUInt("BPictureCount", 2);
    if (WriteMaxGOP && xdcamHd) {
        const double fps = mpClip->GetFrameRate();
        pDescriptor->SetUInt("MaxGOP", fps > 29.9 && fps < 30.0 ? 15 : 12);
    }

    // The register's label of the profile and level, long GOP or (as the
    // writer states) I-frame only.
    UInt8 coding[16];
    if (Mpeg2CodingLabel(mProfileAndLevel, IntraOnlyCodingLabel, coding))
        pDescriptor->SetString("PictureEssenceCoding", LabelText(coding));
    else
        GlobalOmekLog.Log(OmekLogError, mProfileAndLevel,
                          OMEK_FREEMXFLIB_EXTENSION_SOURCE
                          "mxflib::QEM_MPEG2_VES_EssenceSubParser::FillDescriptor - Unsupported MPEG-2 profile and level");
    return true;
}

// ---------------------------------------------------------------------------
// JPEG 2000

QEMJP2K_EssenceSubParser::~QEMJP2K_EssenceSubParser() = default;

bool QEMJP2K_EssenceSubParser::ParseJP2KCodestreamHeader(const DataChunkPtr& pData)
{
    if (!pData) {
        EXT_ERROR("mxflib::QEMJP2K_EssenceSubParser::ParseJP2KCodestreamHeader - !p_data");
        return false;
    }
    Markers.clear();
    const UInt8* p = pData->Data;
    const std::size_t size = pData->Size;
    if (size < 2 || p[0] != 0xFF) {
        GlobalOmekLog.Log(OmekLogTrace, 0,
                          OMEK_FREEMXFLIB_EXTENSION_SOURCE
                          "mxflib::QEMJP2K_EssenceSubParser::ParseJP2KCodestreamHeader - no marker at the start");
        return false;
    }
    unsigned marker = p[1];
    std::size_t pos = 2;
    while (pos < size && marker != 0x93) {
        if (size - pos < 2) {
            GlobalOmekLog.Log(OmekLogTrace, marker,
                              OMEK_FREEMXFLIB_EXTENSION_SOURCE
                              "mxflib::QEMJP2K_EssenceSubParser::ParseJP2KCodestreamHeader - header ends inside a marker");
            return false;
        }
        const UInt32 length = Be16(p + pos);
        pos += 2;
        const bool segment = length < 0xFF00 || !MarkerHasNoSegment(marker);
        char key[8];
        std::snprintf(key, sizeof key, "FF%2X", marker);
        if (!segment) {
            Markers.emplace(key, DataChunkPtr(new (std::nothrow) DataChunk()));
            marker = length & 0xFF;
            continue;
        }
        // The length counts its own two bytes: anything shorter is no segment.
        if (length < 2) {
            GlobalOmekLog.Log(OmekLogTrace, static_cast<int>(length),
                              OMEK_FREEMXFLIB_EXTENSION_SOURCE
                              "mxflib::QEMJP2K_EssenceSubParser::ParseJP2KCodestreamHeader - marker length below 2");
            return false;
        }
        const std::size_t count = std::min<std::size_t>(length - 2, size - pos);
        DataChunkPtr chunk(new (std::nothrow) DataChunk(count, p + pos));
        pos += count;
        if (chunk)
            Markers.emplace(key, chunk);
        if (size - pos < 2 || p[pos] != 0xFF) {
            GlobalOmekLog.Log(OmekLogTrace, marker,
                              OMEK_FREEMXFLIB_EXTENSION_SOURCE
                              "mxflib::QEMJP2K_EssenceSubParser::ParseJP2KCodestreamHeader - segment not followed by a marker");
            return false;
        }
        marker = p[pos + 1];
        pos += 2;
    }
    return true;
}

MDObjectPtr QEMJP2K_EssenceSubParser::BuildDescriptorFromCodeStream(const DataChunkPtr& pData)
{
    if (!pData) {
        EXT_ERROR("mxflib::QEMJP2K_EssenceSubParser::BuildDescriptorFromCodeStream - !p_data");
        return MDObjectPtr();
    }
    if (pData->Size == 0) {
        EXT_ERROR("mxflib::QEMJP2K_EssenceSubParser::BuildDescriptorFromCodeStream - p_data->Size == 0");
        return MDObjectPtr();
    }
    if (!mpClip) {
        EXT_ERROR("mxflib::QEMJP2K_EssenceSubParser::BuildDescriptorFromCodeStream - !mpClip");
        return MDObjectPtr();
    }
    ParseJP2KCodestreamHeader(pData);
    auto siz = Markers.find("FF51");
    // Csiz ends the fixed part at byte 36.
    if (siz == Markers.end() || !siz->second || siz->second->Size < 36)
        return MDObjectPtr();
    const UInt8* s = siz->second->Data;
    const std::size_t sizSize = siz->second->Size;

    MDObjectPtr sub(new (std::nothrow) MDObject(std::string("JPEG2000PictureSubDescriptor")));
    if (!sub || !sub->GetType())
        return MDObjectPtr();
    const UInt32 Rsiz = Be16(s), Xsiz = Be32(s + 2), Ysiz = Be32(s + 6), XOsiz = Be32(s + 10),
                 YOsiz = Be32(s + 14), XTsiz = Be32(s + 18), YTsiz = Be32(s + 22), XTOsiz = Be32(s + 26),
                 YTOsiz = Be32(s + 30), Csiz = Be16(s + 34);
    sub->SetUInt("Rsiz", Rsiz);
    sub->SetUInt("Xsiz", Xsiz);
    sub->SetUInt("Ysiz", Ysiz);
    sub->SetUInt("XOsiz", XOsiz);
    sub->SetUInt("YOsiz", YOsiz);
    sub->SetUInt("XTsiz", XTsiz);
    sub->SetUInt("YTsiz", YTsiz);
    sub->SetUInt("XTOsiz", XTOsiz);
    sub->SetUInt("YTOsiz", YTOsiz);
    sub->SetUInt("Csiz", Csiz);
    if (sizSize < 36 + 3 * static_cast<std::size_t>(Csiz))
        return MDObjectPtr();

    struct Component {
        int depth, xr, yr;
    };
    std::vector<Component> kept;
    MDObjectPtr sizing = sub->AddChild(std::string("PictureComponentSizing"));
    for (UInt32 i = 0; i < Csiz; ++i) {
        const UInt8* c = s + 36 + 3 * i;
        if (sizing) {
            MDObjectPtr entry = sizing->AddChild();
            if (entry) {
                entry->SetUInt("Ssiz", c[0]);
                entry->SetUInt("XRSiz", c[1]);
                entry->SetUInt("YRSiz", c[2]);
            }
        }
        if (kept.size() < 32)
            kept.push_back({(c[0] & 0x7F) + 1, c[1], c[2]});
    }
    if (WriteCodingStyleDefault) {
        auto cod = Markers.find("FF52");
        if (cod != Markers.end() && cod->second && cod->second->Size > 0) {
            MDObjectPtr value = sub->AddChild(std::string("CodingStyleDefault"));
            if (value)
                value->SetValue(*cod->second);
        }
    }

    const int depth = kept.empty() ? 0 : kept[0].depth;
    const int P = mpClip->GetPixel();
    const bool yuv = mpClip->IsYuv();
    if (WriteJ2CLayout) {
        UInt8 layout[16] = {};
        const UInt8 d = static_cast<UInt8>(depth);
        const char* names = yuv ? "YUV" : "RGB";
        for (int i = 0; i < 3; ++i) {
            layout[2 * i] = static_cast<UInt8>(names[i]);
            layout[2 * i + 1] = d;
        }
        MDObjectPtr value = sub->AddChild(std::string("J2CLayout"));
        if (value)
            value->SetValue(layout, sizeof layout);
    }

    const bool fullRange = mpClip->GetColorRange() == 1;
    UInt32 black, white;
    if (fullRange) {
        black = 0;
        white = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
    } else if (depth == 8) {
        black = 16, white = 235;
    } else if (depth == 10) {
        black = 64, white = 940;
    } else if (depth == 12) {
        black = 256, white = 3760;
    } else if (depth == 16) {
        black = 4096, white = 60160;
    } else {
        GlobalOmekLog.Log(OmekLogError, depth,
                          OMEK_FREEMXFLIB_EXTENSION_SOURCE
                          "mxflib::QEMJP2K_EssenceSubParser::BuildDescriptorFromCodeStream - Unsupported comp_depth");
        return MDObjectPtr();
    }

    MDObjectPtr d;
    if (yuv) {
        d.reset(new (std::nothrow) MDObject(std::string("CDCIEssenceDescriptor")));
        if (!d || !d->GetType())
            return MDObjectPtr();
        d->SetUInt("ComponentDepth", static_cast<UInt32>(depth));
        const bool ratios = kept.size() >= 2;
        if (ratios && kept[0].xr != 0)
            d->SetUInt("HorizontalSubsampling", static_cast<UInt32>(kept[1].xr / kept[0].xr));
        else
            d->SetUInt("HorizontalSubsampling", 0);
        if (ratios && kept[0].yr != 0)
            d->SetUInt("VerticalSubsampling", static_cast<UInt32>(kept[1].yr / kept[0].yr));
        if (kept.size() >= 4)
            d->SetUInt("AlphaSampleDepth", static_cast<UInt32>(kept[3].depth));
        d->SetUInt("BlackRefLevel", black);
        d->SetUInt("WhiteReflevel", white);
        if (WriteColorRange && !fullRange) {
            if (depth == 8)
                d->SetUInt("ColorRange", 225);
            else if (depth == 10)
                d->SetUInt("ColorRange", 897);
        }
        if (WriteColorSiting)
            d->SetUInt("ColorSiting", 0);
    } else {
        d.reset(new (std::nothrow) MDObject(std::string("RGBAEssenceDescriptor")));
        if (!d || !d->GetType())
            return MDObjectPtr();
        std::vector<UInt8> layout;
        static const char kCodes[] = "RGBA";
        for (std::size_t i = 0; i < kept.size(); ++i) {
            layout.push_back(static_cast<UInt8>(i < 4 ? kCodes[i] : '?'));
            layout.push_back(static_cast<UInt8>(kept[i].depth));
        }
        MDObjectPtr value = d->AddChild(std::string("PixelLayout"));
        if (value)
            value->SetValue(layout.data(), layout.size());
        d->SetUInt("ComponentMinRef", black);
        d->SetUInt("ComponentMaxRef", white);
        if (WriteScanningDirection)
            d->SetUInt("ScanningDirection", 0);
    }

    const Rational rate = GetEditRate();
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d", rate.Numerator, rate.Denominator);
    d->SetString("SampleRate", text);

    const int fields = mpClip->GetFields();
    const bool progressive = fields == OmekFieldsProgressive;
    if (progressive) {
        d->SetUInt("FrameLayout", 0);
    } else if (fields == OmekFieldsInterlaced) {
        d->SetUInt("FrameLayout", 1);
        const int dominance = mpClip->GetFieldDominance();
        if (dominance == 1 || dominance == 2)
            d->SetUInt("FieldDominance", static_cast<UInt32>(dominance));
        else
            EXT_ERROR("mxflib::QEMJP2K_EssenceSubParser::BuildDescriptorFromCodeStream - "
                      "Interlaced format without valid mTop field.");
    } else {
        EXT_ERROR("mxflib::QEMJP2K_EssenceSubParser::BuildDescriptorFromCodeStream - Unknown field type");
    }

    const UInt32 storedHeight = Ysiz - YTOsiz;
    d->SetUInt("StoredWidth", Xsiz - XTOsiz);
    d->SetUInt("StoredHeight", storedHeight);
    d->SetUInt("SampledWidth", Xsiz);
    d->SetUInt("SampledHeight", Ysiz);
    d->SetInt("SampledXOffset", static_cast<Int32>(XTOsiz));
    d->SetInt("SampledYOffset", static_cast<Int32>(YTOsiz));
    d->SetUInt("DisplayWidth", Xsiz - XTOsiz);
    d->SetUInt("DisplayHeight", Ysiz - YTOsiz);
    d->SetInt("DisplayXOffset", static_cast<Int32>(XOsiz));
    d->SetInt("DisplayYOffset", static_cast<Int32>(YOsiz));
    PictureLayout lines;
    lines.lines = storedHeight;
    lines.fields = !progressive;
    lines.numbering = LineNumbering::Jpeg2000;
    SetVideoLineMap(d, lines);

    // The IMF essence writer labels the broadcast and IMF profiles of Rsiz;
    // every other writer the plain JPEG 2000 coding.
    d->SetString("PictureEssenceCoding", dynamic_cast<OmekFreeMxfWriterImfEssence*>(mpClip)
                                             ? ImfJ2kCodingOfRsiz(Rsiz)
                                             : std::string(kJ2kCoding));

    if (d->AddChild(std::string("AspectRatio"))) {
        // The writers' one rule: the clip's pixel aspect over its raster,
        // else the raster's own.
        int num = 0, den = 0;
        OmekClipDisplayAspect(*mpClip, 0, 0, &num, &den);
        std::snprintf(text, sizeof text, "%d/%d", num, den);
        d->SetString("AspectRatio", text);
    }
    d->SetString("EssenceContainer", kJ2kEssenceContainer);

    auto* writer = dynamic_cast<OmekFreeMxfWriter*>(mpClip);
    if (mpClip->mColorformatIn.IsValid() &&
        (WriteTransferCharacteristic || WriteCodingEquations || WriteColorPrimaries) && writer) {
        if (!OmekFreeMxfWriter::EvaluateColorParameters(d, mpClip->mColorformatIn))
            EXT_ERROR("mxflib::QEMJP2K_EssenceSubParser::BuildDescriptorFromCodeStream - "
                      "EvaluateColorParameters() failed");
        if (!WriteTransferCharacteristic)
            d->RemoveChild(std::string("TransferCharacteristic"));
        if (!WriteCodingEquations)
            d->RemoveChild(std::string("CodingEquations"));
        if (!WriteColorPrimaries)
            d->RemoveChild(std::string("ColorPrimaries"));
    } else {
        const int M = mpClip->GetColorMatrix();
        const bool sd = M == 601 || M == 125;
        const bool sd625 = sd && Xsiz == 720 && Ysiz >= 576;
        const bool sd525 = sd && Xsiz == 720 && Ysiz < 576;
        const bool hd = M == 709 || M == 274;
        if (WriteTransferCharacteristic) {
            if (P == kPixelXyz12)
                d->SetString("TransferCharacteristic", kTransferXyz);
            else if (sd625 || sd525 || hd)
                d->SetString("TransferCharacteristic", kTransferItu709);
        }
        if (WriteCodingEquations && yuv) {
            if (sd625 || sd525)
                d->SetString("CodingEquations", kCodingEquations601);
            else if (hd)
                d->SetString("CodingEquations", kCodingEquations709);
        }
        if (WriteColorPrimaries && !OmekIo::IsXyz(P)) {
            if (sd625)
                d->SetString("ColorPrimaries", kPrimaries625);
            else if (sd525)
                d->SetString("ColorPrimaries", kPrimaries525);
            else if (hd)
                d->SetString("ColorPrimaries", kPrimaries709);
        }
    }

    MDObjectPtr link = d->AddChild(std::string("SubDescriptors"));
    if (!link || !link->AddRef(sub))
        return MDObjectPtr();
    return d;
}

} // namespace mxflib
