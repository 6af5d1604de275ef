// The native atom parser over hand-made movie files: each row is a file, the
// code the parse ends with and what the record must hold afterwards.
#include "omek/quicktime/QTNativeWriter.h"
#include "omek/quicktime/tests/QTTestMovie.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

using namespace QemQuickTime;
using namespace qttest;

namespace {

struct Parsed {
    ReturnCode rc = -1;
    Native::FileData data;
};

void ParseBytes(const std::string& bytes, Parsed& out, bool skipChunkOffsets = false)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("movie.mov");
    ASSERT_TRUE(qemtest::WriteFile(path, bytes));
    Native::Parser parser;
    parser.SetFileData(&out.data);
    parser.mSkipChunkOffsets = skipChunkOffsets;
    out.rc = parser.Parse(path.c_str());
}

std::string Moov(const std::string& children) { return Atom("moov", Mvhd(600, 6000) + children); }
std::string Mdat(std::size_t payload) { return Atom("mdat", Zeros(payload)); }
std::string VideoTrack(std::uint32_t id, const std::string& tables) { return Track(id, Vmhd(), tables); }
std::string SoundTrack(std::uint32_t id, const std::string& tables) { return Track(id, Smhd(), tables, {}, 48000); }

// A track with only a data reference of one entry.
std::string RefTrack(std::uint32_t id, const std::string& entry)
{
    return Atom("trak", Tkhd(id) + Atom("mdia", Atom("minf", Atom("dinf", Full("dref", Be32(1) + entry)))));
}

struct Case {
    const char* name;
    std::string file;
    ReturnCode rc;
    std::function<void(Native::FileData&)> check;
};

std::string ExtendedAtom(const char* type, std::uint64_t size, std::size_t payload)
{
    return Be32(1) + std::string(type, 4) + Be64(size) + Zeros(payload);
}

