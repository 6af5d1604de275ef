#include "omek/image/OmekDpx.h"

#include "omek/image/OmekDpxFile.h"
#include "omek/image/OmekImageLog.h"
#include "omek/io/OmekStillCodecs.h"
#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#define DPX_ERROR(text) OMEK_IMAGE_ERROR(OMEK_DPX_SOURCE, text)

namespace {

// Process-wide settings of "[DPX-FILEFORMAT]", written only while the
// configuration files are read at start-up.
struct DpxSettings {
    char modelText[100] = "QEM Moravent";  // "QEM " + model name (at most 95 characters)
    bool reelNameAsDevice = false;
};

DpxSettings& Settings()
{
    static DpxSettings settings;
    return settings;
}

// The pixel types this module writes, in the order it lists them.
const int kSupported[] = { 2, 8, 9, 10, 3, 24, 39, 40, 11, 41, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76 };

struct Storage {
    int descriptor;
    int bits;
    int packing;
};

// Descriptor, bit depth and packing of a written pixel type; false for a
// type this module does not write.
bool StorageOf(int pixel, Storage& s)
{
    switch (pixel) {
    case 2: case 22: case 27: case 73: case 74: s = { dpx::DescRgb, 10, 1 }; return true;
    case 8: case 75: case 76: s = { dpx::DescRgb, 12, 0 }; return true;
    case 9: s = { dpx::DescRgb, 16, 0 }; return true;
    case 10: case 71: case 72: s = { dpx::DescRgb, 8, 0 }; return true;
    case 11: s = { dpx::DescRgba, 8, 0 }; return true;
    case 41: s = { dpx::DescRgba, 10, 1 }; return true;
    case 3: case 63: case 64: s = { dpx::DescCbYCrY, 8, 0 }; return true;
    case 21: case 24: case 65: case 66: s = { dpx::DescCbYCrY, 10, 1 }; return true;
    case 39: s = { dpx::DescCbYACrYA, 8, 0 }; return true;
    case 40: s = { dpx::DescCbYACrYA, 10, 1 }; return true;
    case 67: case 68: s = { dpx::DescCbYCr, 8, 1 }; return true;
    case 42: case 69: case 70: s = { dpx::DescCbYCr, 10, 1 }; return true;
    case 55: case 57: s = { dpx::DescLuminance, 10, 1 }; return true;
    case 113: case 114: case 115: case 116: case 117: case 118: case 119: case 120:
        s = { dpx::DescUserDefined, 16, 1 };
        return true;
    default: return false;
    }
}

// The Bayer pattern code of the ditto key for the Bayer types.
int BayerCode(int pixel)
{
    switch (pixel) {
    case 113: case 117: return 3;
    case 114: case 118: return 4;
    case 115: case 119: return 2;
    case 116: case 120: return 1;
    default: return -1;
    }
}

bool LittleEndianType(int pixel)
{
    return pixel == 27 || pixel == 64 || pixel == 66 || pixel == 68 || pixel == 70 || pixel == 72 || pixel == 74 ||
           pixel == 76;
}

bool V2Type(int pixel)
{
    return pixel == 57 || (pixel >= 63 && pixel <= 76);
}

// A text field: at most size - 1 bytes of the text, cut where a character
// ends, and zeros behind them to the field's end.
void PutText(char* header, int offset, int size, const char* text)
{
    QemCore::CopyUtf8Field(header + offset, static_cast<std::size_t>(size), text);
}

// A text of at most size - 1 bytes: as it is, or its characters within the
// first size - 4 bytes followed by "...".
std::string Shortened(const std::string& text, std::size_t size)
{
    if (text.size() <= size - 1)
        return text;
    return QemCore::CutUtf8(text, size - 4) + "...";
}

// The end of a text of at most size bytes, beginning where a character
// begins (a character across the cut is left out whole).
std::string TextEnd(const char* text, std::size_t length, std::size_t size)
{
    std::size_t from = length > size ? length - size : 0;
    while (from < length && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
        ++from;
    return std::string(text + from, length - from);
}

// The local time as "YYYY:MM:DD:hh:mm:ss:" and the time zone.
std::string CreationTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y:%m:%d:%H:%M:%S:", &local);
    std::string result(text);
    if (result.size() <= 20) {
        const long offset = local.tm_gmtoff;
        if (offset == 0) {
            result += 'Z';
        } else {
            const long hours = (offset < 0 ? -offset : offset) / 3600;
            result += offset > 0 ? '+' : '-';
            result += static_cast<char>('0' + hours / 10 % 10);
            result += static_cast<char>('0' + hours % 10);
        }
    }
    return result;
}

}  // namespace

