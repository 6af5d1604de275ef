// The worker's notices to its client.
#include "broadcast/lib/worker/ChannelNotices.h"

namespace bc {

ChannelNotices::~ChannelNotices() = default;

void ChannelNotices::Message(int type, const QString& caption, const QString& text)
{
    emit SigMessage(QemCore::MessageDialogHelper(type, caption.toStdString(), text.toStdString(), 1, 0, 0, 0, 0));
}

}  // namespace bc
