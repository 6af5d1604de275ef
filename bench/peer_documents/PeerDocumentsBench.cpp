// Reading the large documents that peers send, from their bytes, against
// QDomDocument::setContent of the same bytes alone:
//
// - Scan: a scan configuration answer with 10,000 folders, parsed and read
//   with ConfigScan::fromXml;
// - CommandControl: a command-control document with 10,000 commands, parsed
//   and read into command records.
//
// peer/ours near 1 means reading the values costs little beside the parse
// itself; the aim is a ratio of 1/1.5 or better.
#include "cms/browser/core/config/CommandControl.h"
#include "cms/browser/core/config/ConfigObjects.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDomDocument>

namespace {

constexpr int kCount = 10000;

const QByteArray& ScanBytes()
{
    static const QByteArray bytes = [] {
        QByteArray xml = "<config type=\"result\"><category type=\"scan\" configured=\"1\"><block type=\"watchfolder\">";
        const char* kinds[] = {"include", "share", "exclude"};
        for (int i = 0; i < kCount; ++i)
            xml += QByteArray("<") + kinds[i % 3] + " path=\"/media/storage/folder" + QByteArray::number(i) + "/\"/>";
        xml += "</block><maxworkerthreads>8</maxworkerthreads><pollingInterval>5000</pollingInterval>"
               "<refreshscanpackagesize>4</refreshscanpackagesize></category></config>";
        return xml;
    }();
    return bytes;
}

const QByteArray& CommandBytes()
{
    static const QByteArray bytes = [] {
        QByteArray xml = "<commandcontrol>";
        for (int i = 0; i < kCount; ++i)
            xml += "<command id=\"" + QByteArray::number(i) + "\" type=\"copy\" src=\"D:/media/clip" +
                   QByteArray::number(i) + ".mxf\" status=\"running\" progress=\"" + QByteArray::number(i % 100) +
                   "\" prio=\"2\" tidegauge=\"4000000000\"/>";
        xml += "</commandcontrol>";
        return xml;
    }();
    return bytes;
}

void ScanOurs(benchmark::State& state)
{
    for (auto _ : state) {
        QDomDocument document;
        cms::ConfigScan scan;
        if (!document.setContent(ScanBytes()) || !scan.fromXml(document) || scan.IncludeList.isEmpty())
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(&scan);
    }
}

void ScanPeer(benchmark::State& state)
{
    for (auto _ : state) {
        QDomDocument document;
        if (!document.setContent(ScanBytes()))
            state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(&document);
    }
}

void CommandControlOurs(benchmark::State& state)
{
    for (auto _ : state) {
        QDomDocument document;
        std::vector<cms::CommandControlCommand> commands;
        if (!document.setContent(CommandBytes()) || !cms::ReadCommandControl(document, commands) ||
            commands.size() != kCount)
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(commands.data());
    }
}

void CommandControlPeer(benchmark::State& state)
{
    for (auto _ : state) {
        QDomDocument document;
        if (!document.setContent(CommandBytes()))
            state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(&document);
    }
}

BENCHMARK(ScanOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(CommandControlOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(CommandControlPeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
