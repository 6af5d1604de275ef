// The QuickTime decoder adapter over the codec wrappers of the media library.
#include "omek/quicktime/QTDecoder.h"

#include "omek/codec/McDvCodecs.h"
#include "omek/codec/McGopHandler.h"
#include "omek/codec/McMpegDecoder.h"
#include "omek/codec/Mpeg2VideoScanner.h"
#include "omek/codec/OmekDnxhd.h"
#include "omek/codec/QemQtRle.h"
#include "omek/codec/AvcIntraCodec.h"
#include "omek/codec/AvcIntraFrameSize.h"
#include "omek/io/FrameReaderI.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/OmekLineScale.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "qemcore/BlobPool.h"
#include "platform/sdk/dv/dv_codec.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// The source prefix is joined to the text by literal concatenation, so the argument must be a
// string literal. Messages with values in them go through Logf() directly instead.
#define DEC_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_QEM_QT_SOURCE text)
#define DEC_TRACE(value, text) GlobalOmekLog.Log(OmekLogTrace, (value), text)

namespace QemQuickTime {

namespace {

// The smallest DV frame (525/60 DV25).
constexpr std::int32_t MIN_SIZE_DIF_FRAME = 120000;

// One pool serves every decoder in the process. It is a function-local static, so it is built on
// the first request and not at program start. Callers borrow from it through a PooledBlob, whose
// scope therefore has to cover each pointer taken from its data.
QemCore::BlobPool& ScratchPool()
{
    static QemCore::BlobPool pool;
    return pool;
}

// H.264 NAL unit types the AVC-Intra samples are sorted by.
enum : int {
    // These values are compared with the low five bits of a unit's header byte: 0x67 & 0x1F is 7,
    // a sequence parameter set. Types 1 to 5 are the slices and are tested as a range, so they
    // have no names here.
    kNalSei = 6,
    kNalSps = 7,
    kNalPps = 8,
    kNalDelimiter = 9,
    kNalFiller = 12,
    kNalSpsExtension = 13,
    kNalSubsetSps = 15,
};

// The size of the parameter-set block in front of a frame. A standard sample with a block is
// exactly this much longer than the frame size, and the callers rely on that difference to tell
// the two forms apart.
constexpr std::int32_t kAvcIntraBlockBytes = 512;

// One NAL unit of a sample: [at, end) with its start code (or length), the
// unit's header byte at header.
struct NalUnit {
    // All three are offsets into the sample, so a unit has no meaning without it. For 00 00 00 01
    // 09 10 00 00 01 67 the first unit has at 0, header 4 and end 6. In a byte stream end may
    // still take in zero bytes that precede the next start code.
    std::int32_t at, header, end;
    int type;
};

// The raster of the first sequence header of an MPEG-2 coded picture, with
// the size extension bits of the sequence extension behind it; false when
// the sample holds no sequence header.
bool Mpeg2SequenceRaster(const std::uint8_t* sample, std::int32_t bytes, std::int32_t* width, std::int32_t* height)
{
    // A null sample is scanned as zero bytes, whatever length was passed with it.
    Mpeg2VideoScanner scanner(sample ? bytes : 0, sample);
    bool found = false;
    for (std::uint32_t code = scanner.NextStartCode(); code != 0; code = scanner.NextStartCode()) {
        // Codes in front of the first sequence header match no branch and are passed over. After
        // it, the very next start code decides: either it is the extension that completes the
        // size, or the loop ends.
        if (code == Mpeg2SequenceHeaderCode && !found) {
            int w = 0, h = 0;
            // A header cut off within its size fields returns false before the outputs are
            // touched, so the caller keeps the raster it already has.
            if (!scanner.ReadBits(12, &w) || !scanner.ReadBits(12, &h))
                return false;
            *width = w;
            *height = h;
            found = true;
        } else if (code == 0x1B5 && found) {
            // extension_start_code_identifier 1: profile and level (8 bits),
            // progressive_sequence (1), chroma_format (2), then the size
            // extensions (2 and 2).
            int id = 0, skipped = 0, w = 0, h = 0;
            // The header holds only the low 12 bits of each side, the extension two more above
            // them. A width of 4096 arrives as 0 in the header and 1 in the extension: 0 | 1 << 12
            // is 4096. If the extension has another identifier or is cut short, the 12-bit sizes
            // stand.
            if (scanner.ReadBits(4, &id) && id == 1 && scanner.ReadBits(11, &skipped) && scanner.ReadBits(2, &w) &&
                scanner.ReadBits(2, &h)) {
                *width |= w << 12;
                *height |= h << 12;
            }
            break;
        } else if (found) {
            break;  // MPEG-1: no sequence extension
        }
    }
    return found;
}

// Whether a raster is within what a decoder is opened for.
bool RasterWithinBounds(std::int64_t width, std::int64_t height)
{
    // The limits on side and area are separate: a raster can pass both side tests and still be
    // refused for its number of pixels. The 64-bit parameters keep the product of two 32-bit sides
    // from overflowing.
    return width > 0 && height > 0 && width <= Decoder::kMaxRasterSide && height <= Decoder::kMaxRasterSide &&
           width * height <= Decoder::kMaxRasterPixels;
}

}  // namespace

// Encoders write the units in front of the first slice in any order H.264
// allows (the delimiter first, SEI units and parameter sets mixed, filler
// where they like) and some add SEI units of their own; the decoder library
// takes only the standard form.
std::int32_t StandardAvcIntraSample(const std::uint8_t* s, std::int32_t n, std::int32_t frameSize,
                                    QemCore::Blob& out, const char** refusal)
{
    // The result has three forms. -1 is a refusal, with *refusal set to a literal that names the
    // reason. 0 means the sample is standard already and out was not filled. A positive value is
    // the number of bytes in out, which the caller must use in place of the sample. *refusal is
    // written only in the first case.
    auto refuse = [refusal](const char* why) {
        *refusal = why;
        return -1;
    };
    if (!s || n <= 0 || frameSize <= 0)
        return refuse("no sample or no frame size");
    std::int32_t lead = 0;
    while (lead < n && s[lead] == 0)
        ++lead;
    // Two or more zero bytes and then a 1 are taken as a start code; any other beginning is read
    // as four-byte lengths. 00 00 00 01 gives lead 3 and a byte stream, while 00 00 00 02 09 10
    // stops at the 2 and is a unit of two bytes behind its length.
    const bool byteStream = lead >= 2 && lead < n && s[lead] == 1;
    // Where the start code of the next unit begins, searching from from.
    auto nextStart = [&](std::int32_t from) {
        // The search jumps from one 0x01 byte to the next and looks back for two zeros. Starting
        // at from + 2 keeps those zeros at or behind from, so no part of the previous start code
        // is counted. The result is n when no further unit follows.
        for (std::int32_t i = from + 2; i < n; ++i) {
            const void* one = std::memchr(s + i, 1, std::size_t(n - i));
            if (!one)
                return n;
            i = std::int32_t(static_cast<const std::uint8_t*>(one) - s);
            if (s[i - 1] == 0 && s[i - 2] == 0)
                return i - 3 >= from && s[i - 3] == 0 ? i - 3 : i - 2;  // a four-byte start code
        }
        return n;
    };
    // The units up to the first slice (of a byte stream) or all of them
    // (behind lengths, which out carries as start codes).
    std::vector<NalUnit> units;
    // An index into units, not an offset into the sample; -1 means that no slice has been met.
    std::int32_t firstSlice = -1;
    // Surplus zeros at the start are skipped so that at most a four-byte start code remains. With
    // lead 5 the unit begins at 2 and its header is at 6; with lead 2 it begins at 0 and its
    // header is at 3.
    std::int32_t at = byteStream ? (lead >= 3 ? lead - 3 : lead - 2) : 0;
    while (at < n) {
        NalUnit u{at, 0, 0, 0};
        if (byteStream) {
            u.header = s[at + 2] == 1 ? at + 3 : at + 4;
            u.end = nextStart(u.header + 1);
        } else {
            // Four length bytes and at least a header byte must be left. This also keeps n - at -
            // 4 at 1 or more for the comparison below.
            if (n - at < 5)
                return refuse("a unit length runs past the end of the sample");
            const std::uint32_t length = std::uint32_t(s[at]) << 24 | std::uint32_t(s[at + 1]) << 16 |
                                         std::uint32_t(s[at + 2]) << 8 | s[at + 3];
            // The length is compared unsigned, so a value with its top bit set is refused here and
            // does not turn negative in the later cast. Zero is refused because a unit needs its
            // header byte.
            if (length < 1 || length > std::uint32_t(n - at - 4))
                return refuse("a unit length runs past the end of the sample");
            u.header = at + 4;
            u.end = u.header + std::int32_t(length);
            // Out carries the unit behind a start code, which its bytes
            // must not hold (H.264 units never do: emulation prevention).
            for (std::int32_t i = u.header; i + 2 < u.end; ++i)
                if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] <= 2)
                    return refuse("a unit behind a length holds a start code");
        }
        // Reached by a byte stream that ends in a bare start code. Behind a length the header has
        // been shown to lie inside the sample.
        if (u.header >= n)
            break;
        u.type = s[u.header] & 0x1F;
        const bool slice = u.type >= 1 && u.type <= 5;
        // Taken before push_back(), so the current size is the index this unit is about to get.
        if (slice && firstSlice < 0)
            firstSlice = std::int32_t(units.size());
        units.push_back(u);
        // In a byte stream the first slice is thus the last entry of units, and everything behind
        // it is later copied as one piece. Behind lengths the walk goes on, because each remaining
        // length must be replaced by a start code.
        if (slice && byteStream)
            break;  // the rest of the frame is taken as it is
        at = u.end;
    }
    if (firstSlice < 0)
        return refuse("no slice in the sample");
    // units does not change from here on. This iterator and the pointers collected into blockUnits
    // and prefix depend on that.
    const std::vector<NalUnit>::const_iterator sliceIt = units.begin() + firstSlice;
    auto isParameterSet = [](int type) {
        return type == kNalSps || type == kNalPps || type == kNalSpsExtension || type == kNalSubsetSps;
    };
    // Only units in front of the first slice count. A parameter set behind it does not make a
    // block.
    bool sps = false, pps = false;
    for (auto u = units.begin(); u != sliceIt; ++u) {
        sps = sps || u->type == kNalSps;
        pps = pps || u->type == kNalPps;
    }
    // The two kinds must come together or not at all, so after this test sps alone tells whether
    // there is a block.
    if (sps != pps)
        return refuse(sps ? "a sequence parameter set without a picture parameter set in front of the first slice"
                          : "a picture parameter set without a sequence parameter set in front of the first slice");
    const bool block = sps;
    // Already standard: nothing but block units and filler in front of 512
    // (a sequence parameter set at the start, before the picture parameter
    // sets) and a unit that begins at 512, or no block at all.
    if (byteStream) {
        // A sample behind lengths never takes this way out, since the decoder is handed start
        // codes. A byte stream passes only with the exact total length: n equal to frameSize
        // without a block, or frameSize + 512 with one.
        bool standard = false;
        if (!block) {
            standard = n == frameSize;
        } else if (n == frameSize + kAvcIntraBlockBytes) {
            standard = true;
            bool seenSps = false, boundary = false;
            for (auto u = units.begin(); u != units.end() && standard; ++u) {
                // The loop runs on to the first slice itself, so the boundary may be formed by the
                // slice when no other unit stands in front of it. If a unit straddles 512 and none
                // begins there, boundary stays false and the sample is rebuilt.
                if (u->at == kAvcIntraBlockBytes)
                    boundary = true;
                if (u->at < kAvcIntraBlockBytes) {
                    // A slice or an SEI unit that begins within the first 512 bytes fails here,
                    // which sends the sample on to be reordered.
                    standard = u->type == kNalDelimiter || u->type == kNalFiller || isParameterSet(u->type);
                    if (u->type == kNalSps && !seenSps)
                        standard = standard && u->header < 63;  // where the library looks for it
                    seenSps = seenSps || u->type == kNalSps;
                    standard = standard && (u->type != kNalPps || seenSps);
                } else if (u < sliceIt) {
                    // Behind the block, SEI units and filler may stand in front of the slice. A
                    // delimiter or parameter set there belongs in the block and forces a rebuild.
                    // The slice itself meets neither condition and leaves the verdict as it is.
                    standard = !isParameterSet(u->type) && u->type != kNalDelimiter;
                }
            }
            standard = standard && boundary;
        }
        if (standard)
            return 0;
    }
    // The standard form: the block of the delimiter, the sequence parameter
    // sets and their extensions, the picture parameter sets and filler; the
    // frame of the other units in front of the first slice (SEI units,
    // filler), in their order, and the rest of the sample.
    std::vector<const NalUnit*> blockUnits, prefix;
    // Each row is a pair of types gathered in one pass over the units, so the rows set the order
    // of the block and units within a row keep the order of the sample. Types 7, 8, 9, 8 come out
    // as 9, 7, 8, 8. Without a block the inner loop does nothing and blockUnits stays empty.
    static const int kBlockOrder[][2] = {
        {kNalDelimiter, kNalDelimiter}, {kNalSps, kNalSps}, {kNalSpsExtension, kNalSubsetSps}, {kNalPps, kNalPps}};
    for (const auto& types : kBlockOrder)
        for (auto u = units.begin(); u != sliceIt && block; ++u)
            if (u->type == types[0] || u->type == types[1])
                blockUnits.push_back(&*u);
    // Without a block nothing is taken out, so even a delimiter stays in front of the frame. With
    // one, filler from the sample goes here and not into the block, which gets filler of its own
    // further down.
    for (auto u = units.begin(); u != sliceIt; ++u)
        if (!(block && (u->type == kNalDelimiter || isParameterSet(u->type))))
            prefix.push_back(&*u);
    // Each unit is put down behind a four-byte start code, without the zero
    // bytes that may follow it in a byte stream (a unit never ends in one).
    auto payloadEnd = [s](const NalUnit* u) {
        // For 00 00 01 09 10 00 00 00 00 01 the first unit ends at 6, because the next start code
        // takes three of the four zeros. The loop drops the remaining one and the payload is 09
        // 10. The header byte is kept in any case.
        std::int32_t end = u->end;
        while (end > u->header + 1 && s[end - 1] == 0)
            --end;
        return end;
    };
    // The length as written, not as read: a unit that had a three-byte start code grows by one
    // byte. put() advances by the same amount, so the sums made here match what is later laid
    // down.
    auto length = [&](const NalUnit* u) { return 4 + (payloadEnd(u) - u->header); };
    std::int32_t blockBytes = 0;
    for (const NalUnit* u : blockUnits)
        blockBytes += length(u);
    if (blockBytes > kAvcIntraBlockBytes)
        return refuse("the parameter sets do not fit the 512-byte block");
    // The library looks for the sequence parameter set near the start.
    if (block && blockUnits.front()->type == kNalDelimiter && length(blockUnits.front()) > 32)
        return refuse("an access unit delimiter too long to keep the sequence parameter set at the block's start");
    // The sample from the first slice on, as out carries it: behind a
    // four-byte start code, so that zero bytes in front (the block's
    // padding) do not move where it begins.
    const bool shortCode = byteStream && s[sliceIt->at + 2] == 1;
    // With n 1000 and a slice at 700 behind a three-byte start code, rest is 301. Zeros at the end
    // of the sample are counted, since this part is copied untrimmed.
    std::int32_t rest = byteStream ? n - sliceIt->at + (shortCode ? 1 : 0) : 0;
    for (auto u = sliceIt; u != units.end() && !byteStream; ++u)
        rest += length(&*u);
    // A frame too long drops the SEI units at its front, then its filler.
    std::int32_t frameBytes = rest;
    for (const NalUnit* u : prefix)
        frameBytes += length(u);
    std::vector<bool> dropped(prefix.size(), false);
    // The loop stops at the first unit that is not SEI, so SEI units behind filler are kept. With
    // SEI units of 40 and 60 bytes and a frame 70 bytes too long, both go: after the first it is
    // still 30 too long, after the second it fits.
    for (std::size_t k = 0; k < prefix.size() && frameBytes > frameSize && prefix[k]->type == kNalSei; ++k) {
        dropped[k] = true;
        frameBytes -= length(prefix[k]);
    }
    // Filler is dropped wherever it stands in the prefix, front to back, and only until the frame
    // fits.
    for (std::size_t k = 0; k < prefix.size() && frameBytes > frameSize; ++k)
        if (!dropped[k] && prefix[k]->type == kNalFiller) {
            dropped[k] = true;
            frameBytes -= length(prefix[k]);
        }
    // The slices and what follows them are never shortened, so a frame that is still too long has
    // to be refused.
    if (frameBytes > frameSize)
        return refuse("the frame is longer than the format's frame size");
    // The total is fixed whatever the units add up to. A caller that subtracts the frame size
    // therefore gets exactly 512 or 0.
    const std::int32_t total = (block ? kAvcIntraBlockBytes : 0) + frameSize;
    if (!out.Request(total))
        return refuse("no memory for the sample in its standard form");
    std::uint8_t* o = reinterpret_cast<std::uint8_t*>(out.data);
    std::int32_t filled = 0;
    // Writes at filled and moves it on. The order of the calls is the order of the units in the
    // result.
    auto put = [&](const NalUnit* u) {
        static const std::uint8_t code[4] = {0, 0, 0, 1};
        std::memcpy(o + filled, code, 4);
        std::memcpy(o + filled + 4, s + u->header, std::size_t(payloadEnd(u) - u->header));
        filled += length(u);
    };
    if (block) {
        for (const NalUnit* u : blockUnits)
            put(u);
        const std::int32_t room = kAvcIntraBlockBytes - filled;
        std::memset(o + filled, 0, std::size_t(room));
        // Six bytes is the smallest filler unit: four of start code, the header and the closing
        // 0x80. Less room than that stays zero. With 60 bytes used, room is 452: the 1 goes to 63,
        // the header to 64, 446 bytes of 0xFF to 65 through 510 and 0x80 to 511.
        if (room >= 6) {
            // A filler unit: start code, header, 0xFF bytes, the stop bit.
            o[filled + 3] = 1;
            o[filled + 4] = kNalFiller;
            std::memset(o + filled + 5, 0xFF, std::size_t(room - 6));
            o[kAvcIntraBlockBytes - 1] = 0x80;
        }
        // The frame begins at 512 however much of the block was filled; the callers and the
        // decoder count on that offset.
        filled = kAvcIntraBlockBytes;
    }
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (!dropped[k])
            put(prefix[k]);
    if (byteStream) {
        // The extra zero turns the three-byte start code that is copied next into a four-byte one.
        // It is the byte that rest was raised by.
        if (shortCode)
            o[filled++] = 0;
        std::memcpy(o + filled, s + sliceIt->at, std::size_t(n - sliceIt->at));
        filled += n - sliceIt->at;
    } else {
        for (auto u = sliceIt; u != units.end(); ++u)
            put(&*u);
    }
    // A short frame is padded with zeros to its full size. The number is not negative, because
    // frameBytes was held to frameSize before the memory was requested.
    std::memset(o + filled, 0, std::size_t(total - filled));
    return total;
}


