// A playlist of 10,000 items: sorting by name against std::stable_sort of
// the same name keys, moving 5,000 selected items one place against a
// memmove of the item array, and saving and loading the playlist file
// against QXmlStreamWriter and QXmlStreamReader over a file of the same
// elements.
#include "broadcast/lib/values/Playlist.h"
#include "broadcast/lib/values/PlaylistFile.h"

#include "bench/common/RatioReporter.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Sets the list length and the modulus of the name formula in Sample. Names stay distinct only
// while 7919 and this number share no factor, and numbers of more than five digits would outgrow
// the zero padding.
constexpr int kItems = 10000;

// Builds the clip for position i. Names come from i * 7919 mod 10000, so items 0, 1 and 2 are
// called "Take 00000", "Take 07919" and "Take 05838". The five-digit padding makes text order
// agree with numeric order.
bc::ClipParameter Sample(int i)
{
    bc::ClipParameter clip;
    // Names in an order unrelated to the item order.
    clip.mClipName = QStringLiteral("Take %1").arg((i * 7919) % kItems, 5, 10, QLatin1Char('0'));
    clip.mVideoEnabled = true;
    clip.mVideoNames << QStringLiteral("/clips/take_%1.mxf").arg(i);
    clip.mAudioNames << QStringLiteral("/clips/take_%1.wav").arg(i);
    // Lengths run from 250 to 349 frames, so the fixed out point of 200 lies inside every clip.
    clip.mFrameCount = 250 + i % 100;
    clip.mVideoInpoint = 0;
    clip.mVideoOutpoint = 200;
    return clip;
}

// Built once, on the first call, and then shared by the benchmarks as a constant. One that changes
// the list must work on its own copy.
const bc::Playlist& Sampled()
{
    static const bc::Playlist playlist = [] {
        bc::Playlist made;
        for (int i = 0; i < kItems; ++i)
            made.AppendItem(Sample(i), false);
        return made;
    }();
    return playlist;
}

QString FilePath(const char* name)
{
    return QDir::tempPath() + QStringLiteral("/qem_playlist_bench_") + QString::fromLatin1(name);
}

void SortByNameOurs(benchmark::State& state)
{
    for (auto _ : state) {
        // Sorting happens in place, so each pass needs a fresh unsorted copy; otherwise later
        // passes would sort an already ordered list. The copy is made with the clock stopped.
        state.PauseTiming();
        bc::Playlist playlist = Sampled();
        state.ResumeTiming();
        playlist.Sort(bc::Playlist::ClipName, true);
        benchmark::DoNotOptimize(playlist.GetItem(0));
    }
}

void SortByNamePeer(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<bc::PlaylistItem> items = Sampled().mItems;
        state.ResumeTiming();
        // Sorts whole items rather than an index, so the time includes moving each PlaylistItem as
        // well as comparing names by locale.
        std::stable_sort(items.begin(), items.end(), [](const bc::PlaylistItem& a, const bc::PlaylistItem& b) {
            return QString::localeAwareCompare(a.mClip.mClipName, b.mClip.mClipName) < 0;
        });
        benchmark::DoNotOptimize(items.data());
    }
}

void MoveSelectedOurs(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        bc::Playlist playlist = Sampled();
        // Selects the even positions 0, 2, up to 9998, which gives 5,000 items with an unselected
        // one after each. The last position, 9999, stays unselected.
        for (int i = 0; i < kItems; i += 2)
            playlist.SetSelected(i, true);
        state.ResumeTiming();
        playlist.MoveSelected(1);
        benchmark::DoNotOptimize(playlist.GetItem(0));
    }
}

// Works on plain bytes of the same size as the items, so no constructor, assignment or destructor
// of PlaylistItem runs. The buffer is allocated once, before timing.
void MoveSelectedPeer(benchmark::State& state)
{
    // The bytes of the item array, moved once per selected item.
    std::vector<unsigned char> bytes(sizeof(bc::PlaylistItem) * kItems, 1);
    for (auto _ : state) {
        for (int i = 0; i < kItems; i += 2)
            std::memmove(bytes.data(), bytes.data() + sizeof(bc::PlaylistItem), sizeof(bc::PlaylistItem));
        benchmark::DoNotOptimize(bytes.data());
    }
}

// One pass is a full round trip: the file is written, then read into a new empty playlist. Passes
// reuse the same path, and the file is removed only after the last one.
void SaveLoadOurs(benchmark::State& state)
{
    const QString path = FilePath("ours.xml");
    for (auto _ : state) {
        bc::PlaylistFile().Save(path, Sampled());
        bc::Playlist back;
        bc::PlaylistFile().Load(path, back);
        benchmark::DoNotOptimize(back.GetCount());
    }
    QFile::remove(path);
}

void SaveLoadPeer(benchmark::State& state)
{
    // The same elements written and read with the stream classes: each
    // item's clip as the clip writer makes it, read back element by element.
    const QString ours = FilePath("ours_for_peer.xml");
    // Our own writer supplies the XML once, before timing. The text is then held in memory and the
    // file deleted, so the loop touches only the peer's file.
    bc::PlaylistFile().Save(ours, Sampled());
    QFile source(ours);
    source.open(QIODevice::ReadOnly);
    const QByteArray text = source.readAll();
    source.close();
    QFile::remove(ours);
    const QString path = FilePath("peer.xml");
    for (auto _ : state) {
        {
            // The inner scope matters: its end destroys the writer and then the file, which
            // flushes and closes it before the same path is opened for reading below.
            QFile file(path);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            QXmlStreamWriter writer(&file);
            writer.setAutoFormatting(true);
            QXmlStreamReader copy(text);
            while (!copy.atEnd()) {
                copy.readNext();
                if (copy.isStartElement()) {
                    writer.writeStartElement(copy.name().toString());
                    writer.writeAttributes(copy.attributes());
                } else if (copy.isEndElement()) {
                    // Whitespace between elements is dropped because the writer adds its own
                    // indentation; copying it too would double the line breaks and change the size
                    // of the file.
                    writer.writeEndElement();
                } else if (copy.isCharacters() && !copy.isWhitespace()) {
                    writer.writeCharacters(copy.text().toString());
                }
            }
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QXmlStreamReader reader(&file);
        int elements = 0;
        // The loop also ends on a parse error, since atEnd is then true. Counting start elements
        // gives the parse a result that is kept.
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement)
                ++elements;
        benchmark::DoNotOptimize(elements);
    }
    QFile::remove(path);
}

BENCHMARK(SortByNameOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(SortByNamePeer)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveSelectedOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(MoveSelectedPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveLoadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveLoadPeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
