// The ancillary-data tools of the media library.
//
// The extension header: a block of 32-bit words that travels with each video
// frame, the magic 0xFEEDF00D, records of a tag word and (size + 3) / 4
// payload words, and an end word 0. A tag word holds the payload size in its
// top byte; when bit 7 of its low byte is set it is an ANC packet (bit 6
// VANC, bits 0-5 the line, bits 8-15 DID, bits 16-23 SDID), else an item of
// other metadata that the tools here carry and skip. The tags "ANF" and "ANG"
// mark the packets of the second field and of group 2.
//
// Caption and active-format conversions between caption distribution
// packets (CDP), CEA-608 byte pairs, MPEG-2 user data (ATSC A/53, SCTE 20,
// AFD and bar data) and SMPTE 2016-3 AFD packets.
//
// The tools live with the codec modules because the MPEG-2 reader below the
// container modules writes extension headers from picture user data.
#pragma once

#include <cstdint>

// The user-data set of one MPEG-2 picture (292 bytes): caption, AFD and bar
// user data with their sizes (0: absent). Callers clear it before each
// picture.
struct OmekMpegUserData {
    std::int32_t captionLength;
    std::int32_t afdLength;
    std::int32_t barLength;
    std::uint8_t caption[256];
    std::uint8_t afd[8];
    std::uint8_t bar[16];
};
static_assert(sizeof(OmekMpegUserData) == 292, "the user-data record is 292 bytes");
using OmekMpegUserDataAnc = OmekMpegUserData;

// A decoded caption distribution packet (SMPTE 334-2 field names).
struct OmekCdpPacket {
    struct Header {
        int cdp_identifier;
        int cdp_length;
        int cdp_frame_rate;
        int reserved_1;
        int time_code_present;
        int ccdata_present;
        int svcinfo_present;
        int svc_info_start;
        int svc_info_change;
        int svc_info_complete;
        int caption_service_active;
        int reserved_2;
        int cdp_hdr_sequence_cntr;
    } header;
    struct TimeCode {
        int time_code_section_id;
        int reserved_1;
        int tc_10hrs;
        int tc_1hrs;
        int reserved_2;
        int tc_10min;
        int tc_1min;
        int tc_field_flag;
        int tc_10sec;
        int tc_1sec;
        int drop_frame_flag;
        int zero;
        int tc_10fr;
        int tc_1fr;
    } time_code;
    struct CcEntry {
        int marker_bits;
        int cc_valid;
        int cc_type;
        int cc_data_1;
        int cc_data_2;
    };
    struct Data {
        int cc_data_id;
        int cc_count;
        CcEntry cc_data[31];
    } data;
    struct Service {
        int reserved_1;
        int csn_size;
        int reserved_2;
        int caption_service_number;
        int svc_data_byte[6];
    };
    struct Info {
        int ccsvinfo_id;
        int reserved;
        int svc_info_start;
        int svc_info_change;
        int svc_info_complete;
        int svc_count;
        Service service[15];
    } info;
    struct Footer {
        int cdp_footer_id;
        int cdp_ftr_sequence_cntr;
        int packet_checksum;
    } footer;
};

// Input of the SMPTE 2016-3 AFD/bar encoder.
struct OmekAfdBarData {
    int afd = 0;
    int aspectRatio = 0;  // 1: 16:9 coded frame
    int topBar = 0, bottomBar = 0, leftBar = 0, rightBar = 0;
    int topLine = 0, bottomLine = 0, leftPixel = 0, rightPixel = 0;
};

// A bit writer over a caller's buffer.
class OmekBitWriter {
public:
    // Zero-fills the buffer and starts at its first bit.
    void Init(std::uint8_t* buffer, int size);
    // Writes count bits of value: order 0 and 1 from the most significant of
    // the count down, order 2 from bit 0 up, any other order zeros. Fails at
    // the first bit outside the buffer (the bits before it are written).
    bool Write(std::uint32_t value, int count, int order);
    int BitPosition() const { return mPosition; }
    int BytesUsed() const { return (mPosition + 7) / 8; }

private:
    bool Put(int bit);
    std::uint8_t* mBuffer = nullptr;
    int mSize = 0;
    int mPosition = 0;
};

