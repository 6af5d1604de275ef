// FreeMxfImp: loading of the sound essence of an MXF file as the media
// library's 32-bit interleaved samples (or one edit unit undecoded, in
// bypass mode): clip-wrapped PCM in one read, frame-wrapped PCM and AES3
// edit unit by edit unit through the index table, and the five frame
// sequence of rates without a whole number of samples per edit unit.
#include "omek/mxfclip/FrameWrappedAudioHandler.h"

#include "libqemmxf/MxfDataHandlers.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "omek/pixel/AudioConvert.h"
#include "qemcore/BlobPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace mxflib;

#define AUDIO_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXFIMP_SOURCE text)
#define LOAD_ERROR(text) AUDIO_ERROR("FreeMxfImp::LoadAudioFrames - " text)

// ---------------------------------------------------------------------------
// Five frame sequence

namespace QemCore {

FrameWrappedAudioHandler::FrameWrappedAudioHandler(double editRate, double sampleRate, const int* sequence)
    : mEditRate(editRate), mSampleRate(sampleRate)
{
    if (sequence)
        std::copy(sequence, sequence + 5, mSequence);
}

double FrameWrappedAudioHandler::SamplesPerUnit(bool* whole) const
{
    const double c = mSampleRate / mEditRate;
    *whole = std::fabs(c - std::floor(c + 0.5)) < 1e-9;
    return c;
}

std::int64_t FrameWrappedAudioHandler::EditUnitToSample(int u) const
{
    if (mEditRate == 0 || mSampleRate == 0)
        return -1;
    bool whole = false;
    const double c = SamplesPerUnit(&whole);
    if (whole)
        return static_cast<std::int64_t>(std::floor(c + 0.5)) * u;
    if (mSequence[0] == 0)
        return -1;
    // Five units hold a whole number of samples: the rounding only takes
    // away the error of the division.
    std::int64_t first = static_cast<std::int64_t>(c * 5 * (u / 5) + 1e-6);
    for (int k = 0; k < u % 5; ++k)
        first += mSequence[k];
    return first;
}

int FrameWrappedAudioHandler::SampleToEditUnit(std::int64_t s) const
{
    if (mEditRate == 0 || mSampleRate == 0 || s < 0)
        return -1;
    bool whole = false;
    const double c = SamplesPerUnit(&whole);
    if (whole)
        return static_cast<int>(s / static_cast<std::int64_t>(std::floor(c + 0.5)));
    if (mSequence[0] == 0)
        return -1;
    const std::int64_t cycle = static_cast<std::int64_t>(static_cast<double>(s) / (c * 5) + 1e-9);
    int u = static_cast<int>(5 * cycle);
    std::int64_t start = EditUnitToSample(u);
    for (int k = 0; k < 5 && s >= start + mSequence[k]; ++k) {
        start += mSequence[k];
        ++u;
    }
    return u;
}

}  // namespace QemCore

// ---------------------------------------------------------------------------
// Sample positions of clip-wrapped sound

std::int64_t FreeMxfImp::AudioSampleFrame(std::int64_t e) const
{
    if (e < 0)
        AUDIO_ERROR("FreeMxfImp::AudioSampleFrame - MxfImp::AudioSampleFrame - invalid parameter");
    if (e <= 0 || mAudioEditRate <= 0 || mAudioSampleRate <= 0)
        return 0;
    const double ratio = mAudioEditRate / mAudioSampleRate;
    auto unit = [&](std::int64_t s) { return static_cast<std::int64_t>(std::floor(s * ratio + 1e-9)); };
    std::int64_t s = static_cast<std::int64_t>(static_cast<double>(e) / ratio);
    while (unit(s) < e)
        ++s;
    while (s > 0 && unit(s - 1) >= e)
        --s;
    return s;
}

int FreeMxfImp::AudioSampleFrames(std::int64_t e) const
{
    if (e < 0) {
        AUDIO_ERROR("FreeMxfImp::AudioSampleFrames - MxfImp::AudioSampleFrames - invalid parameter");
        return 0;
    }
    return static_cast<int>(AudioSampleFrame(e + 1) - AudioSampleFrame(e));
}

// ---------------------------------------------------------------------------
// AES3 elements

