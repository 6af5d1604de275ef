// JPEG 2000 codestream and JP2 modules: header facts of codestreams that
// OpenJPEG wrote, the JP2 file header written, read back and decoded by
// OpenJPEG, and the refusal of damaged boxes and markers.
#include "omek/codec/OmekJpc.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <openjpeg.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty vector rather than an error, so a caller learns of it
// by the size alone.
Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Plain arithmetic instead of random values, so that a decoded picture can be checked by computing
// the sample again. With c=1, x=2, y=3 the sum is 73, times 13 is 949: at 10 bits it stays 949, at
// 8 bits it becomes 949 % 256 = 181.
int Sample(int c, int x, int y, int depth) { return ((x * 7 + y * 3 + c * 50) * 13) % (1 << depth); }

// A lossless codestream of three components; chroma may be halved across.
Bytes EncodeCodestream(const std::string& path, int width, int height, int depth, bool halfChroma)
{
    opj_image_cmptparm_t parms[3];
    // The fields the loop doesn't set, such as the component offsets, have to be 0 before OpenJPEG
    // reads them.
    std::memset(parms, 0, sizeof parms);
    for (int c = 0; c < 3; ++c) {
        parms[c].dx = (c > 0 && halfChroma) ? 2 : 1;
        parms[c].dy = 1;
        // Rounds up, so that an odd width keeps its last chroma column: 66 halved is 33, and 67
        // would be (67 + 1) / 2 = 34.
        parms[c].w = (width + parms[c].dx - 1) / parms[c].dx;
        parms[c].h = height;
        parms[c].prec = depth;
        parms[c].sgnd = 0;
    }
    opj_image_t* image = opj_image_create(3, parms, halfChroma ? OPJ_CLRSPC_SYCC : OPJ_CLRSPC_SRGB);
    // The image area is given in full pixels of the reference grid even when chroma is halved;
    // opj_image_create sizes the components but leaves these four values to the caller.
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = width;
    image->y1 = height;
    for (int c = 0; c < 3; ++c)
        for (unsigned y = 0; y < parms[c].h; ++y)
            for (unsigned x = 0; x < parms[c].w; ++x)
                image->comps[c].data[y * parms[c].w + x] = Sample(c, x, y, depth);
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // lossless
    parameters.cp_disto_alloc = 1;
    parameters.numresolution = 3;
    // The component transform mixes the samples of the three components at one position, so it
    // needs them equally large and has to stay off with halved chroma.
    parameters.tcp_mct = halfChroma ? 0 : 1;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &parameters, image);
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    // Destroying the stream closes the file. This must come before ReadAll opens the same path, or
    // the last buffered bytes could be missing.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    // EXPECT and not ASSERT, because a fatal assertion can't stand in a function that returns a
    // value.
    EXPECT_TRUE(ok);
    return ReadAll(path);
}

// Decodes a file with OpenJPEG; false when it cannot.
bool Decode(const std::string& path, OPJ_CODEC_FORMAT format, opj_image_t** out)
{
    opj_codec_t* codec = opj_create_decompress(format);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec, &parameters);
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    opj_image_t* image = nullptr;
    // The chain stops at the first step that fails, and a null stream, from a file that can't be
    // opened, is caught before OpenJPEG sees it.
    const bool ok = stream && opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                    opj_end_decompress(codec, stream);
    if (stream)
        opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    if (!ok) {
        // The header may already have produced an image when a later step fails; it is freed here
        // and *out stays untouched. On success the caller owns the image and has to destroy it.
        if (image)
            opj_image_destroy(image);
        return false;
    }
    *out = image;
    return true;
}

// A clip object with options set as opening would set them.
template <class T>
struct Clip : T {
    explicit Clip(const char* options = "")
    {
        // mOptions belongs to a template base, so it has to be named through this->. The extra
        // byte holds the terminating zero, and empty options still give a valid string instead of
        // a null pointer.
        this->mOptions = new char[std::strlen(options) + 1];
        std::strcpy(this->mOptions, options);
    }
};

