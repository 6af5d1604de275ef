// The destination pixel types of the MPEG-2 transwrap engine.

#include "omek/io/OmekTranswrapMpeg.h"
#include "omek/io/omek_io.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(TranswrapMpeg, SupportsTheLongGopTypesOnly)
{
    const std::set<int> supported = { 126, 136, 137, 138, 166, 167, 169, 170, 186 };
    for (int pixel = -1; pixel <= 210; ++pixel)
        EXPECT_EQ(OmekTranswrapMpeg::IsSupported(pixel), supported.count(pixel) == 1) << pixel;
    EXPECT_STREQ(OmekIo::GetPixelName(126), "XDCamHD 50Mbps CBR 8Bit 4:2:2");
    EXPECT_STREQ(OmekIo::GetPixelName(186), "Long-Gop, 25 MBit/s HDV MPEG-2 TS");
}