OmekDpx::OmekDpx()
{
    std::memset(mBuffer, 0, sizeof mBuffer);
}

bool OmekDpx::GetCapability(unsigned index, const char** line)
{
    static const char* const lines[] = {
        "cap all=1\n",
        "ext_meta tags=[TagDPXReelName,TagDPXCreator,TagDPXProjectName,TagDPXCopyright,TagDPXInputDeviceName,"
        "TagDPXInputSerialNumber],default_tape_name=TagDPXReelName\n",
    };
    if (index < 2) {
        if (line)
            *line = lines[index];
        return true;
    }
    if (line)
        *line = nullptr;
    return false;
}

const char* OmekDpx::GetDeviceName()
{
    return mInputDeviceName;
}

bool OmekDpx::SetDeviceName(const char* name)
{
    QemCore::CopyUtf8Field(mInputDeviceName, sizeof mInputDeviceName, name);
    return true;
}

bool OmekDpx::SupportedPixelTypes(const int** list, int* count)
{
    if (list)
        *list = kSupported;
    if (count)
        *count = static_cast<int>(sizeof kSupported / sizeof kSupported[0]);
    return true;
}

bool OmekDpx::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache)
{
    int pixelOption = 0;
    const bool hasPixelOption = OmekOption("pixel", pixelOption, mOptions);
    const OmekDpxHeaderFacts facts = AnalyzeDpxHeader(header, filled, fileOffset, hasPixelOption ? &pixelOption : nullptr);
    if (facts.haveRaster) {
        mLittleEndian = facts.littleEndian;
        mDataOffset = facts.dataOffset;
        mX = facts.x;
        mY = facts.y;
    }
    if (facts.havePixel) {
        mPixel = facts.pixel;
        mLinePitch = facts.linePitch;
        mDataSize = facts.dataSize;
    }
    for (int i = 0; i < facts.verdictCount; ++i) {
        const OmekDpxHeaderFacts::Verdict& v = facts.verdicts[i];
        if (v.message) {
            SetErrorMessage(v.message, v.kind);
        } else if (!mErrorBits.decided) {
            mErrorBits.bits |= v.bits;
            mErrorBits.decided = true;
        }
    }
    if (!facts.accepted)
        return false;

    // The header must not promise more data than the file holds: nothing is
    // allocated or read for a frame that cannot be there.
    std::uint64_t length = 0;
    if (mIsOpen && !mIsVirtual && Length(&length) &&
        static_cast<std::uint64_t>(facts.dataOffset) + static_cast<std::uint64_t>(facts.dataSize) > length) {
        DPX_ERROR("OmekDpx::AnalyzeHeader - mDataOffset + mDataSize > file length");
        SetErrorMessage("invalid header (image data beyond the end of the file)", 2);
        return false;
    }

    if (facts.range)
        mRange = facts.range;
    mFields = facts.fields;
    if (facts.frameRateSet)
        mFrameRate = facts.frameRate;
    mHorizontalRate = facts.horizontalRate;
    mVerticalRate = facts.verticalRate;
    mAspectX = facts.aspectX;
    mAspectY = facts.aspectY;
    mTimeCode = facts.timeCode;
    mUserBits = facts.userBits;
    std::memcpy(mKeyCode, facts.keyCode, sizeof mKeyCode);
    std::memcpy(mInputDeviceName, facts.inputDevice, sizeof mInputDeviceName);
    if (facts.reelSet)
        std::memcpy(mReelName, facts.reel, sizeof mReelName);
    mEolMode = facts.eolMode;

    mExtensionHeaderOffset = facts.extensionOffset;
    mExtensionHeaderSize = facts.extensionOffset >= 0 ? facts.extensionSize : 0;
    mExtensionHeaderFilled = mExtensionHeaderSize;
    if (facts.extensionOffset >= 0) {
        // The clip's own bytes (a cache serves them) are turned into this
        // machine's order in place; a borrowed buffer is only judged, on a
        // copy.
        bool converted = false;
        if (cache) {
            converted = QemExtensionByteorder(const_cast<char*>(header) + facts.extensionOffset, facts.extensionSize,
                                              true);
        } else {
            std::unique_ptr<char[]> copy(new (std::nothrow) char[static_cast<std::size_t>(facts.extensionSize)]);
            if (copy) {
                std::memcpy(copy.get(), header + facts.extensionOffset, static_cast<std::size_t>(facts.extensionSize));
                converted = QemExtensionByteorder(copy.get(), facts.extensionSize, true);
            }
        }
        if (!converted) {
            DPX_ERROR("OmekDpx::AnalyzeHeader - QemExtensionByteorder() failed");
            if (!mErrorBits.decided) {
                mErrorBits.bits |= 0x01;
                mErrorBits.decided = true;
            }
        }
    }
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekDpx::CreateHeader()
{
    mLittleEndian = false;
    mDataOffset = dpx::kWrittenDataOffset;
    int pixel = 2;
    OmekOption("pixel", pixel, mOptions);
    Storage storage {};
    if (!StorageOf(pixel, storage)) {
        DPX_ERROR("OmekDpx::CreateHeader - unsupported mPixel");
        return false;
    }
    mPixel = pixel;
    mLittleEndian = LittleEndianType(pixel);
    const bool v2 = V2Type(pixel);

    mLinePitch = mX > 0 ? GetLinePitch(mPixel, mX) : 0;
    if (mLinePitch <= 0) {
        DPX_ERROR("OmekDpx::CreateHeader - mLinePitch <= 0");
        return false;
    }
    const std::int64_t dataSize = static_cast<std::int64_t>(mLinePitch) * mY;
    if (mY <= 0 || dataSize + dpx::kWrittenDataOffset > INT_MAX) {
        DPX_ERROR("OmekDpx::CreateHeader - mLinePitch * mY > INT_MAX");
        return false;
    }
    mDataSize = static_cast<int>(dataSize);

    // The tags of the clip's metadata, an option string of its own.
    std::string extmeta;
    const bool hasExtmeta = OmekOptionTri("extmeta", extmeta, mOptions);
    extmeta = QemCore::CutUtf8(extmeta, 4095);
    char* h = mBuffer;
    auto tag = [&](const char* key, int offset, int size) {
        std::string value;
        if (hasExtmeta && OmekOptionTri(key, value, extmeta.c_str()))
            PutText(h, offset, size, value.c_str());
    };
    auto put32 = [&](int offset, std::uint32_t value) { Put32(h + offset, value); };
    auto putFloat = [&](int offset, double value) {
        const float f = static_cast<float>(value);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(h + offset, bits);
    };

    // Generic file header.
    std::memset(h, 0xFF, dpx::kHeaderSize);
    put32(dpx::Magic, dpx::kMagic);
    put32(dpx::DataOffset, dpx::kWrittenDataOffset);
    std::memcpy(h + dpx::Version, v2 ? "V2.0\0\0\0\0" : "V1.0\0\0\0\0", 8);
    put32(dpx::FileSize, static_cast<std::uint32_t>(dpx::kWrittenDataOffset + mDataSize));
    if (BayerCode(pixel) > 0)
        put32(dpx::DittoKey, static_cast<std::uint32_t>(BayerCode(pixel)));
    put32(dpx::GenericSize, dpx::kWrittenGenericSize);
    put32(dpx::IndustrySize, dpx::kWrittenIndustrySize);
    put32(dpx::UserSize, dpx::kWrittenUserSize);
    PutText(h, dpx::FileName, 100, nullptr);
    if (mOpenFrameId >= 0 && mpFileTemplate) {
        const std::size_t capacity = std::strlen(mpFileTemplate) + 64;
        std::unique_ptr<char[]> name(new (std::nothrow) char[capacity]);
        const long long number = static_cast<long long>(mOpenFrameId) + static_cast<long long>(mClipStart);
        if (name && number <= INT_MAX &&
            FileName(name.get(), static_cast<int>(capacity), mpFileTemplate, mOptions, static_cast<int>(number),
                     mFramesPerDir)) {
            const std::size_t length = std::strlen(name.get());
            const std::string field =
                length <= 99 ? std::string(name.get()) : "..." + TextEnd(name.get(), length, 96);
            PutText(h, dpx::FileName, 100, field.c_str());
        } else {
            DPX_ERROR("OmekDpx::CreateHeader - FileName() failed");
        }
    }
    PutText(h, dpx::CreationTime, 24, CreationTime().c_str());
    PutText(h, dpx::Creator, 100, Settings().modelText);
    tag("TagDPXCreator", dpx::Creator, 100);
    std::string project;
    PutText(h, dpx::Project, 200,
            OmekOptionTri("project", project, mOptions) ? Shortened(project, 200).c_str() : nullptr);
    tag("TagDPXProjectName", dpx::Project, 200);
    PutText(h, dpx::Copyright, 200, nullptr);
    tag("TagDPXCopyright", dpx::Copyright, 200);

    // Image information header: one element.
    Put16(h + dpx::Orientation, 0);
    Put16(h + dpx::ElementCount, 1);
    put32(dpx::PixelsPerLine, static_cast<std::uint32_t>(mX));
    put32(dpx::LinesPerElement, static_cast<std::uint32_t>(mY));
    put32(dpx::Element1 + dpx::DataSign, 0);
    if (mRange == 2) {
        put32(dpx::RefLow, 16u << (storage.bits - 8));
        put32(dpx::RefHigh, 235u << (storage.bits - 8));
    } else if (mRange == 1) {
        put32(dpx::RefLow, 0);
        put32(dpx::RefHigh, (1u << storage.bits) - 1);
    }
    h[dpx::Descriptor1] = static_cast<char>(storage.descriptor);
    int transfer = 0;
    OmekOption("transfer", transfer, mOptions);
    h[dpx::Element1 + dpx::Transfer] = static_cast<char>(transfer & 0xFF);
    h[dpx::Element1 + dpx::Colorimetric] = 0;
    h[dpx::BitDepth1] = static_cast<char>(storage.bits);
    Put16(h + dpx::Packing1, static_cast<std::uint16_t>(storage.packing));
    Put16(h + dpx::Element1 + dpx::Encoding, 0);
    put32(dpx::OffsetToData1, dpx::kWrittenDataOffset);
    put32(dpx::Element1 + dpx::EolPadding, 0);
    for (int element = 0; element < 8; ++element)
        std::memset(h + dpx::Description1 + element * dpx::ElementSize, 0, dpx::DescriptionSize);
    h[dpx::EolMark] = '$';
    mEolMode = 1;

    // Image source information header.
    std::memset(h + dpx::SourceFileName, 0, 100);
    std::memset(h + dpx::SourceTime, 0, 24);
    std::string device;
    if (Settings().reelNameAsDevice) {
        device = QemCore::CutUtf8(std::string(mReelName, strnlen(mReelName, sizeof mReelName)), 31);
    } else {
        device = mInputDeviceName[0]
                     ? std::string(mInputDeviceName, strnlen(mInputDeviceName, 32))
                     : QemCore::CutUtf8(std::string(Settings().modelText, strnlen(Settings().modelText, sizeof Settings().modelText)), 31);
        std::string option;
        if (OmekOptionTri("inputdevicename", option, mOptions))
            device = QemCore::CutUtf8(option, 31);
    }
    std::memset(h + dpx::InputDevice, 0, 32);
    std::memcpy(h + dpx::InputDevice, device.data(), std::min<std::size_t>(device.size(), 32));
    tag("TagDPXInputDeviceName", dpx::InputDevice, 32);
    PutText(h, dpx::InputSerial, 32, nullptr);
    tag("TagDPXInputSerialNumber", dpx::InputSerial, 32);
    if (mAspectX > 0)
        put32(dpx::AspectH, static_cast<std::uint32_t>(mAspectX));
    if (mAspectY > 0)
        put32(dpx::AspectV, static_cast<std::uint32_t>(mAspectY));

    // Motion-picture film header.
    std::memset(h + dpx::FilmEdge, 0, dpx::FramePosition - dpx::FilmEdge);
    WriteKeyCode(mKeyCode, reinterpret_cast<unsigned char*>(h + dpx::FilmEdge));
    if (mFrameRate > 0)
        putFloat(dpx::FilmFrameRate, mFrameRate);
    std::memset(h + dpx::FrameId, 0, 32);
    std::string slate;
    PutText(h, dpx::Slate, 100, OmekOptionTri("slate", slate, mOptions) ? Shortened(slate, 100).c_str() : nullptr);

    // Television header.
    if (mTimeCode != -1)
        put32(dpx::TimeCode, static_cast<std::uint32_t>(mTimeCode) & 0x3F7F7F3Fu);
    put32(dpx::UserBits, static_cast<std::uint32_t>(mUserBits));
    if (mFields == OmekFieldsProgressive)
        h[dpx::Interlace] = 0;
    else if (mFields == OmekFieldsInterlaced)
        h[dpx::Interlace] = 1;
    if (mHorizontalRate > 0)
        putFloat(dpx::HorizontalRate, mHorizontalRate);
    if (mVerticalRate > 0)
        putFloat(dpx::VerticalRate, mVerticalRate);
    if (mFrameRate > 0)
        putFloat(dpx::TemporalRate, mFrameRate);
    std::memset(h + dpx::ReelName, 0, dpx::ReelNameSize);
    QemCore::CopyUtf8Field(h + dpx::ReelName, sizeof mReelName, mReelName, strnlen(mReelName, sizeof mReelName));
    tag("TagDPXReelName", dpx::ReelName, dpx::ReelNameSize);

    // The extension header's place in the user data.
    mExtensionHeaderOffset = dpx::kWrittenIndustrySize + dpx::kWrittenGenericSize + dpx::kUserIdSize;
    mExtensionHeaderSize = dpx::kWrittenUserSize - dpx::kUserIdSize;
    mExtensionHeaderFilled = 0;
    return true;
}

bool OmekDpx::ExportHeader(char* out, int allocated, int* filled)
{
    if (!out || !filled) {
        DPX_ERROR("OmekDpx::ExportHeader - invalid parameter(s)");
        return false;
    }
    *filled = dpx::kHeaderSize;
    if (allocated < *filled) {
        DPX_ERROR("OmekDpx::ExportHeader - allocated < rFilled");
        return false;
    }
    std::memcpy(out, mBuffer, dpx::kHeaderSize);
    const std::int64_t length = Get32(mBuffer + dpx::DataOffset);
    int block = 0;
    if (length > dpx::kHeaderSize) {
        if (allocated < length) {
            DPX_ERROR("OmekDpx::ExportHeader - allocated < length");
            return false;
        }
        if (mExtensionHeaderOffset >= dpx::kHeaderSize && mExtensionHeaderFilled > 0) {
            if (static_cast<std::int64_t>(mExtensionHeaderOffset) + mExtensionHeaderFilled > allocated) {
                DPX_ERROR("OmekDpx::ExportHeader - mExtensionHeaderOffset + mExtensionHeaderFilled > allocated");
            } else {
                std::memset(out + dpx::kHeaderSize, 0, static_cast<std::size_t>(mExtensionHeaderOffset - dpx::kHeaderSize));
                if (!mLittleEndian &&
                    !QemExtensionByteorder(out + mExtensionHeaderOffset, mExtensionHeaderFilled, false))
                    DPX_ERROR("OmekDpx::ExportHeader - QemExtensionByteorder() failed");
                if (allocated > dpx::kHeaderSize + dpx::kUserIdSize - 1 &&
                    mExtensionHeaderOffset > dpx::kHeaderSize + dpx::kUserIdSize - 1) {
                    std::memset(out + dpx::kHeaderSize, 0, dpx::kUserIdSize);
                    std::memcpy(out + dpx::kHeaderSize, dpx::kUserId, sizeof dpx::kUserId - 1);
                }
                block = mExtensionHeaderFilled;
                *filled = mExtensionHeaderOffset + block;
            }
        }
        if (*filled < length)
            std::memset(out + *filled, 0, static_cast<std::size_t>(length - *filled));
        *filled = static_cast<int>(length);
    }
    Put32(out + dpx::UserSize, block > 0 ? static_cast<std::uint32_t>(block + dpx::kUserIdSize) : 0u);
    return true;
}

bool OmekDpx::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[DPX-FILEFORMAT]", &OmekDpx::ConfigLine,
                                  OMEK_DPX_SOURCE "OmekDpx::ConfigSection - !pLine");
}

