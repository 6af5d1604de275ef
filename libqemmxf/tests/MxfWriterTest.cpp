// The writer core end to end: edit units fed from the owner's thread are
// paired and written by the writer's own thread, the header first (open
// incomplete), then frame- or clip-wrapped essence in body partitions with
// their index segments; ffprobe reads the file as far as it is written.
#include "Mpeg2Frames.h"
#include "WriterFixture.h"

#include "libqemmxf/MxfFileConfig.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>


#include <thread>

using namespace mxflib;
using namespace QemMxf;
using mxftest::IsElement;
using mxftest::IsIndexSegment;
using mxftest::IsPartition;
using mxftest::Klv;
using mxftest::ReadKlvs;
using mxftest::TestEssenceType;
using mxftest::TestWriter;

namespace {

// At 25 edit units a second, 1920 samples make 48000 a second. With 3 bytes a sample, one track
// takes 5760 bytes per edit unit, the figure behind the element lengths and CBR sizes below.
constexpr int kSamples = 1920; // per channel and edit unit at 25 Hz

// A writer of picture and sound tracks (and ANC data) at 25 Hz.
std::unique_ptr<TestWriter> MakeWriter(const std::string& path, bool picture, int soundTracks, bool anc = false,
                                       bool failingPicture = false)
{
    std::unique_ptr<TestWriter> writer(new TestWriter());
    writer->SetFrameRate(25.0);
    // The slots are picture, sound, ANC and a fourth kind that this helper leaves out. A null slot
    // means the writer does not wait for that kind: with a picture alone, one Write of video
    // completes an edit unit.
    writer->SetEssenceTypes(picture ? new TestEssenceType(TestEssenceType::Picture, 1, failingPicture) : nullptr,
                            soundTracks ? new TestEssenceType(TestEssenceType::Sound, soundTracks) : nullptr,
                            anc ? new TestEssenceType(TestEssenceType::Anc) : nullptr, nullptr);
    // A grid of 1 asks for no alignment fill, so elements stand directly behind each other. The
    // tests that look at klvs[i + 1] or measure the distance between two elements depend on that.
    writer->SetKagSize(1);
    // The cache is prepared before the file is created, and a failure of either gives null, which
    // callers must check. The write thread does not run yet at this point, so a test may still
    // change wrapping, index type or interval before its first Write.
    if (!writer->PrepareInputStreamManager() || !writer->Create(path))
        return nullptr;
    return writer;
}

// The PCM of one edit unit: tracks x samples x 3 bytes, track i's bytes
// at offset i x samples x 3.
std::vector<UInt8> Pcm(int tracks, int unit)
{
    std::vector<UInt8> bytes(static_cast<std::size_t>(tracks * kSamples * 3));
    // Each byte is (i x 7 + unit) mod 256: unit 0 begins 0, 7, 14 and unit 1 begins 1, 8, 15.
    // Neighbouring units thus differ in every byte, and a swapped or shifted unit shows in a
    // compare. Track 1 of unit 0 starts at byte 5760, whose value is 128, so the tracks differ as
    // well.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<UInt8>(i * 7 + static_cast<std::size_t>(unit));
    return bytes;
}

// Describes a buffer for Write without copying it. The result points into bytes, so the vector
// must live at least until the Write that takes it returns; the tests drop their vectors right
// after that.
EditUnitData Data(const std::vector<UInt8>& bytes, int items = 1, int tracks = 1)
{
    EditUnitData d;
    d.mpBuffer = bytes.data();
    d.mFilledSize = static_cast<Int32>(bytes.size());
    d.mItemCount = items;
    // Offsets are given only when several tracks share the buffer; for one track the list stays
    // empty. Two tracks in 11520 bytes give the offsets 0 and 5760. The division comes first, so
    // the size should be a multiple of the track count.
    if (tracks > 1)
        for (int t = 0; t < tracks; ++t)
            d.mOffsets.push_back(static_cast<Int32>(bytes.size()) / tracks * t);
    return d;
}

std::vector<UInt8> FileBytes(const std::string& path)
{
    const std::string text = qemtest::ReadFile(path);
    return std::vector<UInt8>(text.begin(), text.end());
}

// Reads n bytes, most significant first, so 3F 0C becomes 0x3F0C. The caller must know that n
// bytes are there, and n may be at most 8 because earlier bytes would be shifted out of the
// result.
UInt64 Big(const UInt8* p, int n)
{
    UInt64 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// IndexStartPosition and entry count of an index table segment.
std::pair<Int64, Int64> SegmentRange(const std::vector<UInt8>& file, const Klv& k)
{
    // The value begins 20 bytes into the KLV: 16 of key and 4 of BER length. This holds only for
    // segments whose length is written in the four-byte form.
    const UInt8* p = file.data() + k.offset + 20;
    const UInt8* end = p + k.length;
    Int64 start = -1, entries = 0;
    // The value is a local set: a two-byte tag, a two-byte length, then the item. Each turn needs
    // those 4 bytes in front of end and then steps over 4 + length. A start of -1 in the result
    // means that the tag was not met, as 0 is a valid start position.
    while (p + 4 <= end) {
        const UInt16 tag = static_cast<UInt16>(Big(p, 2));
        const UInt16 length = static_cast<UInt16>(Big(p + 2, 2));
        if (tag == 0x3F0C)
            start = static_cast<Int64>(Big(p + 4, 8));
        // The entry array is a batch whose first four bytes hold the count. A segment without an
        // array, as a constant-size index may be, leaves entries at 0, so such tests compare other
        // items.
        if (tag == 0x3F0A)
            entries = static_cast<Int64>(Big(p + 4, 4));
        p += 4 + length;
    }
    return {start, entries};
}

// Picture elements between one partition pack and the next.
std::vector<int> PicturesPerPartition(const std::vector<Klv>& klvs)
{
    std::vector<int> out;
    for (const Klv& k : klvs) {
        // A partition pack opens a new count and each picture raises the last one. The header
        // partition therefore gives a leading 0, and a picture in front of the first pack would
        // not be counted.
        if (IsPartitionKey(k.key))
            out.push_back(0);
        else if (IsElement(k.key, 0x15) && !out.empty())
            ++out.back();
    }
    return out;
}

} // namespace

// The three 1001-based rates are recognised from their rounded decimals, and whole rates get a
// denominator of 1. Another rate is expressed in thousandths: 12.5 becomes 12500/1000 and rounds
// up to 13.
TEST(MxfWriter, FrameRatesGiveEditRatesAndRoundedRates)
{
    const struct {
        double rate;
        Rational edit;
        Int16 rounded;
    } cases[] = {{29.97, {30000, 1001}, 30}, {23.976, {24000, 1001}, 24}, {59.94, {60000, 1001}, 60},
                 {25.0, {25, 1}, 25},        {50.0, {50, 1}, 50},          {12.5, {12500, 1000}, 13}};
    for (const auto& c : cases) {
        TestWriter writer;
        writer.SetFrameRate(c.rate);
        EXPECT_EQ(writer.GetParameterSet().mEditRate, c.edit) << c.rate;
        EXPECT_EQ(writer.GetParameterSet().mRoundedFrameRate, c.rounded) << c.rate;
    }
    TestWriter writer;
    // A writer that was never prepared reports -1. One that ran but completed no edit unit reports
    // 0, as the full cache test expects, so callers can tell the two apart.
    EXPECT_EQ(writer.GetEditUnitsWritten(), -1);
}

TEST(MxfWriter, PairsEditUnitsAndFfprobeReadsTheFileAsWrittenSoFar)
{
    // mxflib looks up keys, labels and item types in its dictionary, so it must be loaded before a
    // writer creates a file or a test parses one.
    ASSERT_TRUE(LoadFreeMxfDictionary());
    const std::vector<std::vector<UInt8>> frames = mxftest::EncodeMpeg2Frames(25);
    ASSERT_EQ(frames.size(), 25u);
    qemtest::TempDir dir;
    const std::string path = dir.File("growing.mxf");
    std::unique_ptr<TestWriter> writer = MakeWriter(path, true, 2, true);
    ASSERT_TRUE(writer);
    writer->mInterval = 10;
    const std::vector<UInt8> ancBytes{0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00};
    // Sound runs two edit units ahead of the picture, ANC behind.
    for (int unit = 0; unit < 25; ++unit) {
        const std::vector<UInt8> pcm = Pcm(2, unit);
        ASSERT_EQ(writer->Write(Data(pcm, kSamples, 2), EditUnitAudio), 0);
        // Pieces carry no unit number; they pair by their order within a kind. Frame 0 arrives in
        // turn 2 and still joins PCM 0. The loop ends with frame 22, so frames 23 and 24 follow
        // separately to complete the last two units.
        if (unit >= 2)
            ASSERT_EQ(writer->Write(Data(frames[static_cast<std::size_t>(unit - 2)]), EditUnitVideo), 0);
        ASSERT_EQ(writer->Write(Data(ancBytes), EditUnitAnc), 0);
    }
    for (int unit = 23; unit < 25; ++unit)
        ASSERT_EQ(writer->Write(Data(frames[static_cast<std::size_t>(unit)]), EditUnitVideo), 0);
    // The thread must have ended before the count is read and the file closed. Until then it may
    // still be writing cached units, and the count could be below 25. A true result also says that
    // no edit unit was left over.
    ASSERT_TRUE(writer->StopWriteThread());
    EXPECT_EQ(writer->GetEditUnitsWritten(), 25);
    ASSERT_TRUE(writer->CloseFile());

    const std::vector<Klv> klvs = ReadKlvs(path);
    ASSERT_FALSE(klvs.empty());
    EXPECT_TRUE(IsPartition(klvs[0].key, 0x02));
    EXPECT_EQ(klvs[0].key.GetValue()[14], 0x01); // open incomplete
    // Breaks before edit units 10 and 20 behind the header.
    EXPECT_EQ(PicturesPerPartition(klvs), (std::vector<int>{0, 10, 10, 5}));
    // Content packages: picture, two sound elements, ANC, in that order.
    const std::vector<UInt8> file = FileBytes(path);
    int packages = 0;
    // The bound keeps klvs[i + 3] inside the list. A package is found by its picture, and the
    // three elements behind it are then checked by position, so a missing or reordered element
    // fails here even if the totals are right.
    for (std::size_t i = 0; i + 3 < klvs.size(); ++i) {
        if (!IsElement(klvs[i].key, 0x15))
            continue;
        EXPECT_TRUE(IsElement(klvs[i + 1].key, 0x16));
        EXPECT_TRUE(IsElement(klvs[i + 2].key, 0x16));
        EXPECT_NE(klvs[i + 1].key, klvs[i + 2].key);
        EXPECT_TRUE(IsElement(klvs[i + 3].key, 0x17));
        EXPECT_EQ(klvs[i].length, static_cast<Int64>(frames[static_cast<std::size_t>(packages)].size()));
        // Comparing frame number packages with the picture of the same number proves order as well
        // as content. The bytes start at offset + 20, behind the 16-byte key and the four-byte
        // length.
        EXPECT_EQ(std::memcmp(file.data() + klvs[i].offset + 20, frames[static_cast<std::size_t>(packages)].data(),
                              frames[static_cast<std::size_t>(packages)].size()),
                  0);
        // Both sound tracks came in one buffer of 11520 bytes. An element of 5760 shows that the
        // writer split it at the offsets instead of storing the whole buffer twice.
        EXPECT_EQ(klvs[i + 1].length, kSamples * 3);
        ++packages;
    }
    EXPECT_EQ(packages, 25);
    // Sprinkled index: each later body partition indexes the one before.
    std::vector<std::pair<Int64, Int64>> segments;
    for (const Klv& k : klvs)
        if (IsIndexSegment(k.key))
            segments.push_back(SegmentRange(file, k));
    // A segment is written once a later partition exists to carry it. The last five edit units
    // have none behind them, since no footer is written in this test, so a segment starting at 20
    // is not expected.
    EXPECT_EQ(segments, (std::vector<std::pair<Int64, Int64>>{{0, 10}, {10, 10}}));

    // The packs name the operational pattern of the Preface.
    MXFFilePtr reread(new MXFFile());
    ASSERT_TRUE(reread->Open(path, true));
    PartitionPtr header = reread->ReadPartition();
    ASSERT_TRUE(header);
    MDObjectPtr op = header->Child(OperationalPattern_UL);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->GetData().Size, 16u);
    // The version byte of a label may differ between the dictionary and the file without changing
    // the meaning, so a plain comparison of all 16 bytes would be too strict.
    EXPECT_TRUE(ULEqualIgnoringVersion(op->GetData().Data, FindLabel("OP1a")));
    EXPECT_EQ(header->GetUInt(BodySID_UL), 1u);

