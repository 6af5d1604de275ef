// The GFL layer's own reader of the "psion5" format: the input is a whole
// EPOC multi-bitmap file (the psion5 name), read under that format's index as
// its extension would choose it. A file the reader describes decodes into
// a bitmap of the size it described, or fails with a logged reason, never
// crashes; detection by the bytes names this format or another, never
// changes between calls.
#include "platform/sdk/gfl/Gfl.h"

#include <cstdint>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    static const bool initialised = gflLibraryInit() == GFL_NO_ERROR;
    Check(initialised);
    static const std::int32_t format = gflGetFormatIndexByName("psion5");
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
    params.Flags = GFL_LOAD_FORCE_COLOR_MODEL | GFL_LOAD_ORIGINAL_DEPTH;
    params.ColorModel = GFL_RGBA;
    GFL_BITMAP* bitmap = nullptr;
    Check(gflLoadBitmapFromMemory(data, n, &bitmap, &params, nullptr) == GFL_NO_ERROR);
    Check(bitmap && bitmap->Width == info.Width && bitmap->Height == info.Height);
    // Every sample of the last line can be read.
    const std::uint8_t* last = bitmap->Data + static_cast<std::size_t>(bitmap->Height - 1) * bitmap->BytesPerLine;
    volatile std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(bitmap->Width) * bitmap->BytesPerPixel; ++i)
        sum = sum + last[i];
    gflFreeBitmap(bitmap);
    return 0;
}
