// Media packets of video, PCM audio and time code, with their caches, field
// numbers and time code conversions.
#include "GxfTestUtil.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace gxftest;

namespace {

// Log checks append the method name and the failed condition to this prefix, so they depend on the
// exact wording of the library's messages.
const std::string kSource = "vrel/omek/omek_gxf: OmekGxfLib::";

// By default a track has rate 6, which is 25 frames per second, and two fields per frame. An
// ASSERT that fails here leaves only this helper, not the test.
void AddTrack(OmekGxfLib& lib, std::uint8_t id, int type, int rate = 6, int fields = 2)
{
    ASSERT_TRUE(lib.AddMapTrack(id, type));
    ASSERT_TRUE(lib.AddMapTrackDescription(id, MapTrackDescriptionTagFrameRate, rate));
    ASSERT_TRUE(lib.AddMapTrackDescription(id, MapTrackDescriptionTagLinePerFrame, 2));
    ASSERT_TRUE(lib.AddMapTrackDescription(id, MapTrackDescriptionTagFieldsPerFrame, fields));
}

// An MPEG-2 frame: sequence header, picture header of a coding type, one
// slice, filler up to size.
Bytes Mpeg2Frame(int size, int codingType)
{
    // The filler 0x55 cannot form a 0, 0, 1 start code, so the only start codes are those in head.
    // The size must be at least the 19 bytes of head.
    Bytes f(static_cast<std::size_t>(size), 0x55);
    // The coding type sits in bits 3 to 5 of the second byte after the picture start code, so type
    // 2 is written as 0x10.
    const std::uint8_t head[] = {
        0, 0, 1, 0xB3, 1, 2, 3, 4, 0, 0, 1, 0x00, 0x00, static_cast<std::uint8_t>(codingType << 3), 0, 0, 0, 1, 0x01};
    std::memcpy(f.data(), head, sizeof head);
    return f;
}

} // namespace

TEST(GxfMedia, AudioPacketsFillFlushAndNumberTheirFields)
{
    OmekGxfLib lib;
    // The audio tracks are added without a frame rate, so their field numbers follow the rate of
    // this video track.
    AddTrack(lib, 0, 11, 6);
    ASSERT_TRUE(lib.AddMapTrack(1, 10));
    ASSERT_TRUE(lib.AddMapTrack(2, 9));
    QemCore::Blob blob;
    int filled = -1;
    int size = 0;
    ASSERT_TRUE(lib.GetMediaPacketSize(1, &size));
    // A packet holds 32,768 samples after 32 bytes of header and preamble: 32 + 2 x 32,768 =
    // 65,568 for 16-bit, and 32 + 3 x 32,768 = 98,336 for 24-bit.
    EXPECT_EQ(size, 65568);
    ASSERT_TRUE(lib.GetMediaPacketSize(2, &size));
    EXPECT_EQ(size, 98336);

    // 16-bit: the call that brings the cache to 65,536 bytes writes a packet.
    const Bytes half(32768, 0x11);
    ASSERT_TRUE(lib.FillMediaPacket(1, blob, &filled, half.data(), 32768));
    EXPECT_EQ(filled, 0);
    ASSERT_TRUE(lib.FillMediaPacket(1, blob, &filled, half.data(), 32768));
    ASSERT_EQ(filled, 65568);
    Bytes p = FromBlob(blob, filled);
    EXPECT_EQ(p[16], 10);
    EXPECT_EQ(p[17], 1);
    EXPECT_EQ(Be32(p.data() + 18), 0u);
    // Bytes 24 and 25 hold the sample count, high byte first: 0x8000 is 32,768.
    EXPECT_EQ(p[24], 0x80);
    EXPECT_EQ(p[25], 0x00);
    EXPECT_EQ(p[30], 1);
    // The second packet begins at field 35 at 25 frames per second.
    ASSERT_TRUE(lib.FillMediaPacket(1, blob, &filled, half.data(), 32768));
    ASSERT_TRUE(lib.FillMediaPacket(1, blob, &filled, half.data(), 32768));
    p = FromBlob(blob, filled);
    // One packet lasts 32,768 x 50 / 48,000 = 34.13 fields, and the start of the next is rounded
    // up to 35. At 59.94 fields per second it is 40.92, which gives the 41 below.
    EXPECT_EQ(Be32(p.data() + 18), 35u);
    EXPECT_EQ(Be32(p.data() + 26), 35u);

    // 24-bit flush of 100 samples: a full-size packet, count 100, zeros after.
    const Bytes samples(300, 0x22);
    ASSERT_TRUE(lib.FillMediaPacket(2, blob, &filled, samples.data(), 300));
    EXPECT_EQ(filled, 0);
    ASSERT_TRUE(lib.FlushMediaPacket(2, blob, &filled));
    ASSERT_EQ(filled, 98336);
    p = FromBlob(blob, filled);
    EXPECT_EQ(p[24] << 8 | p[25], 100);
    // The 300 sample bytes occupy 32 to 331, so this is the last one and the zeros start at 332.
    EXPECT_EQ(p[331], 0x22);
    EXPECT_TRUE(std::all_of(p.begin() + 332, p.end(), [](std::uint8_t b) { return b == 0; }));
    // Flushing an empty cache succeeds with 0 bytes, so a caller has to look at filled before
    // writing anything.
    ASSERT_TRUE(lib.FlushMediaPacket(2, blob, &filled));
    EXPECT_EQ(filled, 0); // nothing left

    // At 29.97 the second packet begins at field 41.
    OmekGxfLib ntsc;
    AddTrack(ntsc, 0, 11, 5);
    ASSERT_TRUE(ntsc.AddMapTrack(1, 10));
    const Bytes full(65536, 0);
    ASSERT_TRUE(ntsc.FillMediaPacket(1, blob, &filled, full.data(), 65536));
    ASSERT_TRUE(ntsc.FillMediaPacket(1, blob, &filled, full.data(), 65536));
    EXPECT_EQ(Be32(reinterpret_cast<std::uint8_t*>(blob.data) + 18), 41u);

    QemLog::Capture log;
    // One byte more than two whole packets of 65,568. Both fills above were exact and left the
    // cache empty, so this size alone is too much for it.
    const Bytes tooMuch(131137, 0);
    EXPECT_FALSE(ntsc.FillMediaPacket(1, blob, &filled, tooMuch.data(), 131137));
    EXPECT_TRUE(log.Has(kSource + "FillPcmMediaPacket - mMediaCache[ trackId ].mFilled + size > "
                                  "mMediaCache[ trackId ].mAllocated"));
    EXPECT_FALSE(ntsc.FillMediaPacket(7, blob, &filled, full.data(), 8));
    EXPECT_TRUE(log.Has(kSource + "FillMediaPacket - mMap.mTrackDescriptions.find( trackId ) == "
                                  "mMap.mTrackDescriptions.end()"));
    // Video is not cached, so a flush of its track is refused and not answered with an empty
    // result.
    EXPECT_FALSE(ntsc.FlushMediaPacket(0, blob, &filled));
    EXPECT_TRUE(log.Has(kSource + "FlushMediaPacket - Unsupported MediaType"));
}