// ColorRange() tests this for the value 2; with any other value, the initial 1 included, it yields
// 0. The Init methods store the result in mProperties, so a change reaches the properties of
// decoders opened afterwards and not of those already open.
int gAclrInterpretation = 1;

// Constructor and destructor are defined here, where the codec headers are included, so that the
// members owning codec objects are destroyed with their complete types in view.
Decoder::Decoder() = default;
Decoder::~Decoder() = default;

// The deleter of mpAvcIntraDecoder. The object comes from the library's own Open() and is given
// back through Close(), not through delete.
void Decoder::AvcIntraClose::operator()(avcintra::AVCIntraDecoderIf* decoder) const
{
    if (decoder)
        decoder->Close();
}

std::int32_t Decoder::ColorRange() const
{
    if (gAclrInterpretation != 2 || !mStsd.mAclr.mValid)
        return 0;
    // A value of 1 maps to 1 and every other valid value to 2. The 0 above is kept for the case in
    // which the description says nothing that is to be used.
    return mStsd.mAclr.mValue == 1 ? 1 : 2;
}

ReturnCode Decoder::Open(const Native::SampleDescription& description, const std::uint8_t* firstSample,
                         std::int32_t firstSampleBytes)
{
    // Stored before anything else, because the Init methods and later the Decode methods take the
    // codec, raster and atoms from this copy and not from the parameter.
    mStsd = description;
    const std::uint32_t codec = description.mSubType;
    ReturnCode result = ReturnCodeUnsupported;
    // The raster of the description sizes every picture buffer, within the
    // bounds; the DV family takes its raster from the frame itself, the
    // MPEG-2 family from its sequence header where the first sample tells.
    if (!IsDv(codec) && (description.mWidth <= 0 || description.mHeight <= 0)) {
        DEC_ERROR("QemQuickTime::Decoder::Open - mStsd.mWidth <= 0 || mStsd.mHeight <= 0");
        return ReturnCodeUnsupported;
    }
    if (!IsDv(codec) && !IsMpeg2Family(codec) && !RasterWithinBounds(description.mWidth, description.mHeight)) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QEM_QT_SOURCE "QemQuickTime::Decoder::Open - the sample description's raster %d x %d "
                                              "is refused: a decoder is opened for at most %d pixels a side and %lld "
                                              "in all",
                           int(description.mWidth), int(description.mHeight), int(kMaxRasterSide),
                           static_cast<long long>(kMaxRasterPixels));
        return ReturnCodeUnsupported;
    }
    // The DNx codecs match none of these branches. They keep the initial ReturnCodeUnsupported and
    // are picked up by the block behind the chain.
    if (IsMpeg2Family(codec)) {
        result = InitXDCam(firstSample, firstSampleBytes);
    } else if (IsAvcIntra(codec)) {
        result = InitAvcIntra(firstSample, firstSampleBytes);
        if (result != ReturnCodeOk)
            DEC_TRACE(result, "Decoder::Open - InitAvcIntra() failed");
    } else if (codec == FourCC("rle ")) {
        result = InitAnimation();
        if (result != ReturnCodeOk)
            DEC_TRACE(result, "Decoder::Open - InitAnimation() failed");
    } else if (IsDv(codec)) {
        result = InitDv(firstSample, firstSampleBytes);
        if (result != ReturnCodeOk)
            DEC_TRACE(result, "Decoder::Open - InitDv() failed");
    }
    // A family whose Init method failed also arrives here. Its own code is replaced, so the caller
    // sees ReturnCodeUnsupported for it; only InitDNxHD() has its code passed through. The reason
    // for a failure has to be read from the log.
    if (result != ReturnCodeOk) {
        if (codec == FourCC("AVdn") || codec == FourCC("AVdh")) {
            result = InitDNxHD();
            if (result != ReturnCodeOk)
                DEC_TRACE(result, "Decoder::Open - InitDNxHD() failed");
        } else {
            DEC_TRACE(std::int64_t(codec), "Decoder::Open - unsupported type");
            result = ReturnCodeUnsupported;
        }
    }
    if (result == ReturnCodeOk)
        mInitialized = true;
    return result;
}

