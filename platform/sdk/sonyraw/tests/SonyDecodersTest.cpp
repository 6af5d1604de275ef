// The RAW and SR decoder wrappers over a scripted stand-in of the maker's
// libraries: the environment's output resolution and debayer settings, the
// HFR and 2K fall-backs, the records handed over, SR frame sizes, and clean
// logged failures when a library is missing or refuses.

#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/sonyraw/SonyDecoders.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Script = void (*)(const char*, int);
using Last = void (*)(const char*, unsigned char*, int);

// Copies rather than casts, so the offset needs no alignment; the value is in the machine's own
// byte order, as the wrapper stored it.
std::int32_t Word(const unsigned char* record, int offset)
{
    std::int32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}

// Points both wrappers at the one fake library and opens it a second time for the steering
// functions. dlopen returns the same loaded instance for the same file, so what a test scripts is
// what the wrappers meet, and the records it reads back are those they handed over.
class SonyDecoders : public ::testing::Test {
protected:
    SonyDecoders()
    {
        // The paths have to be set before a test constructs a wrapper, and they undo the missing
        // paths the last test leaves behind.
        sonycodecs::SetRawLibraryPath(FAKE_SONY_LIBRARY);
        sonycodecs::SetSrLibraryPath(FAKE_SONY_LIBRARY);
        handle = dlopen(FAKE_SONY_LIBRARY, RTLD_NOW);
        // Stays null when the library or the symbol is not found; each test asserts on it first
        // instead of calling through a null pointer.
        script = handle ? reinterpret_cast<Script>(dlsym(handle, "FakeSonyScript")) : nullptr;
        last = handle ? reinterpret_cast<Last>(dlsym(handle, "FakeSonyLast")) : nullptr;
        // The script lives in the library, which may stay loaded between tests, so keys from an
        // earlier test are dropped here.
        if (script)
            script(nullptr, 0);
        // The environment belongs to the process; values inherited from the shell would change the
        // defaults the tests expect.
        unsetenv("F65RAWOUTRES");
        unsetenv("F65RAWDEBAYER");
    }
    ~SonyDecoders() override
    {
        unsetenv("F65RAWOUTRES");
        unsetenv("F65RAWDEBAYER");
        if (handle)
            dlclose(handle);
    }

    void* handle = nullptr;
    Script script = nullptr;
    Last last = nullptr;
};

}  // namespace

// Each row sets the environment and the scripted bitstream type, opens a new decoder and checks
// the parameter record that reached the fake, so the expected values are those after every
// fall-back.
TEST_F(SonyDecoders, RawOutputResolutionAndDebayerFromTheEnvironment)
{
    ASSERT_NE(script, nullptr);
    struct Case {
        const char* outres;   // null: unset
        const char* debayer;  // null: unset
        int bitstream;
        int code;
        int highQuality;
        const char* trace;
    };
    // The resolution is read as a decimal number: "28928" is 0x7100 and "32768" is 0x8000, while
    // "0x7100" is refused and gives the default 0x5100. The bitstream type can then override the
    // settings: type 1 turns high quality off, and types 0x11 and 0x21 bring the resolution to
    // 0x7100, even from "20480" in the last row.
    const Case cases[] = {
        {nullptr, nullptr, 0x10, 0x5100, 1, nullptr},
        {"28928", nullptr, 0x10, 0x7100, 1, "F65RAWOUTRES=28928"},
        {"28928", nullptr, 1, 0x7100, 0, "high quality debayer unsupported for HFR bitstream"},
        {"28928", nullptr, 0x21, 0x7100, 1, "F65RAWOUTRES=28928"},
        {"32768", nullptr, 0x10, 0x8000, 0, "F65RAWOUTRES=32768"},
        {"0x7100", nullptr, 0x10, 0x5100, 1, "unsupported output resolution specified by F65RAWOUTRES"},
        {nullptr, "2", 0x10, 0x5100, 1, "unsupported value specified by F65RAWDEBAYER - using HIGH QUALITY DEBAYER"},
        {nullptr, "0", 0x10, 0x5100, 0, "F65RAWDEBAYER=0"},
        {nullptr, "1", 0x10, 0x5100, 1, "F65RAWDEBAYER=1"},
        {nullptr, nullptr, 1, 0x5100, 0, "falling back to standard quality"},
        {nullptr, nullptr, 0x11, 0x7100, 1, "output resolution unsupported for 2K bitstream"},
        {"20480", "1", 0x21, 0x7100, 1, "falling back to 2K resolution"},
    };
    for (const Case& c : cases) {
        // Unsetting matters as much as setting, since the value of the previous row would
        // otherwise still be in force.
        c.outres ? setenv("F65RAWOUTRES", c.outres, 1) : unsetenv("F65RAWOUTRES");
        c.debayer ? setenv("F65RAWDEBAYER", c.debayer, 1) : unsetenv("F65RAWDEBAYER");
        script("bitstream", c.bitstream);
        // A new capture for each row, so a message logged for an earlier row cannot satisfy this
        // one.
        QemLog::Capture log;
        sonycodecs::RawDecoder raw;
        ASSERT_TRUE(raw.Available());
        const unsigned char sample[16] = {1};
        std::uint32_t type = 0;
        ASSERT_TRUE(raw.Open(&type, sample, sizeof sample, 5600, 2));
        EXPECT_EQ(type, static_cast<std::uint32_t>(c.bitstream));
        // The fake took this copy in getAttribute, which the opening reaches before
        // initialisation.
        unsigned char record[56];
        last("raw", record, sizeof record);
        const std::string name = std::string(c.outres ? c.outres : "-") + "/" + (c.debayer ? c.debayer : "-");
        EXPECT_EQ(Word(record, 4), c.bitstream) << name;
        EXPECT_EQ(Word(record, 8), c.code) << name;
        EXPECT_EQ(Word(record, 12), c.highQuality) << name;
        // The last two arguments of Open appear in reverse order: the white-balance mode 2 at
        // offset 16, then the temperature 5600 at offset 20.
        EXPECT_EQ(Word(record, 16), 2);
        EXPECT_EQ(Word(record, 20), 5600);
        EXPECT_EQ(Word(record, 28), 1);
        if (c.trace) {
            EXPECT_TRUE(log.HasPart(c.trace)) << name;
        }
        EXPECT_EQ(raw.Width(), 4096);
        EXPECT_EQ(raw.Height(), 2160);
        // The fake reports only width, height and bytes per pixel; pitch and frame size are worked
        // out by the wrapper.
        EXPECT_EQ(raw.LinePitch(), 4096 * 6);
        EXPECT_EQ(raw.FrameSize(), 4096 * 6 * 2160);
        EXPECT_EQ(raw.ImageOffset(), 0);
    }
}

