// The board header items: the reader that fills a frame record from a header
// block and the writer that builds a block from a frame record and the
// buffer's render entry.
#include "qemml/qemml_header.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "platform/sv/sv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Item tags (letters in bytes 0-2, payload length in byte 3).
enum : std::uint32_t {
    kGPI = 0x04495047, kLTC = 0x0443544c, kLTU = 0x0455544c, kVTC = 0x04435456, kVTU = 0x04555456,
    kVTD = 0x04445456, kVTV = 0x04565456, kVTL = 0x044c5456, kVTM = 0x044d5456, kDVT = 0x08545644,
    kDVU = 0x08555644, kDLT = 0x08544c44, kFLD = 0x08444c46, kFLE = 0x08454c46, kFLP = 0x08504c46,
    kFLQ = 0x08514c46, kAFD = 0x08444641, kAFE = 0x08454641, kAFP = 0x08504641, kAFQ = 0x08514641,
    kVRC = 0x04435256, kVRU = 0x04555256, kVRT = 0x04545256, kVRH = 0x04485256, kVRI4 = 0x04495256,
    kVRI8 = 0x08495256, kVRI12 = 0x0c495256, kVTF4 = 0x04465456, kVTF8 = 0x08465456, kVTO = 0x084f5456,
    kCPU = 0x08555043, kTCK = 0x044b4354, kTCH = 0x04484354, kEYE = 0x04455945, kDUA = 0x10415544,
    k215 = 0xd8353132, kVRX = 0x14585256, kPRX = 0x0c585250, kPRT = 0x20545250, kCLP = 0x80504c43,
    kREE = 0x20454552, kHSH = 0x10485348, kEFF = 0x10464645, kCHA = 0x04414843, kLTN = 0x104e544c,
    kLUT = 0x1054554c, kLTX = 0x1458544c, kMAT = 0x3854414d, kCM3 = 0x10334d43, kCM1 = 0x10314d43,
    kANF = 0x00464e41, kANA = 0x04414e41, kCC1 = 0x04314343, kCC2 = 0x04324343, kACL = 0x044c4341,
    kANL = 0x044c4e41, kCAU = 0x08554143, kNOP8 = 0x08504f4e,
};

constexpr std::uint32_t kLetters = 0x00ffffff;
constexpr std::uint32_t kLetters216 = 0x363132;
constexpr std::uint32_t kLettersNOP = 0x504f4e;

std::uint32_t Word(const std::uint8_t* block, int index)
{
    std::uint32_t v;
    std::memcpy(&v, block + 4 * index, 4);
    return v;
}

void PutWord(std::uint8_t* block, int index, std::uint32_t value)
{
    std::memcpy(block + 4 * index, &value, 4);
}

std::int32_t Signed(std::uint32_t word)
{
    return static_cast<std::int32_t>(word);
}

// Items that are known and carry nothing the reader keeps.
bool Ignored(std::uint32_t tag)
{
    switch (tag) {
    case kPRX: case kPRT: case kCLP: case kREE: case kHSH: case kEFF: case kCHA: case kLTN: case kLUT:
    case kLTX: case kMAT: case kCM3: case kCM1: case kANF: case kANA: case kCC1: case kCC2: case kACL:
    case kANL: case kCAU:
        return true;
    default:
        return false;
    }
}

void SetPair(qemml_tcblock& block, bool second, bool bothfields, std::int32_t tc, std::int32_t ub)
{
    std::int32_t* timecode = second ? block.timecode2 : block.timecode1;
    std::int32_t* userbits = second ? block.userbits2 : block.userbits1;
    if (bothfields) {
        block.valid = 1;
        timecode[0] = timecode[1] = tc;
        userbits[0] = userbits[1] = ub;
    } else {
        block.valid2 = 1;
        timecode[1] = tc;
        userbits[1] = ub;
    }
}

// Locates the board header area of the entry: its address and its bytes.
bool BoardArea(qemml_path* path, qemml_render* entry, std::uint8_t** block, std::int32_t* bytes)
{
    if (!path || !path->sv || !entry || !entry->headerboardvalue)
        return false;
    void* pointer = nullptr;
    if (sv_mapmem_headeroffset(path->sv, entry->headerboardvalue, &pointer) != SV_OK || !pointer)
        return false;
    *block = static_cast<std::uint8_t*>(pointer);
    *bytes = entry->headersize > 0 ? entry->headersize : 4 * QEMML_HEADER_WORDS;
    return true;
}

