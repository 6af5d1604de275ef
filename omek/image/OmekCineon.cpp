/*
 * Reads, checks and builds the header of 10-bit Cineon images. AnalyzeCineonHeader judges the raw
 * bytes without touching a clip, and AnalyzeHeader copies its findings into the members and
 * compares them with the file's length. For writing, CreateHeader composes a header in mBuffer
 * from the raster and file name already set, and ExportHeader then copies it out, so they run in
 * that order. The model text is shared by all clips: configuration lines set it and CreateHeader
 * stores it in each header.
 */
#include "omek/image/OmekCineon.h"

#include "omek/image/OmekCineonFile.h"
#include "omek/image/OmekImageLog.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#define CINEON_ERROR(text) OMEK_IMAGE_ERROR(OMEK_CINEON_SOURCE, text)

namespace {

// "[CINEON-FILEFORMAT]": written only while the configuration files are read.
char gModelText[100] = "MORAVENT";

// The top byte is widened to unsigned before its shift, because a value of 0x80 or more shifted by
// 24 does not fit an int. Bytes 01 02 03 04 give 0x04030201 little-endian and 0x01020304
// otherwise.
std::uint32_t Read32(const unsigned char* p, bool littleEndian)
{
    return littleEndian ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                        : (static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

}  // namespace

// A refusal comes back in one of two forms: a wrong magic number sets message and leaves bits
// alone, while the other refusals set bits and no message. AnalyzeHeader relies on this split to
// choose how it reports.
OmekCineonHeaderFacts AnalyzeCineonHeader(const char* bytesIn, int filled, std::int64_t fileOffset)
{
    OmekCineonHeaderFacts f;
    const auto* bytes = reinterpret_cast<const unsigned char*>(bytesIn);
    if (fileOffset != 0) {
        CINEON_ERROR("OmekCineon::AnalyzeHeader - fileOffset != 0");
        f.bits = 0x01;
        return f;
    }
    if (!bytes || filled < cineon::kHeaderSize) {
        CINEON_ERROR("OmekCineon::AnalyzeHeader - filled < 2048");
        f.bits = 0x01;
        return f;
    }
    // The byte order in which the magic number matches is the one used for every later field.
    if (Read32(bytes, true) == cineon::kMagic) {
        f.littleEndian = true;
    } else if (Read32(bytes, false) != cineon::kMagic) {
        // The DPX test changes only the wording; the header is refused either way.
        if (Read32(bytes, true) == cineon::kDpxMagic || Read32(bytes, false) == cineon::kDpxMagic)
            f.message = "invalid header (not CINEON, but probably DPX)";
        else
            f.message = "invalid header (not CINEON)";
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_CINEON_SOURCE "OmekCineon::AnalyzeHeader - %s", f.message);
        return f;
    }
    const bool le = f.littleEndian;
    f.dataOffset = static_cast<std::int32_t>(Read32(bytes + cineon::DataOffset, le));
    f.x = static_cast<std::int32_t>(Read32(bytes + cineon::Width1, le));
    f.y = static_cast<std::int32_t>(Read32(bytes + cineon::Height1, le));
    // Set before the range checks, so AnalyzeHeader takes over the raster even from a header that
    // is refused further down.
    f.haveRaster = true;
    if (f.x <= 0 || f.y <= 0) {
        CINEON_ERROR("OmekCineon::AnalyzeHeader - unsupported X|Y resolution");
        f.bits = 0x20;
        return f;
    }
    // A stored offset of 0x80000000 or more turns negative in the cast and ends here, so the
    // caller can widen the offset to unsigned without a wrap.
    if (f.dataOffset < 0) {
        CINEON_ERROR("OmekCineon::AnalyzeHeader - mDataOffset < 0");
        f.bits = 0x01;
        return f;
    }
    if (bytes[cineon::Bits1] != 10) {
        CINEON_ERROR("OmekCineon::AnalyzeHeader - unsupported bits");
        f.bits = 0x10;
        return f;
    }
    const int pitch = OmekIo::GetLinePitch(2, f.x);
    if (pitch <= 0) {
        CINEON_ERROR("OmekCineon::AnalyzeHeader - mLinePitch <= 0");
        f.bits = 0x01;
        return f;
    }
    // A frame's data must fit the clip's int byte counts.
    if (static_cast<std::int64_t>(pitch) * f.y > INT_MAX) {
        CINEON_ERROR("OmekCineon::AnalyzeHeader - mLinePitch * mY > INT_MAX");
        f.bits = 0x20;
        return f;
    }
    f.linePitch = pitch;
    // The int product cannot overflow after the check above: a pitch of 65536 with 32768 rows
    // makes 2^31, one more than INT_MAX, and has already been refused.
    f.dataSize = pitch * f.y;
    f.bits = 0x04;
    f.accepted = true;
    return f;
}

OmekCineon::OmekCineon()
{
    // Gives ExportHeader defined bytes, with a data offset of 0, even if no header has been built
    // yet.
    std::memset(mBuffer, 0, sizeof mBuffer);
}

// The list handed out is a static array, so the caller must not free it. Either pointer may be
// null if that answer is not wanted.
bool OmekCineon::SupportedPixelTypes(const int** list, int* count)
{
    static const int types[] = { 2 };
    if (list)
        *list = types;
    if (count)
        *count = 1;
    return true;
}

bool OmekCineon::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    const OmekCineonHeaderFacts facts = AnalyzeCineonHeader(header, filled, fileOffset);
    if (facts.haveRaster) {
        mLittleEndian = facts.littleEndian;
        mDataOffset = facts.dataOffset;
        mX = facts.x;
        mY = facts.y;
    }
    if (facts.message) {
        SetErrorMessage(facts.message, 4);
        return false;
    }
    if (!facts.accepted) {
        // The first decision stands: once decided is set, a later refusal adds no bits.
        if (!mErrorBits.decided) {
            mErrorBits.bits |= facts.bits;
            mErrorBits.decided = true;
        }
        return false;
    }
    // The header must not promise more data than the file holds.
    std::uint64_t length = 0;
    // Skipped for virtual or unopened clips and when the length cannot be had. An offset of 2048
    // with 8294400 data bytes needs a file of at least 8296448 bytes.
    if (mIsOpen && !mIsVirtual && Length(&length) &&
        static_cast<std::uint64_t>(facts.dataOffset) + static_cast<std::uint64_t>(facts.dataSize) > length) {
        CINEON_ERROR("OmekCineon::AnalyzeHeader - mDataOffset + mDataSize > file length");
        SetErrorMessage("invalid header (image data beyond the end of the file)", 2);
        return false;
    }
    // Reached only after every check, so a refused header leaves the former pixel type, pitch and
    // data size in place.
    mPixel = 2;
    mLinePitch = facts.linePitch;
    mDataSize = facts.dataSize;
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

// Needs mX and mY set beforehand. Both failures return before mBuffer is written, so an earlier
// header survives there, although some members have already changed.
bool OmekCineon::CreateHeader()
{
    mLittleEndian = false;
    mDataOffset = cineon::kHeaderSize;
    mPixel = 2;
    mLinePitch = mX > 0 ? GetLinePitch(2, mX) : 0;
    if (mLinePitch <= 0) {
        CINEON_ERROR("OmekCineon::CreateHeader - mLinePitch <= 0");
        return false;
    }
    const std::int64_t dataSize = static_cast<std::int64_t>(mLinePitch) * mY;
    // The 8192 spare bytes cover the header and the rounding to 4096 below, at most 2048 + 4095,
    // so the file size also stays within an int.
    if (mY <= 0 || dataSize + 2 * 4096 > INT_MAX) {
        CINEON_ERROR("OmekCineon::CreateHeader - mLinePitch * mY > INT_MAX");
        return false;
    }
    mDataSize = static_cast<int>(dataSize);

    char* h = mBuffer;
    auto put32 = [&](int offset, std::uint32_t value) { Put32(h + offset, value); };
    // Copies the float's bit pattern through memcpy, as reading it through an integer pointer
    // would break the aliasing rules.
    auto putFloat = [&](int offset, float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Put32(h + offset, bits);
    };
    // A text field: zero-filled, the text cut at the field's size (without
    // a terminating zero when it fills the field).
    auto text = [&](int offset, int size, const char* value) {
        std::memset(h + offset, 0, static_cast<std::size_t>(size));
        if (value)
            std::memcpy(h + offset, value, std::min(std::strlen(value), static_cast<std::size_t>(size)));
    };

    // Must come first: all ones marks a field as undefined, so whatever is not written below
    // counts as not given.
    std::memset(h, 0xFF, cineon::kHeaderSize);
    put32(cineon::Magic, cineon::kMagic);
    put32(cineon::DataOffset, cineon::kHeaderSize);
    put32(cineon::GenericSize, 1024);
    put32(cineon::IndustrySize, 1024);
    put32(cineon::UserSize, 0);
    // Rounds header plus data up to whole 4096-byte blocks: 2048 + 8294400 = 8296448 becomes 2026
    // blocks, 8298496.
    put32(cineon::FileSize, static_cast<std::uint32_t>((cineon::kHeaderSize + dataSize + 4095) / 4096 * 4096));
    std::memcpy(h + cineon::Version, "V4.5\0\0\0\0", 8);
    text(cineon::FileName, 100, mpFileTemplate);

    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char date[16] = {}, clock[16] = {};
    std::strftime(date, sizeof date, "%Y:%m:%d", &local);
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    std::string time(clock);
    // Eight characters of time plus a sign and two digits make 11, which fits the 12-byte field
    // with a closing zero.
    if (time.size() <= 8) {
        const long offset = local.tm_gmtoff;
        if (offset == 0) {
            time += 'Z';
        } else {
            // Whole hours only: an offset of -18000 seconds gives "-05", and 19800 gives "+05".
            const long hours = (offset < 0 ? -offset : offset) / 3600;
            time += offset > 0 ? '+' : '-';
            time += static_cast<char>('0' + hours / 10 % 10);
            time += static_cast<char>('0' + hours % 10);
        }
    }
    text(cineon::CreationDate, 12, date);
    text(cineon::CreationTime, 12, time.c_str());

    h[cineon::Orientation] = 0;
    h[cineon::Channels] = 3;
    // The three channel records differ only in their designator, 1 to 3. The data range 0 to 1023
    // matches the depth of 10 bits.
    for (int k = 0; k < 3; ++k) {
        const int c = cineon::Channel1 + k * cineon::ChannelSize;
        h[c + cineon::Designator] = 0;
        h[c + cineon::Designator + 1] = static_cast<char>(k + 1);
        h[c + cineon::BitsPerPixel] = 10;
        put32(c + cineon::PixelsPerLine, static_cast<std::uint32_t>(mX));
        put32(c + cineon::Lines, static_cast<std::uint32_t>(mY));
        putFloat(c + cineon::MinData, 0.0f);
        put32(c + cineon::MinQuantity, cineon::kUndefined);
        putFloat(c + cineon::MaxData, 1023.0f);
        put32(c + cineon::MaxQuantity, cineon::kUndefined);
    }
    for (int i = 0; i < 8; ++i)
        put32(cineon::Primaries + 4 * i, cineon::kUndefined);
    // A null text leaves the field all zeros, an empty string, instead of the 0xFF fill.
    text(cineon::Label, 200, nullptr);
    h[cineon::Interleave] = 0;
    h[cineon::Interleave + 1] = 5;
    h[cineon::Interleave + 2] = 0;
    h[cineon::Interleave + 3] = 0;
    put32(cineon::EolPadding, 0);
    put32(cineon::EoiPadding, 0);
    put32(cineon::XOffset, 0);
    put32(cineon::YOffset, 0);
    text(cineon::ImageFileName, 100, mpFileTemplate);
    // Copied from the fields written above, so both stamps agree and this must follow them.
    std::memcpy(h + cineon::ImageDate, h + cineon::CreationDate, 12);
    std::memcpy(h + cineon::ImageTime, h + cineon::CreationTime, 12);
    text(cineon::InputDevice, 64, "QEM");
    std::memset(h + cineon::InputModel, 0, 32);
    // At most 31 characters are taken, so the 32-byte field keeps its terminating zero.
    std::memcpy(h + cineon::InputModel, gModelText, strnlen(gModelText, 31));
    text(cineon::InputSerial, 32, nullptr);
    for (int i = 0; i < 3; ++i)
        put32(cineon::DevicePitch + 4 * i, cineon::kUndefined);
    text(cineon::FilmFormat, 32, nullptr);
    put32(cineon::FrameRate, cineon::kUndefined);
    text(cineon::FrameId, 32, nullptr);
    text(cineon::Slate, 200, nullptr);
    return true;
}

// *filled is set before the size check, so a caller whose buffer is smaller than the fixed header
// still learns that size.
bool OmekCineon::ExportHeader(char* out, int allocated, int* filled)
{
    if (!out || !filled) {
        CINEON_ERROR("OmekCineon::ExportHeader - invalid parameter(s)");
        return false;
    }
    *filled = cineon::kHeaderSize;
    if (allocated < *filled) {
        CINEON_ERROR("OmekCineon::ExportHeader - allocated < rFilled");
        return false;
    }
    std::memcpy(out, mBuffer, cineon::kHeaderSize);
    // If the stored data offset lies past the fixed header, the gap is exported as zeros: an
    // offset of 8192 adds 6144 bytes. Headers from CreateHeader have no such gap.
    const std::int64_t length = Get32(mBuffer + cineon::DataOffset);
    if (length > cineon::kHeaderSize) {
        if (allocated < length) {
            CINEON_ERROR("OmekCineon::ExportHeader - allocated < length");
            return false;
        }
        std::memset(out + cineon::kHeaderSize, 0, static_cast<std::size_t>(length - cineon::kHeaderSize));
        *filled = static_cast<int>(length);
    }
    return true;
}

bool OmekCineon::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[CINEON-FILEFORMAT]", &OmekCineon::ConfigLine,
                                  OMEK_CINEON_SOURCE "OmekCineon::ConfigSection - !pLine");
}

