// Ancillary media packets (media type 21): the raw ancillary data packets of
// each frame's extension header, one fixed-size field sample per field,
// collected into RIFF-framed packets of 14 (SD) or 10 (HD) field samples and
// rebuilt into extension headers when read; and line-21 closed captions for
// SD MPEG-2 rendered as MPEG-2 VBI user data.
#include "omek/gxf/OmekGxfLib.h"

#include "omek/gxf/GxfBytes.h"
#include "qemcore/Blob.h"

#include <cstring>
#include <new>

using namespace gxfbytes;

namespace {

// A full SD packet holds 14 * 4676 = 65464 bytes of field samples and a full HD packet 10 * 6340 =
// 63400. Together with the 52-byte RIFF head and an 8-byte pad chunk head, both fit the 65536-byte
// payload that the decoder insists on. Changing a sample size or a count means redoing this sum.
constexpr int kSdSampleSize = 4676;
constexpr int kHdSampleSize = 6340;
constexpr int kSdSamplesPerPacket = 14;
constexpr int kHdSamplesPerPacket = 10;
// 32 bytes of packet header and media preamble plus 52 bytes of RIFF, desc and LIST heads. The
// writer reaches the same offset by adding 32 and 52 step by step, so the two must change
// together.
constexpr int kRiffHead = 84; // packet offset of the first field sample
constexpr std::uint32_t kMagic = OmekAncTools::SV_HEADER_MAGIC;
constexpr std::uint32_t kAnf = OmekAncTools::SV_HEADER_ANF;

// Index counts 32-bit words, not bytes. Extension headers are read and written in the host's byte
// order, unlike the packet fields, which go through the Le and Be helpers; memcpy also lets p be
// unaligned.
std::uint32_t Word(const std::uint8_t* p, int index)
{
    std::uint32_t w;
    std::memcpy(&w, p + 4 * static_cast<std::size_t>(index), 4);
    return w;
}

void PutWord(std::uint8_t* p, int index, std::uint32_t w)
{
    std::memcpy(p + 4 * static_cast<std::size_t>(index), &w, 4);
}

// Covers every 720 and 1080 code that SourceRate can return, 2 to 11 and 14. Codes 0, 1 and 15 to
// 20 are the 525 and 625 line rates and count as SD.
bool IsHdRate(std::int32_t rate)
{
    return rate >= 2 && rate <= 14;
}

// Decides on reading whether a frame is made of two field samples or one, so it must agree with
// the scan that SourceRate had when it chose the code.
bool IsInterlacedRate(std::int32_t rate)
{
    return rate == 0 || rate == 1 || (rate >= 9 && rate <= 13);
}

// Line offset of the second field's lines.
int SecondFieldOffset(std::int32_t rate)
{
    if (rate == 0)
        return 262;
    if (rate == 1)
        return 312;
    if (rate >= 9 && rate <= 11)
        return 563;
    return 0;
}

// A 10-bit ancillary word of an 8-bit value: bit 8 even parity over bits
// 0-7, bit 9 its inverse.
std::uint32_t ParityWord(std::uint32_t value)
{
    value &= 0xFF;
    const bool odd = __builtin_popcount(value) & 1;
    return value | (odd ? 0x100u : 0x200u);
}

// The source rate of frame-rate code, lines code and scan; -1 unsupported
// rate, -2 a combination not listed.
int SourceRate(int rateCode, int linesCode, bool progressive)
{
    if (rateCode < 1 || rateCode > 8)
        return -1;
    struct Row {
        int p720, p1080, i1080, p525, i525, i625;
    };
    // The empty row 0 lets the rate code index the table directly. The range check above keeps it
    // from being reached.
    static const Row rows[9] = {
        {},
        {3, -2, -2, 16, -2, -2},  // 60
        {2, -2, -2, 15, -2, -2},  // 59.94
        {14, -2, -2, 19, -2, -2}, // 50
        {-2, 8, 11, 18, -2, -2},  // 30
        {-2, 7, 10, 17, 0, -2},   // 29.97
        {-2, 6, 9, 20, -2, 1},    // 25
        {-2, 5, -2, -2, -2, -2},  // 24
        {-2, 4, -2, -2, -2, -2},  // 23.98
    };
    const Row& r = rows[rateCode];
    switch (linesCode) {
    case 6:
        return progressive ? r.p720 : -2;
    case 4:
        return progressive ? r.p1080 : r.i1080;
    case 1:
        return progressive ? r.p525 : r.i525;
    case 2:
        return progressive ? -2 : r.i625;
    default:
        return -2;
    }
}

// The rise and fall of one clock run-in cycle of line 21.
const std::uint8_t kRunIn[25] = {5,   11,  20, 30, 42, 55, 67, 79, 89, 98, 104, 108, 108,
                                 106, 101, 94, 84, 73, 61, 48, 36, 25, 15, 8,   3};

// Writes exactly 720 samples, and out must have room for them: 266 of lead-in, 16 bits of 27
// samples each (432) and 22 of trailing low level. The low level is 1 rather than 0, so the
// samples add no run of zero bytes that could look like an MPEG start code inside the user data.
void RenderLine21(std::uint8_t* out, std::uint8_t data1, std::uint8_t data2)
{
    std::uint8_t line[267];
    int n = 0;
    for (int i = 0; i < 5; ++i)
        line[n++] = 1;
    // Each cycle is the 25 curve values plus two low samples, 27 in all, the same width as a data
    // bit. Seven cycles take 189 samples, and 5 + 189 + 46 + 27 fills the 267 entries of the
    // array.
    for (int c = 0; c < 7; ++c) {
        for (std::uint8_t v : kRunIn)
            line[n++] = v;
        line[n++] = 1;
        line[n++] = 1;
    }
    for (int i = 0; i < 46; ++i)
        line[n++] = 1;
    for (int i = 0; i < 27; ++i)
        line[n++] = 108;
    // The start bit's last sample is not written: 266 of the 267 values.
    std::memcpy(out, line, 266);
    int w = 266;
    // data1 goes out first and each byte starts with its lowest bit. For data1 = 0x14, bits 2 and
    // 4 are set, so the third and fifth cells are high.
    const std::uint16_t bits = static_cast<std::uint16_t>(data1 | data2 << 8);
    for (int b = 0; b < 16; ++b) {
        const std::uint8_t level = (bits >> b) & 1 ? 108 : 1;
        for (int s = 0; s < 27; ++s)
            out[w++] = level;
    }
    for (int i = 0; i < 22; ++i)
        out[w++] = 1;
}

} // namespace

