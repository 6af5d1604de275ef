// Splitting an argument text into an argument vector, private to the
// library; kept apart so that its rules can be checked on their own.
#pragma once

#include <string>
#include <vector>

namespace vastrelon {
namespace detail {

// The arguments of a Windows-style command line: blanks and tabs separate
// arguments outside double quotes; double quotes group and are removed; ""
// inside quotes is one quote; 2n backslashes before a quote give n
// backslashes and the quote groups, 2n+1 give n backslashes and a literal
// quote; other backslashes are kept. Nothing else is special: no variables,
// no redirection, no command separators.
std::vector<std::string> SplitCommandArguments(const std::string& text);

} // namespace detail
} // namespace vastrelon
