// The serializer of the WS-Discovery Types element (wsdd:QNameListType),
// which the generated stubs leave to us (PrepareWsddHeader.cmake). On
// receipt each prefixed name is resolved against the namespace declarations
// in scope where the element is read, its own included, into
// "{namespace}local"; on sending each "{namespace}local" gets a prefix that
// the element itself declares. Unprefixed names pass both ways as they are.
#include "qemwsdd/qemwsdd/gsoap/Gsoap.h"
#include "qemwsdd/qemwsdd/gsoap/QNameList.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The namespace a prefix is bound to where the parser stands.
const char* BoundNamespace(struct soap* soap, const std::string& prefix)
{
    for (const struct soap_nlist* np = soap->nlist; np; np = np->next) {
        if (prefix != np->id)
            continue;
        if (np->ns)
            return np->ns;
        if (np->index < 0)
            return nullptr;
        // A namespace of the context's table: the URI that was read (when
        // a pattern matched it) or the table's.
        const struct Namespace* table = soap->local_namespaces ? soap->local_namespaces : soap->namespaces;
        if (!table)
            return nullptr;
        const struct Namespace& entry = table[np->index];
        return entry.out ? entry.out : entry.ns;
    }
    return nullptr;
}

char* Copy(struct soap* soap, const std::string& text)
{
    return soap_strdup(soap, text.c_str());
}

} // namespace

SOAP_FMAC1 void SOAP_FMAC2 soap_default_wsdd__QNameListType(struct soap* soap, char** a)
{
    (void)soap;
    *a = nullptr;
}

SOAP_FMAC1 void SOAP_FMAC2 soap_serialize_wsdd__QNameListType(struct soap* soap, char* const* a)
{
    (void)soap;
    (void)a;
#ifndef WITH_NOIDREF
    (void)soap_reference(soap, *a, SOAP_TYPE_wsdd__QNameListType);
#endif
}

SOAP_FMAC1 int SOAP_FMAC2 soap_out_wsdd__QNameListType(struct soap* soap, const char* tag, int id, char* const* a,
                                                       const char* type)
{
    if (!a || !*a)
        return soap_outstring(soap, tag, id, a, type, SOAP_TYPE_wsdd__QNameListType);
    std::vector<std::pair<std::string, std::string>> declarations;
    char* text = Copy(soap, QemWsdd::PrefixQNameList(*a, declarations));
    if (!text)
        return soap->error = SOAP_EOM;
    // Declared on the element that holds the names.
    for (const auto& declaration : declarations) {
        const std::string name = "xmlns:" + declaration.first;
        if (soap_set_attr(soap, name.c_str(), declaration.second.c_str(), 1))
            return soap->error;
    }
    return soap_outstring(soap, tag, id, &text, type, SOAP_TYPE_wsdd__QNameListType);
}

SOAP_FMAC1 char** SOAP_FMAC2 soap_in_wsdd__QNameListType(struct soap* soap, const char* tag, char** a,
                                                         const char* type)
{
    (void)type;
    if (soap_element_begin_in(soap, tag, 1, nullptr))
        return nullptr;
    if (!a && !(a = static_cast<char**>(soap_malloc(soap, sizeof(char*)))))
        return nullptr;
    *a = nullptr;
    if (soap->null) {
        // xsi:nil: no Types.
    } else if (soap->body) {
        // Read while the element's own declarations are in scope.
        const char* text = soap_string_in(soap, 1, 0, -1, nullptr);
        if (!text)
            return nullptr;
        *a = Copy(soap, QemWsdd::ResolveQNameList(
                            text, [soap](const std::string& prefix) { return BoundNamespace(soap, prefix); }));
        if (!*a) {
            soap->error = SOAP_EOM;
            return nullptr;
        }
    } else if (!(*a = soap_strdup(soap, ""))) {
        return nullptr;
    }
    if (soap->body && soap_element_end_in(soap, tag))
        return nullptr;
    return a;
}