    // With 2>&1 the messages of ffprobe end up in the same string as its results, so a failed
    // expectation prints the reason too.
    const std::string probe = mxftest::Output(
        "ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,nb_read_packets -of compact '" +
        path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video|nb_read_packets=25"), std::string::npos) << probe;
    int sounds = 0;
    // The step past the start of each match makes the next search find the following stream. Two
    // matches mean that both sound tracks are present with 25 packets each.
    for (std::size_t at = 0; (at = probe.find("codec_type=audio|nb_read_packets=25", at)) != std::string::npos; ++at)
        ++sounds;
    EXPECT_EQ(sounds, 2) << probe;
}

TEST(MxfWriter, TheSystemItemCarriesEachEditUnitsTimecode)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const std::string path = dir.File("system.mxf");
    std::unique_ptr<TestWriter> writer(new TestWriter());
    writer->SetFrameRate(25.0);
    // The system item is switched on before Create and the first Write, so that it is in effect
    // from the first edit unit on.
    writer->mSystemItem = true;
    writer->SetEssenceTypes(new TestEssenceType(TestEssenceType::Picture), nullptr, nullptr,
                            new TestEssenceType(TestEssenceType::Anc));
    ASSERT_TRUE(writer->PrepareInputStreamManager());
    ASSERT_TRUE(writer->Create(path));
    const std::vector<UInt8> frame(200, 0x33);
    const UInt32 timecodes[3] = {0x10000000, 0x10000001, 0x10000002};
    for (UInt32 tc : timecodes) {
        std::vector<UInt8> bytes(4);
        // The timecode is copied in the machine's own byte order here and back in the same way
        // below, so the comparison holds without a conversion on either kind of machine.
        std::memcpy(bytes.data(), &tc, 4);
        // Timecode first: the picture completes the edit unit.
        ASSERT_EQ(writer->Write(Data(bytes), EditUnitTimecode), 0);
        ASSERT_EQ(writer->Write(Data(frame), EditUnitVideo), 0);
    }
    ASSERT_TRUE(writer->StopWriteThread());
    ASSERT_TRUE(writer->CloseFile());
    const std::vector<Klv> klvs = ReadKlvs(path);
    const std::vector<UInt8> file = FileBytes(path);
    std::vector<UInt32> found;
    for (std::size_t i = 0; i + 1 < klvs.size(); ++i) {
        const UInt8* key = klvs[i].key.GetValue();
        // These three key bytes pick out the system item among the other elements and metadata
        // sets.
        if (key[4] == 0x02 && key[5] == 0x05 && key[12] == 0x14) {
            EXPECT_TRUE(IsElement(klvs[i + 1].key, 0x15)); // the system item leads its package
            const UInt8* value = file.data() + klvs[i].offset + 20;
            // The byte at 40 marks the item and the timecode follows directly at 41. That address
            // need not be aligned for a 32-bit read, hence the memcpy.
            EXPECT_EQ(value[40], 0x81);
            UInt32 tc;
            std::memcpy(&tc, value + 41, 4);
            found.push_back(tc);
        }
    }
    // The whole list is compared, so a lost, repeated or swapped timecode fails, not just a wrong
    // value.
    EXPECT_EQ(found, std::vector<UInt32>(timecodes, timecodes + 3));
}