std::vector<Case> Cases()
{
    const std::string simple = VideoTrack(1, SimpleVideoTables());
    std::vector<Case> cases = {
        {"size 0 runs to the end of the file", Be32(0) + "moov" + Mvhd(600, 1234) + Mdat(4).substr(0, 0), 0,
         [](Native::FileData& d) {
             EXPECT_EQ(d.mMoov.mMvhd.mDuration, 1234);
             EXPECT_EQ(d.mMetaDataAtomOffset, 0);
             EXPECT_EQ(d.mMetaDataSize, 8 + 108);
         }},
        {"4-byte terminator in udta, list goes on",
         Moov(Atom("trak", Tkhd(1) + Atom("udta", Be32(0) + Atom("tPCS", Be64(7)))) ), 0,
         [](Native::FileData& d) { EXPECT_EQ(d.mPhysicalChunkCount[1], 7); }},
        {"stored size 2 is rogue", Moov("") + Be32(2) + "free", 1, nullptr},
        {"stored size 7 is rogue", Moov("") + Be32(7) + "free" + Zeros(8), 1, nullptr},
        {"64-bit size of a leaf", ExtendedAtom("free", 24, 8) + Moov(""), 0,
         [](Native::FileData& d) { EXPECT_EQ(d.mMetaDataAtomOffset, 24); }},
        {"64-bit 'mdat' below 2^32 counts the 8 bytes in front", Moov("") + ExtendedAtom("mdat", 64, 48), 0,
         [](Native::FileData& d) {
             EXPECT_EQ(d.mSampleDataAtomOffset, 116 - 8);
             EXPECT_EQ(d.mSampleDataSize, 72);
         }},
        {"64-bit 'mdat' above 2^32 stays at its offset",
         Moov("") + ExtendedAtom("mdat", (std::uint64_t(1) << 32) + 16, 32), 0,
         [](Native::FileData& d) {
             EXPECT_EQ(d.mSampleDataAtomOffset, 116);
             EXPECT_EQ(d.mSampleDataSize, (std::int64_t(1) << 32) + 16);
         }},
        {"second 'moov' and 'mdat' are ignored",
         Moov("") + Mdat(8) + Atom("moov", Mvhd(1000, 1)) + Mdat(16), 0,
         [](Native::FileData& d) {
             EXPECT_EQ(d.mMoov.mMvhd.mTimeScale, 600);
             EXPECT_EQ(d.mMetaDataAtomOffset, 0);
             EXPECT_EQ(d.mSampleDataAtomOffset, 116 - 8);
             EXPECT_EQ(d.mSampleDataSize, 16 + 8);
         }},
        {"'tkhd' id 0", Moov(Atom("trak", Tkhd(0))), 17, nullptr},
        {"'tkhd' id 65 ends the parse with the tracks before it",
         Moov(simple + Atom("trak", Tkhd(65)) + VideoTrack(2, SimpleVideoTables())), 0,
         [](Native::FileData& d) {
             EXPECT_EQ(d.mTrackCount, 1);
             EXPECT_EQ(d.mStbl[1].mStts.mTotalSamples, 10);
         }},
        {"ids 1 and 5 give 5 tracks", Moov(simple + VideoTrack(5, SimpleVideoTables())), 0,
         [](Native::FileData& d) {
             EXPECT_EQ(d.mTrackCount, 5);
             EXPECT_FALSE(d.mStbl[3].mStsd.mpData);
             EXPECT_EQ(d.mStbl[5].mStsd.mEntries, 1);
         }},
        {"second 'stts'", Moov(VideoTrack(1, SimpleVideoTables() + Stts({{1, 1}}))), 12, nullptr},
        {"second 'stsd'", Moov(VideoTrack(1, SimpleVideoTables() + Stsd({VideoEntry("2vuy", 8, 8)}))), 12, nullptr},
        {"second 'elst'",
         Moov(Track(1, Vmhd(), SimpleVideoTables(),
                    Atom("edts", Full("elst", Be32(1) + Be32(10) + Be32(0) + Be32(0x10000)) +
                                     Full("elst", Be32(1) + Be32(10) + Be32(0) + Be32(0x10000))))),
         12, nullptr},
        {"second 'stss'", Moov(VideoTrack(1, SimpleVideoTables() + Sync("stss", {1}) + Sync("stss", {1}))), 13,
         nullptr},
        {"second 'stsc' replaces the first", Moov(VideoTrack(1, SimpleVideoTables() + Stsc({{1, 2, 1}, {2, 8, 1}}))),
         0,
         [](Native::FileData& d) {
             ASSERT_EQ(d.mStbl[1].mStsc.mEntries, 2);
             EXPECT_EQ(d.mStbl[1].mStsc.mpData[1].mSamplesPerChunk, 8u);
         }},
        {"'stsz' size 1 on 16-bit stereo sound becomes 4",
         Moov(SoundTrack(1, Stsd({SoundEntry("twos", 0, 2, 16, 48000)}) + Stts({{100, 1}}) + Stsz(1, 100))), 0,
         [](Native::FileData& d) {
             EXPECT_EQ(d.mStbl[1].mStsz.mSampleSize, 4);
             EXPECT_EQ(d.mStszPatched[1] & 1, 1);
         }},
        {"a day of 48 kHz sound: counts beyond 2^31 stay whole",
         Moov(SoundTrack(1, Stsd({SoundEntry("sowt", 0, 2, 16, 48000)}) + Stts({{4147200000u, 1}}) +
                                Stsz(4, 4147200000u))),
         0,
         [](Native::FileData& d) {
             EXPECT_EQ(d.mStbl[1].mStts.mTotalSamples, 4147200000ll);
             EXPECT_EQ(d.mStbl[1].mStsz.mSampleSize, 4);
             EXPECT_FALSE(d.mTrackInvalid[1]);
         }},
        {"'stsz' size 1 on video stays 1", Moov(VideoTrack(1, Stsd({VideoEntry("2vuy", 8, 8)}) + Stsz(1, 10))), 0,
         [](Native::FileData& d) { EXPECT_EQ(d.mStbl[1].mStsz.mSampleSize, 1); }},
        {"short 'stsz' table", Moov(VideoTrack(1, Stsd({VideoEntry("2vuy", 8, 8)}) + Stsz(0, 5, {1, 2, 3}))), 1,
         [](Native::FileData& d) { EXPECT_TRUE(d.mTrackInvalid[1]); }},
        {"'stco' with 0 entries", Moov(VideoTrack(1, Stsd({VideoEntry("2vuy", 8, 8)}) + Stco({}))), 17,
         [](Native::FileData& d) { EXPECT_TRUE(d.mTrackInvalid[1]); }},
        {"'stss' with 0 entries is empty", Moov(VideoTrack(1, SimpleVideoTables() + Sync("stss", {}))), 0,
         [](Native::FileData& d) { EXPECT_FALSE(d.mStbl[1].mStss.mpData); }},
        {"'co64' offsets",
         Moov(VideoTrack(1, Stsd({VideoEntry("2vuy", 8, 8)}) + Co64({0x1FFFFFFFFull, 0x200000000ull}))), 0,
         [](Native::FileData& d) {
             EXPECT_EQ(d.mHighestChunkIndex[1], 1);
             EXPECT_EQ(d.mpChunkIndex[1][1], 0x200000000ll);
         }},
        {"'gama' 00 02 33 33 and other extensions",
         Moov(VideoTrack(1, Stsd({VideoEntry("apch", 1920, 1080,
                                             Atom("gama", Be32(0x00023333)) + Atom("fiel", "\x02\x09") +
                                                 Atom("colr", "nclc" + Be16(1) + Be16(1) + Be16(1)) +
                                                 Atom("pasp", Be32(10) + Be32(11)) + Be32(0))}))),
         0,
         [](Native::FileData& d) {
             const auto& e = d.mStbl[1].mStsd.mpData[0];
             EXPECT_DOUBLE_EQ(e.mGama.mGamma, 2.0 + 13107.0 / 65536.0);
             EXPECT_EQ(e.mFiel.mFields, 2);
             EXPECT_EQ(e.mFiel.mDetail, 9);
             EXPECT_TRUE(e.mColr.mValid);
             EXPECT_EQ(e.mPasp.mVSpacing, 11);
             EXPECT_EQ(e.mWidth, 1920);
         }},
        {"'sowt' 24 bits is read as 16, 'twos' 24 stays, 'in24' 16 stays",
         Moov(SoundTrack(1, Stsd({SoundEntry("sowt", 0, 2, 24, 48000)})) +
              SoundTrack(2, Stsd({SoundEntry("twos", 0, 2, 24, 48000)})) +
              SoundTrack(3, Stsd({SoundEntry("in24", 0, 2, 16, 48000)}))),
         0,
         [](Native::FileData& d) {
             EXPECT_EQ(d.mStbl[1].mStsd.mpData[0].mAudio.mBits, 16);
             EXPECT_EQ(d.mStbl[2].mStsd.mpData[0].mAudio.mBits, 24);
             EXPECT_EQ(d.mStbl[3].mStsd.mpData[0].mAudio.mBits, 16);
         }},
        {"version-2 'mp4a' with 0 bits gets 16; version 0 with 0 bits marks the track",
         Moov(SoundTrack(1, Stsd({SoundEntryV2("mp4a", 2, 0, 48000.0)})) +
              SoundTrack(2, Stsd({SoundEntry("twos", 0, 2, 0, 48000)}))),
         0,
         [](Native::FileData& d) {
             EXPECT_EQ(d.mStbl[1].mStsd.mpData[0].mAudio.mBits, 16);
             EXPECT_EQ(d.mStbl[1].mStsd.mpData[0].mAudio.mSampleRate, 48000);
             EXPECT_FALSE(d.mTrackInvalid[1]);
             EXPECT_TRUE(d.mTrackInvalid[2]);
         }},
        {"version-1 sound with its 'wave' extensions",
         Moov(SoundTrack(1, Stsd({SoundEntry("in24", 1, 2, 16, 48000, 3, 6,
                                             Atom("wave", Atom("enda", Be16(1)) + Be32(0)))}))),
         0,
         [](Native::FileData& d) {
             const auto& e = d.mStbl[1].mStsd.mpData[0];
             EXPECT_EQ(e.mAudio.mBits, 24);
             EXPECT_EQ(e.mAudio.mChannels, 2);
             EXPECT_TRUE(e.mEnda.mLittleEndian);
         }},
        {"self-contained: no 'dref', 'url ' without the flag, 'alis' with it; 'alis' without it refers out",
         Moov(simple + RefTrack(3, Full("url ", "")) + RefTrack(4, Atom("alis", Be32(1))) +
              RefTrack(5, Atom("alis", Be32(0) + Zeros(160)))),
         0,
         [](Native::FileData& d) {
             EXPECT_TRUE(d.mMdia[1].mDinf.mIsSelfContained);
             EXPECT_TRUE(d.mMdia[3].mDinf.mIsSelfContained);
             EXPECT_TRUE(d.mMdia[4].mDinf.mIsSelfContained);
             EXPECT_FALSE(d.mMdia[5].mDinf.mIsSelfContained);
             EXPECT_TRUE(d.mMdia[5].mDinf.mIsValid);
         }},
        // Faults the parser refuses rather than follows.
        {"'stsc' with 0 samples per chunk", Moov(VideoTrack(1, Stsd({VideoEntry("2vuy", 8, 8)}) + Stsc({{1, 0, 1}}))),
         17, [](Native::FileData& d) { EXPECT_TRUE(d.mTrackInvalid[1]); }},
        {"32-bit 'mdat' at offset 0", Mdat(16) + Moov(""), 17, nullptr},
        {"nesting beyond the depth bound", [] {
             std::string inner = Atom("free", "");
             for (int i = 0; i < 40; ++i)
                 inner = Atom("udta", inner);
             return Moov(Atom("trak", Tkhd(1) + inner));
         }(),
         17, nullptr},
        {"a table claiming 2^40 bytes is read only as far as the file goes",
         Moov(VideoTrack(1, Stsd({VideoEntry("2vuy", 8, 8)}))) + Be32(1) + "stts" + Be64(std::uint64_t(1) << 40), 17,
         nullptr},
        {"an 'stsd' entry running past its atom", Moov(VideoTrack(1, Full("stsd", Be32(1) + Be32(200) + "2vuy"))), 17,
         [](Native::FileData& d) { EXPECT_TRUE(d.mTrackInvalid[1]); }},
        {"a table whose entries run past its atom", Moov(VideoTrack(1, Full("stts", Be32(1000) + Be32(1)))), 17,
         nullptr},
    };
    return cases;
}

