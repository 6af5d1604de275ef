// Drives both colour kernels with records and areas from the input, on
// images allocated to their exact size (a pixel read or written past an
// image shows under AddressSanitizer), within what the callers guarantee:
// the area and the active areas lie inside the images, both images are
// mYsize lines high, and a LUT record of mode 7 points to a table of
// ceil(max index) + 1 nodes. Everything else is arbitrary: flag bytes,
// modes (also outside 1 to 7), line offsets, matrices, curve parameters,
// tap counts, taps and the default pixel. Out of place, the results must
// equal the plain model's (testing/pcf/ColourKernelReference.h): the
// verdict always, the pixels when the record's curves pass the render
// algorithm's validity check. (A gamma of 0, which that check refuses, makes
// |x|^gamma 1 for a NaN too, and the NaN's sign bit, which no arithmetic
// fixes, would then decide the sign of the result.)
#include "testing/pcf/ColourKernelReference.h"

#include "pcf/pcf/pcfalgorithms_cpu_cec.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using DataTypes::Area;
using DataTypes::PixelFloat;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    std::uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    std::uint32_t U32()
    {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return v;
    }
    // Mostly plain values, sometimes any bit pattern.
    float Float()
    {
        const std::uint8_t kind = Byte();
        if (kind < 64)
            return static_cast<float>(static_cast<std::int8_t>(Byte())) / 64.0f;
        if (kind < 128)
            return static_cast<float>(Byte()) / 255.0f;
        const std::uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // An index in 0 .. count - 1.
    std::int32_t Below(std::int32_t count) { return static_cast<std::int32_t>(Byte() % static_cast<unsigned>(count)); }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

struct Free {
    void operator()(void* p) const { std::free(p); }
};

// Exactly count pixels, 16-byte aligned.
std::unique_ptr<PixelFloat, Free> Image(std::size_t count)
{
    return std::unique_ptr<PixelFloat, Free>(static_cast<PixelFloat*>(std::aligned_alloc(16, count * 16)));
}

void Range(Input& in, std::int32_t size, std::int32_t& first, std::int32_t& last)
{
    first = in.Below(size);
    last = first + in.Below(size - first);
}

DataTypes::ImageFormatConversionRenderParameters Head(Input& in, std::int32_t width, std::int32_t height)
{
    DataTypes::ImageFormatConversionRenderParameters h;
    h.mXsize = width;
    h.mYsize = height;
    Range(in, width, h.mActiveAreaSrc.xStart, h.mActiveAreaSrc.xEnd);
    Range(in, height, h.mActiveAreaSrc.yStart, h.mActiveAreaSrc.yEnd);
    Range(in, width, h.mActiveAreaDst.xStart, h.mActiveAreaDst.xEnd);
    Range(in, height, h.mActiveAreaDst.yStart, h.mActiveAreaDst.yEnd);
    for (float& c : h.mDefaultPixel)
        c = in.Float();
    h.mIsBottomUpSrc = in.Byte();
    h.mIsBottomUpDst = in.Byte();
    h.mLineOffset = static_cast<std::int8_t>(in.Byte());
    return h;
}

std::int32_t Mode(Input& in)
{
    const std::uint8_t b = in.Byte();
    return b < 240 ? 1 + b % 7 : static_cast<std::int32_t>(b) - 245;  // -5 .. 10 now and then
}

void FillMatrix(Input& in, DataTypes::MatrixFloat& m)
{
    float* values[] = {&m.m00, &m.m01, &m.m02, &m.m10, &m.m11, &m.m12, &m.m20,
                       &m.m21, &m.m22, &m.off0, &m.off1, &m.off2, &m.alpha_scale, &m.alpha_offset};
    for (float* v : values)
        *v = in.Float();
}

void FillSet(Input& in, DataTypes::TransferFunctionRenderParametersContainer& set,
             std::vector<std::unique_ptr<float, Free>>& tables)
{
    const std::int32_t shared = Mode(in);
    for (unsigned k = 0; k < 4; ++k) {
        DataTypes::TransferFunctionRenderParameters& p = set.mParameters[k];
        p.mTransferFunctionMode = k == 3 ? (in.Byte() < 200 ? 1 : Mode(in)) : (in.Byte() < 230 ? shared : Mode(in));
        p.mGamma = in.Float();
        p.mLinSlope = in.Float();
        p.mScale = in.Float();
        p.mOffset = in.Float();
        p.mThreshold = in.Float();
        for (float& l : p.mLogC)
            l = in.Float();
        if (p.mTransferFunctionMode == ColorFormats::TransferFunctionModeLut1d) {
            const std::size_t nodes = 3 + in.Byte() % 30;
            tables.emplace_back(static_cast<float*>(std::malloc(nodes * sizeof(float))));
            for (std::size_t i = 0; i < nodes; ++i)
                tables.back().get()[i] = in.Float();
            p.mLut1d.mpLut = tables.back().get();
            // ceil(max index) is the last node.
            p.mLut1d.mMaxIndex = static_cast<float>(nodes - 1) - static_cast<float>(in.Byte() % 4) * 0.25f;
            p.mLut1d.mScale = in.Float();
            p.mLut1d.mOffset = in.Float();
        }
    }
}

void Check(bool same)
{
    if (!same)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const std::uint8_t entry = in.Byte();
    const std::int32_t width = 1 + in.Below(40);
    const std::int32_t height = 1 + in.Below(6);
    const std::uint64_t srcPitch = static_cast<std::uint64_t>(width + in.Below(3));
    const std::uint64_t dstPitch = static_cast<std::uint64_t>(width + in.Below(3));
    const std::size_t srcCount = srcPitch * static_cast<std::size_t>(height);
    const std::size_t dstCount = dstPitch * static_cast<std::size_t>(height);
    auto src = Image(srcCount);
    auto dst = Image(dstCount);
    auto expected = Image(dstCount);
    for (std::size_t i = 0; i < srcCount; ++i) {
        for (float& c : src.get()[i].mComponents)
            c = in.Float();
    }
    for (std::size_t i = 0; i < dstCount; ++i) {
        for (float& c : dst.get()[i].mComponents)
            c = -7.0f;
    }
    std::memcpy(static_cast<void*>(expected.get()), dst.get(), dstCount * 16);
    std::int32_t x0, x1, y0, y1;
    Range(in, width, x0, x1);
    Range(in, height, y0, y1);
    const Area area(static_cast<std::uint64_t>(x0), static_cast<std::uint64_t>(x1), static_cast<std::uint64_t>(y0),
                    static_cast<std::uint64_t>(y1));

    if (entry % 2 == 0) {
        DataTypes::ColorFormatConversionRenderParameters r;
        std::vector<std::unique_ptr<float, Free>> tables;
        r.mImageFormatConversionParameters = Head(in, width, height);
        r.mIsBypassMatrixDecode = in.Byte();
        r.mIsBypassTransferFunctionsDecode = in.Byte();
        r.mIsBypassMatrixColorSpace = in.Byte();
        r.mIsBypassTransferFunctionsEncode = in.Byte();
        r.mIsBypassMatrixEncode = in.Byte();
        FillMatrix(in, r.mMatrixDecode);
        FillMatrix(in, r.mMatrixColorSpace);
        FillMatrix(in, r.mMatrixEncode);
        FillSet(in, r.mTransferFunctionsDecode, tables);
        FillSet(in, r.mTransferFunctionsEncode, tables);
        if (entry & 2) {
            // In place, on the source image itself.
            pcfalgorithms_cpu_cec_color_format_conversion(src.get(), srcPitch, src.get(), srcPitch, area, r);
            return 0;
        }
        const bool ok = pcfalgorithms_cpu_cec_color_format_conversion(src.get(), srcPitch, dst.get(), dstPitch, area, r);
        // The model reads flag bytes as set when not 0.
        const bool modelOk =
            kernelref::ColorFormatConversion(src.get(), srcPitch, expected.get(), dstPitch, area, r);
        Check(ok == modelOk);
        if (!r.IsValid())
            return 0;
    } else {
        DataTypes::ChromaSamplingConversionRenderParameters r;
        r.mImageFormatConversionParameters = Head(in, width, height);
        r.mFilterMode = static_cast<std::int32_t>(in.U32());
        r.mNumTaps = in.Byte();
        for (float& t : r.mTaps)
            t = in.Float();
        r.mOffset = in.Float();
        pcfalgorithms_cpu_cec_chroma_sampling_conversion(src.get(), srcPitch, dst.get(), dstPitch, area, r);
        kernelref::ChromaSamplingConversion(src.get(), srcPitch, expected.get(), dstPitch, area, r);
    }
    for (std::size_t i = 0; i < dstCount; ++i)
        Check(kernelref::SamePixel(dst.get()[i], expected.get()[i]));
    return 0;
}