TEST(MxfWriter, OneWriteThreadPerWriter)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    // A thread started and ended first, so that helper threads the runtime
    // starts with the first thread (ThreadSanitizer's) are counted in.
    std::thread([] {}).join();
    const int before = qemtest::LiveThreadCount();
    std::unique_ptr<TestWriter> a = MakeWriter(dir.File("a.mxf"), false, 1);
    std::unique_ptr<TestWriter> b = MakeWriter(dir.File("b.mxf"), false, 1);
    ASSERT_TRUE(a && b);
    // Create does not start the thread; it runs once data has been written. A writer that is
    // opened and not fed therefore costs no thread.
    EXPECT_FALSE(a->IsWriteThreadRunning());
    // Two owners feed their writers at the same time.
    auto feed = [](TestWriter* writer, int first) {
        for (int unit = 0; unit < 20; ++unit) {
            const std::vector<UInt8> pcm = Pcm(1, unit + first);
            EXPECT_EQ(writer->Write(Data(pcm, kSamples), EditUnitAudio), 0);
        }
    };
    std::thread ta(feed, a.get(), 0), tb(feed, b.get(), 100);
    ta.join();
    tb.join();
    EXPECT_TRUE(a->IsWriteThreadRunning());
    EXPECT_TRUE(b->IsWriteThreadRunning());
    // Both feeding threads are joined by now, so the two extra threads can only be the write
    // threads. After 20 writes each, the count would be higher if a Write started a thread of its
    // own.
    EXPECT_EQ(qemtest::LiveThreadCount(), before + 2);
    ASSERT_TRUE(a->StopWriteThread());
    ASSERT_TRUE(b->StopWriteThread());
    // The count is back at its old value as soon as both stops return, which shows that
    // StopWriteThread waits for the end of the thread and does not just ask for it.
    EXPECT_EQ(qemtest::LiveThreadCount(), before);
    EXPECT_EQ(a->GetEditUnitsWritten(), 20);
    EXPECT_EQ(b->GetEditUnitsWritten(), 20);
}

