// The GFL layer's format detection and file information: the input is a
// whole image file of any format. Detection is a pure function of the
// bytes; an image the layer describes decodes into a bitmap of the size it
// described, or fails, never crashes.
#include "platform/sdk/gfl/Gfl.h"

#include <cstdint>
#include <cstring>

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
    const std::uint32_t n = static_cast<std::uint32_t>(size);
    const std::int32_t format = gflDetectFormat(data, n);
    Check(format == gflDetectFormat(data, n));
    Check(format >= -1 && format < gflGetNumberOfFormat());
    if (format < 0)
        return 0;
    GFL_FILE_INFORMATION info;
    if (gflGetFileInformationFromMemory(data, n, format, &info) != GFL_NO_ERROR)
        return 0;
    Check(info.Width > 0 && info.Height > 0 && info.FormatIndex == format);
    Check(std::memchr(info.FormatName, 0, sizeof info.FormatName) != nullptr);
    if (static_cast<std::int64_t>(info.Width) * info.Height > (1 << 20))
        return 0;
    GFL_LOAD_PARAMS params;
    gflGetDefaultLoadParams(&params);
    params.FormatIndex = format;
    params.Flags = GFL_LOAD_FORCE_COLOR_MODEL | GFL_LOAD_ORIGINAL_DEPTH;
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
