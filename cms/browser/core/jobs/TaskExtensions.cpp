// The extensions of tasks: a duration, and a transform configuration with
// the output formats and codecs the media library's writers offer.
#include "cms/browser/core/jobs/TaskTypes.h"

#include "omek/io/OmekFileFormat.h"
#include "omek/io/omek_io.h"

#include <QCoreApplication>

namespace cms {

// Turns the extension elements of tasks into objects and back. TaskExtension::Create picks the
// class from the tag or the "type" attribute and lets it read the element through FromXml. A
// transform configuration passes reading and writing on to its OmekTransformSettings, which starts
// from the formats the media library reports for the writer names and then takes over what the XML
// lists. Reading replaces the format list; writing builds it anew from the library when it is
// empty.
QString formatDisplayName(const QString&, const QString& defaultName)
{
    return defaultName;
}

// The order matters: OmekTransformSettings takes its default outputs from the first of these names
// that the library knows.
const QStringList transformWriterNames = {
    QStringLiteral("XDCAMIMXMXFTK"),     QStringLiteral("XDCAMHDMXFTK"),     QStringLiteral("XDCAMDVMXFTK"),
    QStringLiteral("OP1ADNXHDMXFTK"),    QStringLiteral("OP1ADVCPROMXFTK"),  QStringLiteral("OP1AXDCAMEXMXFTK"),
    QStringLiteral("OP1AAVCINTRAMXFTK"), QStringLiteral("OP1AAS02VIVEV"),    QStringLiteral("OP1AAS11FREEMXF"),
    QStringLiteral("OP1AJP2KMXFTK"),     QStringLiteral("OP1AMPEG2VIVEV"),
};

// --- Factory ------------------------------------------------------------------------

TaskExtension::Type TaskExtension::TypeFromText(const QString& text)
{
    if (text == QLatin1String("duration"))
        return Duration;
    if (text == QLatin1String("transformconfig"))
        return TransformConfig;
    // None leads Create to return null, so an extension of an unknown type yields no object.
    return None;
}

// Returns null for a null element, another tag or an unknown extension type; callers have to check
// the pointer.
TaskExtension::Ptr TaskExtension::Create(const QDomElement& element)
{
    if (element.isNull())
        return nullptr;
    Ptr extension;
    // A duration is accepted in two shapes: as a "duration" element of its own and as an
    // "extension" element with type="duration". Both are read by the same FromXml, from the "time"
    // attribute.
    if (element.tagName() == QLatin1String("duration")) {
        extension = std::make_shared<TaskDuration>();
    } else if (element.tagName() == QLatin1String("extension")) {
        switch (TypeFromText(element.attribute(QStringLiteral("type")))) {
        case Duration: extension = std::make_shared<TaskDuration>(); break;
        case TransformConfig: extension = std::make_shared<TaskExtensionTransform>(); break;
        case None: break;
        }
    }
    if (extension)
        extension->FromXml(element);
    return extension;
}

// --- Duration -----------------------------------------------------------------------

QString TaskDuration::GetDisplayText() const
{
    // Midnight is the mark for "auto", so a real duration of zero cannot be told from it. An
    // invalid time is not equal to midnight and gives an empty text below.
    if (time == QTime(0, 0))
        return QCoreApplication::translate("TaskExtension", "auto");
    return time.toString(QStringLiteral("hh:mm:ss"));
}

void TaskDuration::FromXml(const QDomElement& element)
{
    const QString text = element.attribute(QStringLiteral("time"));
    // "auto" is stored as midnight, the value that GetDisplayText and ToXml test for.
    if (text == QLatin1String("auto")) {
        time = QTime(0, 0);
        return;
    }
    // Exactly "hhmmss"; anything else is an invalid time.
    const int hour = text.size() == 6 ? DecimalDigits(text, 0, 2) : -1;
    const int minute = DecimalDigits(text, 2, 2), second = DecimalDigits(text, 4, 2);
    // "013000" gives 01:30:00. "250000" has six digits but no valid hour, and a missing attribute
    // has the wrong length; both end as a null QTime, which ToXml does not write.
    time = hour >= 0 && minute >= 0 && second >= 0 && QTime::isValid(hour, minute, second) ? QTime(hour, minute, second)
                                                                                           : QTime();
}

// Midnight is tested before validity because it is a valid time too. A time read as "000000" is
// therefore written as "auto".
void TaskDuration::ToXml(QDomElement& element) const
{
    if (time == QTime(0, 0))
        element.setAttribute(QStringLiteral("time"), QStringLiteral("auto"));
    else if (time.isValid())
        element.setAttribute(QStringLiteral("time"), time.toString(QStringLiteral("hhmmss")));
}

// --- Transform configuration ---------------------------------------------------------

void TaskExtensionTransform::FromXml(const QDomElement& element)
{
    // The settings are made on the first read only. A later read changes the same object, so
    // whoever shares the pointer sees the new values.
    if (!settings)
        settings = std::make_shared<OmekTransformSettings>(transformWriterNames);
    settings->FromXml(element);
}

void TaskExtensionTransform::ToXml(QDomElement& element) const
{
    // Without settings, that is before a first read or an assignment from elsewhere, the element
    // is left as it is.
    if (settings)
        settings->ToXml(element);
}

bool FormatEntry::FromXml(const QDomElement& element)
{
    // A wrong element is refused before a field is touched, so the entry keeps its former content
    // when false is returned.
    if (element.isNull() || element.tagName() != QLatin1String("format"))
        return false;
    name = element.attribute(QStringLiteral("name"));
    display = element.attribute(QStringLiteral("display"));
    // Cleared first so that an entry used for a second read does not keep codecs of the former
    // format.
    codecs.clear();
    // The pixel type is the key. A missing or unreadable "pixeltype" becomes 0, since toInt gives
    // 0 on failure.
    for (QDomElement codec = element.firstChildElement(QStringLiteral("codec")); !codec.isNull();
         codec = codec.nextSiblingElement(QStringLiteral("codec")))
        codecs.insert(codec.attribute(QStringLiteral("pixeltype")).toInt(), codec.attribute(QStringLiteral("name")));
    return true;
}

void FormatEntry::ToXml(QDomElement& parent) const
{
    // New nodes have to come from the document that owns the parent. The format is appended at the
    // end, so the order of the calls is the order in the XML.
    QDomDocument document = parent.ownerDocument();
    QDomElement format = document.createElement(QStringLiteral("format"));
    format.setAttribute(QStringLiteral("name"), name);
    format.setAttribute(QStringLiteral("display"), display);
    for (auto it = codecs.constBegin(); it != codecs.constEnd(); ++it) {
        QDomElement codec = document.createElement(QStringLiteral("codec"));
        codec.setAttribute(QStringLiteral("pixeltype"), QString::number(it.key()));
        codec.setAttribute(QStringLiteral("name"), it.value());
        format.appendChild(codec);
    }
    parent.appendChild(format);
}

QList<FormatEntry> OmekTransformSettings::BuildFormatList(const QStringList& writerNames)
{
    QList<FormatEntry> formats;
    for (const QString& writer : writerNames) {
        OmekFileFormat* record = nullptr;
        // A writer the library does not know is left out, so the result can be shorter than the
        // list of names, or empty.
        if (!OmekFileFormat::Find(writer.toUtf8().constData(), &record) || !record)
            continue;
        FormatEntry entry;
        entry.name = writer;
        entry.display = formatDisplayName(writer, QString());
        const int* pixels = nullptr;
        int count = 0;
        // A format without reported pixel types is still listed, with no codecs; the constructor
        // and other users of codecs must allow for that.
        if (OmekFileFormat::SupportedPixelTypes(record, &pixels, &count) && pixels)
            for (int i = 0; i < count; ++i)
                entry.codecs.insert(pixels[i], QString::fromUtf8(OmekIo::GetPixelName(pixels[i])));
        formats << entry;
    }
    return formats;
}

OmekTransformSettings::OmekTransformSettings(const QStringList& names)
    : writerNames(names), formats(BuildFormatList(names))
{
    // With no known writer the three default outputs keep their initial values, and first() must
    // not be called on an empty list.
    if (formats.isEmpty())
        return;
    // A first format without pixel types leaves the codec 0.
    const FormatEntry& first = formats.first();
    // The keys are sorted, so this is the smallest pixel type: with the keys 7, 3 and 12 the codec
    // is 3.
    const std::int32_t codec = first.codecs.isEmpty() ? 0 : first.codecs.firstKey();
    for (DefaultOutput* output : {&sdFormat, &hd720Format, &sd1080Format}) {
        output->name = first.name;
        output->codec = codec;
    }
}

void OmekTransformSettings::FromXml(const QDomElement& element)
{
    // The list from the library is dropped even when the element has no "formatlist"; ToXml then
    // builds it again from writerNames.
    formats.clear();
    const QDomElement list = element.firstChildElement(QStringLiteral("formatlist"));
    for (QDomElement format = list.firstChildElement(QStringLiteral("format")); !format.isNull();
         format = format.nextSiblingElement(QStringLiteral("format"))) {
        FormatEntry entry;
        if (entry.FromXml(format))
            formats << entry;
    }
    const QDomElement defaults = element.firstChildElement(QStringLiteral("defaultoutgest"));
    // Without "defaultoutgest" the present default outputs stay. When it is there but lacks one of
    // the three children, that output gets an empty name and codec 0.
    if (defaults.isNull())
        return;
    const auto read = [&defaults](const char* tag, DefaultOutput& output) {
        const QDomElement entry = defaults.firstChildElement(QLatin1String(tag));
        output.name = entry.attribute(QStringLiteral("name"));
        output.codec = entry.attribute(QStringLiteral("codec")).toInt();
    };
    read("sdformat", sdFormat);
    read("hd720format", hd720Format);
    read("sd1080format", sd1080Format);
}

void OmekTransformSettings::ToXml(QDomElement& element) const
{
    QDomDocument document = element.ownerDocument();
    // The rebuilt list goes into the XML only; formats itself stays empty, as the method is const.
    const QList<FormatEntry> entries = formats.isEmpty() ? BuildFormatList(writerNames) : formats;
    QDomElement list = document.createElement(QStringLiteral("formatlist"));
    for (const FormatEntry& entry : entries)
        entry.ToXml(list);
    // Both children are appended without a look for existing ones, while FromXml reads the first
    // of each name. The element passed in is expected to hold neither.
    element.appendChild(list);

    QDomElement defaults = document.createElement(QStringLiteral("defaultoutgest"));
    const auto write = [&](const char* tag, const DefaultOutput& output) {
        QDomElement entry = document.createElement(QLatin1String(tag));
        entry.setAttribute(QStringLiteral("name"), output.name);
        entry.setAttribute(QStringLiteral("codec"), QString::number(output.codec));
        defaults.appendChild(entry);
    };
    write("sdformat", sdFormat);
    write("hd720format", hd720Format);
    write("sd1080format", sd1080Format);
    element.appendChild(defaults);
}

}  // namespace cms
