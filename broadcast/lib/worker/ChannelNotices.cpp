// The worker's notices to its client.
#include "broadcast/lib/worker/ChannelNotices.h"

namespace bc {

ChannelNotices::~ChannelNotices() = default;

void ChannelNotices::Message(int type, const QString& caption, const QString& text)
{
    emit SigMessage(QemCore::MessageDialogHelper(type, caption.toStdString(), text.toStdString(), 1, 0, 0, 0, 0));
}

void ChannelNotices::ConnectToStateNotices(const QObject* context, const std::function<void()>& publish)
{
#define BC_NOTICE_CONNECT_PUBLISH(signal, params, target, relay) \
    connect(this, &ChannelNotices::signal, context, publish, Qt::DirectConnection);
    BC_CHANNEL_STATE_NOTICES(BC_NOTICE_CONNECT_PUBLISH)
#undef BC_NOTICE_CONNECT_PUBLISH
    connect(this, QOverload<>::of(&ChannelNotices::SigRecordFinished), context, publish, Qt::DirectConnection);
    connect(this, QOverload<bc::ClipParameter>::of(&ChannelNotices::SigRecordFinished), context, publish,
            Qt::DirectConnection);
    connect(this, QOverload<QVector<int>>::of(&ChannelNotices::SigDropsDuringRecordOccured), context, publish,
            Qt::DirectConnection);
    connect(this, QOverload<bc::ClipParameter>::of(&ChannelNotices::SigDropsDuringRecordOccured), context, publish,
            Qt::DirectConnection);
}

}  // namespace bc