// A block under construction: words are added only while one word stays
// free for the terminator.
class Writer {
public:
    Writer(std::uint8_t* block, std::int32_t bytes)
        : mBlock(block), mWords(std::min(bytes / 4, QEMML_HEADER_WORDS))
    {
    }
    int Words() const { return mCount; }
    bool Room(int words) const { return mCount + words + 1 <= mWords; }
    // Adds an item of the tag with its payload words; false when it did not
    // fit (nothing written).
    bool Item(std::uint32_t tag, std::initializer_list<std::uint32_t> payload)
    {
        if (!Room(1 + static_cast<int>(payload.size())))
            return false;
        PutWord(mBlock, mCount++, tag);
        for (std::uint32_t w : payload)
            PutWord(mBlock, mCount++, w);
        return true;
    }
    // An item whose payload is bytes (length in the tag's byte 3).
    bool Bytes(std::uint32_t tag, const void* data, std::size_t length)
    {
        const int words = static_cast<int>((length + 3) / 4);
        if (!Room(1 + words))
            return false;
        PutWord(mBlock, mCount++, tag);
        std::memset(mBlock + 4 * mCount, 0, 4 * static_cast<std::size_t>(words));
        std::memcpy(mBlock + 4 * mCount, data, length);
        mCount += words;
        return true;
    }
    // Copies count words as they are.
    bool Raw(const std::uint8_t* words, int count)
    {
        if (!Room(count))
            return false;
        std::memmove(mBlock + 4 * mCount, words, 4 * static_cast<std::size_t>(count));
        mCount += count;
        return true;
    }
    void Tag() { PutWord(mBlock, mCount++, QEMML_HEADER_TAG); }
    int Finish()
    {
        PutWord(mBlock, mCount++, 0);
        return 4 * mCount;
    }

private:
    std::uint8_t* mBlock;
    int mWords;
    int mCount = 0;
};

std::uint32_t Fixed(double value)
{
    return static_cast<std::uint32_t>(qemml_fixed1616(value));
}

// The processing items of one source image of a board render entry.
void WriteSourceItems(Writer& w, const qemml_image* image)
{
    const qemml_imagememory& m = image->pcf;
    if (m.lutsize != 0) {
        const std::uint32_t tag = (image->lut.tableflags & 1) ? kLTN : kLUT;
        w.Item(tag, {static_cast<std::uint32_t>(m.lutsize), static_cast<std::uint32_t>(image->lut.mode), 0,
                     m.lutboardvalue});
        w.Item(kLTX, {0, m.lutends[0], m.lutends[1], m.lutends[2], m.lutends[3]});
    }
    if (image->flags & (QEMML_IMAGE_PRIMARY | QEMML_IMAGE_MATRIX)) {
        std::uint32_t values[14];
        for (int k = 0; k < 14; ++k)
            values[k] = Fixed(image->matrix[k]);
        w.Bytes(kMAT, values, sizeof values);
    }
    if (image->flags & QEMML_IMAGE_LUT2)
        w.Item(kCM3, {static_cast<std::uint32_t>(image->lut2.entries), static_cast<std::uint32_t>(image->lut2.value),
                      0, m.lut3dboardvalue});
    if (image->flags & QEMML_IMAGE_LUT1)
        w.Item(kCM1, {static_cast<std::uint32_t>(image->lut1.tablebytes),
                      static_cast<std::uint32_t>(image->lut1.value), 0, m.lut1dboardvalue});
}

}  // namespace

std::int32_t qemml_fixed1616(double value)
{
    if (!(value == value))
        return 0;
    const double scaled = std::floor(value * 65536.0 + 0.5);
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(scaled);
}

