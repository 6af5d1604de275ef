/*
 * Passes failed checks and information messages to QemCore::Log under one category. A failed check
 * first has its function signature cut down by QualifiedName, while a message is first formatted
 * into a stack buffer.
 */
#include "pcf/pcf/PcfLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace ProcessingCoreFramework {
namespace {

// "bool ProcessingCoreFramework::Color::Matrix::Invert(Matrix&)" ->
// "ProcessingCoreFramework::Color::Matrix::Invert". Template arguments in
// angle brackets are kept whole.
std::string QualifiedName(const char* function)
{
    if (!function)
        return std::string();
    const std::string text(function);
    int depth = 0;
    std::size_t open = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Tracking bracket depth keeps a parenthesis inside template arguments from being taken
        // for the start of the parameter list.
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string::npos)
        return text;
    std::size_t start = 0;
    depth = 0;
    // Scans back from the parenthesis to the space that ends the return type. Brackets nest in
    // reverse here, so '>' opens; in "bool A<int, long>::f(int)" the space after the comma is
    // skipped and start becomes 5. Without such a space start stays 0.
    for (std::size_t i = open; i-- > 0;) {
        const char c = text[i];
        if (c == '>')
            ++depth;
        else if (c == '<' && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0) {
            start = i + 1;
            break;
        }
    }
    return text.substr(start, open - start);
}

}  // namespace

void pcfLogAssert(const char* condition, const char* file, int line, const char* function)
{
    // Building the name allocates strings and may throw; the condition is still logged then.
    try {
        const std::string name = QualifiedName(function);
        ::QemCore::Log(::QemCore::LogError, 0, "PCF::", condition ? condition : "", file, line, name.c_str(), 0);
    } catch (...) {
        // The qualified name could not be built: log with the name as given.
        ::QemCore::Log(::QemCore::LogError, 0, "PCF::", condition ? condition : "", file, line, function, 0);
    }
}

void pcfLogMessage(const char* format, ...)
{
    if (!format)
        return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the full length needed without the terminator, so 511 fits and 512 or more
    // means the text was cut; a negative value is a formatting error.
    if (written <= 0 || written >= static_cast<int>(sizeof buffer))
        return;
    ::QemCore::Log(::QemCore::LogInfo, 0, "PCF::", buffer, nullptr, 0, nullptr, 0);
}

}  // namespace ProcessingCoreFramework