ReturnCode Decoder::IsFormatSupported(std::uint32_t codec)
{
    // Judged by the codec alone. Open() may still refuse such a description for its raster, its
    // first sample or its DNx compression id.
    if (IsMpeg2Family(codec) || IsAvcIntra(codec) || IsDv(codec) || codec == FourCC("AVdn") ||
        codec == FourCC("AVdh"))
        return ReturnCodeOk;
    DEC_TRACE(std::int64_t(codec), "Decoder::IsFormatSupported - unsupported format encountered");
    return ReturnCodeUnsupported;
}

// Pictures of a long GOP depend on their neighbours, so they are decoded by the DecodeVideo() that
// takes a reader and a frame index. When each sample stands alone, the overload taking one sample
// is enough. The answer rests on the description stored by Open().
bool Decoder::NeedsDiskIoControl(bool iFrameOnly) const { return IsMpeg2Family(mStsd.mSubType) && !iFrameOnly; }

// ---------------------------------------------------------------------------
// Initialisation per codec family

ReturnCode Decoder::InitDv(const std::uint8_t* sample, std::int32_t bytes)
{
    // The first sample is required because raster and format are read from the frame itself. The
    // minimum is 10 DIF sequences of 150 blocks of 80 bytes, which makes 120000.
    if (!sample || bytes < MIN_SIZE_DIF_FRAME) {
        DEC_ERROR("QemQuickTime::Decoder::InitDv - no valid sample");
        return ReturnCodeInvalidParameter;
    }
    if (mpDvDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::InitDv - mpDvDecoder");
        return ReturnCodeWrongState;
    }
    DVInfoEx info{};
    // The structure carries its own size, which must be set before the call.
    info.size = sizeof info;
    if (DVGetInfoEx(sample, bytes, &info, nullptr, nullptr) != 0) {
        DEC_ERROR("QemQuickTime::Decoder::InitDv - DVGetInfoEx() failed!");
        return ReturnCodeFailure;
    }
    mpDvDecoder.reset(new (std::nothrow) mcdv::Decoder);
    if (!mpDvDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::InitDv - !mpDvDecoder");
        return ReturnCodeOutOfMemory;
    }
    if (!mpDvDecoder->Open()) {
        DEC_ERROR("QemQuickTime::Decoder::InitDv - Decoder::Open() failed");
        // Released on failure so that DecodeDv() reports ReturnCodeWrongState and does not run on
        // a decoder that never opened. The unknown format below is treated the same way.
        mpDvDecoder.reset();
        return ReturnCodeFailure;
    }
    switch (info.format) {
    case 1: mProperties.mPixelType = 133; break;
    case 2: mProperties.mPixelType = 129; break;
    case 3: mProperties.mPixelType = 128; break;
    case 4:
    case 5: mProperties.mPixelType = 127; break;
    default:
        DEC_ERROR("QemQuickTime::Decoder::InitDv - unknown pixel type");
        mpDvDecoder.reset();
        return ReturnCodeFailure;
    }
    mProperties.mFieldCount = 0;
    mProperties.mFieldDominance = 0;
    // The field detail is overridden for a declared height of 576 lines only. The message is
    // logged as an error, but opening goes on.
    if (mStsd.mFiel.mValid && mStsd.mFiel.mDetail == 14 && mStsd.mHeight == 576) {
        DEC_ERROR("QemQuickTime::Decoder::InitDv - invalid field dominance for DV PAL corrected");
        mProperties.mFieldDominance = 1;
    }
    // Width and height come from the DV frame, so they may differ from those declared. DecodeDv()
    // computes the size it needs from these values.
    mProperties.mWidth = info.width;
    mProperties.mHeight = info.height;
    mProperties.mLinePitch = OmekIo::GetLinePitch(mProperties.mPixelType, info.width);
    mProperties.mColorRange = ColorRange();
    if (mProperties.mPixelType == 127) {
        mProperties.mAspectX = 1;
        mProperties.mAspectY = 1;
    }
    return ReturnCodeOk;
}

