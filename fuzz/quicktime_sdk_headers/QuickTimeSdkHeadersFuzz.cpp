// The parts of the QuickTime SDK layer and its reader that read outside
// bytes: the movie header walk for edits and durations, the extension chain
// of a video sample description ('fiel', 'pasp', 'colr', 'Rnge'), the
// H.264 sample classification (as length-prefixed and as start-code NAL
// units), saved compression settings (an atom container) and the closing of
// the gaps between a fragmented movie's stored sound samples (a sound track
// whose codec, rate and sample times and sizes the bytes give). The same
// bytes feed all; nothing may read outside them.
#include "omek/quicktime/QTSdkReader.h"
#include "platform/sdk/quicktime/QuickTimeCompression.h"
#include "platform/sdk/quicktime/QuickTimeMoviesInternal.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

template <class T>
T Take(const std::uint8_t*& p, const std::uint8_t* end)
{
    T v{};
    if (std::size_t(end - p) >= sizeof v) {
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
    } else {
        p = end;
    }
    return v;
}

// A sound track of the bytes: codec, rate, channels and frame size, then its
// samples (the first decode time whole, the later ones as steps from the one
// before, each with its size). After the gaps are closed, samples in time
// order stay so, none moved later, and the spans hold them.
void CloseSoundGaps(const std::uint8_t* data, std::size_t size)
{
    static const AVCodecID kCodecs[] = {AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_AAC,
                                        AV_CODEC_ID_MP2, AV_CODEC_ID_OPUS};
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    QTMovieRecord movie;
    movie.format = avformat_alloc_context();
    AVStream* st = movie.format ? avformat_new_stream(movie.format, nullptr) : nullptr;
    if (!st) {
        avformat_free_context(movie.format);
        return;
    }
    const std::uint8_t kind = Take<std::uint8_t>(p, end);
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = kCodecs[kind % (sizeof kCodecs / sizeof kCodecs[0])];
    st->codecpar->sample_rate = Take<std::int32_t>(p, end);
    av_channel_layout_default(&st->codecpar->ch_layout, Take<std::uint8_t>(p, end) % 9);
    st->codecpar->frame_size = (kind & 0x80) ? Take<std::int16_t>(p, end) : 0;
    auto track = std::make_unique<QTTrackRecord>();
    track->movie = &movie;
    track->streamIndex = 0;
    track->type = 0x736F756E;  // 'soun'
    track->timeScale = (kind & 0x40) ? Take<std::int32_t>(p, end) : st->codecpar->sample_rate;
    TimeValue64 time = Take<std::int64_t>(p, end);
    while (end - p >= 8 && track->samples.size() < 4096) {
        QTSampleEntry e;
        e.dts = e.pts = time;
        e.size = Take<std::int32_t>(p, end);
        e.duration = Take<std::int16_t>(p, end);
        time = TimeValue64(std::uint64_t(time) + std::uint64_t(std::int64_t(Take<std::int16_t>(p, end))));
        track->samples.push_back(e);
    }
    std::vector<TimeValue64> before;
    bool ordered = true;
    for (const QTSampleEntry& e : track->samples) {
        ordered = ordered && (before.empty() || e.dts >= before.back());
        before.push_back(e.dts);
    }
    movie.tracks.push_back(std::move(track));
    QtLayer::CloseSoundGaps(&movie);
    const auto& s = movie.tracks.front()->samples;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s[k].dts > before[k] || s[k].pts != s[k].dts)
            __builtin_trap();
        if (ordered && k > 0 && s[k].dts < s[k - 1].dts)
            __builtin_trap();
    }
    avformat_free_context(movie.format);
    movie.format = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QtLayer::MovieHeaderInfo info;
    QtLayer::ParseMovieHeader(data, size, &info);
    for (const QtLayer::EditInfo& e : info.tracks)
        if (e.editCount < 0)
            __builtin_trap();

    // A description handle holds exactly the bytes; its stated size is the
    // first word in native order, as the run time stores it.
    std::vector<std::uint8_t> description(data, data + size);
    if (description.size() >= 4) {
        std::uint32_t stated = 0;
        std::memcpy(&stated, description.data(), 4);
        if (stated & 1)  // half of the inputs state their true size
            stated = std::uint32_t(description.size());
        std::memcpy(description.data(), &stated, 4);
    }
    QemQuickTime::Sdk::QTReader reader;
    QemQuickTime::Sdk::QTReader::OutputStream output;
    reader.ProcessImageDescriptionExtensions(&description, output);
    if (output.mFieldCount < 0 || output.mFieldCount > 255)
        __builtin_trap();

    for (int lengthSize = 0; lengthSize <= 4; ++lengthSize)
        QtLayer::IsOpenGopH264Sample(data, size, lengthSize);

    ComponentInstance sc = nullptr;
    if (OpenADefaultComponent(0x73636469u, 0x696D6167u, &sc) == noErr) {  // 'scdi', 'imag'
        std::vector<std::uint8_t> settings(data, data + size);
        ICMCompressionSessionOptionsRef options = nullptr;
        if (SCSetSettingsFromAtomContainer(sc, &settings) == noErr &&
            SCCopyCompressionSessionOptions(sc, &options) == noErr)
            ICMCompressionSessionOptionsRelease(options);
        CloseComponent(sc);
    }

    CloseSoundGaps(data, size);
    return 0;
}
