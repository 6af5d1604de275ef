#include "omek/codec/OmekGopHandler.h"

#include "omek/codec/OmekCodecLog.h"
#include "platform/mxflib/Mpeg2Picture.h"
#include "platform/os/AlignedMemory.h"
#include "qemcore/Blob.h"

#include <cstdlib>
#include <cstring>

#define GOP_LOG(text) \
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_GOP_SOURCE "Omek::Mpeg::GOPHandler - " text)

namespace Omek {
namespace Mpeg {

namespace {
// Marks target_temporal_reference_ as not known yet; temporal references have 10 bits (0 to 1023),
// so no picture can match it.
const int kNoTarget = 0x7FFFFFFF;
}

GOPHandler::GOPHandler()
{
    const int sector = QemCore::Blob::PageSize();
    store_ = static_cast<std::uint8_t*>(
        qemos::AllocateAligned(kFrameStoreSize, static_cast<std::size_t>(sector), nullptr));
    if (!store_)
        GOP_LOG("GOPHandler(): frame store not allocated");
}

GOPHandler::~GOPHandler()
{
    std::free(store_);
}

// Drops the request and the stored pictures but keeps the allocated store. With display_frame_
// back at -1 the next BeginDisplayFrame cannot continue and starts afresh.
void GOPHandler::ClearState()
{
    storage_layout_.clear();
    store_free_ = kFrameStoreSize;
    closed_gop_ = broken_link_ = false;
    frame_needed_ = next_stored_frame_ = display_frame_ = transmission_frame_to_handle_ = -1;
    target_temporal_reference_ = kNoTarget;
    previous_display_frame_ = gop_start_frame_ = last_fed_frame_ = -1;
    previous_gop_reached_ = false;
    sequential_ = false;
    delivered_temporal_reference_ = continued_temporal_reference_ = -1;
    gop_starts_fed_.clear();
}

void GOPHandler::NoteGopStartFed(int t, const std::uint8_t* data, int n)
{
    int cursor = 0, gop = -1;
    if (!data || !FindStartCode(0x1B8, data, n, &cursor, &gop))
        return;
    // Keeps the list ascending and free of duplicates, which the removal from the front in
    // ContinuedTemporalReference relies on.
    if (gop_starts_fed_.empty() || gop_starts_fed_.back() < t)
        gop_starts_fed_.push_back(t);
}

// With GOP starts 12 and 24 noted, display frame 12 expects 0; frame 13, continuing from a picture
// with reference 0, expects 1. Starts before the display frame are dropped on the way.
int GOPHandler::ContinuedTemporalReference()
{
    while (!gop_starts_fed_.empty() && gop_starts_fed_.front() < display_frame_)
        gop_starts_fed_.erase(gop_starts_fed_.begin());
    const bool gopStart = !gop_starts_fed_.empty() && gop_starts_fed_.front() == display_frame_;
    return gopStart ? 0 : continued_temporal_reference_ + 1;
}

void GOPHandler::SetLastFedFrame(int displayFrame, int transmissionFrame)
{
    // A report for another display frame than the current one is ignored, so it cannot make the
    // next request continue from the wrong place.
    if (displayFrame == display_frame_)
        last_fed_frame_ = transmissionFrame;
}

GopStep GOPHandler::BeginDisplayFrame(int d)
{
    if (d < 0)
        return GopStep::Fail();
    previous_display_frame_ = display_frame_;
    display_frame_ = d;
    // Only a request whose picture was delivered can be continued: the last
    // fed frame is set again when this request delivers its picture, so
    // after a failed request (a stored frame that did not read or decode)
    // the next one starts afresh from its GOP instead of taking the next
    // picture the decoder holds, which belongs to another frame.
    const int lastFed = last_fed_frame_;
    last_fed_frame_ = -1;
    const int delivered = delivered_temporal_reference_;
    delivered_temporal_reference_ = -1;
    // Continuing needs the directly following display frame. If frame 5 was delivered with frame 7
    // fed last, a request for 6 goes on with feeding frame 8 and leaves the store alone.
    if (previous_display_frame_ >= 0 && lastFed > 0 && delivered >= 0 && d == previous_display_frame_ + 1) {
        // The decoder gives its pictures in display order: the next one is
        // this frame's (checked by ContinuedTemporalReference once it comes).
        continued_temporal_reference_ = delivered;
        next_stored_frame_ = transmission_frame_to_handle_ = lastFed + 1;
        sequential_ = true;
        return GopStep{GopStep::DecodeFromFile, lastFed + 1};
    }
    sequential_ = false;
    continued_temporal_reference_ = -1;
    gop_starts_fed_.clear();
    // An empty store has its free mark at the end, because pictures are put in from the back.
    store_free_ = kFrameStoreSize;
    storage_layout_.clear();
    next_stored_frame_ = transmission_frame_to_handle_ = gop_start_frame_ = -1;
    target_temporal_reference_ = kNoTarget;
    previous_gop_reached_ = false;
    frame_needed_ = d;
    return GopStep{GopStep::ReadFrame, d};
}

// Takes the one frame asked for by the last ReadFrame step. The search runs backwards from the
// display frame to its GOP start, then either forwards to the display picture or further back into
// the previous GOP.
GopStep GOPHandler::PutFrameToStore(int t, const std::uint8_t* data, int n)
{
    if (frame_needed_ < 0 || t != frame_needed_) {
        GOP_LOG("PutFrameToStore(): frame_needed_ < 0 || transmission_frame != frame_needed_");
        return GopStep::Fail();
    }
    if (!data || n <= 0) {
        GOP_LOG("PutFrameToStore(): !pBuffer || filled <= 0");
        return GopStep::Fail();
    }
    FrameInfo info;
    if (!ParseFrame(t, data, n, &info) || !info.IsValid()) {
        GOP_LOG("PutFrameToStore(): !ParseFrame() || !frame_info.IsValid()");
        return GopStep::Fail();
    }
    bool closed = false, broken = false;
    if (info.gop_offset >= 0 && !ParseGOP(t, data + info.gop_offset, n - info.gop_offset, &closed, &broken)) {
        GOP_LOG("PutFrameToStore(): !ParseGOP()");
        return GopStep::Fail();
    }
    if (info.picture_type == 4) {
        GOP_LOG("PutFrameToStore(): ERROR - D-Frames could not be handled!!!");
        return GopStep::Fail();
    }
    // Reached once the GOP start is known. While the previous GOP is being read the match is
    // skipped, since temporal references start again in each GOP and an unrelated picture could
    // carry the same number.
    if (target_temporal_reference_ != kNoTarget) {
        if (!previous_gop_reached_ && info.temporal_reference == target_temporal_reference_) {
            transmission_frame_to_handle_ = t;
            return HandleDisplayFrame(t, data, n, info);
        }
        // Forward search: a picture that is not the wanted one is passed over without being
        // stored.
        if (t > display_frame_) {
            ++frame_needed_;
            return GopStep{GopStep::ReadFrame, frame_needed_};
        }
    }
    const bool store = info.picture_type == 1 || info.picture_type == 2 || storage_layout_.empty() ||
                       storage_layout_.front().picture_type == 3;
    if (store) {
        if (!store_ || store_free_ < n) {
            GOP_LOG("PutFrameToStore(): ERROR - Not enough size left to store current frame!!!");
            return GopStep::Fail();
        }
        // Pictures are read backwards and stored from the end down, so store and list both end up
        // in transmission order. store_free_ is at once the bytes left and the offset of the first
        // picture: after one picture of 300000 bytes it is 8388608 - 300000 = 8088608.
        store_free_ -= n;
        std::memcpy(store_ + store_free_, data, static_cast<std::size_t>(n));
        storage_layout_.push_front(info);
    }
    if (info.picture_type != 1 || (info.gop_offset < 0 && gop_start_frame_ == -1)) {
        --frame_needed_;
        if (frame_needed_ < 0) {
            GOP_LOG("PutFrameToStore(): ERROR - frame 0 reached but no key frame found!");
            return GopStep::Fail();
        }
        return GopStep{GopStep::ReadFrame, frame_needed_};
    }
    if (gop_start_frame_ == -1) {
        closed_gop_ = closed;
        broken_link_ = broken;
        gop_start_frame_ = frame_needed_;
        // The first displayed picture of a GOP has the number of the GOP's first coded frame:
        // display frame 14 in a GOP starting at 12 has temporal reference 2.
        target_temporal_reference_ = display_frame_ - gop_start_frame_;
        int offset = store_free_;
        for (const FrameInfo& stored : storage_layout_) {
            if (stored.temporal_reference == target_temporal_reference_)
                return HandleDisplayFrame(t, store_ + offset, stored.size, stored);
            offset += stored.size;
        }
        // Not among the frames up to the display number, so the picture is coded later, as B
        // pictures are. In coded order I0 P3 B1 B2, display frame 2 is coded frame 3.
        frame_needed_ = display_frame_ + 1;
        return GopStep{GopStep::ReadFrame, display_frame_ + 1};
    }
    next_stored_frame_ = t;
    return GopStep{GopStep::DecodeStored, t};
}

GopStep GOPHandler::HandleDisplayFrame(int t, const std::uint8_t* data, int n, const FrameInfo& info)
{
    frame_needed_ = -1;
    if (!data || n == 0) {
        GOP_LOG("HandleDisplayFrame(): !pBuffer || 0 == filled");
        return GopStep::Fail();
    }
    if (storage_layout_.empty()) {
        GOP_LOG("HandleDisplayFrame(): storage_layout_.empty()");
        return GopStep::Fail();
    }
    if (info.picture_type != 3 || closed_gop_) {
        next_stored_frame_ = storage_layout_.front().transmission_frame;
        if (transmission_frame_to_handle_ == -1)
            transmission_frame_to_handle_ = next_stored_frame_;
        return GopStep{GopStep::DecodeStored, next_stored_frame_};
    }
    // A P picture coded ahead of this B picture means both of its references lie in this GOP.
    // Without one it leans on the last reference of the previous GOP, which must then be read as
    // well.
    for (const FrameInfo& stored : storage_layout_) {
        if (stored.picture_type == 2 && stored.transmission_frame < t) {
            next_stored_frame_ = storage_layout_.front().transmission_frame;
            return GopStep{GopStep::DecodeStored, next_stored_frame_};
        }
    }
    frame_needed_ = storage_layout_.front().transmission_frame - 1;
    if (frame_needed_ < 0) {
        GOP_LOG("HandleDisplayFrame(): ERROR - frame 0 reached, no previous GOP exists!");
        return GopStep::Fail();
    }
    previous_gop_reached_ = true;
    return GopStep{GopStep::ReadFrame, frame_needed_};
}

// The data pointer leads into the store and is not a copy; it holds until a later request stores
// over it. Without a match the outputs stay cleared.
GopStep GOPHandler::GetStoredFrame(int t, const std::uint8_t** data, int* size, FrameInfo* info)
{
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
    if (info)
        info->Clear();
    if (t != next_stored_frame_)
        return GopStep::Fail();
    int offset = store_free_;
    bool met = false;
    for (const FrameInfo& stored : storage_layout_) {
        if (stored.transmission_frame < t) {
            // Skipped pictures still count towards the offset, because positions in the store
            // follow from the sizes alone.
            offset += stored.size;
            continue;
        }
        if (stored.transmission_frame == t) {
            if (data)
                *data = store_ + offset;
            if (size)
                *size = stored.size;
            if (info)
                *info = stored;
            met = true;
            offset += stored.size;
            if (t == transmission_frame_to_handle_)
                return GopStep{GopStep::Done, t};
            continue;
        }
        if (!met) {
            GOP_LOG("GetStoredFrame(): ERROR - frame not found!");
            return GopStep::Fail();
        }
        // The next step goes to a reference picture or to the frame to handle; other stored B
        // pictures are not needed for decoding and are stepped over.
        if (stored.picture_type == 1 || stored.picture_type == 2 ||
            stored.transmission_frame == transmission_frame_to_handle_) {
            next_stored_frame_ = stored.transmission_frame;
            return GopStep{GopStep::DecodeStored, stored.transmission_frame};
        }
        offset += stored.size;
    }
    if (met) {
        // No stored picture is left to decode, so the display picture itself comes from the file.
        frame_needed_ = next_stored_frame_ = -1;
        return GopStep{GopStep::DecodeFromFile, transmission_frame_to_handle_};
    }
    GOP_LOG("GetStoredFrame(): ERROR - frame not found!");
    return GopStep::Fail();
}

bool GOPHandler::FindStartCode(std::uint32_t wanted, const std::uint8_t* data, int n, int* cursor, int* offset)
{
    if (!data || !cursor)
        return false;
    int& c = *cursor;
    // Reads relative to the cursor and gives 0 outside the data, so a truncated header cannot
    // cause a read beyond n.
    const auto byteAt = [&](int i) -> int { return c + i < n && c + i >= 0 ? data[c + i] : 0; };
    const auto bitAt = [&](int bit) -> int { return (byteAt(bit / 8) >> (7 - bit % 8)) & 1; };
    const auto scanToNext = [&](int from, bool pictureOrSystem) {
        // to the next start code (pictureOrSystem: a picture start code or one of 0xB0..0xBF)
        int i = from;
        for (; i + 3 < n; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                const int v = data[i + 3];
                if (!pictureOrSystem || v == 0x00 || (v >= 0xB0 && v <= 0xBF))
                    return i;
            }
        }
        return n;
    };
    bool first = true;
    for (;;) {
        c = scanToNext(c < 0 ? 0 : c, false);
        if (c + 3 >= n)
            return false;
        const std::uint32_t code = 0x100u | data[c + 3];
        if (code == wanted) {
            if (offset)
                *offset = c;
            return true;
        }
        int skip = 0;
        // A sequence header has 12 bytes plus 64 for each matrix it carries. The second matrix
        // flag is the last bit before that matrix: in byte 75 (11 + 64) when the first is present,
        // else in byte 11.
        if (code == 0x1B3 && first) {
            skip = 12;
            if (byteAt(11) & 0x02) {
                skip += 64;
                if (byteAt(75) & 0x01)
                    skip += 64;
            } else if (byteAt(11) & 0x01) {
                skip += 64;
            }
        } else if (code == 0x1B5 || code == 0x1B2) {
            const int id = byteAt(4) >> 4;
            if (code == 0x1B5 && id == 1) {
                skip = 10;
            } else if (code == 0x1B5 && id == 2) {
                skip = (byteAt(4) & 0x01) ? 12 : 9;
            } else if (code == 0x1B5 && id == 3) {
                // Behind 32 bits of start code and 4 of identifier come four flags, each followed
                // by 512 bits when set. Two matrices make 5 + 2 * 64 = 133 bytes.
                int bit = 36, matrices = 0;
                for (int k = 0; k < 4; ++k) {
                    if (bitAt(bit)) {
                        ++matrices;
                        bit += 1 + 512;
                    } else {
                        bit += 1;
                    }
                }
                skip = 5 + 64 * matrices;
            } else if (code == 0x1B5 && id == 4) {
                skip = 15;
            } else if (code == 0x1B5 && id == 5) {
                const int mode = (byteAt(4) >> 2) & 3;
                skip = mode == 1 ? 12 : (mode == 3 ? 7 : 6);
            } else {
                c = scanToNext(c + 4, true);
                first = false;
                continue;
            }
        } else if (code == 0x1B8) {
            skip = 8;
        } else {
            // Something else, such as a picture start code in a search for a GOP header, ends the
            // search with the cursor on it.
            return false;
        }
        first = false;
        c += skip;
    }
}

bool GOPHandler::ParseFrame(int t, const std::uint8_t* data, int n, FrameInfo* info)
{
    if (!data || n <= 0 || !info)
        return false;
    // Each header is looked for from where the one before it was found (or,
    // when it is missing, from where its search began): a GOP header need
    // not follow a sequence header in its frame, as in the MPEG-2 streams
    // of GStreamer's mpeg2enc, which repeat no sequence header.
    int cursor = 0, sequence = -1, gop = -1, picture = -1;
    if (!FindStartCode(0x1B3, data, n, &cursor, &sequence)) {
        sequence = -1;
        // The failed search may have run past a GOP header up to the picture; without going back,
        // that GOP header would be missed.
        cursor = 0;
    }
    const int gopFrom = cursor;
    if (!FindStartCode(0x1B8, data, n, &cursor, &gop)) {
        gop = -1;
        cursor = gopFrom;
    }
    mxflib::Mpeg2Picture header;
    if (!FindStartCode(0x100, data, n, &cursor, &picture) ||
        !mxflib::ReadMpeg2Picture(data + picture, static_cast<std::size_t>(n - picture), &header))
        return false;
    info->transmission_frame = t;
    info->temporal_reference = header.temporalReference;
    info->picture_offset = picture;
    info->gop_offset = gop;
    info->sequence_offset = sequence;
    info->size = n;
    const int type = header.codingType;
    // Another coding type becomes 0, which IsValid refuses and PutFrameToStore turns into a failed
    // step.
    info->picture_type = type >= 1 && type <= 4 ? type : 0;
    return true;
}

bool GOPHandler::ParseGOP(int t, const std::uint8_t* data, int n, bool* closedGop, bool* brokenLink)
{
    int cursor = 0, offset = -1;
    if (!FindStartCode(0x1B8, data, n, &cursor, &offset) || n - offset < 8)
        return false;
    // The flags follow the 32-bit start code and 25-bit time code, in byte 7. Frame 0 counts as
    // closed whatever its flag says, as no GOP precedes it.
    if (closedGop)
        *closedGop = (data[offset + 7] & 0x40) != 0 || t == 0;
    if (brokenLink)
        *brokenLink = (data[offset + 7] & 0x20) != 0;
    return true;
}

}  // namespace Mpeg
}  // namespace Omek
