/*
 * Reads a DNG file from memory and turns it into images. dng_info::Parse checks the TIFF header
 * and collects facts from each IFD through the bounds-checked Reader, and PostParse then picks the
 * raw one. dng_negative copies that IFD's facts in its own Parse, and ReadStage1Image opens the
 * same bytes with LibRaw, which the later stages and dng_render share through the Decoder. Stage 2
 * scales the mosaic samples directly, while stage 3 and Render both go through Process with
 * different colour settings. The stages need ReadStage1Image to have succeeded; stage 2 and stage
 * 3 do not depend on each other.
 */
#include "platform/sdk/dng/DngSdk.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace {

class Reader {
public:
    // Keeps a pointer to the caller's bytes without copying them, so they must outlive the reader.
    Reader(const std::uint8_t* data, std::uint32_t size, bool big) : mData(data), mSize(size), mBig(big) {}
    // Subtracting instead of adding keeps a huge offset or count from wrapping round. With a size
    // of 100, offset 96 and count 4 fit and count 5 does not; the first test keeps the subtraction
    // from going below zero.
    bool Has(std::uint64_t offset, std::uint64_t count) const { return offset <= mSize && count <= mSize - offset; }
    std::uint16_t U16(std::uint64_t at) const
    {
        if (!Has(at, 2))
            throw dng_exception("read beyond the file");
        return mBig ? static_cast<std::uint16_t>(mData[at] << 8 | mData[at + 1])
                    : static_cast<std::uint16_t>(mData[at + 1] << 8 | mData[at]);
    }
    std::uint32_t U32(std::uint64_t at) const
    {
        if (!Has(at, 4))
            throw dng_exception("read beyond the file");
        const std::uint8_t* p = mData + at;
        // The bytes are widened before the shift, because a byte promotes to a signed int and a
        // value of 128 or more shifted by 24 would not fit it.
        return mBig ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                    : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
    }
    const std::uint8_t* Data() const { return mData; }

private:
    const std::uint8_t* mData;
    std::uint32_t mSize;
    bool mBig;
};

// Bytes of one value of a TIFF field type. The 0 for an unknown type makes ReadEntry mark the
// entry invalid.
int TypeSize(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::uint64_t data;  // where the values lie
    // True when the type is known and all the values lie inside the file. Code that indexes
    // Reader::Data() directly has to test this first, as Data() has no bounds check.
    bool valid;
};

// Decodes a 12-byte directory entry: tag at 0, type at 2, count at 4, and the values or their
// offset at 8. Bad values do not throw here; they only clear valid, so one damaged tag does not
// stop the walk.
Entry ReadEntry(const Reader& r, std::uint64_t at)
{
    Entry e;
    e.tag = r.U16(at);
    e.type = r.U16(at + 2);
    e.count = r.U32(at + 4);
    // Computed in 64 bits, since a 32-bit count times 8 bytes can exceed 32 bits.
    const std::uint64_t bytes = static_cast<std::uint64_t>(TypeSize(e.type)) * e.count;
    // Values of up to four bytes sit in the entry itself. Two 16-bit values are found at at + 8,
    // while one 8-byte rational is found through the offset stored there.
    e.data = bytes <= 4 ? at + 8 : r.U32(at + 8);
    e.valid = TypeSize(e.type) != 0 && r.Has(e.data, bytes);
    return e;
}

// Value k of a numeric entry as a rational.
dng_urational Rational(const Reader& r, const Entry& e, std::uint32_t k)
{
    // A missing value comes back as 0/0. The zero denominator marks it, and callers read it as 0.
    if (!e.valid || k >= e.count)
        return {};
    switch (e.type) {
    case 1: case 7: return {r.Data()[e.data + k], 1};
    case 3: return {r.U16(e.data + 2 * k), 1};
    case 4: return {r.U32(e.data + 4 * k), 1};
    case 5: case 10: return {r.U32(e.data + 8 * k), r.U32(e.data + 8 * k + 4)};
    default: return {};
    }
}

