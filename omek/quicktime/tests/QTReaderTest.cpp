// The movie reader on hand-made movies: factory routing, caption payloads,
// opening (outputs, refusals, aggregate properties), sample reads (direct
// and through the scratch, silence and timecode past the end), the edit
// list mapping, and the decoder adapter's set-up per codec family.
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTDecoder.h"
#include "omek/quicktime/QTNativeReader.h"
#include "omek/quicktime/QTReader.h"
#include "omek/quicktime/tests/QTTestMovie.h"

#include "omek/codec/AvcIntraFrameSize.h"
#include "omek/codec/McDvCodecs.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/avcintra/AVCIntraCodec.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace QemQuickTime;
using namespace qttest;

namespace {

// Searches the texts gathered since the capture was made or last cleared, so a match may stem from
// an earlier case of the same test. A test that needs the text from one particular call has to
// clear the capture first or compare with the state before the call.
bool HasText(const QemLog::Capture& capture, const std::string& text)
{
    for (const std::string& t : capture.OmekTexts())
        if (t.find(text) != std::string::npos)
            return true;
    return false;
}

// One row of an 'elst' table. The duration counts in the movie's time scale while mediaTime counts
// in the track's media scale, so the two can't be compared directly. A mediaTime of -1 marks an
// empty edit.
struct Edit {
    std::uint32_t duration;
    std::int32_t mediaTime;
    double rate;
};

std::string Edts(std::initializer_list<Edit> edits)
{
    std::string body = Be32(std::uint32_t(edits.size()));
    for (const Edit& e : edits)
        body += Be32(e.duration) + Be32(std::uint32_t(e.mediaTime)) + Be32(std::uint32_t(e.rate * 65536.0));
    return Atom("edts", Full("elst", body));
}

std::string TcMediaHeader() { return Atom("gmhd", Atom("tmcd", Full("tcmi", Zeros(20)))); }

// A track of any handler; edts goes into the trak.
std::string AnyTrack(std::uint32_t id, const char* handler, const std::string& mediaHeader, const std::string& tables,
                     const std::string& edts, std::uint32_t mediaScale, std::uint32_t mediaDuration,
                     std::uint32_t trackDuration)
{
    // The track duration goes into the track header and counts in movie units; the media duration
    // goes into the media header and counts in mediaScale. With a movie scale of 600 and a media
    // scale of 25, one frame is 24 movie units, so 2 frames take a mediaDuration of 2 and a
    // trackDuration of 48.
    return Atom("trak", Tkhd(id, trackDuration) + edts +
                            Atom("mdia", Mdhd(mediaScale, mediaDuration) + Hdlr("mhlr", handler) +
                                             Atom("minf", mediaHeader + Atom("stbl", tables))));
}

// The frame count per second is written as a single byte, between the 32-bit frame duration and
// one byte of padding. The time scale divided by the frame duration gives the rate, so 25 and 1
// describe 25 fps.
std::string TmcdEntry(std::uint32_t timeScale, std::uint32_t frameDuration, int frames, std::uint32_t flags = 0)
{
    return Atom("tmcd", Zeros(6) + Be16(1) + Be32(0) + Be32(flags) + Be32(timeScale) + Be32(frameDuration) +
                            std::string(1, char(frames)) + Zeros(1));
}

std::string AresExtension(std::uint32_t cid, std::uint32_t fields)
{
    return Atom("ARES", "ARES0001" + Be32(cid) + Be32(1920) + Be32(1080) + Be32(fields) + Zeros(80));
}

// Byte at file offset o of the pattern behind the movie atom.
std::uint8_t PatternByte(std::int64_t o) { return std::uint8_t((o * 7 + 3) ^ (o >> 9)); }

// Writes moov, a 'free' pad and an 'mdat' whose payload starts at dataStart
// and holds dataBytes pattern bytes; returns the path.
std::string WriteMovie(const qemtest::TempDir& dir, const std::string& name, const std::string& moovChildren,
                       std::int64_t dataStart = 65536, std::int64_t dataBytes = 65536, std::uint32_t movieScale = 600,
                       std::uint32_t movieDuration = 6000)
{
    // The chunk offsets in the tables are absolute file positions. The tracks are therefore built
    // for a fixed dataStart, and the pad takes up whatever the movie atom leaves free.
    std::string file = Atom("moov", Mvhd(movieScale, movieDuration) + moovChildren);
    // The 16 bytes are the two 8-byte headers of 'free' and 'mdat'. A larger movie atom would make
    // the pad size negative, which the cast to size_t turns into a huge number.
    EXPECT_LE(std::int64_t(file.size()) + 16, dataStart);
    // With a movie atom of 1000 bytes and dataStart 65536 the pad is 64520 bytes: 'free' then ends
    // at 65528, and the 8-byte 'mdat' header ends exactly at 65536.
    file += Atom("free", Zeros(std::size_t(dataStart - std::int64_t(file.size()) - 16)));
    file += Be32(std::uint32_t(8 + dataBytes)) + "mdat";
    // The pattern is keyed to the file offset, so a test can compute the expected byte from the
    // position alone. Its o >> 9 term changes every 512 bytes, so a read displaced by exactly 512
    // bytes shows up although the first term repeats.
    for (std::int64_t o = dataStart; o < dataStart + dataBytes; ++o)
        file += char(PatternByte(o));
    const std::string path = dir.File(name);
    EXPECT_TRUE(qemtest::WriteFile(path, file));
    return path;
}

// Opens a movie and checks the result of Init against the expected code. The reader comes back
// even when a refusal was expected; those callers drop it.
std::unique_ptr<Native::Reader> Open(const std::string& path, ReturnCode expect = 0, std::int32_t purpose = 30,
                                     const char* options = "")
{
    std::unique_ptr<Native::Reader> reader(new Native::Reader);
    // The purpose must be set before Init, which opens the file under it.
    reader->mPurpose = purpose;
    EXPECT_EQ(reader->Init(path.c_str(), options), expect);
    return reader;
}

std::string VideoTables(const char* codec, std::uint32_t samples, std::uint32_t size, std::uint32_t chunkOffset,
                        std::uint16_t w = 16, std::uint16_t h = 8, const std::string& ext = {})
{
    // One description, one time-to-sample entry and one chunk holding all samples of equal size.
    // Sample n, counted from 1, thus starts at chunkOffset + (n - 1) * size; with offset 65536 and
    // size 100 the third one starts at 65736.
    return Stsd({VideoEntry(codec, w, h, ext)}) + Stts({{samples, 1}}) + Stsc({{1, samples, 1}}) +
           Stsz(size, samples) + Stco({chunkOffset});
}

// ---------------------------------------------------------------------------

TEST(QTReader, FactoryRouting)
{
    // Each case varies the file name, the codec, the file size or the purpose, since the choice of
    // reader depends on all four. The same v210 track goes to the native reader as .MOV and to the
    // SDK reader as .mp4.
    qemtest::TempDir dir;
    QemLog::Capture capture;
    const std::string v210 = Track(1, Vmhd(), VideoTables("v210", 10, 100, 65536), {}, 25, 10);
    const std::string sowt = Track(2, Smhd(),
                                   Stsd({SoundEntry("sowt", 0, 2, 16, 48000)}) + Stts({{1000, 1}}) +
                                       Stsc({{1, 1000, 1}}) + Stsz(4, 1000) + Stco({65536}),
                                   {}, 48000, 1000);
    const std::string cfhd = Track(1, Vmhd(), VideoTables("CFHD", 10, 100, 65536), {}, 25, 10);
    const std::string redc = Track(1, Vmhd(), VideoTables("REDC", 10, 100, 65536), {}, 25, 10);
    const std::string avc = Track(1, Vmhd(), VideoTables("avc1", 10, 100, 65536), {}, 25, 10);
    struct Case {
        const char* name;
        std::string moov;
        std::int64_t dataBytes;
        std::int32_t purpose;
        ReturnCode rc;
        std::int32_t type;
    };
    // The two REDC cases differ only in file length. The small file is 65536 + 900000 - 65536 - 8
    // = 899992 bytes and is refused as too short; the large one is 2162688 bytes, gets past that
    // check and fails at the decoder instead.
    const Case cases[] = {
        {"a.MOV", v210, 65536, 26, 0, Reader::TypeNative},
        {"no_dot", v210 + sowt, 65536, 30, 0, Reader::TypeNative},
        {"a.mp4", v210, 65536, 26, 0, Reader::TypeSdk},
        {"a.m4v", v210, 65536, 26, 0, Reader::TypeSdk},
        // Routed to the SDK reader, whose decoders refuse the empty samples.
        {"cfhd.mov", cfhd, 65536, 26, ReturnCodeNoDecoder, 0},
        {"redc_small.mov", redc, 900000 - 65536 - 8, 26, ReturnCodeFileTooShort, 0},
        {"redc_large.mov", redc, 2 * 1048576, 26, ReturnCodeNoDecoder, 0},
        {"audio_only_for_video.mov", sowt, 65536, 2, ReturnCodeEssenceNotPresent, 0},
        {"audio_only_for_both.mov", sowt, 65536, 6, 0, Reader::TypeNative},
        {"sdk_video_metadata.mov", avc, 65536, 1, 0, Reader::TypeNative},
        {"sdk_video_for_video.mov", avc, 65536, 26, ReturnCodeNoDecoder, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteMovie(dir, c.name, c.moov, 65536, c.dataBytes);
        std::unique_ptr<Reader> reader;
        // Starts at -1 because refused cases expect 0: the factory must write the type on failure
        // as well.
        std::int32_t type = -1;
        EXPECT_EQ(Reader::CreateReader(&reader, &type, path.c_str(), "", c.purpose), c.rc);
        EXPECT_EQ(type, c.type);
        // A reader is handed out exactly when the call succeeds.
        EXPECT_EQ(bool(reader), c.rc == 0);
    }
    std::unique_ptr<Reader> reader;
    // The type pointer is optional, so nullptr is passed here and in the next call.
    EXPECT_EQ(Reader::CreateReader(&reader, nullptr, dir.File("missing.mov").c_str(), "", 26), ReturnCodeFileNotFound);
    const std::string noMoov = dir.File("nomoov.mov");
    // A well-formed atom, but no 'moov' among the top-level atoms. The file can be opened, so the
    // code differs from that of a file that isn't there.
    ASSERT_TRUE(qemtest::WriteFile(noMoov, Atom("mdat", Zeros(64))));
    EXPECT_EQ(Reader::CreateReader(&reader, nullptr, noMoov.c_str(), "", 26), ReturnCodeNoMovieAtom);
    EXPECT_TRUE(HasText(capture, "QemQuickTime::Reader::CreateReader - No movie atom found"));

    // GetOutput depends on a completed Init; on a reader that hasn't been opened it reports the
    // wrong state rather than an empty output.
    Native::Reader fresh;
    Reader::Output output;
    EXPECT_EQ(fresh.GetOutput(&output, 1), ReturnCodeWrongState);
    auto opened = Open(WriteMovie(dir, "v.mov", v210));
    // Output 65 is outside the accepted range and is refused as a parameter error, unlike the
    // state error above.
    EXPECT_EQ(opened->GetOutput(&output, 65), ReturnCodeInvalidParameter);
    EXPECT_EQ(opened->GetOutput(&output, 1), 0);
    EXPECT_EQ(output.mType, MajorTypeVideo);
    // The rate follows from the tables: media scale 25 divided by a sample duration of 1.
    EXPECT_DOUBLE_EQ(output.mRate, 25.0);
}

// The payload parser works on a sample in memory and needs no opened file, only the description of
// the output it is called for. The test therefore fills output 3 by hand and changes its subtype
// between the calls.
TEST(QTReader, CaptionAtomWalk)
{
    Native::Reader reader;
    reader.mOutputs[3].mStsd.mSubType = FourCC("c608");
    reader.mOutputs[3].mStsd.mValid = true;
    std::uint8_t out[16];
    std::int32_t offset = -1, filled = -1;
    // filled and offset keep their values between calls, so a later check for 0 proves that the
    // parser reset filled after the 2 bytes of an earlier success.
    auto parse = [&](const std::string& sample, std::int32_t allocated = 16) {
        return reader.ParseClosedCaptionMediaSample(out, &offset, &filled, allocated,
                                                    reinterpret_cast<const std::uint8_t*>(sample.data()),
                                                    std::int32_t(sample.size()), 3);
    };
    // The walk steps over the atom it doesn't know by its size and copies the payload of the
    // 'cdat' behind it: 2 bytes, without the 8-byte header.
    EXPECT_EQ(parse(Atom("XXXX", "abcd") + Atom("cdat", "\x94\x20")), 0);
    EXPECT_EQ(filled, 2);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(out[0], 0x94);
    // The payload is 4 bytes and only 3 are allowed. It is refused whole, not cut to fit.
    EXPECT_EQ(parse(Atom("cdat", "\x94\x20\x94\x20"), 3), ReturnCodeBufferTooSmall);
    // A size of 4 is less than the 8-byte atom header, so the walk could not step forward by it.
    EXPECT_EQ(parse(Be32(4) + "cdat" + "xx"), ReturnCodeInvalidAtoms);
    // The atom claims 40 bytes in a sample of 10, so its payload would reach past the sample's
    // end.
    EXPECT_EQ(parse(Be32(40) + "cdat" + "xx"), ReturnCodeInvalidAtoms);
    // A size of 0 ends the walk without an error and without payload, unlike the two bad sizes
    // above.
    EXPECT_EQ(parse(Be32(0) + "cdat" + "xx"), 0);
    EXPECT_EQ(filled, 0);
    // Five bytes can't hold an atom header. Such a remainder counts as no payload, not as invalid
    // atoms.
    EXPECT_EQ(parse("short"), 0);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(parse(Atom("ccdp", "xy")), 0);  // 'ccdp' belongs to 'c708'
    EXPECT_EQ(filled, 0);
    reader.mOutputs[3].mStsd.mSubType = FourCC("c708");
    EXPECT_EQ(parse(Atom("ccdp", "xy")), 0);
    EXPECT_EQ(filled, 2);
    // A subtype that isn't a caption format is refused before the atoms matter: the same 'cdat'
    // layout is accepted under 'c608'.
    reader.mOutputs[3].mStsd.mSubType = FourCC("tmcd");
    EXPECT_EQ(parse(Atom("cdat", "xy")), ReturnCodeInvalidParameter);
}

TEST(QTReader, OpeningOutputsAndRefusals)
{
    qemtest::TempDir dir;
    QemLog::Capture capture;
    const std::string video = Track(1, Vmhd(), VideoTables("2vuy", 10, 256, 65536), {}, 25, 10);
    const std::string sound = Track(2, Smhd(),
                                    Stsd({SoundEntry("twos", 0, 2, 16, 48000)}) + Stts({{100, 1}}) +
                                        Stsc({{1, 100, 1}}) + Stsz(4, 100) + Stco({65536}),
                                    {}, 48000, 100);
    // This track has valid sample tables, so only its handler can keep it from becoming an output.
    const std::string text = AnyTrack(3, "text", {}, VideoTables("text", 10, 16, 65536), {}, 25, 10, 10);
    {
        SCOPED_TRACE("a text track gives no output");
        auto r = Open(WriteMovie(dir, "text.mov", video + sound + text));
        std::int32_t count = 0;
        r->GetOutputCount(&count);
        EXPECT_EQ(count, 2);
        // Outputs are found by index, and the slot of the refused track stays with type 0. The
        // count of 2 is therefore a count of usable outputs.
        EXPECT_EQ(r->mOutputs[3].mType, 0u);
        EXPECT_FALSE(r->mOutputs[2].mIsNativeSex);  // 'twos' without 'enda'
    }
    {
        SCOPED_TRACE("media duration 0; track longer than the movie");
        // Only the last argument, the media duration, makes this track empty; its tables still
        // describe 10 samples.
        const std::string empty = Track(2, Vmhd(), VideoTables("2vuy", 10, 256, 65536), {}, 25, 0);
        const std::string longer = Atom("trak", Tkhd(3, 1000) + Atom("mdia", Mdhd(25, 10) + Hdlr("mhlr", "vide") +
                                                                            Atom("minf", Vmhd() + Atom("stbl", VideoTables("2vuy", 10, 256, 65536)))));
        auto r = Open(WriteMovie(dir, "zero.mov", video + empty + longer, 65536, 65536, 600, 900));
        // The empty track in the middle leaves its slot at id 0, and the third track keeps slot 3.
        // Slots don't close up.
        EXPECT_EQ(r->mOutputs[2].mId, 0);
        EXPECT_EQ(r->mOutputs[3].mId, 3);
        // The movie header says 900 and the last track header 1000. Opening raises the movie
        // duration to the longest track.
        EXPECT_EQ(r->GetFileData()->mMoov.mMvhd.mDuration, 1000);
    }
    {
        SCOPED_TRACE("'twos' with 'enda' little-endian is native; float 'lpcm' is refused");
        // 'twos' is big-endian by default. The 'enda' atom with value 1 inside 'wave' turns it
        // little-endian, which takes a version 1 sound entry with room for extensions.
        const std::string twosLe =
            Track(1, Smhd(),
                  Stsd({SoundEntry("twos", 1, 2, 16, 48000, 2, 4, Atom("wave", Atom("enda", Be16(1)) + Be32(0)))}) +
                      Stts({{100, 1}}) + Stsc({{1, 100, 1}}) + Stsz(4, 100) + Stco({65536}),
                  {}, 48000, 100);
        auto r = Open(WriteMovie(dir, "enda.mov", twosLe));
        EXPECT_TRUE(r->mOutputs[1].mIsNativeSex);
        Native::SampleDescription lpcm;
        lpcm.mSubType = FourCC("lpcm");
        // The two values of the format flags differ in the float bit, bit 0, which is what the
        // second check is refused for.
        lpcm.mAudio.mFormatFlags = 0xC;
        EXPECT_EQ(Native::Reader::IsFormatSupported(lpcm), 0);
        lpcm.mAudio.mFormatFlags = 0x1;
        EXPECT_EQ(Native::Reader::IsFormatSupported(lpcm), ReturnCodeUnsupported);
        EXPECT_TRUE(HasText(capture, "is_float || is_planar || is_non_mixable || is_aligned_high"));
        lpcm.mSubType = FourCC("rle ");
        EXPECT_EQ(Native::Reader::IsFormatSupported(lpcm), ReturnCodeUnsupported);
    }
    {
        SCOPED_TRACE("several descriptions in one video track");
        // Gives the track two descriptions: chunk 1 holds samples 1 to 5 under the first, chunk 2
        // holds samples 6 to 10 under the second. The second chunk starts 5 * 256 = 1280 bytes
        // after the first.
        auto twoDescriptions = [](const std::string& a, const std::string& b) {
            return Track(1, Vmhd(),
                         Stsd({a, b}) + Stts({{10, 1}}) + Stsc({{1, 5, 1}, {2, 5, 2}}) + Stsz(256, 10) +
                             Stco({65536, 65536 + 1280}),
                         {}, 25, 10);
        };
        // The two entries agree in codec and size and differ only in the 'ACLR' extension. That
        // difference alone is enough for a refusal, while a pair of equal entries opens.
        const std::string xdvA = VideoEntry("xdv2", 1440, 1080, Atom("ACLR", "ACLR0001" + Be32(1) + Be32(0)));
        const std::string xdvB = VideoEntry("xdv2", 1440, 1080);
        Open(WriteMovie(dir, "xdv2_two.mov", twoDescriptions(xdvA, xdvB)), ReturnCodeMultiEssenceUnsupported);
        Open(WriteMovie(dir, "xdv2_same.mov", twoDescriptions(xdvB, xdvB)), 0);
        // For v210 the two entries may even differ in size. The output then carries one set of
        // aggregate properties, here 1920 wide with a frame size of the 1920 line pitch times 1080
        // lines.
        auto r = Open(WriteMovie(dir, "v210_two.mov",
                                 twoDescriptions(VideoEntry("v210", 1920, 1080), VideoEntry("v210", 1280, 720))));
        EXPECT_TRUE(r->mOutputs[1].mAggregate.mValid);
        EXPECT_EQ(r->mOutputs[1].mAggregate.mWidth, 1920);
        EXPECT_EQ(r->mOutputs[1].mAggregate.mFrameSize, OmekIo::GetLinePitch(UncompressedCodecPixelType(FourCC("v210")), 1920) * 1080);
    }
    {
        SCOPED_TRACE("media in another file needs qt_enable_reference_movies");
        // A track whose data reference points elsewhere.
        const std::string remote =
            Atom("trak", Tkhd(1, 10) +
                             Atom("mdia", Mdhd(25, 10) + Hdlr("mhlr", "vide") +
                                              Atom("minf", Vmhd() +
                                                               Atom("dinf", Full("dref", Be32(1) + Atom("alis", Be32(0) + Zeros(160)))) +
                                                               Atom("stbl", VideoTables("2vuy", 10, 256, 65536)))));
        // The sample tables match those of tracks that open, so the refusal comes from the data
        // reference: an 'alis' entry whose flags are 0, meaning that the media is not in this
        // file.
        Open(WriteMovie(dir, "remote.mov", remote), ReturnCodeUnsupported);
        EXPECT_TRUE(HasText(capture, "!Reader::mEnableReferenceMovies"));
    }
}

// A movie with a 16-bit stereo track of 100 samples, a 2vuy video track of
// 100 samples of 20 bytes, a timecode track of one sample (90000) and a
// caption track.
struct ReadFixture {
    // Members are destroyed in reverse order, so the reader goes before the directory that holds
    // its file.
    qemtest::TempDir dir;
    std::string path;
    std::unique_ptr<Native::Reader> reader;
    QemCore::Blob buffer;

    explicit ReadFixture(std::int32_t purpose = 30)
    {
        // The media data starts at d, and each track has its own 4096-byte region: video at d,
        // sound at d + 4096, timecode at d + 8192, captions at d + 12288. The largest, the video,
        // needs only 100 * 20 = 2000 bytes.
        const std::int64_t d = 65536;
        const std::string video = Track(1, Vmhd(), VideoTables("2vuy", 100, 20, std::uint32_t(d)), {}, 25, 100);
        const std::string sound = Track(2, Smhd(),
                                        Stsd({SoundEntry("sowt", 0, 2, 16, 48000)}) + Stts({{100, 1}}) +
                                            Stsc({{1, 100, 1}}) + Stsz(4, 100) + Stco({std::uint32_t(d + 4096)}),
                                        {}, 48000, 100);
        // One stored sample lasts 90000 frames, so the track has a single physical sample but a
        // long timeline. In movie units each frame is 600 / 25 = 24, hence the track duration of
        // 90000 * 24.
        const std::string tc =
            AnyTrack(3, "tmcd", TcMediaHeader(),
                     Stsd({TmcdEntry(25, 1, 25)}) + Stts({{1, 90000}}) + Stsc({{1, 1, 1}}) + Stsz(4, 1) +
                         Stco({std::uint32_t(d + 8192)}),
                     {}, 25, 90000, 90000 * 24);
        // The caption samples have sizes 10 and 18. The first is one atom of 8 + 2 bytes, the
        // second puts an empty 8-byte atom in front of such an atom.
        const std::string cc =
            AnyTrack(4, "clcp", {},
                     Stsd({Atom("c608", Zeros(8))}) + Stts({{2, 1}}) + Stsc({{1, 2, 1}}) + Stsz(0, 2, {10, 18}) +
                         Stco({std::uint32_t(d + 12288)}),
                     {}, 25, 2, 48);
        std::string moovFile = Atom("moov", Mvhd(600, 4000) + video + sound + tc + cc);
        // Patch the data: timecode 90000 and two caption samples.
        std::string file = moovFile;
        file += Atom("free", Zeros(std::size_t(d - std::int64_t(file.size()) - 16)));
        std::string data;
        for (std::int64_t o = d; o < d + 16384; ++o)
            data += char(PatternByte(o));
        const std::string tcSample = Be32(90000);
        // Positions in data are relative to the 'mdat' payload, that is, the file offset minus d.
        // Each replacement has the length of what it replaces, so the chunk offsets in the tables
        // stay right.
        data.replace(8192, 4, tcSample);
        const std::string cc1 = Atom("cdat", "\x94\x20");
        const std::string cc2 = Atom("XXXX", "") + Atom("cdat", "\x80\x80");
        data.replace(12288, cc1.size(), cc1);
        // The second caption sample follows the first directly, at 12288 + 10, because both lie in
        // one chunk.
        data.replace(12288 + 10, cc2.size(), cc2);
        file += Be32(std::uint32_t(8 + data.size())) + "mdat" + data;
        path = dir.File("read.mov");
        EXPECT_TRUE(qemtest::WriteFile(path, file));
        reader = Open(path, 0, purpose);
        buffer.Request(65536);
    }
    std::uint8_t* Buf() { return reinterpret_cast<std::uint8_t*>(buffer.data); }
};

TEST(QTReader, PhysicalReadsPastTheEndAndTimecode)
{
    // The fixture opens the movie before the capture is made, so the capture holds only what the
    // reads below log.
    ReadFixture f;
    QemLog::Capture capture;
    std::int32_t filled = -1, offset = -1;
    Native::Reader& r = *f.reader;
    // Audio 98..102 of 100: 3 samples and 2 silent ones.
    ASSERT_EQ(r.GetSamplesInternal(f.Buf(), &filled, &offset, 65536, 2, 98, 5), 0);
    // Five stereo samples of 4 bytes each: 12 bytes from the file and 8 of silence. The bytes
    // count as filled in full, so a caller learns about the shortage from the log and not from the
    // size.
    EXPECT_EQ(filled, 20);
    // Samples count from 1, so sample 98 starts 97 * 4 = 388 bytes into the sound chunk. The
    // result begins at offset in the buffer, which need not be 0.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(f.Buf()[offset + i], PatternByte(65536 + 4096 + 97 * 4 + i)) << i;
    for (int i = 12; i < 20; ++i)
        EXPECT_EQ(f.Buf()[offset + i], 0) << i;
    EXPECT_TRUE(HasText(capture, "returning 2 mute samples, requested: 5, available: 3"));
    // Entirely past the end: silence at the buffer start.
    std::memset(f.Buf(), 0xEE, 64);
    // The 0xEE written before this call makes sure that the zeros come from the read and weren't
    // left in the buffer.
    ASSERT_EQ(r.GetSamplesInternal(f.Buf(), &filled, &offset, 65536, 2, 101, 2), 0);
    EXPECT_EQ(filled, 8);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(f.Buf(), f.Buf() + 8), std::vector<std::uint8_t>(8, 0));
    // The silence must fit the caller's buffer.
    EXPECT_EQ(r.GetSamplesInternal(f.Buf(), &filled, &offset, 6, 2, 101, 2), ReturnCodeBufferTooSmall);
    // Silence is made up for sound only; a video read at sample 101 of 100 is an error.
    EXPECT_EQ(r.GetSamplesInternal(f.Buf(), &filled, &offset, 65536, 1, 101, 1), ReturnCodeBeyondTrackEnd);
    // Timecode sample 150 of a one-sample track holding 90000 at 25 fps.
    ASSERT_EQ(r.GetSamplesInternal(f.Buf(), &filled, &offset, 65536, 3, 150, 1), 0);
    // The result is one 32-bit timecode word. Sample 150 lies 149 frames after the stored start,
    // so the frame converted is 90000 + 149 = 90149.
    EXPECT_EQ(filled, 4);
    std::uint32_t word = 0;
    std::memcpy(&word, f.Buf() + offset, 4);
    EXPECT_EQ(int(word), OmekIo::FrameToTc(90149, 25.0, false));
    // Sample 1 is converted in place.
    ASSERT_EQ(r.GetSamplesInternal(f.Buf(), &filled, &offset, 65536, 3, 1, 1), 0);
    std::memcpy(&word, f.Buf() + offset, 4);
    EXPECT_EQ(int(word), OmekIo::FrameToTc(90000, 25.0, false));
    // Captions: the payload of one sample; two samples are refused.
    ASSERT_EQ(r.GetSamplesInternal(f.Buf(), &filled, &offset, 65536, 4, 2, 1), 0);
    // Caption sample 2 begins with an atom that isn't payload. The result is only the 2 bytes
    // behind the second header, not the 18 bytes of the stored sample.
    EXPECT_EQ(filled, 2);
    EXPECT_EQ(f.Buf()[offset], 0x80);
    // Both samples exist, so the refusal concerns the count: captions are read one at a time.
    EXPECT_EQ(r.GetSamplesInternal(f.Buf(), &filled, &offset, 65536, 4, 1, 2), ReturnCodeWrongState);
}

// With the metadata purpose the movie still opens with its video track. The refusal comes when
// video data is read, while timecode, which also takes a read from the file, stays available.
TEST(QTReader, MetadataOnlyReadsTimecodeButNotVideo)
{
    ReadFixture f(Reader::PurposeMetadataOnly);
    std::int32_t filled = 0, offset = 0;
    EXPECT_EQ(f.reader->GetSamplesInternal(f.Buf(), &filled, &offset, 65536, 1, 1, 1), ReturnCodeUnsupported);
    EXPECT_EQ(f.reader->GetSamplesInternal(f.Buf(), &filled, &offset, 65536, 3, 1, 1), 0);
}

TEST(QTReader, AlignedReadsStraightIntoTheBufferOrThroughTheScratch)
{
    qemtest::TempDir dir;
    QemLog::Capture capture;
    // One 5,000-byte sample in a chunk at 10,000.
    auto movie = [&](const char* name, const std::string& stsz) {
        // The sample is 50 * 50 * 2 = 5000 bytes and covers file offsets 10000 to 14999. The
        // callers vary only how the size table states this: as a list of sizes or as one constant
        // size.
        return WriteMovie(dir, name,
                          Track(1, Vmhd(),
                                Stsd({VideoEntry("2vuy", 50, 50)}) + Stts({{1, 1}}) + Stsc({{1, 1, 1}}) + stsz +
                                    Stco({10000}),
                                {}, 25, 1),
                          10000, 8192);
    };
    QemCore::Blob buffer;
    ASSERT_TRUE(buffer.Request(16384));
    auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
    std::int32_t filled = 0, offset = 0, samples = 0;
    {
        auto r = Open(movie("table.mov", Stsz(0, 1, {5000})));
        ASSERT_EQ(r->ReadSamples(b, &filled, &offset, &samples, 16384, 1, 1, 1), 0);
        // The direct read starts at file offset 8192, an aligned position below the sample, and
        // 10000 - 8192 = 1808. The bytes in front of offset belong to other parts of the file, so
        // callers must add offset to the buffer.
        EXPECT_EQ(offset, 1808);
        EXPECT_EQ(filled, 5000);
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(b[offset], PatternByte(10000));
        EXPECT_EQ(b[offset + 4999], PatternByte(14999));
        // Too small for the aligned region: through the scratch, cut to the buffer.
        ASSERT_EQ(r->ReadSamples(b, &filled, &offset, &samples, 4096, 1, 1, 1), 0);
        // The region from 8192 to the sample's end is already 6808 bytes, more than the 4096
        // allowed. The copy from the scratch starts at 0, and the sample is cut to 4096 bytes but
        // still counted as one.
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(filled, 4096);
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(b[0], PatternByte(10000));
    }
    {
        auto r = Open(movie("constant.mov", Stsz(5000, 1)));
        // With a constant sample size the same small buffer is an error instead of a cut: no whole
        // 5000-byte sample fits into 4096 bytes, which leaves no bytes to read.
        EXPECT_EQ(r->ReadSamples(b, &filled, &offset, &samples, 4096, 1, 1, 1), ReturnCodeFailure);
        EXPECT_TRUE(HasText(capture, "real_data_bytes <= 0"));
    }
}

// A file cut inside its last sample: a read of the samples up to it gives
// the whole ones alone (through the scratch: two chunks); a read of the cut
// one, first or following the reads before it (its bytes then come from the
// reads ahead), is refused, and the log says where the file ends.
TEST(QTReader, AFileCutInsideASampleGivesTheWholeSamplesBeforeItAlone)
{
    qemtest::TempDir dir;
    QemLog::Capture capture;
    // Samples of 3,000 bytes in chunks of one at 10,000 and 13,000; the file
    // ends 1,000 bytes into the second.
    const std::string path = WriteMovie(dir, "cut.mov",
                                        Track(1, Vmhd(),
                                              Stsd({VideoEntry("2vuy", 50, 30)}) + Stts({{2, 1}}) +
                                                  Stsc({{1, 1, 1}}) + Stsz(3000, 2) + Stco({10000, 13000}),
                                              {}, 25, 2),
                                        10000, 4000);
    QemCore::Blob buffer;
    ASSERT_TRUE(buffer.Request(65536));
    auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
    // Both samples asked for: the first, whole, alone.
    {
        auto r = Open(path);
        std::int32_t filled = 0, offset = 0, samples = 0;
        ASSERT_EQ(r->ReadSamples(b, &filled, &offset, &samples, 65536, 1, 1, 2), 0);
        // Two samples were asked for and the call succeeds with one. A caller has to go by samples
        // and filled, not by the count it passed in.
        EXPECT_EQ(filled, 3000);
        EXPECT_EQ(samples, 1);
        for (std::int32_t i = 0; i < filled; ++i)
            ASSERT_EQ(b[offset + i], PatternByte(10000 + i)) << i;
    }
    // The cut one asked for, first or following the other: refused, and the
    // log says where the file ends.
    for (const bool following : {false, true}) {
        SCOPED_TRACE(following ? "following" : "first read");
        auto r = Open(path);
        std::int32_t filled = 0, offset = 0, samples = 0;
        if (following)
            ASSERT_EQ(r->ReadSamples(b, &filled, &offset, &samples, 65536, 1, 1, 1), 0);
        // The text looked for must come from the refused read; without this, a line logged by an
        // earlier read or by the previous round would satisfy the search.
        capture.Clear();
        EXPECT_NE(r->ReadSamples(b, &filled, &offset, &samples, 65536, 1, 2, 1), 0);
        // In the second round samples still holds 1 from the read before, so 0 shows that a
        // refused read resets it.
        EXPECT_EQ(samples, 0);
        const std::vector<std::string> texts = capture.OmekTexts();
        // The data starts at 10000 and has 4000 bytes, so the file ends at 14000, inside the
        // second sample, which runs from 13000 to 16000.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(path + " ends at 14000") != std::string::npos;
        })) << ::testing::PrintToString(texts);
    }
}

