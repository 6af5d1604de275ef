// The MPEG-2/D10 and JPEG 2000 picture essence of the MXF writers: the
// descriptors their sub-parsers build from the first frame's headers, the
// marker table of a JPEG 2000 main header, and the index entries of
// long-GOP MPEG-2 frames.
#include "MdObjectText.h"
#include "MxfClipFixture.h"

#include "libqemmxf/MxfFileOp1a.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxfLibExtension.h"
#include "omek/mxfclip/OmekMxfEssenceJ2k.h"
#include "omek/mxfclip/OmekMxfEssenceMpeg2ves.h"
#include "platform/mxflib/Index.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<mxflib::UInt8>;

// A clip with no file behind it, from which the essence types and sub-parsers take pixel type,
// picture size, rate and colour facts. They are given its address, so the tests declare the clip
// first and it outlives them. The header functions the base class requires just answer false.
class FactClip : public OmekIo {
public:
    const char* GetTypeKey() override { return "FACTS"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return false; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
    // Range, field dominance and matrix are not touched here and keep the base class's values
    // until their own setters are called. The test of an interlaced clip without a dominance
    // relies on that.
    void Set(int pixel, int w, int h, double fps, int fields)
    {
        mPixel = pixel;
        mX = w;
        mY = h;
        mFrameRate = fps;
        mFields = fields;
    }
    void SetRange(int range) { mRange = range; }
    void SetDominance(int dominance) { mFieldDominance = dominance; }
    void SetMatrix(int matrix) { mMatrix = matrix; }
};

using mxfclip::Hex;

// Gives -1 for a null descriptor and for an absent property, so -1 in an expected column usually
// means "not written". A stored -1 reads the same.
long long Int(const mxflib::MDObjectPtr& d, const char* name)
{
    mxflib::MDObjectPtr p = d ? d->Child(std::string(name)) : mxflib::MDObjectPtr();
    return p ? p->GetInt64(-1) : -1;
}

// The fraction is printed as stored, without reducing or dividing it, so 30000/1001 can be told
// from a rounded 29.97.
std::string Rate(const mxflib::MDObjectPtr& d, const char* name)
{
    mxflib::MDObjectPtr p = d ? d->Child(std::string(name)) : mxflib::MDObjectPtr();
    if (!p)
        return "";
    return std::to_string(p->GetInt("Numerator")) + "/" + std::to_string(p->GetInt("Denominator"));
}

// Entries come out in their stored order. An absent map and an empty one both give an empty
// vector.
std::vector<int> LineMap(const mxflib::MDObjectPtr& d)
{
    std::vector<int> out;
    mxflib::MDObjectPtr p = d ? d->Child(std::string("VideoLineMap")) : mxflib::MDObjectPtr();
    if (p)
        for (const auto& entry : *p)
            out.push_back(entry.second->GetInt());
    return out;
}

// Looks at error-level lines alone and matches any part of a line. The capture has to exist before
// the call under test, or its messages are missed.
bool HasError(QemLog::Capture& log, const std::string& text)
{
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// -- MPEG-2 headers

struct SeqFields {
    // The values go into the header as coded, not in natural units. The bit rate counts steps of
    // 400 bit/s, so 125000 is 50 Mbit/s, and 18 bits are written for it, which caps it at 262143.
    // Width and height get 12 bits each, up to 4095. Rate code 3 is 25, 4 is 30000/1001 and 5 is
    // 30.
    unsigned width, height, aspect, rateCode, bitRateValue;
    bool extension;
    unsigned profileLevel;
    bool progressive;
    unsigned chroma; // 1 4:2:0, 2 4:2:2, 3 4:4:4
    // These multiply the coded rate by (rateN + 1) / (rateD + 1). Code 3 with rateN 1 and rateD 0
    // therefore gives 25 * 2 / 1 = 50, the way the 720p case reaches its rate.
    unsigned rateN, rateD;
};

// Packs the fields most significant bit first, across byte borders. 1920x1080 is 0x780 by 0x438
// and becomes 78 04 38.
void AppendSequenceHeader(Bytes& out, const SeqFields& f)
{
    const unsigned vbv = 0x3FF;
    // The bit rate is split 8, 8 and 2 bits: 125000 gives 7A, 12 and two zero bits. The 0x20 after
    // them is the marker bit the syntax requires. The low three bits of the last byte are zero,
    // which says no quantiser matrices follow, so the extension can come right behind.
    out.insert(out.end(), {0x00, 0x00, 0x01, 0xB3, static_cast<mxflib::UInt8>(f.width >> 4),
                           static_cast<mxflib::UInt8>((f.width & 0xF) << 4 | (f.height >> 8 & 0xF)),
                           static_cast<mxflib::UInt8>(f.height & 0xFF),
                           static_cast<mxflib::UInt8>(f.aspect << 4 | f.rateCode),
                           static_cast<mxflib::UInt8>(f.bitRateValue >> 10 & 0xFF),
                           static_cast<mxflib::UInt8>(f.bitRateValue >> 2 & 0xFF),
                           static_cast<mxflib::UInt8>((f.bitRateValue & 3) << 6 | 0x20 | vbv >> 5),
                           static_cast<mxflib::UInt8>((vbv & 0x1F) << 3)});
    if (!f.extension)
        return;
    // The high nibble of the first byte names this as the sequence extension, and profile and
    // level straddle the next border: 0x82 with 4:2:2 interlaced gives 18 24. The size and bit
    // rate extension bits stay zero, so the values of the plain header stand as they are.
    out.insert(out.end(), {0x00, 0x00, 0x01, 0xB5, static_cast<mxflib::UInt8>(0x10 | f.profileLevel >> 4),
                           static_cast<mxflib::UInt8>((f.profileLevel & 0xF) << 4 | (f.progressive ? 0x08 : 0) |
                                                      f.chroma << 1),
                           0x00, 0x01, 0x00, static_cast<mxflib::UInt8>(f.rateN << 5 | f.rateD)});
}

void AppendGop(Bytes& out, bool closed)
{
    // The time code is zero apart from its marker bit, 0x08 in the second byte. In the last byte
    // 0x40 is the closed GOP flag.
    out.insert(out.end(), {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, static_cast<mxflib::UInt8>(closed ? 0x40 : 0)});
}

void AppendPicture(Bytes& out, unsigned temporalReference, unsigned type)
{
    out.insert(out.end(), {0x00, 0x00, 0x01, 0x00, static_cast<mxflib::UInt8>(temporalReference >> 2),
                           static_cast<mxflib::UInt8>((temporalReference & 3) << 6 | type << 3), 0xFF, 0xF8});
}

// Builds one stored frame with its headers in stream order: sequence, GOP, picture, first slice. A
// null seq or a gop of -1 leaves that header out; gop 0 is an open GOP and 1 a closed one.
Bytes Frame(const SeqFields* seq, int gop, unsigned temporalReference, unsigned type)
{
    Bytes out;
    if (seq)
        AppendSequenceHeader(out, *seq);
    if (gop >= 0)
        AppendGop(out, gop == 1);
    AppendPicture(out, temporalReference, type);
    out.insert(out.end(), {0x00, 0x00, 0x01, 0x01, 0x12, 0x34});
    // The filler byte cannot form a 00 00 01 start code, so the parser finds no headers but those
    // written above. The length also matters, since a frame of 100 bytes is refused further down.
    out.resize(600, 0x55);
    return out;
}

// D-10 50 Mbit/s, 625 lines: 720x608 4:2:2 interlaced at 25.
constexpr SeqFields kD10 = {720, 608, 2, 3, 125000, true, 0x85, false, 2, 0, 0};

// Returns the descriptor, or null when the source is refused. The edit rate passed in is 25/1
// whatever the case, so a SampleRate of 30000/1001 or 50/1 cannot have come from it. The smart
// pointer keeps the descriptor alive after the local type is gone.
mxflib::MDObjectPtr BuildMpeg2(FactClip& clip, const SeqFields& seq,
                               void (*setup)(EssenceTypeMpeg2ves&) = nullptr)
{
    EssenceTypeMpeg2ves type(&clip);
    // The switches have to be set before CreateEssenceSource, because that call builds the
    // descriptor.
    if (setup)
        setup(type);
    const Bytes frame = Frame(&seq, 0, 0, 1);
    if (!type.CreateEssenceSource(mxflib::Rational(25, 1), 1, frame.data(), static_cast<mxflib::Int32>(frame.size())))
        return mxflib::MDObjectPtr();
    return type.GetDescriptor(0);
}

// -- JPEG 2000 main headers

struct Component {
    // ssiz is the bit depth minus one, so 9 means 10 bits. xr and yr are the horizontal and
    // vertical sample spacing: 2, 1 on the second and third component is 4:2:2, and 2, 2 is 4:2:0.
    mxflib::UInt8 ssiz, xr, yr;
};

void Be16(Bytes& out, unsigned v)
{
    out.push_back(static_cast<mxflib::UInt8>(v >> 8));
    out.push_back(static_cast<mxflib::UInt8>(v));
}

// High half first: 1920 becomes 00 00 07 80.
void Be32(Bytes& out, unsigned v)
{
    Be16(out, v >> 16);
    Be16(out, v & 0xFFFF);
}

// Writes the main header of a code stream and a stub of its first tile part, enough for header
// parsing but not for decoding. Without the SIZ segment the stream has no picture size or
// components, while the COD segment is still there.
Bytes CodeStream(unsigned width, unsigned height, const std::vector<Component>& components, bool withSiz = true)
{
    Bytes out = {0xFF, 0x4F};
    if (withSiz) {
        out.insert(out.end(), {0xFF, 0x51});
        // The length counts itself and the fields after it but not the marker: 2 + 2 + 32 + 2
        // fixed bytes, then 3 for each component, which makes 47 for three.
        Be16(out, 38 + 3 * static_cast<unsigned>(components.size()));
        Be16(out, 0x0104);
        // Picture size, picture offset, tile size, tile offset. With the tile as large as the
        // picture and zero offsets, one tile covers everything.
        for (unsigned v : {width, height, 0u, 0u, width, height, 0u, 0u})
            Be32(out, v);
        Be16(out, static_cast<unsigned>(components.size()));
        for (const Component& c : components)
            out.insert(out.end(), {c.ssiz, c.xr, c.yr});
    }
    // COD, then the first tile part up to its data.
    out.insert(out.end(), {0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x01, 0x05, 0x04, 0x04, 0x00, 0x00});
    out.insert(out.end(), {0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x01});
    out.insert(out.end(), {0xFF, 0x93, 0xAB, 0xCD});
    return out;
}

mxflib::DataChunkPtr Chunk(const Bytes& bytes)
{
    return mxflib::DataChunkPtr(new mxflib::DataChunk(bytes.size(), bytes.data()));
}

// The entries are references, so GetLink is needed to get from the first one to the sub-descriptor
// itself. No list, or an empty one, gives null.
mxflib::MDObjectPtr SubDescriptor(const mxflib::MDObjectPtr& d)
{
    mxflib::MDObjectPtr subs = d ? d->Child(std::string("SubDescriptors")) : mxflib::MDObjectPtr();
    if (!subs || subs->empty())
        return mxflib::MDObjectPtr();
    return subs->begin()->second->GetLink();
}

} // namespace

// Each row pairs a coded header with the properties expected from it. The clip's height and the
// coded height may differ, as for D-10, where 608 coded lines carry 576 visible ones.
TEST(Mpeg2Essence, SequenceHeadersGiveTheirDescriptors)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    const struct {
        const char* name;
        int pixel, w, h;
        double fps;
        SeqFields seq;
        std::string sampleRate;
        // Interlaced heights are per field. D-10 at 625 lines stores 608 / 2 = 304, displays 576 /
        // 2 = 288 and so starts at 304 - 288 = 16. For 1080 lines the stored height is first
        // rounded up to whole macroblocks: 1088, or 544 per field, of which 540 are sampled.
        long long storedHeight, sampledHeight, displayHeight, displayYOffset;
        std::vector<int> lineMap;
        long long colorSiting, hsub, vsub;
        const char* coding;    // last bytes after 04.01.02.02.01, "" none
        const char* container; // last bytes after 0d.01.03.01.02
    } cases[] = {
        {"D-10 625", 122, 720, 576, 25.0, kD10, "25/1", 304, 304, 288, 16, {7, 320}, 0, 2, 1, "02.01.01", "01.01.01"},
        {"D-10 525 at 29.97", 122, 720, 486, 29.97, {720, 512, 2, 4, 125000, true, 0x85, false, 2, 0, 0}, "30000/1001",
         256, 256, 243, 13, {7, 270}, 0, 2, 1, "02.01.02", "01.02.01"},
        {"D-10 30 Mbit/s", 124, 720, 576, 25.0, {720, 608, 2, 3, 75000, true, 0x85, false, 2, 0, 0}, "25/1", 304, 304,
         288, 16, {7, 320}, 0, 2, 1, "02.01.05", "01.05.01"},
        {"XDCAM HD 1080i 4:2:2", 126, 1920, 1080, 25.0, {1920, 1080, 3, 3, 125000, true, 0x82, false, 2, 0, 0}, "25/1",
         544, 540, 540, 0, {21, 584}, 0, 2, 1, "04.03.00", "04.60.01"},
        {"MP@HL 720p 4:2:0 with rate extension", 136, 1280, 720, 50.0,
         {1280, 720, 3, 3, 87500, true, 0x44, true, 1, 1, 0}, "50/1", 720, 720, 720, 0, {26, 0}, 6, 2, 2,
         "03.03.00", "04.60.01"},
        // 4:2:2 at an unlisted profile and level: no coding label, still built.
        {"profile 0x85", 204, 1920, 1080, 25.0, {1920, 1080, 3, 3, 250000, true, 0x85, true, 2, 0, 0}, "25/1", 1088,
         1080, 1080, 0, {42, 0}, 0, 2, 1, "", "04.60.01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactClip clip;
        // The clip is set to interlaced in the progressive cases too, so FrameLayout and
        // CodedContentType can be right there only if they follow the sequence extension.
        clip.Set(c.pixel, c.w, c.h, c.fps, OmekFieldsInterlaced);
        // Created anew for each case, so an error logged for one row is not counted for another.
        QemLog::Capture log;
        mxflib::MDObjectPtr d = BuildMpeg2(clip, c.seq);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->IsA(std::string(OmekIo::IsImxPixelType(c.pixel) ? "CDCIEssenceDescriptor" : "MPEG2VideoDescriptor")),
                  true);
        EXPECT_EQ(Rate(d, "SampleRate"), c.sampleRate);
        EXPECT_EQ(Int(d, "StoredWidth"), c.seq.width);
        EXPECT_EQ(Int(d, "StoredHeight"), c.storedHeight);
        EXPECT_EQ(Int(d, "SampledHeight"), c.sampledHeight);
        EXPECT_EQ(Int(d, "DisplayHeight"), c.displayHeight);
        EXPECT_EQ(Int(d, "DisplayYOffset"), c.displayYOffset);
        EXPECT_EQ(LineMap(d), c.lineMap);
        EXPECT_EQ(Int(d, "ColorSiting"), c.colorSiting);
        EXPECT_EQ(Int(d, "HorizontalSubsampling"), c.hsub);
        EXPECT_EQ(Int(d, "VerticalSubsampling"), c.vsub);
        EXPECT_EQ(Int(d, "FrameLayout"), c.seq.progressive ? 0 : 1);
        const std::string coding = Hex(d, "PictureEssenceCoding");
        if (*c.coding)
            EXPECT_EQ(coding.substr(coding.size() - 8), c.coding) << coding;
        else
            EXPECT_EQ(coding, "");
        // Checks both directions: the error must appear where no coding label is expected and must
        // be absent where one is.
        EXPECT_EQ(*c.coding == 0, HasError(log, "Unsupported MPEG-2 profile and level"));
        const std::string container = Hex(d, "EssenceContainer");
        // Eight characters are the last three bytes with their two dots. The substr needs at least
        // that much text, as an empty label would make the start position wrap around and throw.
        EXPECT_EQ(container.substr(container.size() - 8), c.container) << container;
        if (!OmekIo::IsImxPixelType(c.pixel)) {
            // The property is in bit/s, the header value in steps of 400: 87500 becomes
            // 35,000,000.
            EXPECT_EQ(Int(d, "BitRate"), static_cast<long long>(c.seq.bitRateValue) * 400);
            EXPECT_EQ(Int(d, "ProfileAndLevel"), c.seq.profileLevel);
            EXPECT_EQ(Int(d, "CodedContentType"), c.seq.progressive ? 1 : 2);
        } else {
            // No dominance was set on this clip, so the 1 is not a value handed in by the test.
            EXPECT_EQ(Int(d, "FieldDominance"), 1);
        }
    }
}

