// Subtitle documents handed to the timed-text writer: D-Cinema and SMPTE-TT
// documents, garbled, are read into the track's description without a DTD
// or outside entity; whatever is accepted names resources by UUIDs with
// stream ids from 10 on, and gives a timed-text descriptor.
#include "libqemmxf/MxfHelpers.h"
#include "omek/mxfclip/OmekFreeMxfWriterTimedText.h"
#include "omek/mxfclip/OmekMxfEssenceTimedText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool dictionary = QemMxf::LoadFreeMxfDictionary();
    if (size > (1u << 18) || !dictionary)
        return 0;
    OmekFreeMxfWriterOp1aTimedText writer;
    writer.mFrameRate = 24.0;
    if (!writer.ParseXml(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    const SubtitleInfo* info = writer.GetSubtitleInfo();
    if (!info)
        __builtin_trap();
    std::int32_t stream = OmekFreeMxfWriterOp1aTimedText::kFirstResourceStreamId;
    for (const SubtitleResource& resource : info->mAncillaryResources) {
        std::uint8_t bytes[16];
        if (resource.mStreamId != stream++ || !TimedTextUuidBytes(resource.mId, bytes))
            __builtin_trap();
    }
    OmekMxfEssenceTypeTimedText text(&writer);
    text.SetSubtitleInfo(info);
    if (!text.BuildEssenceDescriptor(mxflib::Rational(24, 1), nullptr, 0))
        __builtin_trap();
    return 0;
}
