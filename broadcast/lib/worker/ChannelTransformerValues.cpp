// Option values of the transform jobs: the destination name and options of
// a transwrap request (several destinations travel as one escaped list), the
// frame replace segments of a playlist and the engine's throttle of a
// transwrap job.
#include "broadcast/lib/worker/ChannelTransformer.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "platform/qemlog/QemLog.h"
#include "qemcore/Microseconds.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <QDate>

#include <algorithm>

namespace bc {

namespace {

// Turns destinations, playlist entries and pixel types into the option values that transform jobs
// carry. The two static functions work from their arguments alone, while the segment builder reads
// the channel's playlist and leaves it unchanged. No function returns an error: names that cannot
// be escaped and unlisted pixel types show up only as log warnings.
void TrigraphLog(const char* text)
{
    ::QemCore::Log(QemCore::LogWarning, 0, "Trigraph encoding", text, __FILE__, __LINE__,
                   "bc::ClientCore::BuildTranswrappingValues", 0);
}

}  // namespace

// Both name and options are overwritten in every case, and an empty list of names clears them. A
// single name passes through unescaped, with the common options unchanged.
void ChannelTransformer::BuildTranswrappingValues(QString& name, QString& options, const QStringList& names,
                                          const QString& commonOptions)
{
    if (names.isEmpty()) {
        name.clear();
        options.clear();
        return;
    }
    if (names.size() == 1) {
        name = names.front();
        options = commonOptions;
        return;
    }
    // Several destinations share one request name, joined without separators from the ISO date, a
    // microsecond count and the first destination.
    name = QDate::currentDate().toString(Qt::ISODate) + QString::number(QemCore::GetMicroseconds()) + names.front();
    const std::string common = commonOptions.toUtf8().toStdString();
    std::vector<std::string> elements;
    elements.reserve(static_cast<size_t>(names.size()));
    for (const QString& destination : names) {
        const QByteArray utf8 = destination.toUtf8();
        std::string escaped;
        // A name that cannot be escaped is logged and left out; the remaining destinations keep
        // their order.
        if (!QemCore::ToTrigraph(escaped, utf8.constData(), static_cast<size_t>(utf8.size()))) {
            TrigraphLog("Failed to trigraph clipname");
            continue;
        }
        elements.push_back("name=" + escaped + ",use_avatar=1,avatar_type=4," + common);
    }
    std::string list;
    if (elements.empty()) {
        list = "[]";
    } else if (!OmekCreateOptionValueTri(list, elements)) {
        TrigraphLog("Failed to create trigraphed cliplist");
    }
    // The common options appear once for the request and again inside each list element.
    options = commonOptions + QStringLiteral(",multi_destination=1,multi_destination_list=") +
              QString::fromStdString(list);
}

std::vector<std::string> ChannelTransformer::BuildFrameReplaceSegments() const
{
    std::vector<std::string> segments;
    std::int64_t position = 0;
    for (int i = 0; i < mCtx.playlist.GetCount(); ++i) {
        const ClipParameter* item = mCtx.playlist.GetItem(i);
        if (!item)
            continue;
        // A negative in point counts as 0, and a negative out point falls back to the clip length,
        // itself held at 0 or above. The out point is exclusive: in -1 and out 100 give 100
        // frames.
        const std::int64_t in = std::max<std::int64_t>(item->mVideoInpoint, 0);
        const std::int64_t out = item->mVideoOutpoint >= 0 ? item->mVideoOutpoint
                                                           : std::max<std::int64_t>(item->GetLength(true), 0);
        const std::int64_t count = out - in;
        if (item->mReplaceType != 0)
            segments.push_back(QStringLiteral("start=%1,count=%2,essence=%3")
                                   .arg(position)
                                   .arg(count)
                                   .arg(item->mReplaceType)
                                   .toStdString());
        // Entries without a replace type advance the position too, so later starts stay on the
        // playlist's timeline. After a plain entry of 100 frames, a replace entry from 10 to 60
        // yields start=100,count=50.
        position += count;
    }
    return segments;
}

void ChannelTransformer::GetTransWrappingThrottle(int pixelType, int& fps, long long& bps)
{
    bps = 0;
    switch (pixelType) {
    case 44: case 45: case 47: case 59: case 164: case 165:
    case 96: case 97: case 98: case 102: case 103: case 104: case 105: case 106: case 121:
    case 127: case 142:
        fps = 60;
        return;
    case 99: case 100:
        fps = 80;
        return;
    case 101: case 122: case 123: case 124: case 189:
        fps = 120;
        return;
    case 128: case 188:
        fps = 180;
        return;
    case 129: case 133: case 187:
        fps = 240;
        return;
    case 143:
        fps = 71;
        return;
    case 168:
        fps = 30;
        return;
    case 186:
        fps = 200;
        return;
    default:
        break;
    }
    // Reached only by unlisted types: type 44 gets 60 silently, type 7 gets 60 with a warning.
    fps = 60;
    const QString text = QStringLiteral("GetTransWrappingThrottle() called with pixel type %1, fps set to default (%2)!")
                             .arg(pixelType)
                             .arg(60);
    CLIENTCORE_LOG(QemCore::LogWarning, 0, text.toUtf8().constData(), "bc::ClientCore::GetTransWrappingThrottle");
}

}  // namespace bc
