// The atom builder over hand-made writer state: golden bytes of the atoms
// whose fields depend on the track (matrices, image description versions,
// 'colr' by height, 'chan' forms, alias records, 'stsz' and chunk offset
// forms, fillers, the dispatcher's codes), and every track read back through
// the native parser with the same values.
#include "omek/quicktime/QTNativeAtomizer.h"
#include "omek/quicktime/tests/QTTestMovie.h"
#include "omek/quicktime/tests/QTWriterTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QemQuickTime;
using namespace QemQuickTime::Native;
using namespace qtwtest;

namespace {

// Writer state of one movie: inputs with their counts and the tables.
struct State {
    FileData fd;
    AtomizerState st;

    WriterInput& Add(const Input& in, std::int32_t written, std::int32_t chunks)
    {
        WriterInput w(in);
        w.mId = std::int32_t(st.mInputs.size()) + 1;
        if (w.mMediaSamplesPerChunk == -1 && w.mMediaType != MajorTypeSound)
            w.mMediaSamplesPerChunk = 1;
        w.mMediaSampleWritten = written;
        w.mSampleTableBytesPerChunk = 20 + 8;
        if (w.mMediaType == MajorTypeSound && w.mMediaSamplesPerChunk == -1) {
            w.mAssociatedTrackId = 1;
            w.mAudioSamplesPerVideoFrame = 1920;
            w.mAudioSamplesPerChunk = 1920;
        }
        const std::int32_t id = w.mId;
        fd.mPhysicalChunkCount[id] = chunks;
        st.mHighestChunkIndex[id] = fd.mHighestChunkIndex[id] = chunks - 1;
        fd.mpChunkIndex[id].reset(new std::int64_t[std::size_t(chunks) + 1]());
        fd.mChunkIndexSize[id] = (chunks + 1) * 8;
        for (std::int32_t c = 0; c < chunks; ++c)
            fd.mpChunkIndex[id][c] = 8192 + 4096 * c;
        auto& stsc = fd.mStbl[id].mStsc;
        stsc.mpData.reset(new StscEntry[std::size_t(chunks) + 128]());
        stsc.mAllocated = chunks + 128;
        stsc.mEntries = chunks;
        const std::int32_t per = chunks ? written / chunks : 0;
        for (std::int32_t c = 0; c < chunks; ++c)
            stsc.mpData[c] = {std::uint32_t(c + 1), std::uint32_t(per), 1};
        if (w.mMediaType == MajorTypeVideo && st.mVideoIds[0] == 0)
            st.mVideoIds[0] = id;
        st.mInputs.push_back(w);
        st.mNextInputId = id + 1;
        if (!st.mLongestTrackId)
            st.mLongestTrackId = id;
        return st.mInputs.back();
    }
    Atomizer Make(const std::string& path = {})
    {
        st.mpFileData = &fd;
        fd.mSampleDataOffset = 4096;
        if (fd.mSampleDataSize == 0)
            fd.mSampleDataSize = 1 << 20;
        return Atomizer(st, path, -1, -1);
    }
};

// The child of a container (or entry of a sample description table) with
// the given type; empty when missing.
std::string Child(const std::string& atom, const char* type, std::size_t bodyStart = 8)
{
    std::size_t at = bodyStart;
    while (at + 8 <= atom.size()) {
        const std::uint32_t size = ReadBe32(reinterpret_cast<const std::uint8_t*>(atom.data() + at));
        if (size < 8 || at + size > atom.size())
            break;
        if (atom.compare(at + 4, 4, type) == 0)
            return atom.substr(at, size);
        at += size;
    }
    return {};
}

std::string Trak(Atomizer& a, std::int32_t id)
{
    std::vector<std::uint8_t> buffer(1 << 20);
    std::int32_t size = 0;
    EXPECT_EQ(a.CreateTrakAtom(buffer.data(), &size, 0, id), 0);
    return std::string(reinterpret_cast<const char*>(buffer.data()), std::size_t(size));
}

std::string Stbl(const std::string& trak) { return Child(Child(Child(trak, "mdia"), "minf"), "stbl"); }
std::string Entry(const std::string& trak) { return Stbl(trak).empty() ? "" : Child(Stbl(trak), "stsd").substr(16); }

std::uint32_t U32(const std::string& s, std::size_t at)
{
    return at + 4 <= s.size() ? ReadBe32(reinterpret_cast<const std::uint8_t*>(s.data() + at)) : 0xDEADBEEF;
}
std::uint32_t U16(const std::string& s, std::size_t at)
{
    return at + 2 <= s.size() ? ReadBe16(reinterpret_cast<const std::uint8_t*>(s.data() + at)) : 0xDEAD;
}

std::string Unity()
{
    return qttest::Be32(0x10000) + qttest::Be32(0) + qttest::Be32(0) + qttest::Be32(0) + qttest::Be32(0x10000) +
           qttest::Be32(0) + qttest::Be32(0) + qttest::Be32(0) + qttest::Be32(0x40000000);
}

TEST(QTAtomizer, ImageDescriptionsByCodecAndHeight)
{
    struct Row {
        const char* codec;
        std::uint32_t w, h, fields, detail;
        int version, revision;
        std::uint32_t primaries, transfer, matrix;
        std::uint8_t fielCount, fielDetail;
        bool clap;
    } rows[] = {
        {"v210", 1920, 1080, 1, 0, 2, 2, 1, 1, 1, 1, 0, true},
        {"2vuy", 720, 486, 2, 0, 2, 0, 6, 1, 6, 2, 14, true},
        {"2vuy", 720, 576, 2, 0, 2, 0, 5, 1, 6, 2, 9, true},
        {"apch", 1920, 1035, 2, 6, 0, 0, 6, 7, 7, 2, 6, false},
        {"apcn", 640, 360, 2, 3, 0, 0, 2, 2, 2, 2, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.codec + std::string(" ") + std::to_string(r.h));
        State s;
        Input in = Video(FourCC(*reinterpret_cast<const char(*)[5]>(r.codec)), r.w, r.h, 1000);
        in.mFields = r.fields;
        in.mFieldDetail = r.detail;
        s.Add(in, 2, 2);
        Atomizer a = s.Make();
        const std::string trak = Trak(a, 1);
        const std::string tkhd = Child(trak, "tkhd");
        ASSERT_EQ(tkhd.size(), 92u);
        EXPECT_EQ(tkhd.substr(48, 36), Unity());
        EXPECT_EQ(U32(tkhd, 84), r.w << 16);
        EXPECT_EQ(U32(tkhd, 88), r.h << 16);
        EXPECT_EQ(U16(tkhd, 44), 0u);
        const std::string e = Entry(trak);
        ASSERT_GE(e.size(), 90u);
        EXPECT_EQ(e.compare(4, 4, r.codec), 0);
        EXPECT_EQ(U16(e, 16), std::uint32_t(r.version));
        EXPECT_EQ(U16(e, 18), std::uint32_t(r.revision));
        EXPECT_EQ(U16(e, 32), r.w);
        EXPECT_EQ(U16(e, 34), r.h);
        EXPECT_EQ(U16(e, 84), 0xFFFFu);
        const std::string colr = Child(e, "colr", 86);
        ASSERT_EQ(colr.size(), 18u);
        EXPECT_EQ(colr.substr(8, 4), "nclc");
        EXPECT_EQ(U16(colr, 12), r.primaries);
        EXPECT_EQ(U16(colr, 14), r.transfer);
        EXPECT_EQ(U16(colr, 16), r.matrix);
        const std::string fiel = Child(e, "fiel", 86);
        ASSERT_EQ(fiel.size(), 10u);
        EXPECT_EQ(std::uint8_t(fiel[8]), r.fielCount);
        EXPECT_EQ(std::uint8_t(fiel[9]), r.fielDetail);
        EXPECT_EQ(Child(e, "pasp", 86).size(), 16u);
        EXPECT_EQ(Child(e, "clap", 86).size(), r.clap ? 40u : 0u);
        EXPECT_EQ(Child(e, "Rnge", 86).size(), 12u);
        EXPECT_EQ(U32(e, e.size() - 4), 0u);  // the end of the extension list
    }
}

TEST(QTAtomizer, TrackKindsAndSoundLayouts)
{
    State s;
    s.Add(Video(FourCC("2vuy"), 720, 576, 829440), 2, 2);
    s.Add(TimeCode(1), 2, 2);
    Input noChan = Audio(16, 1);
    noChan.mChannelLayoutTag = 0;
    noChan.mChannelAssignment = 42;
    s.Add(noChan, 3840, 2);
    Input label = Audio(24, 1);
    label.mChannelLayoutTag = 0;
    label.mChannelAssignment = 3;
    s.Add(label, 3840, 2);
    Input tagged = Audio(24, 8);
    tagged.mChannelLayoutTag = QemQuickTime::Writer::ChannelLayoutUnknown;
    s.Add(tagged, 3840, 2);
    Atomizer a = s.Make();

    const std::string tc = Trak(a, 2);
    EXPECT_EQ(Child(tc, "tkhd").substr(48, 36), std::string(36, '\0'));
    const std::string gmhd = Child(Child(Child(tc, "mdia"), "minf"), "gmhd");
    EXPECT_EQ(Child(gmhd, "gmin").size(), 24u);
    EXPECT_EQ(Child(Child(gmhd, "tmcd"), "tcmi").size(), 33u);
    const std::string tcEntry = Entry(tc);
    // 34 bytes of description (QuickTime's timecode sample description),
    // then the source reference's 'name' atom.
    ASSERT_EQ(tcEntry.size(), 34u + 12u + 2u);
    EXPECT_EQ(U32(tcEntry, 20), 2u);   // 24-hour maximum
    EXPECT_EQ(U32(tcEntry, 24), 25u);  // time scale
    EXPECT_EQ(U32(tcEntry, 28), 1u);   // frame duration
    EXPECT_EQ(std::uint8_t(tcEntry[32]), 25);
    EXPECT_EQ(Child(tcEntry, "name", 34).size(), 12u + 2u);

    const std::string sound = Trak(a, 3);
    EXPECT_EQ(U16(Child(sound, "tkhd"), 44), 0x100u);
    EXPECT_EQ(Child(sound, "tkhd").substr(48, 36), Unity());
    const std::string e3 = Entry(sound);
    EXPECT_EQ(U16(e3, 16), 1u);  // version 1
    EXPECT_EQ(U32(e3, 32), 48000u << 16);
    EXPECT_EQ(Child(e3, "wave", 52).size(), 38u);
    EXPECT_TRUE(Child(e3, "chan", 52).empty());
    const std::string chan44 = Child(Entry(Trak(a, 4)), "chan", 52);
    ASSERT_EQ(chan44.size(), 44u);
    EXPECT_EQ(U32(chan44, 12), 0u);
    EXPECT_EQ(U32(chan44, 20), 1u);
    EXPECT_EQ(U32(chan44, 24), 3u);
    const std::string chan24 = Child(Entry(Trak(a, 5)), "chan", 52);
    ASSERT_EQ(chan24.size(), 24u);
    EXPECT_EQ(U32(chan24, 12), 0xFFFF0000u);
    const std::string e5 = Entry(Trak(a, 5));
    EXPECT_EQ(U32(e5, 40), 3u);   // bytes per packet
    EXPECT_EQ(U32(e5, 44), 24u);  // bytes per frame
}

TEST(QTAtomizer, SampleSizeAndChunkOffsetForms)
{
    struct Row {
        std::vector<std::int32_t> sizes;
        std::int64_t dataEnd;  // mSampleDataOffset + mSampleDataSize
        std::vector<std::uint32_t> stsz;  // sample size field, then the entries
        const char* offsets;
    } rows[] = {
        {{1000, 1000, 1000}, 0xFFFFFFFEll, {1000}, "stco"},
        {{1000, 1000, 0}, 0xFFFFFFFFll, {0, 1000, 1000, 0x7FFFFFFF}, "co64"},
        {{0x7FFFFFFF, 5, 5}, 0x100000000ll, {0, 0x7FFFFFFF, 5, 5}, "co64"},
    };
    for (const Row& r : rows) {
        State s;
        Input in = Video(FourCC("apcn"), 640, 360, 1000);
        WriterInput& w = s.Add(in, 3, 3);
        w.mFixedChunking = false;
        s.fd.mpSampleSize[1].reset(new std::int32_t[3]);
        s.fd.mSampleSizeBytes[1] = 12;
        for (int i = 0; i < 3; ++i)
            s.fd.mpSampleSize[1][i] = r.sizes[std::size_t(i)];
        s.fd.mSampleDataSize = r.dataEnd - 4096;
        Atomizer a = s.Make();
        const std::string stbl = Stbl(Trak(a, 1));
        const std::string stsz = Child(stbl, "stsz");
        ASSERT_EQ(stsz.size(), 20u + (r.stsz.size() > 1 ? 12u : 0u));
        EXPECT_EQ(U32(stsz, 12), r.stsz[0]);
        EXPECT_EQ(U32(stsz, 16), 3u);
        for (std::size_t i = 1; i < r.stsz.size(); ++i)
            EXPECT_EQ(U32(stsz, 16 + 4 * i), r.stsz[i]);
        const std::string co = Child(stbl, r.offsets);
        ASSERT_FALSE(co.empty()) << r.offsets;
        EXPECT_EQ(U32(co, 12), 3u);
        const std::string stsc = Child(stbl, "stsc");
        EXPECT_EQ(U32(stsc, 12), 1u);  // one entry: every chunk holds one sample
        EXPECT_EQ(U32(stsc, 20), 1u);
    }
}

TEST(QTAtomizer, FillersDispatcherAndAliases)
{
    State s;
    s.Add(Video(FourCC("v210"), 1920, 1080, 5529600), 1, 1);
    std::vector<std::uint8_t> b(4096);
    std::int32_t size = -1;
    {
        Atomizer a = s.Make();
        QemLog::Capture capture;
        EXPECT_EQ(a.CreateSkipAtom(b.data(), &size, 7), 2);
        EXPECT_EQ(size, 0);
        EXPECT_TRUE(capture.HasPart("QemQuickTime::Native::Atomizer::CreateSkipAtom - requestedSize < 8"));
        EXPECT_EQ(a.CreateSkipAtom(b.data(), &size, 8), 0);
        EXPECT_EQ(size, 8);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()), 8), qttest::Be32(8) + "skip");

        capture.Clear();
        EXPECT_EQ(a.CreateAtom(b.data(), 0, FourCC("hdlr"), 1, &size, {1, 2, 3}), 2);
        EXPECT_TRUE(capture.HasPart("'hdlr' - is: 3, expected: 4"));
        capture.Clear();
        EXPECT_EQ(a.CreateAtom(b.data(), 0, FourCC("abcd"), 1, &size, {1}), 7);
        EXPECT_TRUE(capture.OmekTexts().empty());
    }
    struct Row {
        std::size_t nameLength;
        ReturnCode rc;
        std::uint32_t field;  // extra record length
    } rows[] = {{63, 0, 64}, {62, 0, 64}, {61, 0, 62}, {64, 13, 0}};
    for (const Row& r : rows) {
        const std::string name(r.nameLength, 'n');
        Atomizer a = s.Make("/media/clips/" + name);
        const ReturnCode rc = a.CreateAtom(b.data(), 0, FourCC("alis"), 1, &size, {1});
        EXPECT_EQ(rc, r.rc) << r.nameLength;
        if (rc != 0)
            continue;
        const std::string alis(reinterpret_cast<char*>(b.data()), std::size_t(size));
        EXPECT_EQ(std::size_t(size), 170u + r.field);
        EXPECT_EQ(std::uint8_t(alis[62]), r.nameLength);
        EXPECT_EQ(alis.substr(63, r.nameLength), name);
        EXPECT_EQ(U16(alis, 162), 2u);
        EXPECT_EQ(U16(alis, 164), r.field);
        EXPECT_EQ(alis.substr(166, r.nameLength + 1), ":" + name);
        EXPECT_EQ(U16(alis, 166 + r.field), 0xFFFFu);
    }
}