// Finds the text anywhere inside a message, so callers may leave out what the log puts before or
// after it.
bool HasText(const QemLog::Capture& capture, const std::string& text)
{
    for (const std::string& t : capture.OmekTexts())
        if (t.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(Jpeg2000Modules, CodestreamFactsGiveThePixelType)
{
    qemtest::TempDir dir;
    // The first three fields shape the stream, the last two are what the readers must report. The
    // three 12-bit rows without halved chroma differ in rsiz alone: 0 gives pixel 45 and matrix 0,
    // while 3 and 4 give 47 and 1931.
    struct Case {
        int depth;
        bool halfChroma;
        int rsiz;
        int pixel;
        int matrix;
    } cases[] = {
        {8, false, 0, 44, 0},  {8, true, 0, 164, 0},   {10, false, 0, 59, 0},  {10, true, 0, 165, 0},
        {12, false, 0, 45, 0}, {12, false, 3, 47, 1931}, {12, false, 4, 47, 1931}, {12, true, 0, 205, 0},
        {16, false, 0, 205, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + (c.halfChroma ? " 4:2:2" : " 4:4:4") + " rsiz " +
                     std::to_string(c.rsiz));
        Bytes stream = EncodeCodestream(dir.File("a.j2k"), 66, 40, c.depth, c.halfChroma);
        ASSERT_GT(stream.size(), 80u);
        // SOC, the SIZ marker and its length take two bytes each, so Rsiz stands in bytes 6 and 7,
        // high byte first. The size check above makes sure that they exist.
        stream[6] = static_cast<std::uint8_t>(c.rsiz >> 8);
        stream[7] = static_cast<std::uint8_t>(c.rsiz);
        Clip<OmekJpc> jpc;
        ASSERT_TRUE(jpc.AnalyzeHeader(reinterpret_cast<const char*>(stream.data()), 0,
                                      static_cast<int>(stream.size()), nullptr));
        EXPECT_EQ(jpc.mX, 66);
        EXPECT_EQ(jpc.mY, 40);
        EXPECT_EQ(jpc.mPixel, c.pixel);
        EXPECT_EQ(jpc.mMatrix, c.matrix);
        EXPECT_EQ(jpc.mDataOffset, 0);
        EXPECT_EQ(jpc.mErrorBits.bits & 0x4u, 0x4u);

        // The same codestream in a JP2 file: the colour space of the header
        // decides Y'CbCr there.
        Clip<OmekJp2> writer(c.halfChroma ? (c.depth == 8 ? "pixel=164" : c.depth == 10 ? "pixel=165" : "pixel=205")
                                          : (c.depth == 8 ? "pixel=44" : c.depth == 10 ? "pixel=59" : c.depth == 12 ? "pixel=45" : "pixel=205"));
        writer.mX = 66;
        writer.mY = 40;
        ASSERT_TRUE(writer.CreateHeader());
        Bytes file(85);
        int filled = 0;
        ASSERT_TRUE(writer.ExportHeader(reinterpret_cast<char*>(file.data()), 85, &filled));
        ASSERT_EQ(filled, 85);
        file.insert(file.end(), stream.begin(), stream.end());
        Clip<OmekJp2> reader;
        ASSERT_TRUE(reader.AnalyzeHeader(reinterpret_cast<const char*>(file.data()), 0, static_cast<int>(file.size()),
                                         nullptr));
        EXPECT_EQ(reader.mX, 66);
        EXPECT_EQ(reader.mY, 40);
        EXPECT_EQ(reader.mPixel, c.pixel);
        EXPECT_EQ(reader.mMatrix, c.matrix);
        EXPECT_EQ(reader.mDataOffset, 85);
        // Compared whole and not masked, so a flag too many fails just like a flag too few.
        EXPECT_EQ(reader.BoxFlags(), 0x2u | 0x4u | 0x8u | 0x20u | 0xFF000u);
    }
}

TEST(Jpeg2000Modules, WrittenJp2HeaderDecodesInOpenJpeg)
{
    qemtest::TempDir dir;
    Clip<OmekJp2> writer("pixel=164");
    writer.mX = 1920;
    writer.mY = 1080;
    ASSERT_TRUE(writer.CreateHeader());
    EXPECT_EQ(writer.mDataOffset, 85);
    // Positions in the 85 bytes: signature box at 0, ftyp at 12, jp2h at 32 with ihdr at 40 and
    // colr at 62, and the header of jp2c at 77. The depth byte holds the bits minus one, so 8 bits
    // are stored as 7.
    const std::uint8_t* h = writer.Header();
    EXPECT_EQ(h[58], 7);             // bits per component
    EXPECT_EQ(h[76], 18);            // sYCC
    EXPECT_EQ(writer.BoxFlags() & 0xF000002Fu, 0xF000002Fu);
    EXPECT_EQ(writer.mLinePitch, OmekIo::GetLinePitch(164, 1920));

    // A small picture: the header in front of OpenJPEG's codestream.
    Clip<OmekJp2> small("pixel=44");
    small.mX = 66;
    small.mY = 40;
    ASSERT_TRUE(small.CreateHeader());
    const Bytes stream = EncodeCodestream(dir.File("b.j2k"), 66, 40, 8, false);
    Bytes file(small.Header(), small.Header() + 85);
    file.insert(file.end(), stream.begin(), stream.end());
    const std::string path = dir.File("b.jp2");
    // The temporary stream closes the file at the end of this statement, so Decode finds it
    // complete.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    opj_image_t* image = nullptr;
    ASSERT_TRUE(Decode(path, OPJ_CODEC_JP2, &image));
    EXPECT_EQ(image->numcomps, 3u);
    EXPECT_EQ(image->color_space, OPJ_CLRSPC_SRGB);
    // One flag for the 3 * 40 * 66 = 7920 samples, so that a broken picture gives one failure and
    // not thousands. The match can be exact because the codestream is lossless.
    bool same = true;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 66; ++x)
                same = same && image->comps[c].data[y * 66 + x] == Sample(c, x, y, 8);
    EXPECT_TRUE(same);
    opj_image_destroy(image);

    // OpenJPEG's own JP2 file (with its own boxes) reads as well.
    Bytes own;
    {
        opj_image_t* decoded = nullptr;
        ASSERT_TRUE(Decode(dir.File("b.j2k"), OPJ_CODEC_J2K, &decoded));
        opj_cparameters_t parameters;
        opj_set_default_encoder_parameters(&parameters);
        opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
        opj_setup_encoder(codec, &parameters, decoded);
        opj_stream_t* out = opj_stream_create_default_file_stream(dir.File("c.jp2").c_str(), OPJ_FALSE);
        ASSERT_TRUE(opj_start_compress(codec, decoded, out) && opj_encode(codec, out) && opj_end_compress(codec, out));
        // The file has to be closed before ReadAll opens it, and the decoded image may go once
        // encoding has ended.
        opj_stream_destroy(out);
        opj_destroy_codec(codec);
        opj_image_destroy(decoded);
        own = ReadAll(dir.File("c.jp2"));
    }
    Clip<OmekJp2> reader;
    // At most the first 2048 bytes are handed over, so the boxes and the codestream's header have
    // to suffice without the rest of the file.
    ASSERT_TRUE(reader.AnalyzeHeader(reinterpret_cast<const char*>(own.data()), 0,
                                     static_cast<int>(std::min<size_t>(own.size(), 2048)), nullptr));
    EXPECT_EQ(reader.mX, 66);
    EXPECT_EQ(reader.mY, 40);
    EXPECT_EQ(reader.mPixel, 44);
}

TEST(Jpeg2000Modules, CreateHeaderChecksAndFrameDiskSize)
{
    QemLog::Capture capture;
    Clip<OmekJpc> jpc("pixel=3");
    EXPECT_FALSE(jpc.CreateHeader());
    EXPECT_TRUE(HasText(capture, "vrel/omek/omek_jpc: OmekJpc::CreateHeader - mX <= 0 || mY <= 0"));
    jpc.mX = 100;
    jpc.mY = 10;
    // An unsupported pixel type is no refusal: the call returns true, and the complaint is left in
    // the log and in mpErrorMessage.
    EXPECT_TRUE(jpc.CreateHeader());
    EXPECT_TRUE(HasText(capture, "OmekJpc::CreateHeader - This Pixeltype is not supported yet"));
    EXPECT_STREQ(jpc.mpErrorMessage, "This Pixeltype is not supported yet");

    Clip<OmekJp2> jp2("pixel=3");
    jp2.mX = 100;
    jp2.mY = 10;
    EXPECT_TRUE(jp2.CreateHeader());
    EXPECT_TRUE(HasText(capture, "vrel/omek/omek_jp2: OmekJp2::CreateHeader - This Pixeltype is not supported yet - "
                                 "assuming default"));
    // The default taken instead has 8 bits and 3 bytes a pixel, so a line is 100 * 3 = 300 bytes.
    EXPECT_EQ(jp2.mLinePitch, 300);
    EXPECT_EQ(jp2.Header()[58], 7);
    char small[10];
    int filled = 0;
    EXPECT_FALSE(jp2.ExportHeader(small, 10, &filled));
    EXPECT_TRUE(HasText(capture, "OmekJp2::ExportHeader - allocated < rFilled"));

    EXPECT_EQ(jp2.FrameDiskSize(), 0);
    // 5000000000 doesn't fit a 32-bit int (at most 2147483647). The answer must be 0, as for an
    // unknown size, and not a truncated number.
    Clip<OmekJp2> sized("jp2k_codestreamsize=5000000000");
    sized.mX = 10;
    sized.mY = 10;
    ASSERT_TRUE(sized.CreateHeader());
    EXPECT_EQ(sized.FrameDiskSize(), 0);  // beyond a frame's byte count
    Clip<OmekJp2> sized2("jp2k_codestreamsize=1000");
    sized2.mX = 10;
    sized2.mY = 10;
    ASSERT_TRUE(sized2.CreateHeader());
    // The 85 header bytes are added to the codestream's 1000.
    EXPECT_EQ(sized2.FrameDiskSize(), 1085);
}

// A JP2 file: signature, ftyp, jp2h (ihdr, colr) and the start of jp2c.
Bytes Jp2File(int compression = 7, std::uint32_t colourSpace = 16, int components = 3)
{
    Clip<OmekJp2> writer("pixel=44");
    writer.mX = 16;
    writer.mY = 8;
    writer.CreateHeader();
    Bytes file(writer.Header(), writer.Header() + 85);
    // The damage is done after writing, since the writer itself would produce a valid header.
    // These are the low bytes of ihdr's component count, its compression type and the low byte of
    // colr's colour space.
    file[57] = static_cast<std::uint8_t>(components);
    file[59] = static_cast<std::uint8_t>(compression);
    file[76] = static_cast<std::uint8_t>(colourSpace);
    // SOC, the SIZ marker and its length 47; zeros fill the file up to 200 bytes. They state no
    // usable picture size, yet the undamaged file is expected to read.
    const std::uint8_t soc[] = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x2F, 0x00, 0x00};
    file.insert(file.end(), soc, soc + sizeof soc);
    file.resize(200, 0);
    return file;
}

