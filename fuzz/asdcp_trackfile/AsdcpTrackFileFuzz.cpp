// Track-file reading: the input is a whole file. Type detection, the
// header-metadata and essence-element walk and the readers must stay within
// the bytes; a frame they deliver fits its buffer. The codestream header
// parser and the marker walk get the same bytes as a frame.
#include "platform/asdcp/AS_DCP.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

// Traps instead of using assert, so a failed condition still ends the process in builds with
// NDEBUG.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

// Feeds the same bytes first to the codestream parsers as a frame, then to the track-file readers
// as a file. The detected essence type picks one reader. Failed calls are normal for garbled input
// and are skipped; only a broken bound traps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The cap of 1,048,576 bytes also keeps the casts of size to ui32_t lossless.
    if (size > (1u << 20))
        return 0;
    ASDCP::JP2K::PictureDescriptor codestream;
    ASDCP::JP2K::ParseCodestreamHeader(data, static_cast<ASDCP::ui32_t>(size), codestream);
    // The marker walk stays within the bytes.
    const ASDCP::byte_t* at = data;
    ASDCP::JP2K::Marker marker;
    // GetNextMarker moves the position itself, so the loop ends at its first failure or at the end
    // of the data. One past the last byte is a valid end, hence <=. The data range is tested only
    // for markers that have a segment.
    while (at < data + size && ASDCP_SUCCESS(ASDCP::JP2K::GetNextMarker(&at, data + size, marker)))
        Check(at <= data + size && (!marker.m_IsSegment || marker.m_Data + marker.m_DataSize <= data + size));

    // The readers open by file name; a memory file gives them one without touching the disk, and
    // it goes away with its last descriptor.
    const int fd = memfd_create("asdcp_trackfile", 0);
    if (fd < 0)
        return 0;
    // For empty input the write returns 0, which equals size, so an empty file is still tried.
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    // Descriptor 5 gives "/proc/self/fd/5". Opening that name starts at offset 0 on Linux, so the
    // position the write left at the end does not matter.
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    ASDCP::EssenceType_t type = ASDCP::ESS_UNKNOWN;
    if (ASDCP_SUCCESS(ASDCP::EssenceType(name, type))) {
        ASDCP::FrameBuffer frame;
        // 65536 bytes, less than the largest input, so a file can hold a frame that does not fit.
        // The buffer is reused for all reads that take this frame type.
        frame.Capacity(1 << 16);
        // Encrypted triplets go through decryption and the integrity check
        // with a fixed key as well as without contexts.
        static const ASDCP::byte_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        ASDCP::AESDecContext dec;
        ASDCP::HMACContext hmac;
        // Both contexts need their key before a reader gets them; later reads of this input share
        // them.
        dec.InitKey(key);
        hmac.InitKey(key, ASDCP::LS_MXF_SMPTE);
        if (type == ASDCP::ESS_JPEG_2000) {
            ASDCP::JP2K::MXFReader reader;
            if (ASDCP_SUCCESS(reader.OpenRead(name))) {
                // The frame count is not asked for, so indexes past the end of a short file are
                // tried too.
                for (ASDCP::ui32_t i = 0; i < 4; ++i) {
                    if (ASDCP_SUCCESS(reader.ReadFrame(i, frame)))
                        Check(frame.Size() <= frame.Capacity());
                    if (ASDCP_SUCCESS(reader.ReadFrame(i, frame, &dec, &hmac)))
                        Check(frame.Size() <= frame.Capacity());
                }
            }
        } else if (type == ASDCP::ESS_JPEG_2000_S) {
            ASDCP::JP2K::MXFSReader reader;
            if (ASDCP_SUCCESS(reader.OpenRead(name))) {
                // Index and eye together name one picture; just the right eye is read here.
                for (ASDCP::ui32_t i = 0; i < 2; ++i)
                    if (ASDCP_SUCCESS(reader.ReadFrame(i, ASDCP::JP2K::SP_RIGHT, frame, &dec, &hmac)))
                        Check(frame.Size() <= frame.Capacity());
            }
        } else if (type == ASDCP::ESS_MPEG2_VES) {
            ASDCP::MPEG2::MXFReader reader;
            // This reader takes its own frame buffer type, which needs its own capacity.
            ASDCP::MPEG2::FrameBuffer picture;
            picture.Capacity(1 << 16);
            if (ASDCP_SUCCESS(reader.OpenRead(name))) {
                for (ASDCP::ui32_t i = 0; i < 4; ++i)
                    if (ASDCP_SUCCESS(reader.ReadFrame(i, picture, &dec, &hmac)))
                        Check(picture.Size() <= picture.Capacity());
            }
        } else if (type == ASDCP::ESS_TIMED_TEXT) {
            ASDCP::TimedText::MXFReader reader;
            ASDCP::TimedText::TimedTextDescriptor tdesc;
            std::string document;
            // The descriptor has to be filled first, as its resource list supplies the IDs read
            // below.
            if (ASDCP_SUCCESS(reader.OpenRead(name)) && ASDCP_SUCCESS(reader.FillTimedTextDescriptor(tdesc))) {
                // The document goes into a string, so there is no capacity to check. Its result is
                // ignored, and the ancillary resources are tried either way.
                reader.ReadTimedTextResource(document, &dec, &hmac);
                for (const auto& r : tdesc.ResourceList)
                    if (ASDCP_SUCCESS(reader.ReadAncillaryResource(r.ResourceID, frame)))
                        Check(frame.Size() <= frame.Capacity());
            }
        } else if (type == ASDCP::ESS_DCDATA_DOLBY_ATMOS) {
            ASDCP::ATMOS::MXFReader reader;
            ASDCP::ATMOS::AtmosDescriptor adesc;
            if (ASDCP_SUCCESS(reader.OpenRead(name)) && ASDCP_SUCCESS(reader.FillAtmosDescriptor(adesc))) {
                for (ASDCP::ui32_t i = 0; i < 4; ++i)
                    if (ASDCP_SUCCESS(reader.ReadFrame(i, frame, &dec, &hmac)))
                        Check(frame.Size() <= frame.Capacity());
            }
        } else if (type == ASDCP::ESS_PCM_24b_48k || type == ASDCP::ESS_PCM_24b_96k) {
            // Both sample rates go through the same reader.
            ASDCP::PCM::MXFReader reader;
            ASDCP::PCM::AudioDescriptor adesc;
            if (ASDCP_SUCCESS(reader.OpenRead(name)) && ASDCP_SUCCESS(reader.FillAudioDescriptor(adesc))) {
                for (ASDCP::ui32_t i = 0; i < 4; ++i)
                    if (ASDCP_SUCCESS(reader.ReadFrame(i, frame, &dec, &hmac)))
                        Check(frame.Size() <= frame.Capacity());
            }
        }
    }
    // Closed only after the readers are done, because the name they open is valid just while this
    // descriptor is open.
    close(fd);
    return 0;
}