TEST(MxfWriter, TheWriteThrottleSleepsAfterEveryEditUnit)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    std::unique_ptr<TestWriter> writer = MakeWriter(dir.File("throttled.mxf"), false, 1);
    ASSERT_TRUE(writer);
    QemLog::Capture capture;
    // The value is in seconds, so this is a pause of 2 ms. It is a setting of the whole process,
    // not of this writer.
    SetWriteThrottle(0.002);
    for (int unit = 0; unit < 3; ++unit) {
        const std::vector<UInt8> pcm = Pcm(1, unit);
        ASSERT_EQ(writer->Write(Data(pcm, kSamples), EditUnitAudio), 0);
    }
    // The result is kept and checked only after the throttle is back at 0. An assertion in between
    // could leave the test early and slow every later writer in the process.
    const bool stopped = writer->StopWriteThread();
    SetWriteThrottle(0);
    EXPECT_TRUE(stopped);
    const std::vector<std::string> traces = capture.OmekTexts(256);
    // Three edit units must give exactly three sleeps: one after each unit, including the last,
    // and none while the thread waits for data.
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "write_throttle"), 3);
    EXPECT_EQ(GetWriteThrottle(), 0.0);
}

TEST(MxfWriter, AFailedPreparationFailsTheLaterWrites)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    std::unique_ptr<TestWriter> writer = MakeWriter(dir.File("failed.mxf"), true, 0, false, true);
    ASSERT_TRUE(writer);
    QemLog::Capture capture;
    const std::vector<UInt8> frame(100, 1);
    // The first Write succeeds because it only puts the frame into the cache. The essence source
    // is created later on the write thread, so the failure cannot reach this caller and shows only
    // when the thread ends.
    ASSERT_EQ(writer->Write(Data(frame), EditUnitVideo), 0);
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !writer->IsWriteThreadRunning(); }));
    EXPECT_TRUE(capture.Has("mpEssenceSourceVideo->CreateEssenceSource() failed"));
    EXPECT_TRUE(capture.Has("!CreateEssenceSources()"));
    // The ended thread is not started again. Without this refusal, frames would pile up in the
    // cache with nobody to write them.
    EXPECT_EQ(writer->Write(Data(frame), EditUnitVideo), -1);
    EXPECT_TRUE(capture.Has("!mWriteThreadIsRunning"));
    EXPECT_FALSE(writer->StopWriteThread());
    EXPECT_FALSE(writer->IsDirty());
    EXPECT_EQ(writer->mPrepareCount, 0);
}

TEST(MxfWriter, EditUnitsLeftIncompleteAreNotWrittenAndTheEndReportsThem)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    std::unique_ptr<TestWriter> writer = MakeWriter(dir.File("incomplete.mxf"), true, 1);
    ASSERT_TRUE(writer);
    const std::vector<std::vector<UInt8>> frames = mxftest::EncodeMpeg2Frames(3);
    ASSERT_EQ(frames.size(), 3u);
    for (int unit = 0; unit < 3; ++unit)
        ASSERT_EQ(writer->Write(Data(frames[static_cast<std::size_t>(unit)]), EditUnitVideo), 0);
    // Sound 0 and 1 join pictures 0 and 1, while picture 2 stays without sound. The cache then
    // holds one record that cannot be completed.
    for (int unit = 0; unit < 2; ++unit) {
        const std::vector<UInt8> pcm = Pcm(1, unit);
        ASSERT_EQ(writer->Write(Data(pcm, kSamples), EditUnitAudio), 0);
    }
    // Waiting for both complete units first means that only the incomplete one is left when the
    // stop begins. The capture starts after that, so the error it finds belongs to the stop.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return writer->GetEditUnitsWritten() == 2; }));
    QemLog::Capture capture;
    EXPECT_FALSE(writer->StopWriteThread());
    EXPECT_EQ(writer->GetEditUnitsWritten(), 2);
    bool errorLogged = false;
    for (const QemLog::Entry& e : capture.Entries())
        errorLogged = errorLogged || (e.source == QemLog::Entry::Core && e.level == 2 &&
                                      e.text == "There are still some edit units in write queue.");
    EXPECT_TRUE(errorLogged);
    // The failed stop concerns only the leftover unit. The file can still be closed and holds the
    // two complete ones.
    ASSERT_TRUE(writer->CloseFile());
    int pictures = 0;
    for (const Klv& k : ReadKlvs(dir.File("incomplete.mxf")))
        pictures += IsElement(k.key, 0x15) ? 1 : 0;
    EXPECT_EQ(pictures, 2);
}

// Edit units go to the file in groups; at the end of writing a short last
// group of complete edit units is written too.
TEST(MxfWriter, AShortLastGroupIsWrittenAtTheEnd)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    std::unique_ptr<TestWriter> writer = MakeWriter(dir.File("groups.mxf"), true, 0);
    ASSERT_TRUE(writer);
    writer->SetEditUnitsPerWrite(2);
    const std::vector<std::vector<UInt8>> frames = mxftest::EncodeMpeg2Frames(3);
    ASSERT_EQ(frames.size(), 3u);
    for (int unit = 0; unit < 3; ++unit)
        ASSERT_EQ(writer->Write(Data(frames[static_cast<std::size_t>(unit)]), EditUnitVideo), 0);
    // With groups of two, units 0 and 1 go out while the thread runs and unit 2 waits for a
    // partner. StopWriteThread then writes it as a group of one and returns true, because the unit
    // itself was complete.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return writer->GetEditUnitsWritten() == 2; }));
    EXPECT_TRUE(writer->StopWriteThread());
    EXPECT_EQ(writer->GetEditUnitsWritten(), 3);
    ASSERT_TRUE(writer->CloseFile());
    int pictures = 0;
    for (const Klv& k : ReadKlvs(dir.File("groups.mxf")))
        pictures += IsElement(k.key, 0x15) ? 1 : 0;
    EXPECT_EQ(pictures, 3);
}

