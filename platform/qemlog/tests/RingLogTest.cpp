// The ring-log writer: the section layout a reader finds, laps that clear
// what lies two laps back, names held by a running program, and
// media-library entries that become records.
#include "platform/os/SharedMemory.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/qemlog/RingLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The process id keeps test programs that run side by side apart, the serial number the sections
// within one program. In process 812 the first call with "Layout" gives
// Global\QemLogTestLayout812_1.
std::string UniqueName(const char* tag)
{
    static int serial = 0;
    return std::string("Global\\QemLogTest") + tag + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

// A read-only copy of a section, as another process sees it.
std::vector<std::uint8_t> Snapshot(const std::string& name)
{
    // Yields an empty vector when the section cannot be opened, which SectionLayout uses to show
    // that Close has removed the name.
    qemos::SharedMemoryObject object;
    const char* call = "";
    if (qemos::OpenSharedMemoryReadOnly(qemos::SharedMemoryObjectName(name), object, call) != qemos::ShmStatus::Ok)
        return {};
    const void* view = qemos::MapSharedMemoryReadOnly(object.fd, object.size);
    // Copied out before unmapping, so the bytes stay as they were at this moment. A test has to
    // take a new snapshot to see later appends.
    std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(view),
                                    static_cast<const std::uint8_t*>(view) + object.size);
    qemos::UnmapMemory(view, object.size);
    qemos::CloseSharedMemory(object);
    return bytes;
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Copying instead of casting the pointer lets the offset have any alignment. The value is read
    // in the machine's byte order, and the caller must keep the offset within the vector.
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::uint64_t U64(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// A record as it lies in the buffer: a marker word, the type at 4, start at 8, end at 16, size at
// 24, value at 28, the zero-terminated text from 32 on, and the identifier in the last four bytes.
struct Record {
    std::uint32_t type, size;
    std::uint64_t start, end;
    std::int32_t value;
    std::string text;
    std::uint32_t identifier;
};

// The records of the buffer from offset from to to, in order.
std::vector<Record> Records(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to)
{
    std::vector<Record> records;
    // 40 bytes is the smallest record: 32 of head, at least the text's terminating zero and the
    // identifier, rounded up to a multiple of 8.
    for (std::size_t at = from; at + 40 <= to;) {
        // Bytes that do not begin with the marker word end the walk, such as the cleared space
        // behind the last record.
        if (U32(b, at) != 0x4F4D454B)
            break;
        Record r;
        r.type = U32(b, at + 4);
        r.start = U64(b, at + 8);
        r.end = U64(b, at + 16);
        r.size = U32(b, at + 24);
        r.value = static_cast<std::int32_t>(U32(b, at + 28));
        r.text = reinterpret_cast<const char*>(b.data() + at + 32);
        r.identifier = U32(b, at + r.size - 4);
        records.push_back(r);
        // The stored size, padding included, leads to the next record.
        at += r.size;
    }
    return records;
}

TEST(RingLog, SectionLayout)
{
    QemLog::RingLog log;
    const std::string name = UniqueName("Layout");
    ASSERT_TRUE(log.Create(name, 4099));  // rounded down to 4096
    log.SetServerVersion(0x01020003);
    const std::uint64_t before = QemLog::RingLog::Counter();
    ASSERT_TRUE(log.Append(QemLog::RingLoad, 1000, 3000, 691200, "frame 1", 0x2a));
    ASSERT_TRUE(log.Append(QemLog::RingInfo, 4000, 4000, -5, "no identifier"));
    const auto b = Snapshot(name);
    // 128 bytes of header, then the buffer. The header holds the buffer size at 16, the next write
    // position at 20, counted from the start of the buffer, and the number of laps begun after the
    // first at 24.
    ASSERT_EQ(b.size(), 128u + 4096u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "KEMO");
    EXPECT_EQ(U32(b, 8), 5u);
    EXPECT_EQ(U32(b, 12), 128u);
    EXPECT_EQ(U32(b, 16), 4096u);
    EXPECT_EQ(U32(b, 24), 0u);
    // Counts per second: the ring's counters run in nanoseconds, which is why media-library times
    // in microseconds are multiplied by 1000 further down.
    EXPECT_EQ(U64(b, 32), 1000000000u);
    EXPECT_LE(U64(b, 40), before);
    EXPECT_EQ(U32(b, 108), 0x01020003u);
    const auto records = Records(b, 128, 128 + U32(b, 20));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, 4u);
    EXPECT_EQ(records[0].start, 1000u);
    EXPECT_EQ(records[0].end, 3000u);
    EXPECT_EQ(records[0].value, 691200);
    EXPECT_EQ(records[0].text, "frame 1");
    EXPECT_EQ(records[0].identifier, 0x2au);
    // "frame 1" takes 32 bytes of head, 8 of text with its zero and 4 of identifier, 44 in all,
    // padded to 48.
    EXPECT_EQ(records[0].size % 8, 0u);
    EXPECT_EQ(records[1].value, -5);
    EXPECT_EQ(records[1].identifier, 0u);
    EXPECT_EQ(U32(b, 20), records[0].size + records[1].size);

    QemLog::Capture capture;
    // A type has to be one single known bit: 0x3 has two bits set, 0x4000 has one but is not a
    // record type.
    EXPECT_FALSE(log.Append(0x3, 0, 0, 0, "two types"));
    EXPECT_FALSE(log.Append(0x4000, 0, 0, 0, "no such type"));
    EXPECT_TRUE(capture.HasPart("is no record type"));
    log.Close();
    EXPECT_TRUE(Snapshot(name).empty());
    EXPECT_FALSE(log.Append(QemLog::RingInfo, 0, 0, 0, "closed"));
}

TEST(RingLog, LapsClearWhatLiesTwoLapsBack)
{
    QemLog::RingLog log;
    const std::string name = UniqueName("Laps");
    ASSERT_TRUE(log.Create(name, 256));
    // 48-byte records: five fit (240 bytes), the sixth starts a lap.
    for (int i = 0; i < 5; ++i)
        log.Append(QemLog::RingDebug, 0, 0, i, ("lap 1 #" + std::to_string(i)).c_str());
    auto b = Snapshot(name);
    EXPECT_EQ(U32(b, 20), 240u);
    EXPECT_EQ(U32(b, 24), 0u);
    // Five records end at 240 and leave 16 bytes, too few for 48. The record goes to the start
    // instead of being split, and the lap number rises to 1.
    log.Append(QemLog::RingDebug, 0, 0, 5, "lap 2 #5");
    b = Snapshot(name);
    EXPECT_EQ(U32(b, 20), 48u);
    EXPECT_EQ(U32(b, 24), 1u);
    // A long text that ends the second lap early (at 160 bytes), then the
    // third lap: the first lap's records behind 160 are gone.
    log.Append(QemLog::RingDebug, 0, 0, 6, std::string(70, 'x').c_str());
    // The 70 letters took 32 + 71 + 4 = 107 bytes, padded to 112, so the second lap ended at 48 +
    // 112 = 160. This record needs 32 + 101 + 4 = 137, padded to 144; 160 + 144 exceeds 256, so it
    // opens the third lap at 0.
    log.Append(QemLog::RingDebug, 0, 0, 7, std::string(100, 'y').c_str());
    b = Snapshot(name);
    EXPECT_EQ(U32(b, 20), 144u);
    for (std::size_t at = 128 + 160; at < b.size(); ++at)
        ASSERT_EQ(b[at], 0) << at;

    // A text longer than the buffer is cut to fit.
    log.Append(QemLog::RingDebug, 0, 0, 8, std::string(1000, 'z').c_str());
    b = Snapshot(name);
    EXPECT_EQ(U32(b, 20), 256u);
    // The whole buffer of 256 bytes less 32 of head, 4 of identifier and 1 terminating zero leaves
    // 219 letters.
    EXPECT_EQ(Records(b, 128, 128 + 256).at(0).text, std::string(219, 'z'));
}

TEST(RingLog, NamesOfRunningPrograms)
{
    const std::string name = UniqueName("Held");
    QemLog::RingLog first;
    ASSERT_TRUE(first.Create(name, 1024));
    QemLog::Capture capture;
    QemLog::RingLog second;
    EXPECT_FALSE(second.Create(name, 1024));
    EXPECT_TRUE(capture.HasPart("is held by a running program"));
    // The name is still held at this point, yet the message expected is the one about the size.
    EXPECT_FALSE(second.Create(name, 16));
    EXPECT_TRUE(capture.HasPart("out of range"));

    // The first free of a family.
    const std::string prefix = UniqueName("Family") + "_";
    QemLog::RingLog a, b;
    // Both bounds belong to the family, so 1 and 2 are the only names. The third log fails until
    // one is closed, and then gets the lowest free number again although 2 is still held.
    ASSERT_TRUE(a.CreateFirstFree(prefix, 1, 2, 1024));
    ASSERT_TRUE(b.CreateFirstFree(prefix, 1, 2, 1024));
    EXPECT_EQ(a.Name(), prefix + "1");
    EXPECT_EQ(b.Name(), prefix + "2");
    QemLog::RingLog c;
    EXPECT_FALSE(c.CreateFirstFree(prefix, 1, 2, 1024));
    a.Close();
    EXPECT_TRUE(c.CreateFirstFree(prefix, 1, 2, 1024));
    EXPECT_EQ(c.Name(), prefix + "1");

    // A section left behind by a program that ended is replaced.
    const std::string objectName = qemos::SharedMemoryObjectName(UniqueName("Stale"));
    qemos::SharedMemoryObject stale;
    const char* call = "";
    ASSERT_EQ(qemos::CreateSharedMemory(objectName, 64, false, stale, call), qemos::ShmStatus::Ok);
    // Closing does not remove the object, so a 64-byte section stays behind that no program holds.
    qemos::CloseSharedMemory(stale);
    QemLog::RingLog replacing;
    // The object was made under its system name, while Create takes a name without the first
    // character. The test relies on both leading to the same object; the new size below shows that
    // it was replaced, not reused.
    EXPECT_TRUE(replacing.Create(objectName.substr(1), 1024));
    EXPECT_EQ(Snapshot(objectName.substr(1)).size(), 128u + 1024u);
}

TEST(RingLog, MediaLibraryEntriesBecomeRecords)
{
    QemLog::RingLog log;
    const std::string name = UniqueName("Omek");
    ASSERT_TRUE(log.Create(name, 4096));
    GlobalOmekLog.Log(OmekLogTrace, 1, "before");
    log.ReceiveOmekEntries(true);
    const std::int64_t start = OmekLog::Counter();
    GlobalOmekLog.Log(OmekLogTrace, 42, "a trace");
    GlobalOmekLog.Stamp(OmekLogReadTiming, 1048576, "mxflib::OmekFileBasic::Read()", start);
    GlobalOmekLog.Log(0x400000, 1, "no record type");
    GlobalOmekLog.Logf(OmekLogError, 17, "%s - %s", "vrel/omek/omek_option: OmekOption::GetInt", "!pValue");
    log.ReceiveOmekEntries(false);
    GlobalOmekLog.Log(OmekLogTrace, 2, "after");

    const auto b = Snapshot(name);
    const auto records = Records(b, 128, 128 + U32(b, 20));
    // Of the six entries, "before" and "after" fall outside the receiving span and 0x400000 has no
    // record type, which leaves three.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].type, 0x100u);
    EXPECT_EQ(records[0].value, 42);
    EXPECT_EQ(records[0].text, "a trace");
    // A plain entry has a single time, used for both ends. A stamped one starts at the caller's
    // time and ends no earlier.
    EXPECT_EQ(records[0].start, records[0].end);
    EXPECT_EQ(records[1].type, 0x1000u);
    EXPECT_EQ(records[1].value, 1048576);
    EXPECT_EQ(records[1].start, static_cast<std::uint64_t>(start) * 1000u);
    EXPECT_GE(records[1].end, records[1].start);
    EXPECT_EQ(records[2].type, 0x40u);
    EXPECT_EQ(records[2].text, "vrel/omek/omek_option: OmekOption::GetInt - !pValue");
    // Media-library counters are the ring's, in microseconds.
    EXPECT_LE(records[2].end, QemLog::RingLog::Counter());
}

TEST(RingLog, ThreadsAppendWhole)
{
    QemLog::RingLog log;
    const std::string name = UniqueName("Threads");
    // Large enough that no lap begins: 4000 records of at most 56 bytes are 224000 bytes, well
    // below 1048576. A lap would hide records from the walk below.
    ASSERT_TRUE(log.Create(name, 1 << 20));
    log.ReceiveOmekEntries(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 1000; ++i) {
                const std::string text = "thread " + std::to_string(t) + " record " + std::to_string(i);
                // Odd numbers are appended directly, even ones travel through the media-library
                // log, so both ways into the ring compete.
                if (i % 2)
                    log.Append(QemLog::RingDebug, 1, 2, i, text.c_str(), static_cast<std::uint32_t>(t));
                else
                    GlobalOmekLog.Log(OmekLogTrace, i, text.c_str());
            }
        });
    }
    // Moving the media-library entries away and back meanwhile loses none.
    QemLog::RingLog other;
    ASSERT_TRUE(other.Create(UniqueName("Other"), 1 << 20));
    // Takes the media-library entries away from the first log while the threads run; the next line
    // takes them back. An even-numbered record may therefore land in either ring, and the texts of
    // both are merged before counting.
    other.ReceiveOmekEntries(true);
    log.ReceiveOmekEntries(true);
    for (std::thread& thread : threads)
        thread.join();
    log.ReceiveOmekEntries(false);

    const auto b = Snapshot(name);
    std::set<std::string> texts;
    for (const Record& r : Records(b, 128, 128 + U32(b, 20)))
        texts.insert(r.text);
    const auto othersB = Snapshot(other.Name());
    for (const Record& r : Records(othersB, 128, 128 + U32(othersB, 20)))
        texts.insert(r.text);
    std::size_t mine = 0;
    // True only for texts that begin with "thread ". Thread and record number make each text
    // unique, so a lost record lowers the sum below 4 * 1000.
    for (const std::string& text : texts)
        mine += text.rfind("thread ", 0) == 0;
    EXPECT_EQ(mine, 4000u);
}

}  // namespace
