// The Sony MXF reader's essence handler: element filter, pictures kept or
// copied, sound elements interleaved into 32-bit samples, acquisition
// metadata from vertical-ancillary elements.

#include "omek/kits/OmekMxfSmdkHandlers.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

smdk::ElementKey Gc(std::uint8_t itemType, std::uint8_t version = 0x01)
{
    return { 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, version, 0x0D, 0x01, 0x03, 0x01, itemType, 0x01, 0x02, 0x01 };
}

const smdk::ElementKey kSony = { 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x0A,
                                 0x0E, 0x06, 0x7F, 0x03, 0x15, 0x01, 0x7F, 0x00 };

// count little-endian samples of bits bits, value base + i.
Bytes Samples(int bits, int count, int base)
{
    Bytes b;
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < bits / 8 + (bits % 8 ? 1 : 0); ++k)
            b.push_back(static_cast<std::uint8_t>((base + i) >> (8 * k)));
    return b;
}

void Put(Bytes& b, std::uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A VANC element of one acquisition packet.
Bytes Vanc(std::uint8_t sequence, std::uint8_t value)
{
    const Bytes payload = { 0x43, 0x05, 0x02, sequence, value };
    Bytes b;
    Put(b, 1, 2);
    Put(b, 9, 2);
    Put(b, 1, 1);
    Put(b, 4, 1);
    Put(b, 5, 2);
    Put(b, 5, 4);
    Put(b, 1, 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

}  // namespace

TEST(SmdkEssenceHandler, FilterTakesWhatIsWanted)
{
    OmekMxfSmdkGCEssenceHandler h;
    h.SetWanted(true, false, false);
    EXPECT_TRUE(h.filter(kSony));
    EXPECT_TRUE(h.filter(Gc(0x15, 0x7F)));  // version byte ignored
    EXPECT_TRUE(h.filter(Gc(0x18)));
    EXPECT_FALSE(h.filter(Gc(0x16)));
    h.SetWanted(false, true, true);
    EXPECT_FALSE(h.filter(kSony));
    EXPECT_TRUE(h.filter(Gc(0x06)));
    EXPECT_TRUE(h.filter(Gc(0x17)));
    smdk::ElementKey other = Gc(0x16);
    other[9] = 0x02;
    EXPECT_FALSE(h.filter(other));
}

TEST(SmdkEssenceHandler, PictureKeptOrCutToTheDestination)
{
    OmekMxfSmdkGCEssenceHandler h;
    const char* data = nullptr;
    int length = 0;
    EXPECT_FALSE(h.GetPicture(data, length));
    const Bytes picture = { 1, 2, 3, 4, 5, 6 };
    h.pictureElement(kSony, picture.data(), 6);
    ASSERT_TRUE(h.GetPicture(data, length));
    EXPECT_EQ(Bytes(data, data + length), picture);

    std::vector<char> dest(4, 0);
    h.SetDestination(dest.data(), 4);
    h.pictureElement(kSony, Bytes{ 9, 8, 7, 6, 5 }.data(), 5);
    EXPECT_EQ(h.Copied(), 4);
    EXPECT_EQ(dest, (std::vector<char>{ 9, 8, 7, 6 }));
    ASSERT_TRUE(h.GetPicture(data, length));  // the kept picture is untouched
    EXPECT_EQ(Bytes(data, data + length), picture);
}

TEST(SmdkEssenceHandler, SoundElementsFillChannelSlotsFromTheWantedStart)
{
    // Four channels of 5 samples an edit unit; the request starts 2 samples
    // into the first edit unit and wants 6 frames, so the second edit unit
    // gives 3 and the skip applies to the first only.
    struct Case {
        int bits;
        int shift;  // where a stored sample lands in the 32-bit word
        unsigned mask;  // 20-bit samples in 3 bytes keep their top 20 bits
    };
    for (const Case c : { Case{ 16, 16, 0xFFFFFFFFu }, Case{ 20, 8, 0xFFFFF000u }, Case{ 24, 8, 0xFFFFFFFFu } }) {
        OmekMxfSmdkGCEssenceHandler h;
        h.SetAudio(4, c.bits);
        std::vector<int> out(4 * 6, -1);
        h.SetRequest(out.data(), static_cast<std::int64_t>(out.size()) * 4, 100, 102, 6);
        for (int unit = 0; unit < 2; ++unit)
            for (int ch = 0; ch < 4; ++ch) {
                const Bytes s = Samples(c.bits, 5, ch * 100 + unit * 10);
                h.soundElement(Gc(0x16), s.data(), s.size());
                EXPECT_EQ(h.Delivered(), ch == 3 ? (unit == 0 ? 3 : 6) : (unit == 0 ? 0 : 3)) << c.bits;
            }
        for (int frame = 0; frame < 6; ++frame)
            for (int ch = 0; ch < 4; ++ch) {
                const int stored = frame < 3 ? ch * 100 + 2 + frame : ch * 100 + 10 + frame - 3;
                EXPECT_EQ(static_cast<unsigned>(out[frame * 4 + ch]), (static_cast<unsigned>(stored) << c.shift) & c.mask) << c.bits << " frame " << frame << " ch " << ch;
            }
    }

    // 8-bit sound is not read: the buffer stays as the caller zeroed it.
    OmekMxfSmdkGCEssenceHandler h8;
    h8.SetAudio(1, 8);
    std::vector<int> out(4, 0);
    h8.SetRequest(out.data(), 16, 0, 0, 4);
    const Bytes s = Samples(8, 4, 1);
    h8.soundElement(Gc(0x16), s.data(), s.size());
    EXPECT_EQ(out, std::vector<int>(4, 0));
    EXPECT_EQ(h8.Delivered(), 0);
}

TEST(SmdkEssenceHandler, CountingModeAndBadRequests)
{
    OmekMxfSmdkGCEssenceHandler h;
    h.SetAudio(2, 24);
    h.SetRequest(nullptr, 0, 0, 0, 0);
    const Bytes s = Samples(24, 1601, 0);
    h.soundElement(Gc(0x16), s.data(), s.size());
    EXPECT_EQ(h.Delivered(), 1601);

    // A wanted start before the edit unit is refused, nothing written.
    std::vector<int> out(8, 0);
    h.SetRequest(out.data(), 32, 10, 5, 4);
    QemLog::Capture capture;
    h.soundElement(Gc(0x16), s.data(), 12);
    EXPECT_TRUE(capture.HasPart("samples_to_skip < 0 || samples_to_skip > samples"));
    EXPECT_EQ(out, std::vector<int>(8, 0));
    // An output too small for the frames is refused by the converter.
    h.SetRequest(out.data(), 8, 0, 0, 4);
    h.soundElement(Gc(0x16), s.data(), 12);
    EXPECT_EQ(out, std::vector<int>(8, 0));
    EXPECT_EQ(h.Delivered(), 0);
}

TEST(SmdkEssenceHandler, MalformedVancElementIsSkippedForTheNext)
{
    OmekMxfSmdkGCEssenceHandler h;
    Bytes broken = Vanc(1, 0x11);
    broken.push_back(0);  // a byte after the last packet
    QemLog::Capture capture;
    h.dataElement(Gc(0x17), broken.data(), static_cast<std::uint32_t>(broken.size()));
    EXPECT_FALSE(h.HasDataElement());
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxf_smdk: OmekMxfSmdkGCEssenceHandler::dataElement - exception caught"));
    EXPECT_TRUE(capture.HasPart("assertion failure: valid external length"));

    const Bytes good = Vanc(1, 0x22);
    h.dataElement(Gc(0x17), good.data(), static_cast<std::uint32_t>(good.size()));
    ASSERT_TRUE(h.HasDataElement());
    EXPECT_EQ(h.AcquisitionPayload(), Bytes{ 0x22 });
    const Bytes later = Vanc(1, 0x33);
    h.dataElement(Gc(0x17), later.data(), static_cast<std::uint32_t>(later.size()));
    EXPECT_EQ(h.AcquisitionPayload(), Bytes{ 0x22 });  // collected once
}
