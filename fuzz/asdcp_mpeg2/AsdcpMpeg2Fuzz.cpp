// MPEG-2 coded pictures: the header parser reads sequence, extension, GOP
// and picture headers of any bytes without leaving them.
#include "platform/asdcp/AS_DCP.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    std::vector<ASDCP::byte_t> copy(data, data + size);
    ASDCP::MPEG2::FrameBuffer frame;
    frame.SetData(copy.data(), static_cast<ASDCP::ui32_t>(copy.size()));
    frame.Size(static_cast<ASDCP::ui32_t>(copy.size()));
    ASDCP::MPEG2::Parser parser;
    parser.Reset();
    parser.ParseFrame(frame);
    ASDCP::MPEG2::VideoDescriptor vdesc;
    parser.FillVideoDescriptor(vdesc);
    return 0;
}