// A write side that never frees a unit: the Write that meets the full
// cache waits the whole bound (retries x pause), then says so and fails.
TEST(MxfWriter, AFullCacheTimesOutAfterTheRetries)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    std::unique_ptr<TestWriter> writer = MakeWriter(dir.File("full.mxf"), true, 1);
    ASSERT_TRUE(writer);
    // Ten retries of 5 ms set the bound to 50 ms, short enough for a test and the lower limit
    // checked below.
    writer->SetWriteRetries(10, std::chrono::milliseconds(5));
    // Video without its sound: no edit unit completes, 200 wait.
    const std::vector<UInt8> frame(64, 3);
    // 200 records that hold data are the limit of the cache. Each frame opens a new record, since
    // no earlier one lacks video, and without sound the write thread has nothing it may take out.
    for (int unit = 0; unit < 200; ++unit)
        ASSERT_EQ(writer->Write(Data(frame), EditUnitVideo), 0);
    QemLog::Capture capture;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(writer->Write(Data(frame), EditUnitVideo), -1);
    const auto waited = std::chrono::steady_clock::now() - started;
    // Only the lower limit is checked. A busy machine can stretch the wait, but a shorter one
    // would mean that Write gave up before its bound.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 50);
    const std::vector<std::string> traces = capture.OmekTexts(256);
    EXPECT_NE(std::find(traces.begin(), traces.end(), "MxfFile::Write() - Could not write data after 10 retries"),
              traces.end());
    EXPECT_FALSE(writer->StopWriteThread());
    EXPECT_EQ(writer->GetEditUnitsWritten(), 0);
}

// A Write that meets a full cache goes on as soon as the write thread gives
// a unit back, not after a pause: beside busy threads, a recording longer
// than the cache, its write thread slowed to a unit a millisecond, has no
// Write that waits anywhere near the 400 ms pause of its bound, and the
// file holds every picture and sound element in order.
TEST(MxfWriter, AFullCacheWaitsForAUnitNotForAPause)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const std::string path = dir.File("waits.mxf");
    std::unique_ptr<TestWriter> writer = MakeWriter(path, true, 1);
    ASSERT_TRUE(writer);
    // 3000 retries of 400 ms allow 20 minutes, so no Write should time out here. The long pause is
    // what makes the check work: a Write that slept through even one pause would take 400 ms,
    // twice the 200 ms allowed below.
    writer->SetWriteRetries(3000, std::chrono::milliseconds(400));
    // 320 is well above the 200 records of the cache, so feeding faster than the slowed thread
    // writes runs into the full cache.
    constexpr int kUnits = 320;
    std::vector<std::vector<UInt8>> frames;
    for (int unit = 0; unit < kUnits; ++unit) {
        // Each frame is one byte longer than the one before, from 4096 to 4415 bytes, so a swapped
        // or lost frame already shows in the element length.
        std::vector<UInt8> frame(4096 + unit);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<UInt8>(i * 31 + static_cast<std::size_t>(unit));
        frames.push_back(std::move(frame));
    }
    auto longest = std::chrono::steady_clock::duration::zero();
    {
        // The spinning threads live only in this block. They compete for the processor while
        // feeding is timed, and are gone before the file is read back.
        qemtest::SpinningThreads busy(3);
        SetWriteThrottle(0.001);
        for (int unit = 0; unit < kUnits; ++unit) {
            const std::vector<UInt8> pcm = Pcm(1, unit);
            const auto started = std::chrono::steady_clock::now();
            ASSERT_EQ(writer->Write(Data(frames[static_cast<std::size_t>(unit)]), EditUnitVideo), 0) << unit;
            ASSERT_EQ(writer->Write(Data(pcm, kSamples), EditUnitAudio), 0) << unit;
            // The time covers the picture and the sound Write of one unit together, so the limit
            // below holds for each of them as well.
            longest = std::max(longest, std::chrono::steady_clock::now() - started);
        }
        SetWriteThrottle(0);
    }
    ASSERT_TRUE(writer->StopWriteThread());
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 200);
    EXPECT_EQ(writer->GetEditUnitsWritten(), kUnits);
    ASSERT_TRUE(writer->CloseFile());
    const std::vector<UInt8> file = FileBytes(path);
    int picture = 0, sound = 0;
    for (const Klv& k : ReadKlvs(path)) {
        // A length below 2^24 fits the four-byte BER form, which puts the value at 16 + 4 = 20. A
        // longer one is taken to use nine bytes, which puts it at 25. Each value is located this
        // way before its kind is known.
        const UInt8* value = file.data() + k.offset + (k.length < (1u << 24) ? 20 : 25);
        if (IsElement(k.key, 0x15)) {
            const std::vector<UInt8>& expected = frames[static_cast<std::size_t>(picture++)];
            ASSERT_EQ(k.length, expected.size()) << picture;
            ASSERT_EQ(std::memcmp(value, expected.data(), expected.size()), 0) << picture;
        } else if (IsElement(k.key, 0x16)) {
            const std::vector<UInt8> expected = Pcm(1, sound++);
            ASSERT_EQ(k.length, expected.size()) << sound;
            ASSERT_EQ(std::memcmp(value, expected.data(), expected.size()), 0) << sound;
        }
    }
    EXPECT_EQ(picture, kUnits);
    EXPECT_EQ(sound, kUnits);
}

