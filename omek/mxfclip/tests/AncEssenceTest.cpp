// The 436M essence of the MXF writers: the element of each frame's
// extension header, its source's sizes and descriptor, and OP1a files with a
// data track that our reader hands back frame for frame and that ffprobe
// and mediainfo list.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfFileOp1a.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/codec/OmekAncTools.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/mxfclip/OmekMxfEssenceAux.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <cstring>

using namespace mxfclip;

namespace {

using Words = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;

// A header in these tests is a run of 32-bit words: kMagic, then packets of one tag word plus
// payload words, then a zero word that ends it. kAnf may stand between packets; it has no payload
// and parts the first field's packets from the second's.
constexpr std::uint32_t kMagic = OmekAncTools::SV_HEADER_MAGIC;
constexpr std::uint32_t kAnf = OmekAncTools::SV_HEADER_ANF;

// Packs one packet's tag word. The line has only the six bits below the VBI flag, so it must stay
// under 64. Tag(9, false, 0x61, 1, 10) gives 0x0A016189: length 10, SDID 1, DID 0x61, then 0x80 |
// 9. The length counts payload bytes, not words.
std::uint32_t Tag(unsigned line, bool vbi, unsigned did, unsigned sdid, unsigned length)
{
    return line | (vbi ? 0x40u : 0u) | 0x80u | (did << 8) | (sdid << 16) | (length << 24);
}

// A DV picture type on the OP1a writer, frame wrapped.
class DvPicture : public OmekMxfEssenceTypeVideo {
public:
    explicit DvPicture(OmekIo* clip) : OmekMxfEssenceTypeVideo(clip) { mTrackCount = 1; }
    bool CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* b, mxflib::Int32 s) override
    {
        // The descriptor is shared by the source and by mDescriptors; the two lists are filled
        // together, so that one index finds both for a track.
        mxflib::MDObjectPtr d = BuildEssenceDescriptor(editRate, b, s);
        auto source = std::make_shared<QemMxf::MxfEssenceSource>(d, editRate);
        source->SetGCEssenceType(0x18);
        source->SetGCElementType(0x01);
        mDescriptors.push_back(d);
        mEssenceSources.push_back(source);
        return true;
    }
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*, mxflib::Int32) override
    {
        mxflib::MDObjectPtr d(new mxflib::MDObject(std::string("CDCIEssenceDescriptor")));
        // The label is looked up in the loaded dictionary, which is why OpenFile loads that before
        // it makes the essence types. If the lookup fails, the descriptor is built without its
        // container label.
        mxflib::ULPtr label = mxflib::FindLabel("MXFGCDVCPrimaryFrameWrapped");
        if (label)
            d->SetValue(mxflib::EssenceContainer_UL, mxflib::DataChunk(16, label->GetValue()));
        d->SetInt64(mxflib::ContainerDuration_UL, 0);
        SetGenericDescriptorItems(d);
        SetCDCIDescriptorItems(d);
        // IEC DV 25 of 625 lines.
        static const mxflib::UInt8 kCoding[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                                  0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x02, 0x00};
        d->AddChild("PictureEssenceCoding")->SetValue(kCoding, 16);
        return d;
    }
};

// A writer flavour with DV pictures and the 436M data track.
class AncWriter : public OmekFreeMxfWriter {
public:
    // A failed ASSERT leaves the test before its own EndWriting(), so the file is then ended here,
    // while the derived object still exists.
    ~AncWriter() override
    {
        if (!mEnded)
            EndWriting();
    }
    const char* GetTypeKey() override { return "TESTANCFREEMXF"; }
    // Reads fixedSize and captionsOnly while building the data track, so both must be set before
    // the sequence is created. The file becomes mpMXFFile only once Create() has succeeded; on an
    // earlier failure the local pointer drops it and mIsOpen is not set here.
    bool OpenFile() override
    {
        std::unique_ptr<char[]> name(GetName(0));
        if (!name || !QemMxf::LoadFreeMxfDictionary())
            return false;
        std::unique_ptr<QemMxf::MxfFileOp1a> file(new QemMxf::MxfFileOp1a());
        InitMxfFileVersionInfo(file.get());
        file->SetFrameRate(mFrameRate);
        auto* anc = new EssenceTypeAux(this, fixedSize);
        anc->SetAncAutoPreserveMode(captionsOnly);
        file->SetEssenceTypes(new DvPicture(this), nullptr, anc, nullptr);
        file->ParameterSet().mAncEnabled = true;
        if (!file->PrepareInputStreamManager() || !file->Create(name.get()))
            return false;
        mpMXFFile = std::move(file);
        mIsOpen = true;
        return true;
    }
    bool fixedSize = false;
    bool captionsOnly = false;
};

