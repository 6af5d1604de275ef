// Unpacking a peer's preview answer (Base64 text of a zlib stream of RGBA
// pixels) into a picture, against the same work done directly with
// QByteArray::fromBase64 and zlib's uncompress into a plain buffer.
#include "bench/common/RatioReporter.h"
#include "cms/browser/core/previews/Previews.h"

#include <QDomDocument>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

namespace {

// The element is only a reference into the document's tree, so the document must be kept with it.
// Copies of the document share that tree, which keeps the element valid when an Answer is returned
// by value.
struct Answer {
    QDomDocument document;
    QDomElement preview;
    int width, height;
};

// A picture with gradients and a little noise, so that zlib has work to do.
Answer MakeAnswer(int width, int height)
{
    QByteArray raw(width * height * 4, '\0');
    unsigned seed = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps by definition, and the fixed seed gives the same noise,
            // and so the same packed data, on every run.
            seed = seed * 1103515245u + 12345u;
            char* p = raw.data() + (std::size_t(y) * width + x) * 4;
            p[0] = char(x * 255 / width);
            p[1] = char(y * 255 / height);
            // Adds noise of 0 to 7 to a diagonal ramp. The cast keeps the low eight bits, so the
            // ramp repeats on large pictures: at x = 1000, y = 200 the 600 before noise is stored
            // as 88.
            p[2] = char((x + y) / 2 + ((seed >> 16) & 7));
            p[3] = char(255);
        }
    // compressBound gives the worst-case size, so the output cannot run out of room. compress2
    // then replaces size with the real length, and the resize below cuts the unused tail before
    // encoding.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray packed(int(size), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 6);
    packed.resize(int(size));
    Answer answer{QDomDocument(), QDomElement(), width, height};
    // The x and y attributes carry the width and height of the picture. Base64 text contains no
    // percent sign, so it cannot disturb the numbered placeholders.
    answer.document.setContent(QStringLiteral("<result type=\"preview\"><preview framenr=\"1\" x=\"%1\" y=\"%2\">%3"
                                              "</preview></result>")
                                   .arg(width)
                                   .arg(height)
                                   .arg(QString::fromLatin1(packed.toBase64())));
    answer.preview = answer.document.documentElement().firstChildElement(QStringLiteral("preview"));
    return answer;
}

// The first call builds both answers, whichever index is asked for. The benchmarks call this
// before their loops, so packing is not timed.
const Answer& AnswerOf(int index)
{
    static const Answer small = MakeAnswer(320, 180);
    static const Answer large = MakeAnswer(1920, 1080);
    return index == 0 ? small : large;
}

void PreviewAnswerOurs(benchmark::State& state)
{
    const Answer& answer = AnswerOf(int(state.range(0)));
    for (auto _ : state) {
        // The view is owned by the loop body, so releasing the decoded picture counts in each
        // pass.
        const std::unique_ptr<cms::PreviewBufferView> view = cms::PreviewNetworkLoader::DecodePreview(answer.preview);
        if (!view || view->Width() != answer.width)
            state.SkipWithError("picture not decoded");
        benchmark::DoNotOptimize(view->Pixels());
    }
}

void PreviewAnswerPeer(benchmark::State& state)
{
    const Answer& answer = AnswerOf(int(state.range(0)));
    std::vector<unsigned char> out(std::size_t(answer.width) * answer.height * 4);
    for (auto _ : state) {
        const QByteArray data = QByteArray::fromBase64(answer.preview.text().toLatin1());
        // uncompress reads this as the capacity and overwrites it with the length produced, so it
        // is set again on each pass. For the small picture the capacity is 320 * 180 * 4 = 230,400
        // bytes; a longer result would fail.
        uLongf size = uLongf(out.size());
        if (uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size())) !=
            Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(PreviewAnswerOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(PreviewAnswerPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
