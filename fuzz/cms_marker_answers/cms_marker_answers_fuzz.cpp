// Marker answers as peers send them: a "result" element holding an "object"
// with "marker" elements (uuid, pos, in, out) and their "meta" values, read
// into a marker bunch, and each marker element read on its own as a marker
// search does.
#include "cms/browser/core/meta/Markers.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    const QDomElement root = document.documentElement();
    const auto bunch = cms::MarkerBunch::FromElement(root, cms::Content());
    for (const auto& marker : bunch->GetMarkers())
        (void)marker->GetMeta(QStringLiteral("Scene"));
    for (QDomElement object = root.firstChildElement(QStringLiteral("object")); !object.isNull();
         object = object.nextSiblingElement(QStringLiteral("object")))
        for (QDomElement m = object.firstChildElement(QStringLiteral("marker")); !m.isNull();
             m = m.nextSiblingElement(QStringLiteral("marker")))
            if (const auto marker = cms::BuildMarker(m, true))
                (void)marker->GetMetaMap().size();
    return 0;
}
