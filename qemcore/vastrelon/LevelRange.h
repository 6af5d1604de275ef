// A pair of levels, lowest and highest (audio levels in decibels).
#pragma once

namespace QemCore {

struct LevelRange {
    LevelRange(double first, double second) : first(first), second(second) {}
    double first;
    double second;
};

} // namespace QemCore
