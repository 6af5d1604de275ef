#include "omek/codec/McGopHandler.h"

#include "omek/codec/OmekCodecLog.h"
#include "omek/codec/OmekVbi.h"

#include <cmath>
#include <cstring>

#define MC_GOP_LOG(text) GlobalOmekLog.Log(OmekLogError, __LINE__, "mcmpeg::GOPHandler - " text)

namespace mcmpeg {

using Omek::Mpeg::GopStep;
using Omek::Mpeg::kPictureDelivered;

GOPHandler::~GOPHandler()
{
    decoder_.Close();
    delete mpVbi;
}

bool GOPHandler::Init(int pixel, int x, int y, bool extractVbi, bool upScaling, bool change486FieldOrder)
{
    delete mpVbi;
    mpVbi = nullptr;
    if (extractVbi || upScaling) {
        if (!upScaling) {
            MC_GOP_LOG("Init(): extractVbi && !do480to486UpScaling");
            return false;
        }
        if (y != 480) {
            MC_GOP_LOG("Init(): do480to486UpScaling && y != 480");
            return false;
        }
        mpVbi = OmekVbi::New(pixel, x, 486, change486FieldOrder, 1);
        if (!mpVbi)
            MC_GOP_LOG("Init(): !OmekVbi::New( pixel, x, 486, change486FieldOrder )");
    }
    ClearState();
    decoder_.Reopen();
    header_due_ = true;
    working_storage_.size = 0;
    if (!working_storage_.Request(WORKING_STORAGE_SIZE)) {
        MC_GOP_LOG("Init(): !working_storage_.Request( WORKING_STORAGE_SIZE )");
        return false;
    }
    working_storage_.size = 0;
    if (!decoder_.Open(pixel, x, y)) {
        MC_GOP_LOG("Init(): !decoder_.Open( pixel, x, y )");
        return false;
    }
    return true;
}

void GOPHandler::SwitchDecoder()
{
    decoder_.fetch_pic_params_ = true;
    decoder_.is_lazy_get_frame_enabled_ = true;
    decoder_.stop_after_picture_ = true;
}

bool GOPHandler::DecodeFrame(Omek::FrameReaderI& reader, int d, std::uint8_t* pOut, int allocated, int* written,
                             int topLines)
{
    GlobalOmekLog.Log(OmekLogError, d, "mcmpeg::GOPHandler - display_frame:");
    if (written)
        *written = 0;
    if (!pOut || allocated <= 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_MC_GOP_SOURCE "mcmpeg::GOPHandler - DecodeFrame(): !pOut || 0 >= allocated");
        return false;
    }
    out_ = pOut;
    allocated_ = allocated;
    decoder_.top_lines_ = topLines;
    int local = 0;
    written_ = written ? written : &local;
    GopStep step = BeginDisplayFrame(d);
    if (step.step == GopStep::Failed) {
        GlobalOmekLog.Log(OmekLogTrace, d, "mcmpeg::GOPHandler - DecodeFrame(): Cannot handle display_frame:");
        return false;
    }
    if (step.step == GopStep::ReadFrame) {
        decoder_.Reopen();
        header_due_ = true;
        if (!working_storage_.Request(WORKING_STORAGE_SIZE)) {
            MC_GOP_LOG("DecodeFrame(): !working_storage_.Request( WORKING_STORAGE_SIZE )");
            return false;
        }
        step = SupplyFrames(reader, step.frame);
        // None of the frames read carries a sequence header and none was met
        // before (a jump into a fresh clip whose stream has one in its first
        // GOP only): the stream's first frame starts with it.
        if (step.step != GopStep::Failed && sequence_header_.empty()) {
            const int n = reader.ReadFrame(0, working_storage_.data, WORKING_STORAGE_SIZE);
            if (n <= 0 || !NoteSequenceHeader(reinterpret_cast<const std::uint8_t*>(working_storage_.data), n))
                MC_GOP_LOG("DecodeFrame(): the GOP carries no sequence header, and the stream's first frame "
                           "gives none");
        }
        working_storage_.size = 0;
    }
    if (step.step == GopStep::DecodeStored || step.step == GopStep::Done) {
        working_storage_.size = 0;
        step = DecodeFromCache(step.frame);
    }
    if (step.step == GopStep::DecodeFromFile) {
        if (working_storage_.size > 0) {
            step = DecodeRemaining(step.frame);
            if (step.step == GopStep::DecodeFromFile)
                step = DecodeFromFile(reader, step.frame);
        } else {
            step = DecodeFromFile(reader, step.frame);
        }
    }
    if (step.step != GopStep::Done || step.frame != kPictureDelivered)
        return false;
    if (mpVbi && !mpVbi->InsertVbiIntoRaw(pOut, allocated, vbi_line_width_, d, written_)) {
        MC_GOP_LOG("DecodeFrame(): mpVbi->InsertVbiIntoRaw() failed");
        return false;
    }
    return true;
}

