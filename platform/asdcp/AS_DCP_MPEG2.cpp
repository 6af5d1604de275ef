// MPEG-2 video elementary-stream track files: the picture header parser and
// the frame-wrapped readers and writers.
#include "platform/asdcp/AS_DCP.h"

#include "platform/asdcp/TrackFile.h"
#include "platform/mxflib/EssenceFacts.h"
#include "platform/mxflib/Mpeg2Picture.h"

#include <cstring>

namespace ASDCP {

using Track::Trace;

namespace MPEG2 {

namespace {

const Rational kFrameRates[16] = {{0, 0},         {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                  {50, 1},        {60000, 1001}, {60, 1}, {0, 0},  {0, 0},        {0, 0},
                                  {0, 0},         {0, 0},        {0, 0},  {0, 0}};

}  // namespace

void Parser::Reset()
{
    mDescriptor = VideoDescriptor();
    mHasSequence = false;
    mGopIndex = 0;
}

Result_t Parser::ParseFrame(FrameBuffer& frame)
{
    const byte_t* p = frame.RoData();
    const ui32_t size = frame.Size();
    frame.FrameType(FRAME_U);
    frame.GOPStart(false);
    frame.ClosedGOP(false);
    bool picture = false;
    for (ui32_t i = 0; p && i + 4 <= size; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1)
            continue;
        const byte_t code = p[i + 3];
        const byte_t* b = p + i + 4;
        const ui32_t left = size - i - 4;
        if (code == 0xb3 && left >= 7) {
            mDescriptor.StoredWidth = static_cast<ui32_t>(b[0] << 4 | b[1] >> 4);
            mDescriptor.StoredHeight = static_cast<ui32_t>((b[1] & 15) << 8 | b[2]);
            // The display aspect of the MPEG-2 rule (square samples: the
            // raster's own ratio); unknown for a code of no aspect.
            mxflib::Mpeg2Sequence sequence;
            int n = 0, d = 0;
            if (mxflib::ReadMpeg2Sequence(p + i, left + 4, &sequence) && (b[3] >> 4) >= 1 && (b[3] >> 4) <= 4)
                mxflib::DisplayAspectOf(mxflib::Mpeg2Facts(sequence), &n, &d);
            mDescriptor.AspectRatio = n > 0 && d > 0 ? Rational(n, d) : Rational(0, 0);
            const Rational rate = kFrameRates[b[3] & 15];
            if (rate.Denominator) {
                mDescriptor.EditRate = rate;
                mDescriptor.SampleRate = rate;
                mDescriptor.FrameRate = static_cast<ui32_t>((rate.Numerator + rate.Denominator - 1) / rate.Denominator);
            }
            mDescriptor.BitRate = static_cast<ui32_t>(b[4] << 10 | b[5] << 2 | b[6] >> 6) * 400;
            mDescriptor.ComponentDepth = 8;
            if (!mHasSequence) {
                mDescriptor.HorizontalSubsampling = 2;
                mDescriptor.VerticalSubsampling = 2;
            }
            mHasSequence = true;
        } else if (code == 0xb5 && left >= 2 && (b[0] >> 4) == 1) {
            // Sequence extension: profile and level, progressive flag, chroma.
            mDescriptor.ProfileAndLevel = static_cast<ui32_t>((b[0] & 15) << 4 | b[1] >> 4);
            const bool progressive = (b[1] >> 3) & 1;
            const int chroma = (b[1] >> 1) & 3;
            mDescriptor.FrameLayout = progressive ? 0 : 1;
            mDescriptor.CodedContentType = progressive ? 1 : 2;
            mDescriptor.HorizontalSubsampling = chroma == 3 ? 1 : 2;
            mDescriptor.VerticalSubsampling = chroma == 1 ? 2 : 1;
        } else if (code == 0xb8 && left >= 4) {
            frame.GOPStart(true);
            frame.ClosedGOP((b[3] >> 6) & 1);
            mGopIndex = 0;
        } else if (code == 0x00 && !picture) {
            mxflib::Mpeg2Picture header;
            if (!mxflib::ReadMpeg2Picture(p + i, left + 4, &header))
                continue;
            picture = true;
            const int type = header.codingType;
            frame.FrameType(type == 1 ? FRAME_I : type == 2 ? FRAME_P : type == 3 ? FRAME_B : FRAME_U);
            frame.TemporalReference(header.temporalReference);
            frame.TemporalOffset(header.temporalReference - mGopIndex);
            ++mGopIndex;
        }
    }
    if (!picture || frame.FrameType() == FRAME_U) {
        Trace("MPEG2::Parser::ParseFrame", "no picture header");
        return RESULT_RAW_FORMAT;
    }
    return RESULT_OK;
}

Result_t Parser::FillVideoDescriptor(VideoDescriptor& vdesc) const
{
    if (!mHasSequence) {
        Trace("MPEG2::Parser::FillVideoDescriptor", "no sequence header seen");
        return RESULT_STATE;
    }
    vdesc = mDescriptor;
    return RESULT_OK;
}

struct MXFWriter::h__Writer {
    Track::Writer file;
};

MXFWriter::MXFWriter() : mWriter(new h__Writer) {}
MXFWriter::~MXFWriter() = default;

Result_t MXFWriter::OpenWrite(const std::string& filename, const WriterInfo& info, const VideoDescriptor& vdesc,
                              ui32_t headerSize, const TimecodeInfo* timecode)
{
    if (vdesc.StoredWidth == 0 || vdesc.StoredHeight == 0) {
        Trace("MPEG2::MXFWriter::OpenWrite", "picture without size");
        return RESULT_PARAM;
    }
    Track::EssenceInfo e;
    e.type = ESS_MPEG2_VES;
    e.editRate = vdesc.EditRate;
    e.sampleRate = vdesc.SampleRate.Numerator > 0 ? vdesc.SampleRate : vdesc.EditRate;
    e.width = vdesc.StoredWidth;
    e.height = vdesc.StoredHeight;
    if (vdesc.AspectRatio.Numerator > 0 && vdesc.AspectRatio.Denominator > 0) {
        e.aspect = vdesc.AspectRatio;
    } else {
        int n = 0, d = 0;
        mxflib::DefaultDisplayAspect(vdesc.StoredWidth, vdesc.StoredHeight, &n, &d);
        e.aspect = Rational(n, d);
    }
    e.frameLayout = vdesc.FrameLayout;
    e.componentDepth = vdesc.ComponentDepth;
    e.hsub = vdesc.HorizontalSubsampling;
    e.vsub = vdesc.VerticalSubsampling;
    e.bitRate = vdesc.BitRate;
    e.profileAndLevel = vdesc.ProfileAndLevel;
    e.codedContentType = vdesc.CodedContentType;
    e.lowDelay = vdesc.LowDelay ? 1 : 0;
    return mWriter->file.Open(filename, info, e, headerSize, timecode);
}

Result_t MXFWriter::WriteFrame(const FrameBuffer& frame, AESEncContext* enc, HMACContext* hmac)
{
    if (frame.FrameType() == FRAME_U) {
        Trace("MPEG2::MXFWriter::WriteFrame", "the picture type is unknown: parse the frame first");
        return RESULT_PARAM;
    }
    mWriter->file.NextPictureFacts(static_cast<int>(frame.FrameType()), frame.GOPStart(), frame.TemporalReference());
    return mWriter->file.Write(frame.RoData(), frame.Size(), frame.PlaintextOffset(), enc, hmac);
}

Result_t MXFWriter::Finalize() { return mWriter->file.Finalize(); }

struct MXFReader::h__Reader {
    Track::Reader file;
};

MXFReader::MXFReader() : mReader(new h__Reader) {}
MXFReader::~MXFReader() = default;

Result_t MXFReader::OpenRead(const std::string& filename)
{
    Track::Reader& f = mReader->file;
    const Result_t r = f.Open(filename);
    if (ASDCP_FAILURE(r))
        return r;
    if (f.essence.type != ESS_MPEG2_VES) {
        Trace("MPEG2::MXFReader::OpenRead", "not an MPEG-2 track file: " + filename);
        f.Close();
        return RESULT_FORMAT;
    }
    return RESULT_OK;
}

Result_t MXFReader::Close()
{
    mReader->file.Close();
    return RESULT_OK;
}

Result_t MXFReader::FillVideoDescriptor(VideoDescriptor& vdesc) const
{
    const Track::Reader& f = mReader->file;
    if (!f.IsOpen()) {
        Trace("MPEG2::MXFReader::FillVideoDescriptor", "not open");
        return RESULT_INIT;
    }
    vdesc = VideoDescriptor();
    vdesc.EditRate = f.essence.editRate;
    vdesc.SampleRate = f.essence.sampleRate;
    vdesc.FrameRate = f.essence.editRate.Denominator > 0
                          ? static_cast<ui32_t>((f.essence.editRate.Numerator + f.essence.editRate.Denominator - 1) /
                                                f.essence.editRate.Denominator)
                          : 0;
    vdesc.FrameLayout = f.essence.frameLayout;
    vdesc.StoredWidth = f.essence.width;
    vdesc.StoredHeight = f.essence.height;
    vdesc.AspectRatio = f.essence.aspect;
    vdesc.ComponentDepth = f.essence.componentDepth;
    vdesc.HorizontalSubsampling = f.essence.hsub;
    vdesc.VerticalSubsampling = f.essence.vsub;
    vdesc.CodedContentType = f.essence.codedContentType;
    vdesc.LowDelay = f.essence.lowDelay != 0;
    vdesc.BitRate = f.essence.bitRate;
    vdesc.ProfileAndLevel = f.essence.profileAndLevel;
    vdesc.ContainerDuration = f.essence.duration;
    return RESULT_OK;
}

Result_t MXFReader::FillWriterInfo(WriterInfo& info) const
{
    return mReader->file.FillWriterInfo(info, "MPEG2::MXFReader::FillWriterInfo");
}

Result_t MXFReader::ReadTimecode(TimecodeInfo& tc) const
{
    return mReader->file.ReadTimecode(tc, "MPEG2::MXFReader::ReadTimecode");
}

Result_t MXFReader::ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec, HMACContext* hmac) const
{
    const Result_t r = mReader->file.ReadFrame(frameNumber, frame, dec, hmac);
    if (ASDCP_FAILURE(r) && r != RESULT_HMACFAIL)
        return r;
    if (!mReader->file.FrameEncrypted(frameNumber) || dec) {
        // One picture alone: its place in the GOP is not known here.
        Parser parser;
        parser.ParseFrame(frame);
        frame.TemporalOffset(0);
    }
    return r;
}

}  // namespace MPEG2

}  // namespace ASDCP
