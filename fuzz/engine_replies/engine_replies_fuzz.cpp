// Engine replies as they reach the command client: the input is cut at NUL
// bytes into reply messages (a prompt follows them), and every query reads
// them through the line protocol and its own reply parser.
#include "omek/client/OmekClient.h"
#include "testing/engine/ScriptedIo.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> messages = ScriptedReplyMessages(data, size);
    for (int query = 0; query < 11; ++query) {
        OmekClient client;
        client.SetIo(std::make_unique<ScriptedIo>(messages));
        std::int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0;
        std::int64_t l1 = 0, l2 = 0, l3 = 0, l4 = 0, l5 = 0;
        std::uint32_t u[7];
        double levels[16];
        bool valid = false;
        char answer[128];
        std::string text;
        OmekClient::WhoisResult whois;
        switch (query) {
        case 0: client.GetVersions(u[0], u[1], u[2], u[3], u[4], u[5], u[6]); break;
        case 1: client.GetState(a, b, c, d, e, f); break;
        case 2: client.GetRecordInfo(l1, a, b, l2, c, l3, d, e, f); break;
        case 3: client.AudioPeakLevels(levels, a, 16); break;
        case 4: client.GetGlobalBufferZoneSize(l1, l2, l3, l4, l5); break;
        case 5: client.GetPresentTimecode(a, b, valid, "ltc"); break;
        case 6: client.GetVideoIoMode(1, g, h, i); break;
        case 7: client.Whois(-1, whois); break;
        case 8: text = client.GetChannelState(); break;
        case 9: client.GetSyncout(1, a); client.Query("x", answer, sizeof answer); break;
        case 10: client.ShakeHands(text, "list", nullptr); client.GetServiceStatus({}); break;
        }
    }
    return 0;
}
