#include "platform/asdcp/XercesLibrary.h"

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLString.hpp>

#include <mutex>

namespace Kumu {

namespace xc = XERCES_CPP_NAMESPACE;

bool XercesReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        try {
            xc::XMLPlatformUtils::Initialize();
            ready = true;
        } catch (...) {
            ready = false;
        }
    });
    return ready;
}

std::string XercesText(const XMLCh* text)
{
    if (!text || !*text)
        return std::string();
    char* t = xc::XMLString::transcode(text);
    std::string out = t ? t : "";
    xc::XMLString::release(&t);
    return out;
}

std::string XercesLocalName(const xc::DOMNode* node)
{
    const XMLCh* local = node->getLocalName();
    return XercesText(local ? local : node->getNodeName());
}

void XercesGuardOutsideInput(xc::XercesDOMParser& parser, xc::SecurityManager& security)
{
    parser.setValidationScheme(xc::XercesDOMParser::Val_Never);
    parser.setDoNamespaces(true);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setCreateEntityReferenceNodes(false);
    security.setEntityExpansionLimit(100);
    parser.setSecurityManager(&security);
}

}  // namespace Kumu