bool FreeMxfImp::AesToPcm(int* frames, char* buffer, int size, int channels, int bits)
{
    if (frames)
        *frames = 0;
    if (!buffer || size <= 0 || channels <= 0 || channels > 8 || bits <= 0 || !frames) {
        AUDIO_ERROR("FreeMxfImp::AesToPcm - !pIn || pInSize <= 0 || channels <= 0 || channels > 8 || bits <= 0");
        return false;
    }
    if (bits != 24 && bits != 16) {
        AUDIO_ERROR("FreeMxfImp::AesToPcm - Unsupported audio bits!");
        return false;
    }
    const int n = size >= 4 ? (size - 4) / 32 : 0;
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer);
    std::uint8_t* out = bytes;
    // The output never overtakes the input: each sample frame shrinks from
    // 32 bytes to at most 24.
    for (int f = 0; f < n; ++f) {
        const std::uint8_t* in = bytes + 4 + static_cast<std::size_t>(f) * 32;
        for (int ch = 0; ch < channels; ++ch) {
            const std::uint8_t* sub = in + ch * 4;
            const std::uint32_t word = static_cast<std::uint32_t>(sub[0]) | (static_cast<std::uint32_t>(sub[1]) << 8) |
                                       (static_cast<std::uint32_t>(sub[2]) << 16) |
                                       (static_cast<std::uint32_t>(sub[3]) << 24);
            if (bits == 24) {
                const std::uint32_t sample = (word >> 4) & 0xFFFFFF;
                *out++ = static_cast<std::uint8_t>(sample);
                *out++ = static_cast<std::uint8_t>(sample >> 8);
                *out++ = static_cast<std::uint8_t>(sample >> 16);
            } else {
                const std::uint32_t sample = (word >> 12) & 0xFFFF;
                *out++ = static_cast<std::uint8_t>(sample);
                *out++ = static_cast<std::uint8_t>(sample >> 8);
            }
        }
    }
    *frames = n;
    return true;
}

// ---------------------------------------------------------------------------
// Loading

namespace {

QemCore::BlobPool& AudioScratchPool()
{
    static QemCore::BlobPool pool;
    return pool;
}

// What one edit unit's sound elements are read into: the unit's bytes,
// and each track's element in them (or in a blob of its own).
struct SoundUnitBuffers {
    explicit SoundUnitBuffers(int tracks)
        : sizes(static_cast<std::size_t>(tracks)), datas(static_cast<std::size_t>(tracks)), span(AudioScratchPool())
    {
        for (int i = 0; i < tracks; ++i) {
            pooled.emplace_back(new QemCore::PooledBlob(AudioScratchPool()));
            elements.push_back(pooled.back().get());
        }
    }
    std::vector<std::unique_ptr<QemCore::PooledBlob>> pooled;
    std::vector<QemCore::Blob*> elements;
    std::vector<int> sizes;
    std::vector<char*> datas;
    QemCore::PooledBlob span;
};

// OP-Atom sound files and OP1a sound alone; the latter as its essence
// container label says (bmx writes it frame-wrapped by default).
bool IsClipWrappedSoundFile(int fileType, bool soundFrameWrapped)
{
    if (fileType == 8 || fileType == 12)
        return !soundFrameWrapped;
    return fileType == 1 || fileType == 4 || fileType == 17;
}

const UInt8 kElementPrefix[12] = { 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01 };
const UInt8 kPartitionPrefix[13] = { 0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01 };

bool IsSoundItem(UInt8 itemType) { return itemType == 0x06 || itemType == 0x16; }

// n sample frames of ct packed samples into channels done .. done + ct - 1
// of an interleaved 32-bit output of channels channels (room bytes), the
// stored sample left-aligned. 16 and 24 bits are converted here; other
// depths through the library's converter.
bool ImportTrack(int* out, int room, int done, int channels, const unsigned char* in, int inBytes, int ct, int bits,
                 bool littleEndian, int n)
{
    const int bt = (bits + 7) / 8;
    if ((bits != 16 && bits != 24) || !out || !in || n < 1 || ct < 1 || done < 0 || done + ct > channels ||
        static_cast<std::int64_t>(n) * channels * 4 > room || static_cast<std::int64_t>(n) * ct * bt > inBytes)
        return QemCore::ImportAudioFrames(out, room, done, channels, in, inBytes, ct, bits, littleEndian, n);
    // One loop per layout, so that the conversion is a straight copy loop.
    auto convert = [&](auto sample) {
        const std::size_t step = static_cast<std::size_t>(ct) * bt;
        for (int ch = 0; ch < ct; ++ch) {
            int* o = out + done + ch;
            const unsigned char* i = in + static_cast<std::size_t>(ch) * bt;
            for (int f = 0; f < n; ++f, o += channels, i += step)
                *o = static_cast<int>(sample(i));
        }
    };
    if (bt == 3 && littleEndian)
        convert([](const unsigned char* i) {
            return (std::uint32_t(i[0]) << 8) | (std::uint32_t(i[1]) << 16) | (std::uint32_t(i[2]) << 24);
        });
    else if (bt == 3)
        convert([](const unsigned char* i) {
            return (std::uint32_t(i[2]) << 8) | (std::uint32_t(i[1]) << 16) | (std::uint32_t(i[0]) << 24);
        });
    else if (littleEndian)
        convert([](const unsigned char* i) { return (std::uint32_t(i[0]) << 16) | (std::uint32_t(i[1]) << 24); });
    else
        convert([](const unsigned char* i) { return (std::uint32_t(i[1]) << 16) | (std::uint32_t(i[0]) << 24); });
    return true;
}

}  // namespace

