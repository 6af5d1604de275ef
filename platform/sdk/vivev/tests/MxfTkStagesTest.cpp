// The stages of the kit's MXF file writer, each called alone: what the code
// stream says (the facts, the layout with its line map, the coding and
// container labels) over streams made by ffmpeg and read back by ffprobe;
// the MPEG-2 picture headers of a long GOP against ffprobe's picture types;
// the picture descriptor's items from the code stream and from the
// caller's descriptor; the identification, the container batch and the
// file descriptor of the partitions; the index table of written packages;
// and the close's footer partition and random index pack, read from the
// file's bytes as ST 377-1 lays them out.
#include "platform/sdk/vivev/MxfTkCodeStream.h"
#include "platform/sdk/vivev/MxfTkDescriptor.h"
#include "platform/sdk/vivev/MxfTkIndex.h"
#include "platform/sdk/vivev/MxfTkLabels.h"
#include "platform/sdk/vivev/MxfTkPartition.h"
#include "platform/sdk/vivev/mxf_tk.h"

#include "platform/mxflib/ULMap.h"
#include "testing/common/TestSupport.h"
#include "testing/mxf/MxfDictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace tk = opencube::mxf_tk_2_7;
using Bytes = std::vector<mxflib::UInt8>;
using mxflib::UInt8;

// A stream made by ffmpeg from its test pictures, its bytes and what
// ffprobe says of it.
struct Made {
    Bytes bytes;
    std::map<std::string, std::string> probe;
};

std::map<std::string, std::string> Fields(const std::string& compact)
{
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < compact.size()) {
        std::size_t end = compact.find_first_of("|\n", at);
        if (end == std::string::npos)
            end = compact.size();
        const std::string field = compact.substr(at, end - at);
        const std::size_t eq = field.find('=');
        if (eq != std::string::npos)
            out[field.substr(0, eq)] = field.substr(eq + 1);
        at = end + 1;
    }
    return out;
}

Made MakeStream(const qemtest::TempDir& dir, const std::string& name, const std::string& size, const std::string& rate,
                int frames, const std::string& args)
{
    const std::string path = dir.File(name);
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=" + rate + " -frames:v " +
                           std::to_string(frames) + " " + args + " '" + path + "' 2>&1");
    Made m;
    const std::string bytes = qemtest::ReadFile(path);
    m.bytes.assign(bytes.begin(), bytes.end());
    m.probe = Fields(qemtest::CommandOutput("ffprobe -v error -select_streams v -show_entries "
                                            "stream=width,height,pix_fmt,field_order -of compact '" +
                                            path + "' 2>&1"));
    return m;
}

// The first bytes of the first element, as the kit keeps them.
Bytes Head(const Bytes& stream)
{
    return Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(std::min<std::size_t>(stream.size(), 1024)));
}

// Depth and subsampling of ffprobe's pixel formats.
struct Sampling {
    int depth, hsub, vsub;
};
Sampling SamplingOf(const std::string& pixFmt)
{
    if (pixFmt == "yuv420p")
        return {8, 2, 2};
    if (pixFmt == "yuv411p")
        return {8, 4, 1};
    if (pixFmt == "yuv422p")
        return {8, 2, 1};
    if (pixFmt == "yuv422p10le")
        return {10, 2, 1};
    return {0, 0, 0};
}

std::string Text(const UInt8* label)
{
    return mxflib::LabelText(label);
}