// Derives the scan, the SD or HD layout and the source rate from the ancillary track's own map
// description; the video track merely has to exist. It runs when the first frame arrives, so both
// tracks must be described in the map by then.
bool OmekGxfLib::PrepareAncillary(std::uint8_t trackId)
{
    const auto track = mMap.mTrackDescriptions.find(trackId);
    if (track == mMap.mTrackDescriptions.end() || !mHasVideoTrack ||
        mMap.mTrackDescriptions.find(mVideoTrackId) == mMap.mTrackDescriptions.end()) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - Incomplete track description");
        return false;
    }
    const auto& items = track->second.mDescriptions;
    const auto rate = items.find(MapTrackDescriptionTagFrameRate);
    const auto fields = items.find(MapTrackDescriptionTagFieldsPerFrame);
    const auto lines = items.find(MapTrackDescriptionTagLinePerFrame);
    if (rate == items.end() || fields == items.end() || lines == items.end()) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - Incomplete track description");
        return false;
    }
    bool progressive = false;
    if (fields->second.mValue == 1)
        progressive = true;
    else if (fields->second.mValue != 2) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - Missing MapTrackDescriptionTagFieldsPerFrame description");
        return false;
    }
    const int linesCode = lines->second.mValue;
    bool hd = false;
    if (linesCode == 4 || linesCode == 6)
        hd = true;
    else if (linesCode != 1 && linesCode != 2) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - Missing MapTrackDescriptionTagLinePerFrame description");
        return false;
    }
    const int source = SourceRate(rate->second.mValue, linesCode, progressive);
    if (source == -1) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - Unsupported Frame Rate");
        return false;
    }
    if (source < 0) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - Illegal TrackDescription combination");
        return false;
    }
    const int sampleSize = hd ? kHdSampleSize : kSdSampleSize;
    // Bytes 4 and 5 carry the sample size with the low byte first: 4676 is 0x1244 and is stored as
    // 0x44, 0x12. Bytes 2 and 3 tell the HD layout from the SD one and give the samples of a full
    // packet.
    const std::uint8_t aux[8] = {0,
                                 0,
                                 static_cast<std::uint8_t>(hd ? 1 : 2),
                                 static_cast<std::uint8_t>(hd ? kHdSamplesPerPacket : kSdSamplesPerPacket),
                                 static_cast<std::uint8_t>(sampleSize & 0xFF),
                                 static_cast<std::uint8_t>(sampleSize >> 8),
                                 0,
                                 1};
    if (!AddMapTrackDescription(trackId, MapTrackDescriptionTagAuxiliaryInformation, aux))
        return false;
    // The members are set after the last step that can fail. A failed preparation therefore leaves
    // mAncIsPrepared alone, and the next frame tries again.
    mAncProgressive = progressive;
    mAncHd = hd;
    mAncSourceRate = source;
    mAncIsPrepared = true;
    return true;
}