TEST(GxfMedia, TimecodePacketsInterlacedProgressiveAndFlush)
{
    struct Case {
        int fields;           // of the time code track
        int frames;           // samples handed in
        std::uint32_t second; // first field of the second packet
    };
    // A packet takes 504 entries. An interlaced sample fills two of them, so 252 samples are
    // enough, while progressive needs 504. Field numbers advance by two per frame in both cases,
    // which puts the second packet at 504 or 1,008.
    for (const Case& c : {Case{2, 252, 504}, Case{1, 504, 1008}}) {
        OmekGxfLib lib;
        AddTrack(lib, 0, 12, 6, c.fields);
        AddTrack(lib, 1, 8, 6, c.fields);
        QemCore::Blob blob, sample;
        int filled = 0, packets = 0;
        Bytes first;
        // Twice the samples of a packet give exactly two packets, with no flush needed.
        for (int f = 0; f < 2 * c.frames; ++f) {
            int sampleSize = 0;
            ASSERT_TRUE(lib.CreateTimecodeSample(sample, &sampleSize, 0x10000000u + static_cast<std::uint32_t>(f % 10),
                                                 0xABCDEF01));
            ASSERT_TRUE(lib.FillMediaPacket(1, blob, &filled, reinterpret_cast<std::uint8_t*>(sample.data), 8));
            if (filled) {
                // 32 bytes of header and preamble, 504 entries of 8 bytes and a 64-byte bitmap
                // make 4,128.
                ASSERT_EQ(filled, 4128);
                const Bytes p = FromBlob(blob, filled);
                EXPECT_EQ(Be32(p.data() + 18), packets == 0 ? 0u : c.second);
                EXPECT_EQ(p[24] << 8 | p[25], 504);
                if (packets == 0)
                    first = p;
                ++packets;
            }
        }
        EXPECT_EQ(packets, 2);
        if (c.fields == 2) {
            // Each second entry is the same sample with the field mark.
            GxfTimecode a, b;
            // Entries 6 and 7 both come from sample 3. The second differs only by the field mark
            // 0x8000.
            ASSERT_TRUE(lib.ConvertTimecodeSample(first.data() + 32 + 8 * 6, 8, &a));
            ASSERT_TRUE(lib.ConvertTimecodeSample(first.data() + 32 + 8 * 7, 8, &b));
            EXPECT_EQ(a.mTimecode, 0x10000003u);
            EXPECT_EQ(b.mTimecode, 0x10008003u);
            EXPECT_EQ(a.mUserBits, 0xABCDEF01u);
        }
        // The bitmap starts at 32 + 504 x 8 = 4,064 and has one bit per entry.
        EXPECT_TRUE(std::all_of(first.begin() + 4064, first.begin() + 4127, [](std::uint8_t v) { return v == 0xFF; }));
        EXPECT_EQ(first[4127], 0); // 504 bits fill 63 bytes
    }

    // Flush after 3 progressive samples: N = 3, bitmap E0 00 ...
    OmekGxfLib lib;
    AddTrack(lib, 0, 12, 6, 1);
    AddTrack(lib, 1, 8, 6, 1);
    QemCore::Blob blob;
    int filled = 0;
    const std::uint8_t sample[8] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lib.FillMediaPacket(1, blob, &filled, sample, 8));
    ASSERT_TRUE(lib.FlushMediaPacket(1, blob, &filled));
    ASSERT_EQ(filled, 4128);
    const Bytes p = FromBlob(blob, filled);
    EXPECT_EQ(p[24] << 8 | p[25], 3);
    // Bits are set from the top of each byte, so three entries give 1110 0000. The packet keeps
    // its full size even when nearly empty.
    EXPECT_EQ(p[4064], 0xE0);
    EXPECT_TRUE(std::all_of(p.begin() + 4065, p.end(), [](std::uint8_t v) { return v == 0; }));

    // Striped time code: no packets at all.
    OmekGxfLib striped;
    striped.mWriteStripedTimecode = true;
    AddTrack(striped, 1, 8);
    int size = -1;
    // With striped time code both calls succeed and report 0, so zero means there is nothing to
    // write and not that something failed.
    ASSERT_TRUE(striped.GetMediaPacketSize(1, &size));
    EXPECT_EQ(size, 0);
    ASSERT_TRUE(striped.FillMediaPacket(1, blob, &filled, sample, 8));
    EXPECT_EQ(filled, 0);
}

