/*
 * Tests the x264 settings, the frame sizing tables and the video encoder, going from plain lookups
 * to real streams. The settings tests turn an X264Request into X264Settings and compare its fields
 * and dictionary entries, then the names that FFmpeg is given. The encoder tests change some
 * fields of a record, call Init and check the context, or pass pictures through EncodeAll, which
 * fetches coded frames as they become ready and drains the rest. Streams are judged from outside:
 * X264Options reads back the settings x264 wrote into them, and DecodeCentreLuma decodes them for
 * comparison with the source pictures.
 */
#include "omek/codec/VideoEncoder.h"
#include "omek/codec/X264Settings.h"
#include "omek/codec/tests/MediaProbe.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <fstream>
#include <vector>

namespace {

using namespace avstreamcodec;
using codectest::X264Options;

// ---------------------------------------------------------------------------
// The x264 settings.

TEST(X264Settings, SpeedPresetTable)
{
    // The rows fill these fields by position, so a field added or moved here changes the meaning
    // of the values in the whole table. The three strings at the end are compared with dictionary
    // entries, the other values with plain members of the settings.
    struct Row {
        int meMethod, subpel, range, sceneCut, bStrategy, maxB, refs, trellis, coder;
        bool loopFilter;
        const char *directPred, *lookahead, *name;
    };
    const Row rows[] = {
        {5, 0, 16, 0, 0, 0, 1, 0, 0, false, "1", "0", "ultrafast"},
        {5, 1, 16, 40, 1, 3, 1, 0, 1, true, "1", "0", "superfast"},
        {7, 2, 16, 40, 1, 3, 1, 0, 1, true, "1", "10", "veryfast"},
        {7, 4, 16, 40, 1, 3, 2, 1, 1, true, "1", "20", "faster"},
        {7, 6, 16, 40, 1, 3, 2, 1, 1, true, "1", "30", "fast"},
        {7, 7, 16, 40, 1, 3, 3, 1, 1, true, "1", "40", "medium"},
        {8, 8, 16, 40, 2, 3, 5, 1, 1, true, "3", "50", "slow"},
        {8, 9, 16, 40, 2, 3, 8, 2, 1, true, "3", "60", "slower"},
        {2, 10, 24, 40, 2, 8, 16, 2, 1, true, "3", "60", "veryslow"},
        {9, 10, 24, 40, 2, 16, 16, 2, 1, true, "3", "60", "placebo"},
    };
    // Runs one step past both ends of the table: -1 and 10 name no preset and must give the values
    // of row 5, "medium".
    for (int preset = -1; preset <= 10; ++preset) {
        X264Request request;
        request.speedPreset = preset;
        const X264Settings s = BuildX264Settings(request, X264Settings());
        const Row& r = rows[preset >= 0 && preset <= 9 ? preset : 5];
        SCOPED_TRACE(preset);
        EXPECT_EQ(s.meCmp, 256);
        EXPECT_EQ(s.meMethod, r.meMethod);
        EXPECT_EQ(s.meSubpelQuality, r.subpel);
        EXPECT_EQ(s.meRange, r.range);
        EXPECT_EQ(s.sceneCut, r.sceneCut);
        EXPECT_EQ(s.bFrameStrategy, r.bStrategy);
        EXPECT_EQ(s.maxBFrames, r.maxB);
        EXPECT_EQ(s.refs, r.refs);
        EXPECT_EQ(s.trellis, r.trellis);
        EXPECT_EQ(s.coder, r.coder);
        EXPECT_EQ(s.loopFilter, r.loopFilter);
        EXPECT_EQ(s.Entry("direct-pred"), r.directPred);
        EXPECT_EQ(s.Entry("rc-lookahead"), r.lookahead);
        EXPECT_EQ(s.Entry("preset"), r.name);
    }
}

TEST(X264Settings, RateControlProfileAndLevel)
{
    struct Row {
        int mode;
        const char* crf;  // null: no entry
        const char* qp;
        float qcompress;
    };
    // The request carries the same crf text in each row, but only mode 1 passes it on. Modes 0 and
    // 3 write "-1" and "0" in its place, and mode 2 has no crf entry and sets the quantiser to 21
    // instead.
    const Row rows[] = {
        {0, "-1", "-1", 0.0f}, {1, "23.500000", "-1", 0.6f}, {2, nullptr, "21", 1.0f}, {3, "0", "-1", 0.6f}};
    for (const Row& r : rows) {
        X264Request request;
        request.rateMode = r.mode;
        request.crf = "23.500000";
        const X264Settings s = BuildX264Settings(request, X264Settings());
        SCOPED_TRACE(r.mode);
        // Entry gives an empty text for a key that is absent, so the keys themselves are searched
        // to prove that mode 2 leaves crf out.
        bool hasCrf = false;
        for (const auto& entry : s.dictionary)
            hasCrf = hasCrf || entry.first == "crf";
        EXPECT_EQ(hasCrf, r.crf != nullptr);
        if (r.crf) {
            EXPECT_EQ(s.Entry("crf"), r.crf);
        }
        EXPECT_EQ(s.Entry("qp"), r.qp);
        EXPECT_FLOAT_EQ(s.qcompress, r.qcompress);
    }

    // The order of the entries is the encoder's.
    X264Request request;
    request.speedPreset = 2;
    request.profile = "high422";
    request.levelIndex = 1;
    const X264Settings s = BuildX264Settings(request, X264Settings());
    std::vector<std::string> keys;
    for (const auto& entry : s.dictionary)
        keys.push_back(entry.first);
    // The dictionary is a sequence of pairs, so the order can be checked: the speed preset's
    // entries, then rate control, then profile and level. There is no "x264opts" key, because
    // nothing in this request produces an option text.
    EXPECT_EQ(keys, (std::vector<std::string>{"direct-pred", "rc-lookahead", "preset", "crf", "qp", "profile", "level"}));
    EXPECT_EQ(s.Entry("level"), "1b");
    // The index is a position in a list of 17 names, not a level number: 0 is "1.0", 1 is "1b", 5
    // is "2.0" and 16 is "5.2". Outside 0 to 16 the result is null, which has to be tested before
    // a string is made from it.
    for (int index : {-1, 17, 30})
        EXPECT_EQ(X264LevelName(index), nullptr);
    EXPECT_STREQ(X264LevelName(0), "1.0");
    EXPECT_STREQ(X264LevelName(16), "5.2");
}

TEST(X264Settings, OptionTexts)
{
    // The option text is compared as a whole, so order and separators count. The pieces that
    // follow another option begin with their own colon.
    const std::string bd = "bluray-compat=1:vbv-maxrate=40000:vbv-bufsize=30000:slices=4:force-cfr=1";
    const std::string hd = ":colorprim=bt709:transfer=bt709:colormatrix=bt709";
    const std::string pal = ":colorprim=bt470bg:transfer=bt470bg:colormatrix=bt470bg";
    const std::string ntsc = ":colorprim=smpte170m:transfer=smpte170m:colormatrix=smpte170m";
    const std::string xavc = ":colorprim=bt709:transfer=bt709:colormatrix=bt709:slices=8:ref=0:bframes=0";
    struct Row {
        int videoPreset, height;
        double rate;
        bool interlaced;
        int fullRange, bitRate, maxBitRate;
        std::string text;  // "" : no "x264opts" entry
    };
    // With preset 10 the height picks the colour text, then rate and scan add flags: 25
    // progressive frames give fake-interlaced at 1080 and 576 lines but pulldown=double at 720,
    // and 480 lines at 23.976 get both pulldown=32 and fake-interlaced. Types 11 to 20 differ in
    // the class name and, for 20, in annexb=0. Preset 21 adds nothing of its own, so its rows show
    // the full range, tolerance and interlaced options alone.
    const Row rows[] = {
        {10, 1080, 25.0, true, 2, 0, -1, bd + hd + ":tff=1:interlaced=1"},
        {10, 1080, 25.0, false, 2, 0, -1, bd + hd + ":fake-interlaced=1"},
        {10, 1080, 23.976, false, 2, 0, -1, bd + hd},
        {10, 720, 25.0, false, 2, 0, -1, bd + hd + ":pulldown=double"},
        {10, 720, 50.0, false, 2, 0, -1, bd + hd},
        {10, 576, 25.0, false, 2, 0, -1, bd + pal + ":fake-interlaced=1"},
        {10, 576, 25.0, true, 2, 0, -1, bd + pal + ":tff=1:interlaced=1"},
        {10, 480, 23.976, false, 2, 0, -1, bd + ntsc + ":pulldown=32:fake-interlaced=1"},
        {10, 480, 29.97, false, 2, 0, -1, bd + ntsc},
        {11, 1080, 25.0, false, 2, 0, -1, "xavc-format=xavci50" + xavc + ":annexb=1:scenecut=0"},
        {13, 1080, 25.0, false, 2, 0, -1, "xavc-format=xavci200" + xavc + ":annexb=1:scenecut=0"},
        {17, 2160, 25.0, false, 2, 0, -1, "xavc-format=xavci4kvbr" + xavc + ":annexb=1:scenecut=0"},
        {18, 2160, 25.0, false, 2, 0, -1, "xavc-format=xavci4kcbg" + xavc + ":annexb=1:scenecut=0"},
        {20, 1080, 25.0, false, 2, 0, -1, "xavc-format=xavcim4" + xavc + ":annexb=0:scenecut=0"},
        {21, 1080, 25.0, false, 2, 0, -1, ""},
        {21, 1080, 25.0, false, 0, 0, -1, "fullrange=on"},
        {21, 1080, 25.0, false, 1, 0, -1, "fullrange=off"},
        {21, 1080, 25.0, false, 7, 0, -1, "fullrange=off"},
        {21, 1080, 25.0, false, 2, 8000, 12000, "ratetol=1.5"},
        {21, 1080, 25.0, false, 2, 8000, 0, ""},
        {21, 1080, 25.0, true, 0, 3000, 10000, "fullrange=on:ratetol=3.3:interlaced=1"},
    };
    for (const Row& r : rows) {
        X264Request request;
        request.videoPreset = r.videoPreset;
        request.height = r.height;
        request.frameRate = r.rate;
        request.interlaced = r.interlaced;
        // 0 gives "fullrange=on", 2 leaves the option out, and the other values tried, 1 and 7,
        // give "fullrange=off".
        request.fullRange = r.fullRange;
        request.bitRate = r.bitRate;
        // The tolerance is the maximum rate over the bit rate, written with one decimal: 12000 /
        // 8000 gives 1.5 and 10000 / 3000 gives 3.3. A maximum of 0 leaves the option out, as does
        // the pair 0 and -1 in the other rows.
        request.maxBitRate = r.maxBitRate;
        // Index 5 is level "2.0", which differs from the "4.1" of preset 10, so the checks below
        // can tell which of the two was used.
        request.levelIndex = 5;
        const X264Settings s = BuildX264Settings(request, X264Settings());
        SCOPED_TRACE(r.text);
        EXPECT_EQ(s.Entry("x264opts"), r.text);
        if (r.videoPreset == 10) {
            EXPECT_EQ(s.Entry("tune"), "film");
            EXPECT_EQ(s.Entry("level"), "4.1");  // replaces the record's level
            EXPECT_EQ(s.slices, 4);
        } else {
            EXPECT_EQ(s.Entry("level"), "2.0");
        }
    }
    // The entropy coder of the XAVC types: CABAC for 11, CAVLC for 12..19,
    // the speed preset's for 20.
    for (int type = 11; type <= 20; ++type) {
        // Ultrafast on its own gives coder 0, so the 1 expected for type 11 can come only from the
        // type. For type 20 the 0 is the speed preset's own value.
        X264Request request;
        request.videoPreset = type;
        request.speedPreset = 0;  // ultrafast: CAVLC
        EXPECT_EQ(BuildX264Settings(request, X264Settings()).coder, type == 11 ? 1 : 0) << type;
    }
    // The media encoder's request leaves out "fullrange" and "interlaced=1".
    X264Request media;
    // With fullRange 0 and interlaced true, the two options would appear if these flags were left
    // on. Nothing else in the request asks for an option, so the entry is missing altogether.
    media.fullRangeOption = false;
    media.interlacedOption = false;
    media.fullRange = 0;
    media.interlaced = true;
    EXPECT_EQ(BuildX264Settings(media, X264Settings()).Entry("x264opts"), "");
}

TEST(X264Settings, FfmpegMapping)
{
    // FFmpeg 5.1 takes the former context fields as libx264 options and
    // knows no "xavc-format": every XAVC class is intra-only.
    X264Request request;
    // Speed preset and type disagree about the entropy coder here: preset 9 sets 1 and type 12
    // sets 0. The "coder" entry below shows that the type wins.
    request.speedPreset = 9;
    request.videoPreset = 12;
    request.profile = "high422";
    const X264Settings s = BuildX264Settings(request, X264Settings());
    const auto mapped = MappedX264Dictionary(s);
    // A fatal check, because the lines below index the first four entries.
    ASSERT_GE(mapped.size(), 4u);
    // The fields that became options come first and in a fixed order, with their numbers turned
    // into text: search method 9 becomes "tesa".
    EXPECT_EQ(mapped[0], (std::pair<std::string, std::string>{"motion-est", "tesa"}));
    EXPECT_EQ(mapped[1], (std::pair<std::string, std::string>{"sc_threshold", "40"}));
    EXPECT_EQ(mapped[2], (std::pair<std::string, std::string>{"b_strategy", "2"}));
    EXPECT_EQ(mapped[3], (std::pair<std::string, std::string>{"coder", "0"}));
    EXPECT_EQ(mapped.back().first, "x264opts");
    // The class name gives way to keyint=1 at the same place in the text, which makes each picture
    // a key picture. The options after it are kept in their order.
    EXPECT_EQ(mapped.back().second, "keyint=1:colorprim=bt709:transfer=bt709:colormatrix=bt709:slices=8:ref=0:"
                                    "bframes=0:annexb=1:scenecut=0");
    const std::pair<int, const char*> methods[] = {{2, "esa"}, {5, "dia"}, {7, "hex"}, {8, "umh"}, {9, "tesa"}};
    for (const auto& m : methods) {
        // A record with nothing but the search method set is enough, since "motion-est" is the
        // first entry here as it is for the full request above.
        X264Settings t;
        t.meMethod = m.first;
        EXPECT_EQ(MappedX264Dictionary(t)[0].second, m.second);
    }
    // The empty item between the two colons is dropped, and keyint=1 takes the place of the class
    // name between a and b. As with type 12 above, which class it was does not affect the result.
    EXPECT_EQ(MapX264OptionText("a=1::xavc-format=xavcim4:b=2"), "a=1:keyint=1:b=2");
}

// ---------------------------------------------------------------------------
// Sizing tables.

TEST(VideoEncoderTables, XavcPresetIndex)
{
    struct Row {
        int pixel;
        double rate;
        int height;
        bool progressive;
        int index;
    };
    // 36 is the result when no preset fits. The rate has to be one that is known: 23.976, 29.97
    // and 59.94 match, while 23.9, 24.0, 30.0 and 60.0 give 36, and so do 576 lines and pixel kind
    // 144. For kind 168 with 720 lines at 59.94 the scan makes no difference: both rows give 29.
    const Row rows[] = {
        {142, 23.976, 1080, true, 10}, {142, 23.976, 720, true, 15},  {143, 23.976, 1080, false, 0},
        {168, 23.976, 720, false, 25}, {142, 25.0, 720, true, 16},    {142, 25.0, 1080, true, 11},
        {142, 25.0, 1080, false, 13},  {143, 25.0, 1080, false, 3},   {143, 25.0, 1080, true, 1},
        {168, 25.0, 720, false, 26},   {168, 25.0, 1080, false, 23},  {142, 29.97, 720, true, 17},
        {143, 29.97, 1080, true, 2},   {143, 29.97, 1080, false, 4},  {168, 29.97, 1080, true, 22},
        {142, 50.0, 1080, false, 30},  {143, 50.0, 720, true, 8},     {168, 50.0, 1080, true, 34},
        {142, 59.94, 720, true, 19},   {143, 59.94, 1080, true, 33},  {168, 59.94, 720, false, 29},
        {168, 59.94, 720, true, 29},   {143, 24.0, 1080, true, 36},   {143, 30.0, 1080, true, 36},
        {143, 60.0, 720, true, 36},    {143, 25.0, 576, false, 36},   {144, 25.0, 1080, true, 36},
        {168, 23.9, 1080, true, 36},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GetXavcPresetIndex(r.pixel, r.rate, r.height, r.progressive), r.index)
            << r.pixel << " " << r.rate << " " << r.height << " " << r.progressive;
}

TEST(VideoEncoderTables, AvcIntraFrameSizes)
{
    // The kind is the index, so the order matters. In each group of ten the second five sizes are
    // half of the first five: kind 5 is 472064 / 2 = 236032 and kind 16 is 280576 / 2 = 140288.
    const int sizes[] = {472064, 568320, 472064, 568320, 472064, 236032, 284160, 236032, 284160, 236032,
                         232448, 280576, 232448, 280576, 232448, 116224, 140288, 116224, 140288, 116224};
    for (int kind = 0; kind < 20; ++kind)
        EXPECT_EQ(avcintra::GetFrameSizeForFormat(kind), sizes[kind]) << kind;
    // The kinds just outside 0 to 19 give -1, which cannot be a size, so a caller has to test for
    // it before using the result as a byte count.
    EXPECT_EQ(avcintra::GetFrameSizeForFormat(-1), -1);
    EXPECT_EQ(avcintra::GetFrameSizeForFormat(20), -1);
}

// ---------------------------------------------------------------------------
// The encoder.

VideoEncoderParams SmallH264(int width = 176, int height = 144)
{
    // Fields not set here keep the defaults of the record. Speed preset 0 is ultrafast, which
    // keeps the tests quick but also turns off B-frames, CABAC and the loop filter, so a test that
    // depends on those has to choose another preset.
    VideoEncoderParams p;
    p.codecKind = VIDEO_CODEC_H264;
    p.width = width;
    p.height = height;
    p.frameRate = 25.0;
    p.inputPixelKind = VIDEO_PIXEL_UYVY;
    p.speedPreset = 0;
    return p;
}

// Encodes count pictures and drains: the coded frames in output order.
struct Coded {
    // The three vectors grow together, so one index means the same coded frame in each. The size
    // of a frame includes its padding, which is the last pads[i] bytes of it.
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<int> pads;
    std::vector<int> types;
};

// The capacity has to cover the largest coded frame with its padding. If it does not,
// GetCodedFrame fails and sets the size to 0, so the test fails and an empty frame is collected.
Coded EncodeAll(VideoEncoder& encoder, const std::vector<std::vector<std::uint8_t>>& pictures, int capacity)
{
    Coded coded;
    std::vector<std::uint8_t> buffer(static_cast<size_t>(capacity));
    // One buffer serves for the whole run, so the bytes are copied out before the next frame
    // overwrites them.
    auto take = [&] {
        int size = 0, pad = 0, type = 0;
        EXPECT_TRUE(encoder.GetCodedFrame(capacity, buffer.data(), &size, &pad, &type)) << encoder.GetErrorString();
        coded.frames.emplace_back(buffer.begin(), buffer.begin() + size);
        coded.pads.push_back(pad);
        coded.types.push_back(type);
    };
    for (size_t n = 0; n < pictures.size(); ++n) {
        // The picture number is the time stamp, so the stamps rise by one. The flag may stay false
        // for the first pictures while the encoder holds them for lookahead or B-frames; they come
        // out in the drain below. The check is an EXPECT because a fatal assertion cannot be used
        // in a function that returns a value.
        bool got = false;
        EXPECT_TRUE(encoder.EncodeFrame(static_cast<int>(pictures[n].size()), pictures[n].data(),
                                        static_cast<std::int64_t>(n), &got))
            << encoder.GetErrorString();
        if (got)
            take();
    }
    // Each true result stands for one frame that is ready, so it is fetched before the next call.
    while (encoder.EncodeDelayed())
        take();
    // The loop also ends if draining fails, so the error code is what shows that the encoder was
    // really empty.
    EXPECT_EQ(encoder.GetLastError(), ERR_NO_DATA);
    return coded;
}

// X264Options searches for the settings text in a stream, so it gets the frames joined and the
// tests need not know which of them carries it.
std::vector<std::uint8_t> Joined(const Coded& coded)
{
    std::vector<std::uint8_t> all;
    for (const auto& f : coded.frames)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

TEST(VideoEncoder, InitRefusesBadRecords)
{
    struct Row {
        const char* what;
        // A plain function pointer is enough because the lambdas in the rows capture nothing.
        void (*change)(VideoEncoderParams&);
        int error;
    };
    // Each row spoils one aspect of the small H.264 record that other tests start successfully, so
    // the expected error can be tied to that change.
    const Row rows[] = {
        {"frame rate 0", [](VideoEncoderParams& p) { p.frameRate = 0.0; }, ERR_AV_PARAMETERS},
        {"width 0", [](VideoEncoderParams& p) { p.width = 0; }, ERR_AV_PARAMETERS},
        {"negative quality", [](VideoEncoderParams& p) { p.quality = -1.0; }, ERR_AV_PARAMETERS},
        {"bit rate mode without a rate",
         [](VideoEncoderParams& p) {
             p.rateControl = 0;
             p.bitRate = 0;
         },
         ERR_AV_PARAMETERS},
        {"input kind 5", [](VideoEncoderParams& p) { p.inputPixelKind = VIDEO_PIXEL_YUV422P10_BE32; }, ERR_PIXEL_FORMAT},
        {"codec kind 3", [](VideoEncoderParams& p) { p.codecKind = 3; }, ERR_UNKNOWN_CODEC},
        {"profile 9", [](VideoEncoderParams& p) { p.profile = 9; }, ERR_PROFILE},
        {"XAVC 50 at 1920 x 1080",
         [](VideoEncoderParams& p) {
             // Type 11 takes 1440 x 1080 in the limits test further down, so here it is the full
             // width that is refused.
             p.videoPreset = 11;
             p.width = 1920;
             p.height = 1080;
         },
         ERR_VIDEO_SIZE},
        {"XAVC 4K at 2048 x 2160",
         [](VideoEncoderParams& p) {
             p.videoPreset = 16;
             p.width = 2048;
             p.height = 2160;
         },
         ERR_VIDEO_SIZE},
        {"XAVC 100 at 720 lines and 29.97 frames/s",
         [](VideoEncoderParams& p) {
             // The raster is not the problem: type 12 accepts 1280 x 720 at 59.94 in the limits
             // test further down. It is refused for its combination with this rate, hence the
             // frame rate error and not the size error.
             p.videoPreset = 12;
             p.width = 1280;
             p.height = 720;
             p.frameRate = 29.97;
         },
         ERR_FRAME_RATE},
    };
    for (const Row& r : rows) {
        // Declared before the encoder and once per row, so it is in place when Init logs its
        // refusal.
        QemLog::Capture capture;
        VideoEncoder encoder(1, false);
        VideoEncoderParams p = SmallH264();
        r.change(p);
        EXPECT_FALSE(encoder.Init(p)) << r.what;
        EXPECT_EQ(encoder.GetLastError(), r.error) << r.what;
        // A refused record must leave no context behind for a caller to use by mistake.
        EXPECT_EQ(encoder.GetContext(), nullptr) << r.what;
        EXPECT_TRUE(capture.HasPart("vrel/omek/ffavstream_codec: avstreamcodec::VideoEncoder::Init - ")) << r.what;
    }
    VideoEncoder idle(1, false);
    EXPECT_EQ(idle.GetLastError(), ERR_NOT_STARTED);
    // Starts as true, so the check for false proves that EncodeFrame writes the flag even when it
    // refuses the call.
    bool got = true;
    const std::uint8_t byte = 0;
    EXPECT_FALSE(idle.EncodeFrame(1, &byte, 0, &got));
    EXPECT_FALSE(got);
    EXPECT_EQ(idle.GetLastError(), ERR_NOT_STARTED);
}

TEST(VideoEncoder, FrameRatesBecomeTimeBases)
{
    // A rounded rate such as 29.97 has to become the exact fraction 30000 / 1001, and the time
    // base is its inverse. A time base made from the rounded number would drift against the real
    // picture times.
    const std::pair<double, AVRational> rows[] = {
        {25.0, {1, 25}}, {29.97, {1001, 30000}}, {59.94, {1001, 60000}}, {23.976, {1001, 24000}}, {50.0, {1, 50}}};
    for (const auto& r : rows) {
        VideoEncoder encoder(1, false);
        VideoEncoderParams p = SmallH264();
        p.frameRate = r.first;
        ASSERT_TRUE(encoder.Init(p)) << encoder.GetErrorString();
        EXPECT_EQ(encoder.GetContext()->time_base.num, r.second.num) << r.first;
        EXPECT_EQ(encoder.GetContext()->time_base.den, r.second.den) << r.first;
        // Init also puts the exact rate back into its record: 29.97 becomes 30000 / 1001, about
        // 29.97003, and this comparison is strict enough to tell the two apart. Without the cast
        // the division would be done in integers and give 29.
        EXPECT_DOUBLE_EQ(encoder.GetParams().frameRate, static_cast<double>(r.second.den) / r.second.num);
    }
}

TEST(VideoEncoder, SettingsReachX264)
{
    // Medium preset, high profile, constant rate factor 23: x264 writes the
    // settings it ran with into the stream.
    VideoEncoder encoder(1, false);
    VideoEncoderParams p = SmallH264();
    p.speedPreset = 5;
    p.profile = 4;
    p.rateControl = 1;
    p.quality = 23.0;
    p.levelIndex = 8;  // "3.0"
    // x264 cuts the lookahead down to the key-frame interval, so an interval of 50 leaves the 40
    // pictures of the medium preset as they are.
    p.gopSize = 50;
    ASSERT_TRUE(encoder.Init(p)) << encoder.GetErrorString();
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int n = 0; n < 8; ++n)
        pictures.push_back(codectest::UyvyPicture(176, 144, n));
    const Coded coded = EncodeAll(encoder, pictures, 176 * 144 * 2);
    ASSERT_EQ(coded.frames.size(), 8u);
    const auto options = X264Options(Joined(coded));
    ASSERT_FALSE(options.empty());
    // Most of these values are row 5 of the speed preset table, now in x264's own words: search
    // method 7 is "hex" and coder 1 is cabac=1. The crf and qcomp values belong to rate mode 1,
    // and keyint is the group size set above.
    EXPECT_EQ(options.at("me"), "hex");
    EXPECT_EQ(options.at("subme"), "7");
    EXPECT_EQ(options.at("me_range"), "16");
    EXPECT_EQ(options.at("chroma_me"), "1");
    EXPECT_EQ(options.at("ref"), "3");
    EXPECT_EQ(options.at("trellis"), "1");
    EXPECT_EQ(options.at("cabac"), "1");
    EXPECT_EQ(options.at("bframes"), "3");
    EXPECT_EQ(options.at("b_adapt"), "1");
    EXPECT_EQ(options.at("direct"), "1");
    EXPECT_EQ(options.at("scenecut"), "40");
    EXPECT_EQ(options.at("rc_lookahead"), "40");
    EXPECT_EQ(options.at("rc"), "crf");
    EXPECT_EQ(options.at("crf"), "23.0");
    EXPECT_EQ(options.at("qcomp"), "0.60");
    EXPECT_EQ(options.at("qpmin"), "8");
    EXPECT_EQ(options.at("ip_ratio"), "1.43");
    EXPECT_EQ(options.at("keyint"), "50");
    // The text goes on with the two filter offsets, which are not tested here, so only the on/off
    // digit is compared.
    EXPECT_EQ(options.at("deblock").substr(0, 1), "1");

    std::string profile;
    const auto lumas = codectest::DecodeCentreLuma(AV_CODEC_ID_H264, coded.frames, &profile);
    EXPECT_EQ(profile, "High");
    // A full count shows that the drain lost no picture. Comparing by index then shows that the
    // pictures come back in display order despite the B-frames; the margin of 3 allows for lossy
    // coding.
    ASSERT_EQ(lumas.size(), 8u);
    for (int n = 0; n < 8; ++n)
        EXPECT_NEAR(lumas[static_cast<size_t>(n)], codectest::PictureLuma(n), 3) << n;

    // Baseline, ultrafast, bit rate with a tolerance: no B-frames, CAVLC, no
    // loop filter, the tolerance as the ratio of the rates.
    VideoEncoder baseline(1, false);
    VideoEncoderParams b = SmallH264();
    b.profile = 1;
    // The Baseline profile allows no B-frames, so this request for two must not reach x264.
    b.maxBFrames = 2;
    b.rateControl = 0;
    b.bitRate = 400;
    b.maxBitRate = 600;
    ASSERT_TRUE(baseline.Init(b)) << baseline.GetErrorString();
    const Coded bc = EncodeAll(baseline, {pictures.begin(), pictures.begin() + 3}, 176 * 144 * 2);
    const auto bo = X264Options(Joined(bc));
    EXPECT_EQ(bo.at("bframes"), "0");
    EXPECT_EQ(bo.at("cabac"), "0");
    EXPECT_EQ(bo.at("me"), "dia");
    EXPECT_EQ(bo.at("subme"), "0");
    EXPECT_EQ(bo.at("deblock").substr(0, 1), "0");
    EXPECT_EQ(bo.at("rc"), "abr");
    EXPECT_EQ(bo.at("bitrate"), "400");
    EXPECT_EQ(bo.at("ratetol"), "1.5");
    codectest::DecodeCentreLuma(AV_CODEC_ID_H264, bc.frames, &profile);
    EXPECT_EQ(profile, "Constrained Baseline");
}

TEST(VideoEncoder, TenBitProfilesFromV210AndYuv)
{
    struct Row {
        int profile, pixelKind;
        const char *profileName, *pixelFormat;
    };
    // The profile, not the input, decides the coded format: the same V210 input ends as 4:2:2 or
    // 4:2:0 and in 10 or 8 bits, and in the last row 8-bit 4:2:0 input is raised to 10-bit 4:2:2.
    const Row rows[] = {
        {8, VIDEO_PIXEL_V210, "High 4:2:2 Intra", "yuv422p10le"},
        {6, VIDEO_PIXEL_V210, "High 10 Intra", "yuv420p10le"},
        {4, VIDEO_PIXEL_V210, "High", "yuv420p"},
        {7, VIDEO_PIXEL_YUV420P, "High 4:2:2 Intra", "yuv422p10le"},
    };
    const int w = 128, h = 96;
    for (const Row& r : rows) {
        VideoEncoder encoder(2, false);
        VideoEncoderParams p = SmallH264(w, h);
        p.profile = r.profile;
        p.inputPixelKind = r.pixelKind;
        // A group of one makes each picture a key picture. That is why the decoder reports the
        // Intra variants of the 10-bit profiles and why the picture types are expected to be I.
        p.gopSize = 1;
        p.speedPreset = 2;  // CABAC and 8x8 transforms: x264 needs the high profiles
        ASSERT_TRUE(encoder.Init(p)) << r.profileName << " " << encoder.GetErrorString();
        std::vector<std::vector<std::uint8_t>> pictures;
        for (int n = 0; n < 3; ++n)
            pictures.push_back(r.pixelKind == VIDEO_PIXEL_V210 ? codectest::V210Picture(w, h, n)
                                                               : codectest::Yuv420pPicture(w, h, n));
        // Four bytes per pixel is more than the raw V210 picture takes, which leaves ample room
        // for the coded frame.
        const Coded coded = EncodeAll(encoder, pictures, w * h * 4);
        std::string profile, format;
        const auto lumas = codectest::DecodeCentreLuma(AV_CODEC_ID_H264, coded.frames, &profile, &format);
        EXPECT_EQ(profile, r.profileName);
        EXPECT_EQ(format, r.pixelFormat);
        ASSERT_EQ(lumas.size(), 3u) << r.profileName;
        for (int n = 0; n < 3; ++n)
            EXPECT_NEAR(lumas[static_cast<size_t>(n)], codectest::PictureLuma(n), 3) << r.profileName;
        for (int type : coded.types)
            EXPECT_EQ(type, AV_PICTURE_TYPE_I);
    }
    // A V210 picture shorter than its raster is refused, not over-read.
    VideoEncoder encoder(1, false);
    VideoEncoderParams p = SmallH264(w, h);
    p.inputPixelKind = VIDEO_PIXEL_V210;
    ASSERT_TRUE(encoder.Init(p));
    const auto picture = codectest::V210Picture(w, h, 0);
    bool got = false;
    EXPECT_FALSE(encoder.EncodeFrame(static_cast<int>(picture.size()) - 1, picture.data(), 0, &got));
    EXPECT_EQ(encoder.GetLastError(), ERR_AV_PARAMETERS);
    // So is a UYVY picture that the scaler would read past.
    VideoEncoder scaled(1, false);
    ASSERT_TRUE(scaled.Init(SmallH264(w, h)));
    const auto uyvy = codectest::UyvyPicture(w, h, 0);
    EXPECT_FALSE(scaled.EncodeFrame(static_cast<int>(uyvy.size()) / 2, uyvy.data(), 0, &got));
    EXPECT_EQ(scaled.GetLastError(), ERR_AV_PARAMETERS);
}

TEST(VideoEncoder, OtherCodecsAndTheCallersBuffer)
{
    for (int kind : {VIDEO_CODEC_MPEG2, VIDEO_CODEC_MPEG4}) {
        VideoEncoder encoder(1, false);
        VideoEncoderParams p = SmallH264();
        p.codecKind = kind;
        p.rateControl = 0;
        p.bitRate = 2000;
        ASSERT_TRUE(encoder.Init(p)) << encoder.GetErrorString();
        // The record sets no group size, so these are defaults, and they differ by codec.
        EXPECT_EQ(encoder.GetContext()->gop_size, kind == VIDEO_CODEC_MPEG2 ? 12 : 25);
        std::vector<std::vector<std::uint8_t>> pictures;
        for (int n = 0; n < 4; ++n)
            pictures.push_back(codectest::UyvyPicture(176, 144, n));
        const Coded coded = EncodeAll(encoder, pictures, 176 * 144 * 2);
        const auto lumas = codectest::DecodeCentreLuma(kind == VIDEO_CODEC_MPEG2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG4,
                                                       coded.frames);
        ASSERT_EQ(lumas.size(), 4u) << kind;
        for (int n = 0; n < 4; ++n)
            EXPECT_NEAR(lumas[static_cast<size_t>(n)], codectest::PictureLuma(n), 4) << kind;
    }

    // A capacity one byte smaller than the coded frame: error 21.
    VideoEncoder encoder(1, false);
    VideoEncoderParams p = SmallH264();
    p.gopSize = 1;
    ASSERT_TRUE(encoder.Init(p));
    const auto picture = codectest::UyvyPicture(176, 144, 0);
    bool got = false;
    ASSERT_TRUE(encoder.EncodeFrame(static_cast<int>(picture.size()), picture.data(), 0, &got));
    // The encoder may still be holding the picture. Draining it makes the coded frame ready, which
    // GetCodedFrame needs.
    if (!got) {
        ASSERT_TRUE(encoder.EncodeDelayed());
    }
    std::vector<std::uint8_t> buffer(picture.size());
    // The size is known only from a copy: take it once from a twin encoder.
    VideoEncoder twin(1, false);
    // The twin gets the same record and the same picture, so its coded size is also that of the
    // first encoder. That makes size - 1 one byte too small, not merely some small number.
    ASSERT_TRUE(twin.Init(p));
    ASSERT_TRUE(twin.EncodeFrame(static_cast<int>(picture.size()), picture.data(), 0, &got));
    if (!got) {
        ASSERT_TRUE(twin.EncodeDelayed());
    }
    int size = 0, pad = 0, type = 0;
    ASSERT_TRUE(twin.GetCodedFrame(static_cast<int>(buffer.size()), buffer.data(), &size, &pad, &type));
    // The capacity is worked out before the call, so the write through &size cannot change it. On
    // failure the size becomes 0, which keeps a caller from taking the old size for valid data.
    EXPECT_FALSE(encoder.GetCodedFrame(size - 1, buffer.data(), &size, &pad, &type));
    EXPECT_EQ(encoder.GetLastError(), ERR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 0);
}

TEST(VideoEncoder, XavcClass200PadsEveryFrameToItsLimit)
{
    VideoEncoder encoder(2, true);
    VideoEncoderParams p;
    p.videoPreset = 13;
    p.width = 1920;
    p.height = 1080;
    p.frameRate = 25.0;
    p.inputPixelKind = VIDEO_PIXEL_V210;
    ASSERT_TRUE(encoder.Init(p)) << encoder.GetErrorString();
    EXPECT_TRUE(encoder.IsXavc());
    EXPECT_TRUE(encoder.GetPadToLimit());
    EXPECT_EQ(encoder.GetFrameSizeLimit(), 1144320);
    // Rate control follows from the frame limit. The buffer holds one frame of the largest size,
    // 1144320 * 8 = 9154560 bits, and 25 of them a second make the maximum rate of 228864000
    // bit/s.
    const AVCodecContext* c = encoder.GetContext();
    EXPECT_EQ(c->rc_buffer_size, 1144320 * 8);
    EXPECT_EQ(c->rc_max_rate, 1144320LL * 8 * 25);
    EXPECT_EQ(c->bit_rate, c->rc_max_rate);
    EXPECT_EQ(c->gop_size, 1);
    EXPECT_EQ(c->slices, 8);
    EXPECT_EQ(c->thread_count, 8);
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int n = 0; n < 2; ++n)
        pictures.push_back(codectest::V210Picture(1920, 1080, n));
    // The capacity is the frame limit itself, so a frame even one byte longer would make
    // GetCodedFrame fail.
    const Coded coded = EncodeAll(encoder, pictures, 1144320);
    ASSERT_EQ(coded.frames.size(), 2u);
    for (size_t i = 0; i < coded.frames.size(); ++i) {
        const auto& f = coded.frames[i];
        ASSERT_EQ(f.size(), 1144320u);
        // A frame without padding would prove nothing about it, so there has to be some. The coded
        // bytes end at f.size() minus the pad count.
        ASSERT_GT(coded.pads[i], 0);
        const size_t data = f.size() - static_cast<size_t>(coded.pads[i]);
        // The H.264 byte stream format allows zero bytes after a unit, so the padded frames can go
        // to the decoder below without being trimmed.
        for (size_t b = data; b < f.size(); ++b)
            ASSERT_EQ(f[b], 0) << b;
    }
    std::string profile, format;
    const auto lumas = codectest::DecodeCentreLuma(AV_CODEC_ID_H264, coded.frames, &profile, &format);
    EXPECT_EQ(profile, "High 4:2:2 Intra");
    EXPECT_EQ(format, "yuv422p10le");
    EXPECT_EQ(lumas.size(), 2u);
    const auto options = X264Options(Joined(coded));
    EXPECT_EQ(options.at("keyint"), "1");
    EXPECT_EQ(options.at("cabac"), "0");
    EXPECT_EQ(options.at("slices"), "8");
    EXPECT_EQ(options.at("scenecut"), "0");
    EXPECT_EQ(options.at("rc"), "cbr");  // bit rate = maximum rate
    // x264 reports thousands of bits: 228864000 / 1000 is 228864, and 9154560 / 1000 is 9154 with
    // the fraction dropped.
    EXPECT_EQ(options.at("vbv_maxrate"), "228864");
    EXPECT_EQ(options.at("vbv_bufsize"), "9154");
}

