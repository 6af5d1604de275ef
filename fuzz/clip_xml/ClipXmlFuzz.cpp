// A clip read from a document's root element and from its first "clip"
// child: whatever the document holds, reading ends (nesting is cut), what
// the clip writes reads back to a clip that writes the same text and holds
// the same metadata, and its option texts and file names are built without
// fault.
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/values/StorageNamingSettings.h"

#include <QByteArray>
#include <QDomDocument>
#include <QTextStream>

#include <cstddef>
#include <cstdint>

namespace {

// The clip's XML without its descriptive metadata, whose entries follow the
// map's order.
QString Written(const bc::ClipParameter& clip)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("clip"));
    document.appendChild(root);
    clip.ToXml(root);
    QDomElement metadata = root.firstChildElement(QStringLiteral("descriptivemetadata"));
    while (!metadata.isNull()) {
        QDomElement next = metadata.nextSiblingElement(QStringLiteral("descriptivemetadata"));
        root.removeChild(metadata);
        metadata = next;
    }
    QString text;
    QTextStream stream(&text);
    root.save(stream, -1);
    return text;
}

bc::ClipParameter ReadBack(const bc::ClipParameter& clip)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("clip"));
    document.appendChild(root);
    clip.ToXml(root);
    bc::ClipParameter back;
    back.FromXml(root);
    return back;
}

void Check(const QDomElement& element)
{
    bc::ClipParameter clip;
    clip.FromXml(element);
    const bc::ClipParameter back = ReadBack(clip);
    if (Written(clip) != Written(back) || clip.mDescriptiveMetadata != back.mDescriptiveMetadata)
        __builtin_trap();

    const bc::FileFormatOptionsSettings formats;
    for (int kind = 0; kind < 8; ++kind)
        clip.BuildVideoOptions(kind & 1, formats, kind & 2, kind & 4, kind & 1);
    clip.BuildAudioOptions(false, 0);
    clip.BuildAudioOptions(true, 1);
    clip.BuildPlayRangeOptions();
    clip.BuildScaleOptions({0, 0.5});
    for (int channel = -1; channel < 2; ++channel) {
        clip.GetEngineVideoFileName(0, channel >= 0, false);
        clip.GetEngineAudioFileName(0, channel >= 0, channel, false);
    }
    clip.GetFirstFrameFileName(0);
    clip.GetPlayPosition();
    clip.GetFormatDescription();
    clip.ComputeTranscodeAudioCount();
    clip.NormalizeVideoRange();
    clip.AdjustLengths(25.0, 48000.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    const QDomElement root = document.documentElement();
    Check(root);
    const QDomElement child = root.firstChildElement(QStringLiteral("clip"));
    if (!child.isNull())
        Check(child);
    return 0;
}
