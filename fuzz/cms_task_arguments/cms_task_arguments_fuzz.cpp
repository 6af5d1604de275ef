// Task jobs built from arguments (one argument a line; the first line is the
// job type): either the job is built or a runtime error says why, and a
// built job writes an element whose source reads back the same.
#include "cms/browser/core/jobs/TaskTypes.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringList arguments =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size)).split(QLatin1Char('\n'));
    const QString type = arguments.takeFirst();
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("job"));
    element.setAttribute(QStringLiteral("type"), type);
    document.appendChild(element);
    const cms::TaskJobType::Ptr job = cms::TaskJobType::Create(element);
    try {
        job->BuildFromArguments(arguments);
    } catch (const std::runtime_error&) {
        return 0;
    }
    QDomElement written = document.createElement(QStringLiteral("job"));
    written.setAttribute(QStringLiteral("type"), type);
    job->ToXml(written);
    const cms::TaskJobType::Ptr again = cms::TaskJobType::Create(written);
    if (job->GetType() != 0 && again->GetSource() != job->GetSource())
        std::abort();
    return 0;
}
