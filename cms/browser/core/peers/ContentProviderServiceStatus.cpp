// The server-service status query of the content provider: the channel
// client manager asks every peer for its media-engine service this way.
#include "cms/browser/core/peers/ContentProvider.h"

namespace cms {

bool ContentProvider::QueryServiceStatus(const Content& content, const QString& key)
{
    return RequestServiceStatus(content, key);
}

}  // namespace cms