TEST(GxfMedia, DecodeTimecodePacketFindsTheFieldsSample)
{
    OmekGxfLib lib;
    // No video track: one sample per field (V = 1).
    Bytes p = Media(8, 1, 1000, 1000, 4128);
    p[24] = 504 >> 8;
    p[25] = 504 & 0xFF;
    // Each entry's first byte is its index cut to 8 bits, so entry 503 carries 247 and can be told
    // from its neighbours.
    for (int k = 0; k < 504; ++k)
        p[static_cast<std::size_t>(32 + 8 * k)] = static_cast<std::uint8_t>(k);
    std::uint8_t out[8] = {};
    int filled = 0;
    // The packet starts at field 1,000, so field 1,503 is entry 503, the last one. Field 1,504
    // would be entry 504 and is refused below.
    ASSERT_TRUE(lib.DecodePacket(p.data(), 4128, 1503, out, 8, &filled));
    EXPECT_EQ(filled, 8);
    EXPECT_EQ(out[0], static_cast<std::uint8_t>(503));
    QemLog::Capture log;
    EXPECT_FALSE(lib.DecodePacket(p.data(), 4128, 1504, out, 8, &filled));
    EXPECT_TRUE(log.Has(kSource + "DecodeTimecodePacket - Wanted time code is not stored in this packet"));
    // Entry 503 ends at byte 32 + 504 x 8 = 4,064, far beyond the 100 bytes offered, so the size
    // passed in limits the read and not the packet's own count.
    EXPECT_FALSE(lib.DecodePacket(p.data(), 100, 1503, out, 8, &filled)); // sample past the bytes held
    EXPECT_TRUE(log.Has(kSource + "DecodeTimecodePacket - temp_rptr + sample_size > inSize"));
}

