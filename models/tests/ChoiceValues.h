// The values of a choice list, in list order, for comparing lists in tests.
#pragma once

#include "models/CodecConfig.h"

#include <vector>

inline std::vector<int> Values(const QemCore::CodecChoices& choices)
{
    std::vector<int> values;
    for (const QemCore::CodecChoice& choice : choices)
        values.push_back(choice.value);
    return values;
}