// The streams of the table tests, each made on its first use.
class Streams : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(qemtest::LoadMxfDictionary());
        sDir = new qemtest::TempDir();
        sMade = new std::map<std::string, Made>();
    }
    static void TearDownTestSuite()
    {
        delete sMade;
        delete sDir;
        sMade = nullptr;
        sDir = nullptr;
    }
    static const Made& Stream(const std::string& name)
    {
        static const struct {
            const char* name;
            const char* file;
            const char* size;
            const char* rate;
            int frames;
            const char* args;
        } kRecipes[] = {
            {"d10", "d10.m2v", "720x608", "25", 1,
             "-c:v mpeg2video -top 1 -flags +ildct+ilme -pix_fmt yuv422p -g 1 -aspect 4:3 -b:v 50M -minrate 50M "
             "-maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -profile:v 0 -level:v 5 -f mpeg2video"},
            {"mpeg", "hd.m2v", "1920x1080", "25", 12,
             "-c:v mpeg2video -top 1 -flags +ildct+ilme+cgop -sc_threshold 1000000000 -pix_fmt yuv420p -g 12 -bf 2 "
             "-aspect 16:9 -b:v 20M -profile:v 4 -level:v 4 -f mpeg2video"},
            {"dv25", "dv25.dv", "720x576", "25", 1, "-c:v dvvideo -pix_fmt yuv420p -f rawvideo"},
            {"dv25n", "dv25n.dv", "720x480", "30000/1001", 1, "-c:v dvvideo -pix_fmt yuv411p -f rawvideo"},
            {"dv50", "dv50.dv", "720x576", "25", 1, "-c:v dvvideo -pix_fmt yuv422p -f rawvideo"},
            {"vc3", "vc3.dnxhd", "1920x1080", "25", 1, "-c:v dnxhd -pix_fmt yuv422p -b:v 120M -f rawvideo"},
            {"vc3i", "vc3i.dnxhd", "1920x1080", "25", 1,
             "-c:v dnxhd -pix_fmt yuv422p10le -b:v 185M -flags +ildct -f rawvideo"},
            {"avci", "avci.h264", "1920x1080", "25", 1,
             "-c:v libx264 -pix_fmt yuv422p10le -avcintra-class 100 -f h264"},
            {"j2k", "j2k.j2c", "1920x1080", "25", 1, "-c:v jpeg2000 -format j2k -pix_fmt yuv422p -f rawvideo"},
        };
        auto found = sMade->find(name);
        if (found != sMade->end())
            return found->second;
        for (const auto& r : kRecipes)
            if (name == r.name)
                return (*sMade)[name] = MakeStream(*sDir, r.file, r.size, r.rate, r.frames, r.args);
        return (*sMade)[name];
    }

    static qemtest::TempDir* sDir;
    static std::map<std::string, Made>* sMade;
};
qemtest::TempDir* Streams::sDir = nullptr;
std::map<std::string, Made>* Streams::sMade = nullptr;

}  // namespace

// The facts of each coding's first element against ffprobe's raster, scan
// and pixel format; the line map of the layout (ST 377-1 rows: MPEG-2's
// for D10 and long GOP, ST 383's for DV, the generic rows of AVC and VC-3,
// JPEG 2000's); the coding and container labels of the register.
TEST_F(Streams, CodeStreamFactsLayoutAndLabels)
{
    const struct {
        const char* stream;
        int code;
        bool clipWrapped;
        int first, second;  // line map
        const char* coding;
        const char* container;
    } rows[] = {
        {"d10", tk::essence_d10, false, 7, 320, "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01.01",
         "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01"},
        {"mpeg", tk::essence_mpeg_es, false, 21, 584, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.03.03.00",
         "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.60.01"},
        {"dv25", tk::essence_dv_iec, false, 23, 335, "06.0e.2b.34.04.01.01.01.04.01.02.02.02.01.02.00",
         "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.02.01"},
        {"dv25n", tk::essence_dv_smpte, true, 23, 285, "06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.01.00",
         "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.40.02"},
        {"dv50", tk::essence_dv_smpte, false, 23, 335, "06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.04.00",
         "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.51.01"},
        {"vc3", tk::essence_vc3, true, 21, 0, "06.0e.2b.34.04.01.01.0a.04.01.02.02.71.03.00.00",
         "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.11.02.00"},
        {"vc3i", tk::essence_vc3, false, 21, 584, "06.0e.2b.34.04.01.01.0a.04.01.02.02.71.07.00.00",
         "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.11.01.00"},
        {"avci", tk::essence_avc_intra, false, 21, 0, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.04",
         "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01"},
        {"j2k", tk::essence_jpeg2000, true, 42, 0, "06.0e.2b.34.04.01.01.07.04.01.02.02.03.01.01.7f",
         "06.0e.2b.34.04.01.01.07.0d.01.03.01.02.0c.02.00"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stream);
        const Made& m = Stream(r.stream);
        ASSERT_FALSE(m.bytes.empty()) << "ffmpeg made no stream";
        const Bytes head = Head(m.bytes);
        const tk::detail::PictureFacts f = tk::detail::FactsOf(r.code, head);
        EXPECT_EQ(std::to_string(f.width), m.probe.at("width"));
        EXPECT_EQ(std::to_string(f.height), m.probe.at("height"));
        const std::string order = m.probe.at("field_order");
        if (order == "progressive" || order == "tt" || order == "bb") {
            EXPECT_EQ(f.progressive, order == "progressive");
        }
        const Sampling sampling = SamplingOf(m.probe.at("pix_fmt"));
        EXPECT_EQ(f.depth, sampling.depth);
        EXPECT_EQ(f.hsub, sampling.hsub);
        EXPECT_EQ(f.vsub, sampling.vsub);
        // The caller's layout (separate fields) counts only where the
        // stream names no scan (JPEG 2000 here, a progressive frame).
        const mxflib::PictureLayout layout = tk::detail::LayoutOf(r.code, f, false);
        int first = -1, second = -1;
        EXPECT_TRUE(mxflib::VideoLineMapOf(layout, &first, &second));
        EXPECT_EQ(first, r.first);
        EXPECT_EQ(second, r.second);
        tk::detail::WrittenPictures written;
        written.elements = 2;
        written.bytes = std::int64_t(m.bytes.size());
        written.longGop = r.code == tk::essence_mpeg_es;
        written.clipWrapped = r.clipWrapped;
        UInt8 coding[16];
        ASSERT_TRUE(tk::detail::PictureCodingLabel(r.code, f, written, coding));
        EXPECT_EQ(Text(coding), r.coding);
        EXPECT_EQ(Text(tk::detail::ContainerLabel(r.code, r.clipWrapped, head).data()), r.container);
    }
}

