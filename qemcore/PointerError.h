// The library's null-pointer errors: runtime errors that carry a text,
// thrown by value where an operation cannot do without an object.
#pragma once

#include <stdexcept>
#include <string>

namespace Exception {

class pointer_error : public std::runtime_error {
public:
    explicit pointer_error(const std::string& text) : std::runtime_error(text) {}
};

class pointer_invalid_error : public pointer_error {
public:
    pointer_invalid_error() : pointer_error("Invalid pointer") {}
    explicit pointer_invalid_error(const std::string& text) : pointer_error(text) {}
};

}  // namespace Exception