// Ten bytes do not fill whole words: the payload takes three words, and the last is only half
// used, so the padding is exercised too.
const Bytes kTen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Copies up to four bytes in memory order and leaves the rest zero: Word(kTen, 8) takes 9 and 10
// and gives 0x0A09 on a little-endian machine. The offset must not exceed the size, or the
// unsigned subtraction wraps.
std::uint32_t Word(const Bytes& p, std::size_t at)
{
    std::uint32_t w = 0;
    std::memcpy(&w, p.data() + at, std::min<std::size_t>(4, p.size() - at));
    return w;
}

// The extension header of frame k: captions (field 1 and 2), AFD, a VBI
// line; some frames carry nothing.
Words HeaderOf(int k)
{
    // The pattern repeats every four frames. Adding k makes frames 0 and 4 differ, as well as 2
    // and 6: the VBI word is 0x5A5C in frame 2 and 0x5A60 in frame 6. Frames 1 and 5 are alike,
    // and so are 3 and 7.
    switch (k % 4) {
    case 0:
        return {kMagic, Tag(9, false, 0x61, 1, 10), Word(kTen, 0), Word(kTen, 4), Word(kTen, 8) + unsigned(k),
                Tag(11, false, 0x41, 5, 1), 0x08, kAnf, Tag(8, false, 0x61, 2, 4), 0x04030201u + unsigned(k), 0};
    case 1:
        return {kMagic, 0};
    case 2:
        return {kMagic, Tag(21, true, 0x43, 2, 2), 0x5A5Au + unsigned(k), 0};
    default:
        return {kMagic, Tag(10, false, 0x61, 1, 3), 0x030201u, 0};
    }
}

// Only the caption packets of a header.
Words CaptionsOf(const Words& h)
{
    Words out = {kMagic};
    for (std::size_t i = 1; i < h.size() && h[i] != 0;) {
        // The marker must be caught before the length is decoded, since it is a single word and
        // its top byte is no payload length.
        if (h[i] == kAnf) {
            out.push_back(kAnf);
            ++i;
            continue;
        }
        // One tag word plus the payload rounded up to whole words: length 10 gives 1 + 13 / 4 = 4
        // words, length 1 gives 2. A wrong step here would read payload as tags.
        const std::size_t n = 1 + ((h[i] >> 24) + 3) / 4;
        if (((h[i] >> 8) & 0xFF) == 0x61)
            out.insert(out.end(), h.begin() + static_cast<long>(i), h.begin() + static_cast<long>(i + n));
        i += n;
    }
    // A marker with no packet after it is not written back.
    if (out.back() == kAnf)
        out.pop_back();
    out.push_back(0);
    return out;
}

// Two bytes a pixel: even bytes stay at 128, odd ones run from 40 to 199 in a diagonal ramp. Each
// frame moves the ramp on by 7, so the top left odd byte is 40 in frame 0 and 47 in frame 1.
std::vector<char> Picture(int width, int height, int frame)
{
    std::vector<char> p(static_cast<std::size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 2; ++x)
            p[static_cast<std::size_t>(y) * width * 2 + x] =
                static_cast<char>(x % 2 ? 40 + ((x / 2 + y + frame * 7) % 160) : 128);
    return p;
}

// Supplies only a raster and field mode for an essence type to read; the header methods all
// refuse, as no file stands behind it.
class FactClip : public OmekIo {
public:
    const char* GetTypeKey() override { return "FACTS"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return false; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
    void Raster(int w, int h, int fields)
    {
        mX = w;
        mY = h;
        mFields = fields;
    }
};

// The writer and reader of these files log nothing at error level. (The
// file adapter's own lines about the raw clip under a file being written
// are not theirs.)
void ExpectNoMxfFailure(QemLog::Capture& log)
{
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find("omek_freemxf") != std::string::npos || line.find("omek_mxf_essence") != std::string::npos)
            ADD_FAILURE() << line;
}

struct RoundTrip {
    // Used for the file name and as the test's name suffix, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    bool fixedSize;
    bool captionsOnly;
};

class AncEssenceFile : public FreeMxfClipTest, public ::testing::WithParamInterface<RoundTrip> {};

} // namespace