TEST(Mpeg2Essence, RefusedAndSwitchedProperties)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    {
        // D-10 takes only 50, 40 and 30 Mbit/s.
        FactClip clip;
        clip.Set(122, 720, 576, 25.0, OmekFieldsInterlaced);
        QemLog::Capture log;
        SeqFields seq = kD10;
        // 112500 * 400 is 45 Mbit/s, between two accepted rates, so a check for a range instead of
        // the exact values would let it through.
        seq.bitRateValue = 112500;
        EXPECT_FALSE(BuildMpeg2(clip, seq));
        EXPECT_TRUE(HasError(log, "Bit rate not supported. must be 50/40/30Mbps"));
        EXPECT_TRUE(HasError(log, "mpEssenceSourceVideo->BuildEssenceDescriptor() failed!"));
    }
    {
        // A frame shorter than the parser's window is refused.
        FactClip clip;
        clip.Set(126, 1920, 1080, 25.0, OmekFieldsInterlaced);
        EssenceTypeMpeg2ves type(&clip);
        QemLog::Capture log;
        Bytes frame = Frame(&kD10, 0, 0, 1);
        // The buffer holds 600 bytes, but the length passed is what counts.
        EXPECT_FALSE(type.CreateEssenceSource(mxflib::Rational(25, 1), 1, frame.data(), 100));
        EXPECT_TRUE(HasError(log, "pData->Size < BUFFERSIZE"));
        // A refused frame leaves no half-built source behind.
        EXPECT_EQ(type.GetEssenceSource(0), nullptr);
    }
    // Long-GOP switches: MaxGOP 15 only strictly between 29.9 and 30.
    for (double fps : {29.97, 30.0, 25.0}) {
        SCOPED_TRACE(fps);
        FactClip clip;
        clip.Set(126, 1920, 1080, fps, OmekFieldsInterlaced);
        // The header's rate code has to go with the clip's rate: 3 for 25, 5 for 30 and 4 for
        // 29.97.
        const SeqFields seq = {1920, 1080, 3, fps == 25.0 ? 3u : fps == 30.0 ? 5u : 4u, 125000, true, 0x82, false, 2, 0, 0};
        // The lambda captures nothing, which is what lets it convert to the plain function pointer
        // BuildMpeg2 takes.
        mxflib::MDObjectPtr d = BuildMpeg2(clip, seq, [](EssenceTypeMpeg2ves& t) {
            t.SetWriteMaxGOP(true);
            t.SetWriteBPictureCount(true);
            t.SetWriteClosedGOP(true);
            // For this switch and the next, the first argument turns the property on and the
            // second is its value, read back below as 0 and 1.
            t.SetWriteIdenticalGOP(true, false);
            t.SetWriteConstantBFrames(true, true);
            t.SetWriteSignalStandard(true);
            t.SetWriteTransferCharacteristic(true);
            t.SetUnknownDuration(true);
            t.SetAfd(8);
        });
        ASSERT_TRUE(d);
        EXPECT_EQ(Int(d, "MaxGOP"), fps == 29.97 ? 15 : 12);
        EXPECT_EQ(Int(d, "BPictureCount"), 2);
        EXPECT_EQ(Int(d, "ClosedGOP"), 0);
        EXPECT_EQ(Int(d, "IdenticalGOP"), 0);
        EXPECT_EQ(Int(d, "ConstantBFrames"), 1);
        EXPECT_EQ(Int(d, "SignalStandard"), 4);
        EXPECT_EQ(Hex(d, "TransferCharacteristic"), "06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00");
        // Int also gives -1 for an absent property, so this holds whether the unknown duration is
        // stored as -1 or left out.
        EXPECT_EQ(Int(d, "ContainerDuration"), -1);
        EXPECT_EQ(Rate(d, "AspectRatio"), "16/9");
        // The format code sits in bits 3 to 6 with bit 2 set below it: (8 * 2 | 1) * 4 = 68.
        EXPECT_EQ(Int(d, "ActiveFormatDescriptor"), ((8 * 2) | 1) * 4);
    }
    {
        // GOP switches stay off for pixel types outside XDCAM HD; IMX at 25
        // takes the 625-line transfer label.
        FactClip clip;
        clip.Set(204, 1920, 1080, 25.0, OmekFieldsInterlaced);
        mxflib::MDObjectPtr d = BuildMpeg2(clip, {1920, 1080, 3, 3, 250000, true, 0x82, false, 2, 0, 0},
                                           [](EssenceTypeMpeg2ves& t) {
                                               t.SetWriteMaxGOP(true);
                                               t.SetIntraOnlyCodingLabel(true);
                                           });
        ASSERT_TRUE(d);
        // Here -1 means the property was not written, although its switch is on.
        EXPECT_EQ(Int(d, "MaxGOP"), -1);
        // With the intra-only switch the label ends in 04.02.00. The same profile and level, 0x82,
        // gives 04.03.00 in the long-GOP row of the descriptor table.
        EXPECT_EQ(Hex(d, "PictureEssenceCoding"), "06.0e.2b.34.04.01.01.03.04.01.02.02.01.04.02.00");
        FactClip imx;
        imx.Set(122, 720, 576, 25.0, OmekFieldsInterlaced);
        d = BuildMpeg2(imx, kD10, [](EssenceTypeMpeg2ves& t) { t.SetWriteTransferCharacteristic(true); });
        ASSERT_TRUE(d);
        EXPECT_EQ(Hex(d, "TransferCharacteristic"), "06.0e.2b.34.04.01.01.01.04.01.01.01.01.01.00.00");
    }
    {
        // The legacy variants correct the chroma siting.
        FactClip clip;
        clip.Set(136, 1920, 1080, 25.0, OmekFieldsInterlaced);
        EssenceTypeMpeg2vesXDCamhdLegacy hd(&clip);
        // The address of a temporary cannot be taken directly; the cast to a const reference
        // allows it. The temporary lives to the end of the full expression, long enough for Frame
        // to copy the fields into bytes.
        const Bytes frame420 = Frame(&static_cast<const SeqFields&>(SeqFields{1920, 1080, 3, 3, 87500, true, 0x48,
                                                                                false, 1, 0, 0}),
                                     0, 0, 1);
        ASSERT_TRUE(hd.CreateEssenceSource(mxflib::Rational(25, 1), 1, frame420.data(), 600));
        // The plain type gives 6 for a 4:2:0 stream in the descriptor table, so this value comes
        // from the legacy variant. The 4:2:2 stream below keeps its 0.
        EXPECT_EQ(Int(hd.GetDescriptor(0), "ColorSiting"), 255);
        EssenceTypeMpeg2vesXDCamhdLegacy hd422(&clip);
        const Bytes frame422 = Frame(&static_cast<const SeqFields&>(SeqFields{1920, 1080, 3, 3, 125000, true, 0x82,
                                                                                false, 2, 0, 0}),
                                     0, 0, 1);
        ASSERT_TRUE(hd422.CreateEssenceSource(mxflib::Rational(25, 1), 1, frame422.data(), 600));
        EXPECT_EQ(Int(hd422.GetDescriptor(0), "ColorSiting"), 0);
        FactClip imx;
        imx.Set(122, 720, 576, 25.0, OmekFieldsInterlaced);
        EssenceTypeMpeg2vesXDCamImxLegacy legacyImx(&imx);
        const Bytes d10 = Frame(&kD10, 0, 0, 1);
        ASSERT_TRUE(legacyImx.CreateEssenceSource(mxflib::Rational(25, 1), 1, d10.data(), 600));
        // The plain type gives 0 for the same D-10 header.
        EXPECT_EQ(Int(legacyImx.GetDescriptor(0), "ColorSiting"), 4);
    }
}