ReturnCode Decoder::InitDNxHD()
{
    if (mpDNxHDDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::InitDNxHD - mpDNxHDDecoder");
        return ReturnCodeWrongState;
    }
    const std::int32_t compressionId = DnxCompressionId(mStsd);
    // Checked for 'AVdn' before the decoder is created, since the fourth value of this atom is
    // also read further down for the field count.
    if (mStsd.mSubType == FourCC("AVdn") && !mStsd.mAres.mValid) {
        DEC_ERROR("QemQuickTime::Decoder::InitDNxHD - !mStsd.mVideo.mAres.mValid");
        return ReturnCodeWrongState;
    }
    // DNxHR: the 4:4:4 profile at 1920 x 1080 decodes as the DNx444 type;
    // the library has no type for the other profiles and rasters.
    if (mStsd.mSubType == FourCC("AVdh") && SampleDescriptionToPixelType(mStsd) != 185) {
        DEC_TRACE(compressionId, "Decoder::InitDNxHD - DNxHR other than 4:4:4 at 1920x1080 is not supported");
        return ReturnCodeUnsupported;
    }
    mpDNxHDDecoder.reset(new (std::nothrow) OmekDnxhd);
    if (!mpDNxHDDecoder || !mpDNxHDDecoder->IsValid()) {
        DEC_ERROR("QemQuickTime::Decoder::InitDNxHD - !mpDNxHDDecoder || !mpDNxHDDecoder->IsValid()");
        mpDNxHDDecoder.reset();
        return ReturnCodeOutOfMemory;
    }
    int pixel = 0;
    // The id selects the pixel type that is passed to each DecodeImage() call. The decoder object
    // exists by now, so an id without an entry must release it before returning, or a later
    // InitDNxHD() would be turned away.
    switch (compressionId) {
    case 1235: pixel = 96; break;
    case 1237: pixel = 97; break;
    case 1238: pixel = 98; break;
    case 1241: pixel = 102; break;
    case 1242: pixel = 103; break;
    case 1243: pixel = 104; break;
    case 1244: pixel = 105; break;
    case 1250: pixel = 99; break;
    case 1251: pixel = 100; break;
    case 1252: pixel = 101; break;
    case 1253: pixel = 106; break;
    case 1256:
    case 1270: pixel = 185; break;
    default:
        DEC_TRACE(compressionId, "Decoder::InitDNxHD - unsupported compression type");
        mpDNxHDDecoder.reset();
        return ReturnCodeUnsupported;
    }
    mProperties.mPixelType = pixel;
    mProperties.mWidth = mStsd.mWidth;
    mProperties.mHeight = mStsd.mHeight;
    mProperties.mLinePitch = OmekIo::GetLinePitch(pixel, mStsd.mWidth);
    mProperties.mColorRange = ColorRange();
    // A valid field atom takes precedence and leaves the count alone. Without one, 'AVdh' gets 1,
    // and 'AVdn' gets 1 when its value is 1 and 2 otherwise.
    if (!mStsd.mFiel.mValid)
        mProperties.mFieldCount = mStsd.mSubType == FourCC("AVdh") || mStsd.mAres.mValues[3] == 1 ? 1 : 2;
    mpDNxHDDecoder->SetDimensions(mStsd.mWidth, mStsd.mHeight);
    return ReturnCodeOk;
}

