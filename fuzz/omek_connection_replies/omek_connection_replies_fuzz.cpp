// Engine answers as the channel's command layer parses them: the input is
// cut at NUL bytes into reply messages (a prompt follows them), and each
// parsing operation of bc::OmekConnection reads them through its engine
// client: the "<key> <number>" queries, the VTR status and raw reply, the
// record information, the path check, the prefix count and the clip query
// of video and audio. The answer reader is also given the whole input.
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/engine/OmekAnswer.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "omek/client/OmekClient.h"
#include "testing/engine/ScriptedIo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The layer with the engine client of each operation put in its place.
struct ScriptedConnection : bc::OmekConnection {
    using bc::OmekConnection::mpOmekClient;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::int32_t value = 0;
    bc::ParseAnswerValue(reinterpret_cast<const char*>(data), size, "index", value);
    const std::vector<std::string> messages = ScriptedReplyMessages(data, size);
    // One layer for every input (its flow playlist reserves room for a long
    // list); each operation gets an engine client of its own.
    static ScriptedConnection omek;
    for (int operation = 0; operation < 14; ++operation) {
        auto client = std::make_unique<OmekClient>();
        client->SetIo(std::make_unique<ScriptedIo>(messages));
        omek.mpOmekClient = std::move(client);
        int a = 0, b = 0, c = 0;
        long long x = 0, y = 0, z = 0;
        Omek::Huge used = 0, free = 0;
        unsigned status[16];
        char tc[12] = {}, ub[12] = {};
        bc::ClipParameter clip;
        clip.mVideoNames = QStringList{"/media/clip_%04d.dpx"};
        clip.mAudioNames = QStringList{"/media/clip.wav"};
        switch (operation) {
        case 0: omek.GetRaster(0); break;
        case 1: omek.GetDetectedInputRaster(a); break;
        case 2: omek.GetAudioPresent(a, b); break;
        case 3: omek.RS422GetId(); break;
        case 4: omek.GetSlaveRecPreset(a); break;
        case 5: omek.GetVideoSyncLocked(); break;
        case 6: omek.RS422GetStatus(status, 16, tc, ub); break;
        case 7: omek.RS422GetTimecode(tc, ub); break;
        case 8: omek.VtrRawCommand(0x201); break;
        case 9: omek.GetRecordInfo(x, a, b, y, c, z, a); break;
        case 10: omek.CheckVolumeSize(used, free, "/media", "MXF"); break;
        case 11: omek.CountFilesWithPrefix("clip_%04d.dpx", "DPX", a); break;
        case 12: omek.ClipQuery(clip, false, false); break;
        case 13: omek.ClipQuery(clip, true, true); break;
        }
        // Without its client the layer ends without the disconnect's waits.
        omek.mpOmekClient.reset();
    }
    return 0;
}
