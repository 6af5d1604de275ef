// The P2 clip icon: a frame of the clip, decoded when it arrives
// compressed, averaged down to the icon size, converted to 8-bit BGR and
// written as a BMP (512-byte header, rows bottom first) into the card's
// ICON folder.
#include "omek/kits/OmekVIVEv.h"

#include "omek/image/OmekBmp.h"
#include "omek/kits/OmekKitsLog.h"
#include "omek/kits/OmekVIVEvImp.h"
#include "platform/os/BufferedFile.h"
#include "platform/qemlog/OmekLog.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The text must be a string literal, since it is joined to OMEK_VIVEV_SOURCE at compile time; the
// logged line is that of the use.
#define ICON_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_VIVEV_SOURCE text)

constexpr int kBmpHeader = 512;

// Pixel types whose uncompressed frames are read through V210At. CreateIcon and CreateIconNew both
// choose the pitch from this test, so the decoded buffer and its reader agree.
bool IsAvcIntraPixel(int pixel)
{
    return pixel == 142 || pixel == 143 || pixel == 168;
}

// Y, Cb, Cr of pixel x of a line, 8-bit range.
void UyvyAt(const std::uint8_t* line, int x, double* y, double* cb, double* cr)
{
    // Two pixels share one Cb and one Cr in four bytes: x = 5 reads the group at byte 8 and takes
    // its luma from byte 3 of the group.
    const std::uint8_t* pair = line + (x / 2) * 4;
    *cb = pair[0];
    *cr = pair[2];
    *y = pair[1 + (x % 2) * 2];
}

// Reads one pixel of a packed 10-bit line. Dividing by 4 brings the samples to the 8-bit scale and
// keeps the fraction (940 becomes 235), so CreateIcon uses one set of offsets for both layouts.
void V210At(const std::uint8_t* line, int x, double* y, double* cb, double* cr)
{
    // Six pixels in four 32-bit words: Cb0 Y0 Cr0 | Y1 Cb2 Y2 | Cr2 Y3 Cb4 | Y4 Cr4 Y5.
    const std::uint8_t* group = line + (x / 6) * 16;
    unsigned v[12];
    for (int w = 0; w < 4; ++w) {
        std::uint32_t word = 0;
        std::memcpy(&word, group + 4 * w, 4);
        v[3 * w] = word & 0x3FF;
        v[3 * w + 1] = (word >> 10) & 0x3FF;
        v[3 * w + 2] = (word >> 20) & 0x3FF;
    }
    // Positions in v for each pixel of a group. For x = 9 the group starts at byte 16 and i is 3,
    // so Y is v[7], Cb v[4] and Cr v[6]; pixels 2 and 3 share that chroma.
    static const int kY[6] = {1, 3, 5, 7, 9, 11};
    static const int kCb[3] = {0, 4, 8};
    static const int kCr[3] = {2, 6, 10};
    const int i = x % 6;
    *y = v[kY[i]] / 4.0;
    *cb = v[kCb[i / 2]] / 4.0;
    *cr = v[kCr[i / 2]] / 4.0;
}

// Rounds to nearest by adding a half before the cast truncates, and limits first, because casting
// a double outside the target range is undefined.
std::uint8_t Clamp(double v)
{
    return static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, v + 0.5)));
}

}  // namespace