// Takes one frame's extension header per call and collects its field samples in the track's cache.
// Until a packet is full it returns true with *filled at 0, so callers must look at *filled as
// well as the result. An interlaced SD track yields a packet every 7 frames, a progressive HD
// track every 10. With flush set the input is ignored and whatever is cached goes out as a short
// packet.
bool OmekGxfLib::FillAncillaryMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled,
                                          std::uint8_t* pInBuffer, int size, bool flush)
{
    *filled = 0;
    if (!flush && (!pInBuffer || size < 0)) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - !pInBuffer || size < 0");
        return false;
    }
    if (!mAncIsPrepared) {
        if (flush)
            return true; // nothing was ever collected
        if (!PrepareAncillary(trackId))
            return false;
    }
    const int sampleSize = mAncHd ? kHdSampleSize : kSdSampleSize;
    const int perPacket = mAncHd ? kHdSamplesPerPacket : kSdSamplesPerPacket;
    if (!flush) {
        const auto video = mMap.mTrackDescriptions.find(mVideoTrackId);
        if (video != mMap.mTrackDescriptions.end() &&
            (video->second.mMediaType == 11 || video->second.mMediaType == 12)) {
            // One caption is queued for each frame that gets here, a zeroed one when the header
            // has none, so that queue entries stay in step with frames. A zeroed caption has
            // ccdata_present at 0, and ConvertClosedCaptionToGxfMpegVbi then produces no bytes for
            // it.
            OmekCdpPacket caption;
            std::memset(&caption, 0, sizeof caption);
            if (!OmekAncTools::GetClosedCaptionFromQemExtensionHeader(pInBuffer, size, &caption))
                std::memset(&caption, 0, sizeof caption);
            QueueClosedCaption(caption);
        }
    }
    int packetSize = 0;
    if (!GetMediaPacketSize(trackId, &packetSize))
        return false;
    MediaCache& cache = mMediaCache[trackId];
    if (!cache.mpCache) {
        // The cache is made once per track and outlives the call, because a packet's samples come
        // from several frames. It is sized at twice the packet because each sample asks for
        // HD-sized room, whatever the layout.
        cache.mpCache.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(packetSize) * 2]);
        if (!cache.mpCache) {
            GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - !cache.mpCache");
            return false;
        }
        cache.mAllocated = packetSize * 2;
    }
    if (!flush) {
        const int samplesNow = mAncProgressive ? 1 : 2;
        for (int s = 0; s < samplesNow; ++s) {
            // The test uses the HD size for SD too, since FillAncillaryDataSampleVector refuses
            // less room than that. The fourteenth SD sample starts at 13 * 4676 = 60788 and needs
            // room up to 67128, which a cache of exactly 14 SD samples (65464 bytes) would not
            // give.
            if (cache.mFilled + kHdSampleSize > cache.mAllocated) {
                GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - cache full");
                return false;
            }
            std::uint8_t* out = cache.mpCache.get() + cache.mFilled;
            const int room = cache.mAllocated - cache.mFilled;
            int written = 0;
            // The first sample of a frame is its first field. A progressive frame makes just this
            // one pass, so entries behind the field marker are not carried for it. A size of 0
            // also fails here and ends up as an empty sample.
            if (!FillAncillaryDataSampleVector(out, room, pInBuffer, size, mAncHd, s == 0, &written) ||
                written != sampleSize) {
                // A field that cannot be carried keeps its place as an empty
                // sample, so that the packet's count and layout still match.
                std::uint32_t empty[2] = {kMagic, 0};
                FillAncillaryDataSampleVector(out, room, reinterpret_cast<std::uint8_t*>(empty), sizeof empty, mAncHd,
                                              s == 0, &written);
            }
            cache.mFilled += sampleSize;
            ++cache.mSamples;
        }
        ++cache.mInputCount;
        // Both packet sizes are even, so an interlaced frame's two samples are never split between
        // packets and the count lands exactly on perPacket.
        if (cache.mSamples < perPacket)
            return true;
    } else if (cache.mSamples == 0) {
        return true;
    }

    if (!buffer.Request(packetSize)) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - !rBuffer.Request( packet_size )");
        return false;
    }
    if (packetSize < 32) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - 32 > packet_size");
        return false;
    }
    int wr = 32;
    if (wr + 52 > packetSize) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - wr_ptr + 52 > packet_size");
        return false;
    }
    auto* p = reinterpret_cast<std::uint8_t*>(buffer.data);
    std::memset(p, 0, 32);
    // Fields are counted from the start of the track, and a progressive sample stands for two of
    // them. mPacketCounter grows by 2 per packet, so the third packet (counter 4) starts at field
    // 2 * 14 = 28 for interlaced SD and 2 * 10 * 2 = 40 for progressive HD. Using perPacket
    // instead of the actual count holds because only a flush sends a short packet.
    const std::uint32_t firstField = static_cast<std::uint32_t>(static_cast<std::int64_t>(cache.mPacketCounter / 2) *
                                                                perPacket * (mAncProgressive ? 2 : 1));
    // Bytes 0 to 15 stay zero until FillPacketHeader runs at the end. Of this preamble the decoder
    // relies on the sample range at 22 and 24, whose end is exclusive, and on the first field
    // number at 26.
    p[16] = 21;
    p[17] = trackId;
    PutBe32(p + 18, firstField);
    PutBe16(p + 22, 0);
    PutBe16(p + 24, static_cast<std::uint32_t>(cache.mSamples));
    PutBe32(p + 26, firstField);
    p[30] = 1;
    p[31] = 0;
    // The two large sizes are the same for full and short packets, because padding brings each one
    // to the same length; only the sample count in the sixth word after RIFF tells them apart.
    // DecodeAncillaryPacket checks these words one by one, so a change here needs the same change
    // there.
    const std::uint32_t head[13] = {FourCc("RIFF"),
                                    65528,
                                    FourCc("rcrd"),
                                    FourCc("desc"),
                                    20,
                                    2,
                                    static_cast<std::uint32_t>(cache.mSamples),
                                    static_cast<std::uint32_t>(sampleSize),
                                    static_cast<std::uint32_t>(mAncPacketPayloadSize),
                                    static_cast<std::uint32_t>(mAncSourceRate),
                                    FourCc("LIST"),
                                    65496,
                                    FourCc("fld ")};
    for (int i = 0; i < 13; ++i)
        PutLe32(p + wr + 4 * i, head[i]);
    wr += 52;
    if (wr + cache.mFilled > packetSize) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - wr_ptr + mMediaCache[ trackId ].mFilled > packet_size");
        return false;
    }
    std::memcpy(p + wr, cache.mpCache.get(), static_cast<std::size_t>(cache.mFilled));
    wr += cache.mFilled;
    // Emptying the cache and advancing the counter belong together: the next packet's first field
    // number assumes that these samples have gone out.
    cache.mFilled = 0;
    cache.mSamples = 0;
    cache.mPacketCounter += 2;
    if (wr + 8 > packetSize) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - wr_ptr + 8 > packet_size");
        return false;
    }
    // The padding fills the payload to its fixed size. With a payload of 65536, a full SD packet
    // gets 65536 - 65516 - 8 = 12 pad bytes, a full HD packet 2076, and a flushed SD packet of two
    // samples 56124.
    const int padBytes = mAncPacketPayloadSize - (wr - 32) - 8;
    PutLe32(p + wr, FourCc("pad "));
    PutLe32(p + wr + 4, static_cast<std::uint32_t>(padBytes));
    wr += 8;
    // A negative count has to be caught before the memset, where the cast to size_t would turn it
    // into a huge length.
    if (padBytes < 0 || wr + padBytes > packetSize) {
        GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - wr_ptr + pad_bytes > packet_size");
        return false;
    }
    std::memset(p + wr, 'x', static_cast<std::size_t>(padBytes));
    wr += padBytes;
    // After the padding wr equals 32 + mAncPacketPayloadSize however many samples were sent, so
    // this loop adds bytes only if that payload size is not a multiple of 4.
    while (wr % 4 != 0) {
        if (wr + 1 > packetSize) {
            GXF_ERROR("OmekGxfLib::FillAncillaryMediaPacket - wr_ptr + 1 > packet_size");
            return false;
        }
        p[wr++] = 0xFA;
    }
    // The header comes last because it carries the final packet length, including the padding.
    PacketHeader header;
    header.mType = GxfPacketTypeMedia;
    header.mLength = static_cast<std::uint32_t>(wr);
    int headerFilled = 0;
    FillPacketHeader(p, packetSize, &header, &headerFilled);
    *filled = wr;
    return true;
}