// Whole part of the value, so 7/2 gives 3. Missing values and zero denominators give 0, which
// leaves a tag that cannot be read looking like an absent one.
std::uint32_t Number(const Reader& r, const Entry& e, std::uint32_t k = 0)
{
    const dng_urational v = Rational(r, e, k);
    return v.d ? v.n / v.d : 0;
}

}  // namespace

// Earlier results are cleared first, so one object can parse several files. An exception part way
// leaves the IFDs found so far in fIFD.
void dng_info::Parse(dng_host&, dng_stream& stream)
{
    fIFD.clear();
    fMainIndex = -1;
    fDNGVersion = 0;
    fUniqueCameraModel.clear();
    const std::uint8_t* d = stream.Data();
    // The header takes 8 bytes: byte order, the number 42 and the offset of the first IFD.
    if (!d || stream.Length() < 8)
        throw dng_exception("file too short");
    if (d[0] == 'I' && d[1] == 'I')
        fBigEndian = false;
    else if (d[0] == 'M' && d[1] == 'M')
        fBigEndian = true;
    else
        throw dng_exception("not a TIFF file");
    const Reader r(d, stream.Length(), fBigEndian);
    if (r.U16(2) != 42)
        throw dng_exception("not a TIFF file");

    // Sub-IFD offsets are gathered during the walk and followed after the main chain, which keeps
    // the main IFDs at the front of fIFD.
    std::vector<std::uint64_t> subIfds;
    std::set<std::uint64_t> seen;
    auto walk = [&](std::uint64_t offset, bool chain) {
        while (offset != 0) {
            // The set is shared by all walks, so an offset reached twice, by the chain or by a
            // sub-IFD, is taken as a loop. The 65th distinct IFD also throws, which bounds the
            // work a file can cause.
            if (!seen.insert(offset).second || seen.size() > 64)
                throw dng_exception("IFD loop");
            const std::uint16_t count = r.U16(offset);
            // Covers the 12-byte entries and the 4-byte link after them: 10 entries need 124 bytes
            // beyond the count. The entry reads and the link read below stay within this range.
            if (!r.Has(offset + 2, 12ull * count + 4))
                throw dng_exception("IFD beyond the file");
            auto ifd = std::make_unique<dng_ifd>();
            ifd->fThisIFD = offset;
            for (std::uint16_t k = 0; k < count; ++k) {
                const Entry e = ReadEntry(r, offset + 2 + 12ull * k);
                switch (e.tag) {
                case 254: ifd->fNewSubFileType = Number(r, e); break;
                case 256: ifd->fImageWidth = Number(r, e); break;
                case 257: ifd->fImageLength = Number(r, e); break;
                case 258: ifd->fBitsPerSample = Number(r, e); break;
                case 262: ifd->fPhotometricInterpretation = Number(r, e); break;
                case 330:
                    for (std::uint32_t s = 0; s < e.count && e.valid && s < 16; ++s)
                        subIfds.push_back(r.U32(e.data + 4 * s));
                    break;
                case 33421:
                    ifd->fCFARepeatPatternRows = Number(r, e, 0);
                    ifd->fCFARepeatPatternCols = Number(r, e, 1);
                    break;
                case 33422:
                    // The four pattern bytes are read row by row, so byte 2 lands in [1][0].
                    // Another count leaves the pattern at zeros.
                    if (e.valid && e.count == 4)
                        for (int c = 0; c < 4; ++c)
                            ifd->fCFAPattern[c / 2][c % 2] = r.Data()[e.data + c];
                    break;
                case 50706:
                    // The first byte becomes the highest, so version bytes 1, 4, 0, 0 give
                    // 0x01040000 and versions compare as plain numbers.
                    if (e.valid && e.count == 4)
                        fDNGVersion = std::uint32_t(r.Data()[e.data]) << 24 | std::uint32_t(r.Data()[e.data + 1]) << 16 |
                                      std::uint32_t(r.Data()[e.data + 2]) << 8 | r.Data()[e.data + 3];
                    break;
                case 50708:
                    // The text may lack a terminator, so the length is limited by the entry's
                    // count and ends at a zero byte if there is one.
                    if (e.valid && e.type == 2)
                        fUniqueCameraModel.assign(reinterpret_cast<const char*>(r.Data() + e.data),
                                                  strnlen(reinterpret_cast<const char*>(r.Data() + e.data), e.count));
                    break;
                case 50718:
                    ifd->fDefaultScaleH = Rational(r, e, 0);
                    ifd->fDefaultScaleV = Rational(r, e, 1);
                    break;
                case 50719:
                    ifd->fDefaultCropOriginH = Rational(r, e, 0);
                    ifd->fDefaultCropOriginV = Rational(r, e, 1);
                    break;
                case 50720:
                    ifd->fDefaultCropSizeH = Rational(r, e, 0);
                    ifd->fDefaultCropSizeV = Rational(r, e, 1);
                    // Tells PostParse to keep this crop size instead of replacing it with the full
                    // image size.
                    ifd->fHasCrop = true;
                    break;
                default: break;
                }
            }
            fIFD.push_back(std::move(ifd));
            // A sub-IFD stands alone: its link to a next IFD is ignored.
            if (!chain)
                return;
            offset = r.U32(offset + 2 + 12ull * count);
        }
    };
    walk(r.U32(4), true);
    // Walking a sub-IFD can append more offsets to subIfds. An index and a size read again each
    // time survive that growth; iterators would not.
    for (std::size_t k = 0; k < subIfds.size(); ++k)
        walk(subIfds[k], false);
}