bool OmekDpx::ConfigLine(const char* line)
{
    if (line && std::strncmp(line, "model=", 6) == 0) {
        QemCore::CopyUtf8Field(Settings().modelText, sizeof Settings().modelText,
                               "QEM " + QemCore::CutUtf8(line + 6, 95));
        return true;
    }
    if (line && std::strncmp(line, "inputdevicename=", 16) == 0) {
        if (std::strncmp(line + 16, "reel", 4) == 0) {
            Settings().reelNameAsDevice = true;
            return true;
        }
        DPX_ERROR("OmekDpx::ConfigLine - invalid inputdevicename setting");
        Settings().reelNameAsDevice = false;
        return false;
    }
    return OmekConfigRefuseLine(line, OMEK_DPX_SOURCE "OmekDpx::ConfigLine");
}

void OmekDpx::ResetSettings()
{
    Settings() = DpxSettings();
}

const char* OmekDpx::ModelText()
{
    return Settings().modelText;
}

bool OmekDpx::ReelNameAsDevice()
{
    return Settings().reelNameAsDevice;
}

const OmekFormatModule& OmekDpxFormat()
{
    static const OmekFormatModule module = [] {
        // The image import of the base class unpacks pixel type 159 through
        // this module.
        OmekStillCodecHooks().unpackArriBayer12 = [](char* out, int allocated, int pitch, const char* in, int filled,
                                                     int width, int height, bool flip) {
            return OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1(out, allocated, pitch, in, filled, width,
                                                                             height, flip, nullptr);
        };
        OmekFormatModule m;
        m.typeName = "dpx";
        m.typeKey = "DPX";
        m.create = OmekCreate<OmekDpx>;
        m.configSection = &OmekDpx::ConfigSection;
        m.resetSettings = &OmekDpx::ResetSettings;
        // No probe function: the header probe asks a reader's AnalyzeHeader,
        // a pure function of the bytes here, so that its refusal and verdict
        // reach the probe's error list.
        m.probeRank = 2;
        return m;
    }();
    return module;
}