int FreeMxfImp::ReadSoundElements(OmekIo& rClip, int unit, QemCore::Blob& span, QemCore::Blob* const* elements,
                                  char** data, int* sizes, int tracks)
{
    for (int i = 0; i < tracks; ++i) {
        sizes[i] = 0;
        data[i] = nullptr;
    }
    IndexPos pos;
    if (!LookupEditUnit(&rClip, unit, pos, "FreeMxfImp::LoadAudioFrames"))
        return -1;
    if (!mpBodyParser || !mpMxfFile) {
        LOAD_ERROR("!mpBodyParser || !mpMxfFile");
        return -1;
    }
    // The content package ends where the next edit unit starts, when the
    // index knows that unit.
    Position end = -1;
    IndexPos next;
    if (mpTable->Lookup(unit + 1, next) && next.Location > pos.Location)
        end = mpBodyParser->StreamToFile(mBodySID, next.Location);
    const Position at = mpBodyParser->StreamToFile(mBodySID, pos.Location);
    if (at < 0 || !mpMxfFile->Seek(at)) {
        LOAD_ERROR("mpBodyParser->Seek( mBodySID, 0 ) == -1");
        return -1;
    }
    // Which track an element key belongs to: its track number, else the
    // sound elements in order (track numbers that name no element).
    int soundOrder = 0;
    auto trackOf = [&](const UInt8* k) {
        if (std::memcmp(k, kElementPrefix, sizeof kElementPrefix) != 0 || !IsSoundItem(k[12]))
            return -1;
        const UInt32 number = (static_cast<UInt32>(k[12]) << 24) | (static_cast<UInt32>(k[13]) << 16) |
                              (static_cast<UInt32>(k[14]) << 8) | k[15];
        int track = -1;
        for (int i = 0; i < tracks && track < 0; ++i)
            if (mpMxfReader->mAudioTrackDescriptions[i].mTrackNumber == number)
                track = i;
        if (track < 0 && soundOrder < tracks && sizes[soundOrder] == 0)
            track = soundOrder;
        ++soundOrder;
        return track;
    };
    int found = 0;
    constexpr Length kMaxElement = 16 << 20;
    if (end > at && end - at <= kMaxElement) {
        // The whole content package in one read; the elements stay in it.
        const int bytes = static_cast<int>(end - at);
        if (span.allocated < bytes && (!span.Request(bytes) || span.allocated < bytes)) {
            LOAD_ERROR("FreeMxfImp::LoadAudioFrames()- !scratch.GetBuffer() || scratch.GetSize() < request");
            return -1;
        }
        const std::size_t got = mpMxfFile->Read(reinterpret_cast<UInt8*>(span.data), static_cast<std::size_t>(bytes));
        const auto* p = reinterpret_cast<const UInt8*>(span.data);
        std::size_t offset = 0;
        while (found < tracks && offset + 17 <= got) {
            const UInt8* k = p + offset;
            std::size_t o = offset + 16;
            Length length = p[o] & 0x7F;
            if (p[o] & 0x80) {
                const int n = p[o] & 0x7F;
                if (n < 1 || n > 8 || o + 1 + n > got)
                    break;
                length = 0;
                for (int i = 0; i < n; ++i)
                    length = (length << 8) | p[o + 1 + i];
                o += 1 + n;
            } else {
                o += 1;
            }
            if (length < 0 || static_cast<std::size_t>(length) > got - o)
                break;
            const int track = trackOf(k);
            if (track >= 0 && sizes[track] == 0 && length > 0) {
                data[track] = span.data + o;
                sizes[track] = static_cast<int>(length);
                ++found;
            }
            offset = o + static_cast<std::size_t>(length);
        }
        return found;
    }
    for (int guard = 0; guard < 256 && found < tracks; ++guard) {
        const Position keyAt = mpMxfFile->Tell();
        if (end > 0 && keyAt >= end)
            break;
        const ULPtr key = mpMxfFile->ReadKey();
        if (!key)
            break;
        const UInt8* k = key->GetValue();
        if (std::memcmp(k, kPartitionPrefix, sizeof kPartitionPrefix) == 0)
            break;
        const Length length = mpMxfFile->ReadBER();
        if (length < 0) {
            LOAD_ERROR("mpThisGCReader->ReadFromFile() failed!");
            return -1;
        }
        const Position value = mpMxfFile->Tell();
        const int track = trackOf(k);
        if (track >= 0 && sizes[track] == 0) {
            // Each element into a block of its own size; no sound element
            // is larger than 16 MiB.
            if (length <= 0 || length > kMaxElement) {
                LOAD_ERROR("read_size <= 0!");
                return -1;
            }
            QemCore::Blob& blob = *elements[track];
            const int need = static_cast<int>(length);
            if (blob.allocated < need && (!blob.Request(need) || blob.allocated < need)) {
                LOAD_ERROR("FreeMxfImp::LoadAudioFrames()- !scratch.GetBuffer() || scratch.GetSize() < request");
                return -1;
            }
            if (mpMxfFile->Read(reinterpret_cast<UInt8*>(blob.data), static_cast<std::size_t>(need)) !=
                static_cast<std::size_t>(need)) {
                LOAD_ERROR("mpThisGCReader->ReadFromFile() failed!");
                return -1;
            }
            data[track] = blob.data;
            sizes[track] = need;
            ++found;
        } else if (!mpMxfFile->Seek(value + length)) {
            break;
        }
    }
    return found;
}