// Edit list mapping on a video track of media scale 25000, samples of 1000.
struct EditCase {
    // The input is a range on the timeline, first and count, with samples counted from 1; the
    // expected result is the list of stored samples behind it. oneByOne says whether the mapping
    // must fall back to single reads, which the reader logs as a performance warning.
    const char* name;
    std::string edts;
    std::string stts;
    std::uint32_t samples;
    std::int64_t first;
    std::int32_t count;
    ReturnCode rc;
    std::vector<std::int64_t> physical;  // the samples delivered, in order
    bool oneByOne;
};

TEST(QTReader, EditListMapping)
{
    qemtest::TempDir dir;
    QemLog::Capture capture;
    // With media scale 25000 and 1000 units per sample there are 25 samples per second, so at
    // movie scale 600 one sample is 24 units and an edit of 2400 units covers 100 samples.
    const std::uint32_t S = 1000;
    // In the joined case each edit of 1200 units covers 50 samples, and the second starts at media
    // time 100000, which is sample 101. Timeline 45 to 50 thus gives 45 to 50, and 51 to 55 gives
    // 101 to 105. A media time of 2000 skips two samples, so the timeline starts at 3. At rate 2
    // every other sample is taken: 1, 3, 5.
    const std::vector<EditCase> cases = {
        {"timeline 51 is physical 51", Edts({{2400, 0, 1.0}}), Stts({{100, S}}), 100, 51, 1, 0, {51}, false},
        {"media time 2000 starts at physical 3", Edts({{2400, 2000, 1.0}}), Stts({{100, S}}), 100, 1, 2, 0, {3, 4},
         false},
        {"the timeline starts behind an empty first edit", Edts({{600, -1, 1.0}, {1800, 0, 1.0}}), Stts({{100, S}}),
         100, 1, 2, 0, {1, 2}, false},
        {"no 'elst' reads as one edit", "", Stts({{100, S}}), 100, 10, 3, 0, {10, 11, 12}, false},
        {"two 'stts' entries one by one", Edts({{2400, 0, 1.0}}), Stts({{5, S}, {95, S}}), 100, 1, 10, 0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
        {"two edits joined", Edts({{1200, 0, 1.0}, {1200, 100000, 1.0}}), Stts({{200, S}}), 200, 45, 11, 0,
         {45, 46, 47, 48, 49, 50, 101, 102, 103, 104, 105}, false},
        {"rate 2 one by one", Edts({{2400, 0, 2.0}}), Stts({{100, S}}), 100, 1, 3, 0, {1, 3, 5}, true},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each sample holds its own number in 4 bytes.
        std::string data;
        // The number in the sample makes the order of delivery visible: the mapping can be read
        // back from the buffer without computing file offsets.
        for (std::uint32_t i = 1; i <= c.samples; ++i)
            data += Be32(i);
        const std::string track =
            Atom("trak", Tkhd(1, 2400) + c.edts +
                             Atom("mdia", Mdhd(25000, c.samples * S) + Hdlr("mhlr", "vide") +
                                              Atom("minf", Vmhd() + Atom("stbl", Stsd({VideoEntry("2vuy", 1, 2)}) +
                                                                                     c.stts + Stsc({{1, c.samples, 1}}) +
                                                                                     Stsz(4, c.samples) + Stco({8192})))));
        std::string file = Atom("moov", Mvhd(600, 2400) + track);
        file += Atom("free", Zeros(8192 - file.size() - 16)) + Atom("mdat", data);
        // The index of the case, taken from its address within the vector, names the file. This
        // needs the loop variable to be a reference; a copy would have an unrelated address.
        const std::string path = dir.File(std::to_string(&c - cases.data()) + ".mov");
        ASSERT_TRUE(qemtest::WriteFile(path, file));
        auto r = Open(path);
        QemCore::Blob buffer;
        buffer.Request(8192);
        auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
        std::int32_t filled = 0, offset = 0;
        // The capture is kept across the cases, so the warning may already be there from an
        // earlier one. Cases without single reads are checked for no change instead of for
        // absence.
        const bool warnedBefore = HasText(capture, "performance warning: one_by_one!");
        ASSERT_EQ(r->GetSamples(b, &filled, &offset, 8192, 1, c.first, c.count), c.rc);
        if (c.rc != 0)
            continue;
        std::vector<std::int64_t> got;
        // Reads back whole 4-byte numbers only. They are stored big-endian, as written above.
        for (std::int32_t i = 0; i + 4 <= filled; i += 4)
            got.push_back(ReadBe32(b + offset + i));
        EXPECT_EQ(got, c.physical);
        if (c.oneByOne)
            EXPECT_TRUE(HasText(capture, "performance warning: one_by_one!"));
        else
            EXPECT_EQ(HasText(capture, "performance warning: one_by_one!"), warnedBefore);
        if (std::string(c.name) == "two edits joined") {
            // A range that spans two edits is read in pieces, and I-frame-only decoding is refused
            // for it. The control must not stay behind in the output after the refusal, or it
            // would affect later reads. The size check after it asks for 11 * 4 = 44 bytes with 40
            // allowed.
            Reader::Control control;
            control.mDoIFrameOnlyDecoding = true;
            EXPECT_EQ(r->GetSamples(b, &filled, &offset, 8192, 1, c.first, c.count, &control),
                      ReturnCodeUnsupported);
            EXPECT_FALSE(r->mOutputs[1].mControl.mDoIFrameOnlyDecoding);
            // The pieces must fit the caller's buffer.
            EXPECT_EQ(r->GetSamples(b, &filled, &offset, 40, 1, c.first, c.count), ReturnCodeBufferTooSmall);
        }
        // The limit also holds when samples are read singly: three or ten samples of 4 bytes need
        // more than 8 bytes, though each one alone would fit.
        if (c.oneByOne)
            EXPECT_EQ(r->GetSamples(b, &filled, &offset, 8, 1, c.first, c.count), ReturnCodeBufferTooSmall);
    }
}

// The track stores a single timecode sample that lasts 90000 frames. A lookup in its timeline
// gives a frame position and not a stored sample, and the read then computes the timecode from the
// stored start.
TEST(QTReader, TimecodeTrackLookupExtrapolates)
{
    qemtest::TempDir dir;
    const std::string tc =
        AnyTrack(1, "tmcd", TcMediaHeader(),
                 Stsd({TmcdEntry(25, 1, 25)}) + Stts({{1, 90000}}) + Stsc({{1, 1, 1}}) + Stsz(4, 1) + Stco({65536}),
                 Edts({{2160000, 0, 1.0}}), 25, 90000, 2160000);
    const std::string path = WriteMovie(dir, "tc.mov", tc, 65536, 4096, 600, 2160000);
    std::string bytes = qemtest::ReadFile(path);
    // The replacement has the same length, so the chunk offset of 65536 still points at the
    // sample.
    bytes.replace(65536, 4, Be32(1000));  // the first timecode sample: frame 1000
    ASSERT_TRUE(qemtest::WriteFile(path, bytes));
    auto r = Open(path);
    // The handler works on the reader's file data through plain pointers, so the reader has to
    // outlive it. Being declared later, the handler is destroyed first.
    Native::EditListHandler handler(r->GetFileData(), r.get());
    std::int64_t physical = 0;
    std::int32_t run = 0;
    // Starts as true so that the lookup has to clear it: one entry at rate 1 needs no single
    // reads.
    bool oneByOne = true;
    ASSERT_EQ(handler.LookUp(&physical, &run, &oneByOne, 1, 40, 1), 0);
    EXPECT_EQ(physical, 40);
    QemCore::Blob buffer;
    buffer.Request(4096);
    std::int32_t filled = 0, offset = 0;
    ASSERT_EQ(r->GetSamples(reinterpret_cast<std::uint8_t*>(buffer.data), &filled, &offset, 4096, 1, 40, 1), 0);
    std::uint32_t word = 0;
    std::memcpy(&word, buffer.data + offset, 4);
    // Timeline position 40 is 39 frames after the first, and the first holds frame 1000, which
    // gives 1039.
    EXPECT_EQ(int(word), OmekIo::FrameToTc(1039, 25.0, false));
}

TEST(QTDecoderAdapter, SetUpPerCodecFamily)
{
    QemLog::Capture capture;
    Native::SampleDescription d;
    d.mValid = true;
    {
        SCOPED_TRACE("DV needs a whole DIF frame");
        d.mSubType = FourCC("dvcp");
        d.mWidth = 720;
        d.mHeight = 576;
        // One byte less than the smallest DV frame: 10 sequences of 150 blocks of 80 bytes are
        // 120000 bytes. The decoder needs the header of a whole frame to learn the kind of DV, so
        // it can't be opened on this sample.
        std::vector<std::uint8_t> sample(119999, 0);
        Decoder decoder;
        EXPECT_EQ(decoder.Open(d, sample.data(), std::int32_t(sample.size())), ReturnCodeUnsupported);
        EXPECT_TRUE(HasText(capture, "QemQuickTime::Decoder::InitDv - no valid sample"));
    }
    {
        SCOPED_TRACE("'AVdn' with ARES 1243, no 'fiel', field value 2");
        d = Native::SampleDescription();
        d.mValid = true;
        d.mSubType = FourCC("AVdn");
        d.mWidth = 1920;
        d.mHeight = 1080;
        d.mAres.mValid = true;
        d.mAres.mValues[0] = 1243;
        d.mAres.mValues[3] = 2;
        Decoder decoder;
        // No first sample is passed: for this codec the description alone is enough to set up the
        // decoder. The id in value 0 gives the pixel type.
        ASSERT_EQ(decoder.Open(d, nullptr, 0), 0);
        EXPECT_EQ(decoder.Properties().mPixelType, 104);
        // Without a 'fiel' extension the field count is taken from value 3 of 'ARES'.
        EXPECT_EQ(decoder.Properties().mFieldCount, 2);
        // Only the id changes, so the refusal is down to an id the decoder doesn't know.
        d.mAres.mValues[0] = 1111;
        Decoder other;
        EXPECT_EQ(other.Open(d, nullptr, 0), ReturnCodeUnsupported);
    }
    {
        SCOPED_TRACE("'hdv2' 1440x1080 is shown 1920 wide; 'mx5n' 576 lines decode through 608");
        // A fresh description drops the 'ARES' values of the block before, which would otherwise
        // stay set for the next codec.
        d = Native::SampleDescription();
        d.mValid = true;
        d.mSubType = FourCC("hdv2");
        d.mWidth = 1440;
        d.mHeight = 1080;
        Decoder hdv;
        ASSERT_EQ(hdv.Open(d, nullptr, 0), 0);
        // The stored 1440 samples per line have non-square pixels. The properties report the shown
        // width of 1920, and the aspect becomes 1:1 to go with it.
        EXPECT_EQ(hdv.Properties().mWidth, 1920);
        EXPECT_EQ(hdv.Properties().mAspectX, 1);
        EXPECT_EQ(hdv.Properties().mAspectY, 1);
        EXPECT_TRUE(hdv.NeedsDiskIoControl(false));
        EXPECT_FALSE(hdv.NeedsDiskIoControl(true));
        d.mSubType = FourCC("mx5n");
        d.mWidth = 720;
        d.mHeight = 576;
        Decoder imx;
        ASSERT_EQ(imx.Open(d, nullptr, 0), 0);
        EXPECT_EQ(imx.Properties().mPixelType, 122);
        // The 608 lines are internal to the decoder. Its properties keep the 576 lines of the
        // description, so buffers are sized for 576.
        EXPECT_EQ(imx.Properties().mHeight, 576);
    }
    {
        SCOPED_TRACE("colour range from 'ACLR' with aclr_interpretation 2");
        struct {
            int interpretation;
            int aclr;
            int range;
        } table[] = {{2, 1, 1}, {2, 2, 2}, {1, 1, 0}};
        for (const auto& row : table) {
            // The interpretation is a global, so it must be set before Open, which derives the
            // colour range. The same 'ACLR' value 1 gives range 1 under interpretation 2 and range
            // 0 under interpretation 1.
            gAclrInterpretation = row.interpretation;
            d = Native::SampleDescription();
            d.mValid = true;
            d.mSubType = FourCC("xd5c");
            d.mWidth = 1920;
            d.mHeight = 1080;
            d.mAclr.mValid = true;
            d.mAclr.mValue = row.aclr;
            Decoder decoder;
            ASSERT_EQ(decoder.Open(d, nullptr, 0), 0);
            EXPECT_EQ(decoder.Properties().mColorRange, row.range) << row.interpretation << " " << row.aclr;
        }
        // Puts the global back to 1, since tests that run later in the same process share it.
        gAclrInterpretation = 1;
    }
    {
        SCOPED_TRACE("Animation at depth 16 is refused; 24 and 32 give 172 and 173");
        d = Native::SampleDescription();
        d.mValid = true;
        d.mSubType = FourCC("rle ");
        d.mWidth = 64;
        d.mHeight = 32;
        // The pixel type depends on the depth here, so codec and size stay the same and only the
        // depth decides between refusal and type 173.
        d.mDepth = 16;
        Decoder a16;
        EXPECT_EQ(a16.Open(d, nullptr, 0), ReturnCodeUnsupported);
        EXPECT_TRUE(HasText(capture, "unsupported pixel depth"));
        d.mDepth = 32;
        Decoder a32;
        ASSERT_EQ(a32.Open(d, nullptr, 0), 0);
        EXPECT_EQ(a32.Properties().mPixelType, 173);
    }
    {
        SCOPED_TRACE("an AVC-Intra first sample that is not frame size + 0 or 512 bytes");
        d = Native::SampleDescription();
        d.mValid = true;
        d.mSubType = FourCC("ai5p");
        // 1000 bytes match no known frame size with or without the 512-byte block. Unlike the
        // codecs opened without data above, this one checks its first sample.
        std::vector<std::uint8_t> sample(1000, 0);
        Decoder decoder;
        EXPECT_EQ(decoder.Open(d, sample.data(), 1000), ReturnCodeUnsupported);
    }
}

}  // namespace

