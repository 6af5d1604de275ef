// Clip facts from the header metadata: colour matrix and colour format of
// the picture descriptor, the AS-11 segmentation as an option value and the
// multichannel audio labels; the release of the decoders at teardown.
#include "omek/mxfclip/FreeMxfImp.h"

#include "libqemmxf/MxfFileOp1aAs11.h"
#include "omek/codec/McDvCodecs.h"
#include "omek/codec/McGopHandler.h"
#include "omek/codec/McMpegDecoder.h"
#include "omek/codec/OmekDnxhd.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "qemcore/OmekOption.h"
#include "qemcore/colour/DataItemsCEC.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

using mxflib::MDObjectPtr;
using mxflib::UInt8;

namespace {

// Reads descriptor properties through a few null-tolerant helpers and turns them into values for
// the clip. Registry labels are fetched as 16 raw bytes, compared with known patterns and mapped
// to a matrix number or to colour IDs; what is absent or unknown leaves a default or the caller's
// value in place. The picture paths both start from the reader's video descriptor, the audio path
// from descriptor entry 0, and the segmentation from the AS-11 file object. Audio labels are kept
// in a member list, while the other results go out through parameters. META_ERROR joins its text
// to a prefix at compile time, so it takes string literals only.
#define META_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXFIMP_SOURCE text)

// The 16 bytes of a label property; false when absent or not 16 bytes.
bool Label(const MDObjectPtr& descriptor, const char* name, UInt8 out[16])
{
    MDObjectPtr item = descriptor ? descriptor->Child(std::string(name)) : MDObjectPtr();
    // The size test guards the fixed 16-byte copy below. On failure the output is left untouched,
    // so a caller that ignores the result keeps whatever the buffer held before.
    if (!item || item->GetData().Size != 16)
        return false;
    std::memcpy(out, item->GetData().Data, 16);
    return true;
}

// Labels that differ only in their version byte (7) and the two item bytes
// (12, 13) compared: the registry versions of one label are equal.
bool Is(const UInt8 label[16], UInt8 b12, UInt8 b13, UInt8 b14 = 0)
{
    // Byte 7 lies between the two compared ranges and is skipped. Bytes 14 and 15 must match too:
    // with the default b14 both have to be zero, so a label that goes on with further item bytes
    // is not taken for its shorter parent.
    static const UInt8 kPrefix[7] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
    static const UInt8 kItem[4] = {0x04, 0x01, 0x01, 0x01};
    return std::memcmp(label, kPrefix, 7) == 0 && std::memcmp(label + 8, kItem, 4) == 0 && label[12] == b12 &&
           label[13] == b13 && label[14] == b14 && label[15] == 0;
}

bool IsCdci(const MDObjectPtr& d) { return d && d->IsA(std::string("CDCIEssenceDescriptor")); }
bool IsRgba(const MDObjectPtr& d) { return d && d->IsA(std::string("RGBAEssenceDescriptor")); }

// Reads an integer property, with 0 for an absent one, so absent and stored zero look the same to
// the caller. The descriptor must not be null here; callers establish that through IsCdci or
// IsRgba first.
std::int64_t Level(const MDObjectPtr& d, const char* name)
{
    MDObjectPtr item = d->Child(std::string(name));
    return item ? item->GetInt64() : 0;
}

MDObjectPtr PictureDescriptor(QemMxf::MxfReader* reader)
{
    // A negative index or one past the array yields a null pointer instead of an out-of-range
    // read. The entry found may itself hold a null descriptor, so callers test the result either
    // way.
    if (!reader || reader->mVideoDescriptorIndex < 0 || reader->mVideoDescriptorIndex >= QEMMXF_MAX_DESCRIPTORS)
        return MDObjectPtr();
    return reader->mEssenceDescriptorArray[reader->mVideoDescriptorIndex].Descriptor;
}

} // namespace

