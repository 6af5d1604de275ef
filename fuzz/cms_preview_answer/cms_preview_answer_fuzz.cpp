// Preview answers as peers send them: a "result" document whose "preview"
// element carries x, y and the picture as Base64 of a zlib stream. The
// picture holds no more memory than its pixels (a page of rounding), whatever
// size was announced.
#include "cms/browser/core/previews/PreviewBuffers.h"
#include "cms/browser/core/previews/Previews.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    const QDomElement preview =
        document.firstChildElement(QStringLiteral("result")).firstChildElement(QStringLiteral("preview"));
    if (preview.isNull())
        return 0;
    try {
        const std::unique_ptr<cms::PreviewBufferView> view = cms::PreviewNetworkLoader::DecodePreview(preview);
        if (view && (view->DataSize() != std::uint32_t(view->Width()) * std::uint32_t(view->Height()) * 4u ||
                     view->Capacity() > std::uint64_t(view->DataSize()) + cms::PreviewBufferData::PageSize()))
            __builtin_trap();
    } catch (const std::exception&) {
        // Refused sizes: the loader logs them and drops the request.
    }
    return 0;
}