// Follows one decoder through its states: not yet opened, opened, reopened while initialised, and
// failing in the middle of use.
TEST_F(SonyDecoders, RawDevelopsAndReopensWithANewTemperature)
{
    ASSERT_NE(script, nullptr);
    sonycodecs::RawDecoder raw;
    std::vector<unsigned char> out(64);
    // Starts at -1 so that the check for 0 proves the failing call wrote the size.
    int size = -1;
    QemLog::Capture log;
    EXPECT_FALSE(raw.DecodeImage(out.data(), &size, 64, "x", 1));
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(log.HasPart("sonycodecs::RawDecoder::DecodeImage - !mDecoder.isInitialized()"));

    // 4 by 2 pixels of 6 bytes make a 48-byte frame, which fits the 64-byte buffer; the default
    // size would not.
    script("width", 4);
    script("height", 2);
    script("bpp", 6);
    const unsigned char sample[4] = {1};
    std::uint32_t type = 0;
    ASSERT_TRUE(raw.Open(&type, sample, 4, 3200, 0));
    ASSERT_TRUE(raw.DecodeImage(out.data(), &size, 64, sample, 4));
    EXPECT_EQ(size, 48);
    EXPECT_EQ(out[0], 0x5A);

    // An open developer only takes the new colour temperature.
    ASSERT_TRUE(raw.Open(&type, sample, 4, 6500, 0));
    // Only setKelvin stores this value in the fake, so reading 6500 back proves that the second
    // opening took that path.
    unsigned char kelvin[4];
    last("kelvin", kelvin, 4);
    EXPECT_EQ(Word(kelvin, 0), 6500);

    // The size still holds 48 from the successful decode, so the check below shows that a failure
    // resets it.
    script("fail_develop", 7);
    EXPECT_FALSE(raw.DecodeImage(out.data(), &size, 64, sample, 4));
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(log.HasPart("sonycodecs::RawDecoder::DecodeImage - SonyRawDev::develop() failed"));
    EXPECT_TRUE(log.HasPart("error 7: fake raw error"));
}

