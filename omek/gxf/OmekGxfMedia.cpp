// Media packets (type 0xBF) of video (MPEG-2, DV), PCM audio and time code:
// the preamble, the payload of each kind, the caches that turn sample streams
// into packets of fixed size, the field numbers, caption insertion into
// MPEG-2 frames and the time code conversions.
#include "omek/gxf/OmekGxfLib.h"

#include "omek/gxf/GxfBytes.h"
#include "omek/io/omek_io.h"
#include "platform/mxflib/Mpeg2Picture.h"
#include "qemcore/Blob.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace gxfbytes;

namespace {

// Media types 7, 8 and 24 are the group that the fill, flush and size switches below send to the
// time code code. DecodeMediaPacket routes by this test, so a type added to one place has to be
// added to the others too.
bool IsTimecodeType(std::int32_t type)
{
    return type == 7 || type == 8 || type == 24;
}

// The preamble of a media packet written here: both field numbers equal,
// flags 1.
void WritePreamble(std::uint8_t* p, std::int32_t mediaType, std::uint8_t trackId, std::uint32_t field)
{
    // Offsets count from the start of the packet: bytes 0 to 15 are left to WriteHeader, and bytes
    // 22 to 25, the field information, to the caller, because their meaning changes with the media
    // type. Callers zero the first 32 bytes beforehand, so what they do not set reads as 0.
    p[16] = static_cast<std::uint8_t>(mediaType);
    p[17] = trackId;
    PutBe32(p + 18, field);
    PutBe32(p + 26, field);
    p[30] = 1;
    p[31] = 0;
}

// Brings the write position up to a multiple of 4 with 0xFA bytes, at most three of them. A
// position of 32 + 4097 = 4129 moves to 4132. The failure text is a complete log line, so each
// caller passes its own operation name in it.
bool PadTo4(std::uint8_t* p, int packetSize, int& wr, const char* failure)
{
    while (wr % 4 != 0) {
        // Checked before each byte, so the padding cannot run past the requested size even when
        // the payload ends exactly there.
        if (wr + 1 > packetSize) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, failure);
            return false;
        }
        p[wr++] = 0xFA;
    }
    return true;
}

// Comes last in each fill method, since the length covers header, preamble, payload and padding
// and is settled only after the padding. It goes through the codec's own FillPacketHeader, which
// is why the codec is passed in.
void WriteHeader(OmekGxfLib& lib, std::uint8_t* p, int length)
{
    PacketHeader header;
    header.mType = GxfPacketTypeMedia;
    header.mLength = static_cast<std::uint32_t>(length);
    int filled = 0;
    lib.FillPacketHeader(p, length, &header, &filled);
}

// Frames per second of a frame-rate code, as audio field numbers use it.
bool FrameRateOfCode(std::int32_t code, std::int64_t* num, std::int64_t* den)
{
    // Rates are kept as fractions so that the field arithmetic of the PCM packets stays in
    // integers; 30000/1001 has no exact decimal form. An unknown code leaves both outputs
    // untouched and returns false.
    switch (code) {
    case 1:
        *num = 60;
        *den = 1;
        return true;
    case 3:
        *num = 50;
        *den = 1;
        return true;
    case 4:
        *num = 30;
        *den = 1;
        return true;
    case 5:
        *num = 30000;
        *den = 1001;
        return true;
    case 6:
        *num = 25;
        *den = 1;
        return true;
    case 7:
        *num = 24;
        *den = 1;
        return true;
    case 8:
        *num = 24000;
        *den = 1001;
        return true;
    // The negative codes share the 60000/1001 rate of code 2, which is also what
    // FillPcmMediaPacket assumes when it finds no rate at all.
    case -2:
    case -1:
    case 2:
        *num = 60000;
        *den = 1001;
        return true;
    default:
        return false;
    }
}

} // namespace

// Common entry check of the media operations: the track must be in the map model before a packet
// for it can be built. The operation name serves only the log line. The output is written on
// success alone.
bool OmekGxfLib::CheckMediaTrack(std::uint8_t trackId, const char* operation, std::int32_t* mediaType)
{
    const auto it = mMap.mTrackDescriptions.find(trackId);
    if (it == mMap.mTrackDescriptions.end()) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_GXF_SOURCE "OmekGxfLib::%s - mMap.mTrackDescriptions.find( trackId ) == "
                                           "mMap.mTrackDescriptions.end()",
                           operation);
        return false;
    }
    const std::int32_t type = it->second.mMediaType;
    // The accepted range is wider than what the switches handle: type 22 passes here and is then
    // refused by their default branches. Success therefore means a plausible type, not a supported
    // one.
    if (type < 3 || type > 26 || type == 5 || type == 6) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_GXF_SOURCE "OmekGxfLib::%s - Illegal MediaType", operation);
        return false;
    }
    *mediaType = type;
    return true;
}

// Entry point of the writer for one frame or one block of samples; the media type in the map picks
// the method. True with *filled at 0 is a normal result for cached kinds: the samples were stored
// and no packet is complete yet, so callers must look at *filled before writing anything.
bool OmekGxfLib::FillMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled,
                                 const std::uint8_t* pInBuffer, int size)
{
    *filled = 0;
    if (!pInBuffer || size < 0) {
        GXF_ERROR("OmekGxfLib::FillMediaPacket - !pInBuffer || size < 0");
        return false;
    }
    std::int32_t type = 0;
    if (!CheckMediaTrack(trackId, "FillMediaPacket", &type))
        return false;
    switch (type) {
    case 7:
    case 8:
    case 24:
        return FillTimecodeMediaPacket(trackId, buffer, filled, pInBuffer, size, false);
    case 9:
    case 10:
        return FillPcmMediaPacket(trackId, buffer, filled, pInBuffer, size, false);
    case 11:
    case 12:
    case 20:
        return FillMpeg2MediaPacket(trackId, buffer, filled, pInBuffer, size);
    case 13:
    case 14:
    case 15:
    case 16:
    case 25:
        return FillDvMediaPacket(trackId, buffer, filled, pInBuffer, size);
    case 21:
        // The extension header is brought into native byte order in place.
        return FillAncillaryMediaPacket(trackId, buffer, filled, const_cast<std::uint8_t*>(pInBuffer), size, false);
    default:
        GXF_ERROR("OmekGxfLib::FillMediaPacket - Unsupported MediaType");
        return false;
    }
}

// Drains what the caches still hold at the end of a clip. For PCM and time code one call yields at
// most one packet, so more than a packet's worth of cached audio takes repeated calls until
// *filled comes back 0. MPEG-2 and DV tracks are refused, as their frames are packed at once and
// leave nothing behind.
bool OmekGxfLib::FlushMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled)
{
    *filled = 0;
    std::int32_t type = 0;
    if (!CheckMediaTrack(trackId, "FlushMediaPacket", &type))
        return false;
    // Flushing has no input, but the fill methods refuse a null pointer. This byte gives them a
    // valid address together with a size of 0. It is not const because the ancillary method takes
    // a writable pointer.
    static std::uint8_t none = 0;
    switch (type) {
    case 7:
    case 8:
    case 24:
        return FillTimecodeMediaPacket(trackId, buffer, filled, &none, 0, true);
    case 9:
    case 10:
        return FillPcmMediaPacket(trackId, buffer, filled, &none, 0, true);
    case 21:
        return FillAncillaryMediaPacket(trackId, buffer, filled, &none, 0, true);
    default:
        GXF_ERROR("OmekGxfLib::FlushMediaPacket - Unsupported MediaType");
        return false;
    }
}

bool OmekGxfLib::GetMediaPacketSize(std::uint8_t trackId, int* size)
{
    *size = 0;
    std::int32_t type = 0;
    if (!CheckMediaTrack(trackId, "GetMediaPacketSize", &type))
        return false;
    // These sizes are fixed per track, so a packet filled only in part occupies the same space as
    // a full one. With the default counts, time code takes 504 * 8 + 96 = 4128 bytes (32 of header
    // and preamble, 4032 of samples, 64 of bit map), 16-bit audio 65568 and 24-bit audio 98336.
    // Video has no entry because its packets follow the frame size.
    switch (type) {
    case 7:
    case 8:
    case 24:
        *size = mWriteStripedTimecode ? 0 : mNumberTimecodeSamplesPerPacket * 8 + 96;
        return true;
    case 9:
        *size = mNumberAudioSamplesPerPacket * 3 + 32;
        return true;
    case 10:
        *size = mNumberAudioSamplesPerPacket * 2 + 32;
        return true;
    case 21:
        *size = mAncPacketPayloadSize + 32;
        return true;
    default:
        GXF_ERROR("OmekGxfLib::GetMediaPacketSize - Unsupported MediaType");
        return false;
    }
}

// Packs one coded frame into one packet. If a caption record waits in the queue, it is first
// placed into the picture data in front of the first slice, unless the frame has captions of its
// own. The picture header is then read for the coding type, and the payload is padded and framed.
bool OmekGxfLib::FillMpeg2MediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled,
                                      const std::uint8_t* pInBuffer, int size)
{
    *filled = 0;
    if (!pInBuffer || size < 0) {
        GXF_ERROR("OmekGxfLib::FillMpeg2MediaPacket - !pInBuffer || size < 0");
        return false;
    }
    std::int32_t type = 0;
    if (!CheckMediaTrack(trackId, "FillMpeg2MediaPacket", &type))
        return false;
    // The 4096 spare bytes cover the 32 bytes in front, the caption bytes and the alignment. The
    // sum is done in 64 bits and tested doubled, because a frame with captions asks the blob for
    // twice this size as an int.
    const std::int64_t wanted = static_cast<std::int64_t>(size) + 4096;
    if (wanted * 2 > 0x7FFFFFFF) {
        GXF_ERROR("OmekGxfLib::FillMpeg2MediaPacket - packet_size too large");
        return false;
    }
    const int packetSize = static_cast<int>(wanted);
    if (!buffer.Request(packetSize)) {
        GXF_ERROR("OmekGxfLib::FillMpeg2MediaPacket - !rBuffer.Request( packet_size )");
        return false;
    }
    const std::uint8_t* payload = pInBuffer;
    int payloadSize = size;
    {
        // The lock guards the caption queue, which QueueClosedCaption fills. It stays held until
        // the caption is merged, so a thread adding records may wait for the copying of one frame.
        std::lock_guard<std::mutex> lock(mLock);
        if (!mCaptionQueue.empty()) {
            const OmekCdpPacket caption = mCaptionQueue.front();
            mCaptionQueue.pop_front(); // one record per frame, whatever happens
            // Nothing has been written to the blob so far, so enlarging it here loses no data. The
            // data pointer must be read after this call, as is done for both halves.
            if (!buffer.Request(packetSize * 2)) {
                GXF_ERROR("OmekGxfLib::FillMpeg2MediaPacket - !rBuffer.Request( packet_size * 2 )");
                return false;
            }
            auto* second = reinterpret_cast<std::uint8_t*>(buffer.data) + packetSize;
            bool done = false;
            // Walks the start codes (00 00 01 and a code byte). Codes that are neither the caption
            // user data nor a slice are passed over, so the scan gets beyond the sequence and
            // picture headers. An input below 4 bytes never enters the loop.
            for (int i = 0; i + 4 <= size && !done; ++i) {
                if (pInBuffer[i] != 0 || pInBuffer[i + 1] != 0 || pInBuffer[i + 2] != 1)
                    continue;
                const std::uint8_t code = pInBuffer[i + 3];
                // User data (code B2) with this identifier and type byte 06 or 07 is taken as
                // captions already in the frame. The input then goes out unchanged and the queued
                // record, already removed, is dropped.
                if (code == 0xB2 && i + 8 <= size && pInBuffer[i + 4] == 0x73 && pInBuffer[i + 5] == 0x52 &&
                    pInBuffer[i + 6] == 0x21 && (pInBuffer[i + 7] == 0x06 || pInBuffer[i + 7] == 0x07)) {
                    done = true; // the frame carries captions already
                } else if (code >= 0x01 && code <= 0xAF) {
                    std::uint8_t vbi[2048];
                    int vbiSize = 0;
                    if (!ConvertClosedCaptionToGxfMpegVbi(vbi, sizeof vbi, caption, &vbiSize)) {
                        GXF_ERROR("OmekGxfLib::FillMpeg2MediaPacket - !ConvertClosedCaptionToGxfMpegVbi( p_mpeg_gxf, "
                                  "sizeof(mpeg_gxf, it, filled )");
                        return false;
                    }
                    // With a slice at offset 100 and 60 caption bytes, the copy holds input bytes
                    // 0 to 99, the 60 bytes, then the input from 100 on, and the payload grows by
                    // 60. A conversion that yields no bytes leaves the caller's buffer as the
                    // payload.
                    if (vbiSize > 0) {
                        std::memcpy(second, pInBuffer, static_cast<std::size_t>(i));
                        std::memcpy(second + i, vbi, static_cast<std::size_t>(vbiSize));
                        std::memcpy(second + i + vbiSize, pInBuffer + i, static_cast<std::size_t>(size - i));
                        payload = second;
                        payloadSize = size + vbiSize;
                    }
                    done = true;
                }
            }
            // Only reached with a caption taken from the queue: a frame without any slice has no
            // place for it and is refused. Without a waiting caption this scan does not run.
            if (!done) {
                GXF_ERROR("OmekGxfLib::FillMpeg2MediaPacket - wr_ptr > size");
                return false;
            }
        }
    }
    if (packetSize < 32) {
        GXF_ERROR("OmekGxfLib::FillMpeg2MediaPacket - 32 > packet_size");
        return false;
    }
    auto* p = reinterpret_cast<std::uint8_t*>(buffer.data);
    std::memset(p, 0, 32);
    WritePreamble(p, type, trackId, mVideoFieldNumber);
    const std::ptrdiff_t at = mxflib::FindMpeg2Picture(payload, static_cast<std::size_t>(std::max(payloadSize, 0)));
    mxflib::Mpeg2Picture header;
    const int codingType =
        at >= 0 && mxflib::ReadMpeg2Picture(payload + at, static_cast<std::size_t>(payloadSize - at), &header)
            ? header.codingType
            : -1;
    // The packet needs the coding type of the picture, so a payload without a readable picture
    // header is refused. The field counter has not moved yet, and the next frame takes the number
    // this one would have had.
    if (codingType < 0) {
        GXF_ERROR("OmekGxfLib::FillMpeg2MediaPacket - No picture header start code found");
        return false;
    }
    // The low two bits carry the picture coding type: I (1) gives 0x0D, P (2) 0x0E and B (3) 0x0F.
    // Values above 3 are stored as 0x0C so that they cannot spill into the higher bits.
    p[22] = static_cast<std::uint8_t>(0x0C + (codingType > 3 ? 0 : codingType));
    // Type 20 is padded to 16 bytes and the others to 4, with zeros. A payload of 100001 bytes
    // becomes 100016 or 100004, and this padded size is what the three bytes at offset 23 state.
    const int align = type == 20 ? 16 : 4;
    const int padded = (payloadSize + align - 1) / align * align;
    PutBe24(p + 23, static_cast<std::uint32_t>(padded));
    // With captions the payload sits in the blob's second half; the packet
    // is built in the first, which the caption bytes (at most 1466) never
    // push past packet_size.
    const int total = 32 + padded;
    if (total > packetSize) {
        GXF_ERROR("OmekGxfLib::FillMpeg2MediaPacket - wr_ptr + in_size > packet_size");
        return false;
    }
    // Advances by two because field numbers count two per frame, whatever the scan. The counter
    // belongs to the codec, not to the track, and moves only once nothing can refuse the frame any
    // more.
    mVideoFieldNumber += 2;
    std::memmove(p + 32, payload, static_cast<std::size_t>(payloadSize));
    std::memset(p + 32 + payloadSize, 0, static_cast<std::size_t>(padded - payloadSize));
    WriteHeader(*this, p, total);
    *filled = total;
    return true;
}

