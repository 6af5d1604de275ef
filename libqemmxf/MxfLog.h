// Log convention of the MXF library: failures through QemCore::Log at level
// 2 with code 0 and module "libqemmxf", the failed condition as the text,
// the library's source path, the line and the qualified function name.
// Public operations catch exceptions and report them as "Caught an
// exception".
#pragma once

#include <utility>

namespace QemMxf {

void LogError(const char* source, int line, const char* function, const char* text);
void LogNotice(const char* source, int line, const char* function, const char* text);

// Runs body and turns an exception into a logged failure (false).
template <class Body>
bool Guarded(const char* source, const char* function, Body&& body)
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        LogError(source, 0, function, "Caught an exception");
        return false;
    }
}

} // namespace QemMxf

// Needs kSource (the file's source path) and the function name in scope.
#define QEMMXF_ERROR(function, text) ::QemMxf::LogError(kSource, __LINE__, (function), (text))
