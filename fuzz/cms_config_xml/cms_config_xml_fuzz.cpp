// Configuration documents as peers answer them: a "config" root of type
// "result" with proxy-job, scan, Avid and impersonation categories.
#include "cms/browser/core/config/ConfigObjects.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    cms::ConfigJobProxy proxy;
    cms::ConfigScan scan;
    cms::ConfigAmt amt;
    cms::ConfigImpersonation impersonation;
    QDomDocument out;
    if (proxy.fromXml(document))
        proxy.toXml(out);
    if (scan.fromXml(document))
        scan.toXml(out);
    if (amt.fromXml(document)) {
        amt.toXml(out);
        (void)amt.GetDrive(amt.Drives().empty() ? std::string() : amt.Drives().front().mName);
    }
    (void)impersonation.fromXml(document);
    (void)out.toByteArray();
    return 0;
}
