// The encoder presets' XML form and option string against their public
// peers on the same data: writing and reading an MPEG-2 preset (toXml into a
// fresh document, serialising, parsing, fromXml) against a plain
// QDomDocument parse and save of the same bytes; the option string against
// ToTrigraph alone over the same values, joined by hand. Ours and the peer
// run interleaved and compare CPU time; the labelled peer/ours ratios follow
// the table.

#include "bench/common/RatioReporter.h"
#include "models/CodecConfigMPEG2.h"
#include "qemcore/Trigraph.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDomDocument>

#include <string>
#include <utility>
#include <vector>

namespace {

QemCore::CodecConfigMPEG2 Preset()
{
    QemCore::CodecConfigMPEG2 config;
    config.SetPresetIndex(2);
    return config;
}

QByteArray PresetBytes()
{
    QDomDocument document;
    QDomElement codec = document.createElement("codec");
    document.appendChild(codec);
    Preset().toXml(codec);
    return document.toByteArray(-1);
}

void XmlOurs(benchmark::State& state)
{
    const QemCore::CodecConfigMPEG2 config = Preset();
    for (auto _ : state) {
        QDomDocument document;
        QDomElement codec = document.createElement("codec");
        document.appendChild(codec);
        config.toXml(codec);
        const QByteArray bytes = document.toByteArray(-1);
        QDomDocument read;
        read.setContent(bytes);
        QemCore::CodecConfigMPEG2 back;
        back.fromXml(read.documentElement(), nullptr);
        benchmark::DoNotOptimize(back.GetOptions().size());
    }
}

void XmlPeer(benchmark::State& state)
{
    const QByteArray bytes = PresetBytes();
    for (auto _ : state) {
        QDomDocument read;
        read.setContent(bytes);
        const QByteArray saved = read.toByteArray(-1);
        benchmark::DoNotOptimize(saved.size());
    }
}

void OptionStringOurs(benchmark::State& state)
{
    const QemCore::CodecConfigMPEG2 config = Preset();
    for (auto _ : state) {
        const QByteArray text = config.GetOptionString();
        benchmark::DoNotOptimize(text.size());
    }
}

void OptionStringPeer(benchmark::State& state)
{
    // The same keys and UTF-8 values, escaped by ToTrigraph and joined.
    std::vector<std::pair<std::string, std::string>> values;
    const QemCore::CodecConfigMPEG2 config = Preset();
    for (auto it = config.GetOptions().constBegin(); it != config.GetOptions().constEnd(); ++it)
        values.emplace_back(it.key().toStdString(), it.value().toStdString());
    for (auto _ : state) {
        std::string text;
        std::string escaped;
        for (const auto& [key, value] : values) {
            QemCore::ToTrigraph(escaped, value);
            text += key;
            text += '=';
            text += escaped;
            text += ',';
        }
        if (!text.empty())
            text.pop_back();
        benchmark::DoNotOptimize(text.size());
    }
}

BENCHMARK(XmlOurs);
BENCHMARK(XmlPeer);
BENCHMARK(OptionStringOurs);
BENCHMARK(OptionStringPeer);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