// Returns 601, 709 or 0 when neither can be derived. The coding equations take precedence, and are
// consulted for CDCI descriptors only.
int FreeMxfImp::ColorMatrixOf(const MDObjectPtr& descriptor)
{
    if (!descriptor)
        return 0;
    UInt8 label[16];
    int matrix = 0;
    if (IsCdci(descriptor) && Label(descriptor, "CodingEquations", label)) {
        if (Is(label, 0x02, 0x01))
            matrix = 601;
        else if (Is(label, 0x02, 0x02))
            matrix = 709;
    }
    // The primaries decide when the equations are absent or not one of the two known labels. A
    // CDCI descriptor with equations 02 03 and primaries 03 03, for example, still ends up as 709.
    if (matrix == 0 && Label(descriptor, "ColorPrimaries", label)) {
        if (Is(label, 0x03, 0x01) || Is(label, 0x03, 0x02))
            matrix = 601;
        else if (Is(label, 0x03, 0x03))
            matrix = 709;
    }
    return matrix;
}

void FreeMxfImp::FillColorMatrix(OmekIo& rClip)
{
    // Zero is set before the reader is tested, so a clip reused without a reader doesn't keep an
    // old matrix.
    rClip.mMatrix = 0;
    if (!mpMxfReader)
        return;
    rClip.mMatrix = ColorMatrixOf(PictureDescriptor(mpMxfReader.get()));
}

// The format is input as well as output: each ID starts from the caller's value and is replaced
// only when the descriptor offers a recognised one. An unknown label is logged but doesn't stop
// the remaining properties from being evaluated.
void FreeMxfImp::ColorFormatOf(const MDObjectPtr& d, int bits, ProcessingCoreFramework::ColorFormat& rFormat)
{
    using namespace ProcessingCoreFramework::DataItemsCEC;
    namespace DataIDs = ProcessingCoreFramework::DataIDs;
    const DataIDs::DataIDInteger* space = &rFormat.GetColorSpaceID();
    const DataIDs::DataIDInteger* transfer = &rFormat.GetTransferFunctionID();
    const DataIDs::DataIDInteger* representation = &rFormat.GetColorRepresentationID();
    const DataIDs::DataIDInteger* range = &rFormat.GetEncodingRangeID();
    UInt8 label[16];
    if (Label(d, "ColorPrimaries", label)) {
        if (Is(label, 0x03, 0x01))
            space = &IDColorSpaceSMPTEC;
        else if (Is(label, 0x03, 0x03))
            space = &IDColorSpaceRec709;
        else if (Is(label, 0x03, 0x04))
            space = &IDColorSpaceRec2020;
        else if (Is(label, 0x03, 0x05))
            space = &IDColorSpaceP3_D65;
        else if (Is(label, 0x03, 0x02))
            space = &IDColorSpaceRec601;
        else
            META_ERROR("FreeMxfImp::FillColorFormat - unknown color primaries");
    }
    if (Label(d, "CodingEquations", label)) {
        if (Is(label, 0x02, 0x01))
            representation = &IDColorRepresentationYPbPr601;
        else if (Is(label, 0x02, 0x02))
            representation = &IDColorRepresentationYPbPr709;
        else if (Is(label, 0x02, 0x03))
            representation = &IDColorRepresentationYPbPr240M;
        else
            META_ERROR("FreeMxfImp::FillColorFormat - unknown coding equations");
    }
    if (Label(d, "TransferCharacteristic", label)) {
        if (Is(label, 0x01, 0x02) || Is(label, 0x01, 0x04))
            transfer = &IDTransferFunctionSMPTE;
        else if (Is(label, 0x01, 0x03))
            transfer = &IDTransferFunctionSMPTE240M;
        else if (Is(label, 0x01, 0x06))
            transfer = &IDTransferFunctionLinear;
        else if (Is(label, 0x01, 0x07))
            transfer = &IDTransferFunctionDCDM;
        else if (Is(label, 0x01, 0x09))
            transfer = &IDTransferFunctionSMPTE_12Bit;
        else if (Is(label, 0x01, 0x0A))
            transfer = &IDTransferFunctionPQ;
        else if (Is(label, 0x01, 0x01))
            transfer = &IDTransferFunctionPlainGamma2point2;
        else if (Is(label, 0x01, 0x08))
            transfer = &IDTransferFunctionXVYCC;
        else
            META_ERROR("FreeMxfImp::FillColorFormat - unknown transfer characteristic");
    }
    // Minus one marks levels that were not read. A descriptor that is neither CDCI nor RGBA keeps
    // both at -1, and with them the incoming range.
    std::int64_t black = -1, white = -1;
    if (IsCdci(d)) {
        black = Level(d, "BlackRefLevel");
        white = Level(d, "WhiteReflevel");
    } else if (IsRgba(d)) {
        black = Level(d, "ComponentMinRef");
        white = Level(d, "ComponentMaxRef");
    }
    if (black >= 0 && white >= 0 && bits >= 8) {
        // Levels are scaled down to 8 bits before the comparison. At 10 bits s is 2, so 64 >> 2 =
        // 16 and 940 >> 2 = 235 select the head range, while 0 and 1023 give 0 and 255 and so the
        // full range. The shift drops low bits, so 943 also counts as 235. Depths below 8 are kept
        // out by the condition, as the shift count would be negative.
        const int s = bits - 8;
        range = (black >> s) == 16 && (white >> s) == 235 ? &IDEncodingRangeHeadAlphaFull : &IDEncodingRangeFull;
    } else if (!(black >= 0 && white >= 0) && IsCdci(d)) {
        const std::int64_t colourRange = Level(d, "ColorRange");
        range = (colourRange == 225 && bits == 8) || (colourRange == 897 && bits == 10) ? &IDEncodingRangeHeadAlphaFull
                                                                                         : &IDEncodingRangeFull;
    }
    // The new format is constructed before the assignment replaces the old one, which matters
    // because the pointers may still refer to the old format's IDs. LUT and gamut control carry
    // over unchanged.
    rFormat = ProcessingCoreFramework::ColorFormat(*space, *transfer, *representation, *range, rFormat.GetLut3dID(),
                                                   rFormat.GetGamutControlID());
}

