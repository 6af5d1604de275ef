// One MOS message as the NCS sends it: the first byte sets the channel's
// state (bit 0: playing, bit 1: the running order is on air, bit 2: the
// message is an answer on the device's own connection), the rest is the
// message. Whatever it holds, the handlers end, the user playlist and the
// entry names of the playlist list stay sound, and nothing but a running
// order is touched.
#include "broadcast/lib/mos/MOSInterface.h"
#include "testing/common/TestSupport.h"
#include "testing/mos/MosTestChannel.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QSet>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qemtest::UsePrivateUserAppData();
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    QDomDocument message;
    if (!message.setContent(QByteArray(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1))))
        return 0;

    qemtest::MosTestChannel channel;
    const bc::Playlist user(bc::Playlist::DefaultReserve, QStringLiteral("News"));
    channel.list << qemtest::MosTestChannel::Entry{QStringLiteral("News"), user};
    channel.list << qemtest::MosTestChannel::Entry{
        QStringLiteral("Show"),
        qemtest::RunningOrder("RO1", "Show", {{"S1", "I1"}, {"S1", "I2"}, {"S2", "I3"}, {"S3", "I4"}})};
    channel.running = data[0] & 1;
    if (data[0] & 2)
        channel.channelPlaylist = channel.list[1].playlist;
    channel.currentClip = 1;
    {
        bc::MOSInterface device(&channel);
        device.setParent(nullptr);
        if (data[0] & 4)
            device.SlotMOSClientReceiveResponse(message);
        else
            device.SlotMOSServerReceiveRequest(message);
    }
    if (channel.list.isEmpty() || channel.list[0].name != QLatin1String("News") ||
        channel.list[0].playlist.GetCount() != 0 || !channel.list[0].playlist.GetRunningOrderId().isEmpty())
        __builtin_trap();
    QSet<QString> names;
    for (const auto& entry : channel.list)
        names.insert(entry.name);
    if (names.size() != channel.list.size())
        __builtin_trap();
    return 0;
}