// Before the first element has come, D10 and DV have the table's label
// and DV of an undefined source; MPEG-2 pictures that are all I-pictures
// have the I-frame label of their profile and level.
TEST_F(Streams, LabelsBeforeTheEssenceHasSaid)
{
    EXPECT_EQ(Text(tk::detail::ContainerLabel(tk::essence_d10, false, {}).data()),
              "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01");
    EXPECT_EQ(Text(tk::detail::ContainerLabel(tk::essence_dv_smpte, true, {}).data()),
              "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.7f.02");
    const Bytes head = Head(Stream("mpeg").bytes);
    const tk::detail::PictureFacts f = tk::detail::FactsOf(tk::essence_mpeg_es, head);
    tk::detail::WrittenPictures intraOnly;
    intraOnly.elements = 3;
    UInt8 coding[16];
    ASSERT_TRUE(tk::detail::PictureCodingLabel(tk::essence_mpeg_es, f, intraOnly, coding));
    EXPECT_EQ(Text(coding), "06.0e.2b.34.04.01.01.03.04.01.02.02.01.03.02.00");
    // No picture written: neither long GOP nor I-frame only is known.
    tk::detail::WrittenPictures none;
    ASSERT_TRUE(tk::detail::PictureCodingLabel(tk::essence_mpeg_es, f, none, coding));
    EXPECT_EQ(Text(coding), "06.0e.2b.34.04.01.01.03.04.01.02.02.01.03.03.00");
}

// Each coded picture of a long GOP (its element: the picture header with
// the sequence and GOP headers in front of the first) has ffprobe's picture
// type in coded order and its display position as temporal reference.
TEST_F(Streams, MpegPictureHeadersOfALongGop)
{
    const Made& m = Stream("mpeg");
    // The elements: cut at each picture start code, the headers in front
    // of the first picture going with it.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 < m.bytes.size(); ++i)
        if (m.bytes[i] == 0 && m.bytes[i + 1] == 0 && m.bytes[i + 2] == 1 && m.bytes[i + 3] == 0)
            starts.push_back(starts.empty() ? 0 : i);
    std::vector<Bytes> pictures;
    for (std::size_t k = 0; k < starts.size(); ++k)
        pictures.emplace_back(m.bytes.begin() + std::ptrdiff_t(starts[k]),
                              k + 1 < starts.size() ? m.bytes.begin() + std::ptrdiff_t(starts[k + 1]) : m.bytes.end());
    // Display order from ffprobe: "frame|pict_type=B|coded_picture_number=2|...".
    const std::string frames = qemtest::CommandOutput("ffprobe -v error -show_entries "
                                                      "frame=pict_type,coded_picture_number -of compact '" +
                                                      sDir->File("hd.m2v") + "' 2>&1");
    std::map<int, std::pair<char, int>> coded;  // coded number: type, display position
    int display = 0;
    for (std::size_t at = frames.find("pict_type="); at != std::string::npos;
         at = frames.find("pict_type=", at + 1)) {
        const std::size_t number = frames.find("coded_picture_number=", at);
        ASSERT_NE(number, std::string::npos);
        coded[std::stoi(frames.substr(number + 21))] = {frames[at + 10], display++};
    }
    ASSERT_EQ(coded.size(), 12u);
    ASSERT_EQ(pictures.size(), 12u);
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        SCOPED_TRACE(k);
        tk::detail::MpegPicture p;
        ASSERT_TRUE(tk::detail::ParseMpegPicture(pictures[k], &p));
        EXPECT_EQ(" IPB"[p.type], coded.at(int(k)).first);
        EXPECT_EQ(p.temporalReference, coded.at(int(k)).second);
        EXPECT_EQ(p.sequenceHeader, k == 0);
        EXPECT_EQ(p.gopHeader, k == 0);
        EXPECT_EQ(p.closedGop, k == 0);
    }
    // The headers without the picture: no index entry of their own.
    const Bytes& first = pictures.front();
    std::size_t header = 0;
    while (header + 3 < first.size() &&
           !(first[header] == 0 && first[header + 1] == 0 && first[header + 2] == 1 && first[header + 3] == 0))
        ++header;
    tk::detail::MpegPicture none;
    EXPECT_FALSE(tk::detail::ParseMpegPicture(Bytes(first.begin(), first.begin() + std::ptrdiff_t(header)), &none));
    EXPECT_TRUE(none.sequenceHeader);
}