namespace {

// The frame reader of the long-GOP decoder on hand-made MPEG-2 tracks.
TEST(QTReader, FrameReaderStripsKlvKeysAndFindsShiftedStartCodes)
{
    qemtest::TempDir dir;
    QemLog::Capture capture;
    QemCore::Blob buffer;
    ASSERT_TRUE(buffer.Request(16384));
    auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
    {
        SCOPED_TRACE("IMX sample behind a KLV key");
        // The length is given explicitly because the key ends in a zero byte, which would
        // otherwise be dropped as the end of the string.
        const std::string key("\x06\x0E\x2B\x34\x01\x02\x01\x01\x0D\x01\x03\x01\x05\x01\x01\x00", 16);
        const std::string picture = std::string("\x00\x00\x01\x00", 4) + "PICTURE-DATA";
        // The sample is a 16-byte key, a 4-byte length and a 16-byte picture, 36 bytes in all.
        // ReadFrame has to take off the first 20 and return the 16 of the picture.
        const std::string sample = key + Be32(std::uint32_t(picture.size())) + picture;
        std::string file = Atom("moov", Mvhd(600, 24) + Track(1, Vmhd(),
                                                              Stsd({VideoEntry("mx5n", 720, 576)}) + Stts({{1, 1}}) +
                                                                  Stsc({{1, 1, 1}}) + Stsz(std::uint32_t(sample.size()), 1) +
                                                                  Stco({8192}),
                                                              {}, 25, 1));
        file += Atom("free", Zeros(8192 - file.size() - 16)) + Atom("mdat", sample);
        const std::string path = dir.File("imx.mov");
        ASSERT_TRUE(qemtest::WriteFile(path, file));
        auto r = Open(path);
        // Frames count from 0 here, while the sample reads count from 1. The only frame is
        // therefore number 0, and asking for frame 1 gives 0 bytes.
        EXPECT_EQ(r->GetFrameCount(), 1);
        const int bytes = r->ReadFrame(0, b, 16384);
        EXPECT_EQ(bytes, int(picture.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), picture.size()), picture);
        EXPECT_EQ(r->ReadFrame(1, b, 16384), 0);
    }
    {
        SCOPED_TRACE("'mpeg' sample starting 6 bytes behind its start code");
        const std::string lead = std::string("\x00\x00\x01\xB3", 4) + "xx";
        // The sample size in the table covers only these 15 bytes; the 6 bytes of lead are not
        // part of any sample.
        const std::string sample = "SEQUENCE-HEADER";
        std::string file = Atom("moov", Mvhd(600, 24) + Track(1, Vmhd(),
                                                              Stsd({VideoEntry("mpeg", 720, 576)}) + Stts({{1, 1}}) +
                                                                  Stsc({{1, 1, 1}}) + Stsz(std::uint32_t(sample.size()), 1) +
                                                                  Stco({8192 + 10}),
                                                              {}, 25, 1));
        // The payload starts at 8192: 4 zeros, then the lead at 8196, then the sample at 8202,
        // which is the 8192 + 10 of the chunk offset. The zeros at the end fill the payload up to
        // its declared 4096 bytes.
        file += Atom("free", Zeros(8192 - file.size() - 16)) + Be32(8 + 4096) + "mdat" + Zeros(4) + lead + sample +
                Zeros(4096 - 4 - lead.size() - sample.size());
        const std::string path = dir.File("mpeg.mov");
        ASSERT_TRUE(qemtest::WriteFile(path, file));
        auto r = Open(path);
        const int bytes = r->ReadFrame(0, b, 16384);
        // The reader looks in front of the sample, finds the start code 6 bytes earlier and
        // returns 6 + 15 = 21 bytes, more than the size table says.
        EXPECT_EQ(bytes, int(lead.size() + sample.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), lead.size() + sample.size()), lead + sample);
        EXPECT_TRUE(HasText(capture, "codestream jitter compensated"));
    }
    {
        SCOPED_TRACE("no frame access for other codecs");
        const std::string path = WriteMovie(dir, "uyvy.mov", Track(1, Vmhd(), VideoTables("2vuy", 10, 256, 65536), {}, 25, 10));
        auto r = Open(path);
        // The track has 10 samples, yet the frame count is 0: frame access is tied to the codec
        // and not to the samples. The refusal shows as 0 and a log line, since both calls return
        // plain numbers.
        EXPECT_EQ(r->GetFrameCount(), 0);
        EXPECT_EQ(r->ReadFrame(0, b, 16384), 0);
        EXPECT_TRUE(HasText(capture, "QemQuickTime::Native::Reader::FrameCount - unsupported media sub type"));
    }
}

}  // namespace