// Expects an uncompressed frame; CreateIconNew decodes first when needed. The picture is built in
// memory and the file is written as the last step, so a failure before that leaves no icon file
// behind.
bool OmekVIVEv::CreateIcon(const void* frame, int size, int width, int height, int iconWidth, int iconHeight)
{
    if (!frame || size <= 0 || width <= 0 || height <= 0 || iconWidth <= 0 || iconHeight <= 0) {
        ICON_ERROR("OmekVIVEv::CreateIcon - Invalid input parameters.");
        return false;
    }
    const bool v210 = IsAvcIntraPixel(mPixel);
    if (!v210 && !IsDvPixelType(mPixel)) {
        ICON_ERROR("OmekVIVEv::CreateIcon - not supported pixel type!");
        return false;
    }
    const int pitch = GetLinePitch(v210 ? 43 : 3, width);
    // The product is taken in 64 bits so that a large raster cannot overflow. A buffer larger than
    // the frame is accepted, which CreateIconNew relies on.
    if (pitch <= 0 || static_cast<long long>(pitch) * height > size) {
        ICON_ERROR("OmekVIVEv::CreateIcon - qemrender_converrt_importrgba() failed!");
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(frame);
    // BT.709 for HD rasters, BT.601 else; video range.
    const bool hd = height > 576;
    // Weights of red and blue in luma; green has the rest, 0.7152 for HD.
    const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114;
    // BMP rows are padded to a multiple of four bytes: 81 pixels need 243 bytes and take 244. The
    // padding stays zero from the vector's fill.
    const int rowBytes = (iconWidth * 3 + 3) / 4 * 4;
    std::vector<char> bmp(std::size_t(kBmpHeader) + std::size_t(rowBytes) * iconHeight, 0);
    for (int iy = 0; iy < iconHeight; ++iy) {
        // Source rows that icon row iy covers: 1080 lines onto 60 give rows 18 to 35 for iy = 1.
        // The max keeps at least one row when the icon is larger than the frame, so n cannot be
        // zero below.
        const int y0 = iy * height / iconHeight, y1 = std::max(y0 + 1, (iy + 1) * height / iconHeight);
        // Rows bottom first.
        auto* row = reinterpret_cast<std::uint8_t*>(bmp.data() + kBmpHeader + std::size_t(iconHeight - 1 - iy) * rowBytes);
        for (int ix = 0; ix < iconWidth; ++ix) {
            const int x0 = ix * width / iconWidth, x1 = std::max(x0 + 1, (ix + 1) * width / iconWidth);
            double sy = 0, scb = 0, scr = 0;
            int n = 0;
            // Samples the box instead of reading all of it: a box 24 pixels wide is read at steps
            // of 6, four samples. A box under 8 is read in full.
            for (int yy = y0; yy < y1; yy += std::max(1, (y1 - y0) / 4)) {
                const std::uint8_t* line = bytes + static_cast<std::size_t>(yy) * pitch;
                for (int xx = x0; xx < x1; xx += std::max(1, (x1 - x0) / 4)) {
                    double y = 0, cb = 0, cr = 0;
                    if (v210)
                        V210At(line, xx, &y, &cb, &cr);
                    else
                        UyvyAt(line, xx, &y, &cb, &cr);
                    sy += y;
                    scb += cb;
                    scr += cr;
                    ++n;
                }
            }
            // Expands video range to full range: luma 16 to 235 becomes 0 to 255, and chroma 240
            // becomes +127.5.
            const double y = (sy / n - 16) * 255.0 / 219.0;
            const double pb = (scb / n - 128) * 255.0 / 224.0, pr = (scr / n - 128) * 255.0 / 224.0;
            const double r = y + 2 * (1 - kr) * pr;
            const double b = y + 2 * (1 - kb) * pb;
            // Green is what remains of luma once the weighted red and blue are taken out, so it
            // needs both results first.
            const double g = (y - kr * r - kb * b) / (1 - kr - kb);
            row[3 * ix] = Clamp(b);
            row[3 * ix + 1] = Clamp(g);
            row[3 * ix + 2] = Clamp(r);
        }
    }
    std::string name;
    if (!CreateP2IconFileName(name, mP2VideoPath, false) || name.empty()) {
        ICON_ERROR("OmekVIVEv::CreateIcon - CreateP2IconFileName() failed!");
        return false;
    }
    OmekBmp writer;
    char options[32];
    std::snprintf(options, sizeof options, "pixel=1");
    if (!writer.CreateSequence(name.c_str(), 0, 1, iconWidth, iconHeight, options) || !writer.CreateHeader()) {
        ICON_ERROR("OmekVIVEv::CreateIcon - bmp.CreateSequence() failed!");
        return false;
    }
    int filled = 0;
    // OmekBmp supplies the header only; it goes over the zeroed first bytes of a buffer that
    // already holds the rows.
    if (!writer.ExportHeader(bmp.data(), kBmpHeader, &filled) || filled != kBmpHeader) {
        ICON_ERROR("OmekVIVEv::CreateIcon - header_filled != bmp_header");
        return false;
    }
    // The module fills the file size when its own writer closes the file;
    // written whole here, the size is known now.
    const auto total = static_cast<std::uint32_t>(bmp.size());
    // Little-endian size at bytes 2 to 5, set after ExportHeader has filled that area. An 80 x 60
    // icon has 14912 bytes, stored as 40 3A 00 00 in hex.
    for (int i = 0; i < 4; ++i)
        bmp[std::size_t(2 + i)] = static_cast<char>((total >> (8 * i)) & 0xFF);
    // Written whole through the media I/O layer; a refused write or close
    // fails the icon.
    std::string failure;
    if (qemos::WriteWholeFile(name, bmp.data(), bmp.size(), &failure) != 0) {
        ICON_ERROR("OmekVIVEv::CreateIcon - bmp.PutFrame() failed!");
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s", failure.c_str());
        return false;
    }
    return true;
}

// Without mBypassCodec the frame is taken as uncompressed and goes straight to CreateIcon.
// Otherwise the clip's first adapter decodes it into a scratch buffer, which then takes the same
// way.
bool OmekVIVEv::CreateIconNew(const void* frame, int size, int width, int height, int iconWidth, int iconHeight)
{
    if (!frame || size <= 0 || width <= 0 || height <= 0 || iconWidth <= 0 || iconHeight <= 0) {
        ICON_ERROR("OmekVIVEv::CreateIconNew - Invalid input parameters.");
        return false;
    }
    if (!mVideo.mBypassCodec) {
        if (!CreateIcon(frame, size, width, height, iconWidth, iconHeight)) {
            ICON_ERROR("OmekVIVEv::CreateIconNew - CreateIcon() failed");
            return false;
        }
        return true;
    }
    const bool v210 = IsAvcIntraPixel(mPixel);
    const int pitch = GetLinePitch(v210 ? 43 : 3, width);
    // A negative pitch would turn into a huge unsigned size, so it is raised to 0 here and refused
    // just below. The buffer has 64 KiB beyond the picture.
    std::vector<std::uint8_t> decoded(std::size_t(std::max(0, pitch)) * height + 65536);
    VIVEvImp* imp = mImps.empty() ? nullptr : mImps[0].get();
    if (!imp || pitch <= 0) {
        ICON_ERROR("OmekVIVEv::CreateIconNew - scratch.Request( uncompressed_buffer_size ) failed");
        return false;
    }
    if (IsDvPixelType(mPixel)) {
        if (!imp->DecodeDV(frame, size, decoded.data(), int(decoded.size()))) {
            ICON_ERROR("OmekVIVEv::CreateIconNew - DecodeDV() failed!");
            return false;
        }
    } else if (v210) {
        if (!imp->DecodeAVCIntra(frame, size, decoded.data(), int(decoded.size()))) {
            ICON_ERROR("OmekVIVEv::CreateIconNew - DecodeAVCIntra() failed!");
            return false;
        }
    } else {
        ICON_ERROR("OmekVIVEv::CreateIconNew - not supported pixel type!");
        return false;
    }
    if (!CreateIcon(decoded.data(), int(decoded.size()), width, height, iconWidth, iconHeight)) {
        ICON_ERROR("OmekVIVEv::CreateIconNew - CreateIcon() failed");
        return false;
    }
    return true;
}