bool FreeMxfImp::BuildFrameWrappedAudioHandler(OmekIo& rClip)
{
    if (mpFrameWrappedAudioHandler)
        return true;
    int sequence[5] = { 0, 0, 0, 0, 0 };
    const double rate = rClip.mFrameRate;
    const double c = rate != 0 ? rClip.mAudio.mFrequency / rate : 0;
    if (rate != 0 && std::fabs(c - std::floor(c + 0.5)) > 1e-9) {
        // The number of edit units: the picture's, else the file's.
        std::int64_t units = rClip.mVideo.mTotalFrames;
        if (units <= 0 && mpMxfReader)
            units = mpMxfReader->mDuration;
        const bool detect = units >= 5;
        if (detect) {
            const QemMxf::AudioTrackDescription first = mpMxfReader->GetAudioTrackDescription(0);
            const int bytes = (first.mBits + 7) / 8;
            for (int k = 0; k < 5; ++k) {
                QemCore::Blob element;
                QemCore::Blob span;
                QemCore::Blob* one = &element;
                char* data = nullptr;
                int size = 0;
                if (ReadSoundElements(rClip, k, span, &one, &data, &size, 1) < 1 || size <= 0) {
                    LOAD_ERROR("read_size <= 0!");
                    return false;
                }
                sequence[k] = mAes3Audio ? (size - 4) / 32
                                         : (first.mChannels > 0 && bytes > 0 ? size / (first.mChannels * bytes) : 0);
            }
        } else {
            int sum = 0;
            for (int k = 0; k < 5; ++k) {
                sequence[k] = static_cast<int>((k + 1) * c - sum + 0.5);
                sum += sequence[k];
            }
        }
        GlobalOmekLog.Logf(OmekLogTrace, 0, "five frame sequence %s: %d, %d, %d, %d, %d", detect ? "detected" : "faked",
                           sequence[0], sequence[1], sequence[2], sequence[3], sequence[4]);
    }
    mpFrameWrappedAudioHandler =
        std::make_shared<QemCore::FrameWrappedAudioHandler>(rate, rClip.mAudio.mFrequency, sequence);
    return true;
}

