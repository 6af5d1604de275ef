#include "omek/codec/OmekAncTools.h"

#include "omek/codec/OmekCodecLog.h"
#include "omek/io/OmekConfig.h"

#include <algorithm>
#include <cstring>
#include <vector>

#define OMEK_ANC_SOURCE "vrel/omek/omek_anc_tools: "
#define ANC_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_ANC_SOURCE text)

namespace {

std::uint32_t Load(const void* base, int index)
{
    std::uint32_t w;
    std::memcpy(&w, static_cast<const std::uint8_t*>(base) + 4 * static_cast<std::size_t>(index), 4);
    return w;
}

void Store(void* base, int index, std::uint32_t w)
{
    std::memcpy(static_cast<std::uint8_t*>(base) + 4 * static_cast<std::size_t>(index), &w, 4);
}

std::uint32_t Swap(std::uint32_t w)
{
    return __builtin_bswap32(w);
}

int Step(std::uint32_t tag)
{
    return 1 + static_cast<int>(((tag >> 24) + 3) / 4);
}

bool ValidResolution(int r)
{
    if (r < 0) {
        ANC_ERROR("OmekAncTools::GetSwitchingLine - verticalResolution < 0");
        return false;
    }
    if (r > 1080) {
        ANC_ERROR("OmekAncTools::GetSwitchingLine - verticalResolution > 1080");
        return false;
    }
    return true;
}

// Writes a CDP record with its tag at word index *w (room checked by the
// caller).
void PutRecord(void* out, int* w, std::uint32_t tag, const std::uint8_t* payload, int size)
{
    Store(out, (*w)++, tag);
    const int words = (size + 3) / 4;
    std::uint8_t* p = static_cast<std::uint8_t*>(out) + 4 * static_cast<std::size_t>(*w);
    std::memset(p, 0, 4 * static_cast<std::size_t>(words));
    std::memcpy(p, payload, static_cast<std::size_t>(size));
    *w += words;
}

}  // namespace

// ---------------------------------------------------------------- bit writer

void OmekBitWriter::Init(std::uint8_t* buffer, int size)
{
    mBuffer = buffer;
    mSize = buffer && size > 0 ? size : 0;
    mPosition = 0;
    if (mSize > 0)
        std::memset(mBuffer, 0, static_cast<std::size_t>(mSize));
}

bool OmekBitWriter::Put(int bit)
{
    if (mPosition / 8 >= mSize)
        return false;
    if (bit)
        mBuffer[mPosition / 8] |= static_cast<std::uint8_t>(0x80 >> (mPosition % 8));
    ++mPosition;
    return true;
}

bool OmekBitWriter::Write(std::uint32_t value, int count, int order)
{
    for (int i = 0; i < count; ++i) {
        int bit = 0;
        if (order == 0 || order == 1)
            bit = static_cast<int>((value >> (count - 1 - i)) & 1u);
        else if (order == 2)
            bit = static_cast<int>((value >> i) & 1u);
        if (!Put(bit))
            return false;
    }
    return true;
}

