// The first bytes of a picture stream that the VIVEv kit reads for the
// file's descriptor: MPEG-2 sequence header, VC-3 frame header, DV DIF
// header, AVC-Intra sequence parameter set (exp-Golomb walk with scaling
// lists) and JPEG 2000 SIZ marker, with the descriptor's raster built from
// them; and the MPEG-2 picture headers each element's index entry is read
// from. Checks that nothing crashes, that a raster found has both sides in
// range and that a picture found has a coding type and a temporal
// reference in range.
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
    tk::detail::MpegPicture picture;
    if (tk::detail::ParseMpegPicture(head, &picture))
        Check(picture.type >= 1 && picture.type <= 3 && picture.temporalReference >= 0 &&
              picture.temporalReference < 1024);
    return 0;
}