namespace OmekAncTools {

constexpr std::uint32_t SV_HEADER_MAGIC = 0xFEEDF00Du;
constexpr std::uint32_t SV_HEADER_MAGIC_SWAPPED = 0x0DF0EDFEu;
constexpr std::uint32_t SV_HEADER_ANC_LINENR = 0x3Fu;
constexpr std::uint32_t SV_HEADER_ANF = 0x00464E41u;  // "ANF": second field
constexpr std::uint32_t SV_HEADER_ANG = 0x00474E41u;  // "ANG": group 2

// The 8-byte empty header: magic and end word.
extern const std::uint32_t mEmptyQemExtensionHeader[2];

// Brings a header to native byte order in place (magic and tag words; the
// payload is a byte stream in either order). On failure the buffer stays as
// it was.
bool QemExtensionHeaderReorderBytes(void* words, int allocated);
// Size in bytes of a native header including its end word.
bool GetQemExtensionHeaderSize(const void* words, int allocated, int* size);
// True when the tag word is an ANC packet tag.
inline bool CheckPacketTag(std::uint32_t tag)
{
    return (tag & 0x80u) != 0 && (tag & 0xFFFFFFu) != 0x363132u;  // "216"
}
// Byte offset and size of the payload of the occurrence-th ANC packet (from
// 1) with the DID and SDID in field 1 (before "ANF"/"ANG") or 2 (after).
bool GetCdpOffsetFromQemExtensionHeader(const void* header, int inSize, int did, int sdid, int field, int occurrence,
                                        int* offset, int* size);
bool GetCdpOffsetFromQemExtensionHeader(const void* header, int inSize, int did, int sdid, int field, int* offset,
                                        int* size);

// Caption conversions.
bool DecodeRawClosedCaption(const std::uint8_t* buffer, int size, OmekCdpPacket* packet, bool* checksumOk);
bool EncodeClosedCaptionCea708(std::uint8_t* out, int outSize, const OmekCdpPacket* packet, int sequence,
                               int* filled);
bool DecodeRawClosedCaptionCea608(const std::uint8_t* buffer, int size, int sequence, OmekCdpPacket* packet);
bool DecodeRawClosedCaptionCea608Anc(const std::uint8_t* buffer, int size, int sequence, OmekCdpPacket* packet);
bool EncodeClosedCaptionToQemExtensionHeader(void* out, int outSize, const OmekCdpPacket* packet, int sequence,
                                             int verticalResolution, int* filled);
bool GetClosedCaptionFromQemExtensionHeader(const void* in, int inSize, OmekCdpPacket* packet);
bool RawClosedCaptionToMpegAtsc53(const std::uint8_t* cdp, int size, std::uint8_t* out, int outSize, int* filled);
bool GetMpegAtsc53FromQemExtensionHeader(const void* in, int inSize, std::uint8_t* out, int outSize, int* filled);
bool RawClosedCaptionToMpegScte20(const std::uint8_t* cdp, int size, std::uint8_t* out, int outSize, int* filled);
bool GetMpegScte20FromQemExtensionHeader(const void* in, int inSize, std::uint8_t* out, int outSize, int* filled);
bool EncodeAfdBarDataSmpte2016(std::uint8_t* out, int outSize, const OmekAfdBarData* data, int* filled);

// Adds one user data field of a picture (the bytes after its start code) to
// the picture's set: A/53 captions win over SCTE 20 captions, and the
// longest of each kind stays.
void AddMpegUserData(int size, const std::uint8_t* data, OmekMpegUserData* set);
// The former name of AddMpegUserData, kept for the MPEG-2 readers.
inline void CollectMpegUserData(int length, const std::uint8_t* data, OmekMpegUserData* record)
{
    AddMpegUserData(length, data, record);
}
// An extension header holding a CDP made from the set's A/53 captions and an
// AFD/bar packet from its AFD and bar data; nothing (filled 0) when the set
// holds neither.
bool WriteMpegUserDataAncToQemExtensionHeader(std::int64_t sequence, int verticalResolution, int aspectRatio,
                                              const OmekMpegUserData* set, void* out, int outSize, int* filled);

// Lines after SMPTE RP 168 (-1 for resolutions outside 0..1080).
int GetSwitchingLine(int verticalResolution);
int GetClosedCaptionCea708LineNumber(int verticalResolution);
int GetAfdBarDataSmpte2016LineNumber(int verticalResolution);
int CountSetBits(int value);

}  // namespace OmekAncTools
