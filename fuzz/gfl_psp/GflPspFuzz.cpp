// The GFL layer's reader of Paint Shop Pro files, the psp format named so that every
// input reaches it: a file it describes decodes into a bitmap of the size
// it described, or fails, never crashes.
#include "platform/sdk/gfl/Gfl.h"

#include <cstdint>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    static const bool initialised = gflLibraryInit() == GFL_NO_ERROR;
    Check(initialised);
    static const std::int32_t format = gflGetFormatIndexByName("psp");
    Check(format >= 0);
    const std::uint32_t n = static_cast<std::uint32_t>(size);
    GFL_FILE_INFORMATION info;
    if (gflGetFileInformationFromMemory(data, n, format, &info) != GFL_NO_ERROR)
        return 0;
    Check(info.Width > 0 && info.Height > 0 && info.FormatIndex == format);
    GFL_LOAD_PARAMS params;
    gflGetDefaultLoadParams(&params);
    params.FormatIndex = format;
    params.Flags = GFL_LOAD_FORCE_COLOR_MODEL;
    params.ColorModel = GFL_RGBA;
    GFL_BITMAP* bitmap = nullptr;
    if (gflLoadBitmapFromMemory(data, n, &bitmap, &params, nullptr) == GFL_NO_ERROR) {
        Check(bitmap && bitmap->Width == info.Width && bitmap->Height == info.Height);
        // Every sample of the last line can be read.
        const std::uint8_t* last = bitmap->Data + static_cast<std::size_t>(bitmap->Height - 1) * bitmap->BytesPerLine;
        volatile std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(bitmap->Width) * bitmap->BytesPerPixel; ++i)
            sum = sum + last[i];
    }
    gflFreeBitmap(bitmap);
    return 0;
}
