// mcmpeg::GOPHandler: delivers any display frame of a long-GOP MPEG-2 video
// track. Given a frame reader that returns the coded picture of any stored
// frame, it reads the pictures the requested frame needs into the frame
// store of Omek::Mpeg::GOPHandler, feeds them to its mcmpeg::Decoder in the
// right order and returns the decoded UYVY picture. A request for the frame
// after the last one continues decoding where the last request stopped.
// Optionally carries VBI lines from the MPEG-2 user data back into a
// 486-line picture. One reader, one thread at a time.
//
// Free functions of the unit: GetPictureDataLength (an MPEG-2 picture's data
// cut at its end) and frameToUnitRange (the samples of a frame).
#pragma once

#include "omek/codec/McMpegDecoder.h"
#include "omek/codec/OmekGopHandler.h"
#include "omek/io/FrameReaderI.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <vector>

class OmekVbi;

namespace mcmpeg {

class GOPHandler : public Omek::Mpeg::GOPHandler {
public:
    static constexpr int WORKING_STORAGE_SIZE = 0x300000;

    GOPHandler() = default;
    ~GOPHandler() override;

    bool Init(int pixel, int x, int y, bool extractVbi, bool do480to486UpScaling, bool change486FieldOrder);
    // topLines: lines left out at the top of the picture; pOut receives the
    // lines below them.
    bool DecodeFrame(Omek::FrameReaderI& reader, int displayFrame, std::uint8_t* pOut, int allocated, int* written,
                     int topLines = 0);

private:
    using GopStep = Omek::Mpeg::GopStep;

    GopStep SupplyFrames(Omek::FrameReaderI& reader, int frame);
    GopStep DecodeFromCache(int frame);
    GopStep DecodeRemaining(int frame);
    GopStep DecodeFromFile(Omek::FrameReaderI& reader, int frame);
    int SingleDecodeLoop(int current, const std::uint8_t* data, int n);
    // SingleDecodeLoop of a frame, the stream's sequence header put in
    // front of it when the decoder was reopened and the frame carries none.
    int Feed(int current, const std::uint8_t* data, int n);
    // Keeps the sequence header (and what follows it up to the GOP header or
    // the picture: extensions, user data) a frame carries; true when it
    // carries one.
    bool NoteSequenceHeader(const std::uint8_t* data, int n);
    void SwitchDecoder();

    Decoder decoder_;
    QemCore::Blob working_storage_;
    OmekVbi* mpVbi = nullptr;
    int vbi_line_width_ = 1440;
    // The last sequence header met in the stream, with its extensions: a
    // stream may carry it in its first GOP only, and a decoder reopened at
    // a later GOP has seen none.
    std::vector<std::uint8_t> sequence_header_;
    bool header_due_ = false;  // the decoder was reopened and has seen no sequence header since
    QemCore::Blob feed_;       // the header and a frame, fed as one
    // the output of the DecodeFrame call in progress
    std::uint8_t* out_ = nullptr;
    int allocated_ = 0;
    int* written_ = nullptr;
};

}  // namespace mcmpeg

// The length of an MPEG-2 picture's data: up to the first start code after
// its slices that is a picture start code or at least 0x1B0; bytes when none.
int GetPictureDataLength(const std::uint8_t* data, int bytes);

// First sample and sample count of frame n at numerator / denominator units
// per frame, cut at total (when above 0).
void frameToUnitRange(std::int64_t n, std::int64_t* first, std::int64_t* count, double numerator,
                      double denominator, std::int64_t total);
