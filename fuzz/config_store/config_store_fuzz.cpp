// The content system's settings file "BrowserCore.data" as the versioned
// configuration store reads it, then rebuilt as the store writes it: what
// the store writes must read back.
#include "cms/browser/core/config/ConfigStore.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    for (const std::uint32_t flags : {0u, static_cast<std::uint32_t>(cms::ConfigStore::MatchName)}) {
        cms::ConfigStore store(QStringLiteral("peer"), QString(), cms::ConfigStore::NoRead | flags);
        store.LoadDocument(document);
        store.SelectExistingSection(QStringLiteral("network"));
        (void)store.GetString(QStringLiteral("uid"));
        QDomDocument file = document.cloneNode(true).toDocument();
        QDomDocument back;
        if (!back.setContent(store.ToFileText(file)))
            __builtin_trap();
        cms::ConfigStore again(QStringLiteral("peer"), QString(), cms::ConfigStore::NoRead | flags);
        if (!again.LoadDocument(back))
            __builtin_trap();
    }
    return 0;
}
