// The JPEG 2000 main-header marker parser of the media library: the
// library's own walk, needing no kit, shared by the JPEG 2000 coding, the
// codestream clip module and the RED imports. Its messages carry the coding
// unit's source path.
#include "omek/codec/OmekJpc.h"
#include "platform/qemlog/OmekLog.h"

#define OMEK_JP2_SOURCE "vrel/omek/omek_jp2_Kakadu: "
// The text argument must be a string literal, since it is joined to the source prefix at compile
// time. The macro only logs, so each failing branch has to return false itself.
#define JP2_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_JP2_SOURCE text)

namespace {

unsigned Be16(const unsigned char* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }
// Each byte is widened before its shift, so a value with the top bit set, such as 0x80000000,
// stays positive when it is later cast to long long.
unsigned long long Be32(const unsigned char* p)
{
    return static_cast<unsigned long long>(p[0]) << 24 | static_cast<unsigned long long>(p[1]) << 16 |
           static_cast<unsigned long long>(p[2]) << 8 | p[3];
}
// Rounds up for a >= 0 and b > 0: CeilDiv(5, 2) is 6 / 2 = 3. A zero divisor must be ruled out by
// the caller.
long long CeilDiv(long long a, long long b) { return (a + b - 1) / b; }

}  // namespace

// Steps from marker to marker using the segment lengths and stops once all requested bits are in
// info.found. True means that an SOC was seen and nothing malformed was met, not that every item
// was found: data cut off in the middle of a segment also ends in true. Callers must therefore
// test info.found before using a value.
bool OmekJpc::AnalyzeCodestream(const unsigned char* data, long long size, int requested, OmekJpcCodestreamInfo& info)
{
    info = OmekJpcCodestreamInfo();
    if (!data || size < 80) {
        JP2_ERROR("OmekIo::AnalyzeCodestream - not enough data filled");
        return false;
    }
    bool soc = false;
    long long pos = 0;
    bool firstSot = true;
    while (pos + 2 <= size) {
        if (data[pos] != 0xFF) {
            JP2_ERROR("OmekIo::AnalyzeCodestream - invalid JPEG2000 codestream - expected 0xff marker ");
            return false;
        }
        const unsigned marker = data[pos + 1];
        bool end = false;
        switch (marker) {
        case 0x4F:
            soc = true;
            info.soc = pos;
            pos += 2;
            break;
        case 0x91:
        case 0x92:
        case 0x93: pos += 2; break;
        case 0xD9:
            info.eoc = pos;
            // The offset is stored either way, but the found bit needs an SOC before it, because
            // the item stands for the pair.
            if (soc)
                info.found |= OmekJpcCodestreamInfo::ItemSocEoc & requested;
            end = true;
            break;
        case 0x51:
        case 0x52:
        case 0x53:
        case 0x55:
        case 0x57:
        case 0x58:
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x5F:
        case 0x60:
        case 0x61:
        case 0x63:
        case 0x64:
        case 0x90: {
            if (pos + 4 > size) {
                if (soc)
                    return true;
                JP2_ERROR("OmekJpc::Analyzecodestream - invalid JPEG2000 codestream - no preluding SOC marker found");
                return false;
            }
            const long long length = Be16(data + pos + 2);
            // The length word counts its own two bytes but not the marker, so 2 is the smallest
            // legal value.
            if (length < 2) {
                JP2_ERROR("OmekJpc::Analyzecodestream - invalid JPEG2000 codestream - valid marker length");
                return false;
            }
            if (pos + 2 + length > size) {
                end = true;
                break;
            }
            const unsigned char* seg = data + pos + 4;
            if (marker == 0x51 && (requested & OmekJpcCodestreamInfo::ItemSiz)) {
                // Rsiz, 8 x 32-bit sizes, Csiz, then 3 bytes per component.
                const long long csiz = length >= 38 ? static_cast<long long>(Be16(seg + 34)) : 0;
                if (length < 38 || length < 38 + 3 * csiz) {
                    JP2_ERROR("OmekJpc::AnalyzeCodestream - SIZ segment shorter than its components");
                    return false;
                }
                if (csiz != 3 && csiz != 4) {
                    JP2_ERROR("OmekJpc::AnalyzeCodestream - only colorspace with 3 and 4 color components are "
                              "supported yet");
                    return false;
                }
                const unsigned char* comp = seg + 36;
                for (int c = 1; c < csiz; ++c) {
                    const unsigned char* k = comp + 3 * c;
                    if (k[0] != comp[0]) {
                        JP2_ERROR("OmekJpc::AnalyzeCodestream - variable Bitdepth of components are not supported "
                                  "yet");
                        return false;
                    }
                    // The second and third components may differ from the first in horizontal step
                    // only, as in 4:2:2 with steps 1, 2, 2. A fourth must match the first in both
                    // directions.
                    if (c < 3) {
                        if (k[2] != comp[2]) {
                            JP2_ERROR("OmekJpc::AnalyzeCodestream - subsampling of y component is not supported yet");
                            return false;
                        }
                        if (k[1] != comp[1])
                            info.horizontalSubsampling = true;
                    } else if (k[1] != comp[1] || k[2] != comp[2]) {
                        JP2_ERROR("OmekJpc::AnalyzeCodestream - subsampling of components is not supported yet");
                        return false;
                    }
                }
                const long long xr = comp[1], yr = comp[2];
                // Must come before the CeilDiv calls below, which divide by these factors.
                if (xr == 0 || yr == 0) {
                    JP2_ERROR("OmekJpc::AnalyzeCodestream - sampling factor 0 in SIZ");
                    return false;
                }
                info.rsiz = static_cast<int>(Be16(seg));
                // Grid extent minus image offset, each rounded up on its own. An extent of 1925,
                // offset 5 and step 2 give 963 - 3 = 960.
                info.width = CeilDiv(static_cast<long long>(Be32(seg + 2)), xr) -
                             CeilDiv(static_cast<long long>(Be32(seg + 10)), xr);
                info.height = CeilDiv(static_cast<long long>(Be32(seg + 6)), yr) -
                              CeilDiv(static_cast<long long>(Be32(seg + 14)), yr);
                // The low seven bits hold the depth minus one and the top bit marks signed
                // samples, so 0x0B gives 12 bits.
                info.bitDepth = (comp[0] & 0x7F) + 1;
                info.found |= OmekJpcCodestreamInfo::ItemSiz;
            }
            if (marker == 0x90) {
                // Later tile-parts must not overwrite the offset of the first.
                if (firstSot) {
                    firstSot = false;
                    info.firstSot = pos;
                    info.found |= OmekJpcCodestreamInfo::ItemFirstSot & requested;
                }
                if ((requested & OmekJpcCodestreamInfo::ItemSocEoc) &&
                    (info.found & requested) != requested) {
                    if (length < 10) {
                        JP2_ERROR("OmekJpc::Analyzecodestream - invalid JPEG2000 codestream - valid marker length");
                        return false;
                    }
                    const long long psot = static_cast<long long>(Be32(seg + 2));
                    // A zero Psot means the tile-part runs up to the EOC, so its end has to be
                    // searched for byte by byte.
                    if (psot == 0) {
                        long long at = pos + 2 + length;
                        while (at + 2 <= size && !(data[at] == 0xFF && data[at + 1] == 0xD9))
                            ++at;
                        if (at + 2 > size) {
                            JP2_ERROR("OmekIo::AnalyzeCodestream - jpc_Psot == 0 && no_eoc");
                            return false;
                        }
                        // Leaves pos on the EOC itself; the break only exits the switch, and the
                        // next pass records the marker.
                        pos = at;
                        break;
                    }
                    // The minimum is a 12-byte SOT segment with its marker plus the 2-byte SOD
                    // marker.
                    if (psot < 14) {
                        JP2_ERROR("OmekIo::AnalyzeCodestream - jpc_Psot < 14");
                        return false;
                    }
                    if (psot < length + 4) {
                        JP2_ERROR("OmekIo::AnalyzeCodestream - jpc_Psot < 2 + jpc_Lsot + 2");
                        return false;
                    }
                    // Psot counts from the first byte of the SOT marker, so this lands on the next
                    // SOT or the EOC without parsing packet data. A jump past size just ends the
                    // loop, with EOC not found.
                    pos += psot;
                    break;
                }
            }
            pos += 2 + length;
            break;
        }
        default:
            JP2_ERROR("OmekJpc::Analyzecodestream - invalid JPEG2000 codestream - no valid marker code");
            return false;
        }
        // A break inside the switch cannot leave the loop, hence the end flag. With requested 0
        // the walk stops after one marker.
        if (end || (info.found & requested) == requested)
            break;
    }
    if (!soc) {
        JP2_ERROR("OmekJpc::Analyzecodestream - invalid JPEG2000 codestream - no preluding SOC marker found");
        return false;
    }
    return true;
}