TEST(Mpeg2Essence, LongGopFramesCarryTheirIndexEntries)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    FactClip clip;
    clip.Set(126, 1920, 1080, 25.0, OmekFieldsInterlaced);
    const SeqFields seq = {1920, 1080, 3, 3, 125000, true, 0x82, false, 2, 0, 0};
    // Stored order: an open GOP I B B P with a sequence header, a closed GOP
    // I B B without one, then a closed GOP I P with a sequence header.
    const struct {
        bool sequence;
        int gop; // -1 none, 0 open, 1 closed
        unsigned temporalReference, type;
        int flags, keyOffset, temporalOffset;
    } frames[] = {
        {true, 0, 2, 1, 0x40, 0, 1},   {false, -1, 0, 3, 0x33, -1, 1}, {false, -1, 1, 3, 0x33, -2, -2},
        {false, -1, 3, 2, 0x22, -3, 0}, {false, 1, 2, 1, 0x00, 0, 1},  {false, -1, 0, 3, 0x13, -5, 1},
        {false, -1, 1, 3, 0x13, -6, -2}, {true, 1, 0, 1, 0xC0, 0, 0},  {false, -1, 1, 2, 0x22, -1, 0},
    };
    EssenceTypeMpeg2ves type(&clip);
    EXPECT_FALSE(type.IsCbr());
    EXPECT_EQ(type.GetName(), "MPEG2 VES essence");
    std::vector<Bytes> stored;
    for (const auto& f : frames)
        stored.push_back(Frame(f.sequence ? &seq : nullptr, f.gop, f.temporalReference, f.type));
    // This call reads the first frame for the descriptor. The same frame is handed over again in
    // the loop below, as edit unit 0.
    ASSERT_TRUE(type.CreateEssenceSource(mxflib::Rational(25, 1), 1, stored[0].data(), 600));
    auto* source = dynamic_cast<EssenceSourceMpeg2ves*>(type.GetEssenceSource(0));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetGCEssenceType(), 0x15);
    EXPECT_EQ(source->GetGCElementType(), 0x05);
    // Zero stands for a variable size, which is why these frames need index entries of their own.
    EXPECT_EQ(source->GetBytesPerEditUnit(512), 0u);
    mxflib::IndexManagerPtr manager(new mxflib::IndexManager(1, 2, mxflib::Rational(25, 1)));
    // The manager has to be attached before the first frame goes through, since entries are made
    // as frames are fetched.
    source->SetIndexManager(manager);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // The order matters: set the frame, fetch it, then advance. The position is what ties
        // frame i to entry i, and the offsets are differences between such positions.
        ASSERT_TRUE(source->SetData(stored[i].data(), 600));
        ASSERT_TRUE(source->GetEssenceData()) << i;
        source->ProgressCurrentPosition(1);
    }
    // Made after the loop because an entry can depend on a later frame: entry 0 has temporal
    // offset 1, which is known once the B picture stored behind it has been seen.
    mxflib::IndexTablePtr table = manager->MakeIndex();
    ASSERT_EQ(manager->AddEntriesToIndex(table, 0, 9), 9);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table->Entries[i].Flags, frames[i].flags);
        EXPECT_EQ(table->Entries[i].KeyFrameOffset, frames[i].keyOffset);
        // Entry i tells how far from i the frame shown at position i is stored. The first GOP is
        // stored I B B P and shown B B I P: position 0 is stored at 1 (+1), position 1 at 2 (+1),
        // position 2 at 0 (-2) and position 3 in place (0).
        EXPECT_EQ(table->Entries[i].TemporalOffset, frames[i].temporalOffset);
    }

    // A frame without a picture header is refused.
    QemLog::Capture log;
    const Bytes junk(600, 0x55);
    // Taking the bytes succeeds; they are parsed, and refused, when the frame is fetched.
    ASSERT_TRUE(source->SetData(junk.data(), 600));
    EXPECT_FALSE(source->GetEssenceData());
    EXPECT_TRUE(HasError(log, "MpegFrameInfo() failed"));
}