ReturnCode Decoder::InitXDCam(const std::uint8_t* sample, std::int32_t bytes)
{
    // Two decoders are opened for one stream: the GOP handler for access by frame index through a
    // reader, and the plain decoder for a single sample. DecodeVideo() chooses between them by
    // overload, so both must be ready.
    if (mpXDCamDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::InitXDCam - mpXDCamDecoder");
        return ReturnCodeWrongState;
    }
    if (mpXDCamIntraDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::InitXDCam - mpXDCamIntraDecoder");
        return ReturnCodeWrongState;
    }
    const std::uint32_t c = mStsd.mSubType;
    int pixel = 0;
    if (c == FourCC("AVmp") || c == FourCC("mx5n") || c == FourCC("mx5p"))
        pixel = 122;
    else if (c == FourCC("mx4n") || c == FourCC("mx4p"))
        pixel = 123;
    else if (c == FourCC("mx3n") || c == FourCC("mx3p"))
        pixel = 124;
    else if (IsHdv(c))
        pixel = 137;
    else if (IsXdcamHd422(c))
        pixel = 126;
    else if (IsXdcamEx(c))
        pixel = 166;
    else if (IsXdcamHd35(c))
        pixel = 138;
    else if (c == FourCC("mpeg") || IsMpeg2Video(c))
        pixel = 3;
    // 0 serves as the mark for a codec that no branch above recognised.
    if (pixel == 0) {
        DEC_TRACE(std::int64_t(c), "Decoder::InitXDCam - unsupported format");
        return ReturnCodeUnsupported;
    }
    // IMX codes its VBI lines above the picture: 608 lines for 576, 512
    // for 486.
    const auto vbiLines = [c](std::int32_t lines, bool coded) {
        // The flag tells whether the given lines include the VBI lines. 608 coded or 576 declared
        // both give 32, 512 coded or 486 declared both give 26. Other heights, and codecs other
        // than IMX, give 0.
        if (!IsImx(c))
            return 0;
        return lines == (coded ? 608 : 576) ? 32 : lines == (coded ? 512 : 486) ? 26 : 0;
    };
    mRasterWidth = mStsd.mWidth;
    mRasterHeight = mStsd.mHeight;
    mVbiLines = vbiLines(mStsd.mHeight, false);
    // The stream's own raster, where the first sample tells it: a declared
    // one a macroblock or more off (in either way) is not the stream's and
    // would make every picture be scaled to it.
    std::int32_t streamWidth = 0, streamHeight = 0;
    // MPEG-2 codes in whole macroblocks, so 1920 x 1080 may be announced as 1920 x 1088. The
    // difference of 8 is below 16 and the declared raster stays. A stream of 1440 declared as 1920
    // is 480 off and replaces it. The VBI lines are added first because an IMX header counts them:
    // 576 + 32 against 608.
    if (Mpeg2SequenceRaster(sample, bytes, &streamWidth, &streamHeight) &&
        (std::abs(streamWidth - mStsd.mWidth) >= 16 ||
         std::abs(streamHeight - (mStsd.mHeight + mVbiLines)) >= 16)) {
        // Must precede the height, which is what remains after these lines: an IMX header of 608
        // gives 32 and then 576.
        mVbiLines = vbiLines(streamHeight, true);
        mRasterWidth = streamWidth;
        mRasterHeight = streamHeight - mVbiLines;
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QEM_QT_SOURCE "QemQuickTime::Decoder::InitXDCam - the sample description declares %d "
                                              "x %d, the stream's sequence header %d x %d: the stream's raster is "
                                              "used",
                           int(mStsd.mWidth), int(mStsd.mHeight), int(streamWidth), int(streamHeight));
    }
    // Open() leaves the upper bounds of this family to this test, since the raster is settled only
    // now. The VBI lines are included because both decoders are opened with them.
    if (!RasterWithinBounds(mRasterWidth, mRasterHeight + mVbiLines)) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QEM_QT_SOURCE "QemQuickTime::Decoder::InitXDCam - the raster %d x %d is refused: a "
                                              "decoder is opened for at most %d pixels a side and %lld in all",
                           int(mRasterWidth), int(mRasterHeight + mVbiLines), int(kMaxRasterSide),
                           static_cast<long long>(kMaxRasterPixels));
        return ReturnCodeUnsupported;
    }
    mProperties.mPixelType = pixel;
    mProperties.mWidth = mRasterWidth;
    mProperties.mHeight = mRasterHeight;
    // 1440 x 1080 is offered to the caller as 1920 wide with square pixels. mRasterWidth stays
    // 1440 for the decoders, and FinishXDCam() bridges the two. The line pitch below is that of
    // the wide picture.
    if (mRasterWidth == 1440 && mRasterHeight == 1080) {
        mProperties.mWidth = 1920;
        mProperties.mAspectX = 1;
        mProperties.mAspectY = 1;
    }
    mProperties.mLinePitch = OmekIo::GetLinePitch(pixel, mProperties.mWidth);
    mProperties.mColorRange = ColorRange();
    mpXDCamDecoder.reset(new (std::nothrow) mcmpeg::GOPHandler);
    if (!mpXDCamDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::InitXDCam - !mpXDCamDecoder");
        return ReturnCodeOutOfMemory;
    }
    if (mpXDCamDecoder->TransmissionFrameToHandle() != -1) {
        DEC_ERROR("QemQuickTime::Decoder::InitXDCam - mpXDCamDecoder->TransmissionFrameToHandle() != -1");
        return ReturnCodeFailure;
    }
    // Both decoders get the coded raster with its VBI lines, not the size in mProperties.
    // FinishXDCam() relies on this when it steps over those lines.
    if (!mpXDCamDecoder->Init(pixel, mRasterWidth, mRasterHeight + mVbiLines, false, false, false)) {
        DEC_ERROR("QemQuickTime::Decoder::InitXDCam - GOPHandler::Init() failed");
        return ReturnCodeFailure;
    }
    mpXDCamIntraDecoder.reset(new (std::nothrow) mcmpeg::Decoder);
    if (!mpXDCamIntraDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::InitXDCam - !mpXDCamIntraDecoder");
        return ReturnCodeOutOfMemory;
    }
    if (!mpXDCamIntraDecoder->Open(pixel, mRasterWidth, mRasterHeight + mVbiLines)) {
        DEC_ERROR("QemQuickTime::Decoder::InitXDCam - mpXDCamIntraDecoder->Open() failed");
        return ReturnCodeFailure;
    }
    return ReturnCodeOk;
}

