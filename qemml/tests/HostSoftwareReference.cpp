// The C++ share of the software-stage host program: the works that stage
// 'c' runs for the program's pictures, run directly on the render library
// (a context of its own, no worker threads): the stored picture imported
// to float RGBA, scaled 2/3 with the program's filter, the custom colour
// matrix, and the export into the 720-line 8-bit 4:2:2 render buffer.
#include "render/QemRenderContext.h"
#include "render/QemRenderImportExport.h"
#include "render/QemRenderOperation.h"
#include "render/QemRenderScaler.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kInW = 1920, kInH = 1080, kOutW = 1280, kOutH = 720;
// 8-bit Cb Y Cr Y in one frame, and Y'CbCr Rec. 709 with head room: the
// storage mode and colour standard that the library gives such pictures.
constexpr std::int32_t kMode = 0x40000000;
constexpr std::int32_t kColour = 6;

}  // namespace

extern "C" int HostSoftwareReference(const std::uint8_t* picture, std::uint8_t* out, const double* matrix,
                                     int selector)
{
    QemRenderConfig config{0, 0.0f, 0, nullptr};
    QemRenderContext* r = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    if (!r)
        return 1;
    std::vector<float> in(static_cast<std::size_t>(kInW) * kInH * 4);
    std::vector<float> scaled(static_cast<std::size_t>(kOutW) * kOutH * 4), corrected(scaled.size());
    int result = 0;
    {
        QemRenderImport imp(r, in.data(), const_cast<std::uint8_t*>(picture), kInW, kInH, kInW * 2, kMode, kColour,
                            0);
        result |= imp.Execute();
        static const char* const kNames[11] = {"Hamming", "Nearest", "Box",      "Hann",    "Lanczos2", "Lanczos3",
                                               "Blackman", "KaiserLo", "KaiserHi", "Bicubic", "Sharpness"};
        QemRenderScalerFilter filter{};
        filter.version = 2;
        const unsigned type = (static_cast<unsigned>(selector) >> 16) & 0xff;
        std::strncpy(filter.name, type < 11 ? kNames[type] : "Box", sizeof filter.name - 1);
        const int quality = selector & 0xff;
        filter.taps = quality == 3 ? 8 : quality == 4 ? 12 : quality == 5 ? 16 : 4;
        filter.phases = 64;
        filter.pixelAspect = 1.0;
        const float scale = static_cast<float>(2.0 / 3.0);
        QemRenderScaler sc(r, scaled.data(), kOutW, kOutH, in.data(), kInW, kInH, scale, scale, 0.0f, 0.0f, 0.0f, 0.0f,
                           &filter, nullptr);
        result |= sc.Execute();
        float m[14];
        for (int k = 0; k < 14; ++k)
            m[k] = static_cast<float>(matrix[k]);
        const QemRenderCurves none{};
        QemRenderOperationCC cc(r, corrected.data(), scaled.data(), kOutW, kOutH, m, &none);
        result |= cc.Execute();
        QemRenderExport ex(r, out, corrected.data(), kOutW, kOutH, kOutW * 2, kMode, kColour, 0);
        result |= ex.Execute();
    }
    qemrender_close(r);
    return result;
}