namespace {

// DV frames of each kind: the DIF header gives the pixel type; a PAL
// description with 'fiel' detail 14 gets its field dominance corrected.
TEST(QTDecoderAdapter, DvKindsFromTheDifHeader)
{
    QemLog::Capture capture;
    struct {
        int pixelType;
        // The pixel type must come from the encoded frame: the description says 'dvcp' for each of
        // these, and the first three even agree in size.
        int width, height;
    } kinds[] = {{133, 720, 576}, {129, 720, 576}, {128, 720, 576}, {127, 1920, 1080}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.pixelType);
        std::vector<std::uint8_t> picture(std::size_t(k.width) * 2 * k.height);
        // Two bytes per pixel with chroma first: even bytes are a neutral 128, odd bytes a luma
        // ramp from 16 to 215.
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = std::uint8_t(i % 2 ? 16 + (i / 2) % 200 : 128);
        mcdv::Encoder encoder;
        ASSERT_TRUE(encoder.Open());
        std::vector<std::uint8_t> frame(600000);
        ASSERT_TRUE(encoder.EncodeImage(picture.data(), k.width * 2, frame.data(), int(frame.size()), k.width,
                                        k.height, k.pixelType, 25.0, 0, false));
        // The frame buffer is larger than any frame needed, so the exact size is asked for
        // separately and passed on as the sample size.
        const int bytes = mcdv::Encoder::GetCompressedSize(k.pixelType, 25.0, k.width, k.height);
        ASSERT_GE(bytes, 120000);
        Native::SampleDescription d;
        d.mValid = true;
        d.mSubType = FourCC("dvcp");
        d.mWidth = std::int16_t(k.width);
        d.mHeight = std::int16_t(k.height);
        // The same field extension goes into each description. For the 576-line kinds it
        // contradicts the DV field order, and the decoder corrects it.
        d.mFiel.mValid = true;
        d.mFiel.mFields = 2;
        d.mFiel.mDetail = 14;
        Decoder decoder;
        ASSERT_EQ(decoder.Open(d, frame.data(), bytes), 0);
        const VideoProperties& p = decoder.Properties();
        EXPECT_EQ(p.mPixelType, k.pixelType);
        EXPECT_EQ(p.mWidth, k.width);
        EXPECT_EQ(p.mHeight, k.height);
        // The corrected value 1 applies to 576 lines only; the 1080-line frame gets 0 from the
        // same description.
        EXPECT_EQ(p.mFieldDominance, k.height == 576 ? 1 : 0);
        if (k.pixelType == 127)
            EXPECT_EQ(p.mAspectX, 1);
        // The output is sized from the decoder's own properties, because the line pitch depends on
        // the pixel type found in the frame.
        std::vector<std::uint8_t> out(std::size_t(p.mLinePitch) * p.mHeight);
        std::int32_t filled = 0, offset = 0;
        ASSERT_EQ(decoder.DecodeVideo(out.data(), &filled, &offset, std::int32_t(out.size()), frame.data(), bytes), 0);
        EXPECT_EQ(filled, p.mLinePitch * p.mHeight);
        EXPECT_EQ(decoder.DecodeVideo(out.data(), &filled, &offset, 1000, frame.data(), bytes),
                  ReturnCodeBufferTooSmall);
    }
    EXPECT_TRUE(HasText(capture, "invalid field dominance for DV PAL corrected"));
}

}  // namespace

