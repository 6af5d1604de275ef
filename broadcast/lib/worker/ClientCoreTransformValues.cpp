// Option values of the transform jobs: the destination name and options of
// a transwrap request (several destinations travel as one escaped list) and
// the frame replace segments of a playlist.
#include "broadcast/lib/worker/ClientCore.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/Microseconds.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <QDate>
#include <QMutexLocker>

#include <algorithm>

namespace bc {

namespace {

// Turns transform requests into the option text the engine reads. BuildTranswrappingValues picks
// one of three forms by the number of destinations, and packs several into one list value in which
// each entry repeats the common options. BuildFrameReplaceSegments walks the playlist under the
// context mutex and gives each replaced item its place on the joined timeline. Encoding failures
// are logged and the build goes on, so the caller gets values in every case.
void TrigraphLog(const char* text)
{
    ::QemCore::Log(QemCore::LogWarning, 0, "Trigraph encoding", text, __FILE__, __LINE__,
                   "bc::ClientCore::BuildTranswrappingValues", 0);
}

}  // namespace

// With names {a, b} and common options "x=1", the options become
// "x=1,multi_destination=1,multi_destination_list=" plus a list of two entries, each ending in
// ",x=1".
void ClientCore::BuildTranswrappingValues(QString& name, QString& options, const QStringList& names,
                                          const QString& commonOptions)
{
    if (names.isEmpty()) {
        name.clear();
        options.clear();
        return;
    }
    // A single destination travels as it is: no escaping, and no list in the options.
    if (names.size() == 1) {
        name = names.front();
        options = commonOptions;
        return;
    }
    // The joint name is date, microsecond count and first destination, so that two requests with
    // the same destinations get different names.
    name = QDate::currentDate().toString(Qt::ISODate) + QString::number(QemCore::GetMicroseconds()) + names.front();
    const std::string common = commonOptions.toUtf8().toStdString();
    std::vector<std::string> elements;
    elements.reserve(static_cast<size_t>(names.size()));
    for (const QString& destination : names) {
        const QByteArray utf8 = destination.toUtf8();
        std::string escaped;
        // A destination that cannot be escaped is left out; the others still go into the list.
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
    options = commonOptions + QStringLiteral(",multi_destination=1,multi_destination_list=") +
              QString::fromStdString(list);
}

// An item from 10 to 60 without replacement, then one of length 25 with no points set (both -1)
// and replace type 2, give the single segment "start=50,count=25,essence=2".
std::vector<std::string> ClientCore::BuildFrameReplaceSegments() const
{
    QMutexLocker lock(&mCtx.mutex);
    std::vector<std::string> segments;
    std::int64_t position = 0;
    for (int i = 0; i < mCtx.playlist.GetCount(); ++i) {
        const ClipParameter* item = mCtx.playlist.GetItem(i);
        if (!item)
            continue;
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
        // Items without replacement move the position too, as later starts count from the head of
        // the playlist.
        position += count;
    }
    return segments;
}

}  // namespace bc