// Turns one field of an extension header into a sample of fixed size: a 24-byte head, a pos and
// pyld chunk pair for each ancillary packet, then a pad chunk. It returns false when the field's
// packets do not fit, leaving *written at 0 and the output partly filled. mAncSourceRate must be
// set beforehand, as the line numbers depend on it.
bool OmekGxfLib::FillAncillaryDataSampleVector(std::uint8_t* pOutBuffer, int outSize, std::uint8_t* pInBuffer,
                                               int inSize, bool hd, bool firstField, int* written)
{
    *written = 0;
    if (!pOutBuffer || outSize < kHdSampleSize || !pInBuffer || inSize <= 0) {
        GXF_ERROR("OmekGxfLib::FillAncillaryDataSampleVector - !pOutBuffer || outSize < 6340 || !pInBuffer || "
                  "inSize <= 0");
        return false;
    }
    // The reorder works on the caller's buffer, which the loop below then reads. It is tried when
    // the first word is not the magic, and the size test comes first because reading that word
    // takes four bytes.
    if (inSize < 4 ||
        (Word(pInBuffer, 0) != kMagic && !OmekAncTools::QemExtensionHeaderReorderBytes(pInBuffer, inSize))) {
        GXF_ERROR("OmekGxfLib::FillAncillaryDataSampleVector - !OmekGxfTempAncTools::QemExtensionHeaderReorderBytes( "
                  "reinterpret_cast<uint32_t*>(pInBuffer), inSize )");
        return false;
    }
    const int sampleSize = hd ? kHdSampleSize : kSdSampleSize;
    const int lineOffset = firstField ? 0 : SecondFieldOffset(mAncSourceRate);
    std::uint8_t* p = pOutBuffer;
    PutLe32(p + 0, FourCc("finf"));
    PutLe32(p + 4, 4);
    PutLe32(p + 8, firstField ? 1 : 2);
    PutLe32(p + 12, FourCc("LIST"));
    // The LIST size leaves out the 20 bytes before its contents, giving 4656 for SD and 6320 for
    // HD, the two values DecodeAncillaryVector expects.
    PutLe32(p + 16, static_cast<std::uint32_t>(sampleSize - 20));
    PutLe32(p + 20, FourCc("anc "));
    int wr = 24;
    const int words = inSize / 4;
    bool second = false;
    // Each entry is a tag word followed by its data, rounded up to whole words; the tag's top byte
    // is the data length. An entry with 5 bytes at word 1 takes one tag and two data words, so the
    // next tag is at word 4. A zero tag ends the list.
    for (int w = 1; w < words;) {
        const std::uint32_t tag = Word(pInBuffer, w);
        if (tag == 0)
            break;
        const int length = static_cast<int>(tag >> 24);
        const int next = w + 1 + (length + 3) / 4;
        // The marker separates the entries of the first field from those of the second. It must be
        // handled before the packet test, since it is not an ancillary packet itself.
        if (tag == kAnf) {
            second = true;
            w = next;
            continue;
        }
        if (next > words)
            break; // the entry runs past the header
        // second is false before the marker, so the first-field pass takes the entries ahead of it
        // and the second-field pass those behind it.
        if (OmekAncTools::CheckPacketTag(tag) && second != firstField) {
            // The entry and the pad chunk head must stay within the sample.
            const int entrySize = 36 + 2 * length;
            if (wr + entrySize + 8 > sampleSize) {
                GXF_ERROR("OmekGxfLib::FillAncillaryDataSampleVector - the field's packets exceed the field sample");
                return false;
            }
            const std::uint8_t* data = pInBuffer + 4 * (w + 1);
            const std::uint32_t did = (tag >> 8) & 0xFF;
            const std::uint32_t sdid = (tag >> 16) & 0xFF;
            PutLe32(p + wr, FourCc("pos "));
            PutLe32(p + wr + 4, 12);
            PutLe32(p + wr + 8, (tag & 0x3F) + static_cast<std::uint32_t>(lineOffset));
            PutLe32(p + wr + 12, 0);
            PutLe32(p + wr + 16, (tag >> 6) & 1);
            PutLe32(p + wr + 20, FourCc("pyld"));
            // The four extra words are the two identifiers, the data count and the checksum.
            PutLe32(p + wr + 24, static_cast<std::uint32_t>((length + 4) * 2));
            wr += 28;
            std::uint32_t sum = 0;
            // The checksum adds the low nine bits of each word, parity bit included, so it has to
            // be summed from the finished words and not from the plain bytes.
            const auto put = [&](std::uint32_t value) {
                const std::uint32_t word = ParityWord(value);
                sum += word & 0x1FF;
                PutLe16(p + wr, word);
                wr += 2;
            };
            put(did);
            put(sdid);
            put(static_cast<std::uint32_t>(length));
            for (int i = 0; i < length; ++i)
                put(data[i]);
            sum &= 0x1FF;
            // Bit 9 is the inverse of bit 8. For identifiers 0x61 and 0x01 without data, the words
            // 0x161, 0x101 and 0x200 sum to 0x062 after masking; bit 8 is clear, so 0x262 is
            // stored.
            PutLe16(p + wr, sum | ((~sum & 0x100) << 1));
            wr += 2;
        }
        w = next;
    }
    // This cannot go negative, because the loop reserved the 8 bytes of the pad head for each
    // entry. An empty SD sample gets 4676 - 24 - 8 = 4644 pad bytes.
    const int padBytes = sampleSize - wr - 8;
    PutLe32(p + wr, FourCc("pad "));
    PutLe32(p + wr + 4, static_cast<std::uint32_t>(padBytes));
    wr += 8;
    std::memset(p + wr, firstField ? 't' : 'b', static_cast<std::size_t>(padBytes));
    *written = sampleSize;
    return true;
}