namespace {

// 10-bit 4:2:2 v210 lines of a picture; luma from the callback, flat chroma.
std::vector<std::uint8_t> V210Picture(int width, int height, int (*luma)(int, int))
{
    // A v210 line is stored in groups of 48 pixels in 128 bytes, rounded up: 1920 pixels are 40
    // groups, or 5120 bytes.
    const int pitch = (width + 47) / 48 * 128;
    std::vector<std::uint8_t> picture(std::size_t(pitch) * height, 0);
    std::vector<std::uint16_t> samples(std::size_t(width) * 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Samples alternate between chroma and luma, chroma first. 512 is the middle of the
            // 10-bit range, which makes the picture grey.
            samples[std::size_t(2 * x)] = 512;
            samples[std::size_t(2 * x + 1)] = std::uint16_t(luma(x, y));
        }
        std::uint8_t* line = &picture[std::size_t(y) * pitch];
        // Each 32-bit word takes three 10-bit samples, the first in the lowest bits. 1920 pixels
        // are 3840 samples, or 1280 words, which fill the 5120 bytes exactly.
        for (int w = 0; w * 3 < width * 2; ++w) {
            std::uint32_t word = 0;
            // The second condition stops the last word when the sample count isn't a multiple of
            // 3; the bits left over stay 0.
            for (int k = 0; k < 3 && 3 * w + k < width * 2; ++k)
                word |= std::uint32_t(samples[std::size_t(3 * w + k)]) << (10 * k);
            std::memcpy(line + 4 * w, &word, 4);
        }
    }
    return picture;
}

