/*
 * Rewrites and checks type lists token by token, keeping no state between calls. The three public
 * functions share one scanner that hands over names and white-space runs in text order, so the
 * rewriters can copy the spacing through unchanged. Adding prefixes takes two passes, because the
 * prefixes already in use must be known before new ones are made.
 */
#include "qemwsdd/qemwsdd/gsoap/QNameList.h"

#include <cstring>
#include <set>

namespace QemWsdd {

namespace {

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Calls use(token) for each token and keep(separator) for each run of
// white space, in order.
template <class Token, class Space>
void Tokens(const char* text, Token&& token, Space&& space)
{
    // Null text calls neither callback, so the public functions return an empty string for it.
    if (!text)
        return;
    const char* at = text;
    while (*at) {
        const char* end = at;
        // The first character decides the kind of the run, so the inner loop takes at least one
        // character and the scan moves on.
        const bool blank = IsXmlSpace(*at);
        while (*end && IsXmlSpace(*end) == blank)
            ++end;
        if (blank)
            space(std::string(at, end));
        else
            token(std::string(at, end));
        at = end;
    }
}

// "{namespace}local": true with both parts.
bool SplitClark(const std::string& token, std::string& ns, std::string& local)
{
    if (token.empty() || token[0] != '{')
        return false;
    // The first '}' ends the namespace. "{}a" gives an empty namespace and "a"; "{n}" succeeds
    // with an empty local name, which callers must test for themselves.
    const std::size_t close = token.find('}');
    if (close == std::string::npos)
        return false;
    ns = token.substr(1, close - 1);
    local = token.substr(close + 1);
    return true;
}

} // namespace

std::string ResolveQNameList(const char* text, const PrefixLookup& lookup)
{
    std::string out;
    Tokens(
        text,
        [&](const std::string& token) {
            const std::size_t colon = token.find(':');
            // A name in braces is skipped because the colon in "{urn:x}A" belongs to the
            // namespace. ":a" and "a:" lack one part and are copied as they are.
            if (token[0] != '{' && colon != std::string::npos && colon > 0 && colon + 1 < token.size()) {
                const std::string prefix = token.substr(0, colon);
                // "xml" is bound by definition.
                const char* ns = prefix == "xml" ? "http://www.w3.org/XML/1998/namespace" : lookup(prefix);
                if (ns) {
                    out += '{';
                    out += ns;
                    out += '}';
                    out += token.substr(colon + 1);
                    return;
                }
            }
            out += token;
        },
        [&](const std::string& space) { out += space; });
    return out;
}

std::string PrefixQNameList(const char* text, std::vector<std::pair<std::string, std::string>>& declarations)
{
    declarations.clear();
    // Prefixes the text's own prefixed names use are not taken.
    std::set<std::string> used;
    Tokens(
        text,
        [&](const std::string& token) {
            const std::size_t colon = token.find(':');
            // Collected first so that a new prefix can't capture an existing name: "q0:A {urn:x}B
            // {urn:y}C {urn:x}D" becomes "q0:A q1:B q2:C q1:D", with q1 and q2 declared.
            if (token[0] != '{' && colon != std::string::npos)
                used.insert(token.substr(0, colon));
        },
        [](const std::string&) {});
    int next = 0;
    const auto prefixOf = [&](const std::string& ns) {
        for (const auto& declaration : declarations)
            if (declaration.second == ns)
                return declaration.first;
        std::string prefix;
        do
            prefix = "q" + std::to_string(next++);
        while (used.count(prefix));
        declarations.emplace_back(prefix, ns);
        return prefix;
    };
    std::string out;
    Tokens(
        text,
        [&](const std::string& token) {
            std::string ns, local;
            if (!SplitClark(token, ns, local) || local.empty()) {
                out += token;
                return;
            }
            if (!ns.empty())
                out += prefixOf(ns) + ':';
            out += local;
        },
        [&](const std::string& space) { out += space; });
    return out;
}

std::string CheckQNameList(const char* text, const std::function<bool(const std::string& prefix)>& isBound)
{
    std::string why;
    Tokens(
        text,
        [&](const std::string& token) {
            // The scanner can't be stopped early, so later tokens are passed over and the first
            // problem is the one reported.
            if (!why.empty())
                return;
            std::string ns, local;
            if (token[0] == '{') {
                // The local name is checked for ':' and braces too: "{n}b}c" splits at the first
                // '}' and is refused for its local name "b}c".
                if (!SplitClark(token, ns, local) || local.empty() || local.find_first_of(":{}") != std::string::npos)
                    why = "the type '" + token + "' is no {namespace}local name";
                return;
            }
            const std::size_t colon = token.find(':');
            if (colon != std::string::npos && !isBound(token.substr(0, colon)))
                why = "the type '" + token + "' has a prefix that no namespace is declared for; give it as {namespace}" +
                      token.substr(colon + 1);
        },
        [](const std::string&) {});
    return why;
}

} // namespace QemWsdd