// False means there was no reader or no picture descriptor, and the format is then unchanged.
// Unknown labels still give true.
bool FreeMxfImp::FillColorFormat(OmekIo& rClip, ProcessingCoreFramework::ColorFormat& rFormat)
{
    if (!mpMxfReader) {
        META_ERROR("FreeMxfImp::FillColorFormat - !mpMxfReader ");
        return false;
    }
    const MDObjectPtr descriptor = PictureDescriptor(mpMxfReader.get());
    if (!descriptor) {
        META_ERROR("FreeMxfImp::FillColorFormat - !descriptor.Descriptor ");
        return false;
    }
    int colour = 0, alpha = 0;
    // The depth comes from the clip, not from the descriptor. If it stays 0, levels that were read
    // leave the encoding range as the caller set it.
    rClip.GetBitDepths(&colour, &alpha);
    ColorFormatOf(descriptor, colour, rFormat);
    return true;
}

std::string FreeMxfImp::SegmentText(std::int64_t start, std::int64_t count, const std::string& type)
{
    // The fixed text and two 64-bit numbers of at most 20 characters need 60 bytes with the
    // terminator, so nothing is cut. The type is appended outside the buffer and may have any
    // length. Start 0 and count 250 with Programme give "start=0,count=250,type=Programme".
    char text[96];
    std::snprintf(text, sizeof text, "start=%" PRId64 ",count=%" PRId64 ",type=", start, count);
    return text + type;
}

bool FreeMxfImp::GetSegmentationData(std::string& out)
{
    // A clip without an AS-11 file is not logged as an error, unlike the failed conversion below.
    if (!mpAs11File)
        return false;
    std::vector<std::string> texts;
    for (const QemMxf::As11SegmentationMarker& marker : mpAs11File->GetSegmentation())
        texts.push_back(SegmentText(marker.mPosition, marker.mLength,
                                    marker.mKind == QemMxf::As11SegmentationMarker::Gap ? "Gap" : "Programme"));
    // The value is built locally, so the caller's string changes only on success.
    std::string value;
    if (!OmekCreateOptionValueTri(value, texts)) {
        META_ERROR("FreeMxfImp::GetSegmentationData - OmekCreateOptionValueTri() failed");
        return false;
    }
    out = value;
    return true;
}

