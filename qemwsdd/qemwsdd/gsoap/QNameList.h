// The Types of WS-Discovery messages are lists of QNames (xs:QName, matched
// by namespace and local name): "prefix:local" whose prefix the message
// declares. Inside the library a namespaced type is written with its
// namespace, "{namespace}local" (an unprefixed type stays as it is); these
// convert between that form and the prefixed one on the wire. Tokens are
// separated by XML white space, which is kept as it came.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace QemWsdd {

// The namespace a prefix is bound to, or null when none is.
using PrefixLookup = std::function<const char*(const std::string& prefix)>;

// Each "prefix:local" whose prefix is bound becomes "{namespace}local";
// unprefixed names and names whose prefix nothing binds stay as they are.
std::string ResolveQNameList(const char* text, const PrefixLookup& lookup);

// Each "{namespace}local" becomes "qN:local" with a prefix of its own for
// each namespace (none that a name of the text uses already), returned in
// declarations as (prefix, namespace); "{}local" becomes "local". Other
// names stay as they are.
std::string PrefixQNameList(const char* text, std::vector<std::pair<std::string, std::string>>& declarations);

// Why a type text given to send is no list of QNames that can go out: a
// "{namespace}local" without its '}' or local name, or a prefix that
// isBound does not know; empty when it can go out.
std::string CheckQNameList(const char* text, const std::function<bool(const std::string& prefix)>& isBound);

} // namespace QemWsdd
