/*
 * Gives the rest of the library small stateless functions over mxflib identifiers, labels, times
 * and rates, plus the guarded loading of the dictionaries. Bad or missing input is answered with
 * an empty pointer, false, 0 or an empty string rather than an exception. The one piece of shared
 * state is the once-flag, which lets concurrent callers wait for a single load and then share its
 * result.
 */
#include "libqemmxf/MxfHelpers.h"

#include "libqemmxf/MxfDictionaries.h"
#include "libqemmxf/MxfLog.h"
#include "platform/mxflib/Identifiers.h"
#include "platform/mxflib/ULMap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <mutex>
#include <new>

namespace QemMxf {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_helpers";

std::once_flag gDictionaryOnce;

// Thrown out of the once-call when DictData does not load, so that the
// flag stays unset and the next call tries again.
struct BaseDictionaryFailed {};

// Runs inside the once-call. Only a failed DictData throws and so gets another try; a failure of
// one of the three later dictionaries is logged, the load still counts as done, and that
// dictionary is not tried again.
void LoadDictionaries()
{
    static const char* const kFunction = "QemMxf::LoadFreeMxfDictionary";
    if (mxflib::LoadDictionary(DictData, DictDataCount) == -1) {
        LogError(kSource, __LINE__, kFunction, "Loading DictData failed");
        throw BaseDictionaryFailed();
    }
    if (mxflib::LoadDictionary(DictData_as11, DictData_as11Count) == -1)
        LogError(kSource, __LINE__, kFunction, "Loading DictData_as11 failed");
    if (mxflib::LoadDictionary(DictData_st377_4, DictData_st377_4Count) == -1)
        LogError(kSource, __LINE__, kFunction, "Loading DictData_st377_4 failed");
    if (mxflib::LoadDictionary(DictData_various, DictData_variousCount) == -1)
        LogError(kSource, __LINE__, kFunction, "Loading DictData_various failed");
}

// Euclid's algorithm on absolute values, so the result is not negative: 48000 and 25 give 25. It
// is 0 only when both arguments are 0, which a caller that divides by it has to exclude.
mxflib::Int64 Gcd(mxflib::Int64 a, mxflib::Int64 b)
{
    a = std::llabs(a);
    b = std::llabs(b);
    if (a < b)
        std::swap(a, b);
    while (b) {
        const mxflib::Int64 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

} // namespace

bool LoadFreeMxfDictionary()
{
    try {
        std::call_once(gDictionaryOnce, LoadDictionaries);
        return true;
    } catch (const BaseDictionaryFailed&) {
        return false;
    } catch (...) {
        LogError(kSource, __LINE__, "QemMxf::LoadFreeMxfDictionary", "Caught an exception");
        return false;
    }
}

mxflib::UMIDPtr GetUMID(const mxflib::MDObjectPtr& object, const mxflib::UL& property)
{
    static const char* const kFunction = "QemMxf::GetUMID";
    if (!object) {
        LogError(kSource, __LINE__, kFunction, "!pObject");
        return mxflib::UMIDPtr();
    }
    mxflib::MDObjectPtr umid = object->Child(property);
    if (!umid) {
        LogError(kSource, __LINE__, kFunction, "!umid");
        return mxflib::UMIDPtr();
    }
    const mxflib::DataChunk& data = umid->GetData();
    // The UMID constructor receives a bare pointer without a length, so the size has to be checked
    // before it.
    if (data.Size != 32) {
        LogError(kSource, __LINE__, kFunction, "data.Size != 32");
        return mxflib::UMIDPtr();
    }
    return mxflib::UMIDPtr(new (std::nothrow) mxflib::UMID(data.Data));
}

mxflib::UUIDPtr UmidToUuid(const mxflib::UMIDPtr& umid)
{
    if (!umid)
        return mxflib::UUIDPtr();
    return mxflib::UUIDPtr(new (std::nothrow) mxflib::UUID(umid->GetValue() + 16));
}

bool SetUmidByte(const mxflib::UMIDPtr& umid, int position, mxflib::UInt8 value)
{
    if (!umid || position < 1 || position > 32)
        return false;
    umid->Value()[position - 1] = value;
    return true;
}

void SetNewInstanceUID(const mxflib::MDObjectPtr& object)
{
    if (!object)
        return;
    mxflib::UInt8 bytes[16];
    mxflib::MakeUUID(bytes);
    mxflib::MDObjectPtr id = object->AddChild(mxflib::InstanceUID_UL);
    if (id)
        id->SetValue(bytes, 16);
}

std::string UmidToText(const mxflib::UInt8* data, std::size_t size)
{
    if (!data || size != 32)
        return std::string();
    return mxflib::HexString(data, size);
}

bool ULLess(const mxflib::ULPtr& a, const mxflib::ULPtr& b)
{
    // Two empty labels give false in both directions, which keeps this a strict ordering fit for
    // sorting.
    if (!a || !b)
        return !a && b;
    return *a < *b;
}

bool ULEqual(const mxflib::ULPtr& a, const mxflib::ULPtr& b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

bool ULEqualIgnoringVersion(const mxflib::UInt8* labelBytes, const mxflib::ULPtr& label)
{
    if (!labelBytes || !label)
        return false;
    // A whole label is built from the pointer, so labelBytes must point to 16 readable bytes.
    return mxflib::UL(labelBytes).Matches(*label);
}

bool ULBytesEqual(const mxflib::ULPtr& a, const mxflib::ULPtr& b, int offset, int count)
{
    if (!a || !b || offset < 0 || count < 0 || offset + count > 16)
        return false;
    return std::memcmp(a->GetValue() + offset, b->GetValue() + offset, static_cast<std::size_t>(count)) == 0;
}

int OperationalPatternCode(const std::string& opText)
{
    // Pattern names match anywhere in the text, whereas the bracketed label forms must be the
    // whole text. The first match decides.
    if (opText.find("OP1a") != std::string::npos || opText == "[060e2b34.0401.0101.0d010201.01010900]")
        return 2;
    if (opText.find("Atom") != std::string::npos)
        return 1;
    if (opText.find("Specialized OP") != std::string::npos || opText == "[060e2b34.0401.0102.0d010201.10020000]")
        return 1;
    if (opText.find("OP1b") != std::string::npos)
        return 3;
    return 0;
}

MxfTimeStamp CurrentTimeStamp()
{
    const mxflib::Int64 ms = mxflib::FileTimeMs();
    MxfTimeStamp stamp;
    stamp.mSeconds = ms / 1000;
    // The division drops up to 3 ms: 567 ms is stored as 141 and printed by TimeStampText as .564.
    // The largest value, 249, prints as .996, so three digits are enough.
    stamp.mQuarterMilliseconds = static_cast<mxflib::Int32>((ms % 1000) / 4);
    return stamp;
}

std::string TimeStampText(const MxfTimeStamp& stamp, bool withT)
{
    const std::time_t seconds = static_cast<std::time_t>(stamp.mSeconds);
    std::tm utc{};
    // The reentrant form fills the local struct, so threads don't share a static buffer.
    gmtime_r(&seconds, &utc);
    char date[48];
    std::strftime(date, sizeof date, withT ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03dZ", date, static_cast<int>(stamp.mQuarterMilliseconds) * 4);
    return text;
}

mxflib::Int64 RescaleToEditRate(mxflib::Int64 count, mxflib::Rational from, mxflib::Rational to)
{
    // Widened to 64 bits before multiplying, since products such as 48000 x 1001 can pass the
    // 32-bit range for larger terms. From 50/1 to 25/1 gives 25/50, reduced to 1/2; a count of 3
    // becomes 1.5, and adding 0.5 before the cast yields 2.
    mxflib::Int64 n = static_cast<mxflib::Int64>(to.Numerator) * from.Denominator;
    mxflib::Int64 d = static_cast<mxflib::Int64>(to.Denominator) * from.Numerator;
    // With a zero on either side there is nothing to reduce, and Gcd is not called.
    if (n != 0 && d != 0) {
        const mxflib::Int64 g = Gcd(n, d);
        n /= g;
        d /= g;
    }
    if (d == 0)
        d = 1;
    const long double value = static_cast<long double>(count) * n / d + 0.5L;
    return static_cast<mxflib::Int64>(value);
}

void SetStreamWrapType(const mxflib::BodyStreamPtr& stream, int wrappingType)
{
    if (!stream)
        return;
    if (wrappingType == 1)
        stream->SetWrapType(mxflib::WrappingOption::Frame);
    else if (wrappingType == 2)
        stream->SetWrapType(mxflib::WrappingOption::Clip);
    else
        stream->SetWrapType(mxflib::WrappingOption::Other);
}

} // namespace QemMxf