TEST(MxfWriter, ClipWrappedSoundIsOneElementWithoutPartitionBreaks)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const std::string path = dir.File("clip.mxf");
    std::unique_ptr<TestWriter> writer = MakeWriter(path, false, 1);
    ASSERT_TRUE(writer);
    // Wrapping is set before the first Write, because the sources are created on the write thread
    // once data arrives. The interval of 10 is set as well, to show that it causes no break inside
    // a clip.
    writer->SetWrapping(2);
    writer->mInterval = 10;
    writer->mIndexType = 0;
    std::vector<UInt8> all;
    for (int unit = 0; unit < 25; ++unit) {
        const std::vector<UInt8> pcm = Pcm(1, unit);
        all.insert(all.end(), pcm.begin(), pcm.end());
        ASSERT_EQ(writer->Write(Data(pcm, kSamples), EditUnitAudio), 0);
    }
    ASSERT_TRUE(writer->StopWriteThread());
    // The recording ends: the element is closed and its length filled in.
    ASSERT_TRUE(writer->BodyWriter());
    // A flush in which the source has nothing does not end the element.
    QEMGCWriter* gc = dynamic_cast<QEMGCWriter*>(writer->mStream->GetGCWriter().get());
    ASSERT_TRUE(gc);
    // The stopped thread has already written all 25 units, so the source is empty and the call
    // returns 0. An empty source alone may just mean that the next unit is late, so ClipDone must
    // stay false.
    EXPECT_EQ(writer->BodyWriter()->QEMWritePartition(1, 0, false), 0);
    EXPECT_FALSE(gc->ClipDone);
    // Only this flag tells the sources that nothing more will come. It must be set before the next
    // call, which then ends the element, and before CloseFile.
    for (auto& track : writer->mTracks)
        static_cast<MxfEssenceSource*>(track.second.get())->SetEndOfData(true);
    writer->BodyWriter()->QEMWritePartition(1, 0, false);
    EXPECT_TRUE(gc->ClipDone);
    ASSERT_TRUE(writer->CloseFile());

    const std::vector<Klv> klvs = ReadKlvs(path);
    int partitions = 0, elements = 0;
    for (const Klv& k : klvs) {
        partitions += IsPartitionKey(k.key) ? 1 : 0;
        if (IsElement(k.key, 0x16)) {
            ++elements;
            EXPECT_EQ(k.length, static_cast<Int64>(all.size()));
            const std::vector<UInt8> file = FileBytes(path);
            // The length field takes nine bytes although 25 x 5760 = 144000 would fit into four.
            // The element is begun before its final size is known, so the value starts at 16 + 9 =
            // 25.
            EXPECT_EQ(std::memcmp(file.data() + k.offset + 16 + 9, all.data(), all.size()), 0);
        }
    }
    EXPECT_EQ(partitions, 2); // header and one body partition
    EXPECT_EQ(elements, 1);
}

TEST(MxfBodyWriter, RepeatedIndexSegmentsGoIntoTheirPartitionsAndAgainIntoTheFooter)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    const std::vector<std::vector<UInt8>> frames = mxftest::EncodeMpeg2Frames(25);
    ASSERT_EQ(frames.size(), 25u);
    // Both runs expect the same partitions and segments; the random index pack may change only
    // what stands last in the file.
    for (bool rip : {false, true}) {
        qemtest::TempDir dir;
        const std::string path = dir.File("repeated.mxf");
        std::unique_ptr<TestWriter> writer = MakeWriter(path, true, 0);
        ASSERT_TRUE(writer);
        writer->mIndexType = StreamIndexRepeated;
        writer->mInterval = 10;
        writer->mWriteRip = rip;
        for (const auto& frame : frames)
            ASSERT_EQ(writer->Write(Data(frame), EditUnitVideo), 0);
        ASSERT_TRUE(writer->StopWriteThread());
        // The body writer is used directly from here on. That is possible only because the write
        // thread has ended and no longer works with the same stream.
        QEMBodyWriter* body = writer->BodyWriter();
        ASSERT_TRUE(body);
        // The stream is there once; unknown streams are not selected.
        EXPECT_FALSE(body->QEMAddStream(std::make_shared<BodyStream>(1, writer->mTracks[0].second)));
        EXPECT_FALSE(body->QEMSetStream(99));
        ASSERT_TRUE(body->WriteFooter(false, true));
        // Once the footer is written, a further call adds nothing and returns 0, so no essence can
        // land behind it.
        EXPECT_EQ(body->QEMWritePartition(1, 0, false), 0);
        ASSERT_TRUE(writer->CloseFile());

        const std::vector<Klv> klvs = ReadKlvs(path);
        const std::vector<UInt8> file = FileBytes(path);
        // Segments per partition, in file order.
        std::vector<std::vector<std::pair<Int64, Int64>>> perPartition;
        for (const Klv& k : klvs) {
            if (IsPartitionKey(k.key))
                perPartition.emplace_back();
            else if (IsIndexSegment(k.key) && !perPartition.empty())
                perPartition.back().push_back(SegmentRange(file, k));
        }
        using Segments = std::vector<std::pair<Int64, Int64>>;
        // The five are the header, body partitions with 10, 10 and 5 pictures, and the footer. The
        // first body partition has no segment because nothing precedes it. The footer repeats both
        // earlier segments and adds the one for the last five units, which no body partition
        // carries.
        ASSERT_EQ(perPartition.size(), 5u);
        EXPECT_EQ(perPartition[1], Segments{});
        EXPECT_EQ(perPartition[2], (Segments{{0, 10}}));
        EXPECT_EQ(perPartition[3], (Segments{{10, 10}}));
        EXPECT_EQ(perPartition[4], (Segments{{0, 10}, {10, 10}, {20, 5}}));
        Int64 footer = -1;
        for (const Klv& k : klvs)
            if (IsPartition(k.key, 0x04))
                footer = k.offset;
        ASSERT_GE(footer, 0);
        EXPECT_EQ(IsRIPKey(klvs.back().key), rip);
        if (!rip)
            EXPECT_TRUE(IsIndexSegment(klvs.back().key) || IsKLVFill(klvs.back().key));
    }
}