// Takes everything after "model=" as it stands, cut to 99 characters; an empty value empties the
// text. Other lines, and null, go to the common refusal.
bool OmekCineon::ConfigLine(const char* line)
{
    if (line && std::strncmp(line, "model=", 6) == 0) {
        std::snprintf(gModelText, sizeof gModelText, "%s", line + 6);
        return true;
    }
    return OmekConfigRefuseLine(line, OMEK_CINEON_SOURCE "OmekCineon::ConfigLine");
}

void OmekCineon::ResetSettings()
{
    // Must match the initial value of gModelText, so that a reset restores the starting state.
    std::snprintf(gModelText, sizeof gModelText, "%s", "MORAVENT");
}

// Points into the shared buffer, so the text seen through it changes with the next "model=" line
// or reset.
const char* OmekCineon::ModelText()
{
    return gModelText;
}

const OmekFormatModule& OmekCineonFormat()
{
    // Built on the first call and kept, so callers may hold the reference.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "cineon";
        m.typeKey = "CINEON";
        m.create = OmekCreate<OmekCineon>;
        m.configSection = &OmekCineon::ConfigSection;
        m.resetSettings = &OmekCineon::ResetSettings;
        m.probeRank = 3;  // the probe asks a reader's AnalyzeHeader (pure over the bytes)
        return m;
    }();
    return module;
}
