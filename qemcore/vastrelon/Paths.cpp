#include "qemcore/vastrelon/Paths.h"

namespace vastrelon {

std::string& normalizePath(std::string& path, bool trailingSlash)
{
    const size_t keep = path.compare(0, 2, "\\\\") == 0 ? 2 : 0;
    for (size_t i = keep; i < path.size(); ++i)
        if (path[i] == '\\')
            path[i] = '/';
    if (trailingSlash && !path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string normalizedPath(const std::string& path, bool trailingSlash)
{
    std::string copy = path;
    return normalizePath(copy, trailingSlash);
}

std::string& toNativePath(std::string& path, bool trailingBackslash)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    if (trailingBackslash && !path.empty() && path.back() != '\\')
        path += '\\';
    return path;
}

std::string nativePath(const std::string& path, bool trailingBackslash)
{
    std::string copy = path;
    return toNativePath(copy, trailingBackslash);
}

} // namespace vastrelon