void dng_info::PostParse(dng_host&)
{
    fMainIndex = -1;
    for (std::size_t k = 0; k < fIFD.size(); ++k) {
        const dng_ifd& ifd = *fIFD[k];
        // The first full-size IFD with this photometric value and a real size wins. If none
        // matches, fMainIndex stays -1 and dng_negative::Parse throws.
        if (ifd.fNewSubFileType == 0 && ifd.fPhotometricInterpretation == 32803 && ifd.fImageWidth > 0 &&
            ifd.fImageLength > 0) {
            fMainIndex = static_cast<int>(k);
            break;
        }
    }
    for (auto& ifd : fIFD) {
        // Without a crop tag the crop is the whole image, so a width of 4000 becomes 4000/1. The
        // origin stays 0/0, which reads as 0.
        if (!ifd->fHasCrop) {
            ifd->fDefaultCropSizeH = {ifd->fImageWidth, 1};
            ifd->fDefaultCropSizeV = {ifd->fImageLength, 1};
        }
    }
}

// Meaningful after PostParse, which sets fMainIndex; after Parse alone the answer is false.
bool dng_info::IsValidDNG() const
{
    return fDNGVersion != 0 && fMainIndex >= 0;
}

void dng_image::Get(std::uint16_t* buffer, std::int64_t capacity, std::int64_t colStep, std::int64_t rowStep) const
{
    for (std::uint32_t y = 0; y < fHeight; ++y)
        for (std::uint32_t x = 0; x < fWidth; ++x)
            for (std::uint32_t p = 0; p < fPlanes; ++p) {
                // Samples that fall outside the buffer are skipped without an error. For three
                // planes, colStep 3 gives packed pixels and colStep 4 leaves the caller's fourth
                // sample untouched.
                const std::int64_t at = y * rowStep + x * colStep + p;
                if (at >= 0 && at < capacity)
                    buffer[at] = fPixels[(static_cast<std::size_t>(y) * fWidth + x) * fPlanes + p];
            }
}

struct dng_negative::Decoder {
    LibRaw raw;
    // Set once both opening and unpacking have succeeded. Stages 2 and 3 test it, because a failed
    // ReadStage1Image leaves a Decoder behind.
    bool unpacked = false;
};

