// Preview stream bytes through the viewer decoder's checks: each packet read
// by the stream client (into a buffer it grows to the packet, as the
// receive thread's are) is sorted as the receive thread sorts it, and a
// picture's image header is read and its payload cut as the draw side does;
// raw Y'CbCr pictures then go through the preview converter into a fixed
// buffer, with the sizes the header states; MPEG video parts are cut into
// their pictures, each read and judged by the picture order.
#include "broadcast/lib/preview/MpegPictureOrder.h"
#include "broadcast/lib/preview/PreviewPacket.h"
#include "omek/client/OmekStreamClient.h"
#include "testing/engine/ScriptedIo.h"
#include "omek/io/omek_io.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto io = std::make_unique<ScriptedIo>();
    io->chunk = size > 0 ? 1 + data[0] % 64 : 1;
    io->AddRaw(bytes);
    OmekStreamClient client(std::move(io));
    OmekStreamBuffer buffer;
    if (!buffer.Allocate(0, 80))
        return 0;
    static std::vector<char> picture(1 << 18);
    bc::MpegPictureOrder order;
    std::vector<std::pair<std::int64_t, std::int64_t>> parts;
    for (int packet = 0; packet < 32; ++packet) {
        if (!client.GetNextPacket(buffer, 1 << 20)) {
            if (!client.IsValid())
                break;
            continue;
        }
        if (bc::CheckPacket(buffer) != bc::PacketCheck::Picture)
            continue;
        bc::PreviewPicture p;
        if (!bc::ReadPicture(buffer, p))
            continue;
        volatile char sink = 0;
        if (p.videoSize > 0)
            sink = p.video[p.videoSize - 1];
        if (p.audioBlockCount > 0 && p.audioBlockSize > 0)
            sink = p.audio[static_cast<std::int64_t>(p.audioBlockCount) * p.audioBlockSize - 1];
        (void)sink;
        if (p.format == BufferFormats::YUV422)
            OmekIo::Yuv8_To_Bgra8(picture.data(), static_cast<int>(picture.size()), p.width * 4, p.video, p.videoSize,
                                  OmekIo::GetLinePitch(3, p.width), p.width, p.height, false, 601, 2);
        if (p.format != BufferFormats::MPEG1 && p.format != BufferFormats::MPEG2)
            continue;
        if (bc::OnlyBPictures(p.video, p.videoSize) || (p.width & 1) != 0)
            order.NoteLoss();
        bc::SplitMpegPictures(p.video, p.videoSize, parts);
        for (const auto& part : parts) {
            bc::MpegPictureInfo info;
            bc::ReadMpegPicture(p.video + part.first, part.second, info);
            order.Accept(info);
        }
    }
    return 0;
}