TEST(Mpeg2Essence, D10AndIntraFramesHaveAConstantSizeAndNoIndexEntries)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    for (int pixel : {122, 204}) {
        SCOPED_TRACE(pixel);
        FactClip clip;
        if (pixel == 122)
            clip.Set(pixel, 720, 576, 25.0, OmekFieldsInterlaced);
        else
            clip.Set(pixel, 1920, 1080, 25.0, OmekFieldsInterlaced);
        EssenceTypeMpeg2ves type(&clip);
        EXPECT_TRUE(type.IsCbr());
        EXPECT_EQ(type.IsD10(), pixel == 122);
        EXPECT_EQ(type.GetName(), pixel == 122 ? "D10 video essence" : "MPEG2 VES essence");
        // 250000 * 400 is 100 Mbit/s, twice the D-10 rate, hence the doubled nominal frame.
        const SeqFields seq = pixel == 122 ? kD10 : SeqFields{1920, 1080, 3, 3, 250000, true, 0x82, false, 2, 0, 0};
        const Bytes frame = Frame(&seq, 0, 0, 1);
        ASSERT_TRUE(type.CreateEssenceSource(mxflib::Rational(25, 1), 1, frame.data(), 600));
        auto* source = type.GetEssenceSource(0);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->GetGCEssenceType(), pixel == 122 ? 0x05 : 0x15);
        EXPECT_EQ(source->GetGCElementType(), pixel == 122 ? 0x01 : 0x05);
        // The nominal frame of the bit rate (50 and 100 Mbit/s at 25), the
        // short frame stuffed with zero bytes up to it.
        const std::size_t nominal = pixel == 122 ? 250000 : 500000;
        // The 20 bytes are the key (16) and length (4) in front of the frame, and the sum is
        // rounded up to the 512-byte grid: 250020 becomes 250368 and 500020 becomes 500224.
        EXPECT_EQ(source->GetBytesPerEditUnit(512), (nominal + 20 + 511) / 512 * 512);
        mxflib::IndexManagerPtr manager(new mxflib::IndexManager(1, 2, mxflib::Rational(25, 1)));
        source->SetIndexManager(manager);
        ASSERT_TRUE(source->SetData(frame.data(), 600));
        // The size asked for ahead of the data must already include the stuffing, or it would not
        // match the chunk that follows.
        EXPECT_EQ(source->GetEssenceDataSize(), nominal);
        mxflib::DataChunkPtr data = source->GetEssenceData();
        ASSERT_TRUE(data);
        ASSERT_EQ(data->Size, nominal);
        EXPECT_EQ(0, std::memcmp(data->Data, frame.data(), 600));
        // The first and the last stuffed byte: the padding starts right behind the 600 frame bytes
        // and reaches the end.
        EXPECT_EQ(data->Data[600], 0);
        EXPECT_EQ(data->Data[nominal - 1], 0);
        // With a constant edit unit size a frame's position follows from its number, so no entries
        // are made.
        EXPECT_EQ(manager->GetEntryCount(), 0);
    }
}

