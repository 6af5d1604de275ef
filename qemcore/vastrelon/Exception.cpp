/*
 * Stores the message in the base class and in mMessage; what() returns the member's text, valid
 * while the object lives.
 */
#include "qemcore/vastrelon/Exception.h"

namespace vastrelon {
namespace Exception {

Generic::Generic(const std::string& message) : std::runtime_error(message), mMessage(message) {}

Generic::~Generic() = default;

const char* Generic::what() const noexcept
{
    return mMessage.c_str();
}

} // namespace Exception
} // namespace vastrelon