GopStep GOPHandler::SupplyFrames(Omek::FrameReaderI& reader, int frame)
{
    GopStep step{GopStep::ReadFrame, frame};
    while (step.step == GopStep::ReadFrame) {
        const int n = reader.ReadFrame(step.frame, working_storage_.data, WORKING_STORAGE_SIZE);
        if (n <= 0) {
            MC_GOP_LOG("SupplyFrames(): ReadFrame failed!");
            return GopStep::Fail();
        }
        const auto* data = reinterpret_cast<const std::uint8_t*>(working_storage_.data);
        if (mpVbi && !mpVbi->ExtractVbiLinesFromMpegUserdata(data, n, step.frame))
            MC_GOP_LOG("AnalyzeFrames(): mpVbi->ExtractVbiLinesFromMpegUserdata() failed");
        NoteSequenceHeader(data, n);
        step = PutFrameToStore(step.frame, data, n);
        if (step.step == GopStep::Failed) {
            MC_GOP_LOG("SupplyFrames(): PutFrameToStore failed!");
            break;
        }
    }
    return step;
}

GopStep GOPHandler::DecodeFromCache(int t)
{
    SwitchDecoder();
    for (;;) {
        const std::uint8_t* data = nullptr;
        int size = 0;
        const GopStep step = GetStoredFrame(t, &data, &size);
        if (step.step == GopStep::Failed || !data) {
            MC_GOP_LOG("DecodeFromCache(): GetStoredFrame() failed!");
            return GopStep::Fail();
        }
        NoteGopStartFed(t, data, size);
        const int r = Feed(t, data, size);
        if (r < 0)
            return GopStep::Fail();
        if (r > 0)
            return GopStep{GopStep::Done, kPictureDelivered};
        if (step.step == GopStep::Done)
            return GopStep{GopStep::DecodeFromFile, step.frame + 1};
        if (step.step == GopStep::DecodeStored) {
            t = step.frame;
            continue;
        }
        return step;
    }
}

GopStep GOPHandler::DecodeRemaining(int t)
{
    SwitchDecoder();
    const int r = SingleDecodeLoop(t - 1, reinterpret_cast<const std::uint8_t*>(working_storage_.data),
                                   working_storage_.size);
    if (r < 0)
        return GopStep::Fail();
    if (r == 0)
        return GopStep{GopStep::DecodeFromFile, t};
    return GopStep{GopStep::Done, kPictureDelivered};
}

GopStep GOPHandler::DecodeFromFile(Omek::FrameReaderI& reader, int t)
{
    SwitchDecoder();
    const std::int64_t total = reader.GetFrameCount();
    for (int fed = 0; fed < 101; ++fed, ++t) {
        const std::uint8_t* data = nullptr;
        int n = 0;
        if (t < total) {
            n = working_storage_.Request(WORKING_STORAGE_SIZE)
                    ? reader.ReadFrame(t, working_storage_.data, WORKING_STORAGE_SIZE)
                    : 0;
            if (n <= 0) {
                MC_GOP_LOG("DecodeFromFile(): ReadFrame failed!");
                return GopStep::Fail();
            }
            data = reinterpret_cast<const std::uint8_t*>(working_storage_.data);
            if (mpVbi && !mpVbi->ExtractVbiLinesFromMpegUserdata(data, n, t))
                MC_GOP_LOG("DecodeFromFile(): mpVbi->ExtractVbiLinesFromMpegUserdata() failed");
            NoteGopStartFed(t, data, n);
        }
        working_storage_.size = 0;
        const int r = Feed(t, data, n);
        if (r < 0)
            return GopStep::Fail();
        if (r > 0)
            return GopStep{GopStep::Done, kPictureDelivered};
    }
    MC_GOP_LOG("DecodeFromFile(): possible infinite loop detected! ERROR!");
    return GopStep::Fail();
}

bool GOPHandler::NoteSequenceHeader(const std::uint8_t* data, int n)
{
    // The headers stand in front of the picture: the scan ends at the first
    // picture start code.
    int start = -1;
    for (int i = 0; data && i + 3 < n; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const int code = data[i + 3];
        if (start < 0 && code == 0xB3) {
            start = i;
        } else if (start >= 0 && (code == 0xB8 || code == 0x00 || code == 0xB3 || code == 0xB7)) {
            sequence_header_.assign(data + start, data + i);
            return true;
        } else if (code == 0x00) {
            return false;
        }
        i += 3;
    }
    return false;
}

