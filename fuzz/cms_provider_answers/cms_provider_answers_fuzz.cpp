// Answers that peers send the content provider (properties, headers,
// configuration, conversion types, notifications), and content descriptions
// turned into job documents: every job built from any description is XML
// whose values read back as they were given.
#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/peers/ContentProvider.h"

#include <QByteArray>
#include <QDomDocument>
#include <QMetaObject>

#include <cstdint>
#include <cstdlib>

using cms::P2P::PeerDescription;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    const QDomElement root = document.documentElement();

    const cms::ContentProvider::HeaderAnswer header = cms::ContentProvider::ReadHeaderAnswer(root);
    (void)header.meta.size();

    // The provider without a system: answers find no peer and change nothing.
    cms::ContentProvider& provider = cms::ContentProvider::Instance();
    const PeerDescription sender;
    for (const char* slot : {"OnProperties", "OnConfig", "OnConversionTypes", "OnNotification"})
        QMetaObject::invokeMethod(&provider, slot, Qt::DirectConnection, Q_ARG(PeerDescription, sender),
                                  Q_ARG(QDomDocument, document));
    QMetaObject::invokeMethod(&provider, "OnHeaderReceived", Qt::DirectConnection, Q_ARG(QDomElement, root));

    const QString name = root.attribute(QStringLiteral("NAME"));
    for (const int type : {1, 2, 3, 5, 6})
        for (const bool idMode : {false, true}) {
            const QString job =
                cms::ContentProvider::BuildJobDocument(root, type, name, name, name, idMode, false);
            QDomDocument parsed;
            if (!parsed.setContent(job))
                std::abort();  // a job that is no XML
            const QDomElement src = parsed.documentElement().firstChildElement(QStringLiteral("src"));
            if (!idMode && src.attribute(root.attribute(QStringLiteral("BASE")) == QLatin1String("folder")
                                             ? QStringLiteral("folder")
                                             : QStringLiteral("content")) != root.attribute(QStringLiteral("PATH")))
                std::abort();  // the path did not read back
        }
    return 0;
}
