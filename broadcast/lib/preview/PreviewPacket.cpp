/*
 * Sorts received preview packets and cuts a picture's payload into video and audio. Both functions
 * read the packet's fields afresh from the buffer, and the cut parts point into that buffer, so a
 * picture can be used only as long as the buffer keeps its contents.
 */
#include "broadcast/lib/preview/PreviewPacket.h"

#include <cstring>

namespace bc {

namespace {

const int kImageHeader = 16;  // offset of the image header in the packet header

}  // namespace

PacketCheck CheckPacket(const OmekStreamBuffer& buffer)
{
    OmekStreamPacketFields fields;
    if (!OmekReadPacketFields(buffer, fields))
        return PacketCheck::Bad;
    if (fields.type == OmekStreamPacketData) {
        // Tested before the image header: a data packet lacking both payload and image header
        // counts as EmptyPicture.
        if (buffer.GetImageSize() <= 0)
            return PacketCheck::EmptyPicture;
        return fields.extended ? PacketCheck::Picture : PacketCheck::NoImageHeader;
    }
    if (fields.type == OmekStreamPacketControl && fields.code == OmekStreamControlSkip)
        return PacketCheck::Skip;
    return PacketCheck::Bad;
}

bool ReadPicture(const OmekStreamBuffer& buffer, PreviewPicture& picture)
{
    // Reset first, so a reused picture keeps nothing of the last one, even when false is returned.
    picture = PreviewPicture();
    OmekStreamPacketFields fields;
    if (!OmekReadPacketFields(buffer, fields) || !fields.extended)
        return false;
    picture.format = static_cast<std::int32_t>(fields.streamFormat);
    picture.layout = static_cast<std::int32_t>(fields.streamLayout);
    picture.width = fields.width;
    picture.height = fields.height;
    picture.extensionLevel = fields.audioKind;
    // Copied bytewise, as the address need not be aligned, and without any change of byte order.
    std::memcpy(&picture.timecode, buffer.GetHeaderStart() + kImageHeader + 40, 4);
    picture.timecodeValid = fields.audioKind >= 2 && fields.audioKind <= 7;

    const char* payload = buffer.GetImageStart();
    const int size = buffer.GetImageSize();
    if (picture.format == BufferFormats::YUV422 || fields.audioKind == 0) {
        picture.video = payload;
        picture.videoSize = size;
        return true;
    }
    if (fields.audioKind >= 8)
        return true;  // both parts empty
    // Count and size come from the peer: the audio part must lie inside the
    // payload before anything is cut.
    const std::uint64_t audioBytes =
        static_cast<std::uint64_t>(fields.audioBlockCount) * static_cast<std::uint64_t>(fields.audioBlockSize);
    // Still answers true: the caller has to look at partsFit, and video stays null.
    if (audioBytes > static_cast<std::uint64_t>(size)) {
        picture.partsFit = false;
        return true;
    }
    // Video comes first: with 10000 bytes and 2 audio blocks of 1920, video takes 6160 and audio
    // starts at offset 6160.
    picture.video = payload;
    picture.videoSize = size - static_cast<int>(audioBytes);
    if (audioBytes > 0) {
        picture.audio = payload + picture.videoSize;
        picture.audioBlockCount = static_cast<int>(fields.audioBlockCount);
        picture.audioBlockSize = static_cast<int>(fields.audioBlockSize);
    }
    return true;
}

}  // namespace bc
