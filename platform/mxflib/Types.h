// Basic types of the MXF layer: fixed-size integers, positions and lengths
// in edit units or bytes, rationals and the counted references every object
// of the layer is held through.
#pragma once

#include <cstdint>
#include <memory>

namespace mxflib {

using Int8 = std::int8_t;
using Int16 = std::int16_t;
using Int32 = std::int32_t;
using Int64 = std::int64_t;
using UInt8 = std::uint8_t;
using UInt16 = std::uint16_t;
using UInt32 = std::uint32_t;
using UInt64 = std::uint64_t;

// Byte offsets in a file and counts of edit units or bytes.
using Position = Int64;
using Length = Int64;

// An edit rate or aspect ratio; 0/1 stands for "not set".
struct Rational {
    Int32 Numerator = 0;
    Int32 Denominator = 1;

    Rational() = default;
    Rational(Int32 numerator, Int32 denominator) : Numerator(numerator), Denominator(denominator) {}
    bool operator==(const Rational& other) const
    {
        return Numerator == other.Numerator && Denominator == other.Denominator;
    }
    bool operator!=(const Rational& other) const { return !(*this == other); }
};

// Counted references. An empty reference is the layer's "none".
template <class T>
using SmartPtr = std::shared_ptr<T>;

template <class T, class U>
SmartPtr<T> SmartPtr_Cast(const SmartPtr<U>& p)
{
    return std::dynamic_pointer_cast<T>(p);
}

} // namespace mxflib