namespace {

struct Items {
    std::string key;
    std::map<std::string, std::int64_t> numbers;
    std::string aspect;
    std::vector<int> lineMap;
    bool coding = false;
};

Items ItemsOf(const mxflib::MDObjectPtr& d)
{
    Items items;
    items.key = d->Name();
    for (const char* name : {"FrameLayout", "StoredHeight", "SampledHeight", "DisplayHeight", "DisplayYOffset",
                             "StoredWidth", "ComponentDepth", "HorizontalSubsampling", "VerticalSubsampling",
                             "BitRate", "BlackRefLevel", "WhiteReflevel", "ColorRange", "ComponentMinRef",
                             "ComponentMaxRef"})
        if (mxflib::MDObjectPtr c = d->Child(std::string(name)))
            items.numbers[name] = c->GetInt64();
    if (mxflib::MDObjectPtr a = d->Child(std::string("AspectRatio")))
        items.aspect = std::to_string(a->Child(std::string("Numerator"))->GetInt()) + ":" +
                       std::to_string(a->Child(std::string("Denominator"))->GetInt());
    if (mxflib::MDObjectPtr map = d->Child(mxflib::VideoLineMap_UL))
        for (const auto& e : *map)
            items.lineMap.push_back(e.second->GetInt());
    items.coding = d->Child(std::string("PictureEssenceCoding")) != nullptr;
    return items;
}

}  // namespace