void FreeMxfImp::CountFrameWrappedSoundEnd(OmekIo& rClip)
{
    const int fileType = GetMxfFileType();
    if ((fileType != 8 && fileType != 12) || !mpMxfReader || !mpMxfReader->mSoundFrameWrapped ||
        mAudioFrameCount <= 0 || mAudioEditRate <= 0 || mAudioSampleRate <= 0 || rClip.mAudio.mChannels <= 0)
        return;
    std::unique_lock<std::recursive_mutex> guard(mReadLock);
    if (!mpMxfReader->InitAudioDataHandlers()) {
        GlobalOmekLog.Log(OmekLogTrace, 0, "FreeMxfImp::OpenAudio - mpMxfReader->InitAudioDataHandlers() failed");
        return;
    }
    mpBodyParser = mpMxfReader->GetBodyParser();
    mpThisGCReader = mpMxfReader->GetGCReader();
    mBodySID = mpMxfReader->mBodySID;
    if (!mpTable && mpMxfReader->GetIndexTable())
        mpTable = mpMxfReader->GetIndexTable();
    if (!mpTable || !BuildFrameWrappedAudioHandler(rClip) || !mpFrameWrappedAudioHandler)
        return;
    const int last = mpFrameWrappedAudioHandler->SampleToEditUnit(mAudioFrameCount - 1);
    const std::int64_t first = last >= 0 ? mpFrameWrappedAudioHandler->EditUnitToSample(last) : -1;
    if (first < 0)
        return;
    const int tracks = std::min(std::max(mAudioTrackCount, 1), static_cast<int>(QEMMXF_MAX_AUDIO_TRACKS));
    SoundUnitBuffers buffers(tracks);
    std::vector<int>& sizes = buffers.sizes;
    std::vector<char*>& datas = buffers.datas;
    if (ReadSoundElements(rClip, last, buffers.span, buffers.elements.data(), datas.data(), sizes.data(), tracks) < 1)
        return;
    // The fewest samples of a track's element in the unit.
    int held = -1;
    for (int i = 0; i < tracks; ++i) {
        const QemMxf::AudioTrackDescription track = mpMxfReader->GetAudioTrackDescription(i);
        const int bt = (track.mBits + 7) / 8;
        const int size = sizes[static_cast<std::size_t>(i)];
        if (size <= 0 || track.mChannels <= 0 || bt <= 0)
            continue;
        const int n = mAes3Audio ? (size >= 4 ? (size - 4) / 32 : 0) : size / (track.mChannels * bt);
        held = held < 0 ? n : std::min(held, n);
    }
    const std::int64_t total = first + std::max(held, 0);
    if (held <= 0 || total >= mAudioFrameCount)
        return;
    GlobalOmekLog.Logf(OmekLogTrace, last,
                       OMEK_FREEMXFIMP_SOURCE "FreeMxfImp::OpenAudio - the last edit unit holds %d sample frames: "
                                              "the sound has %lld, not %lld",
                       held, static_cast<long long>(total), static_cast<long long>(mAudioFrameCount));
    mAudioFrameCount = total;
    rClip.mAudio.mTotalFrames = total;
}

void FreeMxfImp::FillBypassSoundProps(OmekIo& rClip, int bytes)
{
    mAudioSoundProps.Clear();
    mAudioSoundProps.mFrequency = rClip.mAudio.mFrequency;
    mAudioSoundProps.mChannels = rClip.mAudio.mChannels;
    mAudioSoundProps.mBits = rClip.mAudio.mBits;
    mAudioSoundProps.mContainerBits = (rClip.mAudio.mBits + 7) / 8 * 8;
    mAudioSoundProps.SetUsedDataSize(bytes);
}

