// The exception that the workers of the system-utility library throw. The
// public operations catch it and report failure by their result.
#pragma once

#include <stdexcept>
#include <string>

namespace vastrelon {
namespace Exception {

class Generic : public std::runtime_error {
public:
    explicit Generic(const std::string& message);
    ~Generic() override;
    const char* what() const noexcept override;

private:
    std::string mMessage;
};

} // namespace Exception
} // namespace vastrelon
