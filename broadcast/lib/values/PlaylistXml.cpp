// The XML form of a playlist: its items in the clip XML form below
// "playlistitems", then its own values, one element each. The caller makes
// the element itself (a playlist file's root or one entry of a project's
// playlist list).
#include "broadcast/lib/values/Playlist.h"
#include "broadcast/lib/values/PlaylistFile.h"
#include "broadcast/lib/values/SettingsXml.h"

#include "qemcore/VersionToString.h"
#include "qemcore/XmlText.h"

#include <QDomDocument>
#include <QDomElement>

namespace bc {
namespace {

QDomElement NumberElement(QDomDocument& document, const QString& name, std::int32_t value)
{
    QDomElement element = document.createElement(name);
    element.appendChild(document.createTextNode(QString::number(value)));
    return element;
}

// The text of element's first text child; empty when it has none.
QString ChildText(const QDomElement& element)
{
    return QemCore::xmlNodeText(element, QString());
}

std::int32_t IntOr(const QString& text, std::int32_t fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

}  // namespace

void Playlist::ToXml(QDomElement& element) const
{
    if (element.isNull())
        return;
    QDomDocument document = element.ownerDocument();
    if (document.isNull())
        return;
    QDomElement items = document.createElement(QStringLiteral("playlistitems"));
    for (const PlaylistItem& item : mItems) {
        QDomElement entry = document.createElement(QStringLiteral("playlistitem"));
        entry.setAttribute(QStringLiteral("selected"), item.mSelected ? QStringLiteral("true") : QStringLiteral("false"));
        item.mClip.ToXml(entry);
        items.appendChild(entry);
    }
    element.appendChild(items);
    element.appendChild(NumberElement(document, QStringLiteral("thumbwidth"), mThumbnailWidth));
    element.appendChild(NumberElement(document, QStringLiteral("index"), mCurrentIndex));
    QemCore::xmlSetChildText(element, QStringLiteral("speed"), QString::number(mSpeed, 'g', 6));
    QemCore::xmlSetChildText(element, QStringLiteral("inpoint"), QString::number(mInPoint));
    QemCore::xmlSetChildText(element, QStringLiteral("outpoint"), QString::number(mOutPoint));
    QemCore::xmlSetChildText(element, QStringLiteral("name"), mName);
    QemCore::xmlSetChildText(element, QStringLiteral("eventcounter"), QString::number(mEventCounter));
}

void Playlist::FromXml(const QDomElement& element)
{
    *this = Playlist(DefaultReserve, QString());
    if (element.isNull())
        return;

    const QDomElement items = element.firstChildElement(QStringLiteral("playlistitems"));
    for (QDomElement entry = items.firstChildElement(QStringLiteral("playlistitem")); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("playlistitem"))) {
        PlaylistItem item;
        item.mClip.FromXml(entry);
        item.mSelected = entry.attribute(QStringLiteral("selected")) == QLatin1String("true");
        mItems.push_back(std::move(item));
    }

    // These two read the value of the first child node, whatever its kind.
    const QDomElement thumbWidth = element.firstChildElement(QStringLiteral("thumbwidth"));
    if (!thumbWidth.isNull()) {
        bool ok = false;
        const int value = thumbWidth.firstChild().nodeValue().toInt(&ok, 10);
        if (ok)
            mThumbnailWidth = value;
    }
    // A current index that is no item index is refused: no item is current
    // (one above the last item means the last one).
    const QDomElement index = element.firstChildElement(QStringLiteral("index"));
    if (!index.isNull()) {
        const QString text = index.firstChild().nodeValue();
        std::int32_t value = -1;
        if (settingsxml::ParseInt(text, value) && value >= -1)
            SetCurrentIndex(value);
        else
            settingsxml::LogUnreadable(index, text, "not an item index, no item is current");
    }

    // A speed that is not a finite number is refused: the normal speed.
    const QDomElement speed = element.firstChildElement(QStringLiteral("speed"));
    if (!speed.isNull()) {
        const QString text = ChildText(speed);
        double value = 1.0;
        if (!settingsxml::ParseDouble(text, value)) {
            settingsxml::LogUnreadable(speed, text, "not a finite number, the fallback is taken");
            value = 1.0;
        }
        mSpeed = value;
    }
    const QDomElement in = element.firstChildElement(QStringLiteral("inpoint"));
    if (!in.isNull())
        mInPoint = IntOr(ChildText(in), -1);
    const QDomElement out = element.firstChildElement(QStringLiteral("outpoint"));
    if (!out.isNull())
        mOutPoint = IntOr(ChildText(out), -1);
    const QDomElement name = element.firstChildElement(QStringLiteral("name"));
    if (!name.isNull())
        mName = ChildText(name);
    const QDomElement counter = element.firstChildElement(QStringLiteral("eventcounter"));
    if (!counter.isNull())
        mEventCounter = IntOr(ChildText(counter), 0);
}

// ---- PlaylistFile

PlaylistFile::PlaylistFile() : XmlFile("class bc::Playlist", 2) {}

PlaylistFile::~PlaylistFile() = default;

QString PlaylistFile::GetRootTag() const
{
    return QStringLiteral("playlist");
}

bool PlaylistFile::LoadData(QDomDocument& document, Playlist& playlist)
{
    QString version;
    return XmlFile::LoadData(document, playlist, GetRootTag(), version);
}

bool PlaylistFile::SaveData(QDomDocument& document, const Playlist& playlist)
{
    return XmlFile::SaveData(document, playlist, GetRootTag(), QemCore::VersionToString(Version));
}

}  // namespace bc
