// The toolkit layer on its own: frame-wrapped OP-Atom files built here,
// Interplay clips below the layer's folder, the clip's AAF as the AAF
// object model that outside readers know, error texts and injected
// failures.
#include "platform/sdk/amt/amt.h"
#include "testing/aaf/KlvCheck.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace qemtest;

// A file of n frame-wrapped picture elements of size bytes, element i
// filled with the byte i, with a fill item between the elements.
std::string FrameWrapped(int n, int size)
{
    static const unsigned char picture[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01,
                                              0x0d, 0x01, 0x03, 0x01, 0x15, 0x01, 0x06, 0x01};
    static const unsigned char fill[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                                           0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    std::string out;
    for (int i = 0; i < n; ++i) {
        out.append(reinterpret_cast<const char*>(picture), 16);
        out += static_cast<char>(0x83);
        out += static_cast<char>((size >> 16) & 0xff);
        out += static_cast<char>((size >> 8) & 0xff);
        out += static_cast<char>(size & 0xff);
        out.append(static_cast<std::size_t>(size), static_cast<char>(i));
        out.append(reinterpret_cast<const char*>(fill), 16);
        out += static_cast<char>(3);
        out += "abc";
    }
    return out;
}

TEST(AmtLayer, FrameWrappedClipInLocalAndInterplayFolders)
{
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("v.mxf"), FrameWrapped(4, 1000)));
    const amt::AafTrack tracks[] = {{0, 0, "v.mxf"}};
    const std::string props = "<framesPerSecond>25</framesPerSecond>";
    // Paths arrive with backslashes.
    std::string aaf = dir.File("clip.AAF");
    ASSERT_TRUE(amt::WriteAaf(aaf.c_str(), props.c_str(), tracks, 1));
    for (char& c : aaf) {
        if (c == '/')
            c = '\\';
    }
    AmtSession session;
    ASSERT_EQ(LoadAmtPlugins(), AMT_OK);
    ASSERT_EQ(OpenAafClip(&session, aaf.c_str(), 0, 0, 0, 0), AMT_OK);
    EXPECT_EQ(std::string(session.media_properties), props);
    EXPECT_EQ(OpenAafClip(&session, aaf.c_str(), 0, 0, 0, 0), AMT_ERR_BUSY);
    EXPECT_EQ(OpenAmtTrack(&session, 1, 1), AMT_ERR_TRACK);
    ASSERT_EQ(OpenAmtTrack(&session, 0, 0), AMT_OK);
    std::int64_t duration = 0;
    ASSERT_EQ(GetAmtTrackDuration(&session, 0, &duration), AMT_OK);
    EXPECT_EQ(duration, 4);
    for (int i : {3, 0, 2}) {
        const unsigned char* data = nullptr;
        std::int32_t size = 0;
        ASSERT_EQ(ReadAmtTrackSample(&session, 0, i, &data, &size), AMT_OK);
        ASSERT_EQ(size, 1000);
        EXPECT_EQ(data[0], i);
        EXPECT_EQ(data[999], i);
    }
    const unsigned char* data = nullptr;
    std::int32_t size = -1;
    EXPECT_EQ(ReadAmtTrackSample(&session, 0, 4, &data, &size), AMT_ERR_RANGE);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(CloseAmtTrack(&session, 0), AMT_OK);
    EXPECT_EQ(CloseAmtFile(&session), AMT_OK);
    EXPECT_EQ(session.amt_instance, nullptr);
    EXPECT_EQ(CloseAmtFile(&session), AMT_ERR_NO_SESSION);

    // Interplay clips live below the layer's folder; a path may not leave it.
    std::filesystem::create_directories(dir.File("wg/Projects"));
    ASSERT_TRUE(WriteFile(dir.File("wg/Projects/v.mxf"), FrameWrapped(2, 10)));
    ASSERT_TRUE(amt::WriteAaf(dir.File("wg/Projects/Clip1.AAF").c_str(), props.c_str(), tracks, 1));
    amt::AmtSetInterplayFolder(dir.Path().c_str());
    EXPECT_EQ(OpenInterplayClip(&session, 0, "http://127.0.0.1/", "interplay://wg/Projects/Clip1", "u", "p"), AMT_OK);
    EXPECT_EQ(CloseAmtFile(&session), AMT_OK);
    EXPECT_EQ(OpenInterplayClip(&session, 0, "http://127.0.0.1/", "interplay://wg/../wg/Projects/Clip1", "u", "p"),
              AMT_ERR_OPEN);
    EXPECT_EQ(OpenInterplayClip(&session, 0, "http://127.0.0.1/", "file://wg/Projects/Clip1", "u", "p"), AMT_ERR_OPEN);
    amt::AmtSetInterplayFolder("");
    EXPECT_EQ(OpenInterplayClip(&session, 0, "http://127.0.0.1/", "interplay://wg/Projects/Clip1", "u", "p"),
              AMT_ERR_OPEN);
}

