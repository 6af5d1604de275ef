#include "qemcore/EditUnit.h"

#include "qemcore/QemCoreLog.h"

#include <cmath>

#define EDIT_UNIT_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, QEMCORE_EDIT_UNIT_SOURCE text)

namespace QemCore {

int EditUnit::FromAudioSampleOffset(std::int64_t sample, double editRate, double frequency)
{
    if (frequency <= 0) {
        EDIT_UNIT_ERROR("QemCore::EditUnit::FromAudioSampleOffset - frequency <= 0");
        return -1;
    }
    return static_cast<int>(std::trunc(static_cast<double>(sample) * editRate / frequency));
}

std::int64_t EditUnit::AudioSampleStart(int editUnit, double editRate, double frequency)
{
    if (frequency <= 0) {
        EDIT_UNIT_ERROR("QemCore::EditUnit::AudioSampleStart - frequency <= 0");
        return 0;
    }
    if (editUnit < 0) {
        EDIT_UNIT_ERROR("QemCore::EditUnit::AudioSampleStart - invalid parameter");
        return 0;
    }
    if (editUnit == 0)
        return 0;
    if (editRate <= 0) {
        EDIT_UNIT_ERROR("QemCore::EditUnit::AudioSampleStart - editRate <= 0");
        return 0;
    }
    std::int64_t n = static_cast<std::int64_t>(std::trunc(editUnit / (editRate / frequency)));
    if (FromAudioSampleOffset(n, editRate, frequency) < editUnit) {
        while (FromAudioSampleOffset(n, editRate, frequency) < editUnit)
            ++n;
    } else {
        while (n > 0 && FromAudioSampleOffset(n - 1, editRate, frequency) == editUnit)
            --n;
    }
    return n;
}

int EditUnit::AudioSampleCount(int editUnit, double editRate, double frequency)
{
    if (frequency <= 0) {
        EDIT_UNIT_ERROR("QemCore::EditUnit::AudioSampleCount - frequency <= 0");
        return 0;
    }
    if (editUnit < 0) {
        EDIT_UNIT_ERROR("QemCore::EditUnit::AudioSampleCount - invalid parameter");
        return 0;
    }
    return static_cast<int>(AudioSampleStart(editUnit + 1, editRate, frequency) -
                            AudioSampleStart(editUnit, editRate, frequency));
}

}  // namespace QemCore