int qemml_read_header(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry, qemml_frameinfo* frame,
                      void* header, std::int32_t headersize)
{
    if (!frame)
        return 0;
    std::uint8_t* block = nullptr;
    std::int32_t bytes = 0;
    if (header) {
        block = static_cast<std::uint8_t*>(header);
        bytes = headersize < 0 ? 4 * QEMML_HEADER_WORDS : headersize;
    } else if (!BoardArea(path, entry, &block, &bytes)) {
        return 0;
    }
    const int words = std::min(bytes / 4, QEMML_HEADER_WORDS);
    if (words < 1 || Word(block, 0) != QEMML_HEADER_TAG)
        return 0;
    if (record) {
        record->boardheader = block;
        record->boardheaderbytes = 4 * words;
    }
    int i = 1;
    while (i < words) {
        const std::uint32_t tag = Word(block, i);
        if (tag == 0)
            break;
        const int length = static_cast<int>(tag >> 24);
        const int payload = (length + 3) / 4;
        const int at = i + 1;
        if (tag == kVRX) {
            // Only the tag word: the following words are items of their own.
            i = at;
            continue;
        }
        if (at + payload > words)
            break;  // the payload would reach past the block
        i = at + payload;
        auto p = [&](int k) { return Word(block, at + k); };
        switch (tag) {
        case kGPI: frame->gpi = Signed(p(0)) & 0xff; continue;
        case kLTC: frame->ltcvalid = 1; frame->ltc = Signed(p(0)); continue;
        case kLTU: frame->ltcvalid = 1; frame->ltcuser = Signed(p(0)); continue;
        case kVTC: frame->vitcvalid = 1; frame->vitc[0] = Signed(p(0)); continue;
        case kVTU: frame->vitcvalid = 1; frame->vitcuser[0] = Signed(p(0)); continue;
        case kVTD: frame->vitcvalid2 = 1; frame->vitc[1] = Signed(p(0)); continue;
        case kVTV: frame->vitcvalid2 = 1; frame->vitcuser[1] = Signed(p(0)); continue;
        case kVTL: frame->vitcline[0] = Signed(p(0)); continue;
        case kVTM: frame->vitcline[1] = Signed(p(0)); continue;
        case kDVT: frame->dvitcvalid = 1; frame->dvitc[0] = Signed(p(0)); frame->dvitcuser[0] = Signed(p(1)); continue;
        case kDVU: frame->dvitcvalid2 = 1; frame->dvitc[1] = Signed(p(0)); frame->dvitcuser[1] = Signed(p(1)); continue;
        case kDLT: frame->dltcvalid = 1; frame->dltc = Signed(p(0)); frame->dltcuser = Signed(p(1)); continue;
        case kFLD: SetPair(frame->film, false, true, Signed(p(0)), Signed(p(1))); continue;
        case kFLE: SetPair(frame->film, false, false, Signed(p(0)), Signed(p(1))); continue;
        case kFLP: SetPair(frame->film, true, true, Signed(p(0)), Signed(p(1))); continue;
        case kFLQ: SetPair(frame->film, true, false, Signed(p(0)), Signed(p(1))); continue;
        case kAFD: SetPair(frame->production, false, true, Signed(p(0)), Signed(p(1))); continue;
        case kAFE: SetPair(frame->production, false, false, Signed(p(0)), Signed(p(1))); continue;
        case kAFP: SetPair(frame->production, true, true, Signed(p(0)), Signed(p(1))); continue;
        case kAFQ: SetPair(frame->production, true, false, Signed(p(0)), Signed(p(1))); continue;
        case kVRC: frame->vtrvalid = 1; frame->vtrtc = Signed(p(0)); continue;
        case kVRU: frame->vtrvalid = 1; frame->vtruser = Signed(p(0)); continue;
        case kVRT: frame->vtrwords[0] = Signed(p(0)); continue;
        case kVRH: frame->vtrwords[1] = Signed(p(0)); continue;
        case kVRI4: case kVRI8: case kVRI12:
            std::memset(frame->vtrid, 0, sizeof frame->vtrid);
            std::memcpy(frame->vtrid, block + 4 * at, 4 * static_cast<std::size_t>(payload));
            continue;
        case kVTF4:
            frame->tcpair[0] = Signed(p(0));
            frame->tcpair[1] = frame->tcpair[0] < 0 ? -1 : 0;
            continue;
        case kVTF8:
            frame->tcpair[0] = Signed(p(0));
            frame->tcpair[1] = Signed(p(1));
            // Read once: the item becomes a NOP of the same length.
            PutWord(block, at - 1, kNOP8);
            continue;
        case kVTO:
            frame->timeoffset = static_cast<std::int64_t>(static_cast<std::uint64_t>(p(1)) << 32 | p(0));
            continue;
        case kCPU: frame->boardwords[0] = Signed(p(0)); frame->boardwords[1] = Signed(p(1)); continue;
        case kTCK: frame->boardwords[2] = Signed(p(0)); continue;
        case kTCH: frame->boardwords[3] = Signed(p(0)); continue;
        case kEYE:
            if (record)
                record->eye = Signed(p(0));
            continue;
        case kDUA:
            if (record) {
                for (int k = 0; k < 4; ++k)
                    record->boardwords[k] = Signed(p(k));
            }
            continue;
        case k215:
            frame->rp215length = 215;
            std::memcpy(frame->rp215, block + 4 * at, 215);
            continue;
        default:
            break;
        }
        if (Ignored(tag) || (tag & 0x80) || (tag & kLetters) == kLettersNOP)
            continue;
        if ((tag & kLetters) == kLetters216) {
            frame->rp215length = length;
            std::memcpy(frame->rp215, block + 4 * at, static_cast<std::size_t>(length));
            qemml_log_warning(path, "qemml_read_header: SV_HEADER_RP215A, count %d, length %d", at, payload * 4);
            continue;
        }
        qemml_log_warning(path, "qemml_read_header: Unknown %08x/%c%c%c", tag, static_cast<char>(tag & 0xff),
                          static_cast<char>((tag >> 8) & 0xff), static_cast<char>((tag >> 16) & 0xff));
    }
    return 0;
}