TEST(MxfBodyWriter, IsolatedIndexSegmentsGetPartitionsOfTheirOwnAtEachBreak)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    const std::vector<std::vector<UInt8>> frames = mxftest::EncodeMpeg2Frames(25);
    ASSERT_EQ(frames.size(), 25u);
    qemtest::TempDir dir;
    const std::string path = dir.File("isolated.mxf");
    std::unique_ptr<TestWriter> writer = MakeWriter(path, true, 0);
    ASSERT_TRUE(writer);
    writer->mIndexType = BodyStream::StreamIndexSprinkledIsolated;
    writer->mIsolated = true;
    writer->mInterval = 10;
    for (const auto& frame : frames)
        ASSERT_EQ(writer->Write(Data(frame), EditUnitVideo), 0);
    ASSERT_TRUE(writer->StopWriteThread());
    ASSERT_TRUE(writer->BodyWriter()->WriteFooter(false, true));
    ASSERT_TRUE(writer->CloseFile());
    const std::vector<Klv> klvs = ReadKlvs(path);
    const std::vector<UInt8> file = FileBytes(path);
    // Pictures and index segments per partition.
    std::vector<std::pair<int, std::vector<std::pair<Int64, Int64>>>> parts;
    for (const Klv& k : klvs) {
        if (IsPartitionKey(k.key))
            parts.emplace_back();
        else if (IsElement(k.key, 0x15) && !parts.empty())
            ++parts.back().first;
        else if (IsIndexSegment(k.key) && !parts.empty())
            parts.back().second.push_back(SegmentRange(file, k));
    }
    using Segments = std::vector<std::pair<Int64, Int64>>;
    // Seven partitions: the header, three with pictures, one index partition behind each of the
    // two breaks, and the footer. The last five pictures have no break after them, so their
    // segment goes into the footer.
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_EQ(parts[1], std::make_pair(10, Segments{}));
    EXPECT_EQ(parts[2], std::make_pair(0, Segments{{0, 10}}));
    EXPECT_EQ(parts[3], std::make_pair(10, Segments{}));
    EXPECT_EQ(parts[4], std::make_pair(0, Segments{{10, 10}}));
    EXPECT_EQ(parts[5], std::make_pair(5, Segments{}));
    EXPECT_EQ(parts[6], std::make_pair(0, Segments{{20, 5}})); // the footer
}

TEST(MxfBodyWriter, WritesNothingBeforeTheHeaderOrWithoutAStream)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    MXFFilePtr file(new MXFFile());
    ASSERT_TRUE(file->OpenMemory(DataChunkPtr(new DataChunk())));
    QEMBodyWriter body(file);
    auto source = std::make_shared<mxftest::TestSource>(mxftest::PcmDescriptor(Rational(25, 1)), Rational(25, 1),
                                                        0x16, 0x01);
    const UInt8 bytes[6] = {1, 2, 3, 4, 5, 6};
    source->SetData(bytes, 6);
    ASSERT_TRUE(body.QEMAddStream(std::make_shared<BodyStream>(3, source)));
    EXPECT_FALSE(body.QEMAddStream(std::make_shared<BodyStream>(3, source)));
    // The calls that return 0 must leave the six bytes in the source, since the first call after
    // the header still finds them and returns 1.
    EXPECT_EQ(body.QEMWritePartition(1, 0, false), 0); // no header, no stream chosen
    ASSERT_TRUE(body.QEMSetStream(3));
    EXPECT_EQ(body.QEMWritePartition(1, 0, false), 0); // no header
    // The body writer needs a partition to write the header from, so it is set before WriteHeader.
    body.SetPartition(PartitionPtr(new Partition(mxftest::KeyOf("OpenIncompleteHeaderPartition"))));
    ASSERT_TRUE(body.WriteHeader(false, false));
    EXPECT_EQ(body.QEMWritePartition(1, 0, false), 1);
    EXPECT_EQ(body.QEMWritePartition(1, 0, false), 0); // nothing pending
}

TEST(MxfBodyWriter, FillKeyAndFastClipWrapBelongToOneWriter)
{
    // Two files written at the same time: the version-1 fill key of one
    // does not reach the other, nor the process-wide default.
    DataChunkPtr first(new DataChunk()), second(new DataChunk());
    MXFFilePtr a(new MXFFile()), b(new MXFFile());
    ASSERT_TRUE(a->OpenMemory(first));
    ASSERT_TRUE(b->OpenMemory(second));
    a->SetFillKeyVersion(1);
    ASSERT_TRUE(a->WriteFill(24));
    ASSERT_TRUE(b->WriteFill(24));
    ASSERT_EQ(first->Size, 24u);
    ASSERT_EQ(second->Size, 24u);
    // Byte 7 of the key holds its version. File b and the shared KLVFillKey must still show 2,
    // while the total of 24 bytes is the same for both versions.
    EXPECT_EQ(first->Data[7], 0x01);
    EXPECT_EQ(second->Data[7], 0x02);
    EXPECT_EQ(KLVFillKey().GetValue()[7], 0x02);
    // Fast clip wrap is a switch of each body writer.
    QEMBodyWriter x(a), y(b);
    x.SetFastClipWrap(true);
    EXPECT_TRUE(x.GetFastClipWrap());
    EXPECT_FALSE(y.GetFastClipWrap());
}