TEST(AncEssence, SourceBuildsTheElementOfEachPendingHeader)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    EssenceSourceAux source(mxflib::MDObjectPtr(), mxflib::Rational(25, 1), 1920, 1080, false);
    EXPECT_EQ(source.GetGCEssenceType(), 0x17);
    EXPECT_EQ(source.GetGCElementType(), 0x02);
    EXPECT_FALSE(source.GetEssenceData()) << "nothing pending";

    const Words h = {kMagic, Tag(9, false, 0x61, 1, 10), Word(kTen, 0), Word(kTen, 4), Word(kTen, 8), 0};
    ASSERT_TRUE(source.SetData(reinterpret_cast<const mxflib::UInt8*>(h.data()), int(h.size() * 4)));
    mxflib::DataChunkPtr e = source.GetEssenceData();
    ASSERT_TRUE(e);
    // One line, number 9. The sample count 13 is DID, SDID and length byte plus ten payload bytes;
    // the array is padded to 16, hence the three zeros at the end. With 2 bytes of count and 14 of
    // line header, the payload starts at byte 16.
    const Bytes want = {0, 1, 0, 9, 0x12, 4, 0, 13, 0, 0, 0, 16, 0, 0, 0, 1, 0x61, 1, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                        10, 0, 0, 0};
    EXPECT_EQ(Bytes(e->Data, e->Data + e->Size), want);
    EXPECT_FALSE(source.GetEssenceData()) << "handed out once";
    // Zero stands for no constant size: elements of this source vary with their packets.
    EXPECT_EQ(source.GetBytesPerEditUnit(512), 0u);

    // An empty unit is an element without lines; with a fixed size every
    // element is 2048 bytes and an edit unit 2068 at the grid.
    ASSERT_TRUE(source.SetData(nullptr, 0));
    e = source.GetEssenceData();
    ASSERT_TRUE(e);
    EXPECT_EQ(Bytes(e->Data, e->Data + e->Size), (Bytes{0, 0}));
    source.SetFixedSize(true);
    ASSERT_TRUE(source.SetData(reinterpret_cast<const mxflib::UInt8*>(h.data()), int(h.size() * 4)));
    e = source.GetEssenceData();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Size, 2048u);
    EXPECT_EQ(Bytes(e->Data, e->Data + want.size()), want);
    // 2048 bytes of value plus 20 for key and length. On a grid of 512 that rounds up to five
    // blocks, 2560.
    EXPECT_EQ(source.GetBytesPerEditUnit(1), 2068u);
    EXPECT_EQ(source.GetBytesPerEditUnit(512), 2560u);

    // A header that is none fails logged; the end of the data hands out
    // nothing.
    QemLog::Capture log;
    const Words junk = {0x12345678u, 0};
    // SetData() takes the junk without complaint; the header is only parsed, and refused, when the
    // element is asked for.
    ASSERT_TRUE(source.SetData(reinterpret_cast<const mxflib::UInt8*>(junk.data()), 8));
    EXPECT_FALSE(source.GetEssenceData());
    EXPECT_TRUE(log.Has("vrel/libomek/omek_mxf_essence_aux: EssenceSourceAux::GetEssenceData - "
                        "OmekAncTools::QemExtensionHeaderReorderBytes() failed"));
    ASSERT_TRUE(source.SetData(reinterpret_cast<const mxflib::UInt8*>(h.data()), int(h.size() * 4)));
    source.SetEndOfData(true);
    EXPECT_FALSE(source.GetEssenceData());
}

