#include "omek/container/OmekAvatarReply.h"

#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"
#include "qemcore/Trigraph.h"

#include <cstdio>
#include <cstring>

namespace {

template <class T>
void Read(const char* key, OmekAvatarReply::Field<T>& field, const char* options)
{
    field.present = OmekOption(key, field.value, options);
}

void ReadHex(const char* key, OmekAvatarReply::Field<std::uint32_t>& field, const char* options)
{
    field.present = OmekOptionHex(key, field.value, options);
}

void ReadText(const char* key, OmekAvatarReply::Field<std::string>& field, std::size_t limit, const char* options)
{
    field.present = OmekOption(key, field.value, options);
    field.value = QemCore::CutUtf8(field.value, limit);
}

}  // namespace

bool OmekParseAvatarProps(const char* line, int ancCapacity, OmekAvatarReply& reply)
{
    reply = OmekAvatarReply();
    if (!line)
        return false;
    while (*line == ' ' || *line == '\t')
        ++line;
    if (std::strncmp(line, "props ", 6) != 0)
        return false;
    const char* o = line + 6;
    reply.options = o;
    Read("x", reply.x, o);
    Read("y", reply.y, o);
    Read("storedx", reply.storedx, o);
    Read("storedy", reply.storedy, o);
    Read("aspectx", reply.aspectx, o);
    Read("aspecty", reply.aspecty, o);
    ReadText("reelname", reply.reelname, 31, o);
    Read("framerate", reply.framerate, o);
    Read("pixel", reply.pixel, o);
    Read("encoded", reply.encoded, o);
    Read("datasize", reply.datasize, o);
    ReadHex("timecode", reply.timecode, o);
    ReadHex("userbits", reply.userbits, o);
    Read("channels", reply.channels, o);
    Read("bits", reply.bits, o);
    Read("frequency", reply.frequency, o);
    Read("timereference", reply.timereference, o);
    Read("timeofdayreference", reply.timeofdayreference, o);
    Read("edgecodereference", reply.edgecodereference, o);
    Read("maxpasses", reply.maxpasses, o);
    Read("audiomaxpasses", reply.audiomaxpasses, o);
    Read("videototalframes", reply.videototalframes, o);
    Read("audiototalframes", reply.audiototalframes, o);
    Read("videotrackcount", reply.videotrackcount, o);
    Read("audiotrackcount", reply.audiotrackcount, o);
    Read("framedisksize", reply.framedisksize, o);
    Read("matrix", reply.matrix, o);
    Read("range", reply.range, o);
    Read("fields", reply.fields, o);
    Read("top", reply.top, o);
    Read("errorbits", reply.errorbits, o);
    Read("essence", reply.essence, o);
    Read("offset", reply.offset, o);
    Read("filled", reply.filled, o);
    Read("pitch", reply.pitch, o);
    Read("bottomup", reply.bottomup, o);
    Read("plaintextoffset", reply.plaintextoffset, o);
    Read("sourcelength", reply.sourcelength, o);
    Read("lasterror", reply.lasterror, o);
    Read("accurate", reply.accurate, o);
    ReadText("property", reply.property, 16383, o);
    reply.type.present = OmekOption("type", reply.type.value, o);
    if (reply.type.present) {
        std::string plain;
        if (QemCore::FromTrigraph(plain, reply.type.value.c_str(), reply.type.value.size()))
            reply.type.value = plain;
        reply.type.value = QemCore::CutUtf8(reply.type.value, 31);
    }
    if (ancCapacity > 0) {
        Read("anc_filled", reply.ancFilled, o);
        if (reply.ancFilled.present && reply.ancFilled.value > 0 && reply.ancFilled.value <= ancCapacity) {
            reply.anc.resize(static_cast<std::size_t>(ancCapacity));
            int n = 0;
            if (OmekOptionHex("anc", n, reply.anc.data(), ancCapacity, o) && n >= 0 && n <= ancCapacity)
                reply.anc.resize(static_cast<std::size_t>(n));
            else
                reply.anc.clear();
        }
    }
    return true;
}

std::string OmekAvatarHexList(const unsigned char* bytes, int count)
{
    std::string out = "[";
    char digits[8];
    for (int i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, i ? ",%X" : "%X", bytes[i]);
        out += digits;
    }
    out += "]";
    return out;
}
