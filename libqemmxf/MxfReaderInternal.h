// Helpers shared by the parts of the MXF reader: logging in its own words
// and the reading of header-metadata values by property name.
#pragma once

#include "libqemmxf/MxfLog.h"
#include "platform/mxflib/MDObject.h"
#include "platform/mxflib/Metadata.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace QemMxf {
namespace reader {

constexpr const char* kSource = "vrel/libqemmxf/mxf_reader";

void Log(int level, int line, const char* function, const char* text);
void Logf(int level, int line, const char* function, const char* format, long long value);

// The child of an object by property name (empty for an empty object).
mxflib::MDObjectPtr Prop(const mxflib::MDObjectPtr& object, const char* name);
// The set a reference property points at.
mxflib::MDObjectPtr Linked(const mxflib::MDObjectPtr& object, const char* name);
// Numerator / Denominator of a rational property; 0 when the property is
// missing or the denominator not above 0.
double RateOf(const mxflib::MDObjectPtr& object, const char* name);
bool RationalOf(const mxflib::MDObjectPtr& object, const char* name, mxflib::Int64* numerator,
                mxflib::Int64* denominator);
// The 16 bytes of a label property; false when missing or shorter.
bool LabelOf(const mxflib::MDObjectPtr& object, const char* name, mxflib::UInt8 out[16]);
// n bytes from byte 8 of a label equal to pattern.
inline bool Match8(const mxflib::UInt8* label, const mxflib::UInt8* pattern, int n)
{
    return std::memcmp(label + 8, pattern, static_cast<std::size_t>(n)) == 0;
}

} // namespace reader
} // namespace QemMxf
