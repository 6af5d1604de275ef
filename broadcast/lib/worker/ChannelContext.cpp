// The shared context of a channel worker's areas: its construction and the
// mode word as the areas read it.
#include "broadcast/lib/worker/ChannelContext.h"

#include <QMutexLocker>
#include <QThread>

namespace bc {

namespace {

// Of a pair, the second bit wins; the first is set when the second is clear.
Mode_t ResolvePair(Mode_t mode, Mode_t first, Mode_t second)
{
    return (mode & second) ? (mode & ~first) : (mode | first);
}

}  // namespace

ChannelContext::ChannelContext(const cms::OmekServerServiceStatus& serverStatus, DecoderThread* decoder)
    : sleep([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }),
      omek(nullptr, decoder),
      server(serverStatus),
      playlist(Playlist::DefaultReserve, QString())
{
}

Mode_t ChannelContext::EffectiveMode(Mode_t mode)
{
    using namespace ChannelMode;
    if (mode & Ingest)
        mode &= ~(PlayOut | Transcode);
    else
        mode |= PlayOut;
    mode = ResolvePair(mode, Master, Slave);
    mode = ResolvePair(mode, OstrelControl, VtrControl);
    mode = ResolvePair(mode, Manual, AutoEdit);
    mode = ResolvePair(mode, Insert, Assemble);
    mode = ResolvePair(mode, Clip, List);
    return mode;
}

Mode_t ChannelContext::Mode() const
{
    QMutexLocker lock(&mutex);
    return EffectiveMode(settings.mMode);
}

void ChannelContext::Sleep(int ms) const
{
    if (sleep)
        sleep(ms);
}

}  // namespace bc