bool FreeMxfImp::LoadClipWrappedAudio(int* filled, OmekIo& rClip, std::int64_t p, int samples, char* buffer,
                                      int allocated, bool bypass)
{
    const int channels = rClip.mAudio.mChannels;
    const int bytesPerSample = rClip.mAudio.mBits / 8;
    std::int64_t first = p;
    std::int64_t count = samples;
    if (bypass) {
        // One edit unit of the clip's frame rate.
        const double editRate = mAudioEditRate;
        mAudioEditRate = rClip.mFrameRate;
        first = AudioSampleFrame(p);
        count = AudioSampleFrames(p);
        mAudioEditRate = editRate;
    }
    const std::int64_t request = static_cast<std::int64_t>(bytesPerSample) * channels * count;
    if (count <= 0 || bytesPerSample <= 0 || request > (1LL << 30) ||
        (mScratch.allocated < request &&
         (!mScratch.Request(static_cast<int>(request)) || mScratch.allocated < request))) {
        LOAD_ERROR("FreeMxfImp::LoadAudioFrames()- !mScratch.GetBuffer() || mScratch.GetSize() < request!");
        return false;
    }
    AudioDataHandler* audio = dynamic_cast<AudioDataHandler*>(mpMxfReader->GetAudioDataHandler(0).get());
    if (!audio) {
        LOAD_ERROR("!p_audio_handler");
        return false;
    }
    audio->mWantedSample = first;
    audio->mSampleCount = static_cast<int>(count);
    audio->mpBuffer = reinterpret_cast<UInt8*>(mScratch.data);
    audio->mBufferSize = static_cast<UInt32>(mScratch.allocated);
    audio->mReadSize = 0;
    if (audio->mOpAtomEssenceStartPos <= 0) {
        audio->mOpAtomEssenceStartPos = GetOpAtomEssenceStartPosition();
        if (audio->mOpAtomEssenceStartPos <= 0) {
            LOAD_ERROR("p_audio_handler->GetOpAtomEssenceStartPos() <= 0");
            return false;
        }
        audio->mpFile = mpMxfFile;
    }
    // The essence value ends the readable range.
    const std::int64_t frameBytes = static_cast<std::int64_t>(bytesPerSample) * channels;
    if (mClipElementLength > 0 && (first + count) * frameBytes > mClipElementLength) {
        LOAD_ERROR("FreeMxfImp::LoadAudioFrames(): ERROR -  bytes_read / (rClip.mAudio.mBits / 8) != wanted_samples");
        return false;
    }
    audio->HandleClipWrappedFile();
    const int bytes = static_cast<int>(audio->mReadSize);
    const std::int64_t got = bytes / frameBytes;
    if (got != count) {
        // A short read is a damaged or cut file: nothing is delivered as if
        // it had been read.
        LOAD_ERROR("FreeMxfImp::LoadAudioFrames(): ERROR -  bytes_read / (rClip.mAudio.mBits / 8) != wanted_samples");
        return false;
    }
    if (bypass) {
        if (bytes > allocated) {
            LOAD_ERROR("bytes_read > allocated");
            return false;
        }
        std::memcpy(buffer, mScratch.data, static_cast<std::size_t>(bytes));
        FillBypassSoundProps(rClip, bytes);
        *filled = bytes;
        return true;
    }
    if (!ImportTrack(reinterpret_cast<int*>(buffer), allocated, 0, channels,
                     reinterpret_cast<const unsigned char*>(mScratch.data), bytes, channels, rClip.mAudio.mBits,
                     !mAudioBigEndian, static_cast<int>(count))) {
        LOAD_ERROR("FreeMxfImp::LoadAudioFrames - mrClip.ImportAudioFrames() failed");
        return false;
    }
    *filled = static_cast<int>(count * channels * 4);
    return true;
}