TEST(AncEssence, TypeDescribesAnAncDataTrack)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    FactClip clip;
    clip.Raster(720, 486, OmekFieldsProgressive);
    EssenceTypeAux type(&clip, true);
    EXPECT_EQ(type.GetName(), "SMPTE 436M MXF-GC Generic VBI/ANC Data Mapping Undefined Payload");
    EXPECT_TRUE(type.IsAnc());
    // Set before the source is created, and seen below as a ContainerDuration of -1.
    type.SetUnknownDuration(true);
    type.SetAncAutoPreserveMode(true);
    const std::uint8_t empty[8] = {0x0D, 0xF0, 0xED, 0xFE, 0, 0, 0, 0};
    ASSERT_TRUE(type.CreateEssenceSource(mxflib::Rational(30000, 1001), 1, empty, 8));
    ASSERT_EQ(type.GetTrackCount(), 1);
    auto* source = dynamic_cast<EssenceSourceAux*>(type.GetEssenceSource(0));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetWidth(), 720);
    EXPECT_EQ(source->GetHeight(), 486);
    EXPECT_TRUE(source->GetProgressive());
    EXPECT_TRUE(source->GetFixedSize());
    EXPECT_EQ(type.GetBytesPerEditUnit(1), 2068u);
    const mxflib::MDObjectPtr d = type.GetDescriptor(0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Name(), "ANCDataDescriptor");
    EXPECT_EQ(d->GetInt64("ContainerDuration"), -1);
    mxflib::MDObjectPtr rate = d->Child("SampleRate");
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->GetInt("Numerator"), 30000);
    EXPECT_EQ(rate->GetInt("Denominator"), 1001);
    mxflib::MDObjectPtr container = d->Child("EssenceContainer");
    ASSERT_TRUE(container);
    const mxflib::DataChunk value = container->GetData();
    const Bytes label = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x09, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x0E, 0, 0};
    EXPECT_EQ(Bytes(value.Data, value.Data + value.Size), label);

    // Auto-preserve keeps the caption packet only.
    const Words h = {kMagic, Tag(11, false, 0x41, 5, 1), 0x08, Tag(9, false, 0x61, 1, 3), 0x030201u, 0};
    ASSERT_TRUE(source->SetData(reinterpret_cast<const mxflib::UInt8*>(h.data()), int(h.size() * 4)));
    mxflib::DataChunkPtr e = source->GetEssenceData();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->Size, 2048u);
    EXPECT_EQ(e->Data[1], 1);
    EXPECT_EQ(e->Data[4], 0x14) << "progressive";
    EXPECT_EQ(e->Data[16], 0x61);
}

TEST_P(AncEssenceFile, HeadersComeBackFromTheFileFrameForFrame)
{
    const RoundTrip& c = GetParam();
    QemLog::Capture log;
    qemtest::TempDir dir;
    const std::string path = dir.File(std::string(c.name) + ".mxf");
    constexpr int kFrames = 8;
    {
        AncWriter w;
        w.fixedSize = c.fixedSize;
        w.captionsOnly = c.captionsOnly;
        ASSERT_TRUE(w.CreateSequence(path.c_str(), "x=720,y=576,pixel=133,fields=2"));
        for (int k = 0; k < kFrames; ++k) {
            const Words h = HeaderOf(k);
            // Frames 1 and 5 are given no header at all, yet must read back as kMagic and a zero
            // word. That also shows that the header of the frame before is not written again.
            if (k % 4 != 1)
                w.SetExtensionHeader(h.data(), static_cast<int>(h.size() * 4));
            std::vector<char> frame = Picture(720, 576, k);
            ASSERT_TRUE(w.PutFrame(frame.data(), int(frame.size()), 0, int(frame.size()))) << k;
        }
        ASSERT_TRUE(w.EndWriting());
    }
    ExpectNoMxfFailure(log);

    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->mVideo.mTotalFrames, kFrames);
    Words header(1024);
    int filled = 0;
    // Registered once: each later frame read fills this buffer and the byte count, so header must
    // not be resized while the clip is read.
    ASSERT_TRUE(clip->SetExtensionHeaderBuffer(header.data(), int(header.size() * 4), &filled));
    // The jumps forward and back show that a header belongs to the frame asked for, not to the
    // next one in the file.
    for (int k : {0, 1, 2, 3, 7, 4, 6, 5}) {
        SCOPED_TRACE(k);
        // Frames 3 and 7 have equal headers and are read one after the other. Without clearing, a
        // read of 7 that delivered nothing would pass on what 3 left behind.
        std::fill(header.begin(), header.end(), 0u);
        filled = -1;
        ASSERT_EQ(Frame(*clip, k).size(), 720u * 576u * 2u);
        // With captions only, frame 2 loses its VBI line and shrinks to 8 bytes, while frame 0
        // keeps both captions and the marker between them: 9 words instead of 11.
        const Words want = c.captionsOnly ? CaptionsOf(HeaderOf(k)) : HeaderOf(k);
        ASSERT_EQ(filled, int(want.size() * 4));
        EXPECT_EQ(Words(header.begin(), header.begin() + long(want.size())), want);
    }
    ExpectNoMxfFailure(log);

    // Outside tools see the data track beside the picture.
    const std::string probe =
        Shell("ffprobe -v error -show_entries stream=codec_type -of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_type=data"), std::string::npos) << probe;
    const std::string info = Shell("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("Ancillary data"), std::string::npos) << info;
}

// Each flag is tried on its own against the plain layout; fixed size together with captions only
// is covered by TypeDescribesAnAncDataTrack, without a file.
INSTANTIATE_TEST_SUITE_P(Layouts, AncEssenceFile,
                         ::testing::Values(RoundTrip{"variable", false, false}, RoundTrip{"fixed", true, false},
                                           RoundTrip{"captions", false, true}),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });
