// The DV stream libraries layer: DIF frame facts and the audio of the audio
// DIF blocks, written from the DV stream layout (DIF sequences of 150
// blocks: header, two subcode, three VAUX, then nine times one audio and
// fifteen video blocks).

#include "platform/sdk/dv/dv_dif.h"

#include "platform/qemlog/OmekLog.h"

#include <array>
#include <cstddef>
#include <cstring>

// Reads a DIF frame's header and packs into video and audio records, and moves samples between the
// shuffled audio blocks and an interleaved PCM buffer. The four entry points check their
// arguments, then let ParseVideo identify the system and family, since sequence count, stride and
// minimum sample counts depend on them. ParseAudio decodes the audio source pack for the reading
// calls, while dv_muxaudio writes that pack itself. Both directions place samples through the same
// per-system shuffle table. dv_demuxaudio needs audio->channels set beforehand, which
// dv_getaudioinfo does; between calls only the constant tables are kept.
static_assert(offsetof(dv_video_info_ex, rate_num) == 24 && offsetof(dv_video_info_ex, rate_den) == 40 &&
                  offsetof(dv_video_info_ex, field_type) == 56 && offsetof(dv_video_info_ex, frame_size) == 60 &&
                  offsetof(dv_video_info_ex, video_type) == 68,
              "the DV video information record's fields sit where its callers read them");
// The functions below read none of these four fields: samples are handled as interleaved
// host-order values whatever the fields say.
static_assert(offsetof(dv_audio_info_ex, demux_flag) == 172 && offsetof(dv_audio_info_ex, mux_interleaved) == 240 &&
                  offsetof(dv_audio_info_ex, mux_big_endian) == 244 &&
                  offsetof(dv_audio_info_ex, mux_frame_bytes) == 248,
              "the DV audio information record's fields sit where its callers read them");

