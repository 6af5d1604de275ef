// The versioned configuration store on a file of 10,000 values (100
// sections of 100 values) against the DOM work a program would do without
// it on the same file:
//
// - Open: the store reading the file (parse and fill its sections) against
//   reading the file and QDomDocument::setContent;
// - Save: the store writing the file (its document rebuilt, serialised and
//   saved through a temporary file) against QDomDocument::toByteArray of the
//   parsed file written to a file.
#include "cms/browser/core/config/ConfigStore.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kSections = 100;
constexpr int kValues = 100;

QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

QString StorePath()
{
    return Dir().filePath(QStringLiteral("BrowserCore.data"));
}

// The file, written once by hand in the store's format.
void WriteStoreFile()
{
    QByteArray xml = "<cms version=\"3.3.0.0\" last_version=\"3.3.0.0\">\n  <config name=\"peer\">\n";
    for (int s = 0; s < kSections; ++s) {
        xml += "    <section" + QByteArray::number(s) + ">\n";
        for (int v = 0; v < kValues; ++v)
            xml += "      <key" + QByteArray::number(v) + " t=\"value\">\n        <e>value number " +
                   QByteArray::number(s * kValues + v) + "</e>\n      </key" + QByteArray::number(v) + ">\n";
        xml += "    </section" + QByteArray::number(s) + ">\n";
    }
    xml += "  </config>\n</cms>\n";
    QFile file(StorePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(xml) != xml.size())
        std::abort();
}

void OpenOurs(benchmark::State& state)
{
    for (auto _ : state) {
        cms::ConfigStore store(QStringLiteral("peer"), StorePath(), cms::ConfigStore::SecondLocation);
        if (!store.IsLoaded())
            state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(&store);
    }
}

void OpenPeer(benchmark::State& state)
{
    for (auto _ : state) {
        QFile file(StorePath());
        file.open(QIODevice::ReadOnly);
        QDomDocument document;
        if (!document.setContent(&file))
            state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(&document);
    }
}

void SaveOurs(benchmark::State& state)
{
    cms::ConfigStore store(QStringLiteral("peer"), StorePath(), cms::ConfigStore::SecondLocation);
    for (auto _ : state)
        if (!store.Save())
            state.SkipWithError("not saved");
}

void SavePeer(benchmark::State& state)
{
    QDomDocument document;
    {
        QFile file(StorePath());
        file.open(QIODevice::ReadOnly);
        document.setContent(&file);
    }
    const QString path = Dir().filePath(QStringLiteral("peer.data"));
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(document.toByteArray(2)) < 0)
            state.SkipWithError("not written");
    }
}

BENCHMARK(OpenOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(SavePeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    WriteStoreFile();
    return qembench::RunWithRatios(argc, argv, true);
}