// Rebuilds the extension header of the frame that starts at wantedField, an absolute field number,
// from a whole packet including its 32 leading bytes. The result is the magic word, the first
// field's entries, for interlaced rates the marker and the second field's entries, and a closing
// zero word. *filled stays 0 on failure even though part of the output may already be written.
bool OmekGxfLib::DecodeAncillaryPacket(const std::uint8_t* pInBuffer, int inSize, std::uint32_t wantedField,
                                       std::uint8_t* pOutBuffer, int outSize, int* filled)
{
    *filled = 0;
    if (!(pInBuffer && inSize >= 32 + 52)) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - !(pInBuffer && inSize >= 32 + 52 )");
        return false;
    }
    const std::uint8_t* h = pInBuffer + 32;
    const auto w = [h](int offset) { return GetLe32(h + offset); };
    // The constants compared here and below are four-character codes read as little-endian words:
    // 0x46464952 is RIFF, followed by rcrd, desc, LIST and fld.
    if (w(0x00) != 0x46464952) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_00 != 0x46464952");
        return false;
    }
    // An unexpected chunk size is logged and tolerated, since the positions used below come from
    // the fixed layout and not from this size.
    if (w(0x04) != 65528)
        GlobalOmekLog.Log(OmekLogTrace, w(0x04),
                          OMEK_GXF_SOURCE "OmekGxfLib::DecodeAncillaryPacket - expected word_04 == 65528");
    if (w(0x08) != 0x64726372) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_08 != 0x64726372");
        return false;
    }
    if (w(0x0c) != 0x63736564) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_0c != 0x63736564");
        return false;
    }
    if (w(0x10) != 20) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_10 != 20");
        return false;
    }
    if (w(0x14) != 2) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_14 != 2");
        return false;
    }
    const std::uint32_t count = w(0x18);
    // This is a report, not a rejection: a closing packet with 6 samples goes on to the range
    // checks by rate further down.
    if (count != 10 && count != 14)
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_18 != 10 && word_18 != 14");
    const std::uint32_t sampleSize = w(0x1c);
    if (sampleSize != 4676 && sampleSize != 6340) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_1c != 4676 && word_1c != 6340");
        return false;
    }
    if (w(0x20) != 65536) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_20 != 65536");
        return false;
    }
    const std::uint32_t rate = w(0x24);
    if (rate >= AncSourceRateUndefined) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_24 >= AncSourceRateUndefined");
        return false;
    }
    // DecodeAncillarySample uses this member to turn second-field lines back into field-relative
    // ones, so it must be set before any sample is decoded. The write path reads the same member.
    mAncSourceRate = static_cast<std::int32_t>(rate);
    if (w(0x28) != 0x5453494C) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_28 != 0x5453494C");
        return false;
    }
    if (w(0x2c) != 65496)
        GlobalOmekLog.Log(OmekLogTrace, w(0x2c),
                          OMEK_GXF_SOURCE "OmekGxfLib::DecodeAncillaryPacket - expected word_2c == 65496");
    if (w(0x30) != 0x20646C66) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_30 != 0x20646C66");
        return false;
    }
    // A packet holds up to 14 (SD) or 10 (HD) samples; the last packet of a
    // track, written at close, holds fewer.
    const bool hd = IsHdRate(static_cast<std::int32_t>(rate));
    if (hd) {
        if (count == 0 || count > 10) {
            GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_18 != 10");
            return false;
        }
        if (sampleSize != 6340) {
            GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_1c != 6340");
            return false;
        }
    } else {
        if (count == 0 || count > 14) {
            GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_18 != 14");
            return false;
        }
        if (sampleSize != 4676) {
            GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - word_1c != 4676");
            return false;
        }
    }
    const bool interlaced = IsInterlacedRate(static_cast<std::int32_t>(rate));
    const int outWords = outSize >> 2;
    int wrptr = 0;
    if (!pOutBuffer || wrptr + 1 > outWords) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - wrptr + 1 > outSize >> 2");
        return false;
    }
    PutWord(pOutBuffer, wrptr++, kMagic);
    const std::int64_t c = GetBe32(pInBuffer + 26);
    const std::int64_t b = GetBe16(pInBuffer + 22);
    const std::int64_t s = GetBe16(pInBuffer + 24);
    // Fields per sample. An interlaced packet with c = 28 and s = 14 covers fields 28 to 41; a
    // progressive one with c = 40 and s = 10 covers 40 to 59, and field 47 lies in sample (47 -
    // 40) / 2 = 3.
    const std::int64_t d = interlaced ? 1 : 2;
    const std::int64_t wanted = wantedField;
    if (!(c + b * d <= wanted && wanted < c + s * d)) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - Wanted ANC data are not stored in this packet");
        return false;
    }
    for (int pass = 0; pass < (interlaced ? 2 : 1); ++pass) {
        // Pass 1 takes the sample after the one for wanted. Asking for the last field of an
        // interlaced packet therefore fails, as its partner would lie in the next packet; callers
        // should pass a frame's first field.
        std::int64_t index = (wanted - c) / d + pass;
        if (index >= s) {
            GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - field_offset >= last_field");
            return false;
        }
        std::int64_t offset = kRiffHead + index * sampleSize;
        // The index is bounded by the preamble's sample range and not by the buffer, so the 12
        // bytes up to the field word are checked before it is read.
        if (offset + 12 > inSize) {
            GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - field_offset >= last_field");
            return false;
        }
        const std::uint32_t field = GetLe32(pInBuffer + offset + 8);
        if (field != 1 && field != 2) {
            GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - field != 1 && field != 2");
            return false;
        }
        // If samples 2 and 3 hold fields 2 and 1 in that order, pass 0 moves from 2 to 3 and pass
        // 1 from 3 back to 2, so the output still has the first field ahead of the marker.
        if (field != static_cast<std::uint32_t>(pass + 1)) {
            // The neighbouring sample holds the wanted field.
            index += pass == 0 ? 1 : -1;
            if (index < 0 || index >= s) {
                GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - field_offset >= last_field");
                return false;
            }
            offset = kRiffHead + index * sampleSize;
        }
        if (pass == 1) {
            if (wrptr + 1 > outWords) {
                GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - wrptr + 1 < outSize >> 2");
                return false;
            }
            PutWord(pOutBuffer, wrptr++, kAnf);
        }
        // The offset is compared while still 64 bits wide, before it is narrowed to int for the
        // call.
        if (offset > inSize ||
            !DecodeAncillaryVector(pInBuffer, static_cast<int>(offset), inSize, pOutBuffer, wrptr, outSize)) {
            GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - !DecodeAncillaryVector( p_buffer, temp_rptr, inSize, "
                      "pOutBuffer, wrptr, outSize )");
            return false;
        }
    }
    if (wrptr + 1 > outWords) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryPacket - wrptr + 1 < outSize >> 2");
        return false;
    }
    // The zero word ends the entry list for readers of the header and is counted in *filled. An
    // interlaced frame without ancillary packets yields magic, marker and zero: 12 bytes.
    PutWord(pOutBuffer, wrptr++, 0);
    *filled = 4 * wrptr;
    return true;
}

