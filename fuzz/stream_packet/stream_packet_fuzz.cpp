// Preview stream bytes as they reach the stream client: packets are read
// from them into a ring buffer one after the other (every other one into a
// buffer grown to the packet, as the viewer's receive thread grows its),
// and each packet's header fields are read and its payload cut into video
// and audio blocks. The first input byte also drives the answer parser of
// the stream request.
#include "omek/client/OmekStreamClient.h"
#include "testing/engine/ScriptedIo.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    OmekStreamInfo info;
    OmekParseStreamAnswer(bytes.c_str(), info);

    auto io = std::make_unique<ScriptedIo>();
    io->chunk = size > 0 ? 1 + data[0] % 64 : 1;
    io->AddRaw(bytes);
    OmekStreamClient client(std::move(io));
    OmekStreamBuffer buffer;
    if (!buffer.Allocate(8192, 80))
        return 0;
    for (int packet = 0; packet < 64; ++packet) {
        if (!client.GetNextPacket(buffer, packet % 2 == 1 ? 1 << 20 : 0)) {
            if (!client.IsValid())
                break;
            continue;
        }
        OmekStreamPacketFields fields;
        OmekStreamPayload payload;
        if (OmekReadPacketFields(buffer, fields) && OmekSplitPacketPayload(buffer, fields, payload)) {
            volatile char sink = 0;
            if (payload.videoSize > 0)
                sink = payload.video[payload.videoSize - 1];
            if (payload.audioBlockCount > 0 && payload.audioBlockSize > 0)
                sink = payload.audio[payload.audioBlockCount * payload.audioBlockSize - 1];
            (void)sink;
        }
    }
    return 0;
}
