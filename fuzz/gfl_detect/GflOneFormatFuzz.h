// The body of the fuzz targets of single GFL formats: the input is read
// under the named format's index, as its extension would choose it. A file
// the reader describes decodes into a bitmap of the size it described (or,
// for readers that may refuse a described file, fails), never crashes; the
// last line of the bitmap can be read; detection by the bytes never changes
// between calls.
#pragma once

#include "platform/sdk/gfl/Gfl.h"

#include <cstddef>
#include <cstdint>

namespace gflfuzz {

inline void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// describedDecodes: a file the reader describes must also decode.
inline int OneFormat(const char* name, bool describedDecodes, const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    static const bool initialised = gflLibraryInit() == GFL_NO_ERROR;
    Check(initialised);
    const std::int32_t format = gflGetFormatIndexByName(name);
    Check(format >= 0);
    const std::uint32_t n = static_cast<std::uint32_t>(size);
    const std::int32_t detected = gflDetectFormat(data, n);
    Check(detected == gflDetectFormat(data, n));
    GFL_FILE_INFORMATION info;
    if (gflGetFileInformationFromMemory(data, n, format, &info) != GFL_NO_ERROR)
        return 0;
    Check(info.Width > 0 && info.Height > 0 && info.FormatIndex == format);
    GFL_LOAD_PARAMS params;
    gflGetDefaultLoadParams(&params);
    params.FormatIndex = format;
    params.Flags = GFL_LOAD_FORCE_COLOR_MODEL | (describedDecodes ? GFL_LOAD_ORIGINAL_DEPTH : 0);
    params.ColorModel = GFL_RGBA;
    GFL_BITMAP* bitmap = nullptr;
    const bool loaded = gflLoadBitmapFromMemory(data, n, &bitmap, &params, nullptr) == GFL_NO_ERROR;
    Check(loaded || !describedDecodes);
    if (loaded) {
        Check(bitmap && bitmap->Width == info.Width && bitmap->Height == info.Height);
        const std::uint8_t* last = bitmap->Data + static_cast<std::size_t>(bitmap->Height - 1) * bitmap->BytesPerLine;
        volatile std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(bitmap->Width) * bitmap->BytesPerPixel; ++i)
            sum = sum + last[i];
    }
    gflFreeBitmap(bitmap);
    return 0;
}

}  // namespace gflfuzz