// Packs one DV frame as it comes: no cache, no look into the data. It shares the field counter
// with the MPEG-2 method.
bool OmekGxfLib::FillDvMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled,
                                   const std::uint8_t* pInBuffer, int size)
{
    *filled = 0;
    if (!pInBuffer || size < 0) {
        GXF_ERROR("OmekGxfLib::FillDvMediaPacket - !pInBuffer || inSize < 0");
        return false;
    }
    std::int32_t type = 0;
    if (!CheckMediaTrack(trackId, "FillDvMediaPacket", &type))
        return false;
    if (static_cast<std::int64_t>(size) + 4096 > 0x7FFFFFFF) {
        GXF_ERROR("OmekGxfLib::FillDvMediaPacket - packet_size too large");
        return false;
    }
    const int packetSize = size + 4096;
    if (!buffer.Request(packetSize)) {
        GXF_ERROR("OmekGxfLib::FillDvMediaPacket - !rBuffer.Request( packet_size )");
        return false;
    }
    auto* p = reinterpret_cast<std::uint8_t*>(buffer.data);
    std::memset(p, 0, 32);
    WritePreamble(p, type, trackId, mVideoFieldNumber);
    // Size of the frame in whole units of 4096 bytes, rounded down: 120000 bytes give 29.
    p[22] = static_cast<std::uint8_t>(size / 4096);
    mVideoFieldNumber += 2;
    int wr = 32;
    std::memcpy(p + wr, pInBuffer, static_cast<std::size_t>(size));
    wr += size;
    if (!PadTo4(p, packetSize, wr, OMEK_GXF_SOURCE "OmekGxfLib::FillDvMediaPacket - wr_ptr + 1 > packet_size"))
        return false;
    WriteHeader(*this, p, wr);
    *filled = wr;
    return true;
}

