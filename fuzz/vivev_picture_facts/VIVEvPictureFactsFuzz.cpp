// The first bytes of a picture stream that the VIVEv kit reads for the
// file's descriptor: MPEG-2 sequence header, VC-3 frame header, DV DIF
// header with its VAUX packs, AVC-Intra sequence parameter set (exp-Golomb
// walk with scaling lists) and JPEG 2000 SIZ marker, with the descriptor's
// raster, aspect and coding labels built from them; and the MPEG-2 picture
// headers each element's index entry is read from. Checks that nothing
// crashes, that a raster found has both sides in range, that depth and
// subsampling are those of a picture format, that the labels chosen are
// register labels, and that a picture found has a coding type and a
// temporal reference in range.
//
// Input: byte 0 picks the essence kind, the rest is the stream's head.

#include "platform/sdk/vivev/MxfTkFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace tk = opencube::mxf_tk_2_7;
    if (size < 1)
        return 0;
    static const int kCodes[] = {tk::essence_d10,      tk::essence_mpeg_es,   tk::essence_vc3,
                                 tk::essence_dv_iec,   tk::essence_avc_intra, tk::essence_jpeg2000};
    const int code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    const std::vector<mxflib::UInt8> head(data + 1, data + std::min<std::size_t>(size, 1025));
    const tk::detail::PictureFacts f = tk::detail::FactsOf(code, head);
    Check(f.width >= 0 && f.height >= 0 && f.width < 65536 && f.height < 131072);
    Check((f.width == 0) == (f.height == 0) || code == tk::essence_vc3 || code == tk::essence_d10 ||
          code == tk::essence_mpeg_es);
    Check(f.codedHeight >= 0 && (f.aspectN > 0) == (f.aspectD > 0));
    // The descriptor's raster of the facts, for either layout the caller
    // may give.
    const mxflib::PictureLayout layout = tk::detail::LayoutOf(code, f, (size & 1) != 0);
    Check(layout.width == mxflib::UInt32(f.width) && layout.lines >= mxflib::UInt32(f.height));
    Check(f.depth == 0 || (f.depth >= 1 && f.depth <= 128));
    Check((f.hsub == 0) == (f.vsub == 0) && f.hsub >= 0 && f.hsub <= 255 && f.vsub >= 0 && f.vsub <= 255);
    int n = 0, d = 0;
    mxflib::DisplayAspectOf(f, &n, &d);
    Check(f.width == 0 || f.height == 0 || (n > 0 && d > 0));
    // Labels are register labels of picture codings and containers.
    static const mxflib::UInt8 kPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
    mxflib::UInt8 coding[16], container[16];
    if (mxflib::DvLabels(f, (size & 2) != 0, coding, container))
        Check(std::equal(kPrefix, kPrefix + 4, coding) && coding[8] == 0x04 && container[8] == 0x0D &&
              f.dvFamily != mxflib::DvFamily::Unknown);
    if (mxflib::Mpeg2CodingLabel(f.profileAndLevel, (size & 4) != 0, coding))
        Check(std::equal(kPrefix, kPrefix + 4, coding) && coding[12] == 0x01);
    if (mxflib::D10Labels(f.bitRate, f.fiftyHz, coding, container))
        Check(coding[13] == 0x02 && container[13] == 0x01);
    tk::detail::MpegPicture picture;
    if (tk::detail::ParseMpegPicture(head, &picture))
        Check(picture.type >= 1 && picture.type <= 3 && picture.temporalReference >= 0 &&
              picture.temporalReference < 1024);
    return 0;
}
