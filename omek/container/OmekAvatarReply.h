// The reply lines of an avatar process: "props " followed by key=value
// arguments, the facts of its clip or of the data it placed. Parsing keeps
// which keys were there, so that the proxy can log the missing ones and
// apply the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OmekAvatarReply {
    template <class T>
    struct Field {
        T value{};
        bool present = false;
    };
    Field<int> x, y, storedx, storedy, aspectx, aspecty, pixel, channels, bits, maxpasses, audiomaxpasses;
    Field<int> videotrackcount, audiotrackcount, matrix, range, fields, top, errorbits, essence;
    Field<int> offset, filled, pitch, accurate, plaintextoffset, sourcelength, ancFilled;
    Field<bool> encoded, bottomup;
    Field<std::uint32_t> datasize, timecode, userbits, lasterror;
    Field<double> framerate, frequency;
    Field<std::int64_t> timereference, timeofdayreference, edgecodereference, videototalframes, audiototalframes;
    Field<std::int64_t> framedisksize;
    Field<std::string> reelname, type, property;
    std::vector<unsigned char> anc;  // "anc" bytes, when asked for and anc_filled allowed them
    std::string options;             // the argument text behind "props "
};

// Parses one reply line. False when it is not a props line ("props " after
// leading blanks and tabs). ancCapacity > 0 asks for the "anc" byte list,
// read only when "anc_filled" lies in 1..ancCapacity. Texts are cut to their
// limits (reel name and type 31 bytes, property 16383) where a character
// ends.
bool OmekParseAvatarProps(const char* line, int ancCapacity, OmekAvatarReply& reply);

// The byte list of an "anc" argument: "[" + upper-case hexadecimal bytes
// without leading zeros, separated by "," + "]"; "[]" for none.
std::string OmekAvatarHexList(const unsigned char* bytes, int count);