// Collects samples until a packet's worth is cached, then emits one packet and moves the rest to
// the front of the cache. With flush set the input is ignored and a partly filled packet is
// emitted too.
bool OmekGxfLib::FillPcmMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled,
                                    const std::uint8_t* pInBuffer, int size, bool flush)
{
    *filled = 0;
    if (!pInBuffer || size < 0) {
        GXF_ERROR("OmekGxfLib::FillPcmMediaPacket - !pInBuffer || size < 0");
        return false;
    }
    std::int32_t type = 0;
    if (!CheckMediaTrack(trackId, "FillPcmMediaPacket", &type))
        return false;
    // The default rate of 60000/1001 holds when the map has no video track or the track has no
    // frame rate item. A rate item with an unknown code is an error, since the field numbers could
    // not be worked out.
    std::int64_t num = 60000, den = 1001;
    if (mHasVideoTrack) {
        const auto video = mMap.mTrackDescriptions.find(mVideoTrackId);
        if (video != mMap.mTrackDescriptions.end()) {
            const auto rate = video->second.mDescriptions.find(MapTrackDescriptionTagFrameRate);
            if (rate != video->second.mDescriptions.end() && !FrameRateOfCode(rate->second.mValue, &num, &den)) {
                GXF_ERROR("OmekGxfLib::FillPcmMediaPacket - Illegal framerate code");
                return false;
            }
        }
    }
    int packetSize = 0;
    if (!GetMediaPacketSize(trackId, &packetSize))
        return false;
    MediaCache& cache = mMediaCache[trackId];
    if (!cache.mpCache) {
        // Room for two packets lets an input straddle a packet boundary. With 16-bit audio, 65000
        // cached bytes and 4000 new ones make 69000: the packet takes 65536 and 3464 stay for the
        // next.
        cache.mpCache.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(packetSize) * 2]);
        if (!cache.mpCache) {
            GXF_ERROR("OmekGxfLib::FillPcmMediaPacket - !cache.mpCache");
            return false;
        }
        cache.mAllocated = packetSize * 2;
    }
    const int bytesPerSample = type == 9 ? 3 : 2;
    const int fullBytes = mNumberAudioSamplesPerPacket * bytesPerSample;
    // One call emits one packet at most, so inputs that keep exceeding a packet pile up here until
    // this check refuses them. The refused input is not stored.
    if (static_cast<std::int64_t>(cache.mFilled) + size > cache.mAllocated) {
        GXF_ERROR("OmekGxfLib::FillPcmMediaPacket - mMediaCache[ trackId ].mFilled + size > "
                  "mMediaCache[ trackId ].mAllocated");
        return false;
    }
    if (!flush) {
        std::memcpy(cache.mpCache.get() + cache.mFilled, pInBuffer, static_cast<std::size_t>(size));
        cache.mFilled += size;
        ++cache.mInputCount;
        if (cache.mFilled < fullBytes)
            return true;
    } else if (cache.mFilled <= 0) {
        // An empty cache makes flush succeed without a packet, which is how repeated flushing
        // ends.
        return true;
    }
    if (!buffer.Request(packetSize)) {
        GXF_ERROR("OmekGxfLib::FillPcmMediaPacket - !rBuffer.Request( packet_size )");
        return false;
    }
    if (packetSize < 32) {
        GXF_ERROR("OmekGxfLib::FillPcmMediaPacket - 32 > packet_size");
        return false;
    }
    const int bytesToWrite = flush ? std::min(cache.mFilled, fullBytes) : fullBytes;
    // Field number of the packet: D packets of 32768 samples at 48 kHz
    // precede it.
    const std::int64_t d = cache.mPacketCounter / 2;
    std::int64_t field = 0;
    // At 30000/1001 a field lasts 800.8 samples, so five fields span exactly 4004. The position is
    // split into such groups and the rest is rounded up by the table of limits. One packet in, x
    // is 32768, g is 8 and r is 736, which gives field 5 * 8 + 1 = 41.
    if (num == 30000 && den == 1001) {
        const std::int64_t x = d * 32768;
        const std::int64_t g = x / 4004;
        const std::int64_t r = x - 4004 * g;
        const int k = r == 0 ? 0 : r <= 800 ? 1 : r <= 1602 ? 2 : r <= 2402 ? 3 : r <= 3204 ? 4 : 5;
        field = 5 * g + k;
    } else {
        // 32768 samples at 48 kHz last 256/375 of a second, and two fields per frame turn this
        // into 512/375. The division rounds up to the next whole field: at 25 frames, the second
        // packet starts at 12800 / 375, so field 35.
        const std::int64_t top = d * num * 512;
        const std::int64_t bottom = den * 375;
        field = (top + bottom - 1) / bottom;
    }
    auto* p = reinterpret_cast<std::uint8_t*>(buffer.data);
    std::memset(p, 0, 32);
    WritePreamble(p, type, trackId, static_cast<std::uint32_t>(field));
    // Counts the real samples only; the zeros that fill up a flushed packet are not included, and
    // a reader can tell them apart by this number.
    PutBe16(p + 24, static_cast<std::uint32_t>(bytesToWrite / bytesPerSample));
    int wr = 32;
    if (wr + bytesToWrite > packetSize) {
        GXF_ERROR("OmekGxfLib::FillPcmMediaPacket - wr_ptr + bytes_to_write > packet_size");
        return false;
    }
    cache.mPacketCounter += 2;
    std::memcpy(p + wr, cache.mpCache.get(), static_cast<std::size_t>(bytesToWrite));
    wr += bytesToWrite;
    std::memmove(cache.mpCache.get(), cache.mpCache.get() + bytesToWrite,
                 static_cast<std::size_t>(cache.mFilled - bytesToWrite));
    cache.mFilled -= bytesToWrite;
    // Keeps the packet at its fixed size. Flushing 1000 bytes of 16-bit audio writes a count of
    // 500 and adds 64536 zero bytes.
    if (flush || bytesToWrite < fullBytes) {
        std::memset(p + wr, 0, static_cast<std::size_t>(fullBytes - bytesToWrite));
        wr += fullBytes - bytesToWrite;
    }
    if (!PadTo4(p, packetSize, wr, OMEK_GXF_SOURCE "OmekGxfLib::FillPcmMediaPacket - wr_ptr + 1 > packet_size"))
        return false;
    WriteHeader(*this, p, wr);
    *filled = wr;
    return true;
}