TEST(VideoEncoder, XavcLimitsAtOtherRatesAndTheProxyType)
{
    struct Row {
        int preset, width, height;
        double rate;
        int limit;
        bool pad;
        int bitRate;
    };
    // The limit varies with type, raster and rate. Types 11 and 12 fill their frames up to it,
    // while 15 and 20 treat it as a ceiling only. The rate in the last row is 25 * 231424 * 0.0072
    // = 41656.32, cut to 41656.
    const Row rows[] = {
        {11, 1440, 1080, 29.97, 232960, true, 0},
        {12, 1920, 1080, 50.0, 568832, true, 0},
        {12, 1280, 720, 59.94, 236544, true, 0},
        {15, 2048, 1080, 25.0, 472576, false, 0},
        {20, 1280, 720, 25.0, 231424, false, static_cast<int>(25.0 * 231424 * 0.0072)},
    };
    for (const Row& r : rows) {
        VideoEncoder encoder(1, false);
        VideoEncoderParams p;
        p.videoPreset = r.preset;
        p.width = r.width;
        p.height = r.height;
        p.frameRate = r.rate;
        p.inputPixelKind = VIDEO_PIXEL_YUV420P;
        // An ordinary H.264 record with this pair is refused in InitRefusesBadRecords, so a
        // successful Init shows that the XAVC check comes first or supplies the rate.
        p.rateControl = 0;  // with no bit rate: the XAVC types bring their own
        p.bitRate = 0;
        ASSERT_TRUE(encoder.Init(p)) << r.preset << " " << encoder.GetErrorString();
        EXPECT_EQ(encoder.GetFrameSizeLimit(), r.limit) << r.preset;
        EXPECT_EQ(encoder.GetPadToLimit(), r.pad) << r.preset;
        // The record given to Init names no profile, so this value is filled in from the type. As
        // the 10-bit test shows, 6 is coded as High 10 and 8 as High 4:2:2.
        EXPECT_EQ(encoder.GetParams().profile, r.preset == 11 ? 6 : 8);
        if (r.preset == 20) {
            EXPECT_EQ(encoder.GetParams().bitRate, r.bitRate);
            // The record counts in kilobits and the context in bits, so 41656 becomes 41656000.
            // That is less than the 46284800 bit/s that 25 frames of the full limit would need.
            EXPECT_EQ(encoder.GetContext()->bit_rate, static_cast<std::int64_t>(r.bitRate) * 1000);
        }
    }
}

}  // namespace
