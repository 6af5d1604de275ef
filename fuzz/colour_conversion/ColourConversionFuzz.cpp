// Drives a colour-encoding conversion from image parameters and buffer
// extents that the input picks: two encodings from a table, sizes, active
// areas, flips and field orders, and the line pitch and line count of both
// buffers (possibly too small). The analyser plans, the operation sets up
// over caller memory of exactly the given extents and renders every job; a
// read or write outside either buffer shows under AddressSanitizer. Then
// one algorithm of the chain renders areas that the input picks.
#include "pcf/pcf/pcf_operation_cec.h"

#include "testing/pcf/HostMemoryPool.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
namespace ID = DataItemsCEC;

// Turns the input bytes into choices, one byte each. Once the bytes run out every choice is 0, so
// a short input still completes a run. The bytes are not owned and must outlive the object.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    std::uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    // Gives 0 to count - 1, but never more than 255, since one byte is drawn: byte 200 with count
    // 7 gives 4. A count of 0 gives 0 without using up a byte and avoids a division by zero.
    std::uint32_t Below(std::uint32_t count) { return count ? Byte() % count : 0; }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

ColorEncoding PickEncoding(Input& in)
{
    const data_item_id_t bypass = data_item_id_t::Bypass();
    const ColorFormat ycbcr(ID::IDColorSpaceRec709, ID::IDTransferFunctionSMPTE, ID::IDColorRepresentationYPbPr709,
                            ID::IDEncodingRangeHeadAlphaHead, bypass, bypass);
    const ColorFormat rgb(ID::IDColorSpaceRec2020, ID::IDTransferFunctionSMPTE, ID::IDColorRepresentationRGB,
                          ID::IDEncodingRangeFull, bypass, bypass);
    // Below(7) gives 0 to 6, so the default label stands for 6. An input that has run out lands on
    // case 0, the working float format.
    switch (in.Below(7)) {
    case 0:
        return ColorEncoding::CreateColorEncodingWorkingFloatRGBA();
    case 1:
        return ColorEncoding(DataFormat(BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle),
                                        ComponentFormat(OrderYUV422)),
                             ycbcr);
    case 2:
        return ColorEncoding(DataFormat(BitFormat(NumeralINT, 10, BitTypeNormal, AlignmentRight, EndiannessLittle),
                                        ComponentFormat(OrderYUV422)),
                             ycbcr);
    case 3:
        return ColorEncoding(DataFormat(BitFormat(NumeralINT, 10, BitTypeNormal, AlignmentRight, EndiannessLittle),
                                        ComponentFormat(OrderYUV444)),
                             ycbcr);
    case 4:
        return ColorEncoding(DataFormat(BitFormat(NumeralINT, 12, BitTypeNormal, AlignmentNone, EndiannessLittle),
                                        ComponentFormat(OrderRGB)),
                             rgb);
    case 5:
        return ColorEncoding(DataFormat(BitFormat(NumeralINT, 16, BitTypeNormal, AlignmentNone, EndiannessBig),
                                        ComponentFormat(OrderRGBA)),
                             rgb);
    default:
        return ColorEncoding(DataFormat(BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle),
                                        ComponentFormat(OrderRGBA)),
                             rgb);
    }
}

// Builds the geometry for an image of w by h, both at least 1. The source and the destination call
// this separately, so their fields, orientation and active area can differ while the size stays
// the same.
ImageFormat PickFormat(Input& in, std::uint64_t w, std::uint64_t h)
{
    const ImageFormats::ImageFieldType field = in.Below(2) ? ImageFormats::ImageFieldType(1, 2 + in.Below(2))
                                                           : ImageFormats::ImageFieldType();
    const ImageFormats::ImageOrientation orientation(1 + in.Below(2), 1);
    DataTypes::Area active;
    if (in.Below(2)) {
        const std::uint64_t x0 = in.Below(static_cast<std::uint32_t>(w));
        const std::uint64_t y0 = in.Below(static_cast<std::uint32_t>(h));
        // The bounds are inclusive and stay inside the image: with w = 10 and x0 = 7, Below(3)
        // adds at most 2, so the right edge is at most 9.
        active = DataTypes::Area(x0, x0 + in.Below(static_cast<std::uint32_t>(w - x0)), y0,
                                 y0 + in.Below(static_cast<std::uint32_t>(h - y0)));
    }
    return ImageFormat(w, h, field, orientation, 1.0, active);
}