// The media, the AAF and its sidecars go through the I/O layer: a sample
// whose bytes the disk refuses fails to read while its neighbours read
// right, a refused read of the AAF fails the open, and a refused write of
// the AAF fails the writing.
TEST(AmtLayer, ARefusedTransferFailsExactlyWhatItTouches)
{
    TempDir dir;
    const int size = 10000;
    const std::int64_t element = 20 + size + 20;  // key, length, value, fill item
    ASSERT_TRUE(WriteFile(dir.File("v.mxf"), FrameWrapped(8, size)));
    const amt::AafTrack tracks[] = {{0, 0, "v.mxf"}};
    const std::string props = "<framesPerSecond>25</framesPerSecond>";
    const std::string aaf = dir.File("clip.AAF");
    ASSERT_TRUE(amt::WriteAaf(aaf.c_str(), props.c_str(), tracks, 1));
    ASSERT_EQ(LoadAmtPlugins(), AMT_OK);
    {
        qemtest::TransferFault fault(aaf, 100, false);
        AmtSession session;
        EXPECT_NE(OpenAafClip(&session, aaf.c_str(), 0, 0, 0, 0), AMT_OK);
        EXPECT_GE(fault.Failed(), 1);
    }
    AmtSession session;
    ASSERT_EQ(OpenAafClip(&session, aaf.c_str(), 0, 0, 0, 0), AMT_OK);
    ASSERT_EQ(OpenAmtTrack(&session, 0, 0), AMT_OK);
    {
        qemtest::TransferFault fault(dir.File("v.mxf"), 5 * element + 20 + size / 2, false);
        for (int i : {4, 6, 0, 7}) {
            const unsigned char* data = nullptr;
            std::int32_t got = 0;
            ASSERT_EQ(ReadAmtTrackSample(&session, 0, i, &data, &got), AMT_OK) << i;
            ASSERT_EQ(got, size);
            EXPECT_EQ(data[0], i);
            EXPECT_EQ(data[size - 1], i);
        }
        const unsigned char* data = nullptr;
        std::int32_t got = 0;
        EXPECT_EQ(ReadAmtTrackSample(&session, 0, 5, &data, &got), AMT_ERR_IO);
        EXPECT_EQ(fault.Failed(), 1);
    }
    EXPECT_EQ(CloseAmtTrack(&session, 0), AMT_OK);
    EXPECT_EQ(CloseAmtFile(&session), AMT_OK);
    qemtest::TransferFault fault(aaf, 100, true);
    EXPECT_FALSE(amt::WriteAaf(aaf.c_str(), props.c_str(), tracks, 1));
    EXPECT_EQ(fault.Failed(), 1);
}