TEST(J2kEssence, MainHeadersGiveTheirDescriptors)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    const struct {
        const char* name;
        // Range 1 is full and 2 is legal, the numbering Jpeg2000Range uses.
        int pixel, range, fields;
        unsigned width, height;
        std::vector<Component> components;
        const char* kind;
        // The legal levels are 16 and 235 shifted up to the depth: 256 and 3760 at 12 bits.
        // ColorRange is expected for the 8-bit rows; -1 marks it as not written elsewhere, even
        // with its switch on. Depth and subsampling are compared for the CDCI kind alone.
        long long depth, hsub, vsub, black, white, colorRange;
        std::vector<int> lineMap;
        // Three pairs of a component code and its depth in hexadecimal, so 0c is 12 bits. They
        // take 17 characters of text, and the checks cut the property to that length.
        const char* j2cLayout;
        const char* aspect;  // the clip gives no pixel aspect: the one rule
    } cases[] = {
        {"12-bit 4:2:2 legal", 165, 2, OmekFieldsProgressive, 1920, 1080, {{11, 1, 1}, {11, 2, 1}, {11, 2, 1}},
         "CDCIEssenceDescriptor", 12, 2, 1, 256, 3760, -1, {42, 0}, "59.0c.55.0c.56.0c", "16/9"},
        {"8-bit 4:2:0 legal", 164, 2, OmekFieldsInterlaced, 1920, 1080, {{7, 1, 1}, {7, 2, 2}, {7, 2, 2}},
         "CDCIEssenceDescriptor", 8, 2, 2, 16, 235, 225, {21, 584}, "59.08.55.08.56.08", "16/9"},
        {"10-bit RGB full, 4096 lines", 59, 1, OmekFieldsProgressive, 4096, 4096, {{9, 1, 1}, {9, 1, 1}, {9, 1, 1}},
         "RGBAEssenceDescriptor", 10, -1, -1, 0, 1023, -1, {1, 0}, "52.0a.47.0a.42.0a", "1/1"},
        {"8-bit 4:2:2 standard definition", 164, 2, OmekFieldsInterlaced, 720, 576, {{7, 1, 1}, {7, 2, 1}, {7, 2, 1}},
         "CDCIEssenceDescriptor", 8, 2, 1, 16, 235, 225, {21, 584}, "59.08.55.08.56.08", "4/3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactClip clip;
        clip.Set(c.pixel, static_cast<int>(c.width), static_cast<int>(c.height), 25.0, c.fields);
        clip.SetRange(c.range);
        // Set for the progressive rows as well. An interlaced clip without it logs an error and
        // loses the property, as a later test shows.
        clip.SetDominance(1);
        EssenceTypeJ2k type(&clip);
        type.SetWriteColorRange(true);
        type.SetWriteJ2CLayout(true);
        type.SetWriteCodingStyleDefault(true);
        const Bytes stream = CodeStream(c.width, c.height, c.components);
        ASSERT_TRUE(type.CreateEssenceSource(mxflib::Rational(25, 1), 1, stream.data(),
                                             static_cast<mxflib::Int32>(stream.size())));
        EXPECT_EQ(type.GetEssenceSource(0)->GetGCElementType(), 0x08);
        EXPECT_EQ(type.GetEssenceSource(0)->GetBytesPerEditUnit(512), 0u);
        mxflib::MDObjectPtr d = type.GetDescriptor(0);
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->IsA(std::string(c.kind)));
        EXPECT_EQ(Rate(d, "SampleRate"), "25/1");
        EXPECT_EQ(Int(d, "StoredWidth"), c.width);
        // The full picture height even for interlaced rows, unlike the MPEG-2 descriptors, which
        // store the height of a field.
        EXPECT_EQ(Int(d, "StoredHeight"), c.height);
        EXPECT_EQ(LineMap(d), c.lineMap);
        EXPECT_EQ(Hex(d, "PictureEssenceCoding"), "06.0e.2b.34.04.01.01.07.04.01.02.02.03.01.01.00");
        EXPECT_EQ(Hex(d, "EssenceContainer"), "06.0e.2b.34.04.01.01.07.0d.01.03.01.02.0c.01.00");
        EXPECT_EQ(Int(d, "ColorRange"), c.colorRange);
        if (std::string(c.kind) == "CDCIEssenceDescriptor") {
            EXPECT_EQ(Int(d, "ComponentDepth"), c.depth);
            EXPECT_EQ(Int(d, "HorizontalSubsampling"), c.hsub);
            EXPECT_EQ(Int(d, "VerticalSubsampling"), c.vsub);
            EXPECT_EQ(Int(d, "BlackRefLevel"), c.black);
            EXPECT_EQ(Int(d, "WhiteReflevel"), c.white);
        } else {
            EXPECT_EQ(Int(d, "ComponentMinRef"), c.black);
            EXPECT_EQ(Int(d, "ComponentMaxRef"), c.white);
            EXPECT_EQ(Hex(d, "PixelLayout").substr(0, 17), "52.0a.47.0a.42.0a");
        }
        EXPECT_EQ(Int(d, "FrameLayout"), c.fields == OmekFieldsProgressive ? 0 : 1);
        // 720x576 taken as square pixels would be 5/4. The 4/3 shows that standard definition gets
        // its picture aspect and not the ratio of its size.
        EXPECT_EQ(Rate(d, "AspectRatio"), c.aspect);
        mxflib::MDObjectPtr sub = SubDescriptor(d);
        ASSERT_TRUE(sub);
        EXPECT_EQ(Int(sub, "Rsiz"), 0x0104);
        EXPECT_EQ(Int(sub, "Xsiz"), c.width);
        EXPECT_EQ(Int(sub, "Csiz"), 3);
        EXPECT_EQ(Hex(sub, "J2CLayout").substr(0, 17), c.j2cLayout);
        // The COD segment as CodeStream writes it, without marker and length.
        EXPECT_EQ(Hex(sub, "CodingStyleDefault"), "00.00.00.01.01.05.04.04.00.00");
        mxflib::MDObjectPtr sizing = sub->Child(std::string("PictureComponentSizing"));
        ASSERT_TRUE(sizing);
        ASSERT_EQ(sizing->size(), 3u);
        // The second component is checked because the first has a spacing of 1 in all rows; the
        // second is 2 where the chroma is subsampled.
        EXPECT_EQ(std::next(sizing->begin())->second->GetInt(std::string("XRSiz")), c.components[1].xr);
    }
}