bool FreeMxfImp::LoadFrameWrappedAudio(int* filled, OmekIo& rClip, std::int64_t p, int samples, char* buffer,
                                       int allocated, bool bypass)
{
    if (!mpTable) {
        LOAD_ERROR("!mpTable");
        return false;
    }
    const int channels = rClip.mAudio.mChannels;
    const int tracks = std::min(std::max(mAudioTrackCount, 1), static_cast<int>(QEMMXF_MAX_AUDIO_TRACKS));
    const int outBytes = (rClip.mAudio.mBits + 7) / 8;
    if (!BuildFrameWrappedAudioHandler(rClip))
        return false;
    if (!mpFrameWrappedAudioHandler) {
        LOAD_ERROR("!mpFrameWrappedAudioHandler.get()");
        return false;
    }
    int unit = 0;
    std::int64_t skip = 0;
    if (bypass) {
        unit = static_cast<int>(p);
    } else {
        unit = mpFrameWrappedAudioHandler->SampleToEditUnit(p);
        const std::int64_t start = mpFrameWrappedAudioHandler->EditUnitToSample(unit);
        if (unit < 0 || start < 0) {
            LOAD_ERROR("mpFrameWrappedAudioHandler->SampleToEditUnit() failed");
            return false;
        }
        skip = p - start;
    }
    if (samples < 1)
        return true;
    SoundUnitBuffers buffers(tracks);
    std::vector<int>& sizes = buffers.sizes;
    std::vector<char*>& datas = buffers.datas;
    int delivered = 0;
    for (;; ++unit) {
        if (ReadSoundElements(rClip, unit, buffers.span, buffers.elements.data(), datas.data(), sizes.data(), tracks) < 0)
            return false;
        int done = 0;
        int unitFrames = -1;
        for (int i = 0; i < tracks && done < channels; ++i) {
            const QemMxf::AudioTrackDescription track = mpMxfReader->GetAudioTrackDescription(i);
            const int ct = track.mChannels;
            const int bits = track.mBits;
            const int bt = (bits + 7) / 8;
            if (sizes[static_cast<std::size_t>(i)] <= 0) {
                LOAD_ERROR("read_size <= 0!");
                continue;
            }
            if (ct <= 0 || bt <= 0 || done + ct > channels) {
                LOAD_ERROR("channels_read + channels_in_track > rClip.mAudio.mChannels");
                return false;
            }
            char* data = datas[static_cast<std::size_t>(i)];
            int n = 0;
            if (mAes3Audio) {
                if (!AesToPcm(&n, data, sizes[static_cast<std::size_t>(i)], ct, bits)) {
                    LOAD_ERROR("AesToPcm failed!");
                    return false;
                }
            } else {
                n = sizes[static_cast<std::size_t>(i)] / (ct * bt);
            }
            n -= static_cast<int>(skip);
            if (n <= 0) {
                LOAD_ERROR("n <= 0");
                continue;
            }
            // One whole edit unit in bypass mode (refused below when it does
            // not fit), else no more than asked for.
            if (!bypass)
                n = std::min(n, samples - delivered);
            const unsigned char* from =
                reinterpret_cast<const unsigned char*>(data) + static_cast<std::size_t>(skip) * ct * bt;
            if (bypass) {
                // Undecoded: packed samples of all channels, interleaved.
                const std::int64_t unitBytes = static_cast<std::int64_t>(n) * outBytes * channels;
                if (unitBytes > allocated) {
                    LOAD_ERROR("read_size_all_channels > allocated");
                    return false;
                }
                for (int f = 0; f < n; ++f)
                    for (int ch = 0; ch < ct; ++ch)
                        std::memcpy(buffer + (static_cast<std::size_t>(f) * channels + done + ch) * outBytes,
                                    from + (static_cast<std::size_t>(f) * ct + ch) * bt,
                                    static_cast<std::size_t>(std::min(bt, outBytes)));
            } else {
                const int room = allocated - delivered * channels * 4;
                if (!ImportTrack(reinterpret_cast<int*>(buffer) + static_cast<std::size_t>(delivered) * channels, room,
                                 done, channels, from, n * ct * bt, ct, bits, !mAudioBigEndian, n)) {
                    LOAD_ERROR("fVIVEvImp::LoadAudioFrames - freemxfimp.ImportAudioFrames() failed");
                    return false;
                }
            }
            unitFrames = unitFrames < 0 ? n : std::min(unitFrames, n);
            done += ct;
        }
        if (bypass) {
            const int bytes = unitFrames > 0 ? unitFrames * outBytes * channels : 0;
            if (bytes <= 0) {
                LOAD_ERROR("read_size_all_channels <= 0");
                return false;
            }
            FillBypassSoundProps(rClip, bytes);
            *filled = bytes;
            return true;
        }
        if (unitFrames <= 0) {
            LOAD_ERROR("n <= 0");
            return false;
        }
        delivered += unitFrames;
        skip = 0;
        if (delivered >= samples) {
            *filled = delivered * channels * 4;
            return true;
        }
    }
}