// Appends the entries of one field sample to the output. wrptr counts 32-bit words and is advanced
// for the caller, while outSize is in bytes.
bool OmekGxfLib::DecodeAncillaryVector(const std::uint8_t* pBuffer, int rdPtr, int inSize, std::uint8_t* pOutBuffer,
                                       int& wrptr, int outSize)
{
    if (!(pBuffer && rdPtr >= 0 && rdPtr + 24 < inSize && pOutBuffer && outSize > 0)) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryVector - !( pInBuffer && rRdPtr + 24 < inSize && pOutBuffer && "
                  "outSize > 0 )");
        return false;
    }
    const std::uint8_t* h = pBuffer + rdPtr;
    if (GetLe32(h) != 0x666E6966) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryVector - word_00 != 0x666E6966");
        return false;
    }
    if (GetLe32(h + 4) != 4) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryVector - word_04 != 4");
        return false;
    }
    const std::uint32_t field = GetLe32(h + 8);
    if (field != 1 && field != 2) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryVector - word_08 != 1 && word_08 != 2");
        return false;
    }
    if (GetLe32(h + 12) != 0x5453494C) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryVector - word_0c != 0x5453494C");
        return false;
    }
    const std::uint32_t listSize = GetLe32(h + 16);
    if (listSize != 6320 && listSize != 4656)
        GXF_ERROR("OmekGxfLib::DecodeAncillaryVector - word_10 != 6320 && word_10 != 4656");
    if (GetLe32(h + 20) != 0x20636E61) {
        GXF_ERROR("OmekGxfLib::DecodeAncillaryVector - word_14 != 0x20636E61");
        return false;
    }
    int rd = rdPtr + 24;
    if (rd + 4 > inSize)
        return true;
    // Each decoded entry moves rd on by at least 36 bytes, so the loop ends even when no pad chunk
    // follows.
    while (GetLe32(pBuffer + rd) == 0x20736F70) { // "pos "
        if (!DecodeAncillarySample(pBuffer, rd, inSize, pOutBuffer, wrptr, outSize, field == 1))
            return false;
        // Data that stops right after a complete entry counts as success, so the entries decoded
        // so far are kept.
        if (rd + 4 > inSize) {
            GXF_ERROR("OmekGxfLib::DecodeAncillaryVector - rRdPtr + 4 > inSize");
            return true;
        }
    }
    // An unknown chunk ends the sample with a report but without failing the frame.
    if (GetLe32(pBuffer + rd) != 0x20646170) // "pad "
        GXF_ERROR("OmekGxfLib::DecodeAncillaryVector - Neither ANC data nor padding");
    return true;
}

