// A marker on a clip: start frame, frame count and marker type, with the
// one-line text form "start=%1,count=%2,type=%3" that travels to the media
// engine and back.
#pragma once

#include "qemcore/MCString.h"

#include <cstdint>

namespace QemCore {

class MarkerRange {
public:
    // Marker types; the text form carries their names ("Bookmark", "Scene", ...).
    enum Type : std::int32_t {
        Bookmark = 0,
        Scene = 1,
        Event = 2,
        Dialog = 3,
        VO = 4,
        Silence = 5,
        Broken = 6,
        OutOfRange = 7,
        CC608 = 8,
        CC708 = 9,
        Subtitle = 10,
        VANC = 11,
        DCIReel = 12,
        StackError = 13,
        NRT = 14,
        Prg = 15,
        NonPrg = 16,
        IdentClock = 17,
        LineUpStart = 18,
    };

    explicit MarkerRange(std::int32_t type = Bookmark, std::int64_t start = 0, std::int64_t count = 0)
        : start(start), count(count), type(type)
    {
    }

    // The name of a type; "Bookmark" for a value without a name.
    static MCString TypeName(std::int32_t type);
    // The type of a name; 0 for an unknown name.
    static std::int32_t TypeFromName(const MCString& name);

    // "start=<start>,count=<count>,type=<name>"
    MCString ToString() const;
    // Reads start, count and type from a text of that form, in that order;
    // false when one is missing or not a number. The fields read before a
    // failure keep their new values.
    bool FromString(const MCString& text);

    std::int64_t start;
    std::int64_t count;
    std::int32_t type;
};

}  // namespace QemCore
