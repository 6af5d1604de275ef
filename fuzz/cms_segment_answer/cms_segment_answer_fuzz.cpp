// Segment answers as peers send them: an "object" element whose "segment"
// children carry frame ranges, timecodes and keycodes.
#include "cms/browser/core/meta/Markers.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    const QDomElement segment = document.documentElement().firstChildElement();
    const cms::SegmentBunchPtr bunch = cms::SegmentHandler::ParseSegmentBunch(segment, nullptr, cms::Content());
    if (bunch) {
        for (const cms::Segment& s : bunch->Segments())
            (void)s.keycodePart3.size();
    }
    return 0;
}
