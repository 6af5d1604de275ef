/*
 * Turns nodes into paths and timecode frames, and converts small texts such as frame rates, flags
 * and XML values. A path is collected from the node upward, and each node's lock is released
 * before its parent is fetched. The timecode function instead reads all it needs under one lock of
 * the content's node. The text functions keep no state and leave their input unchanged.
 */
#include "cms/browser/core/tree/ContentHelper.h"

#include "cms/browser/core/tree/ContentFilter.h"
#include "cms/browser/core/tree/DataNode.h"
#include "qemcore/Timecode.h"

namespace cms {

QString ContentHelper::BuildFilePath(DataNode* node, DataNode* root)
{
    const std::uint32_t category = CategoryOf(node->GetType());
    if (category == NodeCategory::Peer)
        return QLatin1String("");
    // The attributes alone give a virtual content's path; root is not looked at.
    if (category != NodeCategory::Folder) {
        DataNodeLocker locker(node);
        if (node->Info().flags & NodeFlag::Virtual)
            return node->GetAttribute(QStringLiteral("FilePath"), QLatin1String("")) +
                   node->GetAttribute(QStringLiteral("FileName"), QLatin1String(""));
    }
    QString path = QLatin1String("");
    DataNode* stoppedAt = nullptr;
    bool reachedRoot = false;
    for (DataNode* current = node; current;) {
        {
            DataNodeLocker locker(current);
            const std::uint32_t currentCategory = CategoryOf(current->GetType());
            if (currentCategory == NodeCategory::Root || currentCategory == NodeCategory::Peer) {
                stoppedAt = current;
                break;
            }
            // The separator goes in front of what is collected so far. Content c in folder b in
            // folder a grows as c, b/c, a/b/c; asked for folder b, path starts as b/ and ends as
            // a/b/.
            if (!path.isEmpty() || currentCategory == NodeCategory::Folder)
                path.prepend(QLatin1Char('/'));
            path.prepend(current->Info().displayName);
        }
        // AcceptAll with AcceptNone yields the direct parent. When that parent is root, the result
        // is the null pointer and reachedRoot is set, so root's own name stays out of the path.
        // The lock on current must be gone by now, since FetchParent locks the parent.
        current = DataNodeFetcher::FetchParent(current, ContentFilter::AcceptAll, ContentFilter::AcceptNone, root,
                                               &reachedRoot);
    }
    if (!root || stoppedAt == root || reachedRoot)
        return path;
    Log::Write(QStringLiteral("ContentHelper::BuildFilePath(): pFrom not NULL but not found!"), QStringLiteral("quildo"),
               LogLevel::Warning);
    return QString();
}

QString ContentHelper::BuildEssencePath(DataNode* node, DataNode* root)
{
    {
        DataNodeLocker locker(node);
        if (node->Info().flags & NodeFlag::Project)
            return node->GetAttribute(QStringLiteral("EssencePath"));
    }
    // The block above has given up the lock, which must not be held on entry here.
    return BuildFilePath(node, root);
}

std::uint64_t ContentHelper::GetTimecodeFrame(const Content& content, std::uint64_t offset, int* rateOut,
                                              bool* dropOut)
{
    // rateOut and dropOut stay untouched for the null content, so a caller that reads them sets
    // them beforehand.
    if (content.IsNull())
        return 0;
    DataNode* node = content.GetNode();
    DataNodeLocker locker(node);
    const std::uint32_t type = node->GetType();
    // TcFrameRate wins over FrameRate. Audio without either is counted at 29.97, code 29970; other
    // types without a readable rate get code 0.
    QString rateText = node->GetAttribute(QStringLiteral("TcFrameRate"),
                                          node->GetAttribute(QStringLiteral("FrameRate"), QLatin1String("")));
    if (rateText.isEmpty() && IsAudioType(type))
        rateText = QStringLiteral("29.97");
    const int rate = frameRateCode(rateText);
    const bool drop = node->GetAttribute(QStringLiteral("DropFrame"), QStringLiteral("0")).toInt() != 0;
    if (rateOut)
        *rateOut = rate;
    if (dropOut)
        *dropOut = drop;

    if (IsVideoLikeType(type)) {
        const QString firstTc = node->GetAttribute(QStringLiteral("FirstTc"), QLatin1String(""));
        const std::uint32_t firstFrame = node->GetAttribute(QStringLiteral("FirstFrame"), QStringLiteral("0")).toUInt();
        if (firstTc.isEmpty())
            return offset;
        const std::int64_t tcFrames = QemCore::TimecodeStringToFrames(firstTc, rate, drop);
        if (tcFrames < 0) {
            // A timecode the peer sent that does not read at the content's
            // rate: the frame is counted from the start of the content.
            Log::Write(QStringLiteral("ContentHelper::GetTimecodeFrame(): first timecode '%1' at rate '%2' of '%3' "
                                      "is not valid, using the offset.")
                           .arg(firstTc, rateText, node->Info().name),
                       QStringLiteral("quildo"), LogLevel::Warning);
            return offset;
        }
        // offset uses the same numbering as FirstFrame: a first timecode worth 90000 frames,
        // FirstFrame 100 and offset 110 give 90010.
        return static_cast<std::uint64_t>(tcFrames) + offset - firstFrame;
    }
    if (IsAudioType(type)) {
        const int sampleRate = node->GetAttribute(QStringLiteral("AudioSamplerate"), QStringLiteral("0")).toInt();
        // Also keeps a negative rate from reaching the unsigned cast below.
        if (sampleRate <= 0)
            return offset;
        const std::uint64_t reference =
            node->GetAttribute(QStringLiteral("AudioTimeReference"), QStringLiteral("0")).toULongLong();
        return reference + QemCore::SamplesToFrames(offset, static_cast<std::uint32_t>(sampleRate), rate);
    }
    return offset;
}

QString escapeXml(const QString& text)
{
    QString out = text;
    // The ampersand goes first: the other replacements bring in ampersands that would otherwise be
    // escaped a second time. Text that is already escaped is not recognised and gains another
    // layer.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return out;
}

QString escapeAmpersand(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    return out;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

bool isTrueText(const QString& text)
{
    return text == QLatin1String("1");
}

QString bracketed(const QString& text)
{
    return QLatin1Char('[') + text + QLatin1Char(']');
}

QStringList splitPath(const QString& path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The empty first part marks an absolute path: /a//b gives an empty part, a and b, while a/b/
    // gives just a and b.
    if (path.startsWith(QLatin1Char('/')))
        parts.prepend(QString());
    return parts;
}

int frameRateCode(const QString& text)
{
    bool ok = false;
    const double x = text.toDouble(&ok);
    if (!ok)
        return 0;
    struct Range {
        double low, high;
        int code;
    };
    // Spellings of one rate share a code: 23.976 and 23.98 both give 23976.
    static const Range ranges[] = {{23.95, 23.99, 23976}, {29.95, 29.99, 29970}, {59.92, 59.96, 59940}};
    static const int exact[] = {24, 25, 30, 48, 50, 60, 72};
    // The ranges are open and hold no whole number, so the order of the
    // two tables does not matter.
    for (const Range& range : ranges)
        if (x > range.low && x < range.high)
            return range.code;
    for (const int fps : exact)
        if (x == fps)
            return fps * 1000;
    return 0;
}

}  // namespace cms