namespace {

constexpr int kBlock = 80;
constexpr int kSequence = 150 * kBlock;  // 12000 bytes

// Per 525/60 and 625/50 system: sequences of a DIF channel, the interleaved
// stereo stride of a byte pair position, and the fewest samples a frame
// holds at 48, 44.1 and 32 kHz.
struct System {
    int sequences;
    // Twice the number of audio blocks in half a channel's sequences: 2 x 5 x 9 = 90 and 2 x 6 x 9
    // = 108.
    int stride;
    // Indexed by the source pack's frequency code, so the order must match kRates.
    int minSamples[3];
};
// Indexed by the DSF bit: 0 for 525/60, 1 for 625/50.
constexpr System kSystems[2] = { { 10, 90, { 1580, 1452, 1053 } }, { 12, 108, { 1896, 1742, 1264 } } };
constexpr int kRates[3] = { 48000, 44100, 32000 };

// The interleaved stereo index (2 x sample + channel) of the first byte
// pair of audio block b of DIF sequence s; the n-th pair adds n x stride.
using Shuffle = std::array<std::array<int, 9>, 12>;

// Inverts the layout: it walks the first stereo samples in time order and notes which sequence and
// block hold each one. Every block of a half is hit once, so no entry of a used row stays unset;
// the 525/60 system leaves rows 10 and 11 at zero.
Shuffle MakeShuffle(int dsf)
{
    Shuffle t{};
    const int half = kSystems[dsf].sequences / 2;
    const int perPosition = kSystems[dsf].stride / 2;
    for (int n = 0; n < perPosition; ++n) {
        // For 525/60, n = 16 gives s = (5 + 2) % 5 = 2 and b = 3 + 16 / 15 = 4, so t[2][4] = 32
        // and t[7][4] = 33.
        const int s = (n / 3 + 2 * (n % 3)) % half;
        const int b = 3 * (n % 3) + n / (perPosition / 3);
        // Left samples (even index) lie in the first half of the sequences and right samples (odd
        // index) in the second; the readers recover the channel from the low bit.
        t[s][b] = 2 * n;
        t[s + half][b] = 2 * n + 1;
    }
    return t;
}

const Shuffle& ShuffleOf(int dsf)
{
    // Built once, on the first call, and alive until the program ends, so callers may hold the
    // reference.
    static const Shuffle tables[2] = { MakeShuffle(0), MakeShuffle(1) };
    return tables[dsf];
}

// The AAUX pack in the audio blocks of a sequence, by its parity.
constexpr std::uint8_t kPackPlace[2][9] = { { 0xff, 0xff, 0xff, 0x50, 0x51, 0x52, 0x53, 0xff, 0xff },
                                            { 0x50, 0x51, 0x52, 0x53, 0xff, 0xff, 0xff, 0xff, 0xff } };

// Audio block j follows the six leading blocks and j groups of sixteen, so j = 8 is block 134; the
// whole sequence must be readable.
const std::uint8_t* AudioBlock(const std::uint8_t* sequence, int j) { return sequence + (6 + 16 * j) * kBlock; }

// The audio source pack of the DIF sequence at p, or null.
const std::uint8_t* SourcePack(const std::uint8_t* sequence)
{
    // All nine blocks are searched because the pack's place changes with the parity of the
    // sequence: kPackPlace has it in block 3 of even sequences and block 0 of odd ones.
    for (int j = 0; j < 9; ++j) {
        const std::uint8_t* block = AudioBlock(sequence, j);
        if ((block[0] >> 5) == 3 && block[3] == 0x50)
            return block + 3;
    }
    return nullptr;
}

// A 12-bit non-linear DV audio code (IEC 61834-2) as a 16-bit linear
// sample: codes within 512 of zero are linear, each further 256 codes
// double the step, up to 64; the code 0x800 marks an error sample (0).
std::int16_t Expand12(unsigned code)
{
    code &= 0xFFF;
    if (code == 0x800)
        return 0;
    // Sign-extends the 12 bits: 0xFFF becomes -1.
    const int x = (code & 0x800) ? static_cast<int>(code) - 0x1000 : static_cast<int>(code);
    if (x >= -512 && x < 512)
        return static_cast<std::int16_t>(x);
    if (x > 0) {
        const int shift = x / 256 - 1;  // 1 to 6
        // Joins the linear part without a jump: 512 gives (512 - 256) x 2 = 512, and the largest
        // code, 2047, gives (2047 - 1536) x 64 = 32704.
        return static_cast<std::int16_t>((x - 256 * shift) * (1 << shift));
    }
    // Rounds away from zero so that -513 falls in segment -3 with shift 1, giving (-513 + 256 + 1)
    // x 2 - 1 = -513, next to the linear -512.
    const int segment = -((-x + 255) / 256);  // -8 to -3
    const int shift = -2 - segment;           // 6 to 1
    return static_cast<std::int16_t>((x + 256 * shift + 1) * (1 << shift) - 1);
}

struct Family {
    // Zero means an unknown family; ParseVideo tests it.
    int type = 0;
    int channels = 0;  // DIF channels per picture
    int pictures = 1;
};

// STYPE alone selects the family, except that for STYPE 0 a nonzero APT tells DVCPRO25 from DV25.
Family FamilyOf(int dsf, int stype, int apt)
{
    switch (stype) {
    case 0x00: return { apt ? DV_TYPE_DVCPRO25 : DV_TYPE_DV25, 1, 1 };
    case 0x04: return { DV_TYPE_DVCPRO50, 2, 1 };
    case 0x14:
    case 0x15: return { DV_TYPE_DVCPROHD_1080, 4, 1 };
    case 0x18: return { DV_TYPE_DVCPROHD_720, 2, 2 };
    default: (void)dsf; return {};
    }
}

// Needs only the first six blocks. The record is written after the family is known, so a failed
// call leaves it untouched.
int ParseVideo(const std::uint8_t* p, int size, dv_video_info_ex* v)
{
    if (size < 6 * kBlock || (p[0] >> 5) != 0)
        return DV_ERR_NOT_DIF;
    const int dsf = p[3] >> 7;
    const int apt = p[4] & 7;
    // Stays 0 when no video source pack is found, so such a frame is taken as DV25 or DVCPRO25 by
    // its APT.
    int stype = 0;
    bool found = false;
    for (int b = 3; b < 6 && !found; ++b) {
        const std::uint8_t* block = p + b * kBlock;
        if ((block[0] >> 5) != 2)
            continue;
        // A VAUX block holds fifteen five-byte packs after its three ID bytes; the first one with
        // id 0x60 ends both loops.
        for (int k = 0; k < 15 && !found; ++k)
            if (block[3 + 5 * k] == 0x60) {
                stype = block[3 + 5 * k + 3] & 0x1f;
                found = true;
            }
    }
    const Family f = FamilyOf(dsf, stype, apt);
    if (!f.type) {
        GlobalOmekLog.Logf(OmekLogTrace, stype, "dv: unknown DV family (dsf %d, stype %d)", dsf, stype);
        return DV_ERR_UNKNOWN_FAMILY;
    }
    std::memset(v, 0, sizeof *v);
    v->size = sizeof *v;
    v->dsf = dsf;
    v->stype = stype;
    v->apt = apt;
    v->video_type = f.type;
    v->difseq_count = kSystems[dsf].sequences;
    v->dif_channels = f.channels;
    v->pictures = f.pictures;
    // 525/60 DV25 gives 12000 x 10 x 1 x 1 = 120000 bytes; 625/50 DVCPRO HD 1080 gives 12000 x 12
    // x 4 = 576000.
    v->frame_size = kSequence * v->difseq_count * f.channels * f.pictures;
    if (f.type == DV_TYPE_DVCPROHD_1080) {
        v->width = 1920;
        v->height = 1080;
    } else if (f.type == DV_TYPE_DVCPROHD_720) {
        v->width = 1280;
        v->height = 720;
    } else {
        v->width = 720;
        v->height = dsf ? 576 : 486;
    }
    const bool progressive = f.type == DV_TYPE_DVCPROHD_720;
    v->field_type = progressive ? 1 : 2;
    // Counts pictures, not DIF frames: a 720-line DIF frame holds two, so its rate is double that
    // of the other families.
    v->rate_num = dsf ? (progressive ? 50 : 25) : (progressive ? 60000 : 30000);
    v->rate_den = dsf ? 1 : 1001;
    return DV_OK;
}

// Reads just the first sequence at p, so dv_demuxaudio can also point it at a later picture. On an
// error the record is unchanged; on success only the fields set below change, and mode and the
// rest keep the caller's values.
int ParseAudio(const std::uint8_t* p, int size, int dsf, dv_audio_info_ex* a)
{
    if (size < kSequence)
        return DV_ERR_SHORT_FRAME;
    const std::uint8_t* as = SourcePack(p);
    if (!as)
        return DV_ERR_NO_AUDIO;
    const int smp = (as[4] >> 3) & 7;
    const int quant = as[4] & 7;
    const int stype = as[3] & 0x1f;
    // 12-bit non-linear audio is 32 kHz; each DIF channel then carries two
    // pairs, one in each half of its DIF sequences.
    const bool twelve = quant == 1 && smp == 2;
    // 12-bit sound is the 25 Mbit/s system's (two pairs in one DIF
    // channel's sequences); a pack that gives it with the type of the 50 or
    // 100 Mbit/s systems describes no layout (it counted 8 or 16 channels).
    if (smp > 2 || (quant != 0 && !twelve) || (stype != 0 && stype != 2 && stype != 3) || (twelve && stype != 0)) {
        GlobalOmekLog.Logf(OmekLogTrace, as[4], "dv: unsupported audio (frequency %d, quantisation %d, type %d)", smp,
                           quant, stype);
        return DV_ERR_AUDIO_FORMAT;
    }
    // The pack's type gives one, two or four pairs, and 12-bit sound doubles its single pair to
    // two, which makes four channels.
    const int pairs = (stype == 0 ? 1 : stype == 2 ? 2 : 4) * (twelve ? 2 : 1);
    a->size = sizeof *a;
    a->channels = 2 * pairs;
    a->sample_rate = kRates[smp];
    // Also for 12-bit sources, since Expand12 delivers 16-bit samples.
    a->bits = 16;
    a->frame_bytes = 2 * a->channels;
    a->min_samples = kSystems[dsf].minSamples[smp];
    // The low six bits count the samples above the minimum: 22 at 48 kHz in 525/60 means 1580 + 22
    // = 1602.
    a->samples = a->min_samples + (as[1] & 0x3f);
    a->locked = (as[1] >> 7) & 1;
    return DV_OK;
}

}  // namespace

