// The audio path of the MXF writers: blocks of any length become PCM edit
// units sized to the video edit rate (with the 29.97/59.94 sample cadence
// and the AES3 form of D-10), or AAC packets of the AVC proxy file that are
// interleaved with its H.264 pictures.
#include "omek/mxfclip/OmekFreeMxfWriter.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "omek/codec/AudioEncoder.h"
#include "omek/codec/McGopHandler.h"
#include "omek/codec/VideoEncoder.h"
#include "omek/io/OmekSound.h"
#include "omek/mxfclip/OmekMxfClipLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The text is pasted onto the source prefix by the preprocessor, so the argument has to be a
// string literal; a variable or a formatted string will not compile here.
#define WRITER_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXF_WRITER_SOURCE text)

namespace {

// Large enough for the biggest unit PcmToAes8 accepts: a 4 byte header plus 1920 samples of 32
// bytes is 61444 bytes.
const int kAes8AudioBufferSize = 64004;
const int kAudioCacheBytes = 1048576;
// Bounds both a single encoded packet and the joined packets of all channel pairs in one edit
// unit, because mAacWork serves for both.
const int kAacWorkBytes = 1048576;

}  // namespace

// Gives the number of samples in edit unit n. At rates such as 29.97 this depends on n: 48000 Hz
// gives 1601.6 samples on average, so units differ in length and a caller has to ask again for
// each unit. It returns 0 while the edit rate or the frequency is not set; SavePcm treats that as
// an error, WriteSilence and FinishAudioPcm as nothing to write.
int OmekFreeMxfWriter::AudioEditUnitSamples(std::int64_t n) const
{
    if (mEditRate <= 0 || mAudio.mFrequency <= 0)
        return 0;
    std::int64_t first = 0, count = 0;
    frameToUnitRange(n, &first, &count, mAudio.mFrequency, mEditRate, 0);
    return static_cast<int>(count);
}

// Decides whether SavePcm cuts the audio into units of its own or passes the caller's blocks
// through. Both a matching pixel family and an edit rate near 29.97 or 59.94 are needed.
bool OmekFreeMxfWriter::UsesAudioCadence() const
{
    const int p = mPixel;
    const bool family = OmekIo::IsImxPixelType(p) || OmekIo::IsXdcamHdPixelType(p) || OmekIo::IsXAVCPixelType(p);
    // The open ranges accept any rounding of the fractional rates yet leave out exactly 30 and 60,
    // where 48000 Hz divides evenly into 1600 or 800 samples.
    const bool ntsc = (mEditRate > 29.9 && mEditRate < 30) || (mEditRate > 59.9 && mEditRate < 60);
    return family && ntsc;
}

// Builds one edit unit of 4 header bytes followed by eight 32-bit words per sample, whatever the
// channel count. Returns the size in bytes, or 0 when an argument is out of range. It reads
// mAudioEditUnitsWritten as the number of the unit being built, so the caller may raise that
// counter only after the unit is written.
int OmekFreeMxfWriter::PcmToAes8(std::uint8_t* out, int outSize, const std::uint8_t* in, int inSize, int channels,
                                 int bytesPerSample, int samples, bool rate25or50)
{
    if (!out || outSize < kAes8AudioBufferSize || !in || inSize <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::PcmToAes8 - !pOut || outSize < AES8_AUDIO_BUFFER_SIZE || !pIn || inSize <= 0");
        return 0;
    }
    if (channels <= 0 || channels > 8 || samples <= 0 || samples > 1920) {
        WRITER_ERROR("OmekFreeMxfWriter::PcmToAes8 - channels <= 0 || channels > 8 || samples <= 0 || samples > 1920");
        return 0;
    }
    const std::int64_t unit = mAudioEditUnitsWritten;
    // Position of the unit in the five-unit cadence cycle: at 29.97 and 48000 Hz five units hold
    // 8008 samples together, and unit 7 gets the value 2. At 25 and 50 the units are equally long
    // and the value stays 0.
    out[0] = static_cast<std::uint8_t>(rate25or50 ? 0 : unit % 5);
    // The sample count goes in low byte first: 1602 is 0x0642 and is stored as 0x42, 0x06.
    out[1] = static_cast<std::uint8_t>(samples & 0xFF);
    out[2] = static_cast<std::uint8_t>((samples >> 8) & 0xFF);
    // One bit for each channel in use, lowest channel first: four channels give 0x0F. The limit of
    // eight channels checked above keeps the mask within the byte.
    out[3] = static_cast<std::uint8_t>((1u << channels) - 1);
    const bool flagF = rate25or50 || unit % 120 == 0;
    std::uint8_t* p = out + 4;
    // Clears the words of all eight channels, since the loop below writes only those in use. It
    // also makes a short input end in zeros, and gives an all-zero body for sample widths other
    // than 2 and 3 bytes.
    std::memset(p, 0, static_cast<std::size_t>(samples) * 32);
    if (bytesPerSample != 2 && bytesPerSample != 3)
        return 4 + samples * 32;
    for (int i = 0; i < samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            const std::size_t at = (static_cast<std::size_t>(i) * channels + c) * bytesPerSample;
            // The break leaves only the channel loop, but the later samples lie further on in the
            // input and stop at the same test, so nothing past inSize is read.
            if (at + bytesPerSample > static_cast<std::size_t>(inSize))
                break;
            std::uint32_t sample = 0;
            for (int k = 0; k < bytesPerSample; ++k)
                sample |= static_cast<std::uint32_t>(in[at + k]) << (8 * k);
            // Bits 0 to 2 hold the channel number, bit 3 the flag and bits 4 to 27 a 24-bit
            // sample.
            std::uint32_t word = static_cast<std::uint32_t>(c) | (flagF ? 8u : 0u);
            // A 16-bit sample is moved up to the top of the 24-bit field: 0x1234 on channel 2
            // without the flag becomes 0x01234002, stored as 02 40 23 01. Bits 28 to 31 stay zero
            // for both widths.
            word |= bytesPerSample == 2 ? (sample << 12) : (sample << 4);
            std::uint8_t* s = p + (static_cast<std::size_t>(i) * 8 + c) * 4;
            s[0] = static_cast<std::uint8_t>(word);
            s[1] = static_cast<std::uint8_t>(word >> 8);
            s[2] = static_cast<std::uint8_t>(word >> 16);
            s[3] = static_cast<std::uint8_t>(word >> 24);
        }
    }
    return 4 + samples * 32;
}