// Takes one 8-byte sample per frame, as CreateTimecodeSample builds it, and emits a packet when
// all its slots are filled. The payload is a fixed table of samples followed by a 64-byte bit map
// of the slots in use.
bool OmekGxfLib::FillTimecodeMediaPacket(std::uint8_t trackId, QemCore::Blob& buffer, int* filled,
                                         const std::uint8_t* pInBuffer, int size, bool flush)
{
    *filled = 0;
    // Success without output, matching the size of 0 that GetMediaPacketSize reports under the
    // same setting. It precedes the argument checks, so nothing is cached either.
    if (mWriteStripedTimecode)
        return true;
    if (!pInBuffer || size < 0) {
        GXF_ERROR("OmekGxfLib::FillTimecodeMediaPacket - !pInBuffer || size < 0");
        return false;
    }
    std::int32_t type = 0;
    if (!CheckMediaTrack(trackId, "FillTimecodeMediaPacket", &type))
        return false;
    // CheckMediaTrack has found this entry, so the index operator cannot insert an empty track
    // here.
    const MapTrack& track = mMap.mTrackDescriptions[trackId];
    const auto fieldsItem = track.mDescriptions.find(MapTrackDescriptionTagFieldsPerFrame);
    if (fieldsItem == track.mDescriptions.end()) {
        GXF_ERROR("OmekGxfLib::FillTimecodeMediaPacket - Incomplete track description");
        return false;
    }
    const bool interlaced = fieldsItem->second.mValue == 2;
    int packetSize = 0;
    if (!GetMediaPacketSize(trackId, &packetSize))
        return false;
    MediaCache& cache = mMediaCache[trackId];
    if (!cache.mpCache) {
        cache.mpCache.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(packetSize)]);
        if (!cache.mpCache) {
            GXF_ERROR("OmekGxfLib::FillTimecodeMediaPacket - !cache.mpCache");
            return false;
        }
        cache.mAllocated = packetSize;
    }
    const int fullBytes = mNumberTimecodeSamplesPerPacket * 8;
    if (!flush) {
        if (size != 8) {
            GXF_ERROR("OmekGxfLib::FillTimecodeMediaPacket - size != 8");
            return false;
        }
        // Space for both fields of an interlaced frame is checked at once, so that a frame is
        // stored whole or not at all.
        if (cache.mFilled + (interlaced ? 16 : 8) > cache.mAllocated) {
            GXF_ERROR("OmekGxfLib::FillTimecodeMediaPacket - mMediaCache[ trackId ].mFilled + size > "
                      "mMediaCache[ trackId ].mAllocated");
            return false;
        }
        std::memcpy(cache.mpCache.get() + cache.mFilled, pInBuffer, 8);
        cache.mFilled += 8;
        ++cache.mInputCount;
        if (interlaced) {
            // The frame's second field: the same sample with the field mark.
            std::memcpy(cache.mpCache.get() + cache.mFilled, pInBuffer, 8);
            // Byte 3 holds BCD digit 3 in its low half, so this flips bit 0x8000 of the time code
            // word and leaves the user bits in the high half alone. ConvertAuxInfoToTimecode sets
            // the same bit for an odd field.
            cache.mpCache[cache.mFilled + 3] ^= 0x08;
            cache.mFilled += 8;
        }
        if (cache.mFilled < fullBytes)
            return true;
    } else if (cache.mFilled == 0) {
        return true;
    }
    if (!buffer.Request(packetSize)) {
        GXF_ERROR("OmekGxfLib::FillTimecodeMediaPacket - !rBuffer.Request( packet_size )");
        return false;
    }
    if (packetSize < 32) {
        GXF_ERROR("OmekGxfLib::FillTimecodeMediaPacket - 32 > packet_size");
        return false;
    }
    const int bytesToWrite = flush ? std::min(cache.mFilled, fullBytes) : fullBytes;
    const int samples = bytesToWrite / 8;
    // Interlaced tracks store one sample per field, progressive ones one per frame that counts as
    // two fields. The second packet of 504 samples therefore starts at field 2 * 504 / 2 = 504 or
    // at field 1008.
    const std::uint32_t firstField = static_cast<std::uint32_t>(static_cast<std::int64_t>(cache.mPacketCounter) *
                                                                mNumberTimecodeSamplesPerPacket / (interlaced ? 2 : 1));
    auto* p = reinterpret_cast<std::uint8_t*>(buffer.data);
    // The whole packet is cleared, not just its head: unused sample slots must read as zero, and
    // the bit map is only ever ORed into.
    std::memset(p, 0, static_cast<std::size_t>(packetSize));
    WritePreamble(p, type, trackId, firstField);
    PutBe16(p + 24, static_cast<std::uint32_t>(samples));
    int wr = 32;
    if (wr + fullBytes + 64 > packetSize) {
        GXF_ERROR("OmekGxfLib::FillTimecodeMediaPacket - wr_ptr + bytes_to_write > packet_size");
        return false;
    }
    cache.mPacketCounter += 2;
    std::memcpy(p + wr, cache.mpCache.get(), static_cast<std::size_t>(bytesToWrite));
    std::memmove(cache.mpCache.get(), cache.mpCache.get() + bytesToWrite,
                 static_cast<std::size_t>(cache.mFilled - bytesToWrite));
    cache.mFilled -= bytesToWrite;
    wr += fullBytes; // slots from N on stay zero
    // One bit per stored sample, the highest bit of each byte first. Ten samples give FF C0 and
    // zeros after that.
    for (int k = 0; k < samples; ++k)
        p[wr + k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
    wr += 64;
    if (!PadTo4(p, packetSize, wr, OMEK_GXF_SOURCE "OmekGxfLib::FillTimecodeMediaPacket - wr_ptr + 1 > packet_size"))
        return false;
    WriteHeader(*this, p, wr);
    *filled = wr;
    return true;
}