// Opens the SR decoder once for each output form and compares the frame size and the record handed
// to Initialise. Two decoders are used in turn, as the form is fixed by Open.
TEST_F(SonyDecoders, SrFrameSizesAndParameterRecords)
{
    ASSERT_NE(script, nullptr);
    struct Case {
        bool rgb;
        int frameSize;
        int words[11];
    };
    // The sizes are 1920 x 1080 pixels at 6 bytes for RGB (three 16-bit samples) and at 4 bytes
    // for 4:2:2 (two 16-bit samples for each pixel on average).
    const Case cases[] = {
        {true, 12441600, {8, 0, 16, 3, 3, 1, 2, 0, -1, 1, 1}},
        {false, 8294400, {8, 0, 16, 2, 4, 1, 0, 2, -1, 1, 1}},
    };
    for (const Case& c : cases) {
        sonycodecs::SRDecoder sr;
        ASSERT_FALSE(sr.IsOpen());
        const unsigned char picture[8] = {1};
        ASSERT_TRUE(sr.Open(picture, 8, c.rgb));
        EXPECT_TRUE(sr.IsOpen());
        EXPECT_EQ(sr.FrameSize(), c.frameSize);
        unsigned char record[76];
        last("sr", record, sizeof record);
        for (int k = 0; k < 11; ++k)
            EXPECT_EQ(Word(record, 4 * k), c.words[k]) << k;
        // The eleven words cover bytes 0 to 43; this flag is a single byte further on, so it is
        // checked by itself.
        EXPECT_EQ(record[58], 1);
        // Sixteen bytes are enough because the fake writes no picture; the size reported is the
        // one worked out at Open.
        std::vector<unsigned char> out(16);
        int size = 0;
        ASSERT_TRUE(sr.DecodeImage(out.data(), &size, 16, picture, 8));
        EXPECT_EQ(size, c.frameSize);
    }
}

// Runs through the refusals in the order a caller could meet them: bad arguments, errors from the
// library, use before opening, and finally no library at all. One capture spans them all.
TEST_F(SonyDecoders, FailuresAreCleanAndLogged)
{
    ASSERT_NE(script, nullptr);
    QemLog::Capture log;
    {
        // The inner blocks end the life of these wrappers before the library paths change below.
        sonycodecs::RawDecoder raw;
        std::uint32_t type = 0;
        EXPECT_FALSE(raw.Open(&type, nullptr, 0, 5600, 0));
        EXPECT_TRUE(log.HasPart("sonycodecs::RawDecoder::Open - invalid parameter(s)"));
        script("fail_initialize", 3);
        const unsigned char sample[4] = {1};
        EXPECT_FALSE(raw.Open(&type, sample, 4, 5600, 0));
        EXPECT_TRUE(log.HasPart("sonycodecs::RawDecoder::Open - SonyRawDev::initialize() failed"));
        // fail_initialize is still set, but the bitstream type is asked for first, so this is the
        // failure that gets reported.
        script("fail_getBitstreamType", 4);
        EXPECT_FALSE(raw.Open(&type, sample, 4, 5600, 0));
        EXPECT_TRUE(log.HasPart("sonycodecs::RawDecoder::Open - SonyRawDev::getBitstreamType() failed"));
    }
    {
        sonycodecs::SRDecoder sr;
        int size = 0;
        EXPECT_FALSE(sr.Open(nullptr, 0, true));
        EXPECT_TRUE(log.HasPart("sonycodecs::SRDecoder::Open - !pFrame || filled <= 0"));
        const unsigned char picture[4] = {1};
        unsigned char out[4];
        // The arguments are valid here, so the refusal comes from the missing initialisation
        // alone.
        EXPECT_FALSE(sr.DecodeImage(out, &size, 4, picture, 4));
        EXPECT_TRUE(log.HasPart("sonycodecs::SRDecoder::DecodeImage - !mDecoder.IsInitialised()"));
        script("sr_fail_init", 9);
        EXPECT_FALSE(sr.Open(picture, 4, true));
        EXPECT_TRUE(log.HasPart("SRDecoder::Open - mDecoder.Initialise() failed"));
        EXPECT_TRUE(log.HasPart("error 9: fake sr error"));
        EXPECT_FALSE(sr.IsOpen());
    }

    // Without the libraries the wrappers report themselves absent.
    sonycodecs::SetRawLibraryPath("/nonexistent/libSonyRawDev.so");
    sonycodecs::SetSrLibraryPath("/nonexistent/libmp4decoder.so");
    // Constructed only now, after the paths were changed, because the library is looked up when a
    // wrapper is built.
    sonycodecs::RawDecoder raw;
    sonycodecs::SRDecoder sr;
    EXPECT_FALSE(raw.Available());
    EXPECT_FALSE(sr.Available());
    EXPECT_TRUE(log.HasPart("/nonexistent/libSonyRawDev.so not available"));
    std::uint32_t type = 0;
    const unsigned char sample[4] = {1};
    // With a valid sample and size, the only reason left to fail is the absent library.
    EXPECT_FALSE(raw.Open(&type, sample, 4, 5600, 0));
    EXPECT_FALSE(sr.Open(sample, 4, false));
    EXPECT_TRUE(log.HasPart("sonycodecs::RawDecoder::Open - SonyRawDev not available"));
    EXPECT_TRUE(log.HasPart("sonycodecs::SRDecoder::Open - CDecoderMP4_API not available"));
}