ReturnCode Decoder::InitAvcIntra(const std::uint8_t* sample, std::int32_t bytes)
{
    if (!sample || bytes <= 0) {
        DEC_ERROR("QemQuickTime::Decoder::InitAvcIntra - !pFirst || filled <= 0");
        return ReturnCodeInvalidParameter;
    }
    if (mpAvcIntraDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::InitAvcIntra - mpAvcIntraDecoder");
        return ReturnCodeWrongState;
    }
    mpAvcIntraDecoder.reset(avcintra::AVCIntraDecoderIf::Open());
    if (!mpAvcIntraDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::InitAvcIntra - avcintra::AVCIntraDecoderIf::Open() failed");
        return ReturnCodeFailure;
    }
    const std::uint32_t c = mStsd.mSubType;
    // Packs four characters with the first in the highest byte, so "ai12" becomes 0x61693132. The
    // casts to an unsigned byte keep a character above 0x7F from spreading its sign into the other
    // bytes.
    auto any = [c](std::initializer_list<const char*> codes) {
        for (const char* code : codes) {
            const std::uint32_t v = (std::uint32_t(std::uint8_t(code[0])) << 24) |
                                    (std::uint32_t(std::uint8_t(code[1])) << 16) |
                                    (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint8_t(code[3]);
            if (c == v)
                return true;
        }
        return false;
    };
    int pixel = 0, width = 0, height = 0;
    // These types take their raster from the description. The two groups after them have a fixed
    // one, 1920 x 1080 or 1280 x 720, whatever the description declares.
    if (any({"ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q"})) {
        pixel = 143;
        width = mStsd.mWidth;
        height = mStsd.mHeight;
    } else if (any({"ai52", "ai53", "ai55", "ai56"})) {
        pixel = 142;
        width = 1920;
        height = 1080;
    } else if (any({"ai5p", "ai5q"})) {
        pixel = 142;
        width = 1280;
        height = 720;
    } else {
        DEC_ERROR("QemQuickTime::Decoder::InitAvcIntra - unknown subtype");
        mpAvcIntraDecoder.reset();
        return ReturnCodeFailure;
    }
    mProperties.mPixelType = pixel;
    mProperties.mWidth = width;
    mProperties.mHeight = height;
    mProperties.mLinePitch = OmekIo::GetLinePitch(pixel, width);
    // The rate serves only to look up the coded frame size. That size is the yardstick for every
    // sample later, so a wrong rate would make good frames look too long or misplace the block.
    const double rate = any({"ai12", "ai15", "ai1q", "ai52", "ai55", "ai5q"}) ? 25.0 : 30000.0 / 1001.0;
    mAvcIntraFrameSize = avcintra::GetCompressedFrameSize(pixel, height, rate);
    if (mAvcIntraFrameSize <= 0) {
        DEC_ERROR("QemQuickTime::Decoder::InitAvcIntra - no coded frame size for the sample description's format");
        mpAvcIntraDecoder.reset();
        return ReturnCodeFailure;
    }
    // Has to live until Init() below has returned, because sample may point into it.
    QemCore::PooledBlob standard(ScratchPool());
    const char* refusal = nullptr;
    const std::int32_t size = StandardAvcIntraSample(sample, bytes, mAvcIntraFrameSize, standard, &refusal);
    if (size < 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QEM_QT_SOURCE "QemQuickTime::Decoder::InitAvcIntra - first sample refused: %s (%d "
                                              "bytes, frame size %d)",
                           refusal, int(bytes), int(mAvcIntraFrameSize));
        mpAvcIntraDecoder.reset();
        return ReturnCodeFailure;
    }
    if (size > 0) {
        DEC_TRACE(bytes - size, "Decoder::InitAvcIntra - first sample's units put into the standard order");
        sample = reinterpret_cast<const std::uint8_t*>(standard.data);
        bytes = size;
    }
    // After the call above this is 512 for a sample with a block and 0 for one without.
    const std::int32_t header = bytes - mAvcIntraFrameSize;
    DEC_TRACE(header, "Decoder::DecodeAvcIntra - header_size");
    // The decoder library learns the stream from the parameter-set block in
    // front of the first frame, so it is given the sample with its header.
    if (header != 512) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QEM_QT_SOURCE "QemQuickTime::Decoder::InitAvcIntra - first sample refused: no "
                                              "parameter sets in front of its first slice (%d bytes)",
                           int(bytes));
        mpAvcIntraDecoder.reset();
        return ReturnCodeFailure;
    }
    // Kept for DecodeAvcIntra(), which puts it in front of a bare frame when the decoder has not
    // yet been given a block.
    std::memcpy(mAvcIntraHeader, sample, sizeof mAvcIntraHeader);
    if (!mpAvcIntraDecoder->Init(4, 0, bytes, sample, pixel == 142)) {
        DEC_ERROR("QemQuickTime::Decoder::InitAvcIntra - avcintra::AVCIntraDecoderIf::Init() failed: the sequence "
                  "parameter set names no AVC-Intra format the decoder knows");
        mpAvcIntraDecoder.reset();
        return ReturnCodeFailure;
    }
    return ReturnCodeOk;
}

ReturnCode Decoder::InitAnimation()
{
    if (mpQtRleDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::InitAnimation - mpQtRleDecoder");
        return ReturnCodeWrongState;
    }
    // The depth is tested before the decoder is created, so only 24 and 32 reach the choice of
    // pixel type at the end.
    if (mStsd.mDepth != 24 && mStsd.mDepth != 32) {
        DEC_TRACE(mStsd.mDepth, "unsupported pixel depth");
        return ReturnCodeUnsupported;
    }
    mpQtRleDecoder.reset(new (std::nothrow) qtrle::Decoder);
    if (!mpQtRleDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::InitAnimation - !mpQtRleDecoder");
        return ReturnCodeFailure;
    }
    if (!mpQtRleDecoder->Init(mStsd.mDepth, mStsd.mWidth, mStsd.mHeight)) {
        DEC_ERROR("QemQuickTime::Decoder::InitAnimation - mpQtRleDecoder->Init() failled");
        mpQtRleDecoder.reset();
        return ReturnCodeFailure;
    }
    mProperties.mPixelType = mStsd.mDepth == 24 ? 172 : 173;
    return ReturnCodeOk;
}

// ---------------------------------------------------------------------------
// Decoding

ReturnCode Decoder::DecodeVideo(std::uint8_t* output, std::int32_t* filled, std::int32_t* dataOffset,
                                std::int32_t allocated, const std::uint8_t* sample, std::int32_t sampleBytes)
{
    // The outputs are cleared before the parameters are checked, so a refused call leaves them at
    // 0 where they were given. The offset is not changed afterwards: a picture begins at the start
    // of output.
    if (filled)
        *filled = 0;
    if (dataOffset)
        *dataOffset = 0;
    if (!output || !filled || !dataOffset || allocated <= 0 || !sample || sampleBytes <= 0) {
        DEC_TRACE(ReturnCodeInvalidParameter, "Decoder::DecodeVideo - invalid parameter(s)");
        return ReturnCodeInvalidParameter;
    }
    const std::uint32_t c = mStsd.mSubType;
    ReturnCode rc = ReturnCodeUnsupported;
    // The order of tests need not match Open(), but the codec must be the one it stored. Each
    // method checks its own decoder first and returns ReturnCodeWrongState if that was never
    // created.
    if (IsAvcIntra(c)) {
        rc = DecodeAvcIntra(output, filled, allocated, sample, sampleBytes);
    } else if (IsDv(c)) {
        rc = DecodeDv(output, filled, allocated, sample, sampleBytes);
    } else if (IsMpeg2Family(c)) {
        rc = DecodeIntraXDCam(output, filled, allocated, sample, sampleBytes);
    } else if (c == FourCC("AVdn") || c == FourCC("AVdh")) {
        rc = DecodeDNxHD(output, filled, allocated, sample, sampleBytes);
        if (rc != ReturnCodeOk)
            DEC_TRACE(rc, "Decoder::DecodeVideo - DecodeDNxHD() failed");
    } else if (c == FourCC("rle ")) {
        rc = DecodeAnimation(output, filled, allocated, sample, sampleBytes);
        if (rc != ReturnCodeOk)
            DEC_TRACE(rc, "Decoder::DecodeVideo - DecodeAnimation() failed");
    } else {
        DEC_TRACE(std::int64_t(c), "Decoder::DecodeVideo - unsupported type");
    }
    return rc;
}

