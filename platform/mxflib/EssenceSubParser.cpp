/*
 * Holds the edit rate checks of the sub-parsers: the overrides end in the base method, which
 * refuses a rate that is not positive and otherwise stores it.
 */
#include "platform/mxflib/EssenceSubParser.h"

#include "platform/mxflib/MxflibLog.h"

#include <string>

namespace mxflib {

bool EssenceSubParserBase::SetEditRate(Rational editRate)
{
    if (editRate.Numerator <= 0 || editRate.Denominator <= 0) {
        MxflibError("EssenceSubParser::SetEditRate", "edit rate not positive");
        return false;
    }
    SelectedEditRate = editRate;
    return true;
}

bool MPEG2_VES_EssenceSubParser::SetEditRate(Rational editRate)
{
    // Cross-multiplied so that equal fractions match: 50/2 against a native 25/1 gives 50 on both
    // sides. A native numerator of 0 means unknown and lets any positive rate through.
    if (NativeEditRate.Numerator != 0 &&
        static_cast<Int64>(editRate.Numerator) * NativeEditRate.Denominator !=
            static_cast<Int64>(NativeEditRate.Numerator) * editRate.Denominator) {
        MxflibError("MPEG2_VES_EssenceSubParser::SetEditRate", "only the stream's own rate can be given");
        return false;
    }
    return EssenceSubParserBase::SetEditRate(editRate);
}

bool JP2K_EssenceSubParser::SetEditRate(Rational editRate)
{
    return EssenceSubParserBase::SetEditRate(editRate);
}

} // namespace mxflib
