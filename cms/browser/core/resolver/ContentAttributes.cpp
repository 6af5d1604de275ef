// The attributes of a listed content node: the peer's clip metadata, and
// the display forms derived from it (sizes, time stamps, screen size and
// aspect ratios, field mode, range, resolution, duration and timecodes), with
// the player's position and in and out points kept within a changed range.
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "qemcore/Timecode.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>

namespace cms {

namespace {

// The format must take exactly one double. The result is limited to 63 characters; anything longer
// is cut by snprintf, not written past the buffer.
QString Printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

// A kind matches only when all of its bits are set in the type, so sharing a single bit with one
// of them isn't enough.
bool IsFrameBased(std::uint32_t type)
{
    for (const std::uint32_t kind : {NodeType::Video, NodeType::Still, NodeType::Container})
        if ((type & kind) == kind)
            return true;
    return false;
}

// Empty, negative or otherwise unreadable text counts as 0, so callers can calculate without
// checking first.
quint64 Unsigned(const QString& text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? value : 0;
}

// Divides by 1024 as long as the value is larger than that, so 1536 becomes 1.50 KiB while exactly
// 1024 stays 1024.00 Byte. The blank at the start of the unit table lets the number of divisions
// serve directly as the index, up to 8. Text that isn't a number reads as 0.00 Byte.
QString SizeText(const QString& bytes)
{
    double size = bytes.toDouble();
    int divisions = 0;
    while (size > 1024.0) {
        size /= 1024.0;
        ++divisions;
    }
    static const char units[] = " KMGTPEZY";
    QString unit;
    if (divisions == 0)
        unit = QStringLiteral("Byte");
    else if (divisions <= 8)
        unit = QString(QLatin1Char(units[divisions])) + QStringLiteral("iB");
    else
        unit = QStringLiteral("???");
    return Printed("%.2f", size) + QLatin1Char(' ') + unit;
}

// Expects digits without separators and pads them on the left to eight, so 1000000 becomes
// 01:00:00:00 and 123 becomes 00:00:01:23. The insert positions 5 and 8 already count the colons
// placed before them.
QString TimecodeText(QString text)
{
    while (text.size() < 8)
        text.prepend(QLatin1Char('0'));
    for (const int at : {2, 5, 8})
        text.insert(at, QLatin1Char(':'));
    return text;
}

}  // namespace

// Looks at direct children only. When a name occurs twice the later value replaces the earlier
// one, which the conversion of version 1.1 answers makes use of.
QHash<QString, QString> ParseMetaValues(const QDomElement& object)
{
    QHash<QString, QString> values;
    for (QDomElement meta = object.firstChildElement(QStringLiteral("meta")); !meta.isNull();
         meta = meta.nextSiblingElement(QStringLiteral("meta")))
        values.insert(meta.attribute(QStringLiteral("name")), meta.attribute(QStringLiteral("value")));
    return values;
}

// The entries are allocated here and belong to the caller, who must delete them or pass them on.
// Essence elements come first, then links; only the former can be marked missing, so links don't
// influence the flag returned.
QList<EssenceEntry*> ParseEssences(const QDomElement& object, bool& anyMissing)
{
    anyMissing = false;
    QList<EssenceEntry*> entries;
    for (QDomElement e = object.firstChildElement(QStringLiteral("essence")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("essence"))) {
        auto* entry = new EssenceEntry;
        entry->missing = e.attribute(QStringLiteral("missing"), QStringLiteral("0")) == QLatin1String("1");
        entry->path = e.attribute(QStringLiteral("name"));
        // Without a slash lastIndexOf gives -1, and the whole path is taken as the file name.
        entry->fileName = entry->path.mid(entry->path.lastIndexOf(QLatin1Char('/')) + 1);
        entry->type = e.attribute(QStringLiteral("type"));
        entry->properties.insert(QStringLiteral("serial"), e.attribute(QStringLiteral("serial")));
        anyMissing = anyMissing || entry->missing;
        entries << entry;
    }
    for (QDomElement e = object.firstChildElement(QStringLiteral("link")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("link"))) {
        auto* entry = new EssenceEntry;
        entry->path = e.attribute(QStringLiteral("path"));
        entry->fileName = e.attribute(QStringLiteral("id"));
        entry->type = e.attribute(QStringLiteral("type")).toLower();
        entries << entry;
    }
    return entries;
}

// Replaces the node's attributes with the peer's metadata and derives the display forms from them.
// The XML is parsed before the lock is taken; from then on the node stays locked until the end, so
// other holders of the lock don't see a half-updated node. The parsed essences pass into the
// node's ownership.
void SetContentAttributes(const Content& parent, const QDomElement& object, const Content& node)
{
    Q_UNUSED(parent);
    bool anyMissing = false;
    QList<EssenceEntry*> essences = ParseEssences(object, anyMissing);
    QHash<QString, QString> meta = ParseMetaValues(object);

    DataNodeLocker lock(node.GetNode());
    DataNode* const n = node.GetNode();
    if (n->Info().flags & NodeFlag::Archaic) {
        const QString name = object.attribute(QStringLiteral("name"));
        n->SetNames(object.attribute(QStringLiteral("uid")), name.toLower(), name);
    }
    QHash<QString, QString>& attributes = n->Attributes();
    // These four don't come from the clip's metadata and must be saved, because the whole table is
    // replaced further down.
    const QString peerId = attributes.value(QStringLiteral("PeerId"));
    const QString groupId = attributes.value(QStringLiteral("GroupId"));
    const QString peerName = attributes.value(QStringLiteral("PeerName"));
    const QString fileSystem = attributes.value(QStringLiteral("FileSystem"));
    // This second table isn't replaced, which is how the player's position and points survive an
    // update.
    QHash<QString, QString>& local = n->ExtraAttributes();

    // The range before the update, when the node had one.
    bool oldRange = false;
    quint64 pos = 0, in = 0, out = 0, oldFirst = 0, oldLast = 0, oldCount = 0, newFirst = 0, newCount = 1;
    // The default is deliberately not a number, so a node without a first frame fails the
    // conversion and counts as having no earlier range.
    attributes.value(QStringLiteral("FirstFrame"), QStringLiteral("xx")).toULongLong(&oldRange);
    if (oldRange) {
        pos = Unsigned(local.value(QStringLiteral("Pos")));
        in = Unsigned(local.value(QStringLiteral("InPoint")));
        out = Unsigned(local.value(QStringLiteral("OutPoint")));
        oldFirst = Unsigned(attributes.value(QStringLiteral("FirstFrame")));
        oldLast = Unsigned(attributes.value(QStringLiteral("LastFrame")));
        oldCount = Unsigned(attributes.value(QStringLiteral("FrameCount")));
        newFirst = Unsigned(meta.value(QStringLiteral("FirstFrame"), QStringLiteral("0")));
        newCount = Unsigned(meta.value(QStringLiteral("FrameCount"), QStringLiteral("1")));
    }
    // The last frame is inclusive: a first frame of 100 and a count of 50 give 149.
    const quint64 newLast = newFirst + newCount - 1;

    // The variable is a reference, so this overwrites the node's own table. What is needed from
    // the old one has to be read before this point.
    attributes = meta;
    attributes.insert(QStringLiteral("Name"), meta.value(QStringLiteral("FileName")));
    // The saved values return as a group, and only when the node had a peer id.
    if (!peerId.isEmpty()) {
        attributes.insert(QStringLiteral("PeerId"), peerId);
        attributes.insert(QStringLiteral("GroupId"), groupId);
        attributes.insert(QStringLiteral("PeerName"), peerName);
        attributes.insert(QStringLiteral("FileSystem"), fileSystem);
    }
    std::uint32_t flags = n->Info().flags;
    if (attributes.value(QStringLiteral("FileType")) == QLatin1String("METACLIP"))
        flags |= NodeFlag::MetaClip;
    // Follows the essences in both directions, so a clip whose files have turned up loses the mark
    // again. The MetaClip flag above is only added.
    flags = anyMissing ? (flags | NodeFlag::Uncomplete) : (flags & ~NodeFlag::Uncomplete);
    n->SetFlags(flags);

    if (IsFrameBased(n->GetType())) {
        if (oldRange) {
            // With an unchanged length the clip has merely moved, and all three values move with
            // it. When the first frame goes from 100 to 200, position 110 becomes 210. A move
            // downwards works as well: the unsigned difference wraps, and so does the sum, which
            // gives 60 for a new start of 50.
            if (newCount == oldCount) {
                pos += newFirst - oldFirst;
                in += newFirst - oldFirst;
                out += newFirst - oldFirst;
            } else {
                if (pos < newFirst || pos > newLast)
                    pos = newFirst;
                // An out point at the old end follows the new end. If 100 to 149 grows to 100 to
                // 199, an out point of 149 becomes 199, while one at 120 stays. The in point is
                // treated likewise at the start.
                if (out >= oldLast || out < newFirst || out > newLast)
                    out = newLast;
                if (in <= oldFirst || in < newFirst || in > newLast)
                    in = newFirst;
            }
            // Calculated from the first frame and the count, and replaces the value the peer sent.
            attributes.insert(QStringLiteral("LastFrame"), QString::number(newLast));
            local.insert(QStringLiteral("InPoint"), QString::number(in));
            local.insert(QStringLiteral("OutPoint"), QString::number(out));
            local.insert(QStringLiteral("Pos"), QString::number(pos));
        } else {
            // A node seen for the first time gets points that span the whole clip, with the
            // position at the start. The position is copied from the in point, which therefore has
            // to be stored first.
            const qint64 first = attributes.value(QStringLiteral("FirstFrame"), QStringLiteral("0")).toLongLong();
            const qint64 count = attributes.value(QStringLiteral("FrameCount"), QStringLiteral("1")).toLongLong();
            const QString last = QString::number(first + count - 1);
            local.insert(QStringLiteral("InPoint"), attributes.value(QStringLiteral("FirstFrame"), QStringLiteral("0")));
            local.insert(QStringLiteral("OutPoint"), last);
            attributes.insert(QStringLiteral("LastFrame"), last);
            local.insert(QStringLiteral("Pos"), local.value(QStringLiteral("InPoint")));
        }
        // The one-letter codes for field mode and range are spelled out; other values stay as the
        // peer sent them.
        const QString fieldMode = attributes.value(QStringLiteral("FieldMode"));
        if (fieldMode == QLatin1String("p"))
            attributes.insert(QStringLiteral("FieldMode"), QStringLiteral("progressive"));
        else if (fieldMode == QLatin1String("i"))
            attributes.insert(QStringLiteral("FieldMode"), QStringLiteral("interlaced"));
        const QString range = attributes.value(QStringLiteral("Range"));
        if (range == QLatin1String("h"))
            attributes.insert(QStringLiteral("Range"), QStringLiteral("head"));
        else if (range == QLatin1String("f"))
            attributes.insert(QStringLiteral("Range"), QStringLiteral("full"));
        const int width = attributes.value(QStringLiteral("Width")).toInt();
        const int height = attributes.value(QStringLiteral("Height")).toInt();
        if (width > 0 && height > 0) {
            bool okX = false, okY = false;
            double x = attributes.value(QStringLiteral("AspectX")).toDouble(&okX);
            double y = attributes.value(QStringLiteral("AspectY")).toDouble(&okY);
            if (!okX)
                x = -1.0;
            if (!okY)
                y = -1.0;
            // A missing, unreadable or non-positive aspect means square pixels, and archaic nodes
            // get them whatever they report.
            if (x <= 0 || y <= 0 || (n->Info().flags & NodeFlag::Archaic))
                x = y = 1.0;
            const double pixelRatio = x / y;
            // For 1440 by 1080 with an aspect of 4 to 3 the display ratio is 1.77777778 and the
            // screen width 1920. The height is kept and only the width is stretched; adding 0.5
            // rounds it to the nearest pixel.
            const double displayRatio = pixelRatio * width / height;
            attributes.insert(QStringLiteral("ScreenWidth"),
                              QString::number(static_cast<qint64>(displayRatio * height + 0.5)));
            attributes.insert(QStringLiteral("ScreenHeight"), QString::number(height));
            attributes.insert(QStringLiteral("AspectRatio"), Printed("%.8f", displayRatio));
            attributes.insert(QStringLiteral("PixelRatio"), Printed("%.8f", pixelRatio));
        }
    }
    const QString width = attributes.value(QStringLiteral("Width"));
    const QString height = attributes.value(QStringLiteral("Height"));
    // Applies to nodes of other types too, and uses the texts as sent without checking that they
    // are numbers.
    if (!width.isEmpty() && !height.isEmpty())
        attributes.insert(QStringLiteral("Resolution"), width + QStringLiteral(" x ") + height + QStringLiteral(" Pixel"));
    for (const char* key : {"LastModified", "DetectedTime", "Timestamp", "ArchivingDate"}) {
        const QString text = attributes.value(QLatin1String(key));
        if (text.isEmpty())
            continue;
        // Empty stamps are skipped above so that no empty entry is created, but a stamp that can't
        // be read is replaced by an empty text.
        const QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyyMMddHHmmss"));
        attributes.insert(QLatin1String(key), time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                             : QString());
    }
    const QString diskSize = attributes.value(QStringLiteral("DiskSize"));
    if (!diskSize.isEmpty()) {
        // Keeps the plain number before the next line replaces it with the readable form.
        attributes.insert(QStringLiteral("Bytes"), diskSize);
        attributes.insert(QStringLiteral("DiskSize"), SizeText(diskSize));
    }
    bool rateOk = false;
    const double rate = attributes.value(QStringLiteral("FrameRate"), QStringLiteral("0")).toDouble(&rateOk);
    const qint64 frames = attributes.value(QStringLiteral("FrameCount"), QStringLiteral("0")).toLongLong();
    // The duration is calculated only from a usable rate and count. A rate of 29.97 has a fraction
    // of about 0.97 and is counted as drop frame, while 25 has none.
    if (rateOk && rate > 0 && frames > 0) {
        const double fraction = rate - std::floor(rate);
        const bool dropFrame = fraction > 0.96 && fraction < 0.98;
        // The rate in thousandths of frames per second, rounded: 29.97 is
        // 29969.99... in binary floating point.
        attributes.insert(QStringLiteral("Duration"),
                          QemCore::FramesToTimecodeString(frames, static_cast<std::int32_t>(std::llround(rate * 1000)), dropFrame));
    } else {
        // Without such a rate the peer's own duration is printed with five decimals if it is a
        // number, and otherwise left as it is.
        bool ok = false;
        const double duration = attributes.value(QStringLiteral("Duration")).toDouble(&ok);
        if (ok)
            attributes.insert(QStringLiteral("Duration"), Printed("%.5f", duration));
    }
    for (const char* key : {"FirstTc", "LastTc"}) {
        const QString text = attributes.value(QLatin1String(key));
        // An empty timecode must be skipped, because padding would turn it into 00:00:00:00 and
        // suggest a real value.
        if (!text.isEmpty())
            attributes.insert(QLatin1String(key), TimecodeText(text));
    }
    QList<EssenceEntry*>& list = n->Essences();
    // The node owns its essence entries through plain pointers. The old ones are deleted before
    // the new list takes their place, so pointers to them held elsewhere become invalid with each
    // update.
    qDeleteAll(list);
    list = essences;
    n->SetState(DataNodeInfo::Accessible);
}

}  // namespace cms