// The picture descriptor of a header written before any picture has the
// table's coding label and the caller's frame layout; once the first
// picture has come (the open header as the final one) the raster, line map
// and aspect of the code stream, with the caller's items over them
// (aspect, frame layout, stored height, line map, levels with the colour
// range that goes with them, an RGBA component range).
TEST_F(Streams, PictureDescriptorItems)
{
    using N = std::map<std::string, std::int64_t>;
    tk::detail::Descriptor cdci(tk::I_mxf_descriptor::cdci);
    cdci.mAspectX = 16, cdci.mAspectY = 9;
    cdci.mFrameLayout = 0;
    cdci.mDepth = 10, cdci.mBlack = 64, cdci.mWhite = 940;
    cdci.mLineMap[0] = 21, cdci.mLineMap[1] = 0;
    tk::detail::Descriptor rgba(tk::I_mxf_descriptor::rgba);
    rgba.mMin = 0, rgba.mMax = 1023;
    tk::detail::Descriptor mpeg(tk::I_mxf_descriptor::mpeg2);
    mpeg.mStoredHeight = 1088;
    const struct {
        const char* name;
        const char* stream;
        int code;
        const tk::detail::Descriptor* given;
        bool final, separateFields;
        Items want;
        bool noHead = false;  // no picture yet
    } rows[] = {
        {"d10 final", "d10", tk::essence_d10, nullptr, true, true,
         {"MPEG2VideoDescriptor",
          N{{"FrameLayout", 1}, {"StoredHeight", 304}, {"SampledHeight", 304}, {"DisplayHeight", 288},
            {"DisplayYOffset", 16}, {"StoredWidth", 720}, {"ComponentDepth", 8}, {"HorizontalSubsampling", 2},
            {"VerticalSubsampling", 1}, {"BitRate", 50000000}},
          "4:3", {7, 320}, true}},
        {"d10 before the essence", "d10", tk::essence_d10, nullptr, false, true,
         {"MPEG2VideoDescriptor", N{{"FrameLayout", 1}}, "", {}, true}, true},
        {"d10 open header after its first picture", "d10", tk::essence_d10, nullptr, false, true,
         {"MPEG2VideoDescriptor",
          N{{"FrameLayout", 1}, {"StoredHeight", 304}, {"SampledHeight", 304}, {"DisplayHeight", 288},
            {"DisplayYOffset", 16}, {"StoredWidth", 720}, {"ComponentDepth", 8}, {"HorizontalSubsampling", 2},
            {"VerticalSubsampling", 1}, {"BitRate", 50000000}},
          "4:3", {7, 320}, true}},
        {"vc3 interlaced with the caller's items", "vc3i", tk::essence_vc3, &cdci, true, true,
         {"CDCIEssenceDescriptor",
          N{{"FrameLayout", 0}, {"StoredHeight", 1080}, {"SampledHeight", 1080}, {"DisplayHeight", 1080},
            {"StoredWidth", 1920}, {"ComponentDepth", 10}, {"HorizontalSubsampling", 2}, {"VerticalSubsampling", 1},
            {"BlackRefLevel", 64}, {"WhiteReflevel", 940}, {"ColorRange", 897}},
          "16:9", {21, 0}, true}},
        {"j2k rgba", "j2k", tk::essence_jpeg2000, &rgba, true, false,
         {"RGBAEssenceDescriptor",
          N{{"FrameLayout", 0}, {"StoredHeight", 1080}, {"SampledHeight", 1080}, {"DisplayHeight", 1080},
            {"StoredWidth", 1920}, {"ComponentMinRef", 0}, {"ComponentMaxRef", 1023}},
          "16:9", {42, 0}, true}},
        {"avc-intra as mpeg-2 video", "avci", tk::essence_avc_intra, &mpeg, true, true,
         {"MPEG2VideoDescriptor",
          N{{"FrameLayout", 0}, {"StoredHeight", 1088}, {"SampledHeight", 1080}, {"DisplayHeight", 1080},
            {"StoredWidth", 1920}, {"ComponentDepth", 10}, {"HorizontalSubsampling", 2},
            {"VerticalSubsampling", 1}},
          "16:9", {21, 0}, true}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes head = r.noHead ? Bytes() : Head(Stream(r.stream).bytes);
        tk::detail::PictureStream s;
        s.code = r.code;
        s.given = r.given;
        s.separateFields = r.separateFields;
        s.head = &head;
        s.written.elements = 2;
        s.written.bytes = std::int64_t(Stream(r.stream).bytes.size());
        const mxflib::MDObjectPtr d = tk::detail::NewPictureDescriptor(s, r.final);
        ASSERT_TRUE(d);
        const Items got = ItemsOf(d);
        EXPECT_EQ(got.key, r.want.key);
        EXPECT_EQ(got.numbers, r.want.numbers);
        EXPECT_EQ(got.aspect, r.want.aspect);
        EXPECT_EQ(got.lineMap, r.want.lineMap);
        EXPECT_EQ(got.coding, r.want.coding);
    }
}

// The colour difference range of CDCI levels: 2^depth values for full
// range, 224 x 2^(depth - 8) + 1 for narrow range; none for other levels.
TEST(MxfTkDescriptor, ColorRangeOfLevels)
{
    const struct {
        int depth, black, white;
        mxflib::UInt32 range;
    } rows[] = {
        {8, 16, 235, 225},   {10, 64, 940, 897}, {12, 256, 3760, 3585}, {8, 0, 255, 256},
        {10, 0, 1023, 1024}, {10, 16, 235, 0},   {7, 16, 235, 0},       {10, -1, -1, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(tk::detail::ColorRangeOf(r.depth, r.black, r.white), r.range) << r.depth << " " << r.black;
}

namespace {

Bytes ValueOf(const mxflib::MDObjectPtr& c)
{
    if (!c)
        return {};
    const mxflib::DataChunk& data = c->GetData();
    return Bytes(data.Data, data.Data + data.Size);
}

// A text as a zero-padded big-endian UTF-16 field of size bytes.
Bytes Utf16Be(const std::string& text, std::size_t size)
{
    Bytes field(size, 0);
    for (std::size_t i = 0; i < text.size(); ++i)
        field[2 * i + 1] = UInt8(text[i]);
    return field;
}

}  // namespace

// A P2 file's identification has its names in fields of 32, 32 and 8
// bytes behind a padded platform text; other files have plain texts; the
// caller's properties win over both.
TEST(MxfTkPartition, Identification)
{
    ASSERT_TRUE(qemtest::LoadMxfDictionary());
    const mxflib::MDObjectPtr p2 = tk::detail::NewIdentification(true, 6, "2027-01-01 00:00:00.000", {});
    ASSERT_TRUE(p2);
    Bytes platform = Utf16Be("VIVEv", 16);
    EXPECT_EQ(ValueOf(p2->Child(std::string("Platform"))), platform);
    EXPECT_EQ(ValueOf(p2->Child(mxflib::CompanyName_UL)), Utf16Be("OpenCube", 32));
    EXPECT_EQ(ValueOf(p2->Child(mxflib::ProductName_UL)), Utf16Be("VIVEv kit", 32));
    EXPECT_EQ(ValueOf(p2->Child(mxflib::VersionString_UL)), Utf16Be("2.7", 8));
    EXPECT_EQ(p2->Child(mxflib::ModificationDate_UL)->GetString(), "2027-01-01 00:00:00.000");

    const Bytes product = Utf16Be("Recorder", 16);
    const mxflib::MDObjectPtr plain =
        tk::detail::NewIdentification(false, 6, "2027-01-01 00:00:00.000", {{mxflib::ProductName_UL, product}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Child(mxflib::CompanyName_UL)->GetString(), "OpenCube");
    EXPECT_EQ(plain->Child(mxflib::VersionString_UL)->GetString(), "2.7");
    EXPECT_EQ(ValueOf(plain->Child(mxflib::ProductName_UL)), product);
    EXPECT_FALSE(plain->Child(std::string("Platform")));
}

// Each container label once, with the multiple wrappings label where more
// than one stream is declared (also of one container); the file descriptor
// of one stream is its own, of several a multiple descriptor naming them.
TEST(MxfTkPartition, ContainerBatchAndFileDescriptor)
{
    ASSERT_TRUE(qemtest::LoadMxfDictionary());
    using Label = std::array<UInt8, 16>;
    const Label dv = tk::detail::ContainerLabel(tk::essence_dv_smpte, false, {});
    const Label sound = tk::detail::ContainerLabel(tk::essence_bwf, false, {});
    Label multiple{};
    std::memcpy(multiple.data(), tk::detail::kMultipleWrappings, 16);
    const struct {
        std::vector<Label> streams;
        std::vector<Label> batch;
    } rows[] = {
        {{}, {}},
        {{dv}, {dv}},
        {{sound, sound}, {sound, multiple}},
        {{dv, sound, sound}, {dv, sound, multiple}},
    };
    for (const auto& r : rows) {
        std::vector<mxflib::UL> want;
        for (const Label& l : r.batch)
            want.emplace_back(l.data());
        EXPECT_TRUE(tk::detail::EssenceContainerBatch(r.streams) == want) << r.streams.size();
    }

    const mxflib::MDObjectPtr a = tk::detail::NewSoundDescriptor(48000, 24, 1);
    const mxflib::MDObjectPtr b = tk::detail::NewSoundDescriptor(48000, 24, 1);
    EXPECT_EQ(tk::detail::FileDescriptorOf({a}, mxflib::Rational(25, 1), 10), a);
    for (const mxflib::Length duration : {mxflib::Length(10), mxflib::Length(-1)}) {
        const mxflib::MDObjectPtr m = tk::detail::FileDescriptorOf({a, b}, mxflib::Rational(25, 1), duration);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->Name(), "MultipleDescriptor");
        ASSERT_TRUE(m->Child(mxflib::FileDescriptors_UL));
        EXPECT_EQ(m->Child(mxflib::FileDescriptors_UL)->size(), 2u);
        EXPECT_EQ(ValueOf(m->Child(mxflib::EssenceContainer_UL)), Bytes(multiple.begin(), multiple.end()));
        EXPECT_EQ(m->Child(mxflib::ContainerDuration_UL) != nullptr, duration >= 0);
    }
}

// The index table of written packages: VBR entries with the long GOP flags
// and offsets, the delta entries of the elements every package has (the
// picture's -1 where pictures are reordered), or CBR for edit units of one
// size.
TEST(MxfTkIndex, TableOfWrittenPackages)
{
    const std::vector<mxflib::UInt64> offsets = {0, 1000, 1600, 2100};
    const std::vector<tk::detail::CodedEntry> coded = {{0xC0, 0}, {0x22, -1}, {0x33, -2}};
    const std::vector<mxflib::Int8> reordered = {0, 2, -1, -1}, inOrder;
    const std::vector<tk::detail::PackageLayout> layouts = {
        {{-1, 0, 1, 2}, {0, 77, 600, 700}},
        {{-1, 0, 1}, {0, 77, 500}},
        {{-1, 0, 1, 2}, {0, 77, 400, 450}},
        {{-1, 0, 1, 2}, {0, 77, 300, 350}},
    };
    const std::vector<tk::detail::PackageLayout> none;
    {
        const mxflib::IndexTable t = tk::detail::IndexTableOf({mxflib::Rational(25, 1), offsets, 0, coded, reordered,
                                                               layouts});
        EXPECT_EQ(t.IndexSID, 2u);
        EXPECT_EQ(t.BodySID, 1u);
        EXPECT_EQ(t.EditUnitByteCount, 0u);
        ASSERT_EQ(t.Entries.size(), 4u);
        const struct {
            mxflib::UInt64 offset;
            int flags, keyFrame, temporal;
        } want[] = {{0, 0xC0, 0, 0}, {1000, 0x22, -1, 2}, {1600, 0x33, -2, -1}, {2100, 0x80, 0, -1}};
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(t.Entries[k].StreamOffset, want[k].offset);
            EXPECT_EQ(t.Entries[k].Flags, want[k].flags);
            EXPECT_EQ(t.Entries[k].KeyFrameOffset, want[k].keyFrame);
            EXPECT_EQ(t.Entries[k].TemporalOffset, want[k].temporal);
        }
        EXPECT_EQ(t.ElementIDs, (std::vector<int>{-1, 0, 1}));
        EXPECT_EQ(t.ElementPosTableIndex, (std::vector<mxflib::Int8>{0, -1, 0}));
        EXPECT_EQ(t.ElementOffsets, (std::vector<mxflib::UInt32>{0, 77, 600, 0, 77, 500, 0, 77, 400, 0, 77, 300}));
    }
    {
        const mxflib::IndexTable t = tk::detail::IndexTableOf({mxflib::Rational(25, 1), offsets, 0, {}, inOrder,
                                                               layouts});
        EXPECT_EQ(t.ElementPosTableIndex, (std::vector<mxflib::Int8>{0, 0, 0}));
        ASSERT_EQ(t.Entries.size(), 4u);
        EXPECT_EQ(t.Entries[1].Flags, 0x80);
    }
    {
        const mxflib::IndexTable t = tk::detail::IndexTableOf({mxflib::Rational(30000, 1001), offsets, 500, {},
                                                               inOrder, none});
        EXPECT_EQ(t.EditUnitByteCount, 500u);
        EXPECT_EQ(t.Duration, 4);
        EXPECT_TRUE(t.Entries.empty());
        EXPECT_TRUE(t.ElementIDs.empty());
        EXPECT_EQ(t.EditRate.Numerator, 30000);
    }
}

namespace {

// A stream task of one DV picture stream.
class DvTask : public tk::I_essence_stream_task {
public:
    bool is_pull_mode() override { return false; }
    bool get_active_blocking_mode(int) override { return false; }
    int get_nb_streams() override { return 1; }
    bool get_stream_info(int stream, int* essence, bool* flag, int* value) override
    {
        if (stream != 0)
            return false;
        *essence = tk::essence_dv_smpte;
        *flag = true;
        *value = 0;
        return true;
    }
    bool get_video_mxf_file_descriptor(int, tk::I_mxf_descriptor** descriptor) override
    {
        *descriptor = nullptr;
        return true;
    }
    int get_buffer_size(int) override { return 1 << 20; }
    int get_stream_option(int, int, int) override { return 0; }
    std::int64_t duration(int) override { return -1; }
};

std::uint64_t Be(const std::string& b, std::size_t at, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
    return v;
}

// Where the value of the KLV at `at` starts and how long it is (BER).
std::size_t ValueAt(const std::string& b, std::size_t at, std::uint64_t* length)
{
    const unsigned char first = static_cast<unsigned char>(b[at + 16]);
    if (first < 0x80) {
        *length = first;
        return at + 17;
    }
    const int n = first & 0x7F;
    *length = Be(b, at + 17, n);
    return at + 17 + std::size_t(n);
}

// A partition pack's fields (ST 377-1 7.1) at the pack's key.
struct Pack {
    int kind = 0, status = 0;  // key bytes 13 and 14: 2 header, 3 body, 4 footer; 4 closed complete
    std::uint64_t thisPartition = 0, footerPartition = 0, headerBytes = 0, indexBytes = 0;
    std::uint32_t indexSid = 0, bodySid = 0;
};
Pack PackAt(const std::string& b, std::size_t at)
{
    Pack p;
    p.kind = static_cast<unsigned char>(b[at + 13]);
    p.status = static_cast<unsigned char>(b[at + 14]);
    std::uint64_t length = 0;
    const std::size_t v = ValueAt(b, at, &length);
    p.thisPartition = Be(b, v + 8, 8);
    p.footerPartition = Be(b, v + 24, 8);
    p.headerBytes = Be(b, v + 32, 8);
    p.indexBytes = Be(b, v + 40, 8);
    p.indexSid = std::uint32_t(Be(b, v + 48, 4));
    p.bodySid = std::uint32_t(Be(b, v + 60, 4));
    return p;
}

}  // namespace

// The close writes the footer (complete, with the index table of index
// stream 2), the random index pack that names every partition by body
// stream and offset and ends with its own length, and the closed complete
// header that points at the footer.
TEST_F(Streams, CloseWritesFooterAndRandomIndexPack)
{
    tk::test::Reset();
    ASSERT_TRUE(tk::InitMXF_TK2("/"));
    const std::string path = sDir->File("close.mxf");
    const Made& dv = Stream("dv50");
    const std::size_t frame = dv.bytes.size();
    DvTask task;
    tk::I_op1a_file* file = nullptr;
    tk::I_stream_material* material = nullptr;
    tk::I_rational* rate = nullptr;
    ASSERT_TRUE(tk::NewOp1aFileInterface(&file, {path.c_str(), 0}));
    ASSERT_TRUE(tk::NewRationalInterface(&rate, 25, 1));
    ASSERT_TRUE(tk::NewStreamMaterialInterface(&material, &task, tk::material_op1a, rate, 0));
    tk::FreeRationalInterface(&rate);
    ASSERT_TRUE(file->set_material(material));
    ASSERT_TRUE(file->flush());
    for (int k = 0; k < 3; ++k) {
        const auto until = std::chrono::steady_clock::now() + qemtest::Stretched(std::chrono::seconds(10));
        int taken = 0;
        while ((taken = material->write(0, dv.bytes.data(), int(frame))) == 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(taken, int(frame));
    }
    ASSERT_TRUE(tk::FreeOp1aFileInterface(&file));
    tk::test::Reset();

    const std::string b = qemtest::ReadFile(path);
    ASSERT_GT(b.size(), 3 * frame);
    static const std::string kPackPrefix("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01", 13);
    static const std::string kRipKey("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x11\x01\x00", 16);
    const std::uint64_t ripLength = Be(b, b.size() - 4, 4);
    ASSERT_LE(ripLength, b.size());
    const std::size_t rip = b.size() - std::size_t(ripLength);
    ASSERT_EQ(b.substr(rip, 16), kRipKey);
    // BER length, then (BodySID, ByteOffset) pairs, then the length.
    const std::size_t lengthBytes = static_cast<unsigned char>(b[rip + 16]) & 0x7F;
    const std::size_t pairsAt = rip + 17 + lengthBytes;
    ASSERT_EQ((b.size() - 4 - pairsAt) % 12, 0u);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> pairs;
    for (std::size_t at = pairsAt; at + 12 <= b.size() - 4; at += 12)
        pairs.emplace_back(std::uint32_t(Be(b, at, 4)), Be(b, at + 4, 8));
    ASSERT_EQ(pairs.size(), 3u);
    const int kinds[] = {2, 3, 4};
    const std::uint32_t bodies[] = {0, 1, 0};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_LT(pairs[k].second, b.size());
        ASSERT_EQ(b.substr(std::size_t(pairs[k].second), 13), kPackPrefix);
        const Pack p = PackAt(b, std::size_t(pairs[k].second));
        EXPECT_EQ(p.kind, kinds[k]);
        EXPECT_EQ(p.bodySid, bodies[k]);
        EXPECT_EQ(pairs[k].first, bodies[k]);
        EXPECT_EQ(p.thisPartition, pairs[k].second);
    }
    const Pack header = PackAt(b, 0), footer = PackAt(b, std::size_t(pairs[2].second));
    EXPECT_EQ(header.status, 4);
    EXPECT_EQ(footer.status, 4);
    EXPECT_EQ(header.footerPartition, pairs[2].second);
    EXPECT_EQ(footer.footerPartition, pairs[2].second);
    EXPECT_EQ(footer.indexSid, 2u);
    EXPECT_GT(footer.headerBytes, 0u);
    EXPECT_GT(footer.indexBytes, 0u);
    // The index table segment follows the footer's metadata and ends at
    // the random index pack.
    std::uint64_t footerLength = 0;
    const std::size_t footerEnd = ValueAt(b, std::size_t(pairs[2].second), &footerLength) + std::size_t(footerLength);
    EXPECT_EQ(footerEnd + footer.headerBytes + footer.indexBytes, rip);
}
