// The clip-list columns: the name tables of the column types and the column
// layout of one channel kind with its XML form.
#include "broadcast/lib/values/Playlist.h"

#include "broadcast/lib/values/SettingsXml.h"
#include "qemcore/XmlText.h"

#include <QDomDocument>

#include <algorithm>

namespace bc {

namespace xml = settingsxml;

namespace {

constexpr std::int32_t kDefaultWidth = 141;
// Used as a bit mask, not compared as a whole: modes 2, 3 and 6 each select the longer column set
// in DefaultColumns.
constexpr std::int32_t kIngestMode = 2;

// Built on the first call and kept until the program ends, so the references handed out by
// ValueTypeKeys and ValueTypeDisplayNames stay valid. The lower-case strings are the keys stored
// by ToXml; after changing one, headers saved under the old key no longer match their column.
const NameTables& ColumnTables()
{
    static const NameTables tables = MakeNameTables({
        {Playlist::Thumbnail, "thumbnail", "Thumbnail"},
        {Playlist::Trigger, "trigger", "Trigger"},
        {Playlist::EventNumber, "eventnumber", "Event number"},
        {Playlist::Description, "description", "Description"},
        {Playlist::Comment, "comment", "Comment"},
        {Playlist::DoneTodo, "donetodo", "Done/To do"},
        {Playlist::Duration, "duration", "Duration"},
        {Playlist::StartFrame, "startframe", "Start frame"},
        {Playlist::StopFrame, "stopframe", "Stop frame"},
        {Playlist::MediaType, "mediatype", "Essence"},
        {Playlist::FileFormat, "fileformat", "Source file format"},
        {Playlist::HeadsTails, "headstails", "Heads/Tails"},
        {Playlist::LinkedStatus, "linkedstatus", "Linked status"},
        {Playlist::ClipName, "clipname", "Name"},
        {Playlist::FileName, "filename", "Path+File name"},
        {Playlist::RecordFileName, "recordfilename", "File name"},
        {Playlist::RecordPath, "recordpath", "Path"},
        {Playlist::PlayMode, "playmode", "Play mode"},
        {Playlist::Inpoint, "inpoint", "Inpoint"},
        {Playlist::Outpoint, "outpoint", "Outpoint"},
        {Playlist::Speed, "speed", "Speed"},
        {Playlist::StartMode, "startmode", "Start mode"},
        {Playlist::StartTime, "starttime", "Start time"},
        {Playlist::Status, "status", "Item state"},
        {Playlist::DestIn, "destin", "Destination IN"},
        {Playlist::DestOut, "destout", "Destination OUT"},
        {Playlist::Transition, "transition", "Transition"},
        {Playlist::Type, "type", "Type"},
        {Playlist::ContentType, "contenttype", "Content type"},
        {Playlist::Raster, "raster", "Source raster"},
        {Playlist::VtrIn, "vtrin", "VTR IN"},
        {Playlist::VtrOut, "vtrout", "VTR OUT"},
        {Playlist::ReelName, "reelname", "Tape name"},
        {Playlist::DroppedFrames, "droppedframes", "Dropped frames"},
    });
    return tables;
}

// The integer of the first child node of parent's child name, when it
// exists and converts.
bool ReadChildInt(const QDomElement& parent, const char* name, std::int32_t& value)
{
    const QDomElement child = xml::Child(parent, name);
    if (child.isNull())
        return false;
    bool ok = false;
    const int number = child.firstChild().nodeValue().toInt(&ok, 10);
    // value is written only after a successful conversion, so FromXml can pass a stored width or
    // position directly and keeps the default when the child is missing, empty or not a number.
    if (ok)
        value = number;
    return ok;
}

}  // namespace

const QemCore::NameTable& ValueTypeKeys()
{
    return ColumnTables().keys;
}

const QemCore::NameTable& ValueTypeDisplayNames()
{
    return ColumnTables().names;
}

QString GetValueTypeKey(std::int32_t type)
{
    return QString::fromStdString(QemCore::NameOf(ValueTypeKeys(), type));
}

std::int32_t GetValueTypeFromKey(const QString& text)
{
    // ValueTypeCount lies one past the last column, so a header for which it comes back fails the
    // range check in FromXml and is skipped.
    return QemCore::ValueOf(ValueTypeKeys(), text.toStdString(), Playlist::ValueTypeCount);
}

Playlist::HeaderConfig::HeaderConfig()
{
    for (std::int32_t v = 0; v < ValueTypeCount; ++v) {
        mWidth[v] = kDefaultWidth;
        mPosition[v] = v;
        // Only the clip name starts visible; the constructor with a mode replaces these flags.
        mHidden[v] = v != ClipName;
    }
}

// The delegated constructor has already set widths and positions; only the hidden flags change
// here. The default list is searched for membership alone, so its order does not affect the
// layout: EventNumber is listed second for ingest but keeps the position of its enum value.
Playlist::HeaderConfig::HeaderConfig(std::int32_t mode) : HeaderConfig()
{
    const std::vector<ValueType> visible = DefaultColumns(mode);
    for (std::int32_t v = 0; v < ValueTypeCount; ++v)
        mHidden[v] = std::find(visible.begin(), visible.end(), v) == visible.end();
}

std::vector<Playlist::ValueType> Playlist::HeaderConfig::DefaultColumns(std::int32_t mode)
{
    if (mode & kIngestMode)
        return {ClipName, EventNumber, MediaType, ReelName, Status, VtrIn,
                VtrOut,   Duration,    RecordPath, RecordFileName, DroppedFrames};
    return {ClipName, Inpoint, Outpoint, Duration, FileName};
}

// Hidden columns are written too, so their width and position survive until they are shown again.
// Columns are identified by key rather than by number, which keeps a saved layout readable when
// the enum is reordered.
void Playlist::HeaderConfig::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    QDomDocument document = element.ownerDocument();
    for (std::int32_t v = 0; v < ValueTypeCount; ++v) {
        QDomElement header = document.createElement(QStringLiteral("header"));
        header.setAttribute(QStringLiteral("type"), GetValueTypeKey(v));
        xml::WriteInt(header, "width", mWidth[v]);
        xml::WriteInt(header, "position", mPosition[v]);
        xml::WriteBool(header, "hidden", mHidden[v]);
        element.appendChild(header);
    }
}

// The defaults for mode come first and the stored headers are laid over them field by field. A
// column without a header, or a header without one of its children, keeps the default. When a type
// is repeated, the later header wins in the fields it holds.
void Playlist::HeaderConfig::FromXml(const QDomElement& element, std::int32_t mode)
{
    *this = HeaderConfig(mode);
    if (element.isNull())
        return;
    for (QDomElement header = element.firstChildElement(QStringLiteral("header")); !header.isNull();
         header = header.nextSiblingElement(QStringLiteral("header"))) {
        const std::int32_t v = GetValueTypeFromKey(header.attribute(QStringLiteral("type")));
        // v indexes the three members below, so a key that names no column has to be dropped here.
        if (v < 0 || v >= ValueTypeCount)
            continue;
        ReadChildInt(header, "width", mWidth[v]);
        ReadChildInt(header, "position", mPosition[v]);
        const QDomElement hidden = xml::Child(header, "hidden");
        // Only the exact text "true" hides the column: "TRUE", "1" or an empty element shows it,
        // even when the default hides it.
        if (!hidden.isNull())
            mHidden[v] = hidden.firstChild().nodeValue() == QLatin1String("true");
    }
}

}  // namespace bc