TEST(MxfBodyWriter, FfprobeReadsFilesWithIsolatedCbrAndSparseIndexes)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    const std::vector<std::vector<UInt8>> frames = mxftest::EncodeMpeg2Frames(25);
    ASSERT_EQ(frames.size(), 25u);
    for (bool picture : {false, true}) {
        SCOPED_TRACE(picture ? "MPEG-2, sparse footer index" : "PCM, CBR index after each partition");
        qemtest::TempDir dir;
        const std::string path = dir.File("indexed.mxf");
        std::unique_ptr<TestWriter> writer = MakeWriter(path, picture, picture ? 0 : 1);
        ASSERT_TRUE(writer);
        writer->mInterval = 10;
        writer->mIndexType = picture ? BodyStream::StreamIndexSparseFooter : BodyStream::StreamIndexCBRIsolated;
        // The index promises one fixed size per edit unit, counted with its key and length: 16 + 4
        // + 5760 = 5780 bytes. MPEG-2 frames differ in size, so the picture run gives 0 instead.
        writer->mCbrBytes = picture ? 0 : 16 + 4 + kSamples * 3; // key, BER length, samples
        for (int unit = 0; unit < 25; ++unit) {
            if (picture) {
                ASSERT_EQ(writer->Write(Data(frames[static_cast<std::size_t>(unit)]), EditUnitVideo), 0);
            } else {
                const std::vector<UInt8> pcm = Pcm(1, unit);
                ASSERT_EQ(writer->Write(Data(pcm, kSamples), EditUnitAudio), 0);
            }
        }
        ASSERT_TRUE(writer->StopWriteThread());
        ASSERT_TRUE(writer->BodyWriter()->WriteFooter(false, true));
        ASSERT_TRUE(writer->CloseFile());

        const std::vector<Klv> klvs = ReadKlvs(path);
        const std::vector<UInt8> file = FileBytes(path);
        std::vector<std::pair<Int64, Int64>> segments;
        Int64 footer = -1;
        for (const Klv& k : klvs) {
            if (IsPartition(k.key, 0x04))
                footer = k.offset;
            // The footer pack comes in front of its segments, so a footer offset already found
            // means that the segment stands in the footer. The first number is 1 there and 0 in
            // any earlier partition.
            if (IsIndexSegment(k.key)) {
                // Where the segment stands, and its start position.
                segments.push_back({footer >= 0 ? 1 : 0, SegmentRange(file, k).first});
            }
        }
        // Only sound elements with nothing between them are measured. A pair split by a partition
        // pack or an index segment is skipped, since that distance includes more than the content
        // package.
        if (!picture) // the CBR size is what each content package takes
            for (std::size_t i = 0; i + 1 < klvs.size(); ++i)
                if (IsElement(klvs[i].key, 0x16) && IsElement(klvs[i + 1].key, 0x16))
                    EXPECT_EQ(klvs[i + 1].offset - klvs[i].offset, static_cast<Int64>(writer->mCbrBytes));
        if (picture) // all in the footer, one per body partition
            EXPECT_EQ(segments, (std::vector<std::pair<Int64, Int64>>{{1, 0}, {1, 10}, {1, 20}}));
        else // behind each essence partition, none in the footer
            EXPECT_EQ(segments, (std::vector<std::pair<Int64, Int64>>{{0, 0}, {0, 10}, {0, 20}}));

        const std::string probe = mxftest::Output(
            "ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets -of compact '" + path +
            "' 2>&1");
        EXPECT_NE(probe.find(std::string("codec_type=") + (picture ? "video" : "audio") + "|nb_read_packets=25"),
                  std::string::npos)
            << probe;
        EXPECT_EQ(probe.find("error"), std::string::npos) << probe;
    }
}

TEST(MxfBodyWriter, AClipWrappedStreamGetsItsCbrIndexInAPartitionOfItsOwnWhenItEnds)
{
    ASSERT_TRUE(LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const std::string path = dir.File("clipindex.mxf");
    std::unique_ptr<TestWriter> writer = MakeWriter(path, false, 1);
    ASSERT_TRUE(writer);
    writer->SetWrapping(2);
    writer->mInterval = 10; // no breaks in clip wrapping
    writer->mIndexType = BodyStream::StreamIndexCBRIsolated;
    // In a clip the edit units share one key and length, so the constant size is the samples
    // alone, 5760 bytes, not the 5780 of frame wrapping.
    writer->mCbrBytes = kSamples * 3;
    for (int unit = 0; unit < 25; ++unit) {
        const std::vector<UInt8> pcm = Pcm(1, unit);
        ASSERT_EQ(writer->Write(Data(pcm, kSamples), EditUnitAudio), 0);
    }
    ASSERT_TRUE(writer->StopWriteThread());
    QEMBodyWriter* body = writer->BodyWriter();
    for (auto& track : writer->mTracks)
        static_cast<MxfEssenceSource*>(track.second.get())->SetEndOfData(true);
    // Ending the clip and writing its index take two calls. The first closes the element and moves
    // the stream to its index state; the second writes the index partition and returns 1. Both
    // must come before WriteFooter, or the index would not get its place ahead of the footer.
    body->QEMWritePartition(1, 0, false); // the element ends
    EXPECT_EQ(writer->mStream->GetState(), BodyStream::BodyStreamPostBodyIndex);
    EXPECT_EQ(body->QEMWritePartition(1, 0, false), 1); // its index
    ASSERT_TRUE(body->WriteFooter(false, true));
    ASSERT_TRUE(writer->CloseFile());

    const std::vector<Klv> klvs = ReadKlvs(path);
    const std::vector<UInt8> file = FileBytes(path);
    std::vector<std::string> parts;
    for (const Klv& k : klvs) {
        if (IsPartitionKey(k.key)) {
            // Each partition becomes a text of its kind byte and its body SID. The SID stands 60
            // bytes into the pack's value, behind the 20 bytes of key and length, so a header for
            // stream 1 reads 2/1.
            parts.push_back(std::to_string(k.key.GetValue()[13]) + "/" +
                            std::to_string(Big(file.data() + k.offset + 20 + 60, 4)));
        } else if (IsElement(k.key, 0x16)) {
            parts.back() += " clip";
        } else if (IsIndexSegment(k.key)) {
            // The segment's edit-unit size and duration.
            const UInt8* p = file.data() + k.offset + 20;
            UInt64 size = 0, duration = 0;
            // The same walk over tags as in SegmentRange, with the step of 4 + length in the loop
            // header.
            for (const UInt8* end = p + k.length; p + 4 <= end; p += 4 + Big(p + 2, 2)) {
                if (Big(p, 2) == 0x3F05)
                    size = Big(p + 4, 4);
                if (Big(p, 2) == 0x3F0D)
                    duration = Big(p + 4, 8);
            }
            // A constant-size segment needs no entries; size and duration describe it. 5760x0 is
            // 5760 bytes per edit unit, with the duration of 0 standing for the whole stream.
            parts.back() += " cbr " + std::to_string(size) + "x" + std::to_string(duration);
        }
    }
    // Header, the clip's partition, its index partition (body SID 0, the
    // whole stream), footer.
    EXPECT_EQ(parts, (std::vector<std::string>{"2/1", "3/1 clip", "3/0 cbr 5760x0", "4/0"}));
}