ReturnCode Decoder::DecodeVideo(std::uint8_t* output, std::int32_t* filled, std::int32_t* dataOffset,
                                std::int32_t allocated, Omek::FrameReaderI* reader, std::int64_t frameIndex,
                                bool bypassScaling)
{
    if (filled)
        *filled = 0;
    if (dataOffset)
        *dataOffset = 0;
    if (!output || !filled || !dataOffset || !reader || allocated <= 0) {
        DEC_TRACE(ReturnCodeInvalidParameter, "Decoder::DecodeVideo - invalid parameter(s)");
        return ReturnCodeInvalidParameter;
    }
    // Only the MPEG-2 family can be decoded by frame index here. ReturnCodeNotApplicable tells the
    // caller to fetch the sample and use the other overload.
    if (!IsMpeg2Family(mStsd.mSubType)) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeVideo - !NeedsDiskIoControl()");
        return ReturnCodeNotApplicable;
    }
    const ReturnCode rc = DecodeXDCam(output, filled, allocated, reader, frameIndex, bypassScaling);
    if (rc != ReturnCodeOk)
        DEC_TRACE(rc, "Decoder::DecodeVideo - DecodeXDCam() failed");
    return rc;
}

ReturnCode Decoder::DecodeDv(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                             const std::uint8_t* sample, std::int32_t bytes)
{
    if (!mpDvDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeDv - !mpDvDecoder");
        return ReturnCodeWrongState;
    }
    if (bytes < MIN_SIZE_DIF_FRAME) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeDv - filled < MIN_SIZE_DIF_FRAME");
        return ReturnCodeInvalidParameter;
    }
    // The caller's buffer must take the whole picture.
    const std::int64_t need = std::int64_t(mProperties.mLinePitch) * mProperties.mHeight;
    // The product is formed in 64 bits and then compared, and the test for 0 or less also catches
    // a pitch or height that was never set.
    if (need <= 0 || allocated < need) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeDv - allocated < line pitch * height");
        return ReturnCodeBufferTooSmall;
    }
    if (!mpDvDecoder->DecodeImage(sample, bytes, output, mProperties.mWidth, mProperties.mHeight,
                                  mProperties.mLinePitch)) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeDv - Decoder::DecodeImage() failed!");
        return ReturnCodeFailure;
    }
    *filled = std::int32_t(need);
    return ReturnCodeOk;
}

ReturnCode Decoder::DecodeAvcIntra(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                                   const std::uint8_t* sample, std::int32_t bytes)
{
    if (!mpAvcIntraDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeAvcIntra - !mpAvcIntraDecoder");
        return ReturnCodeWrongState;
    }
    const std::int64_t pictureBytes = std::int64_t(mProperties.mLinePitch) * mProperties.mHeight;
    int coded = 0, outputBytes = 0;
    mpAvcIntraDecoder->GetSizes(coded, outputBytes);
    // Two sizes must fit: the picture by line pitch and height, and the number of bytes the
    // library itself asks for. The larger one decides, while *filled reports the first.
    if (!output || !sample || bytes <= 0 || pictureBytes <= 0 || allocated < pictureBytes ||
        allocated < outputBytes) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeAvcIntra - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    // This blob and joined below are declared at function level because input may point into
    // either of them until DecodeFrame() has returned.
    QemCore::PooledBlob standard(ScratchPool());
    const char* refusal = nullptr;
    const std::int32_t size = StandardAvcIntraSample(sample, bytes, mAvcIntraFrameSize, standard, &refusal);
    if (size < 0) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QEM_QT_SOURCE "QemQuickTime::Decoder::DecodeAvcIntra - sample refused: %s (%d bytes, "
                                              "frame size %d)",
                           refusal, int(bytes), int(mAvcIntraFrameSize));
        return ReturnCodeFailure;
    }
    if (size > 0) {
        sample = reinterpret_cast<const std::uint8_t*>(standard.data);
        bytes = size;
    }
    const std::int32_t header = bytes - mAvcIntraFrameSize;
    // The library takes a frame with or without its block in front, but
    // decodes a bare frame only after it has seen a block.
    const std::uint8_t* input = sample;
    QemCore::PooledBlob joined(ScratchPool());
    // Only a bare frame that comes before the first successful decode needs the saved block. One
    // with its own block brings the parameter sets along, and later bare frames go in as they are.
    if (header == 0 && !mAvcIntraHeaderSeen) {
        if (!joined.Request(bytes + 512)) {
            DEC_ERROR("QemQuickTime::Decoder::DecodeAvcIntra - PooledBlob::Request() failed");
            return ReturnCodeOutOfMemory;
        }
        std::memcpy(joined.data, mAvcIntraHeader, 512);
        std::memcpy(joined.data + 512, sample, std::size_t(bytes));
        input = reinterpret_cast<const std::uint8_t*>(joined.data);
    }
    if (!mpAvcIntraDecoder->DecodeFrame(input, output)) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeAvcIntra - avcintra::AVCIntraDecoderIf::DecodeFrame() failed");
        return ReturnCodeFailure;
    }
    // Set only after success. If the first frame fails, the next bare one is given the block
    // again.
    mAvcIntraHeaderSeen = true;
    *filled = std::int32_t(pictureBytes);
    return ReturnCodeOk;
}

ReturnCode Decoder::DecodeDNxHD(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                                const std::uint8_t* sample, std::int32_t bytes)
{
    if (!mpDNxHDDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeDNxHD - !mpDNxHDDecoder");
        return ReturnCodeWrongState;
    }
    int written = 0;
    // The decoder is handed the room in output and reports what it wrote. A success without any
    // bytes is treated as a failure, so *filled is positive whenever this method returns
    // ReturnCodeOk.
    if (!mpDNxHDDecoder->DecodeImage(mProperties.mPixelType, output, allocated, written, sample, bytes) ||
        written <= 0) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeDNxHD - OmekDnxhd::DecodeImage() failed");
        return ReturnCodeFailure;
    }
    *filled = written;
    return ReturnCodeOk;
}

ReturnCode Decoder::DecodeAnimation(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                                    const std::uint8_t* sample, std::int32_t bytes)
{
    if (!mpQtRleDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeAnimation - !mpQtRleDecoder");
        return ReturnCodeWrongState;
    }
    std::int32_t written = 0;
    if (!mpQtRleDecoder->Decode(sample, bytes, output, allocated, written)) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeAnimation - mpQtRleDecoder->Decode() failed");
        return ReturnCodeFailure;
    }
    *filled = written;
    return ReturnCodeOk;
}

