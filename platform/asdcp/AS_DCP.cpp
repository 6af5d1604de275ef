#include "platform/asdcp/AS_DCP.h"

#include "platform/asdcp/TrackFile.h"

#include <algorithm>
#include <cstring>

namespace ASDCP {

using Track::Trace;

const char* Version() { return "asdcplib-qem 1.0"; }

WriterInfo::WriterInfo() : ProductVersion(Version()), CompanyName("Moravent"), ProductName("Moravent") {}

Result_t EssenceType(const std::string& filename, EssenceType_t& type)
{
    type = ESS_UNKNOWN;
    Track::Reader reader;
    const Result_t r = reader.Open(filename);
    if (ASDCP_FAILURE(r)) {
        Trace("ASDCP::EssenceType", "cannot read the header of " + filename);
        return r;
    }
    type = reader.essence.type;
    return RESULT_OK;
}

Result_t FrameBuffer::Capacity(ui32_t capacity)
{
    mOwned.assign(capacity, 0);
    mData = mOwned.data();
    mCapacity = capacity;
    mSize = 0;
    return RESULT_OK;
}

Result_t FrameBuffer::SetData(byte_t* data, ui32_t capacity)
{
    if (!data || capacity == 0) {
        Trace("FrameBuffer::SetData", "no memory given");
        return RESULT_PTR;
    }
    mOwned.clear();
    mData = data;
    mCapacity = capacity;
    mSize = 0;
    return RESULT_OK;
}

Result_t FrameBuffer::Size(ui32_t size)
{
    if (size > mCapacity) {
        Trace("FrameBuffer::Size", "size above capacity");
        return RESULT_PARAM;
    }
    mSize = size;
    return RESULT_OK;
}

namespace JP2K {

namespace {

// The contiguous codestream box of a JP2 file, which some writers wrap each
// frame in; null when the data is no JP2 file or the box is missing.
const byte_t* FindContiguousCodestream(const byte_t* data, ui32_t size, ui32_t& codestreamSize)
{
    static const byte_t kSignature[12] = {0, 0, 0, 0x0c, 'j', 'P', ' ', ' ', 0x0d, 0x0a, 0x87, 0x0a};
    if (!data || size < 12 || std::memcmp(data, kSignature, 12) != 0)
        return nullptr;
    ui64_t at = 0;
    while (at + 8 <= size) {
        ui64_t length = ui64_t(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
        ui64_t head = 8;
        if (length == 1) {
            if (at + 16 > size)
                return nullptr;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = length << 8 | data[at + 8 + i];
            head = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (length < head || length > size - at)
            return nullptr;
        if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
            codestreamSize = static_cast<ui32_t>(length - head);
            return data + at + head;
        }
        at += length;
    }
    return nullptr;
}

}  // namespace

Result_t GetNextMarker(const byte_t** data, const byte_t* end, Marker& marker)
{
    marker = Marker();
    if (!data || !*data || !end || end - *data < 2 || (*data)[0] != 0xff) {
        Trace("JP2K::GetNextMarker", "no marker");
        return RESULT_RAW_FORMAT;
    }
    const byte_t* p = *data;
    marker.m_Type = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    const byte_t code = p[1];
    // Markers without a segment: SOC, SOD, EOC, EPH and the reserved 0xFF30-0xFF3F.
    if (code == 0x4f || code == 0x93 || code == 0xd9 || code == 0x92 || (code >= 0x30 && code <= 0x3f)) {
        *data = p + 2;
        return RESULT_OK;
    }
    if (end - p < 4) {
        Trace("JP2K::GetNextMarker", "marker segment cut short");
        return RESULT_RAW_FORMAT;
    }
    const ui32_t length = static_cast<ui32_t>(p[2] << 8 | p[3]);
    if (length < 2 || static_cast<std::ptrdiff_t>(length) > end - p - 2) {
        Trace("JP2K::GetNextMarker", "marker segment runs past the data");
        return RESULT_RAW_FORMAT;
    }
    marker.m_IsSegment = true;
    marker.m_DataSize = length - 2;
    marker.m_Data = p + 4;
    *data = p + 2 + length;
    return RESULT_OK;
}

Result_t ParseCodestreamHeader(const byte_t* data, ui32_t size, PictureDescriptor& pdesc)
{
    ui32_t inner = 0;
    if (const byte_t* codestream = FindContiguousCodestream(data, size, inner)) {
        data = codestream;
        size = inner;
    }
    if (!data || size < 4 || data[0] != 0xff || data[1] != 0x4f || data[2] != 0xff || data[3] != 0x51) {
        Trace("JP2K::ParseCodestreamHeader", "no SOC and SIZ marker");
        return RESULT_RAW_FORMAT;
    }
    auto u16 = [&](ui32_t at) { return static_cast<ui32_t>(data[at] << 8 | data[at + 1]); };
    auto u32 = [&](ui32_t at) { return u16(at) << 16 | u16(at + 2); };
    if (size < 4 + 38) {
        Trace("JP2K::ParseCodestreamHeader", "SIZ marker cut short");
        return RESULT_RAW_FORMAT;
    }
    const ui32_t lsiz = u16(4);
    const ui32_t csiz = u16(4 + 36);
    if (csiz == 0 || csiz > 16384 || lsiz != 38 + 3 * csiz || size < 4 + lsiz) {
        Trace("JP2K::ParseCodestreamHeader", "inconsistent SIZ marker");
        return RESULT_RAW_FORMAT;
    }
    pdesc.Rsize = u16(6);
    pdesc.Xsize = u32(8);
    pdesc.Ysize = u32(12);
    pdesc.Csize = csiz;
    for (ui32_t c = 0; c < MaxComponents; ++c) {
        pdesc.ImageComponents[c] = ImageComponent_t();
        if (c < csiz) {
            pdesc.ImageComponents[c].Ssize = data[4 + 38 + 3 * c];
            pdesc.ImageComponents[c].XRsize = data[4 + 38 + 3 * c + 1];
            pdesc.ImageComponents[c].YRsize = data[4 + 38 + 3 * c + 2];
        }
    }
    return RESULT_OK;
}

namespace {

Track::EssenceInfo PictureEssence(const PictureDescriptor& pdesc, bool stereo)
{
    Track::EssenceInfo e;
    e.type = stereo ? ESS_JPEG_2000_S : ESS_JPEG_2000;
    e.editRate = pdesc.EditRate;
    e.sampleRate = stereo ? Rational(pdesc.EditRate.Numerator * 2, pdesc.EditRate.Denominator) : pdesc.EditRate;
    e.width = pdesc.StoredWidth;
    e.height = pdesc.StoredHeight;
    e.aspect = pdesc.AspectRatio.Denominator ? pdesc.AspectRatio : Rational(pdesc.StoredWidth, pdesc.StoredHeight);
    e.maxRef = pdesc.ComponentMaxRef;
    e.minRef = pdesc.ComponentMinRef;
    e.codingStyle.assign(pdesc.CodingStyleDefault, pdesc.CodingStyleDefault + std::min<ui32_t>(pdesc.CodingStyleLength, 42));
    e.quantization.assign(pdesc.QuantizationDefault,
                          pdesc.QuantizationDefault + std::min<ui32_t>(pdesc.QuantizationLength, 258));
    if (pdesc.Csize >= 1 && pdesc.Csize <= MaxComponents) {
        e.rsize = pdesc.Rsize;
        e.xsize = pdesc.Xsize;
        e.ysize = pdesc.Ysize;
        e.csize = pdesc.Csize;
        for (ui32_t c = 0; c < pdesc.Csize; ++c) {
            e.components[c][0] = pdesc.ImageComponents[c].Ssize;
            e.components[c][1] = pdesc.ImageComponents[c].XRsize;
            e.components[c][2] = pdesc.ImageComponents[c].YRsize;
        }
    }
    return e;
}

Result_t OpenPictureWriter(const char* function, Track::Writer& file, const std::string& filename,
                           const WriterInfo& info, const PictureDescriptor& pdesc, bool stereo, ui32_t headerSize,
                           const TimecodeInfo* timecode)
{
    if (pdesc.StoredWidth == 0 || pdesc.StoredHeight == 0) {
        Trace(function, "picture without size");
        return RESULT_PARAM;
    }
    return file.Open(filename, info, PictureEssence(pdesc, stereo), headerSize, timecode);
}

// The descriptor of an opened picture track: from the header metadata, the
// codestream parameters from the JPEG 2000 sub-descriptor or else from the
// first frame's SIZ marker (when it is not encrypted).
void ReadPictureDescriptor(const char* function, const Track::Reader& f, const std::string& filename,
                           PictureDescriptor& p)
{
    p = PictureDescriptor();
    p.EditRate = f.essence.editRate;
    p.SampleRate = f.essence.sampleRate;
    p.ContainerDuration = f.essence.duration;
    p.StoredWidth = f.essence.width;
    p.StoredHeight = f.essence.height;
    p.AspectRatio = f.essence.aspect;
    p.ComponentMaxRef = f.essence.maxRef;
    p.ComponentMinRef = f.essence.minRef;
    p.CodingStyleLength = static_cast<ui32_t>(std::min<std::size_t>(f.essence.codingStyle.size(), 42));
    std::copy(f.essence.codingStyle.begin(), f.essence.codingStyle.begin() + p.CodingStyleLength, p.CodingStyleDefault);
    p.QuantizationLength = static_cast<ui32_t>(std::min<std::size_t>(f.essence.quantization.size(), 258));
    std::copy(f.essence.quantization.begin(), f.essence.quantization.begin() + p.QuantizationLength,
              p.QuantizationDefault);
    if (f.essence.csize > 0) {
        p.Rsize = f.essence.rsize;
        p.Xsize = f.essence.xsize;
        p.Ysize = f.essence.ysize;
        p.Csize = f.essence.csize;
        for (ui32_t c = 0; c < f.essence.csize; ++c)
            p.ImageComponents[c] = ImageComponent_t{f.essence.components[c][0], f.essence.components[c][1],
                                                    f.essence.components[c][2]};
        return;
    }
    if (f.FrameCount() > 0 && !f.FrameEncrypted(0)) {
        FrameBuffer first;
        Result_t r = first.Capacity(f.FrameLength(0));
        if (ASDCP_SUCCESS(r))
            r = f.ReadFrame(0, first);
        if (ASDCP_SUCCESS(r))
            r = ParseCodestreamHeader(first.RoData(), first.Size(), p);
        if (ASDCP_FAILURE(r))
            Trace(function, "first codestream unreadable in " + filename);
    }
}

}  // namespace

struct MXFWriter::h__Writer {
    Track::Writer file;
};

MXFWriter::MXFWriter() : mWriter(new h__Writer) {}
MXFWriter::~MXFWriter() = default;

Result_t MXFWriter::OpenWrite(const std::string& filename, const WriterInfo& info, const PictureDescriptor& pdesc,
                              ui32_t headerSize, const TimecodeInfo* timecode)
{
    return OpenPictureWriter("JP2K::MXFWriter::OpenWrite", mWriter->file, filename, info, pdesc, false, headerSize,
                             timecode);
}

Result_t MXFWriter::WriteFrame(const FrameBuffer& frame, AESEncContext* enc, HMACContext* hmac)
{
    return mWriter->file.Write(frame.RoData(), frame.Size(), frame.PlaintextOffset(), enc, hmac);
}

Result_t MXFWriter::Finalize() { return mWriter->file.Finalize(); }

struct MXFReader::h__Reader {
    Track::Reader file;
    PictureDescriptor pdesc;
};

MXFReader::MXFReader() : mReader(new h__Reader) {}
MXFReader::~MXFReader() = default;

Result_t MXFReader::OpenRead(const std::string& filename)
{
    Track::Reader& f = mReader->file;
    Result_t r = f.Open(filename);
    if (ASDCP_FAILURE(r))
        return r;
    if (f.essence.type != ESS_JPEG_2000) {
        Trace("JP2K::MXFReader::OpenRead", "not a JPEG 2000 track file: " + filename);
        f.Close();
        return RESULT_FORMAT;
    }
    ReadPictureDescriptor("JP2K::MXFReader::OpenRead", f, filename, mReader->pdesc);
    return RESULT_OK;
}

Result_t MXFReader::Close()
{
    mReader->file.Close();
    return RESULT_OK;
}

Result_t MXFReader::FillPictureDescriptor(PictureDescriptor& pdesc) const
{
    if (!mReader->file.IsOpen()) {
        Trace("JP2K::MXFReader::FillPictureDescriptor", "not open");
        return RESULT_INIT;
    }
    pdesc = mReader->pdesc;
    return RESULT_OK;
}

Result_t MXFReader::FillWriterInfo(WriterInfo& info) const
{
    return mReader->file.FillWriterInfo(info, "JP2K::MXFReader::FillWriterInfo");
}

Result_t MXFReader::ReadTimecode(TimecodeInfo& tc) const
{
    return mReader->file.ReadTimecode(tc, "JP2K::MXFReader::ReadTimecode");
}

Result_t MXFReader::ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec, HMACContext* hmac) const
{
    return mReader->file.ReadFrame(frameNumber, frame, dec, hmac);
}

struct MXFSWriter::h__Writer {
    Track::Writer file;
    StereoscopicPhase_t next = SP_LEFT;
};

MXFSWriter::MXFSWriter() : mWriter(new h__Writer) {}
MXFSWriter::~MXFSWriter() = default;

Result_t MXFSWriter::OpenWrite(const std::string& filename, const WriterInfo& info, const PictureDescriptor& pdesc,
                               ui32_t headerSize, const TimecodeInfo* timecode)
{
    mWriter->next = SP_LEFT;
    return OpenPictureWriter("JP2K::MXFSWriter::OpenWrite", mWriter->file, filename, info, pdesc, true, headerSize,
                             timecode);
}

Result_t MXFSWriter::WriteFrame(const FrameBuffer& frame, StereoscopicPhase_t phase, AESEncContext* enc,
                                HMACContext* hmac)
{
    if (phase != mWriter->next) {
        Trace("JP2K::MXFSWriter::WriteFrame", "the eyes must alternate, left first");
        return RESULT_STATE;
    }
    const Result_t r = mWriter->file.Write(frame.RoData(), frame.Size(), frame.PlaintextOffset(), enc, hmac);
    if (ASDCP_SUCCESS(r))
        mWriter->next = phase == SP_LEFT ? SP_RIGHT : SP_LEFT;
    return r;
}

Result_t MXFSWriter::Finalize()
{
    if (mWriter->next != SP_LEFT)
        Trace("JP2K::MXFSWriter::Finalize", "the last left eye has no right eye; it is left out of the duration");
    return mWriter->file.Finalize();
}

struct MXFSReader::h__Reader {
    Track::Reader file;
    PictureDescriptor pdesc;
};

MXFSReader::MXFSReader() : mReader(new h__Reader) {}
MXFSReader::~MXFSReader() = default;

Result_t MXFSReader::OpenRead(const std::string& filename)
{
    Track::Reader& f = mReader->file;
    Result_t r = f.Open(filename);
    if (ASDCP_FAILURE(r))
        return r;
    if (f.essence.type != ESS_JPEG_2000_S) {
        Trace("JP2K::MXFSReader::OpenRead", "not a stereoscopic JPEG 2000 track file: " + filename);
        f.Close();
        return RESULT_FORMAT;
    }
    ReadPictureDescriptor("JP2K::MXFSReader::OpenRead", f, filename, mReader->pdesc);
    // Only whole pairs count.
    mReader->pdesc.ContainerDuration = std::min(mReader->pdesc.ContainerDuration, f.FrameCount() / 2);
    return RESULT_OK;
}

Result_t MXFSReader::Close()
{
    mReader->file.Close();
    return RESULT_OK;
}

Result_t MXFSReader::FillPictureDescriptor(PictureDescriptor& pdesc) const
{
    if (!mReader->file.IsOpen()) {
        Trace("JP2K::MXFSReader::FillPictureDescriptor", "not open");
        return RESULT_INIT;
    }
    pdesc = mReader->pdesc;
    return RESULT_OK;
}

Result_t MXFSReader::FillWriterInfo(WriterInfo& info) const
{
    return mReader->file.FillWriterInfo(info, "JP2K::MXFSReader::FillWriterInfo");
}

Result_t MXFSReader::ReadTimecode(TimecodeInfo& tc) const
{
    return mReader->file.ReadTimecode(tc, "JP2K::MXFSReader::ReadTimecode");
}

Result_t MXFSReader::ReadFrame(ui32_t frameNumber, StereoscopicPhase_t phase, FrameBuffer& frame,
                               AESDecContext* dec, HMACContext* hmac) const
{
    if (frameNumber >= 0x7fffffffu || (phase != SP_LEFT && phase != SP_RIGHT)) {
        Trace("JP2K::MXFSReader::ReadFrame", "frame out of range");
        return RESULT_RANGE;
    }
    return mReader->file.ReadFrame(frameNumber * 2 + static_cast<ui32_t>(phase), frame, dec, hmac);
}

}  // namespace JP2K

namespace PCM {

ui32_t CalcSamplesPerFrame(const AudioDescriptor& adesc, ui64_t frame)
{
    const Rational& e = adesc.EditRate;
    const Rational& a = adesc.AudioSamplingRate;
    if (e.Numerator <= 0 || e.Denominator <= 0 || a.Numerator <= 0 || a.Denominator <= 0)
        return 0;
    // First sample of edit unit n: ceil(n x rate / edit rate).
    const ui64_t num = static_cast<ui64_t>(a.Numerator) * static_cast<ui64_t>(e.Denominator);
    const ui64_t den = static_cast<ui64_t>(a.Denominator) * static_cast<ui64_t>(e.Numerator);
    auto first = [&](ui64_t n) { return (n * num + den - 1) / den; };
    return static_cast<ui32_t>(first(frame + 1) - first(frame));
}

ui32_t CalcFrameBufferSize(const AudioDescriptor& adesc)
{
    const Rational& e = adesc.EditRate;
    const Rational& a = adesc.AudioSamplingRate;
    if (e.Numerator <= 0 || e.Denominator <= 0 || a.Numerator <= 0 || a.Denominator <= 0)
        return 0;
    const ui64_t num = static_cast<ui64_t>(a.Numerator) * static_cast<ui64_t>(e.Denominator);
    const ui64_t den = static_cast<ui64_t>(a.Denominator) * static_cast<ui64_t>(e.Numerator);
    const ui64_t samples = (num + den - 1) / den;
    return static_cast<ui32_t>(adesc.QuantizationBits / 8 * adesc.ChannelCount * samples);
}

struct MXFWriter::h__Writer {
    Track::Writer file;
    AudioDescriptor adesc;
};

MXFWriter::MXFWriter() : mWriter(new h__Writer) {}
MXFWriter::~MXFWriter() = default;

Result_t MXFWriter::OpenWrite(const std::string& filename, const WriterInfo& info, const AudioDescriptor& adesc,
                              ui32_t headerSize, const TimecodeInfo* timecode)
{
    if (!(adesc.AudioSamplingRate == Rational(48000, 1)) && !(adesc.AudioSamplingRate == Rational(96000, 1))) {
        Trace("PCM::MXFWriter::OpenWrite", "sampling rate is neither 48000 nor 96000 Hz");
        return RESULT_PARAM;
    }
    if (adesc.QuantizationBits != 24 || adesc.ChannelCount == 0 || adesc.ChannelCount > 64) {
        Trace("PCM::MXFWriter::OpenWrite", "only 24-bit samples in 1 to 64 channels");
        return RESULT_PARAM;
    }
    Track::EssenceInfo e;
    e.type = adesc.AudioSamplingRate.Numerator == 48000 ? ESS_PCM_24b_48k : ESS_PCM_24b_96k;
    e.editRate = adesc.EditRate;
    e.samplingRate = adesc.AudioSamplingRate;
    e.locked = adesc.Locked;
    e.channels = adesc.ChannelCount;
    e.bits = adesc.QuantizationBits;
    e.blockAlign = adesc.ChannelCount * 3;
    e.avgBps = e.blockAlign * static_cast<ui32_t>(adesc.AudioSamplingRate.Numerator);
    e.channelFormat = adesc.ChannelFormat;
    mWriter->adesc = adesc;
    mWriter->adesc.BlockAlign = e.blockAlign;
    return mWriter->file.Open(filename, info, e, headerSize, timecode);
}

Result_t MXFWriter::WriteFrame(const FrameBuffer& frame, AESEncContext* enc, HMACContext* hmac)
{
    if (mWriter->adesc.BlockAlign == 0 || frame.Size() % mWriter->adesc.BlockAlign != 0) {
        Trace("PCM::MXFWriter::WriteFrame", "frame is not whole sample frames");
        return RESULT_PARAM;
    }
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
    if (f.essence.type != ESS_PCM_24b_48k && f.essence.type != ESS_PCM_24b_96k) {
        Trace("PCM::MXFReader::OpenRead", "not a PCM track file: " + filename);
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

Result_t MXFReader::FillAudioDescriptor(AudioDescriptor& adesc) const
{
    const Track::Reader& f = mReader->file;
    if (!f.IsOpen()) {
        Trace("PCM::MXFReader::FillAudioDescriptor", "not open");
        return RESULT_INIT;
    }
    adesc = AudioDescriptor();
    adesc.EditRate = f.essence.editRate;
    adesc.AudioSamplingRate = f.essence.samplingRate;
    adesc.Locked = f.essence.locked;
    adesc.ChannelCount = f.essence.channels;
    adesc.QuantizationBits = f.essence.bits;
    adesc.BlockAlign = f.essence.blockAlign;
    adesc.AvgBps = f.essence.avgBps;
    adesc.LinkedTrackID = 2;
    adesc.ContainerDuration = f.essence.duration;
    adesc.ChannelFormat = f.essence.channelFormat;
    return RESULT_OK;
}

Result_t MXFReader::FillWriterInfo(WriterInfo& info) const
{
    return mReader->file.FillWriterInfo(info, "PCM::MXFReader::FillWriterInfo");
}

Result_t MXFReader::ReadTimecode(TimecodeInfo& tc) const
{
    return mReader->file.ReadTimecode(tc, "PCM::MXFReader::ReadTimecode");
}

Result_t MXFReader::ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec, HMACContext* hmac) const
{
    if (!IsClipWrapped())
        return mReader->file.ReadFrame(frameNumber, frame, dec, hmac);
    AudioDescriptor adesc;
    const Result_t r = FillAudioDescriptor(adesc);
    if (ASDCP_FAILURE(r))
        return r;
    // The first sample of edit unit n: the samples of the units before it.
    ui64_t first = 0;
    const ui64_t num = ui64_t(adesc.AudioSamplingRate.Numerator) * ui64_t(adesc.EditRate.Denominator);
    const ui64_t den = ui64_t(adesc.AudioSamplingRate.Denominator) * ui64_t(adesc.EditRate.Numerator);
    if (den > 0)
        first = (ui64_t(frameNumber) * num + den - 1) / den;
    const Result_t read = ReadSamples(first, CalcSamplesPerFrame(adesc, frameNumber), frame);
    if (ASDCP_SUCCESS(read))
        frame.FrameNumber(frameNumber);
    return read;
}

bool MXFReader::IsClipWrapped() const
{
    const Track::Reader& f = mReader->file;
    return f.IsOpen() && f.essence.clipWrapped && f.FrameCount() == 1;
}

Result_t MXFReader::ReadSamples(ui64_t first, ui32_t count, FrameBuffer& frame) const
{
    const Track::Reader& f = mReader->file;
    if (!IsClipWrapped()) {
        Trace("PCM::MXFReader::ReadSamples", "not a clip-wrapped sound track file");
        return RESULT_STATE;
    }
    const ui64_t align = f.essence.blockAlign > 0 ? f.essence.blockAlign : f.essence.channels * ((f.essence.bits + 7) / 8);
    if (align == 0 || count == 0 || ui64_t(count) * align > 0xffffffffu || first > (~ui64_t(0)) / align) {
        Trace("PCM::MXFReader::ReadSamples", "no sample frames to read");
        return RESULT_PARAM;
    }
    return f.ReadPart(0, first * align, static_cast<ui32_t>(ui64_t(count) * align), frame);
}

}  // namespace PCM

}  // namespace ASDCP