TEST(QTNativeParser, Fixtures)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Parsed parsed;
        ParseBytes(c.file, parsed);
        EXPECT_EQ(parsed.rc, c.rc);
        if (c.check)
            c.check(parsed.data);
    }
}

TEST(QTNativeParser, SkippingChunkOffsetsLeavesTheIndexEmpty)
{
    Parsed parsed;
    ParseBytes(Moov(VideoTrack(1, SimpleVideoTables())), parsed, true);
    ASSERT_EQ(parsed.rc, 0);
    EXPECT_FALSE(parsed.data.mpChunkIndex[1]);
    EXPECT_EQ(parsed.data.mHighestChunkIndex[1], 0);
    EXPECT_EQ(parsed.data.mStbl[1].mStts.mTotalSamples, 10);
}

TEST(QTNativeParser, FailuresAreLogged)
{
    QemLog::Capture capture;
    Parsed parsed;
    ParseBytes(Moov("") + Be32(5) + "free" + Zeros(8), parsed);
    EXPECT_EQ(parsed.rc, 1);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_qt: Native::Parser::ParseAtomHeader(): ERROR - Rogue atom size "
                            "'0x00000005' encountered at location 0x00000074! File corrupt. Returning failure."));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_qt: Native::Parser::Parse(): ERROR - ParseAtoms() failed! See 'mInt' "
                            "for return code. Returning failure."));
    capture.Clear();
    Parsed second;
    ParseBytes(Moov(VideoTrack(1, SimpleVideoTables() + Stts({{1, 1}}))), second);
    EXPECT_EQ(second.rc, 12);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_qt: Native::Parser::ParseSttsAtom - p_stts->mpData"));
}

