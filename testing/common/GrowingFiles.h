// What a reader of a growing file finds on the disk while a writer writes
// it: the tests of the writers' write-back.
#pragma once

#include "testing/common/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>

namespace qemtest {

// Waits up to a second (stretched) until the file at path holds the whole
// 4096-byte units of model, what was written. At every look the disk must
// hold model's bytes (from skip on: a head written again may still be the
// one before) and at most beyond bytes past model's end. "" when it came
// so; else what went wrong.
inline std::string AwaitWholeUnits(const std::string& path, const std::string& model, std::size_t skip,
                                   std::size_t beyond)
{
    const std::size_t whole = model.size() / 4096 * 4096;
    std::string disk, wrong;
    const bool there = WaitUntil(
        [&] {
            std::ifstream in(path, std::ios::binary);
            disk.assign(std::istreambuf_iterator<char>(in), {});
            const std::size_t held = std::min(disk.size(), model.size());
            if (disk.size() > model.size() + beyond ||
                (held > skip && disk.compare(skip, held - skip, model, skip, held - skip) != 0)) {
                wrong = std::to_string(disk.size()) + " bytes on the disk of " + std::to_string(model.size()) +
                        " written, not all of them written";
                return true;
            }
            return disk.size() >= whole && disk.compare(0, whole, model, 0, whole) == 0;
        },
        Stretched(std::chrono::seconds(1)), std::chrono::milliseconds(10));
    if (!wrong.empty())
        return wrong;
    return there ? std::string()
                 : std::to_string(disk.size()) + " of " + std::to_string(whole) + " bytes on the disk after a second";
}

}  // namespace qemtest
