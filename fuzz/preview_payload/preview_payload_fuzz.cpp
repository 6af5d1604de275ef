// Preview packets after the stream client has read and split them: the
// video part of an MPEG packet is decoded as the viewer's decoder thread
// does (elementary MPEG-2 video to BGRA, flushed per packet) and each audio
// block goes to its MPEG audio decoder; a raw picture is checked against
// its dimensions. The input is the packet stream itself.
#include "omek/codec/OmekMpegStreamIn.h"
#include "omek/client/OmekStreamClient.h"
#include "testing/engine/ScriptedIo.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto io = std::make_unique<ScriptedIo>();
    io->AddRaw(std::string(reinterpret_cast<const char*>(data), size));
    OmekStreamClient client(std::move(io));
    OmekStreamBuffer buffer;
    if (!buffer.Allocate(1 << 20, 80))
        return 0;

    OmekMpegStreamIn input;
    std::vector<std::uint8_t> picture;
    bool configured = false;
    for (int packet = 0; packet < 8 && client.GetNextPacket(buffer); ++packet) {
        OmekStreamPacketFields fields;
        OmekStreamPayload payload;
        if (!OmekReadPacketFields(buffer, fields) || fields.type != 3 ||
            !OmekSplitPacketPayload(buffer, fields, payload))
            continue;
        if (fields.streamFormat == 2) {
            // A raw picture fills the whole payload: 2 bytes per pixel
            // (counted in 64 bits: 2 * 65535 * 65535 passes an int).
            volatile bool fits = payload.videoSize >= 2 * std::int64_t{fields.width} * fields.height;
            (void)fits;
            continue;
        }
        if (fields.streamFormat != 7 && fields.streamFormat != 8)
            continue;
        if (!configured) {
            configured = true;
            if (!input.Init(fields.streamFormat == 8 ? 2 : 1, false) ||
                !input.AddVideoOut(
                    0,
                    [&](int, int width, int height, const OmekMpegStreamIn::GetFrame& getFrame) {
                        if (width > 0 && height > 0 && width <= 4096 && height <= 4096) {
                            picture.resize(static_cast<size_t>(width) * height * 4);
                            getFrame(picture.data(), static_cast<int>(picture.size()));
                        }
                    },
                    OmekMpegStreamIn::PixelBGRA))
                return 0;
            for (int i = 0; i < 8; ++i)
                input.AddAudioOut(i);
        }
        if (payload.videoSize > 0)
            input.PutUnmuxedVideoData(0, fields.width, fields.height,
                                      reinterpret_cast<const std::uint8_t*>(payload.video), payload.videoSize, true);
        std::vector<std::uint8_t> samples(1 << 16);
        for (int i = 0; i < payload.audioBlockCount && i < 8; ++i) {
            int written = 0;
            input.PutUnmuxedAudioData(
                i, samples.data(), static_cast<int>(samples.size()), written,
                reinterpret_cast<const std::uint8_t*>(payload.audio) + static_cast<size_t>(i) * payload.audioBlockSize,
                payload.audioBlockSize);
        }
    }
    input.Stop();
    return 0;
}