TEST(Jpeg2000Modules, DamagedJp2FilesAreRefused)
{
    struct Case {
        const char* name;
        Bytes file;
        const char* log;
        // Null means that the row doesn't check the message; a bit of 0 likewise skips the check
        // of the error bits.
        const char* message;
        std::uint32_t bit;
    };
    std::vector<Case> cases;
    {
        Bytes f = Jp2File();
        // Cuts off the 12 bytes of the signature box, so the file begins with ftyp.
        Bytes ftypFirst(f.begin() + 12, f.end());
        cases.push_back({"ftyp first", ftypFirst, "first Box is no Signature Box",
                         "No JPEG2000 Recommendation | International Standard Signature Data available (probably no "
                         "JP2-file)",
                         0});
    }
    {
        Bytes f = Jp2File();
        f[11] = 0x0B;
        cases.push_back({"signature", f, "Signature data != 0x0d0a870a",
                         "No JPEG2000 Recommendation | International Standard Signature Data (probably no JP2-file)", 0});
    }
    cases.push_back({"compression 1", Jp2File(1), "JPEG2000 compression Type does't match ",
                     "JPEG2000 compression Type does't match ", 0x10});
    cases.push_back({"greyscale", Jp2File(7, 17), "Grayscale colorspace is not supported yet",
                     "Grayscale colorspace is not supported yet", 0x10});
    cases.push_back({"one component", Jp2File(7, 16, 1), "only colorspace with 3 color components",
                     "This Colorspace is not supported yet", 0x10});
    {
        Bytes f = Jp2File();
        // The low byte of the 32-bit length, 8 + 22 + 15 = 45 before; the upper three bytes are 0
        // already, so the whole length becomes 0.
        f[35] = 0;  // jp2h of length 0
        cases.push_back({"superbox of length 0", f, "Error during parsing the Boxes", nullptr, 0x20});
    }
    {
        Bytes f = Jp2File();
        f[15] = 0;  // ftyp of length 0 ends the walk before any codestream
        cases.push_back({"box of length 0", f, "no Codestream Box detected ", "No Codestream Box detected ", 0x20});
    }
    {
        Bytes f = Jp2File();
        // Length and type alone take 8 bytes, so a length of 4 would put the next box inside this
        // one.
        f[15] = 4;  // ftyp shorter than its own header
        cases.push_back({"overlapping", f, "Error during parsing the Boxes", nullptr, 0x20});
    }
    {
        Bytes f = Jp2File();
        // jp2h starts at 32, so it now ends at 45, while ihdr covers bytes 40 to 61.
        f[35] = 13;  // jp2h ends inside ihdr; ihdr still lies behind jp2h's header
        f.resize(200);
        // The type of the last box stands in bytes 81 to 84; changing its third letter makes it a
        // box of unknown type.
        f[83] = 'x';  // no jp2c
        cases.push_back({"no codestream", f, "no Codestream Box detected ", "No Codestream Box detected ", 0x20});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture capture;
        Clip<OmekJp2> reader;
        EXPECT_FALSE(reader.AnalyzeHeader(reinterpret_cast<const char*>(c.file.data()), 0,
                                          static_cast<int>(c.file.size()), nullptr));
        // The greyscale refusal is logged under the class name OmekDpx; strncmp gives 0 for that
        // row and so picks the name.
        EXPECT_TRUE(HasText(capture, std::string("vrel/omek/omek_jp2: ") + (std::strncmp(c.log, "Grayscale", 9) ? "OmekJp2" : "OmekDpx") +
                                         "::AnalyzeHeader - " + c.log));
        if (c.message) {
            EXPECT_STREQ(reader.mpErrorMessage, c.message);
        }
        if (c.bit) {
            EXPECT_EQ(reader.mErrorBits.bits & c.bit, c.bit);
        }
        EXPECT_TRUE(reader.mErrorBits.decided);
    }
    // The good file reads, and a short read or a file offset is refused.
    const Bytes good = Jp2File();
    Clip<OmekJp2> reader;
    EXPECT_TRUE(reader.AnalyzeHeader(reinterpret_cast<const char*>(good.data()), 0, 200, nullptr));
    Clip<OmekJp2> shortRead, offset;
    // 47 bytes end just before ihdr's height field at byte 48.
    EXPECT_FALSE(shortRead.AnalyzeHeader(reinterpret_cast<const char*>(good.data()), 0, 47, nullptr));
    EXPECT_FALSE(offset.AnalyzeHeader(reinterpret_cast<const char*>(good.data()), 4096, 200, nullptr));
}

