// Writing AAF objects in their KLV encoding: a closed and complete header
// partition pack, the primer pack (every local tag the sets use, static and
// dynamic, with its registered item label), then one local set per object,
// the header (the Preface) first. Set keys are 06 0E 2B 34 02 53 01 01 0D
// 01 01 01 01 01 cc 00 with the class byte cc; set lengths are eight-byte
// BER (0x88), properties 2-byte tag, 2-byte length and the value,
// big-endian.
#pragma once

#include "platform/sdk/aaf/AafSdk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace aafsdk {

struct AafTimeStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int ticks = 0;  // of 4 ms (1/250 s)
    // The current time in UTC.
    static AafTimeStamp Now();
};

class AafKlvWriter {
public:
    using Ref = int;

    // A new object of the class; it gets a random instance UID.
    Ref Add(std::uint8_t classByte);
    // The header object: written first.
    void SetHeader(Ref header) { mHeader = header; }

    void Put(Ref object, std::uint16_t tag, std::vector<std::uint8_t> value);
    void PutU8(Ref object, std::uint16_t tag, std::uint8_t value);
    void PutU16(Ref object, std::uint16_t tag, std::uint16_t value);
    void PutU32(Ref object, std::uint16_t tag, std::uint32_t value);
    void PutI64(Ref object, std::uint16_t tag, std::int64_t value);
    void PutRational(Ref object, std::uint16_t tag, aafRational_t value);
    void PutLabel(Ref object, std::uint16_t tag, const std::uint8_t label[16]);
    void PutMobID(Ref object, std::uint16_t tag, const aafMobID_t& id);
    // Zero-terminated UTF-16 big-endian text.
    void PutText(Ref object, std::uint16_t tag, const std::wstring& text);
    // An indirect value holding UTF-16 big-endian text (a tagged value's
    // Value): the byte order, the type's AUID, then the text.
    void PutIndirectText(Ref object, std::uint16_t tag, const std::wstring& text);
    // A strong reference, and an array of them (count, 16, UIDs).
    void PutRef(Ref object, std::uint16_t tag, Ref target);
    void PutRefs(Ref object, std::uint16_t tag, const std::vector<Ref>& targets);
    // A 4-byte integer property that has no static tag: the primer names
    // its dynamic tag with the label.
    void PutDynamicU32(Ref object, const std::uint8_t label[16], std::uint32_t value);
    // An AAF time stamp: year (2 bytes), month, day, hour, minute, second
    // and 4 ms ticks (one byte each).
    void PutTimeStamp(Ref object, std::uint16_t tag, const AafTimeStamp& when);

    // The file. The header's operational pattern, essence containers and
    // descriptive schemes are those of the partition pack unless they were
    // put. Empty when no header was set or a set uses a static tag whose
    // item label the writer does not know (the primer could not name it).
    std::vector<std::uint8_t> Bytes() const;

private:
    struct Object {
        std::uint8_t cls = 0;
        std::uint8_t uid[16] = {};
        std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> props;
    };
    std::vector<Object> mObjects;
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> mDynamic;  // tag, label
    Ref mHeader = -1;
};

// The registered item label of a static local tag the writer puts; null
// for a tag it does not know.
const std::uint8_t* AafPropertyLabel(std::uint16_t tag);

// A new SMPTE UMID (32 bytes) with a random material number, as mob IDs
// are made.
aafMobID_t AafNewMobID();

// UTF-16 big-endian bytes of a wide text, zero-terminated.
std::vector<std::uint8_t> AafUtf16BE(const std::wstring& text);

}  // namespace aafsdk