bool FreeMxfImp::LoadAudioFrames(int* filled, OmekIo* pClip, std::int64_t position, int samples, char* buffer,
                                 int allocated)
{
    if (filled)
        *filled = 0;
    if (!filled || !pClip || position < 0 || samples <= 0 || !buffer || allocated <= 0 || !mpMxfReader) {
        LOAD_ERROR("FreeMxfImp::LoadAudioFrames - invalid parameter(s)");
        return false;
    }
    OmekIo& rClip = *pClip;
    if (rClip.mAudio.mChannels <= 0) {
        LOAD_ERROR("FreeMxfImp::LoadAudioFrames - rClip.mAudio.mChannels <= 0");
        return false;
    }
    if (static_cast<std::int64_t>(allocated) < 4LL * rClip.mAudio.mChannels * samples) {
        LOAD_ERROR("FreeMxfImp::LoadAudioFrames - 4 * rClip.mAudio.mChannels * samples > allocated");
        return false;
    }
    // The file and its readers are shared with frame reads and the AAC
    // thread; the AAC load waits for decoded samples without the lock.
    std::unique_lock<std::recursive_mutex> guard(mReadLock);
    if (!mpMxfReader->InitAudioDataHandlers()) {
        LOAD_ERROR("mpMxfReader->InitAudioDataHandlers() failed");
        return false;
    }
    mpBodyParser = mpMxfReader->GetBodyParser();
    mpThisGCReader = mpMxfReader->GetGCReader();
    mBodySID = mpMxfReader->mBodySID;
    if (!mpTable && mpMxfReader->GetIndexTable())
        mpTable = mpMxfReader->GetIndexTable();
    const bool bypass = rClip.mAudio.mBypassCodec;
    std::int64_t origin = mpMxfReader->mVideoOrigin;
    if (!bypass)
        origin = AudioSampleFrame(origin);
    const std::int64_t p = position + origin;
    mAudioSoundProps.Clear();
    const int fileType = GetMxfFileType();
    // OP-Atom sound of other writers (ffmpeg) is clip-wrapped as well.
    const AvDataHandler* first = dynamic_cast<AvDataHandler*>(mpMxfReader->GetAudioDataHandler(0).get());
    // OP-Atom sound labelled frame-wrapped with an index entry for each of
    // its edit units holds an element an edit unit (the toolkit layer's P2
    // and Avid sound files before they were clip-wrapped).
    bool elementPerUnit = false;
    if (IsOpAtom() && GetWrappingType() == WrappingTypeFrame && mpTable && mpTable->EditUnitByteCount == 0) {
        std::size_t entries = 0;
        for (const auto& segment : mpTable->SegmentMap)
            entries += segment.second ? segment.second->Entries.size() : 0;
        elementPerUnit = entries > 1;
    }
    if (!elementPerUnit &&
        (IsClipWrappedSoundFile(fileType, mpMxfReader->mSoundFrameWrapped) ||
         (first && first->mWrappingType == WrappingTypeClip))) {
        // ffmpeg labels its OP-Atom sound frame-wrapped while one element
        // holds it all: the file is read as clip-wrapped.
        if (IsOpAtom() && GetWrappingType() != WrappingTypeClip)
            mpMxfReader->mWrappingType = WrappingTypeClip;
        return LoadClipWrappedAudio(filled, rClip, p, samples, buffer, allocated, bypass);
    }
    // H.264 proxy files carry AAC or PCM sound: their descriptor tells.
    if (fileType == 18 && mpMxfReader->mAvcProxySoundCoding) {
        guard.unlock();
        return LoadAacAudio(filled, rClip, p, samples, buffer, allocated);
    }
    return LoadFrameWrappedAudio(filled, rClip, p, samples, buffer, allocated, bypass);
}