bool FreeMxfImp::GetMcaLabeling()
{
    if (!mpMxfReader) {
        META_ERROR("FreeMxfImp::GetMcaLabeling - !mpMxfReader");
        return false;
    }
    // Only entry 0 is examined, so the labels are found only if the sound descriptor comes first
    // in the array. The checks up to the clear leave previously read labels intact when they fail.
    const QemMxf::EssenceDescriptorEntry& sound = mpMxfReader->mEssenceDescriptorArray[0];
    if (!sound.IsSound || !sound.Descriptor) {
        META_ERROR("FreeMxfImp::GetMcaLabeling - !mpMxfReader->mEssenceDescriptorArray[0].IsSound || "
                   "!mpMxfReader->mEssenceDescriptorArray[0].Descriptor");
        return false;
    }
    const MDObjectPtr subs = sound.Descriptor->Child(std::string("SubDescriptors"));
    if (!subs) {
        META_ERROR("FreeMxfImp::GetMcaLabeling - !p_sub_descriptors");
        return false;
    }
    // Labels read again replace those of an earlier call.
    mMcaLabels.clear();
    // Pairs each property name with the member that receives it, so one loop fills all the texts.
    // A further text property needs just another row here.
    static const struct {
        const char* name;
        std::string McaLabel::*text;
    } kTexts[] = {
        {"MCAAudioContentKind", &McaLabel::mAudioContentKind},
        {"MCAAudioElementKind", &McaLabel::mAudioElementKind},
        {"MCAEpisode", &McaLabel::mEpisode},
        {"MCAPartitionKind", &McaLabel::mPartitionKind},
        {"MCAPartitionNumber", &McaLabel::mPartitionNumber},
        {"RFC5646SpokenLanguage", &McaLabel::mSpokenLanguage},
        {"MCATagName", &McaLabel::mTagName},
        {"MCATagSymbol", &McaLabel::mTagSymbol},
        {"MCATitle", &McaLabel::mTitle},
        {"MCATitleSubVersion", &McaLabel::mTitleSubVersion},
        {"MCATitleVersion", &McaLabel::mTitleVersion},
    };
    for (const auto& entry : *subs) {
        const MDObjectPtr sub = entry.second ? entry.second->GetLink() : MDObjectPtr();
        if (!sub)
            continue;
        // A failed allocation skips this label instead of throwing, so the list can be shorter
        // than the set of subdescriptors although the call returns true.
        std::unique_ptr<McaLabel> label(new (std::nothrow) McaLabel());
        if (!label)
            continue;
        // Any subdescriptor that is neither of the two group kinds is recorded as an audio
        // channel, whatever its actual class.
        if (sub->IsA(std::string("GroupOfSoundfieldGroupsLabelSubDescriptor")))
            label->mKind = McaLabel::GroupOfSoundfieldGroups;
        else if (sub->IsA(std::string("SoundfieldGroupLabelSubDescriptor")))
            label->mKind = McaLabel::SoundfieldGroup;
        else
            label->mKind = McaLabel::AudioChannel;
        for (const auto& t : kTexts)
            if (sub->Child(std::string(t.name)))
                (*label).*(t.text) = sub->GetString(std::string(t.name));
        // The result is ignored on purpose of the default: a missing or wrongly sized ID leaves
        // mLabel as constructed, and the entry is still added.
        Label(sub, "MCALabelDictionaryID", label->mLabel);
        label->mChannelId = sub->Child(std::string("MCAChannelID")) ? sub->GetUInt(std::string("MCAChannelID")) : 0;
        mMcaLabels.push_back(std::move(label));
    }
    return true;
}

// The ready and open flags are cleared together with their decoders, so neither flag can still
// report a decoder that is gone.
void FreeMxfImp::ReleaseVideoDecoders()
{
    mDecoders.gop.reset();
    mDecoders.gopReady = false;
    mDecoders.dnxhd.reset();
    mDecoders.dv.reset();
    mDecoders.dvOpen = false;
    mDecoders.intra.reset();
}