// Chooses the decoder by the media type stored in the packet itself, not by the map. Types other
// than time code and ancillary return false without a log line.
bool OmekGxfLib::DecodeMediaPacket(const std::uint8_t* pBuffer, int inSize, std::uint32_t wantedField,
                                   std::uint8_t* pOut, int outSize, int* outFilled)
{
    *outFilled = 0;
    if (!(pBuffer && inSize >= 32)) {
        GXF_ERROR("OmekGxfLib::DecodeMediaPacket - !( pBuffer &&  inSize >= 32 )");
        return false;
    }
    const std::int32_t type = pBuffer[16];
    if (IsTimecodeType(type))
        return DecodeTimecodePacket(pBuffer, inSize, wantedField, pOut, outSize, outFilled);
    if (type == 21)
        return DecodeAncillaryPacket(pBuffer, inSize, wantedField, pOut, outSize, outFilled);
    return false;
}

// Copies out the one 8-byte sample that covers the wanted field. The packet's slot range and first
// field come from its preamble; the number of fields per sample comes from the video track of the
// map, so the map has to be set up beforehand.
bool OmekGxfLib::DecodeTimecodePacket(const std::uint8_t* pInBuffer, int inSize, std::uint32_t wantedField,
                                      std::uint8_t* pOut, int outSize, int* outFilled)
{
    *outFilled = 0;
    if (!(pInBuffer && inSize >= 32)) {
        GXF_ERROR("OmekGxfLib::DecodeTimecodePacket - !(pInBuffer && inSize >= 16 + 16 )");
        return false;
    }
    if (!pOut || outSize < 8) {
        GXF_ERROR("OmekGxfLib::DecodeTimecodePacket - outSize < 8");
        return false;
    }
    const std::int64_t first = GetBe16(pInBuffer + 22);
    const std::int64_t samples = GetBe16(pInBuffer + 24);
    const std::int64_t timeline = GetBe32(pInBuffer + 26);
    // One field per sample is assumed unless the video track has a fields-per-frame item other
    // than 2, in which case a sample spans two fields, as the writer numbers progressive material.
    std::int64_t perSample = 1;
    const auto video = mMap.mTrackDescriptions.find(mVideoTrackId);
    if (mHasVideoTrack && video != mMap.mTrackDescriptions.end()) {
        const auto fields = video->second.mDescriptions.find(MapTrackDescriptionTagFieldsPerFrame);
        if (fields != video->second.mDescriptions.end() && fields->second.mValue != 2)
            perSample = 2;
    }
    const std::int64_t wanted = wantedField;
    // Both limits are slot numbers scaled to fields and shifted by the packet's first field. The
    // values are held in 64 bits, so high field numbers do not wrap in the sums.
    if (!(first * perSample + timeline <= wanted && wanted < samples * perSample + timeline)) {
        GXF_ERROR("OmekGxfLib::DecodeTimecodePacket - Wanted time code is not stored in this packet");
        return false;
    }
    // For two fields per sample, first field 1008 and wanted field 1011, this gives slot 1, copied
    // from bytes 40 to 47. Both fields of a frame lead to the same slot.
    const std::int64_t k = (wanted - timeline) / perSample;
    if (k >= samples * perSample) {
        GXF_ERROR("OmekGxfLib::DecodeTimecodePacket - field_offset >= last_field");
        return false;
    }
    // The preamble's count may promise more than the buffer holds, so the end of the slot is
    // tested against the real size: slot 1 needs 48 bytes.
    if (32 + 8 * (k + 1) > inSize) {
        GXF_ERROR("OmekGxfLib::DecodeTimecodePacket - temp_rptr + sample_size > inSize");
        return false;
    }
    std::memcpy(pOut, pInBuffer + 32 + 8 * k, 8);
    *outFilled = 8;
    return true;
}

bool OmekGxfLib::CreateTimecodeSample(QemCore::Blob& buffer, int* filled, std::uint32_t bcd, std::uint32_t userBits)
{
    *filled = 0;
    if (!buffer.Request(8)) {
        GXF_ERROR("OmekGxfLib::CreateTimecodeSample - !rBuffer.Request( 8 )");
        return false;
    }
    auto* p = reinterpret_cast<std::uint8_t*>(buffer.data);
    // Interleaves the two words digit by digit, lowest first: the time code digit goes to the low
    // half of each byte, the user bits digit to the high half. Time code 0x01020304 with user bits
    // 0x89ABCDEF starts with F4 E0.
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(((bcd >> (4 * i)) & 0xF) | (((userBits >> (4 * i)) & 0xF) << 4));
    *filled = 8;
    return true;
}

