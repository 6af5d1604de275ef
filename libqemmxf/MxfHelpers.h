// Shared functions of the MXF library: the dictionaries loaded once per
// process, UMIDs and UUIDs, labels, time stamps, edit-rate rescaling, the
// operational pattern code, body-stream wrapping and partition statuses.
#pragma once

#include "platform/mxflib/Essence.h"
#include "platform/mxflib/MDObject.h"

#include <string>

namespace QemMxf {

// Loads DictData and then, when it loaded, DictData_as11, DictData_st377_4
// and DictData_various, once per process and from any thread. True when
// DictData is loaded (now or earlier); a failed DictData is tried again on
// the next call.
bool LoadFreeMxfDictionary();

// The UMID of the property of an object; empty (and logged) when the
// object is empty, the property missing or its value not 32 bytes long.
mxflib::UMIDPtr GetUMID(const mxflib::MDObjectPtr& object, const mxflib::UL& property);
// A UUID of the UMID's material number (bytes 16..31); empty for none.
mxflib::UUIDPtr UmidToUuid(const mxflib::UMIDPtr& umid);
// Sets byte position - 1 (position 1..32); false for another position or
// no UMID.
bool SetUmidByte(const mxflib::UMIDPtr& umid, int position, mxflib::UInt8 value);
// Gives the object a new InstanceUID (nothing for an empty object).
void SetNewInstanceUID(const mxflib::MDObjectPtr& object);
// 64 lower-case hexadecimal digits; empty unless data has 32 bytes.
std::string UmidToText(const mxflib::UInt8* data, std::size_t size);

// Label comparisons; an empty label sorts before every other and equals
// only an empty one.
bool ULLess(const mxflib::ULPtr& a, const mxflib::ULPtr& b);
bool ULEqual(const mxflib::ULPtr& a, const mxflib::ULPtr& b);
// Bytes 0..6 and 8..15 equal; false when either is missing.
bool ULEqualIgnoringVersion(const mxflib::UInt8* labelBytes, const mxflib::ULPtr& label);
// count bytes from offset equal; false when either is missing or the range
// leaves the label.
bool ULBytesEqual(const mxflib::ULPtr& a, const mxflib::ULPtr& b, int offset, int count);

// The operational pattern of the text form of a Preface's
// OperationalPattern: 2 OP1a, 1 OP-Atom, 3 OP1b, 0 not recognised.
int OperationalPatternCode(const std::string& opText);

// Seconds since 1970 (UTC) and the milliseconds divided by 4.
struct MxfTimeStamp {
    mxflib::Int64 mSeconds = 0;
    mxflib::Int32 mQuarterMilliseconds = 0;
};
MxfTimeStamp CurrentTimeStamp();
// "YYYY-MM-DD hh:mm:ss.mmmZ" in UTC ("YYYY-MM-DDThh:mm:ss.mmmZ" with withT).
std::string TimeStampText(const MxfTimeStamp& stamp, bool withT = false);

// count x (to / from), rounded half up; a zero divisor counts as 1.
mxflib::Int64 RescaleToEditRate(mxflib::Int64 count, mxflib::Rational from, mxflib::Rational to);

// Wrapping type 1 frame, 2 clip, anything else other.
void SetStreamWrapType(const mxflib::BodyStreamPtr& stream, int wrappingType);

// Partition statuses: 1 open incomplete, 2 open complete, 3 closed
// incomplete, 4 closed complete.
inline bool IsClosed(int status)
{
    return status == 3 || status == 4;
}
inline bool IsComplete(int status)
{
    return status == 2 || status == 4;
}
inline bool IsFinalComplete(int finalStatus)
{
    return finalStatus == 2 || finalStatus == 4;
}

} // namespace QemMxf