// Drives the sub-parser directly, without an essence type around it, to see both its result and
// the marker table left after a failure.
TEST(J2kEssence, DamagedMainHeadersStayWithinTheirBytes)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    FactClip clip;
    clip.Set(165, 1920, 1080, 25.0, OmekFieldsProgressive);
    const std::vector<Component> yuv = {{9, 1, 1}, {9, 2, 1}, {9, 2, 1}};
    {
        // No image and tile size marker: empty, and the sub-parser says nothing.
        mxflib::QEMJP2K_EssenceSubParser parser(&clip);
        parser.SetEditRate(mxflib::Rational(25, 1));
        QemLog::Capture log;
        EXPECT_FALSE(parser.BuildDescriptorFromCodeStream(Chunk(CodeStream(1920, 1080, yuv, false))));
        EXPECT_FALSE(HasError(log, "omek_freemxflib_extension"));
        // The table is keyed by the marker in hexadecimal, and a missing SIZ does not keep the COD
        // segment out of it.
        EXPECT_EQ(parser.GetMarkers().count("FF52"), 1u);
    }
    {
        // The COD segment is followed by 0x00 instead of a marker: the parse
        // fails, what was read stays and still describes the picture.
        Bytes stream = CodeStream(1920, 1080, yuv);
        // Start marker 2, SIZ marker 2, its segment 38 + 3 * 3 = 47, COD 14: offset 65. The
        // assertion below fails if CodeStream changes and the offset no longer meets a marker.
        const std::size_t afterCod = 2 + 2 + 38 + 9 + 14;
        ASSERT_EQ(stream[afterCod], 0xFF);
        stream[afterCod] = 0x00;
        mxflib::QEMJP2K_EssenceSubParser parser(&clip);
        parser.SetEditRate(mxflib::Rational(25, 1));
        EXPECT_FALSE(parser.ParseJP2KCodestreamHeader(Chunk(stream)));
        // FF4F, FF51 and FF52, the three markers in front of the damaged byte.
        EXPECT_EQ(parser.GetMarkers().size(), 3u);
        EXPECT_EQ(parser.GetMarkers().count("FF52"), 1u);
        // A complete parse is not required for a descriptor; the SIZ segment is, and it was read
        // before the damage.
        EXPECT_TRUE(parser.BuildDescriptorFromCodeStream(Chunk(stream)));
    }
    // Lengths below 2, a header cut inside a length, a SIZ too short for
    // its component count, a first byte that is no marker.
    Bytes shortLength = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x01, 0xFF, 0x93};
    // A segment length includes its own two bytes, so 2 is the smallest valid value. Stepping on
    // by a length of 0 would make no headway.
    Bytes zeroLength = {0xFF, 0x4F, 0xFF, 0x52, 0x00, 0x00};
    Bytes cut = {0xFF, 0x4F, 0xFF, 0x51, 0x00};
    Bytes truncatedSiz = CodeStream(1920, 1080, yuv);
    // Keeps the start marker, the SIZ marker and length, the 36 bytes up to the component count,
    // and 4 of the 9 component bytes the count of three calls for.
    truncatedSiz.resize(2 + 2 + 2 + 36 + 4);
    Bytes noMarker = {0x00, 0x4F, 0xFF, 0x51};
    for (const Bytes* bytes : {&shortLength, &zeroLength, &cut, &truncatedSiz, &noMarker}) {
        // A new parser for each input, so no markers from the one before can make a descriptor
        // possible.
        mxflib::QEMJP2K_EssenceSubParser parser(&clip);
        parser.SetEditRate(mxflib::Rational(25, 1));
        EXPECT_FALSE(parser.ParseJP2KCodestreamHeader(Chunk(*bytes)));
        EXPECT_FALSE(parser.BuildDescriptorFromCodeStream(Chunk(*bytes)));
    }
    {
        // Depths without reference levels are refused; an interlaced clip
        // without a field dominance is written without one.
        QemLog::Capture log;
        mxflib::QEMJP2K_EssenceSubParser parser(&clip);
        // 13 means 14 bits.
        EXPECT_FALSE(parser.BuildDescriptorFromCodeStream(Chunk(CodeStream(1920, 1080, {{13, 1, 1}}))));
        EXPECT_TRUE(HasError(log, "Unsupported comp_depth"));
        FactClip interlaced;
        interlaced.Set(165, 1920, 1080, 25.0, OmekFieldsInterlaced);
        mxflib::QEMJP2K_EssenceSubParser other(&interlaced);
        mxflib::MDObjectPtr d = other.BuildDescriptorFromCodeStream(Chunk(CodeStream(1920, 1080, yuv)));
        ASSERT_TRUE(d);
        // The missing dominance is logged as an error but does not stop the descriptor from being
        // built.
        EXPECT_EQ(Int(d, "FieldDominance"), -1);
        EXPECT_TRUE(HasError(log, "Interlaced format without valid mTop field."));
    }
}