// The clip's AAF, walked after SMPTE ST 377-1's KLV coding: the header
// partition pack, the primer and the Preface (the AAF header) come first,
// the footer partition and the random index pack last; every set key is a
// registered one, every local tag a set uses is in the primer (the Preface's
// with their registered labels), the Preface has the items ST 377-1
// requires and names the packs' pattern; no strong reference dangles.
// ffprobe's MXF reader parses all of it (it knows no locator sets, and
// meets the random index pack in its forward walk); it then ends with "no
// essence", since it demands an essence element in the file and the
// clip's essence is in its track files. mediainfo reads the packages down
// to their descriptors and locators; our layer opens it again.
TEST(AmtLayer, ClipAafIsTheAafObjectModel)
{
    TempDir dir;
    const std::string props = "<AmtMediaAttributes>\n<compressionType>Avid::HD::DNxHD</compressionType>\n"
                              "<dnxhdMbitsPerSecond>145</dnxhdMbitsPerSecond><framesPerSecond>25</framesPerSecond>"
                              "<storedHeight>1080</storedHeight><storedWidth>1920</storedWidth>"
                              "<audioBits>24</audioBits><audioBitRate>48000</audioBitRate></AmtMediaAttributes>";
    const amt::AafTrack tracks[] = {{0, 0, "v.mxf"}, {1, 1, "a1.mxf"}, {1, 2, "a2.mxf"}};
    const std::string aaf = dir.File("clip.AAF");
    ASSERT_TRUE(amt::WriteAaf(aaf.c_str(), props.c_str(), tracks, 3));

    aaftest::KlvFile file;
    std::string error;
    ASSERT_TRUE(aaftest::ReadFile(ReadFile(aaf), &file, &error)) << error;
    const std::vector<aaftest::KlvSet>& sets = file.sets;
    ASSERT_GE(file.keys.size(), 5u);
    EXPECT_EQ(file.keys[0], "060e2b34020501010d01020101020400");  // closed complete header partition
    EXPECT_EQ(file.keys[1], "060e2b34020501010d01020101050100");  // primer pack
    EXPECT_EQ(file.keys[2], "060e2b34025301010d01010101012f00");  // the Preface (AAF header)
    EXPECT_EQ(file.keys[file.keys.size() - 2], "060e2b34020501010d01020101040400");  // complete footer
    EXPECT_EQ(file.keys.back(), "060e2b34020501010d01020101110100");                // random index pack
    std::map<int, int> classes;
    for (const auto& s : sets)
        ++classes[s.cls];
    // Header, identification, content storage; a master mob and three file
    // mobs with a slot, a sequence and a source clip each, the file mobs
    // with a timecode slot as well; a CDCI and two PCM descriptors with a
    // network locator each; one comment. Each class byte is that of a
    // registered set key (ST 377-1 and the AAF classes): Preface 2F,
    // Identification 30, ContentStorage 18, MaterialPackage 36,
    // SourcePackage 37, Track 3B, Sequence 0F, SourceClip 11, Timecode 14,
    // CDCI 28, WAVE PCM 48, NetworkLocator 32, TaggedValue 3F.
    const std::map<int, int> expected = {{0x2F, 1}, {0x30, 1}, {0x18, 1}, {0x36, 1}, {0x37, 3},
                                         {0x3B, 9}, {0x0F, 6}, {0x11, 6}, {0x14, 3}, {0x28, 1},
                                         {0x48, 2}, {0x32, 3}, {0x3F, 1}};
    EXPECT_EQ(classes, expected);
    EXPECT_TRUE(aaftest::DanglingReferences(sets).empty());
    for (const auto& s : sets)
        for (const auto& p : s.props)
            EXPECT_TRUE(file.primer.count(p.first)) << std::hex << "class " << int(s.cls) << " tag " << p.first;
    // The Preface's items under their static tags, with the labels of the
    // ST 377-1 register.
    const struct {
        std::uint16_t tag;
        const char* label;
    } preface[] = {{0x3C0A, "060e2b34010101010101150200000000"}, {0x3B02, "060e2b34010101020702011002040000"},
                   {0x3B05, "060e2b34010101020301020105000000"}, {0x3B06, "060e2b34010101020601010406040000"},
                   {0x3B03, "060e2b34010101020601010402010000"}, {0x3B09, "060e2b34010101050102020300000000"},
                   {0x3B0A, "060e2b34010101050102021002010000"}, {0x3B0B, "060e2b34010101050102021002020000"}};
    const aaftest::KlvSet& header = sets.front();
    ASSERT_EQ(header.cls, 0x2F);
    for (const auto& item : preface) {
        EXPECT_TRUE(header.props.count(item.tag)) << std::hex << item.tag;
        EXPECT_EQ(file.primer[item.tag], item.label) << std::hex << item.tag;
    }
    // The Preface names the packs' pattern (OP1a, external essence) and no
    // essence containers, as the packs do.
    const std::string bytes = ReadFile(aaf);
    ASSERT_TRUE(header.props.count(0x3B09));
    const std::vector<std::uint8_t>& op = header.props.at(0x3B09);
    EXPECT_EQ(std::string(op.begin(), op.end()), bytes.substr(20 + 64, 16));
    EXPECT_EQ(header.props.at(0x3B0A), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 16}));
    EXPECT_EQ(file.primer[0xFFFF], "a024006094eb75cbce2aca4d51ab11d3");  // the resolution ID's dynamic tag

    const std::vector<std::string> dark = aaftest::FfprobeDarkKeys(aaf);
    std::vector<std::string> darkExpected(3, "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.32.00");
    darkExpected.push_back("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.11.01.00");
    EXPECT_EQ(dark, darkExpected);
    const std::string errors = aaftest::CommandOutput("ffprobe -v error '" + aaf + "' 2>&1");
    EXPECT_NE(errors.find("no essence"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("error reading header metadata"), std::string::npos) << errors;
    EXPECT_EQ(aaftest::CommandOutput("mediainfo --Inform='General;%Format%|%Format_Profile%|%IsTruncated%' '" + aaf +
                                     "'"),
              "MXF|OP-1a|\n");
    const std::vector<std::string> items = aaftest::MediainfoItems(aaf);
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const std::string& i) { return i.rfind("Network Locator", 0) == 0; }),
              3);
    // mediainfo follows the packages to the descriptors and locators; the
    // comment set is the only one it does not name.
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const std::string& i) { return i.rfind("60E2B34", 0) == 0; }),
              1);
    EXPECT_EQ(aaftest::CommandOutput("mediainfo --Inform='Video;%Format%,%Width%,%Height%,%ScanType%,%Source%' '" +
                                     aaf + "'"),
              "VC-3,1920,1080,Progressive,v.mxf\n");
    EXPECT_EQ(aaftest::CommandOutput("mediainfo --Inform='Audio;%SamplingRate%,%BitDepth%,%Source%|' '" + aaf + "'"),
              "48000,24,a1.mxf|48000,24,a2.mxf|\n");

    AmtSession session;
    ASSERT_EQ(OpenAafClip(&session, aaf.c_str(), 0, 0, 0, 0), AMT_OK);
    EXPECT_EQ(std::string(session.media_properties), props);
    EXPECT_EQ(CloseAmtFile(&session), AMT_OK);
}

