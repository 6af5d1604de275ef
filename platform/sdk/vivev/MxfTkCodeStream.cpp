#include "platform/sdk/vivev/MxfTkCodeStream.h"

#include "platform/mxflib/Mpeg2Picture.h"
#include "platform/sdk/vivev/MxfTkLabels.h"
#include "platform/sdk/vivev/mxf_tk.h"

#include <cstring>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

using mxflib::UInt8;

bool ParseMpegPicture(const std::vector<UInt8>& e, MpegPicture* picture)
{
    *picture = MpegPicture();
    for (std::size_t i = 0; i + 5 < e.size(); ++i) {
        if (e[i] != 0 || e[i + 1] != 0 || e[i + 2] != 1)
            continue;
        const UInt8 code = e[i + 3];
        if (code == 0xB3) {
            picture->sequenceHeader = true;
        } else if (code == 0xB8 && i + 7 < e.size()) {
            // time_code (25 bits), then closed_gop.
            picture->gopHeader = true;
            picture->closedGop = (e[i + 7] & 0x40) != 0;
        } else if (code == 0x00) {
            mxflib::Mpeg2Picture header;
            if (!mxflib::ReadMpeg2Picture(e.data() + i, e.size() - i, &header))
                return false;
            picture->temporalReference = header.temporalReference;
            picture->type = header.codingType;
            return picture->type >= 1 && picture->type <= 3;
        }
        i += 3;
    }
    return false;
}

mxflib::PictureCoding CodingOf(int code)
{
    switch (code) {
    case essence_d10: return mxflib::PictureCoding::D10;
    case essence_mpeg_es: return mxflib::PictureCoding::Mpeg2;
    case essence_dv_iec:
    case essence_dv_smpte: return mxflib::PictureCoding::Dv;
    case essence_vc3: return mxflib::PictureCoding::Vc3;
    case essence_avc_intra: return mxflib::PictureCoding::AvcIntra;
    case essence_jpeg2000: return mxflib::PictureCoding::Jpeg2000;
    default: return mxflib::PictureCoding::Other;
    }
}

PictureFacts FactsOf(int code, const std::vector<UInt8>& h)
{
    return mxflib::ReadPictureFacts(CodingOf(code), h.data(), h.size());
}

mxflib::PictureLayout LayoutOf(int code, const PictureFacts& f, bool fields)
{
    return mxflib::PictureLayoutOf(CodingOf(code), f, fields);
}

std::int64_t D10BitRate(const PictureFacts& facts)
{
    return facts.bitRate > 0 ? facts.bitRate : 50000000;
}

bool PictureCodingLabel(int code, const PictureFacts& facts, const WrittenPictures& written, UInt8 label[16])
{
    UInt8 container[16];
    switch (code) {
    case essence_mpeg_es:
        return mxflib::Mpeg2CodingLabel(facts.profileAndLevel, written.elements > 0 && !written.longGop, label);
    case essence_d10:
        return facts.standardKnown && mxflib::D10Labels(D10BitRate(facts), facts.fiftyHz, label, container);
    case essence_dv_iec:
    case essence_dv_smpte:
        return mxflib::DvLabels(facts, written.clipWrapped, label, container);
    case essence_vc3:
        mxflib::Vc3CodingLabel(facts.vc3Id, label);
        return true;
    case essence_avc_intra:
        DefaultCodingLabel(code, label);
        if (written.elements > 0)
            mxflib::AvcIntraCodingLabel(facts, written.bytes / written.elements, written.rateN, written.rateD,
                                        label);
        return true;
    default:
        return DefaultCodingLabel(code, label);
    }
}

std::array<UInt8, 16> ContainerLabel(int code, bool clipWrapped, const std::vector<UInt8>& head)
{
    std::array<UInt8, 16> label{};
    std::memcpy(label.data(), LabelsOf(code)->container, 16);
    UInt8 coding[16];
    const bool dv = code == essence_dv_iec || code == essence_dv_smpte;
    if (dv || code == essence_d10) {
        const PictureFacts facts = head.empty() ? PictureFacts() : FactsOf(code, head);
        if (dv && !mxflib::DvLabels(facts, clipWrapped, coding, label.data()))
            mxflib::DvUndefinedContainer(clipWrapped, label.data());
        if (code == essence_d10 && facts.standardKnown)
            mxflib::D10Labels(D10BitRate(facts), facts.fiftyHz, coding, label.data());
        return label;
    }
    if (!clipWrapped)
        return label;
    // The wrapping byte: 14 for VC-3, sound and JPEG 2000, 15 for MPEG
    // picture mappings (MPEG-2, AVC).
    if (code == essence_mpeg_es || code == essence_avc_intra)
        label[15] = 0x02;
    else
        label[14] = 0x02;
    return label;
}

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
