// The two path forms of the system-utility library. Paths are UTF-8 text.
//
// Generic form: '/' separators; a path that begins with two backslashes (a
// network path "\\server\share\...") keeps those two characters, so the
// generic form of "\\server\share\a" is "\\server/share/a".
// Native form: '\' separators, the form servers on Windows machines expect.
//
// Pure text functions: they never touch the file system.
#pragma once

#include <string>

namespace vastrelon {

// Turns path into generic form in place and returns it. With trailingSlash,
// a non-empty path that does not end with '/' gets one.
std::string& normalizePath(std::string& path, bool trailingSlash = false);
std::string normalizedPath(const std::string& path, bool trailingSlash = false);

// Turns every '/' into '\' in place and returns the path. With
// trailingBackslash, a non-empty path that does not end with '\' gets one.
std::string& toNativePath(std::string& path, bool trailingBackslash = false);
std::string nativePath(const std::string& path, bool trailingBackslash = false);

} // namespace vastrelon