// Creates mpAudioCache on first use. An existing cache is kept even when the requested capacity or
// layout differs, so the first call decides both. SavePcm and SaveAac cast the result to
// AudioCacheExtended, which holds only because they pass a positive bytesPerSample.
bool OmekFreeMxfWriter::InitAudioCache(int capacity, int channels, int bytesPerSample)
{
    if (mpAudioCache)
        return true;
    if (bytesPerSample > 0)
        mpAudioCache.reset(new (std::nothrow) AudioCacheExtended(capacity, channels, bytesPerSample));
    else
        mpAudioCache.reset(new (std::nothrow) AudioCache(capacity, channels));
    if (!mpAudioCache || mpAudioCache->GetCapacity() < capacity) {
        WRITER_ERROR("OmekFreeMxfWriter::InitAudioCache - new AudioCache( request ) failed");
        // Dropping a cache that came out too small lets a later call try again; otherwise the test
        // at the top would accept it.
        mpAudioCache.reset();
        return false;
    }
    return true;
}

// Turns f samples of interleaved 32-bit audio into one edit unit in the file's width and layout,
// and counts it once written. Input channels beyond mAudio.mChannels are dropped and missing ones
// become silence. During recording only 2 and 3 byte samples are accepted, while at the end of
// recording 1 to 4 are.
bool OmekFreeMxfWriter::WritePcmEditUnit(const std::int32_t* in, int inChannels, int f, bool endOfRecording)
{
    const int channels = mAudio.mChannels;
    const int b = (mAudio.mBits + 7) / 8;
    if (endOfRecording ? (b < 1 || b > 4) : (b != 2 && b != 3)) {
        if (endOfRecording)
            WRITER_ERROR("OmekFreeMxfWriter::EndWriting - bps < 1 || bps > 4");
        else
            WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - unsupported bps");
        return false;
    }
    // Sized for 4 bytes per sample, the largest width allowed above, so the buffer suffices for
    // every b.
    const std::size_t bytes = static_cast<std::size_t>(channels) * f * 4;
    if (mPcmWork.size() < bytes)
        mPcmWork.resize(bytes);
    if (inChannels < channels)
        GlobalOmekLog.Log(OmekLogError, inChannels,
                          OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::SaveAudioFrames - bloating file");
    std::uint8_t* work = mPcmWork.data();
    for (int i = 0; i < f; ++i) {
        for (int c = 0; c < channels; ++c) {
            const std::uint32_t v =
                c < inChannels ? static_cast<std::uint32_t>(in[static_cast<std::size_t>(i) * inChannels + c]) : 0u;
            // Planar layout puts all samples of one channel together: with f at 1920, sample 5 of
            // channel 1 has index 1925. Interleaved with two channels it has index 11.
            const std::size_t index = mPlanarAudio ? static_cast<std::size_t>(c) * f + i
                                                   : static_cast<std::size_t>(i) * channels + c;
            // With b at 3, the sample 0x12345678 is stored as 56 34 12. The low byte is cut off
            // without rounding.
            std::uint8_t* s = work + index * b;
            // The top b bytes of the 32-bit sample, least significant first.
            for (int k = 0; k < b; ++k)
                s[k] = static_cast<std::uint8_t>(v >> (8 * (4 - b + k)));
        }
    }
    QemMxf::EditUnitData unit;
    unit.mItemCount = f;
    const int converted = channels * f * b;
    // Only interleaved IMX audio takes the AES3 form; planar audio is written as plain PCM even
    // for an IMX pixel type.
    if (OmekIo::IsImxPixelType(mPixel) && !mPlanarAudio) {
        if (mScratch2.size < kAes8AudioBufferSize) {
            if (!mScratch2.Request(kAes8AudioBufferSize) || mScratch2.allocated < kAes8AudioBufferSize) {
                WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - !mScratch2.GetBuffer() || mScratch2.GetSize() < "
                             "input_size");
                return false;
            }
        }
        if (endOfRecording)
            GlobalOmekLog.Log(OmekLogTrace, 0, "OmekFreeMxfWriter::~OmekFreeMxfWriter() - Is IMX");
        const bool rate25or50 = mFrameRate == 25 || mFrameRate == 50;
        const int size = PcmToAes8(reinterpret_cast<std::uint8_t*>(mScratch2.data), mScratch2.allocated, work,
                                   converted, channels, b, f, rate25or50);
        if (size <= 0) {
            WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - PcmToAes8() failed");
            return false;
        }
        unit.mpBuffer = reinterpret_cast<const std::uint8_t*>(mScratch2.data);
        unit.mFilledSize = size;
    } else {
        unit.mpBuffer = work;
        unit.mFilledSize = converted;
        if (mPlanarAudio) {
            // Each offset is the start of a channel's plane. Two channels of 1920 samples at 3
            // bytes give 0 and 5760.
            for (int c = 0; c < channels; ++c)
                unit.mOffsets.push_back(c * f * b);
        }
    }
    if (!WriteEditUnit(unit, QemMxf::EditUnitAudio,
                       OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::SaveAudioFrames - mpMXFFile->Write() failed!"))
        return false;
    // Raised only after a successful write, because this counter selects the length of the next
    // unit and the sequence value in its AES3 header.
    ++mAudioEditUnitsWritten;
    return true;
}

// Writes one silent edit unit with the length the cadence asks for at the current position.
// Nothing is written, and true returned, when the unit length or the channel count is not known.
bool OmekFreeMxfWriter::WriteSilence()
{
    const int f = AudioEditUnitSamples(mAudioEditUnitsWritten);
    if (f <= 0 || mAudio.mChannels <= 0)
        return true;
    std::vector<std::int32_t> zeros(static_cast<std::size_t>(f) * mAudio.mChannels, 0);
    return WritePcmEditUnit(zeros.data(), mAudio.mChannels, f, false);
}

// Checks a block, opens the file on the first one that passes, and sends the audio down one of
// three paths: straight to the file when the codec is bypassed, to SaveAac for the AVC proxy, or
// to SavePcm. The allocated argument is in bytes and has to cover the whole block.
bool OmekFreeMxfWriter::SaveAudioFrames(std::int64_t, int samples, int channels, int, const int* buffer,
                                        int allocated)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!buffer || allocated <= 0) {
        // The flush form of the library (no samples, no buffer) has nothing
        // to save; any other call without audio is a fault of the caller.
        if (samples <= 0 && !buffer)
            return true;
        WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - !pBuffer || allocated <= 0 ");
        return false;
    }
    if (samples <= 0 || channels <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - samples <= 0 || channels <= 0");
        return false;
    }
    const bool ownLayout = mAudio.mBypassCodec;
    if (ownLayout) {
        OmekSoundProps props;
        GetSoundProps(&props, samples);
        // A bypassed buffer already has the file's sample width and layout, so its needed size
        // comes from the sound properties and not from 32-bit samples.
        if (allocated < props.GetNeededDataSize(samples)) {
            WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - allocated < GetSoundProps( samples ).GetUsedDataSize()");
            return false;
        }
    } else if (static_cast<long long>(allocated) < static_cast<long long>(samples) * channels * 4) {
        WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - allocated <= 0");
        return false;
    }
    if (mAudio.mChannels <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - mAudio.mChannels <= 0");
        return false;
    }
    if (mAudio.mBits <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - mAudio.mBits <= 0");
        return false;
    }
    if (!CheckRecording("OmekFreeMxfWriter::SaveAudioFrames"))
        return false;
    if (!mpMXFFile && (!OpenFile() || !mpMXFFile)) {
        WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - OpenFile() failed");
        return false;
    }
    if (ownLayout) {
        const int b = (mAudio.mBits + 7) / 8;
        QemMxf::EditUnitData unit;
        unit.mpBuffer = reinterpret_cast<const std::uint8_t*>(buffer);
        // The block becomes exactly one edit unit, using the writer's channel count and not the
        // channels argument. No cadence is applied on this path, so the caller's block length is
        // the unit length.
        unit.mFilledSize = mAudio.mChannels * b * samples;
        unit.mItemCount = samples;
        if (mPlanarAudio) {
            for (int c = 0; c < mAudio.mChannels; ++c)
                unit.mOffsets.push_back(c * samples * b);
        }
        if (!WriteEditUnit(unit, QemMxf::EditUnitAudio,
                           OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::SaveAudioFrames - mpMXFFile->Write() failed!"))
            return false;
        ++mAudioEditUnitsWritten;
        return true;
    }
    if (IsAvcProxyFile())
        return SaveAac(buffer, samples, channels);
    return SavePcm(buffer, samples, channels);
}

// Without a cadence every block is one edit unit. With one, the block is cut into units of the
// current length and a remainder waits in mpAudioCache for the next call.
bool OmekFreeMxfWriter::SavePcm(const int* buffer, int samples, int channels)
{
    if (!UsesAudioCadence())
        return WritePcmEditUnit(buffer, channels, samples, false);
    // Edit units of the cadence, whatever the block sizes: at most one edit
    // unit waits in the cache, so a block of any length is taken in pieces.
    const int ch = mAudio.mChannels;
    int position = 0;
    while (position < samples) {
        // Asked again in each pass, since every write moves the counter and the next unit may be
        // one sample longer or shorter.
        const int f = AudioEditUnitSamples(mAudioEditUnitsWritten);
        if (f <= 0) {
            WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - no audio edit unit size");
            return false;
        }
        const int cached = mpAudioCache ? mpAudioCache->GetSamples() : 0;
        const std::int32_t* block = buffer + static_cast<std::size_t>(position) * channels;
        // A whole unit can go straight from the caller's buffer only while the cache is empty;
        // otherwise it would overtake samples that arrived earlier.
        if (cached == 0 && samples - position >= f) {
            if (!WritePcmEditUnit(block, channels, f, false))
                return false;
            position += f;
            continue;
        }
        if (!mpAudioCache && !InitAudioCache(kAudioCacheBytes, ch, 4)) {
            WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - InitAudioCache() failed");
            return false;
        }
        auto* cache = static_cast<AudioCacheExtended*>(mpAudioCache.get());
        // Takes no more than completes the current unit. With f at 1602 and 1000 samples cached, a
        // block of 1000 gives 602 to this unit, and the other 398 begin the next one.
        const int take = std::min(samples - position, f - cached);
        if (channels < ch)
            GlobalOmekLog.Log(OmekLogError, channels,
                              OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::SaveAudioFrames - bloating file");
        if (!cache->Fill(reinterpret_cast<const std::uint8_t*>(block), take * channels * 4, take, false, channels)) {
            WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - mpAudioCache->Fill() failed");
            return false;
        }
        position += take;
        if (cache->GetSamples() >= f) {
            // Audio read back from the cache has the writer's channel count, so ch is passed here
            // where the direct path above passes the caller's channels.
            if (!WritePcmEditUnit(reinterpret_cast<const std::int32_t*>(cache->GetData()), ch, f, false))
                return false;
            cache->Consume(f * ch * 4, f, 0);
        }
    }
    return true;
}

// Writes the samples SavePcm left over as a last, full-length edit unit. If no cache was ever
// created, each block fitted its units and nothing is left to write.
bool OmekFreeMxfWriter::FinishAudioPcm()
{
    const int f = AudioEditUnitSamples(mAudioEditUnitsWritten);
    const int ch = mAudio.mChannels;
    if (f <= 0 || ch <= 0 || !mpAudioCache)
        return true;
    // The rest of the edit unit is silence.
    std::vector<std::int32_t> unit(static_cast<std::size_t>(f) * ch, 0);
    // Limited to f so that the copy cannot run past the end of the unit.
    const int cached = std::min(mpAudioCache->GetSamples(), f);
    std::memcpy(unit.data(), mpAudioCache->GetData(), static_cast<std::size_t>(cached) * ch * 4);
    mpAudioCache->Consume(mpAudioCache->GetFilled(), mpAudioCache->GetSamples(), 0);
    return WritePcmEditUnit(unit.data(), ch, f, true);
}

// ---------------------------------------------------------------------------
// AAC

bool OmekFreeMxfWriter::InitAacEncoders(int count)
{
    count = std::min(count, 32);
    if (count <= 0) {
        WRITER_ERROR("OmekFreeMxfWriter::InitAacEncoders - encoders_used <= 0");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (mpAacEncoders[i])
            continue;
        mpAacEncoders[i].reset(new (std::nothrow) avstreamcodec::AudioEncoder(4));
        if (!mpAacEncoders[i]) {
            WRITER_ERROR("OmekFreeMxfWriter::InitAacEncoders - new AudioEncoder failed");
            return false;
        }
        avstreamcodec::AudioEncoderParams params;
        params.codecKind = avstreamcodec::AUDIO_CODEC_AAC_ADTS;
        params.sampleType = avstreamcodec::SAMPLE_S32;
        params.sampleRate = static_cast<int>(mAudio.mFrequency);
        params.channels = 2;
        params.bitRate = mAacBitrate;
        if (!mpAacEncoders[i]->Init(params)) {
            WRITER_ERROR("OmekFreeMxfWriter::InitAacEncoders - mpAacEncoders[i]->Init() failed");
            // An encoder that failed to start is removed, or the next call would take it for a
            // working one.
            mpAacEncoders[i].reset();
            return false;
        }
    }
    // The size from the first encoder stands for all, as they are set up with equal parameters.
    // EncodeAacFrames relies on it being above zero: with zero its loop would never end.
    mAacFrameSize = mpAacEncoders[0]->GetFrameSize();
    return mAacFrameSize > 0;
}

// Encodes every full AAC frame waiting in mpAudioCache and stores the packets of pair i in
// mpAudioCaches[i]. Fewer than mAacFrameSize samples remain afterwards, which SaveAac and
// FinishAudioAac count on.
bool OmekFreeMxfWriter::EncodeAacFrames()
{
    const int ch = mAudio.mChannels;
    const int pairs = std::min(32, ch / 2);
    if (mAacWork.size() < static_cast<std::size_t>(kAacWorkBytes))
        mAacWork.resize(kAacWorkBytes);
    while (mpAudioCache->GetSamples() >= mAacFrameSize) {
        const auto* samples = reinterpret_cast<const std::int32_t*>(mpAudioCache->GetData());
        for (int i = 0; i < pairs; ++i) {
            int size = 0, encoded = 0, duration = 0, flags = 0;
            std::int64_t pts = 0, dts = 0;
            // Each encoder picks its two channels out of the same interleaved samples through a
            // start channel and the channel stride: with eight channels the pairs start at 0, 2, 4
            // and 6.
            if (!mpAacEncoders[i]->EncodeSamplesExt(2 * i, ch, mAacFrameSize, samples, kAacWorkBytes, mAacWork.data(),
                                                    &size, &encoded, &pts, &dts, &duration, &flags)) {
                WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - mpAacEncoders[i]->EncodeSamples() failed");
                return false;
            }
            // A size of zero means the encoder has no packet to hand out yet, which is not an
            // error. A packet that reports a duration other than a full frame is not stored.
            if (size > 0 && (duration == mAacFrameSize || duration <= 0) &&
                !mpAudioCaches[i]->Fill(mAacWork.data(), size, mAacFrameSize, true)) {
                WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - mpAudioCaches[i]->Fill() failed");
                return false;
            }
        }
        // The samples are released only after every pair has encoded them, since all pairs read
        // the same block.
        mpAudioCache->Consume(mAacFrameSize * ch * 4, mAacFrameSize, 0);
    }
    return true;
}

// Collects samples, encodes each full frame, and then writes the packets that are due for the
// pictures already in the file.
bool OmekFreeMxfWriter::SaveAac(const int* buffer, int samples, int channels)
{
    const int ch = mAudio.mChannels;
    if (!InitAacEncoders(ch / 2)) {
        WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - InitAacEncoders() failed");
        return false;
    }
    // Room for one picture's samples plus one AAC frame: 48000 Hz at 25 with a frame of 1024 and
    // two channels gives (1920 + 1024) * 2 * 4 = 23552 bytes.
    const int capacity =
        static_cast<int>((mAudio.mFrequency / (mFrameRate > 0 ? mFrameRate : 25.0) + mAacFrameSize) * ch * 4);
    if (!InitAudioCache(capacity, ch, 4)) {
        WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - InitAudioCache() failed");
        return false;
    }
    for (int i = 0; i < std::min(32, ch / 2); ++i) {
        if (!mpAudioCaches[i]) {
            mpAudioCaches[i].reset(new (std::nothrow) AudioCache(kAudioCacheBytes, 2));
            if (!mpAudioCaches[i] || mpAudioCaches[i]->GetCapacity() < kAudioCacheBytes) {
                WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - new AudioCache( request ) failed");
                mpAudioCaches[i].reset();
                return false;
            }
        }
    }
    // Blocks longer than the sample cache go in in pieces.
    auto* cache = static_cast<AudioCacheExtended*>(mpAudioCache.get());
    int position = 0;
    while (position < samples) {
        // Encoding after each piece leaves less than one AAC frame behind, so about a picture's
        // worth of room is free again and the loop keeps advancing.
        const int room = (cache->GetCapacity() - cache->GetFilled()) / (ch * 4);
        const int take = std::min(samples - position, room);
        if (take <= 0) {
            WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - mpAudioCache->Fill() failed");
            return false;
        }
        const int* block = buffer + static_cast<std::size_t>(position) * channels;
        if (!cache->Fill(reinterpret_cast<const std::uint8_t*>(block), take * channels * 4, take, false, channels)) {
            WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - mpAudioCache->Fill() failed");
            return false;
        }
        position += take;
        if (!EncodeAacFrames())
            return false;
    }
    if (!WriteAacPackets(false, false)) {
        WRITER_ERROR("OmekFreeMxfWriter::SaveAudioFrames - WriteAacPackets() failed!");
        return false;
    }
    return true;
}

// Writes one audio edit unit with the packets due beside the pictures written so far. With
// flushAll it takes every stored packet; with allowPartial it writes what is there when fewer are
// stored than are due, instead of waiting for more.
bool OmekFreeMxfWriter::WriteAacPackets(bool flushAll, bool allowPartial)
{
    if (!mpAudioCaches[0]) {
        GlobalOmekLog.Log(OmekLogTrace, 0, "OmekFreeMxfWriter::WriteAacPackets() - !mpAudioCaches[0]");
        return true;
    }
    AudioCache& first = *mpAudioCaches[0];
    if (first.GetPacketCount() == 0 && !flushAll) {
        GlobalOmekLog.Log(OmekLogTrace, 0, "OmekFreeMxfWriter::WriteAacPackets() - no data in audio cache");
        return true;
    }
    // Before the first picture there is no position to measure against, so packets stay in the
    // caches.
    if (mVideoFramesWritten == 0 || mEditRate <= 0 || mAacFrameSize <= 0)
        return true;
    // The number of audio samples that the written pictures span, rounded to the nearest: 2
    // pictures at 25 and 48000 Hz give 3840.
    const std::int64_t h = static_cast<std::int64_t>(
        std::floor(static_cast<double>(mVideoFramesWritten) * mAudio.mFrequency / mEditRate + 0.5));
    int n;
    if (flushAll) {
        n = first.GetPacketCount();
    } else {
        n = 0;
        // Audio has to end before the video does. With frames of 1024, picture 1 (h = 1920) takes
        // one packet, and picture 2 (h = 3840) takes two, for a total of 3072; a third would reach
        // 4096.
        while (mAacSamplesWritten + static_cast<std::int64_t>(n + 1) * mAacFrameSize < h)
            ++n;
    }
    if (first.GetPacketCount() < n) {
        if (!allowPartial) {
            GlobalOmekLog.Log(OmekLogTrace, n, "OmekFreeMxfWriter::WriteAacPackets() - no enough audio data in audio cache");
            return true;
        }
        n = first.GetPacketCount();
    }
    // A picture can be shorter than an AAC frame: at 50 the first one spans 960 samples and no
    // packet of 1024 is due. An empty edit unit is then written in place of the packets.
    if (n == 0) {
        QemMxf::EditUnitData empty;
        empty.mpBuffer = nullptr;
        empty.mFilledSize = 0;
        empty.mItemCount = 0;
        return WriteEditUnit(empty, QemMxf::EditUnitAudio,
                             OMEK_FREEMXF_WRITER_SOURCE
                             "OmekFreeMxfWriter::WriteAacPackets - mpMXFFile->Write( empty_klv ) failed!");
    }
    if (mAacWork.size() < static_cast<std::size_t>(kAacWorkBytes))
        mAacWork.resize(kAacWorkBytes);
    QemMxf::EditUnitData unit;
    unit.mOffsets.push_back(0);
    int filled = 0;
    for (int i = 0; i < 32 && mpAudioCaches[i]; ++i) {
        AudioCache& pair = *mpAudioCaches[i];
        const int count = std::min(n, pair.GetPacketCount());
        // The offset of the first packet that stays behind is also the byte length of those taken.
        // For packets of 300, 310 and 290 bytes and a count of 2 it is 610. When all are taken no
        // such entry exists, so the filled size is used.
        const int bytes = count < pair.GetPacketCount() ? pair.GetOffsets()[static_cast<std::size_t>(count)]
                                                        : pair.GetFilled();
        if (filled + bytes > kAacWorkBytes) {
            WRITER_ERROR("OmekFreeMxfWriter::WriteAacPackets - !scratch.GetBuffer() || scratch.GetSize() < input_size");
            return false;
        }
        std::memcpy(mAacWork.data() + filled, pair.GetData(), static_cast<std::size_t>(bytes));
        filled += bytes;
        // Beginning with the 0 pushed above, the list holds one entry more than there are pairs,
        // and the last is the total size. Pairs of 600 and 580 bytes give 0, 600, 1180.
        unit.mOffsets.push_back(filled);
        pair.Consume(bytes, count * mAacFrameSize, count);
    }
    unit.mpBuffer = mAacWork.data();
    unit.mFilledSize = filled;
    unit.mItemCount = n * mAacFrameSize;
    if (!WriteEditUnit(unit, QemMxf::EditUnitAudio,
                       OMEK_FREEMXF_WRITER_SOURCE "OmekFreeMxfWriter::WriteAacPackets - mpMXFFile->Write() failed!"))
        return false;
    // This total is what the next call compares with the video position, so it moves only once the
    // write has succeeded.
    mAacSamplesWritten += static_cast<std::int64_t>(n) * mAacFrameSize;
    return true;
}

// Encodes the samples still cached and then empties the encoders. The packets are only stored in
// mpAudioCaches; FinishH264Interleaved writes them, so this has to run before it.
bool OmekFreeMxfWriter::FinishAudioAac()
{
    if (!mpAacEncoders[0] || !mpAudioCache)
        return true;
    bool ok = true;
    const int ch = mAudio.mChannels;
    const int pairs = std::min(32, ch / 2);
    if (mAacWork.size() < static_cast<std::size_t>(kAacWorkBytes))
        mAacWork.resize(kAacWorkBytes);
    const int cached = mpAudioCache->GetSamples();
    if (cached >= mAacFrameSize) {
        WRITER_ERROR("OmekFreeMxfWriter::EndWriting - Audio cache has more than 1024 samples.");
    } else if (cached > 0) {
        // The last partial access unit is padded with silence so that its
        // samples are not lost.
        std::vector<std::int32_t> frame(static_cast<std::size_t>(mAacFrameSize) * ch, 0);
        std::memcpy(frame.data(), mpAudioCache->GetData(), static_cast<std::size_t>(cached) * ch * 4);
        mpAudioCache->Consume(mpAudioCache->GetFilled(), cached, 0);
        for (int i = 0; i < pairs; ++i) {
            if (!mpAacEncoders[i]) {
                WRITER_ERROR("OmekFreeMxfWriter::EndWriting - !mpAacEncoders[i]");
                ok = false;
                break;
            }
            int size = 0, encoded = 0, duration = 0, flags = 0;
            std::int64_t pts = 0, dts = 0;
            if (!mpAacEncoders[i]->EncodeSamplesExt(2 * i, ch, mAacFrameSize, frame.data(), kAacWorkBytes,
                                                    mAacWork.data(), &size, &encoded, &pts, &dts, &duration, &flags)) {
                WRITER_ERROR("OmekFreeMxfWriter::EndWriting - mpAacEncoders[i]->EncodeSamples() failed");
                ok = false;
                break;
            }
            if (size > 0 && mpAudioCaches[i])
                mpAudioCaches[i]->Fill(mAacWork.data(), size, mAacFrameSize, true);
        }
    }
    // Draining comes after the padded frame, as that frame is the encoder's last input. Encoders
    // hold packets back, so each is asked until it has no more. A missing encoder is noted in the
    // result and the other pairs are still drained.
    for (int i = 0; i < pairs; ++i) {
        if (!mpAacEncoders[i]) {
            WRITER_ERROR("OmekFreeMxfWriter::EndWriting - !mpAacEncoders[i]");
            ok = false;
            continue;
        }
        int size = 0, encoded = 0, duration = 0, flags = 0;
        std::int64_t pts = 0, dts = 0;
        while (mpAacEncoders[i]->EncodeDelayed(kAacWorkBytes, mAacWork.data(), &size, &encoded, &pts, &dts, &duration,
                                               &flags)) {
            if (size > 0 && (duration == mAacFrameSize || duration <= 0) && mpAudioCaches[i])
                mpAudioCaches[i]->Fill(mAacWork.data(), size, mAacFrameSize, true);
        }
    }
    return ok;
}

// Writes the remaining pictures and AAC packets in turn, keeping the interleaving used while
// recording. A single failed step makes the result false but the loop goes on; only
// mRecordingFailed ends it at once.
bool OmekFreeMxfWriter::FinishH264Interleaved()
{
    bool ok = true;
    bool videoPending = true;
    bool audioPending = mpAudioCaches[0] && mpAudioCaches[0]->GetFilled() > 0;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(std::max(1, mX * mY * 2)) + 4096);
    // Every step writes a picture or an audio edit unit, or ends a pending
    // side; the bound only guards against a codec that never stops.
    for (int guard = 0; (videoPending || audioPending) && guard < 1000000; ++guard) {
        const std::int64_t h = static_cast<std::int64_t>(
            std::floor(static_cast<double>(mVideoFramesWritten) * mAudio.mFrequency / std::max(1e-9, mEditRate) + 0.5));
        // The reverse of the test in WriteAacPackets: if one more packet would reach the end of
        // the written video, a picture has to come first. With 1024 samples written and h at 1920,
        // 2048 is too far, so a picture is written. Once audio has run out, only pictures remain.
        if ((videoPending && mAacSamplesWritten + mAacFrameSize >= h) || !audioPending) {
            // Pictures already encoded are older than those still inside the encoder, so they go
            // first to keep the stream in order.
            if (!mCachedPictureSizes.empty()) {
                const int oldest = mCachedPictureSizes.front();
                QemMxf::EditUnitData unit;
                unit.mpBuffer = mVideoEncoderOutputCache.data();
                unit.mFilledSize = oldest;
                if (WriteEditUnit(unit, QemMxf::EditUnitVideo,
                                  OMEK_FREEMXF_WRITER_SOURCE
                                  "OmekFreeMxfWriter::EndWriting - mpMXFFile->Write( video ) failed!"))
                    ++mVideoFramesWritten;
                else
                    ok = false;
                // The output cache holds the pictures back to back and the size list tells them
                // apart, so both lose their first entry together, even if the write failed.
                mVideoEncoderOutputCache.erase(mVideoEncoderOutputCache.begin(),
                                               mVideoEncoderOutputCache.begin() + oldest);
                mCachedPictureSizes.erase(mCachedPictureSizes.begin());
            } else if (mpH264VesEncoder && mpH264VesEncoder->EncodeDelayed()) {
                int bytes = 0, pad = 0, type = 0;
                // The encoder is offered four bytes less than the buffer holds, while
                // FillH264PictureType gets the full size and may change the byte count.
                if (mpH264VesEncoder->GetCodedFrame(static_cast<int>(picture.size()) - 4, picture.data(), &bytes,
                                                    &pad, &type) &&
                    FillH264PictureType(&bytes, picture.data(), static_cast<int>(picture.size()), type)) {
                    QemMxf::EditUnitData unit;
                    unit.mpBuffer = picture.data();
                    unit.mFilledSize = bytes;
                    if (WriteEditUnit(unit, QemMxf::EditUnitVideo,
                                      OMEK_FREEMXF_WRITER_SOURCE
                                      "OmekFreeMxfWriter::EndWriting - mpMXFFile->Write( video ) failed!"))
                        ++mVideoFramesWritten;
                    else
                        ok = false;
                } else {
                    WRITER_ERROR("OmekFreeMxfWriter::EndWriting - FillH264PictureType() failed");
                    ok = false;
                }
            } else {
                videoPending = false;
            }
            if (mRecordingFailed)
                return false;
        }
        if (audioPending) {
            // While more pictures are to come only the packets due are written; after the last of
            // mFramesPut everything left goes into one edit unit.
            const bool flushAll = !(videoPending && mVideoFramesWritten < mFramesPut);
            if (!WriteAacPackets(flushAll, true)) {
                WRITER_ERROR("OmekFreeMxfWriter::EndWriting - WriteAacPackets() failed!");
                ok = false;
                if (mRecordingFailed)
                    return false;
            }
            audioPending = mpAudioCaches[0] && mpAudioCaches[0]->GetFilled() > 0;
        } else if (mAudio.mChannels > 0 && videoPending) {
            // Audio is used up but pictures still follow: with the packet caches empty this writes
            // an empty audio edit unit beside the picture.
            if (!WriteAacPackets(true, true)) {
                WRITER_ERROR("OmekFreeMxfWriter::EndWriting - WriteAacPackets() failed!");
                ok = false;
                if (mRecordingFailed)
                    return false;
            }
        }
    }
    return ok;
}
