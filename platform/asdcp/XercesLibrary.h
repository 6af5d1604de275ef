// The Xerces-C library of the process. It is initialised once, on first
// use, by every part that reads or writes XML, and never terminated:
// Xerces's Initialize and Terminate may run neither side by side nor while
// another thread uses the library, so no user may take it down again.
#pragma once

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class SecurityManager;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace Kumu {

// True once the library is initialised (the first call does it); false
// when that failed.
bool XercesReady();
// A Xerces text as UTF-8; empty for null.
std::string XercesText(const XMLCh* text);
// The local name of a node (its name without a namespace prefix), or its
// whole name where the parser kept no local one.
std::string XercesLocalName(const XERCES_CPP_NAMESPACE::DOMNode* node);
// Sets a parser up for outside input: no validation, no DTD or outside
// entity loaded, namespaces on, entity expansion bounded by security (which
// must outlive the parse).
void XercesGuardOutsideInput(XERCES_CPP_NAMESPACE::XercesDOMParser& parser,
                             XERCES_CPP_NAMESPACE::SecurityManager& security);

}  // namespace Kumu