namespace OmekAncTools {

const std::uint32_t mEmptyQemExtensionHeader[2] = {SV_HEADER_MAGIC, 0};

// ---------------------------------------------------------------- header tools

bool QemExtensionHeaderReorderBytes(void* words, int allocated)
{
    if (!words) {
        ANC_ERROR("OmekAncTools::QemExtensionHeaderReorderBytes - !pBuffer");
        return false;
    }
    const int n = allocated / 4;
    if (n < 1) {
        ANC_ERROR("OmekAncTools::QemExtensionHeaderReorderBytes - No QEM extension header");
        return false;
    }
    if (Load(words, 0) == SV_HEADER_MAGIC)
        return true;
    // Work on a copy so that a buffer holding no header is left alone.
    std::vector<std::uint32_t> w(static_cast<std::size_t>(n));
    std::memcpy(w.data(), words, 4 * static_cast<std::size_t>(n));
    w[0] = Swap(w[0]);
    bool ended = false;
    if (w[0] == SV_HEADER_MAGIC) {
        int i = 1;
        while (i < n) {
            const std::uint32_t tag = Swap(w[static_cast<std::size_t>(i)]);
            w[static_cast<std::size_t>(i)] = tag;
            if (tag == 0) {
                ended = true;
                break;
            }
            i += Step(tag);
        }
    }
    if (!ended) {
        ANC_ERROR("OmekAncTools::QemExtensionHeaderReorderBytes - No QEM extension header");
        return false;
    }
    std::memcpy(words, w.data(), 4 * static_cast<std::size_t>(n));
    return true;
}

bool GetQemExtensionHeaderSize(const void* words, int allocated, int* size)
{
    if (size)
        *size = 0;
    if (!(words && allocated > 2)) {
        ANC_ERROR("OmekAncTools::GetQemExtensionHeaderSize - !( pBuffer && allocated > 2 )");
        return false;
    }
    const int n = allocated / 4;
    if (n >= 1 && Load(words, 0) == SV_HEADER_MAGIC) {
        for (int i = 1; i < n;) {
            const std::uint32_t tag = Load(words, i);
            if (tag == 0) {
                if (size)
                    *size = 4 * (i + 1);
                return true;
            }
            i += Step(tag);
        }
    }
    ANC_ERROR("OmekAncTools::GetQemExtensionHeaderSize - No QEM extension header");
    return false;
}

bool GetCdpOffsetFromQemExtensionHeader(const void* header, int inSize, int did, int sdid, int field, int occurrence,
                                        int* offset, int* size)
{
    int o = 0, s = 0;
    if (offset)
        *offset = 0;
    if (size)
        *size = 0;
    if (!(inSize > 8 && header)) {
        ANC_ERROR("OmekAncTools::GetCdpOffsetFromQemExtensionHeader - !( inSize > 8 && pIn )");
        return false;
    }
    if (Load(header, 0) != SV_HEADER_MAGIC)
        return false;
    const int n = inSize / 4;
    int current = 1;
    int matches = 0;
    for (int i = 1; i < n;) {
        const std::uint32_t tag = Load(header, i);
        if (tag == 0)
            break;
        const std::uint32_t kind = tag & 0xFFFFFFu;
        if (kind == SV_HEADER_ANF || kind == SV_HEADER_ANG) {
            current = 2;
        } else if (CheckPacketTag(tag) && static_cast<int>((tag >> 8) & 0xFF) == did &&
                   static_cast<int>((tag >> 16) & 0xFF) == sdid && current == field) {
            if (++matches == occurrence) {
                o = 4 * (i + 1);
                s = static_cast<int>(tag >> 24);
                if (static_cast<std::int64_t>(o) + s > inSize) {
                    ANC_ERROR("OmekAncTools::GetCdpOffsetFromQemExtensionHeader - rOffset + rSize > inSize");
                    return false;
                }
                if (offset)
                    *offset = o;
                if (size)
                    *size = s;
                return true;
            }
        }
        i += Step(tag);
    }
    return false;
}

bool GetCdpOffsetFromQemExtensionHeader(const void* header, int inSize, int did, int sdid, int field, int* offset,
                                        int* size)
{
    return GetCdpOffsetFromQemExtensionHeader(header, inSize, did, sdid, field, 1, offset, size);
}

// ---------------------------------------------------------------- lines

int GetSwitchingLine(int r)
{
    if (!ValidResolution(r))
        return -1;
    if (r <= 486)
        return 10;
    if (r <= 576)
        return 6;
    return 7;
}

int GetClosedCaptionCea708LineNumber(int r)
{
    const int line = GetSwitchingLine(r);
    if (line < 0) {
        ANC_ERROR("OmekAncTools::GetClosedCaptionCea708LineNumber - GetSwitchingLine() failed");
        return -1;
    }
    return line + 2;
}

int GetAfdBarDataSmpte2016LineNumber(int r)
{
    const int line = GetSwitchingLine(r);
    if (line < 0) {
        ANC_ERROR("OmekAncTools::GetAfdBarDataSmpte2016LineNumber - GetSwitchingLine() failed");
        return -1;
    }
    return line + 4;
}

int CountSetBits(int value)
{
    return __builtin_popcount(static_cast<unsigned>(value) & 0xFFu);
}

// ---------------------------------------------------------------- CDP

bool DecodeRawClosedCaption(const std::uint8_t* b, int size, OmekCdpPacket* p, bool* checksumOk)
{
    if (checksumOk)
        *checksumOk = false;
    if (!(b && size > 0 && p)) {
        ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - !( pBuffer && size > 0 && pPacket )");
        return false;
    }
    *p = OmekCdpPacket{};
    int pos = 0;
    if (pos + 7 > size) {
        ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - packet_pos + 7 > size");
        return false;
    }
    auto& h = p->header;
    h.cdp_identifier = b[0] << 8 | b[1];
    h.cdp_length = b[2];
    h.cdp_frame_rate = b[3] >> 4;
    h.reserved_1 = b[3] & 0x0F;
    h.time_code_present = b[4] >> 7 & 1;
    h.ccdata_present = b[4] >> 6 & 1;
    h.svcinfo_present = b[4] >> 5 & 1;
    h.svc_info_start = b[4] >> 4 & 1;
    h.svc_info_change = b[4] >> 3 & 1;
    h.svc_info_complete = b[4] >> 2 & 1;
    h.caption_service_active = b[4] >> 1 & 1;
    h.reserved_2 = b[4] & 1;
    h.cdp_hdr_sequence_cntr = b[5] << 8 | b[6];
    pos = 7;
    if (h.cdp_identifier != 0x9669) {
        ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - pPacket->header.cdp_identifier != 0x9669");
        return false;
    }
    if (h.time_code_present) {
        if (pos + 5 > size) {
            ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - packet_pos + 5 > size");
            return false;
        }
        auto& t = p->time_code;
        t.time_code_section_id = b[pos];
        t.reserved_1 = b[pos + 1] >> 6;
        t.tc_10hrs = b[pos + 1] >> 4 & 3;
        t.tc_1hrs = b[pos + 1] & 0x0F;
        t.reserved_2 = b[pos + 2] >> 7;
        t.tc_10min = b[pos + 2] >> 4 & 7;
        t.tc_1min = b[pos + 2] & 0x0F;
        t.tc_field_flag = b[pos + 3] >> 7;
        t.tc_10sec = b[pos + 3] >> 4 & 7;
        t.tc_1sec = b[pos + 3] & 0x0F;
        t.drop_frame_flag = b[pos + 4] >> 7;
        t.zero = b[pos + 4] >> 6 & 1;
        t.tc_10fr = b[pos + 4] >> 4 & 3;
        t.tc_1fr = b[pos + 4] & 0x0F;
        pos += 5;
        if (t.time_code_section_id != 0x71) {
            ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - pPacket->time_code.time_code_section_id != 0x71");
            return false;
        }
    }
    if (h.ccdata_present) {
        if (pos + 2 > size) {
            ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - packet_pos + 2 > size");
            return false;
        }
        auto& d = p->data;
        d.cc_data_id = b[pos];
        d.cc_count = b[pos + 1] & 0x1F;
        pos += 2;
        if (d.cc_data_id != 0x72) {
            ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - pPacket->data.cc_data_id != 0x72");
            return false;
        }
        if (pos + 3 * d.cc_count > size) {
            ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - packet_pos + 3 * pPacket->data.cc_count > size");
            return false;
        }
        for (int i = 0; i < d.cc_count; ++i) {
            auto& e = d.cc_data[i];
            e.marker_bits = b[pos] >> 3;
            e.cc_valid = b[pos] >> 2 & 1;
            e.cc_type = b[pos] & 3;
            e.cc_data_1 = b[pos + 1];
            e.cc_data_2 = b[pos + 2];
            pos += 3;
        }
    }
    if (h.svcinfo_present) {
        if (pos + 2 > size) {
            ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - packet_pos + 2 > size");
            return false;
        }
        auto& in = p->info;
        in.ccsvinfo_id = b[pos];
        in.reserved = b[pos + 1] >> 7;
        in.svc_info_start = b[pos + 1] >> 6 & 1;
        in.svc_info_change = b[pos + 1] >> 5 & 1;
        in.svc_info_complete = b[pos + 1] >> 4 & 1;
        in.svc_count = b[pos + 1] & 0x0F;
        pos += 2;
        if (in.ccsvinfo_id != 0x73) {
            ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - pPacket->info.ccsvinfo_id != 0x73");
            return false;
        }
        if (pos + 7 * in.svc_count > size) {
            ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - packet_pos + 7 * pPacket->info.svc_count > size");
            return false;
        }
        for (int i = 0; i < in.svc_count; ++i) {
            auto& s = in.service[i];
            s.reserved_1 = b[pos] >> 7;
            s.csn_size = b[pos] >> 6 & 1;
            if (s.csn_size) {
                s.reserved_2 = b[pos] >> 5 & 1;
                s.caption_service_number = b[pos] & 0x1F;
            } else {
                s.caption_service_number = b[pos] & 0x3F;
            }
            for (int k = 0; k < 6; ++k)
                s.svc_data_byte[k] = b[pos + 1 + k];
            pos += 7;
        }
    }
    if (pos + 4 > size) {
        ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - packet_pos + 4 > size");
        return false;
    }
    auto& f = p->footer;
    f.cdp_footer_id = b[pos];
    f.cdp_ftr_sequence_cntr = b[pos + 1] << 8 | b[pos + 2];
    f.packet_checksum = b[pos + 3];
    if (f.cdp_footer_id != 0x74) {
        ANC_ERROR("OmekAncTools::DecodeRawClosedCaption - pPacket->footer.cdp_footer_id != 0x74");
        return false;
    }
    unsigned sum = 0;
    for (int i = 0; i < pos + 4; ++i)
        sum += b[i];
    if (checksumOk)
        *checksumOk = (sum & 0xFFu) == 0;
    return true;
}

bool EncodeClosedCaptionCea708(std::uint8_t* out, int outSize, const OmekCdpPacket* p, int sequence, int* filled)
{
    if (filled)
        *filled = 0;
    if (!out || !p || !filled) {
        ANC_ERROR("OmekAncTools::EncodeClosedCaptionCea708 - !pOut || !pPacket || !pFilled");
        return false;
    }
    if (outSize < 256) {
        ANC_ERROR("OmekAncTools::EncodeClosedCaptionCea708 - outSize < 256");
        return false;
    }
    const auto& h = p->header;
    if (h.ccdata_present && p->data.cc_count > 31) {
        ANC_ERROR("OmekAncTools::EncodeClosedCaptionCea708 - pPacket->data.cc_count > 31");
        return false;
    }
    if (h.svcinfo_present && p->info.svc_count > 15) {
        ANC_ERROR("OmekAncTools::EncodeClosedCaptionCea708 - pPacket->info.svc_count > 15");
        return false;
    }
    auto bit = [](int v) { return static_cast<std::uint8_t>(v ? 1 : 0); };
    int n = 0;
    out[n++] = 0x96;
    out[n++] = 0x69;
    out[n++] = 0;
    out[n++] = static_cast<std::uint8_t>((h.cdp_frame_rate & 0x0F) << 4 | 0x0F);
    out[n++] = static_cast<std::uint8_t>(bit(h.time_code_present) << 7 | bit(h.ccdata_present) << 6 |
                                         bit(h.svcinfo_present) << 5 | bit(h.svc_info_start) << 4 |
                                         bit(h.svc_info_change) << 3 | bit(h.svc_info_complete) << 2 |
                                         bit(h.caption_service_active) << 1 | 1);
    out[n++] = static_cast<std::uint8_t>(sequence >> 8);
    out[n++] = static_cast<std::uint8_t>(sequence);
    if (h.time_code_present) {
        const auto& t = p->time_code;
        out[n++] = 0x71;
        out[n++] = static_cast<std::uint8_t>(0xC0 | (t.tc_10hrs & 3) << 4 | (t.tc_1hrs & 0x0F));
        out[n++] = static_cast<std::uint8_t>(0x80 | (t.tc_10min & 7) << 4 | (t.tc_1min & 0x0F));
        out[n++] = static_cast<std::uint8_t>(bit(t.tc_field_flag) << 7 | (t.tc_10sec & 7) << 4 | (t.tc_1sec & 0x0F));
        out[n++] =
            static_cast<std::uint8_t>(bit(t.drop_frame_flag) << 7 | (t.tc_10fr & 3) << 4 | (t.tc_1fr & 0x0F));
    }
    if (h.ccdata_present) {
        const auto& d = p->data;
        const int count = std::max(0, d.cc_count);
        out[n++] = 0x72;
        out[n++] = static_cast<std::uint8_t>(0xE0 | count);
        for (int i = 0; i < count; ++i) {
            const auto& e = d.cc_data[i];
            out[n++] = static_cast<std::uint8_t>(0xF8 | bit(e.cc_valid) << 2 | (e.cc_type & 3));
            out[n++] = static_cast<std::uint8_t>(e.cc_data_1);
            out[n++] = static_cast<std::uint8_t>(e.cc_data_2);
        }
    }
    if (h.svcinfo_present) {
        const auto& in = p->info;
        const int count = std::max(0, in.svc_count);
        out[n++] = 0x73;
        out[n++] = static_cast<std::uint8_t>(0x80 | bit(in.svc_info_start) << 6 | bit(in.svc_info_change) << 5 |
                                             bit(in.svc_info_complete) << 4 | count);
        for (int i = 0; i < count; ++i) {
            const auto& s = in.service[i];
            out[n++] = s.csn_size ? static_cast<std::uint8_t>(0xE0 | (s.caption_service_number & 0x1F))
                                  : static_cast<std::uint8_t>(0x80 | (s.caption_service_number & 0x3F));
            for (int k = 0; k < 6; ++k)
                out[n++] = static_cast<std::uint8_t>(s.svc_data_byte[k]);
        }
    }
    out[n++] = 0x74;
    out[n++] = static_cast<std::uint8_t>(sequence >> 8);
    out[n++] = static_cast<std::uint8_t>(sequence);
    out[2] = static_cast<std::uint8_t>(n + 1);
    unsigned sum = 0;
    for (int i = 0; i < n; ++i)
        sum += out[i];
    out[n++] = static_cast<std::uint8_t>(0x100u - (sum & 0xFFu));
    *filled = n;
    return true;
}

bool DecodeRawClosedCaptionCea608(const std::uint8_t* b, int size, int sequence, OmekCdpPacket* p)
{
    if (!b || size < 2 || !p) {
        ANC_ERROR("OmekAncTools::DecodeRawClosedCaptionCea608 - !pBuffer || size < 2");
        return false;
    }
    *p = OmekCdpPacket{};
    p->header.cdp_identifier = 0x9669;
    p->header.ccdata_present = 1;
    p->header.caption_service_active = 1;
    p->header.cdp_hdr_sequence_cntr = sequence & 0xFFFF;
    p->footer.cdp_ftr_sequence_cntr = sequence & 0xFFFF;
    p->data.cc_data_id = 0x72;
    p->footer.cdp_footer_id = 0x74;
    p->data.cc_count = 2;
    p->data.cc_data[0] = {0x1F, 1, 0, b[0], b[1]};
    p->data.cc_data[1] = {0x1F, 1, 1, size >= 4 ? b[2] : 0x80, size >= 4 ? b[3] : 0x80};
    return true;
}

bool DecodeRawClosedCaptionCea608Anc(const std::uint8_t* b, int size, int sequence, OmekCdpPacket* p)
{
    if (!b || size < 3) {
        ANC_ERROR("OmekAncTools::DecodeRawClosedCaptionCea608Anc - !pBuffer || size < 3");
        return false;
    }
    return DecodeRawClosedCaptionCea608(b + 1, size - 1, sequence, p);
}

bool EncodeClosedCaptionToQemExtensionHeader(void* out, int outSize, const OmekCdpPacket* p, int sequence,
                                             int verticalResolution, int* filled)
{
    if (filled)
        *filled = 0;
    if (!out || !filled) {
        ANC_ERROR("OmekAncTools::EncodeClosedCaptionToQemExtensionHeader - !pOut || !pFilled");
        return false;
    }
    std::uint8_t cdp[256];
    int size = 0;
    if (!EncodeClosedCaptionCea708(cdp, sizeof cdp, p, sequence, &size)) {
        ANC_ERROR("OmekAncTools::EncodeClosedCaptionToQemExtensionHeader - EncodeClosedCaptionCea708() failed");
        return false;
    }
    const int padded = (size + 3) / 4 * 4;
    if (padded + 3 * 4 > outSize) {
        ANC_ERROR("OmekAncTools::EncodeClosedCaptionToQemExtensionHeader - padded_size + 3 * sizeof(uint32_t) > "
                  "outSize");
        return false;
    }
    int line = 12;
    if (GlobalOmekCoreSettings().useSourceSwitchingLine) {
        const int l = GetClosedCaptionCea708LineNumber(verticalResolution);
        if (l >= 0)
            line = l;
    }
    int w = 0;
    Store(out, w++, SV_HEADER_MAGIC);
    PutRecord(out, &w, (0xC0u + static_cast<std::uint32_t>(line)) | 0x61u << 8 | 0x01u << 16 |
                           static_cast<std::uint32_t>(size) << 24,
              cdp, size);
    Store(out, w++, 0);
    *filled = 4 * w;
    return true;
}

bool GetClosedCaptionFromQemExtensionHeader(const void* in, int inSize, OmekCdpPacket* p)
{
    if (!in || inSize <= 0 || !p) {
        ANC_ERROR("OmekAncTools::GetClosedCaptionFromQemExtensionHeader - !pIn || inSize <= 0 || !pPacket");
        return false;
    }
    int begin = 0, size = 0;
    if (!GetCdpOffsetFromQemExtensionHeader(in, inSize, 0x61, 0x01, 1, &begin, &size)) {
        ANC_ERROR("OmekAncTools::GetClosedCaptionFromQemExtensionHeader - "
                  "OmekAncTools::GetCdpOffsetFromQemExtensionHeader() failed");
        return false;
    }
    if (!(begin < inSize && begin + size <= inSize)) {
        ANC_ERROR("OmekAncTools::GetClosedCaptionFromQemExtensionHeader - !(caption_begin < inSize && "
                  "caption_begin + caption_size <= inSize)");
        return false;
    }
    return DecodeRawClosedCaption(static_cast<const std::uint8_t*>(in) + begin, size, p, nullptr);
}

bool RawClosedCaptionToMpegAtsc53(const std::uint8_t* cdp, int size, std::uint8_t* out, int outSize, int* filled)
{
    if (filled)
        *filled = 0;
    OmekCdpPacket packet;
    if (!DecodeRawClosedCaption(cdp, size, &packet, nullptr)) {
        ANC_ERROR("OmekAncTools::RawClosedCaptionToMpegAtsc53 - Invalid 'Closed Caption (EIA-708) (CDP)'");
        return false;
    }
    if (!packet.header.ccdata_present) {
        ANC_ERROR("OmekAncTools::RawClosedCaptionToMpegAtsc53 - !packet.header.ccdata_present");
        return false;
    }
    const int count = packet.data.cc_count;
    if (!out || !filled || outSize < 3 * count + 8) {
        ANC_ERROR("OmekAncTools::RawClosedCaptionToMpegAtsc53 - Overflow in 'Closed Caption (EIA-708) (CDP)'");
        return false;
    }
    int n = 0;
    std::memcpy(out, "GA94", 4);
    n = 4;
    out[n++] = 0x03;
    out[n++] = static_cast<std::uint8_t>(0xC0 | count);
    out[n++] = 0xFF;
    for (int i = 0; i < count; ++i) {
        const auto& e = packet.data.cc_data[i];
        out[n++] = static_cast<std::uint8_t>(0xF8 | (e.cc_valid & 1) << 2 | (e.cc_type & 3));
        out[n++] = static_cast<std::uint8_t>(e.cc_data_1);
        out[n++] = static_cast<std::uint8_t>(e.cc_data_2);
    }
    out[n++] = 0xFF;
    *filled = n;
    return true;
}

bool RawClosedCaptionToMpegScte20(const std::uint8_t* cdp, int size, std::uint8_t* out, int outSize, int* filled)
{
    if (filled)
        *filled = 0;
    OmekCdpPacket packet;
    if (!DecodeRawClosedCaption(cdp, size, &packet, nullptr)) {
        ANC_ERROR("OmekAncTools::RawClosedCaptionToMpegScte20 - Invalid 'Closed Caption (EIA-708) (CDP)'");
        return false;
    }
    if (!packet.header.ccdata_present) {
        ANC_ERROR("OmekAncTools::RawClosedCaptionToMpegScte20 - !packet.header.ccdata_present");
        return false;
    }
    if (packet.data.cc_count < 2) {
        ANC_ERROR("OmekAncTools::RawClosedCaptionToMpegScte20 - packet.data.cc_count < 2");
        return false;
    }
    if (packet.data.cc_data[0].cc_type != 0 || packet.data.cc_data[1].cc_type != 1) {
        ANC_ERROR("OmekAncTools::RawClosedCaptionToMpegScte20 - packet.data.cc_data[0].cc_type != 0 || "
                  "packet.data.cc_data[1].cc_type != 1");
        return false;
    }
    if (!out || !filled) {
        ANC_ERROR("OmekAncTools::RawClosedCaptionToMpegScte20 - error detected");
        return false;
    }
    OmekBitWriter bw;
    bw.Init(out, outSize);
    bool ok = bw.Write(0x03, 8, 0) && bw.Write(0x40, 7, 0) && bw.Write(1, 1, 0) && bw.Write(2, 5, 0);
    for (int i = 0; i < 2 && ok; ++i) {
        const auto& e = packet.data.cc_data[i];
        ok = bw.Write(0, 2, 0) && bw.Write(static_cast<std::uint32_t>(i + 1), 2, 0) && bw.Write(11, 5, 0) &&
             bw.Write(static_cast<std::uint32_t>(e.cc_data_1), 8, 2) &&
             bw.Write(static_cast<std::uint32_t>(e.cc_data_2), 8, 2) && bw.Write(1, 1, 0);
    }
    ok = ok && bw.Write(0, 4, 0);
    while (ok && bw.BitPosition() < 16 * 8)
        ok = bw.Write(0, 1, 0);
    if (!ok) {
        ANC_ERROR("OmekAncTools::RawClosedCaptionToMpegScte20 - error detected");
        return false;
    }
    *filled = bw.BytesUsed();
    return true;
}

namespace {

bool LocateCdp(const void* in, int inSize, int* begin, int* size)
{
    if (!GetCdpOffsetFromQemExtensionHeader(in, inSize, 0x61, 0x01, 1, begin, size))
        return false;
    return *begin < inSize && *begin + *size < inSize;
}

}  // namespace

bool GetMpegAtsc53FromQemExtensionHeader(const void* in, int inSize, std::uint8_t* out, int outSize, int* filled)
{
    if (filled)
        *filled = 0;
    if (!(inSize > 0 && in && outSize > 0 && out)) {
        ANC_ERROR("OmekAncTools::GetMpegAtsc53FromQemExtensionHeader - !(inSize > 0 && pIn && outSize > 0 && pOut)");
        return false;
    }
    int begin = 0, size = 0;
    if (inSize <= 8 || !LocateCdp(in, inSize, &begin, &size))
        return false;
    return RawClosedCaptionToMpegAtsc53(static_cast<const std::uint8_t*>(in) + begin, size, out, outSize, filled);
}

bool GetMpegScte20FromQemExtensionHeader(const void* in, int inSize, std::uint8_t* out, int outSize, int* filled)
{
    if (filled)
        *filled = 0;
    if (!(inSize > 0 && in && outSize > 0 && out)) {
        ANC_ERROR("OmekAncTools::GetMpegScte20FromQemExtensionHeader - !(inSize > 0 && pIn && outSize > 0 && pOut)");
        return false;
    }
    int begin = 0, size = 0;
    if (inSize <= 8 || !LocateCdp(in, inSize, &begin, &size))
        return false;
    return RawClosedCaptionToMpegScte20(static_cast<const std::uint8_t*>(in) + begin, size, out, outSize, filled);
}

bool EncodeAfdBarDataSmpte2016(std::uint8_t* out, int outSize, const OmekAfdBarData* d, int* filled)
{
    if (filled)
        *filled = 0;
    if (!out || !d || !filled) {
        ANC_ERROR("OmekAncTools::EncodeAfdBarDataSmpte2016 - !pOut || !pData || !pFilled");
        return false;
    }
    if (outSize < 8) {
        ANC_ERROR("OmekAncTools::EncodeAfdBarDataSmpte2016 - outSize < 8");
        return false;
    }
    const int top = d->topBar ? 1 : 0;
    const int bottom = d->bottomBar ? 1 : 0;
    const int left = !top && d->leftBar ? 1 : 0;
    const int right = !bottom && d->rightBar ? 1 : 0;
    const int v1 = top ? d->topLine : left ? d->leftPixel : 0;
    const int v2 = bottom ? d->bottomLine : right ? d->rightPixel : 0;
    out[0] = static_cast<std::uint8_t>((d->afd & 0x0F) << 3 | (d->aspectRatio ? 1 : 0) << 2);
    out[1] = 0;
    out[2] = 0;
    out[3] = static_cast<std::uint8_t>(top << 7 | bottom << 6 | left << 5 | right << 4);
    out[4] = static_cast<std::uint8_t>(v1 >> 8);
    out[5] = static_cast<std::uint8_t>(v1);
    out[6] = static_cast<std::uint8_t>(v2 >> 8);
    out[7] = static_cast<std::uint8_t>(v2);
    *filled = 8;
    return true;
}

// ---------------------------------------------------------------- MPEG-2 user data

void AddMpegUserData(int size, const std::uint8_t* data, OmekMpegUserData* set)
{
    if (!data || !set || size < 1)
        return;
    const bool ga94 = size > 5 && std::memcmp(data, "GA94", 4) == 0;
    auto copy = [](std::uint8_t* to, std::int32_t* toSize, int cap, const std::uint8_t* from, int n) {
        n = std::min(n, cap);
        std::memcpy(to, from, static_cast<std::size_t>(n));
        *toSize = n;
    };
    if (ga94 && data[4] == 3) {
        const int n = std::min(size, 256);
        if (n > set->captionLength || (set->captionLength > 0 && set->caption[0] == 3))
            copy(set->caption, &set->captionLength, 256, data, n);
    } else if (size >= 5 && std::memcmp(data, "DTG1", 4) == 0) {
        const int n = std::min(size, 8);
        if (n > set->afdLength)
            copy(set->afd, &set->afdLength, 8, data, n);
    } else if (ga94 && data[4] == 6) {
        const int n = std::min(size, 16);
        if (n > set->barLength)
            copy(set->bar, &set->barLength, 16, data, n);
    } else if (data[0] == 3) {
        const int n = std::min(size, 256);
        if (set->captionLength <= 0 || (set->caption[0] == 3 && set->captionLength < n))
            copy(set->caption, &set->captionLength, 256, data, n);
    }
}

bool WriteMpegUserDataAncToQemExtensionHeader(std::int64_t sequence, int verticalResolution, int aspectRatio,
                                              const OmekMpegUserData* set, void* out, int outSize, int* filled)
{
    if (filled)
        *filled = 0;
    if (!set || !out || !filled) {
        ANC_ERROR("OmekAncTools::WriteMpegUserDataAncToQemExtensionHeader - !pUserData || !pOut || !pFilled");
        return false;
    }
    std::uint8_t cdp[256];
    int cdpSize = 0;
    const std::uint8_t* c = set->caption;
    const int cl = std::min<int>(set->captionLength, 256);
    if (cl >= 7 && std::memcmp(c, "GA94", 4) == 0 && c[4] == 3 && (c[5] & 0x40) && (c[5] & 0x1F) > 0) {
        OmekCdpPacket packet{};
        packet.header.cdp_identifier = 0x9669;
        packet.header.ccdata_present = 1;
        packet.data.cc_data_id = 0x72;
        const int count = std::min((c[5] & 0x1F), (cl - 7) / 3);
        packet.data.cc_count = count;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* e = c + 7 + 3 * i;
            packet.data.cc_data[i] = {e[0] >> 3, e[0] >> 2 & 1, e[0] & 3, e[1], e[2]};
        }
        if (!EncodeClosedCaptionCea708(cdp, sizeof cdp, &packet, static_cast<int>(sequence & 0xFFFF), &cdpSize)) {
            ANC_ERROR("OmekAncTools::WriteMpegUserDataAncToQemExtensionHeader - EncodeClosedCaptionCea708() failed");
            return false;
        }
    }
    std::uint8_t afd[8];
    int afdSize = 0;
    if (set->afdLength > 0 || set->barLength > 0) {
        OmekAfdBarData record;
        record.aspectRatio = aspectRatio;
        const int al = std::min<int>(set->afdLength, 8);
        if (al > 5 && std::memcmp(set->afd, "DTG1", 4) == 0 && (set->afd[4] & 0x40))
            record.afd = set->afd[5] & 0x0F;
        const int bl = std::min<int>(set->barLength, 16);
        const std::uint8_t* b = set->bar;
        if (bl > 5 && std::memcmp(b, "GA94", 4) == 0 && b[4] == 6) {
            int pos = 6;
            int* flags[4] = {&record.topBar, &record.bottomBar, &record.leftBar, &record.rightBar};
            int* values[4] = {&record.topLine, &record.bottomLine, &record.leftPixel, &record.rightPixel};
            for (int i = 0; i < 4; ++i) {
                *flags[i] = b[5] >> (7 - i) & 1;
            }
            for (int i = 0; i < 4; ++i) {
                if (!*flags[i])
                    continue;
                if (pos + 2 > bl) {
                    *flags[i] = 0;
                    continue;
                }
                *values[i] = (b[pos] << 8 | b[pos + 1]) & 0x3FFF;
                pos += 2;
            }
        }
        EncodeAfdBarDataSmpte2016(afd, sizeof afd, &record, &afdSize);
    }
    if (cdpSize == 0 && afdSize == 0)
        return true;
    const int need = 4 + (cdpSize ? 4 + (cdpSize + 3) / 4 * 4 : 0) + (afdSize ? 12 : 0) + 4;
    if (need > outSize)
        return false;
    int w = 0;
    Store(out, w++, SV_HEADER_MAGIC);
    if (cdpSize) {
        int line = GetClosedCaptionCea708LineNumber(verticalResolution);
        if (line < 0)
            line = 12;
        PutRecord(out, &w, (0xC0u + static_cast<std::uint32_t>(line)) | 0x61u << 8 | 0x01u << 16 |
                               static_cast<std::uint32_t>(cdpSize) << 24,
                  cdp, cdpSize);
    }
    if (afdSize) {
        int line = GetAfdBarDataSmpte2016LineNumber(verticalResolution);
        if (line < 0)
            line = 14;
        PutRecord(out, &w, (0xC0u + static_cast<std::uint32_t>(line)) | 0x41u << 8 | 0x05u << 16 | 8u << 24, afd, 8);
    }
    Store(out, w++, 0);
    *filled = 4 * w;
    return true;
}

}  // namespace OmekAncTools