// Owns the bytes and describes them as a buffer that starts on a 4096-byte boundary; the extra
// 4096 bytes leave room for the shift. If the vector starts 16 bytes past a boundary, 4080 bytes
// are skipped; if it is already aligned, the outer remainder turns 4096 into 0.
struct Memory {
    Memory(std::uint64_t pitch, std::uint64_t lines)
        : storage(pitch * lines + 4096),
          data(DeviceHandleCPU(),
               storage.data() + (4096 - reinterpret_cast<std::uintptr_t>(storage.data()) % 4096) % 4096,
               pitch * lines, pitch, lines, 1, 0)
    {
    }
    // Must stay declared before data, whose initialiser takes a pointer into it; members are
    // initialised in declaration order.
    std::vector<std::uint8_t> storage;
    BufferDataSimple data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static qemtest::HostMemory host;
    Input in(data, size);
    // Widths are even, from 2 to 48, so a 4:2:2 line never ends in half a pixel pair. Heights run
    // from 1 to 12.
    const std::uint64_t w = 2 * (1 + in.Below(24));
    const std::uint64_t h = 1 + in.Below(12);
    const ImageParameters src(PickFormat(in, w, h), PickEncoding(in));
    const ImageParameters dst(PickFormat(in, w, h), PickEncoding(in));
    if (!src.IsValid() || !dst.IsValid())
        return 0;
    const RenderResourceCPU cpu{DeviceHandleCPU(), DeviceContextCPU(1)};
    const CEC::Analyzer analyzer(src, dst, DeviceHandleCPU(), DataSetCEC::GetInstance());
    if (!analyzer.IsValid())
        return 0;
    // Extents around the minimum: a few bytes short or long, a line less or more.
    const auto pick_pitch = [&in](std::uint64_t min) {
        // delta runs from -1 to 3, so a minimum of 40 gives a pitch of 32, 40, 48, 56 or 64. The
        // arithmetic is signed and held to at least 1, because a minimum of 8 less 8 would give 0,
        // and a smaller one would wrap to a huge unsigned pitch.
        const int delta = static_cast<int>(in.Below(5)) - 1;
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(min) + delta * 8);
    };
    const std::uint64_t src_pitch = pick_pitch(src.GetMinLinepitch());
    const std::uint64_t dst_pitch = pick_pitch(dst.GetMinLinepitch());
    // One line less than the image, the same or one more; a one-line image still gets one line.
    const std::uint64_t src_lines = std::max<std::int64_t>(1, static_cast<std::int64_t>(h) + in.Below(3) - 1);
    const std::uint64_t dst_lines = std::max<std::int64_t>(1, static_cast<std::int64_t>(h) + in.Below(3) - 1);
    Memory src_memory(src_pitch, src_lines);
    Memory dst_memory(dst_pitch, dst_lines);
    for (std::size_t i = 0; i < src_memory.storage.size(); ++i)
        src_memory.storage[i] = in.Byte();
    auto src_context = std::make_shared<BufferContextSimple>(std::make_shared<BufferImage>(src_memory.data, src));
    auto dst_context = std::make_shared<BufferContextSimple>(std::make_shared<BufferImage>(dst_memory.data, dst));
    std::unique_ptr<RenderOperation> operation = OperationParametersCEC().CreateRenderOperation(
        cpu, {src_context}, dst_context, DataSetCEC::GetInstance(), ImageParameters());
    if (!operation || !operation->IsValid())
        return 0;
    // A null job ends the loop. Each job is handed back through ReturnRenderJob once issued,
    // before the next is fetched, and must not be touched after that.
    while (RenderJob* job = operation->GetRenderJob()) {
        job->IssueRenderJob();
        RenderJob::ReturnRenderJob(job);
    }
    // One step again, over areas of the input's choice (refused outside).
    const CEC::CecParametersQemSw& r = analyzer.GetResultQemSw();
    if (r.GetFlags() == 0) {
        // Calls the data copy directly on the same two buffers, without the operation and its
        // jobs.
        const CEC::RenderAlgorithmCPUDataCopy copy(r.mAreaDataCopy, cpu, src_memory.data, dst_memory.data,
                                                   r.mDataCopyParameters);
        for (int i = 0; i < 4; ++i) {
            // One byte limits Below(300) to 255, so x0 reaches 255 and the right edge 510, while y
            // reaches 30. The images are at most 48 by 12 pixels, so areas can lie partly or
            // wholly outside them.
            const std::uint64_t x0 = in.Below(300), y0 = in.Below(16);
            copy.Render(DataTypes::Area(x0, x0 + in.Below(300), y0, y0 + in.Below(16)));
        }
    }
    return 0;
}
