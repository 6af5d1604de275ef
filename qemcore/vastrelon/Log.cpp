#include "qemcore/vastrelon/Log.h"

#include "platform/os/FileSystem.h"

namespace vastrelon {
namespace detail {

std::string SystemErrorText(const char* call, int error, const std::string& subject)
{
    std::string text = std::string(call) + " failed: " + qemos::ErrorText(error) + " (" + std::to_string(error) + ")";
    if (!subject.empty())
        text += " [" + subject + "]";
    return text;
}

} // namespace detail
} // namespace vastrelon
