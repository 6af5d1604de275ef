// The Xerces-C library of the process. It is initialised once, on first
// use, by every part that reads or writes XML, and never terminated:
// Xerces's Initialize and Terminate may run neither side by side nor while
// another thread uses the library, so no user may take it down again.
#pragma once

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include <string>

namespace Kumu {

// True once the library is initialised (the first call does it); false
// when that failed.
bool XercesReady();
// A Xerces text as UTF-8; empty for null.
std::string XercesText(const XMLCh* text);
// The local name of a node (its name without a namespace prefix), or its
// whole name where the parser kept no local one.
std::string XercesLocalName(const XERCES_CPP_NAMESPACE::DOMNode* node);

}  // namespace Kumu