// Averages the absolute luma difference per pixel in 10-bit steps. Both pictures must have the
// line pitch that V210Picture uses, because it is computed here from the width and not passed in.
double MeanLumaDifference(const std::uint8_t* a, const std::uint8_t* b, int width, int height)
{
    const int pitch = (width + 47) / 48 * 128;
    double sum = 0;
    // Only odd sample numbers are visited, since those are luma. Sample i sits in word i / 3 at
    // bit 10 * (i % 3): sample 5 is in word 1 at bit 20.
    for (int y = 0; y < height; ++y)
        for (int i = 1; i < width * 2; i += 2) {
            std::uint32_t wa, wb;
            std::memcpy(&wa, a + std::size_t(y) * pitch + 4 * (i / 3), 4);
            std::memcpy(&wb, b + std::size_t(y) * pitch + 4 * (i / 3), 4);
            sum += std::abs(int((wa >> (10 * (i % 3))) & 0x3FF) - int((wb >> (10 * (i % 3))) & 0x3FF));
        }
    return sum / (double(width) * height);
}

// AVC-Intra 100 1080p25 ('ai15'): the first sample carries the 512-byte
// parameter-set block, the second does not; both decode to the coded
// pictures. A first sample of another header size is refused.
TEST(QTReader, AvcIntraSamplesWithAndWithoutTheirHeader)
{
    qemtest::TempDir dir;
    QemLog::Capture capture;
    AVCIntraEncoderHandle encoder = AVCIntraOpenEncoder(36);
    ASSERT_NE(encoder, nullptr);
    int frameSize = 0;
    ASSERT_EQ(AVCIntraGetStreamSize(encoder, &frameSize), 0);
    // The encoder and the size function must agree, as the decoder tells a bare frame from one
    // with a 512-byte block by its size.
    EXPECT_EQ(frameSize, avcintra::GetCompressedFrameSize(143, 1080, 25.0));
    std::string block(512, '\0');
    ASSERT_EQ(AVCIntraGetParameterSet(encoder, reinterpret_cast<std::uint8_t*>(&block[0])), 0);
    // The luma ramps run in opposite directions, from 64 to 863 and from 101 to 900. The two
    // pictures differ enough that a mix-up of samples can't pass for coding loss.
    const std::vector<std::uint8_t> pictures[2] = {
        V210Picture(1920, 1080, [](int x, int y) { return 64 + (x / 2 + y) % 800; }),
        V210Picture(1920, 1080, [](int x, int y) { return 900 - (x + y / 2) % 800; }),
    };
    std::string frames[2];
    for (int i = 0; i < 2; ++i) {
        frames[i].assign(std::size_t(frameSize), '\0');
        ASSERT_EQ(AVCIntraEncodeAFrame(encoder, pictures[i].data(), reinterpret_cast<std::uint8_t*>(&frames[i][0]),
                                       std::uint32_t(i), 2, 1),
                  0);
    }
    AVCIntraCloseEncoder(encoder);

    auto movie = [&](const std::string& name, const std::string& first) {
        const std::string samples = first + frames[1];
        // The samples differ in length by the block in front of the first, so the sizes are listed
        // one by one instead of as a constant.
        const std::string tables = Stsd({VideoEntry("ai15", 1920, 1080)}) + Stts({{2, 1}}) + Stsc({{1, 2, 1}}) +
                                   Stsz(0, 2, {std::uint32_t(first.size()), std::uint32_t(frames[1].size())}) +
                                   Stco({8192});
        std::string file = Atom("moov", Mvhd(600, 48) + AnyTrack(1, "vide", Vmhd(), tables, {}, 25, 2, 48));
        file += Atom("free", Zeros(8192 - file.size() - 16)) + Atom("mdat", samples);
        const std::string path = dir.File(name);
        EXPECT_TRUE(qemtest::WriteFile(path, file));
        return path;
    };
    auto r = Open(movie("avci.mov", block + frames[0]));
    Reader::Output out;
    ASSERT_EQ(r->GetOutput(&out, 1), 0);
    EXPECT_EQ(out.mDecoded.mPixelType, 143);
    // The difference function relies on this: the decoded lines must have the pitch of the v210
    // pictures made above.
    const int pitch = OmekIo::GetLinePitch(143, 1920);
    EXPECT_EQ(out.mDecoded.mLinePitch, pitch);
    QemCore::Blob buffer;
    ASSERT_TRUE(buffer.Request(pitch * 1080 + 4096));
    auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
    for (int n : {2, 1, 2}) {  // the bare frame first: its block comes from the first sample
        std::int32_t filled = 0, offset = -1;
        ASSERT_EQ(r->GetSamples(b, &filled, &offset, buffer.allocated, 1, n, 1), 0);
        EXPECT_EQ(offset, 0);
        ASSERT_EQ(filled, pitch * 1080);
        // The codec is lossy, so a mean error below 2 steps counts as the same picture. pictures[2
        // - n] is the other one of the two, and the distance to it must be above 50.
        EXPECT_LT(MeanLumaDifference(b, pictures[n - 1].data(), 1920, 1080), 2.0) << n;
        EXPECT_GT(MeanLumaDifference(b, pictures[2 - n].data(), 1920, 1080), 50.0) << n;
    }
    // 100 bytes are neither no header nor a whole block. The refusal comes while the movie is
    // opened, because the decoder is set up with the first sample at that point.
    Open(movie("avci_100.mov", std::string(100, '\0') + frames[0]), ReturnCodeUnsupported);
    EXPECT_TRUE(HasText(capture, "Decoder::InitAvcIntra - first sample refused: no parameter sets in front of its "
                                 "first slice"));
}

}  // namespace
