#include "platform/asdcp/AS_DCP.h"

#include "platform/asdcp/TrackFile.h"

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

namespace {

Result_t RefuseCrypto(const char* function, const void* enc, const void* hmac)
{
    if (enc || hmac) {
        Trace(function, "encryption and HMAC are not supported yet");
        return RESULT_NOTIMPL;
    }
    return RESULT_OK;
}

}  // namespace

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

struct MXFWriter::h__Writer {
    Track::Writer file;
};

MXFWriter::MXFWriter() : mWriter(new h__Writer) {}
MXFWriter::~MXFWriter() = default;

Result_t MXFWriter::OpenWrite(const std::string& filename, const WriterInfo& info, const PictureDescriptor& pdesc,
                              ui32_t headerSize, const TimecodeInfo* timecode)
{
    if (pdesc.StoredWidth == 0 || pdesc.StoredHeight == 0) {
        Trace("JP2K::MXFWriter::OpenWrite", "picture without size");
        return RESULT_PARAM;
    }
    Track::EssenceInfo e;
    e.type = ESS_JPEG_2000;
    e.editRate = pdesc.EditRate;
    e.width = pdesc.StoredWidth;
    e.height = pdesc.StoredHeight;
    e.aspect = pdesc.AspectRatio.Denominator ? pdesc.AspectRatio : Rational(pdesc.StoredWidth, pdesc.StoredHeight);
    e.maxRef = pdesc.ComponentMaxRef;
    e.minRef = pdesc.ComponentMinRef;
    return mWriter->file.Open(filename, info, e, headerSize, timecode);
}

Result_t MXFWriter::WriteFrame(const FrameBuffer& frame, AESEncContext* enc, HMACContext* hmac)
{
    const Result_t r = RefuseCrypto("JP2K::MXFWriter::WriteFrame", enc, hmac);
    if (ASDCP_FAILURE(r))
        return r;
    return mWriter->file.Write(frame.RoData(), frame.Size());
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
    PictureDescriptor& p = mReader->pdesc;
    p = PictureDescriptor();
    p.EditRate = f.essence.editRate;
    p.SampleRate = f.essence.editRate;
    p.ContainerDuration = f.essence.duration;
    p.StoredWidth = f.essence.width;
    p.StoredHeight = f.essence.height;
    p.AspectRatio = f.essence.aspect;
    p.ComponentMaxRef = f.essence.maxRef;
    p.ComponentMinRef = f.essence.minRef;
    // The codestream parameters come from the first frame's SIZ marker.
    if (f.FrameCount() > 0 && !f.encrypted) {
        FrameBuffer first;
        r = first.Capacity(f.FrameLength(0));
        if (ASDCP_SUCCESS(r))
            r = f.ReadFrame(0, first);
        if (ASDCP_SUCCESS(r))
            r = ParseCodestreamHeader(first.RoData(), first.Size(), p);
        if (ASDCP_FAILURE(r))
            Trace("JP2K::MXFReader::OpenRead", "first codestream unreadable in " + filename);
    }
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
    if (!mReader->file.IsOpen()) {
        Trace("JP2K::MXFReader::FillWriterInfo", "not open");
        return RESULT_INIT;
    }
    info = mReader->file.info;
    return RESULT_OK;
}

Result_t MXFReader::ReadTimecode(TimecodeInfo& tc) const
{
    if (!mReader->file.IsOpen() || !mReader->file.hasTimecode) {
        Trace("JP2K::MXFReader::ReadTimecode", "no timecode component");
        return RESULT_FAIL;
    }
    tc = mReader->file.timecode;
    return RESULT_OK;
}

Result_t MXFReader::ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec, HMACContext* hmac) const
{
    const Result_t r = RefuseCrypto("JP2K::MXFReader::ReadFrame", dec, hmac);
    if (ASDCP_FAILURE(r))
        return r;
    return mReader->file.ReadFrame(frameNumber, frame);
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
    mWriter->adesc = adesc;
    mWriter->adesc.BlockAlign = e.blockAlign;
    return mWriter->file.Open(filename, info, e, headerSize, timecode);
}

Result_t MXFWriter::WriteFrame(const FrameBuffer& frame, AESEncContext* enc, HMACContext* hmac)
{
    const Result_t r = RefuseCrypto("PCM::MXFWriter::WriteFrame", enc, hmac);
    if (ASDCP_FAILURE(r))
        return r;
    if (mWriter->adesc.BlockAlign == 0 || frame.Size() % mWriter->adesc.BlockAlign != 0) {
        Trace("PCM::MXFWriter::WriteFrame", "frame is not whole sample frames");
        return RESULT_PARAM;
    }
    return mWriter->file.Write(frame.RoData(), frame.Size());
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
    return RESULT_OK;
}

Result_t MXFReader::FillWriterInfo(WriterInfo& info) const
{
    if (!mReader->file.IsOpen()) {
        Trace("PCM::MXFReader::FillWriterInfo", "not open");
        return RESULT_INIT;
    }
    info = mReader->file.info;
    return RESULT_OK;
}

Result_t MXFReader::ReadTimecode(TimecodeInfo& tc) const
{
    if (!mReader->file.IsOpen() || !mReader->file.hasTimecode) {
        Trace("PCM::MXFReader::ReadTimecode", "no timecode component");
        return RESULT_FAIL;
    }
    tc = mReader->file.timecode;
    return RESULT_OK;
}

Result_t MXFReader::ReadFrame(ui32_t frameNumber, FrameBuffer& frame, AESDecContext* dec, HMACContext* hmac) const
{
    const Result_t r = RefuseCrypto("PCM::MXFReader::ReadFrame", dec, hmac);
    if (ASDCP_FAILURE(r))
        return r;
    return mReader->file.ReadFrame(frameNumber, frame);
}

}  // namespace PCM

}  // namespace ASDCP
