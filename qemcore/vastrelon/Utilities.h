// vastrelon::Utilities: stateless system services of the utility library.
#pragma once

#include <string>

namespace vastrelon {

class Utilities {
public:
    // The machine's host name as UTF-8; empty when it cannot be read.
    static std::string GetHostName();
};

}  // namespace vastrelon