TEST(QTAtomizer, ReservedMoviesAndUpdatesInPlace)
{
    // A sidecar movie described in advance cannot hold the reorder and sync
    // tables of a long-GOP codec; an intra-only codec is fine.
    for (const char* codec : {"xdv7", "apcn"}) {
        State s;
        Input in = Video(FourCC(*reinterpret_cast<const char(*)[5]>(codec)), 1920, 1080, 100000);
        s.Add(in, 2, 2);
        s.fd.mStbl[1].mStss.mpData.reset(new std::uint32_t[1]{1});
        s.fd.mStbl[1].mStss.mEntries = 1;
        s.st.mpFileData = &s.fd;
        Atomizer a(s.st, "/m/clip.mov", 50, 50);
        a.mSidecar = true;
        std::vector<std::uint8_t> buffer(1 << 20);
        std::int32_t size = 0;
        QemLog::Capture capture;
        const ReturnCode rc = a.CreateTrakAtom(buffer.data(), &size, 0, 1);
        EXPECT_EQ(rc, codec[0] == 'x' ? 15 : 0) << codec << [&] {
            std::string t;
            for (auto& e : capture.OmekTexts())
                t += "\n" + e;
            return t;
        }();
        if (rc != 0)
            continue;
        const std::string trak(reinterpret_cast<char*>(buffer.data()), std::size_t(size));
        const std::string stbl = Stbl(trak);
        EXPECT_EQ(U32(Child(stbl, "stts"), 16), 50u);  // the reserved frames
        const std::string co64 = Child(stbl, "co64");
        EXPECT_EQ(U32(co64, 12), 50u);
        EXPECT_EQ(U32(Child(Child(trak, "mdia"), "mdhd"), 24), 50u);
    }
    State s;
    s.Add(Video(FourCC("v210"), 1920, 1080, 5529600), 4, 4);
    Atomizer a = s.Make();
    AtomLocation record;
    record.mOffset = 100;
    record.mCreationTime = 0x12345678;
    std::uint8_t out[128];
    std::int32_t size = -1;
    EXPECT_EQ(a.UpdateTkhdAtom(out, &size, record, 91, 1), 2);
    EXPECT_EQ(a.UpdateTkhdAtom(out, &size, record, 92, 1), 0);
    EXPECT_EQ(size, 84);
    const std::string body(reinterpret_cast<char*>(out), 84);
    EXPECT_EQ(U32(body, 4), 0x12345678u);  // creation time at offset 12 of the atom
    EXPECT_EQ(U32(body, 12), 1u);           // track id
    EXPECT_EQ(U32(body, 20), 4u);           // duration
    EXPECT_EQ(a.UpdateMvhdAtom(out, &size, record, 107), 2);
    EXPECT_EQ(a.UpdateMvhdAtom(out, &size, record, 108), 0);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(a.UpdateElstAtom(out, &size, record, 128, 1), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(record.mUsed, 4);
}

TEST(QTAtomizer, TracksParseBackToTheSameValues)
{
    State s;
    Input v = Video(FourCC("v210"), 1920, 1080, 5529600);
    s.Add(v, 2, 2);
    s.Add(TimeCode(1), 2, 2);
    s.Add(Audio(24, 8), 3840, 2);
    Input cc = Captions(1);
    cc.mMediaSampleSize = 10;
    s.Add(cc, 2, 2);
    Atomizer a = s.Make();
    std::vector<std::uint8_t> head(4096);
    std::int32_t n = 0;
    ASSERT_EQ(a.CreateMvhdAtom(head.data(), &n, 8), 0);
    std::string moovBody(reinterpret_cast<char*>(head.data()), std::size_t(n));
    for (int id = 1; id <= 4; ++id)
        moovBody += Trak(a, id);
    const std::string file = qttest::Atom("moov", moovBody) + qttest::Atom("mdat", std::string(64 * 1024, '\0'));
    qemtest::TempDir dir;
    const std::string path = dir.File("m.mov");
    ASSERT_TRUE(qemtest::WriteFile(path, file));
    FileData fd;
    Parser parser;
    parser.SetFileData(&fd);
    ASSERT_EQ(parser.Parse(path.c_str()), 0);
    ASSERT_EQ(fd.mTrackCount, 4);
    const SampleDescription& video = fd.mStbl[1].mStsd.mpData[0];
    EXPECT_EQ(video.mSubType, FourCC("v210"));
    EXPECT_EQ(video.mWidth, 1920);
    EXPECT_EQ(video.mHeight, 1080);
    EXPECT_TRUE(video.mColr.mValid);
    EXPECT_EQ(video.mColr.mMatrix, 1);
    EXPECT_TRUE(video.mFiel.mValid);
    EXPECT_EQ(video.mFiel.mFields, 1);
    EXPECT_TRUE(video.mPasp.mValid);
    EXPECT_EQ(video.mPasp.mHSpacing, 1);
    EXPECT_TRUE(video.mClap.mValid);
    EXPECT_EQ(video.mClap.mWidthN, 1888);
    EXPECT_TRUE(video.mRnge.mValid);
    EXPECT_EQ(fd.mMdia[1].mMdhd.mTimeScale, 25);
    EXPECT_EQ(fd.mMdia[1].mMdhd.mDuration, 2);
    EXPECT_EQ(fd.mMoov.mMvhd.mTimeScale, 25);
    EXPECT_EQ(fd.mMediaType[2], MajorTypeTimeCode);
    const SampleDescription& tc = fd.mStbl[2].mStsd.mpData[0];
    EXPECT_EQ(tc.mTimeCode.mTimeScale, 25);
    EXPECT_EQ(tc.mTimeCode.mFrameDuration, 1);
    EXPECT_EQ(tc.mTimeCode.mNumberOfFrames, 25);
    const SampleDescription& sound = fd.mStbl[3].mStsd.mpData[0];
    EXPECT_EQ(sound.mAudio.mBits, 24);
    EXPECT_EQ(sound.mAudio.mChannels, 8);
    EXPECT_EQ(sound.mAudio.mSampleRate, 48000);
    EXPECT_TRUE(sound.mEnda.mLittleEndian);
    EXPECT_EQ(fd.mMediaType[4], MajorTypeClosedCaption);
    EXPECT_EQ(fd.mStbl[4].mStsd.mpData[0].mSubType, FourCC("c608"));
    for (int id = 1; id <= 4; ++id) {
        EXPECT_EQ(fd.mPhysicalChunkCount[id], 2) << id;  // tPCS: the longest track's count
        EXPECT_EQ(fd.mHighestChunkIndex[id], 1) << id;
        EXPECT_EQ(fd.mpChunkIndex[id][1], 8192 + 4096) << id;
        EXPECT_TRUE(fd.mMdia[id].mDinf.mIsSelfContained) << id;
    }
}

}  // namespace
