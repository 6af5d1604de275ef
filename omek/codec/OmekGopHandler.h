// Omek::Mpeg::GOPHandler: the bookkeeping of delivering any display frame of
// a long-GOP MPEG-2 video track whose coded pictures a frame reader returns
// in stored (transmission) order. It works out which coded pictures the
// requested display frame needs, keeps them in an 8 MiB frame store and tells
// its caller, step by step, what to read and what to decode. It reads the
// MPEG-2 sequence, GOP and picture headers itself. mcmpeg::GOPHandler
// (McGopHandler.h) drives it with the reader and the decoder.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

namespace Omek {
namespace Mpeg {

// The description of one stored picture.
struct FrameInfo {
    int transmission_frame = -1;
    int temporal_reference = -1;
    int picture_offset = -1;   // offset of the picture start code; -1 none
    int gop_offset = -1;       // offset of a GOP header; -1 none
    int sequence_offset = -1;  // offset of a sequence header; -1 none
    int size = -1;             // bytes of the frame's data
    int picture_type = 0;      // 1 I, 2 P, 3 B, 4 D; 0 not valid

    bool IsValid() const { return picture_type != 0; }
    void Clear() { *this = FrameInfo{}; }
};

// What to do next: a step and its frame.
struct GopStep {
    enum Code { Failed = 0, ReadFrame = 1, DecodeStored = 2, DecodeFromFile = 3, Done = 4 };
    int step = Failed;
    int frame = -1;
    static GopStep Fail() { return GopStep{Failed, -1}; }
};
// The frame of a Done step once the picture has been delivered.
constexpr int kPictureDelivered = -42;

class GOPHandler {
public:
    static constexpr int kFrameStoreSize = 0x800000;

    GOPHandler();
    virtual ~GOPHandler();
    GOPHandler(const GOPHandler&) = delete;
    GOPHandler& operator=(const GOPHandler&) = delete;

    // The last transmission frame to decode for the display frame; -1 before
    // the handler is first used.
    int TransmissionFrameToHandle() const { return transmission_frame_to_handle_; }

    GopStep BeginDisplayFrame(int displayFrame);
    GopStep PutFrameToStore(int transmissionFrame, const std::uint8_t* data, int bytes);
    GopStep GetStoredFrame(int transmissionFrame, const std::uint8_t** data, int* size, FrameInfo* info = nullptr);
    GopStep HandleDisplayFrame(int transmissionFrame, const std::uint8_t* data, int bytes, const FrameInfo& info);
    void ClearState();
    void SetLastFedFrame(int displayFrame, int transmissionFrame);

    // Header parsers (false when not found).
    static bool ParseFrame(int transmissionFrame, const std::uint8_t* data, int bytes, FrameInfo* info);
    static bool ParseGOP(int transmissionFrame, const std::uint8_t* data, int bytes, bool* closedGop,
                         bool* brokenLink);
    // Moves cursor to the next start code; true when it is wanted (offset
    // set). Before it only the headers that may precede it are skipped.
    static bool FindStartCode(std::uint32_t wanted, const std::uint8_t* data, int bytes, int* cursor, int* offset);

    bool StoreAllocated() const { return store_ != nullptr; }

protected:
    std::uint8_t* store_ = nullptr;
    std::list<FrameInfo> storage_layout_;
    int store_free_ = kFrameStoreSize;
    bool closed_gop_ = false;
    bool broken_link_ = false;
    int frame_needed_ = -1;
    int next_stored_frame_ = -1;
    int display_frame_ = -1;
    int transmission_frame_to_handle_ = -1;
    int target_temporal_reference_ = 0x7FFFFFFF;
    int previous_display_frame_ = -1;
    int gop_start_frame_ = -1;
    int last_fed_frame_ = -1;
    bool previous_gop_reached_ = false;
    bool sequential_ = false;  // the request continues the previous one
    // A continued request checks the picture it takes out: the temporal
    // reference of the picture delivered last (-1 none), that of the
    // picture the request continues from, and the frames fed since the
    // last reset that begin a GOP (whose first picture in display order is
    // the frame of the same number, temporal reference 0).
    int delivered_temporal_reference_ = -1;
    int continued_temporal_reference_ = -1;
    std::vector<int> gop_starts_fed_;

    // Notes a frame about to be fed to the decoder when its data holds a
    // GOP header.
    void NoteGopStartFed(int transmissionFrame, const std::uint8_t* data, int bytes);
    // The temporal reference the picture of a continued request carries: 0
    // when the requested frame begins a GOP, else one past the picture
    // delivered last. A frame is noted before the decoder sees any of it,
    // so a picture that leaves the decoder as soon as it is decoded (low
    // delay, intra-only streams) is checked against its own frame's header.
    int ContinuedTemporalReference();
};

}  // namespace Mpeg
}  // namespace Omek