TEST(Jpeg2000Modules, DamagedCodestreamsAreRefused)
{
    qemtest::TempDir dir;
    const Bytes good = EncodeCodestream(dir.File("d.j2k"), 32, 16, 8, false);
    // Where the first tile-part starts.
    size_t sot = 0;
    for (size_t i = 2; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0x90) {
            sot = i;
            break;
        }
    // The search starts at 2, so a value of 0 still means that no SOT marker was found.
    ASSERT_GT(sot, 0u);
    struct Case {
        const char* name;
        Bytes stream;
        const char* log;
    };
    std::vector<Case> cases;
    // Works on a copy, so the damage of one row doesn't carry over to the next.
    auto changed = [&](size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    cases.push_back({"no SOC", changed(1, 0x50), "no SOC marker"});
    cases.push_back({"tile-part length 10", [&] {
                         Bytes b = good;
                         // The tile-part length, bytes 6 to 9 of the SOT segment, counts from the
                         // marker on: 12 bytes of SOT and 2 of SOD make 14 the least, so 10 is too
                         // short.
                         b[sot + 6] = b[sot + 7] = b[sot + 8] = 0;
                         b[sot + 9] = 10;
                         return b;
                     }(),
                     "tile-part length < 14"});
    cases.push_back({"SOT length", changed(sot + 3, 9), "SOT marker length != 10"});
    // SOC (2), the SIZ marker (2) and its segment (47) put the next marker at byte 51. Here its
    // second byte changes and 0xFF stays, so it is still a marker; the next row takes the 0xFF
    // away.
    cases.push_back({"unknown marker", changed(2 + 2 + 47 + 1, 0x4E), "unknown marker"});
    cases.push_back({"no marker", changed(2 + 2 + 47, 0x00), "no marker where one must stand"});
    cases.push_back({"two components", changed(2 + 4 + 35, 2), "only 3 or 4 components are supported"});
    cases.push_back({"zero factor", changed(2 + 4 + 38, 0), "subsampling factor 0"});
    // The depth byte stores bits minus one: 9 makes the second component 10 bits deep beside the
    // first one's 8.
    cases.push_back({"depths differ", changed(2 + 4 + 39, 9), "component bit depths differ"});
    cases.push_back({"empty raster", [&] {
                         Bytes b = good;
                         // A component has ceil(Ysiz / YRsiz) - ceil(YOsiz / YRsiz) rows: ceil(16
                         // / 16) - ceil(15 / 16) = 1 - 1 = 0. One line of the image area is left,
                         // but no sample row falls on it.
                         b[23] = 15;      // YOsiz 15 of Ysiz 16
                         b[6 + 36 + 2] = 16;  // first component's YRsiz
                         b[6 + 39 + 2] = 16;
                         b[6 + 42 + 2] = 16;
                         return b;
                     }(),
                     "image area empty"});
    // 60 bytes hold SOC and SIZ, which end at 51, but stop before the first tile-part.
    cases.push_back({"short", Bytes(good.begin(), good.begin() + 60), "not enough data"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture capture;
        Clip<OmekJpc> reader;
        EXPECT_FALSE(reader.AnalyzeHeader(reinterpret_cast<const char*>(c.stream.data()), 0,
                                          static_cast<int>(c.stream.size()), nullptr));
        // A refusal leaves two messages: the reason from AnalyzeCodestream and the outcome from
        // AnalyzeHeader.
        EXPECT_TRUE(HasText(capture, std::string("vrel/omek/omek_jpc: OmekJpc::AnalyzeCodestream - ") + c.log));
        EXPECT_TRUE(HasText(capture, "OmekJpc::AnalyzeHeader - can't analyze JPEG2000 Codestream"));
        EXPECT_EQ(reader.mErrorBits.bits & 0x1u, 0x1u);
    }
}

}  // namespace
