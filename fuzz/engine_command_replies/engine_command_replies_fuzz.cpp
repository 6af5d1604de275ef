// Engine replies to the playout, flow, VTR, JPEG 2000, timeline, list,
// path-check, clip-scan, chunk-read and transwrapping requests as they reach
// the command client: the input is cut at NUL bytes into reply messages (a
// prompt follows them), and each request reads them through the line
// protocol and its own reply parser.
#include "omek/client/OmekClient.h"
#include "testing/engine/ScriptedIo.h"
#include "omek/io/OmekFileFormat.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> messages = ScriptedReplyMessages(data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    QemCore::BasicTimeCode timecode;
    OmekClient::ProcessTimeCode(timecode, text.c_str(), static_cast<int>(text.size()));

    for (int query = 0; query < 16; ++query) {
        OmekClient client;
        client.SetIo(std::make_unique<ScriptedIo>(messages));
        OmekTlParameters timeline;
        OmekTlRequest request;
        request.audioRecordPeakMeterBeforeMixer = (size & 1) != 0;
        QemCore::RasterList rasters;
        std::list<Omek::OmekLogMsgFiFo> drops;
        OmekFileFormat* format = nullptr;
        bool a = false, b = false, c = false;
        std::int64_t used = 0, free = 0, frames = 0, bytes = 0;
        std::int32_t value = 0, status[16];
        char tc[12], ub[12];
        unsigned char raw[16];
        const unsigned char command[] = {32, 0};
        int count = 0;
        std::string reply;
        OmekFlowUid uid;
        std::vector<std::int64_t> drops64;
        std::vector<double> fullness;
        char chunk[4096];
        switch (query) {
        case 0: client.GetTlParameters(timeline, request); break;
        case 1: client.GetRasterList(rasters); break;
        case 2: client.GetDropList(drops); break;
        case 3:
            client.GetFileFormatList(false);
            for (unsigned i = 0; client.GetFileFormatAtIndex(i, format); ++i) {
                volatile int pixels = format->pixelTypeCount;
                (void)pixels;
            }
            break;
        case 4: client.CheckPath(a, b, c, used, free, "/x", true, false, true, "mxf", ",o=1"); break;
        case 5: client.GetFrameDiskSize("uyvy", 16, 16, nullptr); break;
        case 6: client.ScanClip("clip", nullptr, reply); break;
        case 7: client.RS422GetTimecode(tc, ub); break;
        case 8: client.RS422GetStatus(status, 16, tc, ub); break;
        case 9: client.VtrRaw(raw, count, sizeof raw, command, 2); break;
        case 10: client.GetRs422InterfaceBoardVersion(value); break;
        case 11: client.GetJp2kStatus(value); break;
        case 12: client.AddClip(uid, 1, "clip", "in=1", Omek::EssenceTypeVideo); break;
        case 13: client.InsertClip(uid, 1, 2, nullptr, Omek::EssenceTypeVideo); break;
        case 14: client.GetTransWrappingStatus(frames, bytes, a, b, value, drops64, fullness); break;
        case 15: client.FileRead(count, chunk, sizeof chunk, 0, sizeof chunk); break;
        }
    }
    return 0;
}