TEST(AmtLayer, ErrorsAndInjection)
{
    TempDir dir;
    AmtSession session;
    EXPECT_EQ(OpenAafClip(&session, dir.File("missing.AAF").c_str(), 0, 0, 0, 0), AMT_ERR_OPEN);
    ASSERT_TRUE(WriteFile(dir.File("junk.AAF"), "not klv at all, but long enough to look"));
    EXPECT_EQ(OpenAafClip(&session, dir.File("junk.AAF").c_str(), 0, 0, 0, 0), AMT_ERR_FORMAT);
    EXPECT_EQ(ReadAmtTrackSample(&session, 0, 0, nullptr, nullptr), AMT_ERR_NO_SESSION);
    // Write calls without a clip being written, or without what they need.
    EXPECT_EQ(CreateAmtTrack(&session, 0, 0), AMT_ERR_NO_SESSION);
    EXPECT_EQ(WriteAmtTrackSample(&session, 0, nullptr, 0), AMT_ERR_NO_SESSION);
    EXPECT_EQ(CreateAmtFile(&session, dir.File("no/such/folder/clip").c_str(), "<framesPerSecond>25", "", 0, 0),
              AMT_ERR_OPEN);
    EXPECT_EQ(CreateAmtFile(&session, dir.File("clip").c_str(), "", "", 0, 0), AMT_ERR_ARGUMENT);
    EXPECT_EQ(CreateAmtInterplayClip(&session, "", "<framesPerSecond>25", "", 0, 0, 0, 0, 0, 0, "m", 0),
              AMT_ERR_ARGUMENT);
    ASSERT_EQ(CreateAmtFile(&session, dir.File("clip").c_str(), "<framesPerSecond>25", "", 0, 0), AMT_OK);
    EXPECT_EQ(CreateAmtTrack(&session, 0, 1), AMT_ERR_ARGUMENT);
    EXPECT_EQ(WriteAmtTrackSample(&session, 1, reinterpret_cast<const unsigned char*>("x"), 1), AMT_ERR_TRACK);
    EXPECT_EQ(CloseAmtFile(&session), AMT_OK);
    EXPECT_STREQ(GetAmtErrorString(AMT_ERR_NOT_AVAILABLE), "not available in this toolkit layer");
    EXPECT_EQ(GetAmtErrorString(12345), nullptr);
    amt::AmtInjectFailure("LoadAmtPlugins", AMT_ERR_INJECTED, 2);
    EXPECT_EQ(LoadAmtPlugins(), AMT_ERR_INJECTED);
    EXPECT_EQ(LoadAmtPlugins(), AMT_ERR_INJECTED);
    EXPECT_EQ(LoadAmtPlugins(), AMT_OK);
    amt::AmtInjectFailure("LoadAmtPlugins", AMT_ERR_IO, -1);
    EXPECT_EQ(LoadAmtPlugins(), AMT_ERR_IO);
    amt::AmtInjectFailure("", 0);
    EXPECT_EQ(LoadAmtPlugins(), AMT_OK);
}

}  // namespace