int GOPHandler::Feed(int current, const std::uint8_t* data, int n)
{
    const bool carries = NoteSequenceHeader(data, n);
    if (!header_due_ || !data)
        return SingleDecodeLoop(current, data, n);
    header_due_ = false;
    if (carries || sequence_header_.empty())
        return SingleDecodeLoop(current, data, n);
    const int header = static_cast<int>(sequence_header_.size());
    if (n > WORKING_STORAGE_SIZE || !feed_.Request(header + n)) {
        MC_GOP_LOG("Feed(): !feed_.Request( sequence header + frame )");
        return -1;
    }
    GlobalOmekLog.Logf(OmekLogTrace, current,
                       "mcmpeg::GOPHandler - Feed(): the frame carries no sequence header: the stream's (%d bytes) "
                       "is put in front of it",
                       header);
    auto* out = reinterpret_cast<std::uint8_t*>(feed_.data);
    std::memcpy(out, sequence_header_.data(), sequence_header_.size());
    std::memcpy(out + header, data, static_cast<std::size_t>(n));
    return SingleDecodeLoop(current, out, header + n);
}

int GOPHandler::SingleDecodeLoop(int current, const std::uint8_t* data, int n)
{
    int remaining = n;
    for (;;) {
        *written_ = 0;
        if (!decoder_.DecodeImage(out_, allocated_, written_, data ? data + (n - remaining) : nullptr, remaining)) {
            MC_GOP_LOG("SingleDecodeLoop(): DecodeImage() failed!");
            return -1;
        }
        const int tr = decoder_.GetTemporalReference();
        remaining = decoder_.remaining_bytes_;
        if (!(*written_ > 0 || decoder_.picture_pending_)) {
            if (remaining > 0)
                continue;
            return 0;
        }
        if (remaining == n)
            ++current;
        // A request that continues the previous one takes the first picture
        // out; any other takes the picture with the target's temporal
        // reference once the frame that holds it has been fed (an earlier
        // picture of the previous GOP can carry the same temporal reference).
        const bool wanted = sequential_ || (current >= transmission_frame_to_handle_ &&
                                            tr == target_temporal_reference_);
        if (!wanted) {
            if (remaining > 0)
                continue;
            return 0;
        }
        // The picture a continued request takes out must be its frame's: a
        // stored frame that gave no picture leaves the next frame's picture
        // first in line.
        if (sequential_) {
            const int expected = ContinuedTemporalReference();
            if (tr != expected) {
                GlobalOmekLog.Logf(OmekLogError, display_frame_,
                                   "mcmpeg::GOPHandler - SingleDecodeLoop(): the next picture has temporal reference "
                                   "%d, display frame %d needs %d: not delivered",
                                   tr, display_frame_, expected);
                return -1;
            }
        }
        delivered_temporal_reference_ = tr;
        if (remaining == n)
            --current;
        SetLastFedFrame(display_frame_, current);
        if (remaining > 0) {
            if (remaining > WORKING_STORAGE_SIZE || !working_storage_.Request(WORKING_STORAGE_SIZE)) {
                MC_GOP_LOG("SingleDecodeLoop(): saving remaining bytes failed, could break decoding of next frame!");
            } else {
                std::memmove(working_storage_.data, data + (n - remaining), static_cast<std::size_t>(remaining));
                working_storage_.size = remaining;
            }
        }
        if (decoder_.is_lazy_get_frame_enabled_ && !decoder_.LazyGetImage(out_, allocated_, written_)) {
            MC_GOP_LOG("SingleDecodeLoop(): decoder_.LazyGetImage() failed!");
            return -1;
        }
        return 1;
    }
}

}  // namespace mcmpeg

int GetPictureDataLength(const std::uint8_t* data, int n)
{
    if (!data || n <= 3)
        return n;
    bool slice = false;
    for (int i = 0; i + 3 < n; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const int c = data[i + 3];
        if (c >= 0x01 && c <= 0xAF)
            slice = true;
        else if (slice && (c == 0x00 || c >= 0xB0))
            return i;
    }
    return n;
}

void frameToUnitRange(std::int64_t n, std::int64_t* first, std::int64_t* count, double numerator, double denominator,
                      std::int64_t total)
{
    const double u = numerator / denominator;
    const std::int64_t f = static_cast<std::int64_t>(u * static_cast<double>(n) + 0.5);
    std::int64_t c = static_cast<std::int64_t>(u * static_cast<double>(n + 1) + 0.5) - f;
    if (total > 0 && f + c > total)
        c = total - f;
    if (c < 0)
        c = 0;
    if (first)
        *first = f;
    if (count)
        *count = c;
}