extern "C" {

int DVGetInfoEx(const std::uint8_t* data, int size, dv_video_info_ex* video, dv_audio_info_ex* audio,
                int* audioPresent)
{
    if (audioPresent)
        *audioPresent = 0;
    if (!data || !video || size <= 0)
        return DV_ERR_PARAMETER;
    const int rc = ParseVideo(data, size, video);
    if (rc != DV_OK)
        return rc;
    // Tells only that a pack exists; it is set even if ParseAudio then rejects the format.
    if (audioPresent)
        *audioPresent = size >= kSequence && SourcePack(data) != nullptr;
    // With less than one sequence the audio record is left as it was and the call still succeeds.
    // With a full sequence but no pack, it comes back cleared except for size and mode.
    if (audio && size >= kSequence) {
        // The caller's mode has to survive the clearing below.
        const int mode = audio->mode;
        std::memset(audio, 0, sizeof *audio);
        audio->size = sizeof *audio;
        audio->mode = mode;
        if (SourcePack(data))
            return ParseAudio(data, size, video->dsf, audio);
    }
    return DV_OK;
}

// Unlike DVGetInfoEx, a frame without an audio source pack is an error here, and the record is not
// cleared first.
int dv_getaudioinfo(const std::uint8_t* data, int size, dv_audio_info_ex* audio)
{
    if (!data || !audio || size <= 0)
        return DV_ERR_PARAMETER;
    dv_video_info_ex video;
    const int rc = ParseVideo(data, size, &video);
    if (rc != DV_OK)
        return rc;
    return ParseAudio(data, size, video.dsf, audio);
}

// The caller's audio->channels sets the output layout: pairs beyond it are skipped, and channels
// the frame does not carry stay silent.
int dv_demuxaudio(const std::uint8_t* frame, int size, std::uint8_t* out, int outSize, int* samples,
                  dv_audio_info_ex* audio, int)
{
    if (samples)
        *samples = 0;
    if (!frame || !out || !samples || !audio || size <= 0 || audio->channels <= 0)
        return DV_ERR_PARAMETER;
    dv_video_info_ex video;
    int rc = ParseVideo(frame, size, &video);
    if (rc != DV_OK)
        return rc;
    if (size < video.frame_size)
        return DV_ERR_SHORT_FRAME;
    // Parsed into a copy, because ParseAudio would overwrite the channel count the caller asked
    // for.
    dv_audio_info_ex first = *audio;
    rc = ParseAudio(frame, size, video.dsf, &first);
    if (rc != DV_OK)
        return rc;
    const int channels = audio->channels;
    const int count = first.samples;
    // The pack cannot be null here, as ParseAudio has just found it.
    const bool twelve = (SourcePack(frame)[4] & 7) == 1;
    // Widened before multiplying so the product cannot overflow an int; 1602 samples of two
    // channels need 6408 bytes.
    if (static_cast<long long>(count) * channels * 2 > outSize)
        return DV_ERR_BUFFER;
    auto* pcm = reinterpret_cast<std::int16_t*>(out);
    // The loops skip positions outside the sample range or the wanted channels, so whatever they
    // do not write must already be silence.
    std::memset(out, 0, static_cast<std::size_t>(count) * channels * 2);
    const Shuffle& shuffle = ShuffleOf(video.dsf);
    const int stride = kSystems[video.dsf].stride;
    // For 720 lines at 525/60 this is 20 of the frame's 40 sequences, so the counts are read at k
    // = 0 and k = 20.
    const int perPicture = video.difseq_count * video.dif_channels;
    const int sequences = video.frame_size / kSequence;
    int pictureSamples = count;
    for (int k = 0; k < sequences; ++k) {
        const std::uint8_t* sequence = frame + static_cast<std::ptrdiff_t>(k) * kSequence;
        if (k % perPicture == 0) {
            // Each picture of the frame tells its own sample count.
            dv_audio_info_ex own = first;
            // The first picture's count fixes the output length. A later picture with fewer
            // samples leaves zeros at its end, one with more is cut, and one whose pack cannot be
            // read uses the first count.
            pictureSamples = ParseAudio(sequence, kSequence, video.dsf, &own) == DV_OK ? own.samples : count;
        }
        // Numbers the DIF channels through all pictures: with ten sequences each, k = 25 is pair
        // 2, sequence 5.
        const int pair = k / video.difseq_count;
        const int s = k % video.difseq_count;
        if (twelve) {
            // Three bytes hold two 12-bit samples, the high bytes first and
            // then their low nibbles; the first half of the sequences holds
            // one pair, the second half the next.
            const int half = video.difseq_count / 2;
            const int base = 2 * (2 * pair + (s >= half ? 1 : 0));
            // Both halves use the same shuffle rows, since each half is a complete pair of its
            // own.
            const int t = s % half;
            if (base >= channels)
                continue;
            for (int j = 0; j < 9; ++j) {
                const std::uint8_t* block = AudioBlock(sequence, j);
                for (int d = 8; d + 2 < kBlock; d += 3) {
                    // The bytes 12 34 56 (hexadecimal) give the codes 0x125 and 0x346, which
                    // expand to 293 and (838 - 512) x 4 = 1304.
                    const unsigned codes[2] = {static_cast<unsigned>(block[d] << 4 | block[d + 2] >> 4),
                                               static_cast<unsigned>(block[d + 1] << 4 | (block[d + 2] & 0x0f))};
                    for (int side = 0; side < 2; ++side) {
                        // The first code takes a row of the left half and the second the matching
                        // row of the right half, so the low bit of the index is the side. Each
                        // further triple lies one stride on.
                        const int of = shuffle[t + side * half][j] + (d - 8) / 3 * stride;
                        const int n = of / 2;
                        const int channel = base + (of & 1);
                        if (n >= count || n >= pictureSamples || channel >= channels)
                            continue;
                        pcm[static_cast<std::size_t>(n) * channels + channel] = Expand12(codes[side]);
                    }
                }
            }
            continue;
        }
        if (2 * pair >= channels)
            continue;
        for (int j = 0; j < 9; ++j) {
            const std::uint8_t* block = AudioBlock(sequence, j);
            for (int d = 8; d < kBlock; d += 2) {
                // In 525/60, sequence 2, block 3 starts at index 2; its second byte pair (d = 10)
                // is 2 + 90 = 92, which is sample 46 of the left channel.
                const int of = shuffle[s][j] + (d - 8) / 2 * stride;
                const int n = of / 2;
                const int channel = 2 * pair + (of & 1);
                if (n >= count || n >= pictureSamples || channel >= channels)
                    continue;
                const std::uint16_t v = static_cast<std::uint16_t>(block[d] << 8 | block[d + 1]);
                pcm[static_cast<std::size_t>(n) * channels + channel] =
                    v == 0x8000 ? 0 : static_cast<std::int16_t>(v);
            }
        }
    }
    // The only field of the caller's record that changes.
    audio->samples = count;
    *samples = count;
    return DV_OK;
}

// The layout comes from the frame's own header; video is only checked for null. The frame must
// therefore already hold valid header and VAUX blocks.
int dv_muxaudio(std::uint8_t* frame, int size, const std::int16_t* samples, int count, const dv_audio_info_ex* audio,
                const dv_video_info_ex* video)
{
    if (!frame || !samples || !audio || !video || size <= 0 || audio->channels <= 0 || count <= 0)
        return DV_ERR_PARAMETER;
    if (audio->bits != 16)
        return DV_ERR_AUDIO_FORMAT;
    dv_video_info_ex v;
    int rc = ParseVideo(frame, size, &v);
    if (rc != DV_OK)
        return rc;
    if (size < v.frame_size)
        return DV_ERR_SHORT_FRAME;
    int smp = -1;
    for (int i = 0; i < 3; ++i)
        if (kRates[i] == audio->sample_rate)
            smp = i;
    if (smp < 0)
        return DV_ERR_AUDIO_FORMAT;
    const int channels = audio->channels;
    // count covers all channels together: 3204 values in two channels are 1602 samples each. A
    // remainder that fills no whole sample is dropped.
    const int n = count / channels;
    const int minimum = kSystems[v.dsf].minSamples[smp];
    // The pack has six bits for the excess over the minimum, so 525/60 at 48 kHz takes 1580 to
    // 1643 samples. An odd channel count is rounded up to a full pair, and each pair needs a DIF
    // channel of its own.
    if (n < minimum || n - minimum > 0x3f || (channels + 1) / 2 > v.dif_channels * v.pictures)
        return DV_ERR_AUDIO_FORMAT;
    const Shuffle& shuffle = ShuffleOf(v.dsf);
    const int stride = kSystems[v.dsf].stride;
    const bool hd = v.video_type == DV_TYPE_DVCPROHD_1080 || v.video_type == DV_TYPE_DVCPROHD_720;
    // The same type codes from which ParseAudio derives one, two or four pairs.
    const std::uint8_t stype = hd ? 3 : v.video_type == DV_TYPE_DVCPRO50 ? 2 : 0;
    const int sequences = v.frame_size / kSequence;
    for (int k = 0; k < sequences; ++k) {
        std::uint8_t* sequence = frame + static_cast<std::ptrdiff_t>(k) * kSequence;
        const int pair = k / v.difseq_count;
        const int s = k % v.difseq_count;
        for (int j = 0; j < 9; ++j) {
            // The block's three ID bytes are not written, so they must already mark an audio
            // block; SourcePack checks the section type there when reading back.
            std::uint8_t* block = sequence + (6 + 16 * j) * kBlock;
            std::uint8_t* pack = block + 3;
            const std::uint8_t id = kPackPlace[s & 1][j];
            // Blocks without a pack keep 0xff in all five bytes, and packs 0x52 and 0x53 get only
            // their id.
            std::memset(pack, 0xff, 5);
            pack[0] = id;
            if (id == 0x50) {
                // 1602 samples give 0xc0 | 22 = 0xd6, from which ParseAudio takes the low six
                // bits.
                pack[1] = static_cast<std::uint8_t>(0xc0 | (n - minimum));
                pack[2] = static_cast<std::uint8_t>(pair ? 1 : 0);
                pack[3] = static_cast<std::uint8_t>(0xc0 | (v.dsf << 5) | stype);
                // The low three bits stay 0, which ParseAudio reads as 16-bit linear; the
                // frequency code sits above them, so 32 kHz gives 0x90.
                pack[4] = static_cast<std::uint8_t>(0x80 | (smp << 3));
            } else if (id == 0x51) {
                pack[1] = 0x1c;
                pack[2] = 0xc8 | 7;
                pack[3] = 0x80 | 0x20;
                pack[4] = 0xff;
            }
            for (int d = 8; d < kBlock; d += 2) {
                const int of = shuffle[s][j] + (d - 8) / 2 * stride;
                const int sample = of / 2;
                const int channel = 2 * pair + (of & 1);
                std::uint16_t value = 0;
                // Positions past the last sample or the last channel are written as zero, not
                // skipped, so earlier audio in the frame does not remain. With three channels the
                // right side of the second pair is silent.
                if (sample < n && channel < channels)
                    value = static_cast<std::uint16_t>(samples[static_cast<std::size_t>(sample) * channels + channel]);
                // 0x8000 marks an error sample in DV: the nearest value
                // stands for it.
                if (value == 0x8000)
                    value = 0x8001;
                // High byte first, whatever the host's byte order, matching how dv_demuxaudio
                // joins the two bytes.
                block[d] = static_cast<std::uint8_t>(value >> 8);
                block[d + 1] = static_cast<std::uint8_t>(value);
            }
        }
    }
    return DV_OK;
}

}  // extern "C"
