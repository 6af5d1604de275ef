// A document in the external metadata of the MOS elements: whatever it
// holds, reading ends, the document of ours is taken out, and the values
// written back by BuildExtensions read back unchanged.
#include "broadcast/lib/values/MosRunningOrder.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstddef>
#include <cstdint>

namespace {

mos::ExternalMetadata Entry(const QDomDocument& document)
{
    mos::ExternalMetadata entry;
    entry.payload.append(document);
    return entry;
}

template <class Element>
Element ReadBack(const Element& element)
{
    Element back = element;
    back.extensions = element.BuildExtensions();
    back.ReadExtensions();
    return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;

    mos::MosItem item;
    item.id = QStringLiteral("I");
    item.extensions.append(Entry(document));
    item.extensions.append(Entry(document));
    item.ReadExtensions();
    item.IsPathBackupAvailable();
    // Building leaves the element's own documents as they are.
    const QString before = document.toString(-1);
    const mos::MosItem itemBack = ReadBack(item);
    if (document.toString(-1) != before)
        __builtin_trap();
    if (itemBack.clipFrameCount != item.clipFrameCount || itemBack.clipFirstTc != item.clipFirstTc ||
        itemBack.loop != item.loop)
        __builtin_trap();

    mos::MosStory story;
    story.id = QStringLiteral("S");
    story.items.append(item);
    story.extensions.append(Entry(document));
    story.ReadExtensions();

    mos::MosRunningOrder order;
    order.id = QStringLiteral("R");
    order.stories.append(story);
    order.extensions.append(Entry(document));
    order.ReadExtensions();
    const mos::MosRunningOrder orderBack = ReadBack(order);
    if (orderBack.readyToAir != order.readyToAir || orderBack.loop != order.loop)
        __builtin_trap();
    order.IsValid();
    order.IsPathBackupAvailable();
    order.GetDuration();
    order.GetElementCount();
    return 0;
}
