// Answers of version 1.1 peers: every conversion runs over a copy of the
// document, with an empty folder-id map.
#include "cms/browser/core/tree/FolderRegistry.h"
#include "cms/browser/core/resolver/LegacyAnswers.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>

// Parses the input once and gives each of the seven conversions its own tree to work on, so none
// depends on what an earlier one left behind. Input that is not well-formed XML ends the run at
// once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    cms::PeerFolderMap folders;
    // A QDomDocument is a handle onto shared nodes; assigning it would give all conversions the
    // same tree. cloneNode(true) duplicates the nodes themselves.
    auto copy = [&document] { return document.cloneNode(true).toDocument(); };
    QDomDocument d1 = copy(), d2 = copy(), d3 = copy(), d4 = copy(), d5 = copy(), d6 = copy(), d7 = copy();
    cms::legacy::ConvertDir(folders, d1);
    cms::legacy::ConvertContent(folders, d2);
    cms::legacy::ConvertHeader(folders, d3);
    cms::legacy::ConvertHeaderView(d4);
    cms::legacy::ConvertJobList(QStringLiteral("p"), QStringLiteral("n"), d5);
    cms::legacy::ConvertUpdate(folders, d6);
    cms::legacy::ConvertMetaEdit(folders, cms::Content(), QStringLiteral("p"), d7);
    for (const QDomDocument& d : {d1, d2, d3, d4, d5, d6, d7})
        (void)d.toByteArray();
    return 0;
}