// Sample tables whose totals do not fit 64 bits signed: the track is
// refused with the reason in the log, no sum runs over.
TEST(QTNativeParser, TablesWhoseTotalsPass64BitsAreRefused)
{
    const std::uint32_t big = 3500000000u;
    const struct {
        const char* name;
        std::string track;
        const char* logged;
    } cases[] = {
        {"compressed sound: one entry's time",
         SoundTrack(1, Stsd({SoundEntry("mp4a", 0, 2, 16, 48000)}) + Stts({{big, big}})), "ParseSttsAtom - track 1"},
        {"compressed sound: two entries' time",
         SoundTrack(1, Stsd({SoundEntry("mp4a", 0, 2, 16, 48000)}) +
                           Stts({{3000000000u, 3000000000u}, {3000000000u, 3000000000u}})),
         "ParseSttsAtom - track 1"},
        {"video: the media time", VideoTrack(1, Stsd({VideoEntry("2vuy", 8, 8)}) + Stts({{1, 1}, {big, big}})),
         "at entry 2 of 2"},
        {"'stsc': the samples of its runs of chunks",
         VideoTrack(1, Stsd({VideoEntry("2vuy", 8, 8)}) + Stsc({{1, 0xFFFFFFFFu, 1}, {0xFFFFFFFFu, 1, 1}})),
         "ParseStscAtom - track 1 refused: the sample-to-chunk table's sample count passes 64 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture capture;
        Parsed parsed;
        ParseBytes(Moov(c.track), parsed);
        EXPECT_EQ(parsed.rc, 17);
        EXPECT_TRUE(parsed.data.mTrackInvalid[1]);
        EXPECT_FALSE(parsed.data.mStbl[1].mStts.mpData);
        EXPECT_TRUE(capture.HasPart(c.logged));
    }
    // At the edge: sound of 2^63 - 1 time units is taken, one more is not.
    const std::string sound = Stsd({SoundEntry("mp4a", 0, 2, 16, 48000)});
    Parsed edge;
    ParseBytes(Moov(SoundTrack(1, sound + Stts({{0x7FFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 1}, {0x7FFFFFFFu, 1}}))),
               edge);
    EXPECT_EQ(edge.rc, 0);
    EXPECT_EQ(edge.data.mStbl[1].mStts.mTotalSamples, INT64_MAX);
    Parsed beyond;
    ParseBytes(Moov(SoundTrack(1, sound + Stts({{0x7FFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 1}, {0x80000000u, 1}}))),
               beyond);
    EXPECT_EQ(beyond.rc, 17);
}

TEST(QTNativeParser, MissingFileAndBadArguments)
{
    Native::FileData data;
    Native::Parser parser;
    parser.SetFileData(&data);
    EXPECT_EQ(parser.Parse(static_cast<const char*>(nullptr)), 2);
    EXPECT_EQ(parser.Parse("/nonexistent/movie.mov"), 19);
    Native::Parser unopened;
    unopened.SetFileData(&data);
    EXPECT_EQ(unopened.Parse(), 12);
}

// The layout both sides of the library share: a reserved 'skip' area in
// front holding the movie atom, then 'wide' and the 'mdat' header in one
// 4096-byte block; the sample data area starts at 'wide'. Timecode and
// caption tracks are told apart by their media headers and handlers.
TEST(QTNativeParser, MovieLayoutOfTheNativeWriter)
{
    const std::string tmcdEntry = Atom("tmcd", Zeros(6) + Be16(1) + Be32(0) + Be32(1) + Be32(30000) + Be32(1001) +
                                                   std::string(1, char(30)) + Zeros(1) +
                                                   Atom("name", Be16(4) + Be16(0) + "reel"));
    const std::string tmcdTrack =
        Atom("trak", Tkhd(2, 10) + Atom("mdia", Mdhd(30000, 1001) + Hdlr("mhlr", "tmcd") +
                                                    Atom("minf", Atom("gmhd", Atom("tmcd", Full("tcmi", Zeros(20)))) +
                                                                     Atom("stbl", Stsd({tmcdEntry}) +
                                                                                      Stts({{1, 1001}})))));
    const std::string captionTrack =
        Atom("trak", Tkhd(3, 10) + Atom("mdia", Mdhd(30000, 1001) + Hdlr("mhlr", "clcp") +
                                                    Atom("minf", Atom("stbl", Stsd({Atom("c608", Zeros(8))})))));
    std::string moov = Moov(VideoTrack(1, Stsd({VideoEntry("v210", 1920, 1080)}) + Stts({{10, 1}}) +
                                              Stsc({{1, 10, 1}}) + Stsz(100, 10) + Co64({8192})) +
                            tmcdTrack + captionTrack);
    const std::size_t reserve = 4096;
    std::string file = moov + Be32(std::uint32_t(reserve - moov.size())) + "skip" + Zeros(reserve - moov.size() - 8);
    file += Atom("wide", "") + Be32(4088 + 1000) + "mdat" + Zeros(4096 - 16) + Zeros(1000);
    Parsed parsed;
    ParseBytes(file, parsed);
    ASSERT_EQ(parsed.rc, 0);
    Native::FileData& d = parsed.data;
    EXPECT_EQ(d.mSampleDataAtomOffset, 4096);
    EXPECT_EQ(d.mSampleDataSize, 4096 + 1000);
    EXPECT_EQ(d.mMediaType[2], MajorTypeTimeCode);
    EXPECT_EQ(d.mStbl[2].mStsd.mpData[0].mTimeCode.mFrameDuration, 1001);
    EXPECT_EQ(d.mStbl[2].mStsd.mpData[0].mTimeCode.mNumberOfFrames, 30);
    EXPECT_STREQ(d.mStbl[2].mStsd.mpData[0].mName.mText, "reel");
    double rate = 0;
    EXPECT_EQ(d.DetermineMediaRate(&rate, 2), 0);
    EXPECT_DOUBLE_EQ(rate, 30000.0 / 1001.0);
    EXPECT_EQ(d.mMediaType[3], MajorTypeClosedCaption);
    EXPECT_EQ(d.mStbl[3].mStsd.mpData[0].mSubType, FourCC("c608"));
    std::int64_t offset = 0;
    std::int32_t left = 0, index = 0;
    EXPECT_EQ(d.GetMediaSampleFileOffset(&offset, &left, &index, 1, 4, 1), 0);
    EXPECT_EQ(offset, 8192);
    EXPECT_EQ(index, 3);
}

// The reel of a timecode sample entry: its 'name' atom behind QuickTime's
// 34-byte description, or at 36 behind two zero bytes as movies of this
// library stored it before; nothing is taken from an entry where neither
// stands whole.
TEST(QTNativeParser, TimeCodeReelInBothLayouts)
{
    const std::string description = Zeros(6) + Be16(1) + Be32(0) + Be32(0) + Be32(25) + Be32(1) +
                                    std::string(1, char(25)) + Zeros(1);
    const std::string reel = "Stra\xC3\x9F" "e \xF0\x9F\x8E\xAC";
    const std::string name = Atom("name", Be16(std::uint32_t(reel.size())) + Be16(0) + reel);
    struct Row {
        const char* label;
        std::string body;  // behind the entry's 8-byte header
        const char* reel;  // nullptr: none
    };
    const Row rows[] = {
        {"name atom at 34", description + name, reel.c_str()},
        {"name atom at 36 behind two zeros", description + Zeros(2) + name, reel.c_str()},
        {"at 36 behind bytes that are not zero", description + Be16(1) + name, nullptr},
        {"at 36 reaching past the entry", description + Zeros(2) + Be32(std::uint32_t(name.size() + 1)) + name.substr(4),
         nullptr},
        {"at 36 with a text longer than its atom", description + Zeros(2) + name.substr(0, 8) + Be16(99) +
                                                       name.substr(10),
         nullptr},
        {"another atom at 36", description + Zeros(2) + Atom("free", Be16(3) + Be16(0) + "abc"), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string track =
            Atom("trak", Tkhd(1, 10) + Atom("mdia", Mdhd(25, 1) + Hdlr("mhlr", "tmcd") +
                                                        Atom("minf", Atom("gmhd", Atom("tmcd", Full("tcmi", Zeros(20)))) +
                                                                         Atom("stbl", Stsd({Atom("tmcd", row.body)}) +
                                                                                          Stts({{1, 1}})))));
        Parsed parsed;
        ParseBytes(Moov(track) + Mdat(4), parsed);
        ASSERT_EQ(parsed.rc, 0);
        const Native::SampleDescription& d = parsed.data.mStbl[1].mStsd.mpData[0];
        EXPECT_EQ(d.mTimeCode.mTimeScale, 25);
        EXPECT_EQ(d.mTimeCode.mNumberOfFrames, 25);
        EXPECT_EQ(d.mName.mValid, row.reel != nullptr);
        EXPECT_STREQ(d.mName.mText, row.reel ? row.reel : "");
    }
}

}  // namespace