// Converts one pos and pyld chunk pair back into a tag word and padded data. Nothing is written
// and neither pointer moves until all checks have passed, so a rejected entry leaves the output as
// it was.
bool OmekGxfLib::DecodeAncillarySample(const std::uint8_t* pBuffer, int& rdPtr, int inSize, std::uint8_t* pOutBuffer,
                                       int& wrptr, int outSize, bool firstField)
{
    if (rdPtr + 28 > inSize) {
        GXF_ERROR("OmekGxfLib::DecodeAncillarySample - rRdPtr + 28 > inSize");
        return false;
    }
    const std::uint8_t* h = pBuffer + rdPtr;
    if (GetLe32(h) != 0x20736F70) {
        GXF_ERROR("OmekGxfLib::DecodeAncillarySample - word_00 != 0x20736F70");
        return false;
    }
    if (GetLe32(h + 4) != 12) {
        GXF_ERROR("OmekGxfLib::DecodeAncillarySample - word_04 != 12");
        return false;
    }
    std::uint32_t line = GetLe32(h + 8);
    const std::uint32_t fieldOffset = static_cast<std::uint32_t>(SecondFieldOffset(mAncSourceRate));
    if (!firstField && line > fieldOffset)
        line -= fieldOffset;
    const std::uint32_t colourDifference = GetLe32(h + 12);
    if (colourDifference == 1) {
        GXF_ERROR("OmekGxfLib::DecodeAncillarySample - Color difference space not supported");
        return false;
    }
    if (colourDifference != 0) {
        GXF_ERROR("OmekGxfLib::DecodeAncillarySample - word_0c != 0");
        return false;
    }
    const std::uint32_t bit6 = GetLe32(h + 16);
    if (bit6 != 0 && bit6 != 1) {
        GXF_ERROR("OmekGxfLib::DecodeAncillarySample - word_10 != 0 && word_10 != 1");
        return false;
    }
    const std::uint32_t next = GetLe32(h + 20);
    if (next == 0x20696276) { // "vbi "
        GXF_ERROR("OmekGxfLib::DecodeAncillarySample - Uncompressed VBI not supported");
        return false;
    }
    if (next != 0x646C7970) {
        GXF_ERROR("OmekGxfLib::DecodeAncillarySample - word_14 != 0x646C7970");
        return false;
    }
    const std::uint32_t payloadSize = GetLe32(h + 24);
    // The sum is made in 64 bits because payloadSize is an arbitrary 32-bit value from the file
    // and could wrap a narrower type.
    if (static_cast<std::int64_t>(rdPtr) + 28 + payloadSize > inSize) {
        GXF_ERROR("OmekGxfLib::DecodeAncillarySample - rRdPtr + word_18 > inSize");
        return false;
    }
    // The tag's top byte holds the data count: 0 to 255 user data words.
    if (payloadSize < 8 || payloadSize / 2 - 4 > 255) {
        GXF_ERROR("OmekGxfLib::DecodeAncillarySample - payload_size > sizeof(buffer)");
        return false;
    }
    // Takes away the four words that are not user data: a payload of 24 bytes has 12 words and so
    // 8 data bytes. A payload of 8 bytes is valid and gives an entry without data.
    const int count = static_cast<int>(payloadSize / 2 - 4);
    const int needWords = 1 + (count + 3) / 4;
    if (static_cast<std::int64_t>(wrptr + needWords) * 4 > outSize) {
        GXF_ERROR("OmekGxfLib::DecodeAncillarySample - rRdPtr + word_18 > inSize");
        return false;
    }
    // Each ancillary word takes two bytes, low byte first, so the plain value sits at the even
    // offsets. The parity bits are dropped here and computed anew by ParityWord on writing.
    const std::uint8_t* words = h + 28;
    const std::uint32_t did = words[0];
    const std::uint32_t sdid = words[2];
    const std::uint32_t tag =
        static_cast<std::uint32_t>(count) << 24 | sdid << 16 | did << 8 | ((line & 0x3F) + 64 * bit6 + 128);
    PutWord(pOutBuffer, wrptr, tag);
    std::uint8_t* data = pOutBuffer + 4 * static_cast<std::size_t>(wrptr + 1);
    // Clears the unused bytes of the last data word, so that padding does not carry old buffer
    // contents.
    std::memset(data, 0, static_cast<std::size_t>((count + 3) / 4 * 4));
    for (int i = 0; i < count; ++i)
        data[i] = words[6 + 2 * i];
    wrptr += needWords;
    rdPtr += 28 + static_cast<int>(payloadSize);
    return true;
}