TEST(GxfMedia, VideoPacketsPadAndCountFields)
{
    OmekGxfLib lib;
    AddTrack(lib, 0, 11);
    AddTrack(lib, 1, 20);
    AddTrack(lib, 2, 14);
    QemCore::Blob blob;
    int filled = 0;
    struct Case {
        std::uint8_t track;
        int frameSize, codingType;
        int payload; // P
    };
    // Padding depends on the media type: 1,001 bytes grow to 1,004 on the type 11 track and to
    // 1,008 on the type 20 track, while 1,000 bytes on type 11 stay as they are.
    const Case cases[] = {{0, 1001, 2, 1004}, {1, 1001, 1, 1008}, {0, 1000, 5, 1000}};
    // One field counter serves all video tracks, so the number goes on rising by two although the
    // cases switch tracks.
    std::uint32_t field = 0;
    for (const Case& c : cases) {
        const Bytes frame = Mpeg2Frame(c.frameSize, c.codingType);
        ASSERT_TRUE(lib.FillMediaPacket(c.track, blob, &filled, frame.data(), c.frameSize));
        ASSERT_EQ(filled, 32 + c.payload);
        const Bytes p = FromBlob(blob, filled);
        EXPECT_EQ(Be32(p.data() + 6), static_cast<std::uint32_t>(filled));
        EXPECT_EQ(Be32(p.data() + 18), field);
        // The picture coding type goes into the low bits, so type 2 gives 0x0E. A type above 3 is
        // written as 0.
        EXPECT_EQ(p[22], 0x0C + (c.codingType > 3 ? 0 : c.codingType));
        EXPECT_EQ(static_cast<int>(p[23] << 16 | p[24] << 8 | p[25]), c.payload);
        EXPECT_EQ(std::memcmp(p.data() + 32, frame.data(), frame.size()), 0);
        EXPECT_TRUE(std::all_of(p.begin() + 32 + c.frameSize, p.end(), [](std::uint8_t v) { return v == 0; }));
        field += 2;
    }
    const Bytes dv(144000, 0x3C);
    // A DV frame needs no picture header, so plain filler is accepted. It takes fields 6 and 7
    // after the three MPEG frames, leaving the counter at 8.
    ASSERT_TRUE(lib.FillMediaPacket(2, blob, &filled, dv.data(), 144000));
    ASSERT_EQ(filled, 144032);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(blob.data)[22], 35);
    EXPECT_EQ(Be32(reinterpret_cast<std::uint8_t*>(blob.data) + 18), 6u);
    EXPECT_EQ(lib.mVideoFieldNumber, 8u);

    QemLog::Capture log;
    const Bytes noPicture(64, 0x55);
    EXPECT_FALSE(lib.FillMediaPacket(0, blob, &filled, noPicture.data(), 64));
    EXPECT_TRUE(log.Has(kSource + "FillMpeg2MediaPacket - No picture header start code found"));
}

TEST(GxfMedia, AuxiliaryInformationRoundTrip)
{
    OmekGxfLib lib;
    struct Case {
        std::uint32_t bcd, userBits;
        bool valid;
        std::uint32_t back; // field mark and bits 23, 30, 31 are lost
    };
    // The third case sets every bit that does not survive: 0xC092B416 loses bits 31, 30 and 23 and
    // the field mark 0x8000, and comes back as 0x00123416. Bit 7 in the second case is kept.
    const Case cases[] = {
        {0x23595929u, 0x12345678u, true, 0x23595929u},
        {0x01020344u | 0x80u, 0u, false, 0x010203C4u},
        {0xC092B416u, 0xFFFFFFFFu, true, 0x00123416u},
    };
    for (const Case& c : cases) {
        std::uint8_t aux[8];
        ASSERT_TRUE(lib.ConvertTimecodeToAuxInfo(aux, 8, c.bcd, c.userBits, c.valid));
        EXPECT_EQ(aux[0] & 1, 0);
        GxfTimecode tc;
        // Starting from the opposite value proves that the conversion writes the flag in both
        // cases.
        bool valid = !c.valid;
        ASSERT_TRUE(lib.ConvertAuxInfoToTimecode(aux, 8, &tc, &valid));
        EXPECT_EQ(tc.mTimecode, c.back) << std::hex << c.bcd;
        EXPECT_EQ(tc.mUserBits, c.userBits);
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(tc.mKind, 2);
    }
    // Writing leaves bit 0 clear, but reading honours it: 21 is odd, so the result contains the
    // field mark 0x8000, and the remaining bits give 0x10.
    std::uint8_t aux[8] = {21, 0, 0, 0, 0, 0, 0, 0}; // field mark read from bit 0
    GxfTimecode tc;
    bool valid = false;
    ASSERT_TRUE(lib.ConvertAuxInfoToTimecode(aux, 8, &tc, &valid));
    EXPECT_EQ(tc.mTimecode, 0x8010u);
    QemLog::Capture log;
    // Seven bytes is one less than the information needs, and the call fails instead of writing a
    // part of it.
    EXPECT_FALSE(lib.ConvertTimecodeToAuxInfo(aux, 7, 0, 0, true));
    EXPECT_TRUE(log.Has(kSource + "ConvertTimecodeToAuxInfo - !(pBuffer && size >= 8)"));
}