// With matrix 601 the primaries also depend on the height, 576 or 486 lines, while transfer and
// equations stay the same. Matrix 2020 gives no labels, and the RGB row has no coding equations.
TEST(J2kEssence, ColourLabelsFollowTheClipMatrix)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    const std::vector<Component> yuv = {{9, 1, 1}, {9, 2, 1}, {9, 2, 1}};
    const struct {
        int pixel, matrix;
        unsigned width, height;
        const char* transfer;  // byte 13 of the label, "" none
        const char* equations; // "" none
        const char* primaries; // "" none
    } cases[] = {
        {165, 601, 720, 576, "01.02", "02.01", "03.02"},
        {165, 601, 720, 486, "01.02", "02.01", "03.01"},
        {165, 709, 1920, 1080, "01.02", "02.02", "03.03"},
        {59, 709, 1920, 1080, "01.02", "", "03.03"},
        {205, 709, 1920, 1080, "01.06", "", ""},
        {165, 2020, 1920, 1080, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixel) + " " + std::to_string(c.matrix));
        FactClip clip;
        clip.Set(c.pixel, static_cast<int>(c.width), static_cast<int>(c.height), 25.0, OmekFieldsProgressive);
        clip.SetMatrix(c.matrix);
        mxflib::QEMJP2K_EssenceSubParser parser(&clip);
        parser.SetEditRate(mxflib::Rational(25, 1));
        // All three switches are on in all rows, so an empty label is down to the clip's pixel
        // type and matrix.
        parser.SetWriteTransferCharacteristic(true);
        parser.SetWriteCodingEquations(true);
        parser.SetWriteColorPrimaries(true);
        // The components have to suit the pixel type: 16 bits for 205, 10 bits for 59, both
        // without subsampling, and 10-bit 4:2:2 for the rest.
        const std::vector<Component> components =
            c.pixel == 205 ? std::vector<Component>{{15, 1, 1}, {15, 1, 1}, {15, 1, 1}}
                           : c.pixel == 59 ? std::vector<Component>{{9, 1, 1}, {9, 1, 1}, {9, 1, 1}} : yuv;
        mxflib::MDObjectPtr d = parser.BuildDescriptorFromCodeStream(Chunk(CodeStream(c.width, c.height, components)));
        ASSERT_TRUE(d);
        auto tail = [&](const char* name) {
            const std::string h = Hex(d, name);
            // Twelve bytes of three characters each come first, so position 36 starts byte 12
            // (counted from 0) and five characters cover bytes 12 and 13. Absent properties are
            // passed through, since substr from 36 would throw on an empty string.
            return h.empty() ? h : h.substr(36, 5);
        };
        EXPECT_EQ(tail("TransferCharacteristic"), c.transfer);
        EXPECT_EQ(tail("CodingEquations"), c.equations);
        EXPECT_EQ(tail("ColorPrimaries"), c.primaries);
    }
}