// Writes up to two blocks of 733 bytes, 13 of head and 720 of rendered line. The buffer must be
// larger than both blocks together, 1466 bytes, even if just one is written. A caption without
// usable data is no error: the result is true with *filled at 0.
bool OmekGxfLib::ConvertClosedCaptionToGxfMpegVbi(std::uint8_t* pBuffer, int allocated, const OmekCdpPacket& caption,
                                                  int* filled)
{
    *filled = 0;
    if (!(pBuffer && allocated > 2 * (720 + 13))) {
        GXF_ERROR("OmekGxfLib::ConvertClosedCaptionToGxfMpegVbi - !( pBuffer && allocated > 2 * (720 + 13) )");
        return false;
    }
    static const std::uint8_t head[12] = {0x00, 0x00, 0x01, 0xB2, 0x73, 0x52, 0x21, 0x06, 0x85, 0x53, 0x00, 0x15};
    int wr = 0;
    for (int i = 0; i < 2; ++i) {
        const OmekCdpPacket::CcEntry& cc = caption.data.cc_data[i];
        // Entry 0 has to be of type 0 and entry 1 of type 1; any other arrangement is skipped. wr
        // moves on only for written blocks, so a lone second entry starts at offset 0.
        if (!caption.header.ccdata_present || caption.data.cc_count < i + 1 || cc.cc_type != i || !cc.cc_valid)
            continue;
        std::memcpy(pBuffer + wr, head, 12);
        pBuffer[wr + 12] = static_cast<std::uint8_t>(i == 0 ? 0x05 : 0x06);
        RenderLine21(pBuffer + wr + 13, static_cast<std::uint8_t>(cc.cc_data_1),
                     static_cast<std::uint8_t>(cc.cc_data_2));
        wr += 733;
    }
    *filled = wr;
    return true;
}

// Takes mLock itself, and a std::mutex cannot be locked twice by one thread, so callers must not
// hold it already.
void OmekGxfLib::QueueClosedCaption(const OmekCdpPacket& caption)
{
    std::lock_guard<std::mutex> lock(mLock);
    mCaptionQueue.push_back(caption);
}

// The size is a snapshot: once the lock is released, another thread may change the queue before
// the caller acts on the number.
std::size_t OmekGxfLib::CaptionQueueSize()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mCaptionQueue.size();
}