// The clip's picture descriptor takes the display aspect of its frame (the
// stored height doubled for interlaced signals) by the MXF layer's one
// rule: 4:3 for 720-sample standard definition, 16:9 for the high
// definition rasters, anamorphic ones too, the raster's own ratio
// otherwise (1024 x 576 is 16:9, not the 4:3 of the rule before).
TEST(AmtLayer, PictureAspectOfTheRaster)
{
    TempDir dir;
    const struct {
        int width, storedHeight;
        bool interlaced;
        std::int32_t n, d;
    } rows[] = {
        {1920, 1080, false, 16, 9}, {1920, 540, true, 16, 9}, {1440, 540, true, 16, 9}, {1280, 540, true, 16, 9},
        {960, 720, false, 16, 9},   {1280, 720, false, 16, 9}, {720, 288, true, 4, 3},  {720, 243, true, 4, 3},
        {720, 304, true, 4, 3},     {1024, 576, false, 16, 9}, {640, 480, false, 4, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.storedHeight) + (r.interlaced ? "i" : "p"));
        const std::string props = "<AmtMediaAttributes>\n<compressionType>Avid::HD::DNxHD</compressionType>\n"
                                  "<framesPerSecond>25</framesPerSecond><storedHeight>" +
                                  std::to_string(r.storedHeight) + "</storedHeight><storedWidth>" +
                                  std::to_string(r.width) + "</storedWidth><signalStandard>" +
                                  (r.interlaced ? "1080_I" : "1080_P") + "</signalStandard></AmtMediaAttributes>";
        const amt::AafTrack tracks[] = {{0, 0, "v.mxf"}};
        const std::string aaf = dir.File("aspect.AAF");
        ASSERT_TRUE(amt::WriteAaf(aaf.c_str(), props.c_str(), tracks, 1));
        aaftest::KlvFile file;
        std::string error;
        ASSERT_TRUE(aaftest::ReadFile(ReadFile(aaf), &file, &error)) << error;
        const auto cdci = std::find_if(file.sets.begin(), file.sets.end(),
                                       [](const aaftest::KlvSet& s) { return s.cls == 0x28; });
        ASSERT_NE(cdci, file.sets.end());
        ASSERT_TRUE(cdci->props.count(0x320E));
        const std::vector<std::uint8_t>& v = cdci->props.at(0x320E);
        ASSERT_EQ(v.size(), 8u);
        const auto be32 = [&v](std::size_t at) {
            return std::int32_t(std::uint32_t(v[at]) << 24 | std::uint32_t(v[at + 1]) << 16 |
                                std::uint32_t(v[at + 2]) << 8 | v[at + 3]);
        };
        EXPECT_EQ(be32(0), r.n);
        EXPECT_EQ(be32(4), r.d);
    }
}