namespace {

class J2kInterop : public mxfclip::FreeMxfClipTest {
protected:
    // A member of the fixture, so it outlives the writer and reader local to the test body.
    qemtest::TempDir dir;
};

// A file that cannot be opened gives an empty result, which the caller's size check turns into a
// failure.
Bytes ReadFile(const std::string& path)
{
    Bytes out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        mxflib::UInt8 buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            out.insert(out.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return out;
}

} // namespace

TEST_F(J2kInterop, OP1aFileOfJpeg2000CodeStreamsIsReadBackByFfprobeAndOurReader)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    // Three 4:2:2 code streams of ffmpeg's own encoder.
    mxfclip::Shell("ffmpeg -v error -f lavfi -i testsrc=size=640x360:rate=25 -frames:v 3 -pix_fmt yuv422p "
                   "-c:v jpeg2000 -format j2k -f image2 '" + dir.File("f%d.j2c") + "' 2>&1");
    std::vector<Bytes> streams;
    // The numbering of ffmpeg's image sequence starts at 1.
    for (int k = 1; k <= 3; ++k)
        streams.push_back(ReadFile(dir.File("f" + std::to_string(k) + ".j2c")));
    for (const Bytes& s : streams)
        ASSERT_GT(s.size(), 100u);

    FactClip clip;
    clip.Set(164, 640, 360, 25.0, OmekFieldsProgressive);
    clip.SetRange(2);
    const std::string path = dir.File("j2k.mxf");
    {
        // The block ends the writer's life before other programs open the file.
        QemLog::Capture log;
        QemMxf::MxfFileOp1a writer;
        writer.SetFrameRate(25.0);
        // The type is handed over with new and not deleted by the test. It points to the clip,
        // which is therefore declared outside this block.
        writer.SetEssenceTypes(new EssenceTypeJ2k(&clip), nullptr, nullptr, nullptr);
        ASSERT_TRUE(writer.PrepareInputStreamManager());
        ASSERT_TRUE(writer.Create(path));
        for (const Bytes& s : streams) {
            QemMxf::EditUnitData unit;
            // The unit points into the stream's own bytes. The streams stay unchanged until after
            // the writer is gone, so the pointer remains valid while its write thread runs.
            unit.mpBuffer = s.data();
            unit.mFilledSize = static_cast<mxflib::Int32>(s.size());
            unit.mItemCount = 1;
            ASSERT_EQ(writer.Write(unit, QemMxf::EditUnitVideo), 0);
        }
        // The write thread is stopped before finalising, so frames are no longer being written
        // while the file is completed.
        ASSERT_TRUE(writer.StopWriteThread());
        ASSERT_TRUE(writer.FinalizeMxflibObjects());
        // Any logged error fails the test, even when the calls above reported success.
        for (const std::string& line : log.OmekTexts(OmekLogError))
            ADD_FAILURE() << line;
    }
    const std::string probe = mxfclip::Shell(
        "ffprobe -v error -count_packets -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_packets "
        "-of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=jpeg2000|width=640|height=360|r_frame_rate=25/1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=3"), std::string::npos) << probe;
    const std::string info = mxfclip::Shell(
        "mediainfo --Inform='Video;%Format%|%Width%x%Height%|%ChromaSubsampling%|%FrameCount%' '" + path + "' 2>&1");
    EXPECT_NE(info.find("JPEG 2000|640x360|4:2:2|3"), std::string::npos) << info;
    // ffmpeg decodes every frame.
    const std::string pictures = mxfclip::Shell("ffmpeg -v error -i '" + path +
                                                "' -fps_mode passthrough -f rawvideo -pix_fmt gray - 2>/dev/null");
    // One grey byte per pixel: 3 * 230400 = 691200. Passing frames through without a rate
    // conversion keeps a lost frame from being hidden by a repeated one.
    EXPECT_EQ(pictures.size(), 3u * 640 * 360);

    std::unique_ptr<OmekFreeMxf> read = Open(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->mVideo.mTotalFrames, 3);
    // With the codec bypassed the reader returns the stored code stream, which can then be
    // compared byte for byte with the encoder's file.
    read->mVideo.mBypassCodec = true;
    for (int k = 0; k < 3; ++k) {
        const std::vector<std::uint8_t> f = Frame(*read, k);
        // Compared inside EXPECT_TRUE, so a mismatch prints the frame number instead of two whole
        // frames.
        EXPECT_TRUE(f == streams[static_cast<std::size_t>(k)]) << k;
    }
}