dng_negative::dng_negative() = default;
// Defined here, where Decoder is complete: the unique_ptr member cannot delete a type the header
// only declares.
dng_negative::~dng_negative() = default;

std::unique_ptr<dng_negative> dng_make_negative(dng_host&)
{
    return std::make_unique<dng_negative>();
}

void dng_negative::Parse(dng_host&, dng_stream&, dng_info& info)
{
    if (info.fMainIndex < 0)
        throw dng_exception("no raw IFD");
    // The IFD is copied, so the negative does not need info to stay alive.
    fRaw = *info.fIFD[static_cast<std::size_t>(info.fMainIndex)];
    fModel = info.fUniqueCameraModel;
    // Other pattern sizes leave fMosaic empty, and GetMosaicInfo then returns null.
    if (fRaw.fCFARepeatPatternRows == 2 && fRaw.fCFARepeatPatternCols == 2) {
        fMosaic.fCFAPatternRows = 2;
        fMosaic.fCFAPatternCols = 2;
        std::memcpy(fMosaic.fCFAPattern, fRaw.fCFAPattern, sizeof fMosaic.fCFAPattern);
    }
}

void dng_negative::PostParse(dng_host&, dng_stream&, dng_info&)
{
    if (fRaw.fImageWidth == 0 || fRaw.fImageLength == 0)
        throw dng_exception("empty raw image");
}

namespace {

void Check(int result, const char* step)
{
    if (result != LIBRAW_SUCCESS)
        throw dng_exception(std::string(step) + ": " + libraw_strerror(result));
}

// Runs LibRaw's processing on unpacked data and returns three 16-bit components a pixel. With
// render it gives white-balanced sRGB, without it linear camera colours.
std::unique_ptr<dng_image> Process(LibRaw& raw, bool render)
{
    libraw_output_params_t& p = raw.imgdata.params;
    p.output_bps = 16;
    p.no_auto_bright = 1;
    p.user_qual = 0;
    p.use_auto_wb = 0;
    p.half_size = 0;
    // The settings stay in the LibRaw object between calls, so both branches set the same fields.
    // A field set in one branch alone would leak from a rendering into a later stage 3, or the
    // other way round.
    if (render) {
        p.output_color = 1;  // sRGB
        // LibRaw takes the inverse of the gamma power and then the slope of the linear part; these
        // two are the sRGB curve.
        p.gamm[0] = 1 / 2.4;
        p.gamm[1] = 12.92;
        p.use_camera_wb = 1;
        for (float& m : p.user_mul)
            m = 0;
    } else {
        p.output_color = 0;  // camera colours
        p.gamm[0] = 1;
        p.gamm[1] = 1;
        p.use_camera_wb = 0;
        for (float& m : p.user_mul)
            m = 1;
    }
    Check(raw.dcraw_process(), "dcraw_process");
    int error = 0;
    libraw_processed_image_t* image = raw.dcraw_make_mem_image(&error);
    if (!image)
        throw dng_exception(std::string("dcraw_make_mem_image: ") + libraw_strerror(error));
    std::unique_ptr<dng_image> out;
    if (image->type == LIBRAW_IMAGE_BITMAP && image->colors == 3 && image->bits == 16) {
        out = std::make_unique<dng_simple_image>(image->width, image->height, 3);
        // Six bytes a pixel: three components of two bytes, rows packed on both sides.
        std::memcpy(out->Pixels(), image->data, static_cast<std::size_t>(image->width) * image->height * 6);
    }
    // Freed before the check below, so a result of an unexpected kind is released too before the
    // exception.
    LibRaw::dcraw_clear_mem(image);
    if (!out)
        throw dng_exception("unexpected processed image");
    return out;
}

}  // namespace

