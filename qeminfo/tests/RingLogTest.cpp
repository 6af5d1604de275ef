// The ring-log reader and its statistics, over sections written by the
// installation's logging library (platform/qemlog) and over hand-made
// bytes: record lines newest first in both laps, queue depths, long loads,
// records that do not fit their region, headers that do not fit their
// section, the transfer activity analysis, a writer that keeps appending
// while the reader copies, and the logs in the report and the dialog.
#include "qeminfo/QemInfoDialog.h"
#include "qeminfo/qeminfo.h"
#include "qeminfo/tests/QemInfoTestSupport.h"

#include "platform/os/Process.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/RingLog.h"
#include "testing/board/BoardFixture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint64_t kSecond = 1000000000ull;

std::string UniqueName()
{
    static int serial = 0;
    return "Global\\OmekLogTest" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

// A section made by hand: header fields and records placed where a test
// wants them. Counters are nanoseconds (frequency 10^9), created at 0.
struct Section {
    std::vector<std::uint8_t> b;
    std::size_t header;

    explicit Section(std::size_t bufferSize = 4096, std::int32_t headerSize = 128, std::int32_t version = 5,
                     std::uint64_t frequency = kSecond)
        : b(static_cast<std::size_t>(headerSize) + bufferSize), header(static_cast<std::size_t>(headerSize))
    {
        Put32(0, 0x4F4D454B);
        Put32(8, static_cast<std::uint32_t>(version));
        Put32(12, static_cast<std::uint32_t>(headerSize));
        Put32(16, static_cast<std::uint32_t>(bufferSize));
        if (headerSize >= 48)
            Put64(32, frequency);
    }
    void Put32(std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
    void Put64(std::size_t at, std::uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
    void Laps(std::int32_t fill, std::int32_t wrapped)
    {
        Put32(20, static_cast<std::uint32_t>(fill));
        Put32(24, static_cast<std::uint32_t>(wrapped));
    }
    // A record at offset at of the buffer; returns the offset after it. An
    // identifier of -1 leaves the record's last word as the text made it.
    std::size_t Record(std::size_t at, std::uint32_t type, std::uint64_t start, std::uint64_t end, std::int32_t value,
                       const std::string& text, std::int64_t identifier = 0, std::uint32_t size = 0)
    {
        if (size == 0)
            size = static_cast<std::uint32_t>((32 + text.size() + 1 + 4 + 7) & ~std::size_t{7});
        const std::size_t r = header + at;
        Put32(r, 0x4F4D454B);
        Put32(r + 4, type);
        Put64(r + 8, start);
        Put64(r + 16, end);
        Put32(r + 24, size);
        Put32(r + 28, static_cast<std::uint32_t>(value));
        std::memcpy(b.data() + r + 32, text.data(), std::min<std::size_t>(text.size(), b.size() - r - 32));
        if (r + size <= b.size() && size >= 40 && identifier >= 0)
            Put32(r + size - 4, static_cast<std::uint32_t>(identifier));
        return at + size;
    }
};

// Lines of a dump without the one that depends on the time now.
std::string Dump(const Section& s, std::uint32_t mask = QEMINFO_RING_ALL)
{
    const std::string text = qeminfotest::Captured(
        [&](qeminfo_report& file) { qeminfo_shm_dump(s.b.data(), s.b.size(), file, mask); });
    std::string kept;
    for (const std::string& line : qeminfotest::Lines(text)) {
        if (line.rfind("SHM log module created ", 0) != 0)
            kept += line + "\n";
    }
    return kept;
}

TEST(QemInfoRingLog, RecordLinesNewestFirst)
{
    Section s;
    std::size_t at = 0;
    at = s.Record(at, 0x100, 1 * kSecond, 1 * kSecond, 7, "plain");
    at = s.Record(at, 0x100, 2 * kSecond, 2 * kSecond + kSecond / 2, 1000000, "ReadFile()");
    at = s.Record(at, 0x100, 2 * kSecond, 2 * kSecond + kSecond / 2, 1000000, "Something()");
    at = s.Record(at, 0x4, 3 * kSecond, 3 * kSecond + 20000000, 691200, "frame 1", 0x2a);
    at = s.Record(at, 0x8, 4 * kSecond, 4 * kSecond + 40000000, 8294400, "frame 2");
    at = s.Record(at, 0x20, 5 * kSecond, 5 * kSecond, 1, "frame dropped");
    at = s.Record(at, 0x2000, 6 * kSecond, 6 * kSecond + 1000000, 0, "WriteFile()");
    at = s.Record(at, 0x10000, 6 * kSecond, 7 * kSecond, -3, "content");
    s.Laps(static_cast<std::int32_t>(at), 0);
    EXPECT_EQ(Dump(s),
              "Newest log entry started 6 [s] (00:00:06) after SHM log module creation\n"
              "  7.000000  1.000000  content manager  -3 \"content\"\n"
              "  6.001000  0.001000  write   0 \"WriteFile()\"\n"
              "  5.000000              DROP   1 \"frame dropped\"\n"
              "  4.040000  0.040000  save  8294400 \"frame 2\" (207.36 [MB/s])\n"
              "  3.020000  0.020000  002A  load  691200 \"frame 1\" (34.56 [MB/s])\n"
              "  2.500000  0.500000  info  1000000 \"Something()\"\n"
              "  2.500000  0.500000  info  1000000 \"ReadFile()\" (2 [MB/s])\n"
              "  1.000000              info   7 \"plain\"\n"
              "1. load = 1, save = 1, depth = 0\n"
              "\n"
              "Load statistics:\n"
              "1 frames loaded, min / avg / max:  20.000  20.000  20.000  [ms]\n"
              "\t\tmin / avg / max:  34.56  34.56  34.56  [MB/s]\n"
              "\t\tactive 100.0% at 34.6 [MB/s], idle 0.0%, overall 34.6 [MB/s]\n"
              "\t\tfile queue depth overall / active / max:  1.000  1.000  1  [#]\n"
              "\t\tfile queue depth:time:  1:0.0  [#]:[s]\n"
              "\t\tfile queue depth time sum 0.0 [s], active 0.0 [s]\n"
              "\n"
              "Save statistics:\n"
              "1 frames saved, min / avg / max:  40.000  40.000  40.000  [ms]\n"
              "\t\tmin / avg / max:  207.36  207.36  207.36  [MB/s]\n"
              "\t\tactive 100.0% at 207.4 [MB/s], idle 0.0%, overall 207.4 [MB/s]\n"
              "\t\tfile queue depth overall / active / max:  1.000  1.000  1  [#]\n"
              "\t\tfile queue depth:time:  1:0.0  [#]:[s]\n"
              "\t\tfile queue depth time sum 0.0 [s], active 0.0 [s]\n"
              "\n"
              "Drop statistics:\n"
              "1 events logged\n");

    // Layout version 0 has no rates; version 1 no identifiers.
    s.Put32(8, 0);
    EXPECT_NE(Dump(s).find("\n  2.500000  0.500000  info  1000000 \"ReadFile()\"\n"), std::string::npos);
    s.Put32(8, 1);
    EXPECT_NE(Dump(s).find("\n  3.020000  0.020000  load  691200 \"frame 1\" (34.56 [MB/s])\n"), std::string::npos);
}

TEST(QemInfoRingLog, QueueDepthsAndLongLoads)
{
    Section s;
    std::size_t at = 0;
    const std::uint64_t ms = kSecond / 1000;
    at = s.Record(at, 0x10, 1 * kSecond, 1 * kSecond + 5 * ms, static_cast<std::int32_t>(0xff000201u), "idle");
    at = s.Record(at, 0x10, 2 * kSecond, 2 * kSecond + 5 * ms, static_cast<std::int32_t>(0xff030201u), "busy");
    at = s.Record(at, 0x10, 3 * kSecond, 3 * kSecond + 15 * ms, 0x04fe0207, "late");
    at = s.Record(at, 0x4, 4 * kSecond, 5 * kSecond + 500 * ms, 8294400, "slow load");
    at = s.Record(at, 0x4, 6 * kSecond, 6 * kSecond + 10 * ms, 8294400, "quick load");
    s.Laps(static_cast<std::int32_t>(at), 0);
    const char* const depthStatistics = "\nOpenML Queue Depth statistics:\n"
                                        "3 events logged, min / avg / max:  5.000  8.333  15.000  [ms]\n"
                                        "\t\tmin / avg / max:  1  3.000  7  [#]\n";

    // Queue depths and loads filtered out: the late depth and the slow load
    // are shown anyway, and everything is counted.
    const std::string filtered = Dump(s, QEMINFO_RING_ALL & ~0x14u);
    EXPECT_EQ(filtered.substr(0, filtered.find("1. load")),
              "Newest log entry started 6 [s] (00:00:06) after SHM log module creation\n"
              "  5.500000  1.500000  load  8294400 \"slow load\"\n"
              "\t\t*** >1000 [ms] ***\n"
              "  3.015000  0.015000  queue depth   4  7  2  -2  late\n"
              "\t\t*** >10 [ms] ***\n");
    EXPECT_NE(filtered.find("1. load = 2, save = 0, depth = 3\n"), std::string::npos);
    EXPECT_NE(filtered.find(depthStatistics), std::string::npos) << filtered;

    const std::string all = Dump(s);
    EXPECT_EQ(all.substr(0, all.find("1. load")),
              "Newest log entry started 6 [s] (00:00:06) after SHM log module creation\n"
              "  6.010000  0.010000  load  8294400 \"quick load\" (829.44 [MB/s])\n"
              "  5.500000  1.500000  load  8294400 \"slow load\" (5.5296 [MB/s])\n"
              "\t\t*** >1000 [ms] ***\n"
              "  3.015000  0.015000  queue depth   4  7  2  -2  late\n"
              "\t\t*** >10 [ms] ***\n"
              "  2.005000  0.005000  queue depth  **  1  2  +3  busy\n"
              "  1.005000  0.005000  queue depth  **  1  2  **  idle  (busy->idle)\n");
    EXPECT_NE(all.find(depthStatistics), std::string::npos);
}

TEST(QemInfoRingLog, BothLapsAndRecordsThatDoNotFit)
{
    Section s(512);
    // Current lap: a record, garbage with the magic, a record whose size
    // runs past the fill.
    std::size_t at = s.Record(0, 0x40, 10 * kSecond, 10 * kSecond, 1, "newer 1");
    const std::size_t garbage = at;
    s.Put32(s.header + garbage, 0x4F4D454B);
    s.Put32(s.header + garbage + 24, 12);  // a size below any record
    at = s.Record(garbage + 8, 0x40, 11 * kSecond, 11 * kSecond, 2, "newer 2");
    const std::size_t fill = s.Record(at, 0x40, 12 * kSecond, 12 * kSecond, 3, "past the fill", 0, 200);
    s.Laps(static_cast<std::int32_t>(at + 48), 1);
    // Older lap: a record of an unknown type, a text without its NUL that
    // runs into the next record, an identifier where the NUL leaves none.
    std::size_t old = fill + 8;
    old = s.Record(old, 0x4000, 1 * kSecond, 1 * kSecond, 4, "unknown type");
    const std::size_t unterminated = old;
    old = s.Record(old, 0x40, 2 * kSecond, 2 * kSecond, 5, std::string(8, 'u'), -1, 40);
    const std::size_t noRoom = old;
    old = s.Record(old, 0x40, 3 * kSecond, 3 * kSecond, 6, "no room here!", -1, 48);
    s.b[s.header + noRoom + 46] = 'x';  // the last word holds '!', NUL, 'x', 0
    s.Record(old, 0x40, 4 * kSecond, 4 * kSecond, 7, "oldest lap end", 0x7);
    ASSERT_EQ(s.b[s.header + unterminated + 39], 'u');  // no NUL inside the record
    const std::string out = Dump(s);
    EXPECT_EQ(out,
              "Newest log entry started 11 [s] (00:00:11) after SHM log module creation\n"
              " 11.000000              debug   2 \"newer 2\"\n"
              " 10.000000              debug   1 \"newer 1\"\n"
              "1. load = 0, save = 0, depth = 0\n"
              "  4.000000              0007  debug   7 \"oldest lap end\"\n"
              "  3.000000              debug   6 \"no room here!\"\n"
              "  2.000000              debug   5 \"uuuuuuuu\"\n"
              "2. load = 0, save = 0, depth = 0\n")
        << out;
}

TEST(QemInfoRingLog, HeadersThatDoNotFitTheirSection)
{
    QemLog::Capture capture;
    struct Case {
        const char* what;
        std::int32_t header, buffer, fill;
        std::size_t size;
    } cases[] = {
        {"fill past the buffer", 128, 256, 300, 384},
        {"negative fill", 128, 256, -8, 384},
        {"buffer past the section", 128, 100000, 0, 384},
        {"header past the section", 1000, 0, 0, 384},
        {"header below its fields", 16, 256, 0, 384},
    };
    for (const Case& c : cases) {
        Section s(256);
        s.Put32(12, static_cast<std::uint32_t>(c.header));
        s.Put32(16, static_cast<std::uint32_t>(c.buffer));
        s.Laps(c.fill, 1);
        s.b.resize(c.size);
        const std::string out = Dump(s);
        EXPECT_NE(out.find("Note:  header does not fit the section - header size " + std::to_string(c.header)),
                  std::string::npos)
            << c.what << ": " << out;
    }
    EXPECT_TRUE(capture.HasPart("ring log header does not fit its section"));
    const std::uint8_t tiny[12] = {0x4b, 0x45, 0x4d, 0x4f};
    const std::string out = qeminfotest::Captured([&](qeminfo_report& file) { qeminfo_shm_dump(tiny, 12, file, ~0u); });
    EXPECT_EQ(out, "Note:  section of 12 bytes has no header\n");
}

TEST(QemInfoRingLog, TimerLines)
{
    // The writer's counter runs at 1 MHz, the system's at 1 GHz.
    Section slow(256, 128, 5, 1000000);
    slow.Record(0, 0x40, 3000000, 3000000, 0, "x");
    slow.Laps(48, 0);
    EXPECT_EQ(Dump(slow).rfind("Note:  timer frequency mismatch - SHM = 1, system = 1000  [MHz]\n"
                               "Newest log entry started 3 [s] (00:00:03) after SHM log module creation\n",
                               0),
              0u);
    // A header without the timing fields: no timer lines, counters as they are.
    Section old(256, 40, 1);
    old.Record(0, 0x40, 3, 5, 0, "x");
    old.Laps(48, 0);
    EXPECT_EQ(Dump(old), "  5.000000  2.000000  debug   0 \"x\"\n1. load = 0, save = 0, depth = 0\n");
    // A whole hour after creation.
    Section late;
    late.Record(0, 0x40, 3725 * kSecond + kSecond / 2, 3726 * kSecond, 0, "x");
    late.Laps(48, 0);
    EXPECT_EQ(Dump(late).rfind("Newest log entry started 3725.5 [s] (01:02:06) after SHM log module creation\n"
                               "3726.000000  0.500000  debug",
                               0),
              0u);
}

// The statistics text of the loads given as (start ms, end ms, bytes).
std::string LoadStatistics(const std::vector<std::array<double, 3>>& loads)
{
    Section s(8192);
    std::size_t at = 0;
    for (const auto& load : loads)
        at = s.Record(at, 0x4, static_cast<std::uint64_t>(load[0] * 1e6), static_cast<std::uint64_t>(load[1] * 1e6),
                      static_cast<std::int32_t>(load[2]), "load");
    s.Laps(static_cast<std::int32_t>(at), 0);
    const std::string out = Dump(s, 0);
    const std::size_t from = out.find("\nLoad statistics:\n");
    return from == std::string::npos ? out : out.substr(from);
}

TEST(QemInfoRingLog, TransferActivity)
{
    // Two 10 ms loads overlapping by 5 ms: one run of 15 ms, depth 2 for
    // 5 ms, 20 ms of transfer in 15 ms.
    EXPECT_EQ(LoadStatistics({{{0, 10, 1000000}}, {{5, 15, 1000000}}}),
              "\nLoad statistics:\n"
              "2 frames loaded, min / avg / max:  10.000  10.000  10.000  [ms]\n"
              "\t\tmin / avg / max:  100  100  100  [MB/s]\n"
              "\t\tactive 100.0% at 133.3 [MB/s], idle 0.0%, overall 133.3 [MB/s]\n"
              "\t\tfile queue depth overall / active / max:  1.333  1.333  2  [#]\n"
              "\t\tfile queue depth:time:  1:0.0  2:0.0  [#]:[s]\n"
              "\t\tfile queue depth time sum 0.0 [s], active 0.0 [s]\n");
    // The same in seconds, where the table shows the times.
    EXPECT_NE(LoadStatistics({{{0, 1000, 1000000}}, {{500, 1500, 1000000}}})
                  .find("\t\tfile queue depth:time:  1:1.0  2:0.5  [#]:[s]\n"
                        "\t\tfile queue depth time sum 1.5 [s], active 1.5 [s]\n"),
              std::string::npos);
    // A 5 ms gap: two runs, 5 ms idle.
    EXPECT_NE(LoadStatistics({{{0, 10, 1000000}}, {{15, 25, 1000000}}})
                  .find("\t\tactive 80.0% at 100.0 [MB/s], idle 20.0%, overall 80.0 [MB/s]\n"
                        "\t\tfile queue depth overall / active / max:  0.800  1.000  1  [#]\n"),
              std::string::npos);
    // Three loads, one inside another: the run ends with the longest.
    EXPECT_NE(LoadStatistics({{{0, 100, 1000000}}, {{10, 20, 1000000}}, {{50, 200, 1000000}}})
                  .find("\t\tfile queue depth overall / active / max:  1.300  1.300  2  [#]\n"),
              std::string::npos);
    // 600 000 bytes: counted for the durations, not for rates or activity.
    EXPECT_EQ(LoadStatistics({{{0, 10, 600000}}}),
              "\nLoad statistics:\n1 frames loaded, min / avg / max:  10.000  10.000  10.000  [ms]\n");
    // A full frame whose start and end are one moment in seconds, though
    // the counters differ.
    Section far;
    far.Record(0, 0x4, 1ull << 60, (1ull << 60) + 100, 1000000, "load");
    far.Laps(48, 0);
    const std::string inconsistent = Dump(far);
    EXPECT_NE(inconsistent.find("\ninconsistent time stamps\n1. load = 1"), std::string::npos) << inconsistent;
    EXPECT_EQ(inconsistent.find("active"), std::string::npos);
}

// The text of one log in a dump of several: from its name line to the
// next log's name line.
std::string LogIn(const std::string& text, const std::string& name)
{
    const std::size_t from = text.find(name + ":");
    if (from == std::string::npos)
        return "(no " + name + ")";
    const std::size_t end = text.find("\nGlobal\\", from + 1);
    return text.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
}

TEST(QemInfoRingLog, WrittenLogsAndTheirFamilies)
{
    // An empty log: its name, version, hint and age line only.
    QemLog::RingLog empty;
    const std::string emptyName = UniqueName();
    ASSERT_TRUE(empty.Create(emptyName, 4096));
    empty.SetServerVersion(0x01020003);
    const std::string shown = qeminfotest::Captured(
        [&](qeminfo_report& file) { qeminfo_dump_log(file, emptyName.c_str(), QEMINFO_RING_ALL); });
    EXPECT_TRUE(std::regex_match(shown, std::regex(std::regex_replace(emptyName, std::regex(R"(\\)"), R"(\\)") +
                                                   ":\nServer version: 1\\.2\\.0\\.3\n"
                                                   "hint: queue depth numbers are: \\[<qemml>\\] <OpenML> <OMEK "
                                                   "preload> <OpenML delta> \\[<qemml free>\\]\n"
                                                   "SHM log module created [0-9.e-]+ \\[s\\] \\(00:00:00\\) ago\n\n")))
        << shown;
    // Without queue depths in the mask there is no hint; a missing log
    // shows nothing at all.
    EXPECT_EQ(qeminfotest::Captured([&](qeminfo_report& file) { qeminfo_dump_log(file, emptyName.c_str(), 0x40); })
                  .find("hint:"),
              std::string::npos);
    EXPECT_EQ(qeminfotest::Captured([&](qeminfo_report& file) { qeminfo_dump_log(file, "Global\\NoSuchLog1", ~0u); }),
              "");

    // A log of the media-library family with records of four kinds.
    QemLog::RingLog log;
    ASSERT_TRUE(log.CreateFirstFree("Global\\OmekLog", 1, 16, 65536));
    const std::uint64_t now = QemLog::RingLog::Counter();
    log.Append(QemLog::RingQemml, now, now, 1, "qemml record");
    log.Append(QemLog::RingDriver, now, now, 2, "driver record");
    log.Append(QemLog::RingLoad, now, now + kSecond / 100, 8294400, "load record");
    log.Append(QemLog::RingDebug, now, now, 3, "debug record");
    struct Case {
        int family, selection;
        std::vector<std::string> shown;
    } cases[] = {
        {1, 1, {"qemml record", "driver record"}},
        {0, 1, {"qemml record", "driver record", "load record", "debug record", "hint:"}},
        {0, 0, {"qemml record", "driver record", "debug record"}},
    };
    for (const Case& c : cases) {
        const std::string all = qeminfotest::Captured(
            [&](qeminfo_report& file) { qeminfo_dump_product_logs(file, c.family, c.selection); });
        const std::string mine = LogIn(all, log.Name());
        for (const char* text : {"qemml record", "driver record", "load record", "debug record", "hint:"}) {
            const bool expected = std::find(c.shown.begin(), c.shown.end(), text) != c.shown.end();
            EXPECT_EQ(mine.find(text) != std::string::npos, expected)
                << c.family << "/" << c.selection << " " << text << "\n"
                << mine;
        }
    }
    // The product family is another family of names.
    const std::string product =
        qeminfotest::Captured([&](qeminfo_report& file) { qeminfo_dump_product_logs(file, 1, 0); });
    EXPECT_EQ(product.find(log.Name() + ":"), std::string::npos);

    // In the report, the log stands in the media-library section, with CR LF.
    qemtest::ScopedBoard board(qeminfotest::BoardsProfile(0));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    qemtest::TempDir dir;
    const std::string path = dir.File("report.txt");
    ASSERT_EQ(qeminfo_write_report(context.get(), path.c_str()), 1);
    const std::string report = qemtest::ReadFile(path);
    const std::string omek = qeminfotest::Section(report, "Omek Dump", "ZuzuroVer Dump");
    EXPECT_NE(omek.find(log.Name() + ":\r\n"), std::string::npos);
    EXPECT_NE(omek.find(" \"debug record\"\r\n"), std::string::npos);
    EXPECT_EQ(qeminfotest::Section(report, "Moravent Dump", "Omek Dump").find(log.Name()), std::string::npos);

    // The dialog's media-library view shows it too.
    QemInfoDialog dialog(context.get());
    qeminfo_dialog_proc(&dialog, QEMINFO_COMMAND, QEMINFO_ID_SERVER);
    EXPECT_NE(context.Output().find(" \"load record\" (829.44 [MB/s])\r\n"), std::string::npos);
    qeminfo_dialog_proc(&dialog, QEMINFO_COMMAND, QEMINFO_ID_MORAVENTDRIVER);
    const std::string driver = LogIn(context.Output(), log.Name());
    EXPECT_NE(driver.find(" \"driver record\"\r\n"), std::string::npos);
    EXPECT_EQ(driver.find("debug record"), std::string::npos);
}

TEST(QemInfoRingLog, WriterAppendsDuringTheCopy)
{
    const std::string name = UniqueName();
    int toChild[2], fromChild[2];
    ASSERT_EQ(qemos::CreatePipe(toChild[0], toChild[1]), 0);
    ASSERT_EQ(qemos::CreatePipe(fromChild[0], fromChild[1]), 0);
    int pid = -1;
    ASSERT_EQ(qemos::SpawnProcessRedirected(QEMINFO_RING_WRITER, {"writer", name, "16384"}, toChild[0], fromChild[1],
                                            pid),
              0);
    qemos::ClosePipe(toChild[0]);
    qemos::ClosePipe(fromChild[1]);
    char ready[6] = {};
    ASSERT_EQ(qemos::ReadPipe(fromChild[0], ready, 6), 6);
    EXPECT_EQ(std::string(ready, 6), "ready\n");

    // Every record line a dump prints while the writer laps the buffer is
    // whole. A record the writer rewrites while it is copied may mix the
    // fields of two records, so its text may hold any bytes (a line feed
    // among them, which leaves a fragment that does not start like a
    // record line), but it never runs past the record.
    static const std::regex start(R"(^ *-?[0-9]+\.[0-9]{6}  )");
    static const std::regex line(
        R"(^ *-?[0-9]+\.[0-9]{6}  ( *-?[0-9]+\.[0-9]{6}  | {12})([0-9A-F]{4,8}  )?(load|save|debug|queue depth)  [\s\S]*record [0-9]+[\s\S]*$)");
    int dumps = 0, records = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (dumps < 20 || std::chrono::steady_clock::now() < deadline) {
        const std::string out = qeminfotest::Captured(
            [&](qeminfo_report& file) { qeminfo_dump_log(file, name.c_str(), QEMINFO_RING_ALL); });
        ++dumps;
        for (const std::string& l : qeminfotest::Lines(out)) {
            if (l.find("record") == std::string::npos || !std::regex_search(l, start))
                continue;
            ++records;
            ASSERT_TRUE(std::regex_match(l, line)) << l;
            ASSERT_LT(l.size(), 16384u) << l;
        }
        if (dumps >= 200)
            break;
    }
    qemos::ClosePipe(toChild[1]);
    qemos::ClosePipe(fromChild[0]);
    qemos::WaitProcess(pid);
    EXPECT_GT(records, dumps);
}

}  // namespace