ReturnCode Decoder::DecodeXDCam(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                                Omek::FrameReaderI* reader, std::int64_t frameIndex, bool bypassScaling)
{
    if (!mpXDCamDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeXDCam - !mpXDCamDecoder");
        return ReturnCodeWrongState;
    }
    // The index is narrowed to int for the GOP handler, hence the upper limit.
    if (!output || allocated <= 0 || !reader || frameIndex < 0 || frameIndex > INT32_MAX) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeXDCam - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    // The pitch is that of the reported width, 1920 for a 1440 raster. The space reserved is then
    // enough for the narrower coded picture as well.
    const std::int64_t pitch = OmekIo::GetLinePitch(mProperties.mPixelType, mProperties.mWidth);
    const std::int64_t dataBytes = pitch * mProperties.mHeight;
    const std::int64_t padBytes = pitch * mVbiLines;
    // Buffer sizes and blob requests are 32-bit, so the sum is checked in 64 bits before it is
    // narrowed.
    if (dataBytes <= 0 || dataBytes + padBytes > INT32_MAX) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeXDCam - invalid picture size");
        return ReturnCodeFailure;
    }
    // Declared outside the branch so that it outlives it: FinishXDCam() still reads the decoded
    // picture from it.
    QemCore::PooledBlob scratch(ScratchPool());
    std::uint8_t* target = output;
    std::int32_t room = allocated;
    // The decoder writes the VBI lines too. For IMX with 576 lines it needs 608, so a caller with
    // room for the picture alone gets it by way of the scratch blob. With enough room it is
    // decoded straight into output.
    if (allocated < dataBytes + padBytes) {
        DEC_TRACE(0, "allocated < data_bytes + pad_bytes_top");
        DEC_TRACE(allocated, "allocated");
        DEC_TRACE(dataBytes, "data_bytes");
        DEC_TRACE(padBytes, "pad_bytes_top");
        if (!scratch.Request(std::int32_t(dataBytes + padBytes))) {
            DEC_ERROR("QemQuickTime::Decoder::DecodeXDCam - PooledBlob::Request() failed");
            return ReturnCodeOutOfMemory;
        }
        target = reinterpret_cast<std::uint8_t*>(scratch.data);
        room = std::int32_t(dataBytes + padBytes);
    }
    int written = 0;
    if (!mpXDCamDecoder->DecodeFrame(*reader, int(frameIndex), target, room, &written)) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeXDCam - GOPHandler::DecodeFrame() failed");
        return ReturnCodeFailure;
    }
    if (written <= 0) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeXDCam - rFilled <= 0");
        return ReturnCodeFailure;
    }
    // Comparing the pointers tells FinishXDCam() whether source and destination share a buffer,
    // which decides if widening needs a copy first.
    return FinishXDCam(output, filled, allocated, target, target == output, bypassScaling,
                       "QemQuickTime::Decoder::DecodeXDCam - PooledBlob::Request() failed");
}

ReturnCode Decoder::DecodeIntraXDCam(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                                     const std::uint8_t* sample, std::int32_t bytes)
{
    if (!mpXDCamIntraDecoder) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeIntraXDCam - !mpXDCamIntraDecoder");
        return ReturnCodeWrongState;
    }
    if (!output || allocated <= 0 || !sample || bytes <= 0) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeIntraXDCam - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    const std::int64_t pitch = OmekIo::GetLinePitch(mProperties.mPixelType, mProperties.mWidth);
    const std::int64_t dataBytes = pitch * mProperties.mHeight;
    const std::int64_t padBytes = pitch * mVbiLines;
    if (dataBytes <= 0 || dataBytes + padBytes > INT32_MAX) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeIntraXDCam - invalid picture size");
        return ReturnCodeFailure;
    }
    QemCore::PooledBlob scratch(ScratchPool());
    std::uint8_t* target = output;
    std::int32_t room = allocated;
    // The single-sample decoder writes the VBI lines as well, so the same detour through a scratch
    // blob applies.
    if (allocated < dataBytes + padBytes) {
        DEC_TRACE(0, "allocated < data_bytes + pad_bytes_top");
        DEC_TRACE(allocated, "allocated");
        DEC_TRACE(dataBytes, "data_bytes");
        DEC_TRACE(padBytes, "pad_bytes_top");
        if (!scratch.Request(std::int32_t(dataBytes + padBytes))) {
            DEC_ERROR("QemQuickTime::Decoder::DecodeIntraXDCam - PooledBlob::Request() failed");
            return ReturnCodeOutOfMemory;
        }
        target = reinterpret_cast<std::uint8_t*>(scratch.data);
        room = std::int32_t(dataBytes + padBytes);
    }
    int written = 0;
    if (!mpXDCamIntraDecoder->DecodeImage(target, room, &written, sample, bytes)) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeIntraXDCam - mpXDCamIntraDecoder->DecodeImage() failed");
        return ReturnCodeFailure;
    }
    int flushed = 0;
    // An MPEG-2 decoder may hold a picture back until the next one arrives. The call without a
    // sample pushes it out now, so it does not surface when the next sample is decoded. Either
    // call may deliver the picture, and both write to target.
    if (!mpXDCamIntraDecoder->DecodeImage(target, room, &flushed, nullptr, 0)) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeIntraXDCam - mpXDCamIntraDecoder->Flush() failed");
        return ReturnCodeFailure;
    }
    // The count of the first call wins; that of the flush is used only when the first delivered
    // nothing.
    if (written <= 0)
        written = flushed;
    if (written <= 0) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeIntraXDCam - rFilled <= 0");
        return ReturnCodeFailure;
    }
    // Scaling is not bypassed on this path, so a 1440 picture leaves it 1920 wide.
    return FinishXDCam(output, filled, allocated, target, target == output, false,
                       "QemQuickTime::Decoder::DecodeIntraXDCam - PooledBlob::Request() failed");
}

ReturnCode Decoder::FinishXDCam(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                                std::uint8_t* decoded, bool decodedInOutput, bool bypassScaling,
                                const char* blobFailure)
{
    // There are three outcomes. A 1440 raster is widened to 1920, or passed on at 1440 when
    // scaling is bypassed; any other raster keeps its width. In the cases without widening the
    // coded and output pitch are equal, which is why one block copy is enough there.
    const bool widen = mRasterWidth == 1440 && mProperties.mWidth == 1920 && !bypassScaling;
    const std::int32_t outWidth = bypassScaling && mRasterWidth == 1440 ? 1440 : mProperties.mWidth;
    const std::int32_t codedPitch = OmekIo::GetLinePitch(mProperties.mPixelType, mRasterWidth);
    const std::int32_t outPitch = OmekIo::GetLinePitch(mProperties.mPixelType, outWidth);
    const std::int64_t pictureBytes = std::int64_t(outPitch) * mProperties.mHeight;
    // The VBI lines lie above the picture at the coded pitch, so 32 of them are skipped by 32
    // coded lines. Using the output pitch would miss the start when the widths differ.
    const std::uint8_t* picture = decoded + std::int64_t(codedPitch) * mVbiLines;
    // Tested before anything is copied. With scaling bypassed the smaller 1440 picture is what has
    // to fit.
    if (pictureBytes > allocated) {
        DEC_ERROR("QemQuickTime::Decoder::DecodeXDCam - allocated < picture bytes");
        return ReturnCodeBufferTooSmall;
    }
    if (widen) {
        QemCore::PooledBlob source(ScratchPool());
        // Widening within one buffer would overwrite pixels not yet read: the first output line
        // covers pixels 0 to 1919, while the second source line begins at 1440. The narrow picture
        // is therefore moved aside first. A picture in the scratch blob needs no such copy.
        if (decodedInOutput) {
            const std::int32_t narrowBytes = codedPitch * mProperties.mHeight;
            if (!source.Request(narrowBytes)) {
                GlobalOmekLog.Log(OmekLogError, __LINE__, blobFailure);
                return ReturnCodeOutOfMemory;
            }
            std::memcpy(source.data, picture, std::size_t(narrowBytes));
            picture = reinterpret_cast<const std::uint8_t*>(source.data);
        }
        UpscaleUyvy1440To1920(output, picture, 1920, mProperties.mHeight);
    } else if (picture != output) {
        // Source and destination can overlap when the picture was decoded into output below its
        // VBI lines, so this has to be memmove(). With no such lines the picture is already in
        // place and the branch is not entered.
        std::memmove(output, picture, std::size_t(pictureBytes));
    }
    *filled = std::int32_t(pictureBytes);
    return ReturnCodeOk;
}

}  // namespace QemQuickTime