int qemml_write_header(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry, qemml_frameinfo* frame,
                       void* header, std::int32_t headersize)
{
    if (!frame || !record)
        return 0;
    std::uint8_t* block = nullptr;
    std::int32_t bytes = 0;
    const bool application = header != nullptr;
    if (application) {
        block = static_cast<std::uint8_t*>(header);
        bytes = headersize;
    } else if (!BoardArea(path, entry, &block, &bytes)) {
        return 0;
    }
    if (bytes < 8)
        return 0;
    Writer w(block, bytes);
    w.Tag();
    const qemml_frameinfo& f = *frame;
    auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };

    if (!application)
        w.Item(kGPI, {u(f.gpi)});
    if (f.outltcvalid) {
        w.Item(kLTC, {u(f.outltc)});
        w.Item(kLTU, {u(f.outltcuser)});
    } else if (f.ltcvalid) {
        w.Item(kLTC, {u(f.ltc)});
        w.Item(kLTU, {u(f.ltcuser)});
    }
    if (f.outvitcvalid || f.vitcvalid) {
        const bool out = f.outvitcvalid != 0;
        w.Item(kVTC, {u(out ? f.outvitc[0] : f.vitc[0])});
        w.Item(kVTU, {u(out ? f.outvitcuser[0] : f.vitcuser[0])});
        if (f.vitcline[0])
            w.Item(kVTL, {u(f.vitcline[0])});
    }
    if (f.outvitcvalid)
        w.Item(kDVT, {u(f.outvitc[0]), u(f.outvitcuser[0])});
    else if (f.dvitcvalid)
        w.Item(kDVT, {u(f.dvitc[0]), u(f.dvitcuser[0])});
    if (f.outltcvalid)
        w.Item(kDLT, {u(f.outltc), u(f.outltcuser)});
    else if (f.dltcvalid)
        w.Item(kDLT, {u(f.dltc), u(f.dltcuser)});
    // Film and production blocks, field 1 (pairs of field 1) or field 2.
    auto blocks = [&](int field) {
        const qemml_tcblock* film = (field ? f.outfilm.valid2 : f.outfilm.valid) ? &f.outfilm : &f.film;
        const qemml_tcblock* production = film == &f.outfilm ? &f.outfilm : &f.production;
        const std::uint32_t tags[2][4] = {{kFLD, kFLP, kAFD, kAFP}, {kFLE, kFLQ, kAFE, kAFQ}};
        const qemml_tcblock* sources[2] = {film, production};
        for (int s = 0; s < 2; ++s) {
            const qemml_tcblock& b = *sources[s];
            if (!(field ? b.valid2 : b.valid))
                continue;
            w.Item(tags[field][2 * s], {u(b.timecode1[field]), u(b.userbits1[field])});
            w.Item(tags[field][2 * s + 1], {u(b.timecode2[field]), u(b.userbits2[field])});
        }
    };
    blocks(0);
    if (f.outvitcvalid2 || f.vitcvalid2) {
        const bool out = f.outvitcvalid2 != 0;
        w.Item(kVTD, {u(out ? f.outvitc[1] : f.vitc[1])});
        w.Item(kVTV, {u(out ? f.outvitcuser[1] : f.vitcuser[1])});
        if (f.vitcline[1])
            w.Item(kVTM, {u(f.vitcline[1])});
    }
    if (f.outvitcvalid2)
        w.Item(kDVU, {u(f.outvitc[1]), u(f.outvitcuser[1])});
    else if (f.dvitcvalid2)
        w.Item(kDVU, {u(f.dvitc[1]), u(f.dvitcuser[1])});
    blocks(1);
    if (f.vtrvalid) {
        w.Item(kVRC, {u(f.vtrtc)});
        w.Item(kVRU, {u(f.vtruser)});
    }
    if (record->eye)
        w.Item(kEYE, {u(record->eye)});
    const std::int32_t rp215 = std::clamp(f.rp215length, 0, 255);
    if (rp215)
        w.Bytes(static_cast<std::uint32_t>(rp215) << 24 | kLetters216, f.rp215, static_cast<std::size_t>(rp215));

    bool ancillary = true;
    if (application) {
        // The identification words, each hidden by a value of this buffer;
        // never logged.
        w.Item(kHSH, {path ? path->idwords[0] ^ u(record->bufferid) : 0, path ? path->idwords[1] ^ u(f.boardwords[2]) : 0,
                      path ? path->idwords[2] ^ u(f.boardwords[0]) : 0, path ? path->idwords[3] ^ u(f.boardwords[1]) : 0});
    } else {
        w.Item(kPRX, {u(f.framenumber), u(f.timelinetc), u(f.timelineword)});
        if (f.keycode[0])
            w.Bytes(kPRT, f.keycode, sizeof f.keycode);
        if (f.filepath[0])
            w.Bytes(kCLP, f.filepath, 128);
        if (f.reelname[0])
            w.Bytes(kREE, f.reelname, sizeof f.reelname);
        if (entry && entry->outputkind == 0) {
            const qemml_image* dest = entry->pimagedest;
            if (dest && dest->steptype != 0)
                w.Item(kEFF, {u(dest->steptype), Fixed(dest->stepvalues[0]), Fixed(dest->stepvalues[1]),
                              Fixed(dest->stepvalues[2])});
            for (int s = 0; s < std::min(entry->sourcecount, 4); ++s) {
                const qemml_image* image = entry->psource[s];
                if (!image)
                    break;
                w.Item(kCHA, {u(s)});
                WriteSourceItems(w, image);
            }
            if (!dest || dest->vbuffercmd != QEMML_KIND_VIDEOIO)
                ancillary = false;
        }
    }
    if (ancillary && record->boardheader && record->boardheader != block) {
        const auto* old = static_cast<const std::uint8_t*>(record->boardheader);
        const int words = std::min(record->boardheaderbytes / 4, QEMML_HEADER_WORDS);
        const int limit = std::min(bytes / 4, QEMML_HEADER_WORDS) - 16;
        if (words >= 1 && Word(old, 0) == QEMML_HEADER_TAG) {
            int i = 1;
            while (i < words) {
                const std::uint32_t tag = Word(old, i);
                if (tag == 0)
                    break;
                if (tag == kVRX) {
                    ++i;
                    continue;
                }
                const int payload = static_cast<int>(((tag >> 24) + 3) / 4);
                if (i + 1 + payload > words)
                    break;
                if ((tag & 0x80) || tag == kANF || tag == kANA) {
                    if (w.Words() + 1 + payload >= limit) {
                        qemml_log_warning(path, "Buffer for header data to small for anc copy\n");
                        break;
                    }
                    w.Raw(old + 4 * i, 1 + payload);
                }
                i += 1 + payload;
            }
        }
    }
    return w.Finish();
}