void dng_negative::ReadStage1Image(dng_host&, dng_stream& stream, dng_info&)
{
    fDecoder = std::make_unique<Decoder>();
    // LibRaw reads the caller's bytes in place, so the stream's memory must remain valid through
    // unpack.
    Check(fDecoder->raw.open_buffer(const_cast<std::uint8_t*>(stream.Data()), stream.Length()), "open_buffer");
    Check(fDecoder->raw.unpack(), "unpack");
    fDecoder->unpacked = true;
}

void dng_negative::BuildStage2Image(dng_host&, std::uint32_t)
{
    if (!fDecoder || !fDecoder->unpacked)
        throw dng_exception("stage 1 missing");
    const libraw_data_t& d = fDecoder->raw.imgdata;
    // Returns without an error and leaves fStage2 as it was, so callers have to test Stage2Image()
    // for null.
    if (!d.rawdata.raw_image)
        return;  // not a mosaic
    const libraw_image_sizes_t& s = d.sizes;
    const std::uint32_t w = s.width, h = s.height;
    auto image = std::make_unique<dng_image>(w, h, 1);
    const unsigned black = d.color.black, white = d.color.maximum;
    // With black 512 and white 16383 the factor is 65535 / 15871, about 4.13, which takes 512 to 0
    // and 16383 to 65535. The fallback of 1 avoids dividing by zero or a wrapped difference.
    const double scale = white > black ? 65535.0 / (white - black) : 1.0;
    // raw_pitch counts bytes, while raw_image is indexed in 16-bit samples.
    const std::size_t step = s.raw_pitch / 2;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The stored raster has margins around the visible picture, so pixel (0, 0) is read at
            // row top_margin, column left_margin.
            const unsigned v = d.rawdata.raw_image[(y + s.top_margin) * step + x + s.left_margin];
            // Subtracting in floating point lets samples below black go negative, to be clamped to
            // 0 below; unsigned arithmetic would wrap them to huge values.
            const double linear = (static_cast<double>(v) - black) * scale;
            image->Pixels()[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint16_t>(std::min(65535.0, std::max(0.0, std::floor(linear + 0.5))));
        }
    fStage2 = std::move(image);
}

void dng_negative::BuildStage3Image(dng_host&, std::int32_t)
{
    if (!fDecoder || !fDecoder->unpacked)
        throw dng_exception("stage 1 missing");
    fStage3 = Process(fDecoder->raw, false);
}

// Processes the whole picture and then cuts out the default crop. Without a decoder the result is
// null, while a LibRaw failure throws.
std::unique_ptr<dng_image> dng_render::Render()
{
    if (!fNegative.GetDecoder())
        return nullptr;
    std::unique_ptr<dng_image> full = Process(fNegative.GetDecoder()->raw, true);
    // The rendering covers the default crop.
    auto whole = [](const dng_urational& r) { return r.d ? r.n / r.d : 0u; };
    const std::uint32_t left = whole(fNegative.DefaultCropOriginH()), top = whole(fNegative.DefaultCropOriginV());
    std::uint32_t width = whole(fNegative.DefaultCropSizeH()), height = whole(fNegative.DefaultCropSizeV());
    // An empty crop or one that starts outside the picture is ignored, and the full rendering is
    // returned.
    if (left >= full->Width() || top >= full->Height() || width == 0 || height == 0)
        return full;
    // The origin is already known to lie inside, so the subtraction cannot wrap. A crop of 4000
    // from column 16 of a 4000-pixel row is cut to 3984.
    width = std::min(width, full->Width() - left);
    height = std::min(height, full->Height() - top);
    if (width == full->Width() && height == full->Height())
        return full;
    auto crop = std::make_unique<dng_simple_image>(width, height, 3);
    // Pointer offsets count samples, three a pixel, while the copy length counts bytes, six a
    // pixel.
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(crop->Pixels() + static_cast<std::size_t>(y) * width * 3,
                    full->Pixels() + (static_cast<std::size_t>(y + top) * full->Width() + left) * 3,
                    static_cast<std::size_t>(width) * 6);
    return crop;
}