bool OmekGxfLib::ConvertTimecodeSample(const std::uint8_t* pBuffer, int size, GxfTimecode* timecode)
{
    if (!(pBuffer && size >= 8)) {
        GXF_ERROR("OmekGxfLib::ConvertTimecodeSample - !(pBuffer && size >= 8)");
        return false;
    }
    GxfTimecode tc;
    // Exact reverse of CreateTimecodeSample. The result is built in a local value, so its other
    // members keep their defaults and the output changes only on success.
    for (int i = 0; i < 8; ++i) {
        tc.mTimecode |= static_cast<std::uint32_t>(pBuffer[i] & 0xF) << (4 * i);
        tc.mUserBits |= static_cast<std::uint32_t>(pBuffer[i] >> 4) << (4 * i);
    }
    *timecode = tc;
    return true;
}

// Turns the BCD word into plain binary bytes: doubled frames, seconds, minutes, and hours with
// flags. 10:20:30 frame 12, the word 0x10203012, gives 24, 30, 20, 10.
bool OmekGxfLib::ConvertTimecodeToAuxInfo(std::uint8_t* pBuffer, int size, std::uint32_t bcd, std::uint32_t userBits,
                                          bool valid)
{
    if (!(pBuffer && size >= 8)) {
        GXF_ERROR("OmekGxfLib::ConvertTimecodeToAuxInfo - !(pBuffer && size >= 8)");
        return false;
    }
    // The masks drop the flag bits that share a digit with the tens. Doubling the frame number
    // leaves bit 0 of the byte clear; ConvertAuxInfoToTimecode reads that bit as the field mark.
    const std::uint32_t frames = ((bcd >> 4) & 0x3) * 10 + (bcd & 0xF);
    pBuffer[0] = static_cast<std::uint8_t>(frames * 2);
    pBuffer[1] = static_cast<std::uint8_t>(((bcd >> 12) & 0x7) * 10 + ((bcd >> 8) & 0xF));
    pBuffer[2] = static_cast<std::uint8_t>(((bcd >> 20) & 0x7) * 10 + ((bcd >> 16) & 0xF));
    std::uint32_t hours = ((bcd >> 28) & 0x3) * 10 + ((bcd >> 24) & 0xF);
    // Hours up to 23 need five bits, so the flags can be added above them without touching the
    // number: 0x20 drop frame, 0x40 bit 0x80 of the time code word, 0x80 not valid.
    if (bcd & 0x80)
        hours += 0x40;
    if (!valid)
        hours += 0x80;
    if (OmekIo::IsDropFrameTc(static_cast<int>(bcd)))
        hours += 0x20;
    pBuffer[3] = static_cast<std::uint8_t>(hours);
    std::memcpy(pBuffer + 4, &userBits, 4);
    return true;
}

// Reverse of ConvertTimecodeToAuxInfo. A record marked as not valid is still converted and returns
// true; callers must look at the separate valid output.
bool OmekGxfLib::ConvertAuxInfoToTimecode(const std::uint8_t* pBuffer, int size, GxfTimecode* timecode, bool* valid)
{
    if (!(pBuffer && size >= 8)) {
        GXF_ERROR("OmekGxfLib::ConvertAuxInfoToTimecode - !(pBuffer && size >= 8)");
        return false;
    }
    *valid = (pBuffer[3] & 0x80) == 0;
    // The byte is frames * 2 plus the field, so 20 steps make ten frames. A value of 59 gives
    // units 19 / 2 = 9 and tens 2, which is frame 29, and its odd bit sets 0x8000 further down.
    const std::uint32_t unitsFrames = (pBuffer[0] % 20) / 2;
    const std::uint32_t tensFrames = (pBuffer[0] / 20) & 0x3;
    const std::uint32_t seconds = pBuffer[1];
    const std::uint32_t minutes = pBuffer[2];
    const std::uint32_t hours = pBuffer[3] & 0x1F;
    std::uint32_t bcd = unitsFrames | tensFrames << 4;
    if (pBuffer[3] & 0x20)
        bcd |= 0x40;
    if (pBuffer[3] & 0x40)
        bcd |= 0x80;
    // Each binary number is split into tens and units in neighbouring digits: 30 seconds become
    // 0x3000, 20 minutes 0x200000.
    bcd |= (seconds % 10) << 8 | (seconds / 10) << 12;
    bcd |= (minutes % 10) << 16 | (minutes / 10) << 20;
    bcd |= (hours % 10) << 24 | (hours / 10) << 28;
    if (pBuffer[0] & 1)
        bcd |= 0x8000;
    GxfTimecode tc;
    tc.mTimecode = bcd;
    tc.mUserBits = GetLe32(pBuffer + 4);
    *timecode = tc;
    return true;
}
