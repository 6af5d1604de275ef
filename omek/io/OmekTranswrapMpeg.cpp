#include "omek/io/OmekTranswrapMpeg.h"

bool OmekTranswrapMpeg::IsSupported(int pixel)
{
    switch (pixel) {
    case 126:  // XDCamHD 50Mbps CBR 8Bit 4:2:2
    case 136:  // XDCamHD 18Mbps VBR 8Bit 4:2:0
    case 137:  // XDCamHD 25Mbps CBR 8Bit 4:2:0
    case 138:  // XDCamHD 35Mbps VBR 8Bit 4:2:0
    case 166:  // XDCamEX 35Mbps VBR 8Bit 4:2:0
    case 167:  // XDCamEX 25Mbps CBR 8Bit 4:2:0
    case 169:  // MPEG2 40Mbps VBR 4:2:0
    case 170:  // MPEG2 12Mbps VBR 4:2:0
    case 186:  // Long-Gop, 25 MBit/s HDV MPEG-2 TS
        return true;
    default: return false;
    }
}
