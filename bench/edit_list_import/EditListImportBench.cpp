// Edit lists and projects of realistic size: an EDL and a log exchange file
// of 10,000 events imported against a plain read of the same file's lines,
// and a project with a 10,000-item rundown loaded against a plain
// QDomDocument parse of the same bytes.
#include "broadcast/lib/imports/AleImport.h"
#include "broadcast/lib/values/ClientProject.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/imports/EdlImport.h"
#include "qemcore/Timecode.h"

#include "bench/common/RatioReporter.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTextStream>

namespace {

// Generates three input files in the temp directory, then times the bc importers and project
// loader on them against baseline readers. The EDL, ALE and project path functions each write
// their file on the first call and return the cached path afterwards. The benchmarks fetch the
// path before their timed loop, so generation stays out of the measurement. main runs the
// registered cases and then deletes the files by the same names.
constexpr int kEvents = 10000;

// Writers and the cleanup in main both build their paths here, so a name changed in one place has
// to change in the other.
QString FilePath(const char* name)
{
    return QDir::tempPath() + QStringLiteral("/qem_edit_list_bench_") + QString::fromLatin1(name);
}

QString Tc(std::int64_t frames)
{
    return QemCore::FramesToTimecodeString(frames, 25000, false);
}

// No Text flag is passed, so the \r\n endings in the strings reach the disk unchanged. The QFile
// destructor closes the file, so the data is written out by the time a path function returns.
void WriteText(const QString& path, const QString& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
}

// Cuts, dissolves written on two lines, clip notes and audio lines, as an
// editing system exports a long programme.
const QString& EdlPath()
{
    static const QString path = [] {
        QString text = QStringLiteral("TITLE: LONG PROGRAMME\r\nFCM: NON-DROP FRAME\r\n\r\n");
        // Frame 90000 is one hour at 25 frames a second. The lengths add up to 1,495,000 frames,
        // so the record side ends at 1,585,000, about 17.6 hours, and does not wrap past midnight.
        std::int64_t record = 90000;
        for (int i = 1; i <= kEvents; ++i) {
            // The multiplier scatters the source positions instead of letting them rise with the
            // event: event 1 starts at 7919, event 64 at 506816 % 500000 = 6816. The largest
            // product, 79,190,000, still fits an int.
            const std::int64_t source = (i * 7919) % 500000;
            const std::int64_t length = 50 + i % 200;
            const QString reel = QStringLiteral("REEL%1").arg(i % 40, 3, 10, QLatin1Char('0'));
            if (i % 5 == 0) {
                // A dissolve takes two lines with one event number: a zero-length cut that gives
                // the outgoing source, then the D line with the incoming one. Event 5 cuts at
                // source 39595 and record 90210, then dissolves from source 39695 for 55 frames.
                // Width 3 is a minimum, so event 1000 prints four digits.
                text += QStringLiteral("%1  %2 V     C        %3 %3 %4 %4\r\n")
                            .arg(i, 3, 10, QLatin1Char('0'))
                            .arg(reel, -8)
                            .arg(Tc(source), Tc(record));
                text += QStringLiteral("%1  %2 V     D    025 %3 %4 %5 %6\r\n")
                            .arg(i, 3, 10, QLatin1Char('0'))
                            .arg(reel, -8)
                            .arg(Tc(source + 100), Tc(source + 100 + length), Tc(record), Tc(record + length));
            } else {
                text += QStringLiteral("%1  %2 AA/V  C        %3 %4 %5 %6\r\n")
                            .arg(i, 3, 10, QLatin1Char('0'))
                            .arg(reel, -8)
                            .arg(Tc(source), Tc(source + length), Tc(record), Tc(record + length));
            }
            text += QStringLiteral("* FROM CLIP NAME:  Shot %1 take 2.mov\r\n").arg(i);
            if (i % 7 == 0)
                text += QStringLiteral("AUD  3    4\r\n");
            // Each event starts where the previous one ended, so the record side has no gaps. Both
            // lines of a dissolve share one advance.
            record += length;
        }
        const QString file = FilePath("list.edl");
        WriteText(file, text);
        return file;
    }();
    return path;
}

const QString& AlePath()
{
    static const QString path = [] {
        QString text = QStringLiteral("Heading\r\nFIELD_DELIM\tTABS\r\nVIDEO_FORMAT\t1080\r\nFPS\t25\r\n"
                                      "TAPE\tDAY 01\r\n\r\nColumn\r\nName\tTracks\tStart\tEnd\tTape\tScene\t"
                                      "Take\tComments\r\n\r\nData\r\n");
        for (int i = 0; i < kEvents; ++i) {
            const std::int64_t start = 900000 + (i * 7919) % 500000;
            // The fields follow the order of the Column line, separated by tabs. Row 123 gets tape
            // "A 3", scene 12 and take 3.
            text += QStringLiteral("Shot %1\tVA1A2\t%2\t%3\tA %4\t%5\t%6\tcircled\r\n")
                        .arg(i)
                        .arg(Tc(start), Tc(start + 50 + i % 200))
                        .arg(i % 40)
                        .arg(i / 10)
                        .arg(i % 10);
        }
        const QString file = FilePath("log.ale");
        WriteText(file, text);
        return file;
    }();
    return path;
}

// The project's file: a rundown of one playlist with 10,000 items.
const QString& ProjectPath()
{
    static const QString path = [] {
        bc::ClientProject project(kEvents);
        bc::Playlist playlist(kEvents, QStringLiteral("Rundown"));
        for (int i = 0; i < kEvents; ++i) {
            bc::ClipParameter clip;
            clip.mClipName = QStringLiteral("Story %1").arg(i);
            clip.mVideoEnabled = true;
            clip.mVideoNames << QStringLiteral("/clips/story_%1.mxf").arg(i);
            // Lengths run from 250 to 349 frames, so the outpoint of 200 lies inside every clip.
            clip.mFrameCount = 250 + i % 100;
            clip.mVideoInpoint = 0;
            clip.mVideoOutpoint = 200;
            playlist.AppendItem(clip, false);
        }
        project.mRundown.AddPlaylist(playlist.GetName(), playlist);
        const QString file = FilePath("project.vprj");
        bc::ClientProjectFile().Save(file, project);
        return file;
    }();
    return path;
}

// What any reader of the file has to do: read it and split it into lines.
void RawLines(benchmark::State& state, const QString& path)
{
    // Opening the file inside the loop makes each iteration start at the first byte and pay for
    // the open, as the importers do with LoadFile.
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QTextStream stream(&file);
        int lines = 0;
        while (!stream.atEnd()) {
            const QString line = stream.readLine();
            // Using the size and the count keeps the compiler from dropping the reads as unused
            // work.
            benchmark::DoNotOptimize(line.size());
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
}

void EdlImportOurs(benchmark::State& state)
{
    const QString path = EdlPath();
    for (auto _ : state) {
        // A fresh importer per iteration keeps nodes from piling up across runs; its construction
        // and destruction are timed too.
        bc::ImportEDL<bc::ClipParameterNode> edl;
        edl.LoadFile(path, false);
        benchmark::DoNotOptimize(edl.mNodes.Last());
    }
}

void EdlImportPeer(benchmark::State& state)
{
    RawLines(state, EdlPath());
}

void AleImportOurs(benchmark::State& state)
{
    const QString path = AlePath();
    for (auto _ : state) {
        bc::ImportALE<bc::ClipParameterNode> ale;
        ale.LoadFile(path, false);
        benchmark::DoNotOptimize(ale.mNodes.Last());
    }
}

void AleImportPeer(benchmark::State& state)
{
    RawLines(state, AlePath());
}

void ProjectLoadOurs(benchmark::State& state)
{
    const QString path = ProjectPath();
    for (auto _ : state) {
        bc::ClientProject project(kEvents);
        bc::ClientProjectFile().Load(path, project);
        benchmark::DoNotOptimize(project.mRundown.GetCount());
    }
}

void ProjectLoadPeer(benchmark::State& state)
{
    const QString path = ProjectPath();
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QDomDocument document;
        document.setContent(&file);
        // The baseline stops at the DOM tree and builds no project objects from it, so the ratio
        // shows what the loader adds beyond parsing.
        benchmark::DoNotOptimize(document.documentElement().childNodes().count());
    }
}

BENCHMARK(EdlImportOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(EdlImportPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(AleImportOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(AleImportPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectLoadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectLoadPeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The result is kept so that the files can be removed before returning it. If a name filter
    // skips a case, its file may not exist, and QFile::remove then just returns false.
    const int result = qembench::RunWithRatios(argc, argv, true);
    for (const char* name : {"list.edl", "log.ale", "project.vprj"})
        QFile::remove(FilePath(name));
    return result;
}
