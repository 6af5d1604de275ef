// Digital-cinema track files: reading 2 seconds of an encrypted 2K JPEG 2000
// track with HMAC checks (48 frames of 1.3 MB, 250 Mbit/s) against OpenSSL's
// EVP AES-128-CBC decryption plus HMAC-SHA1 of the same bytes in memory
// (aim: peer/ours 0.8 or above); writing and reading the plain track
// against the limit of the same bytes moved in this process as our track
// file moves them, through the system's cache: for writing the faster of a
// direct-I/O write and a plain write through the cache, 1 MiB a call; for
// reading (the track file lies in the cache, as it does for ours) a plain
// read through the cache, 1 MiB a call. The folder is $QEM_BENCH_DIR, else
// the current one.
#include "bench/common/DirectIo.h"
#include "bench/common/RatioReporter.h"
#include "platform/asdcp/AS_DCP.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ASDCP;

namespace {

// Times a track-file writer and reader on 48 copies of one pseudo-random frame, beside bare crypto
// and bare file I/O. WriteTrack makes the track files: main writes the plain one that both
// plain-read cases share, the encrypted read writes its own before its timed loop, and WriteOurs
// times the call itself. WriteOurs also leaves its file size in gTrackBytes, from which WriteLimit
// takes its amount, so it has to run first for the two to move the same size.
constexpr int kFrames = 48;
// At 24 frames a second this is 1302083 * 8 * 24 = 249,999,936 bits a second. It leaves a
// remainder of 3 when divided by 16, so the last AES block is only partly filled.
constexpr ui32_t kFrameBytes = 1302083;
const byte_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::string Folder()
{
    const char* dir = std::getenv("QEM_BENCH_DIR");
    // getenv gives null for an unset variable, so the pointer is tested before its first
    // character; an empty value counts as unset.
    return dir && *dir ? dir : ".";
}

// Built on the first call and shared from then on. The fixed seed gives the same bytes on every
// run, and main's own WriteTrack call fills it before any timed loop starts.
std::vector<byte_t>& Frame()
{
    static std::vector<byte_t> frame = [] {
        std::vector<byte_t> f(kFrameBytes);
        std::mt19937 rng(7);
        for (auto& b : f)
            b = static_cast<byte_t>(rng());
        // Overwrites the random start with the two markers that open a JPEG 2000 codestream.
        f[0] = 0xff, f[1] = 0x4f, f[2] = 0xff, f[3] = 0x51;
        return f;
    }();
    return frame;
}

// Returns false at the first step that fails, Finalize included, so true means the track was
// completed. The crypto contexts are declared outside the if because WriteFrame needs them for
// each frame; a plain track passes null for both.
bool WriteTrack(const std::string& path, bool encrypted)
{
    WriterInfo info;
    AESEncContext enc;
    HMACContext hmac;
    if (encrypted) {
        info.EncryptedEssence = true;
        info.UsesHMAC = true;
        byte_t iv[16] = {};
        enc.InitKey(kKey);
        enc.SetIVec(iv);
        hmac.InitKey(kKey, LS_MXF_SMPTE);
    }
    JP2K::PictureDescriptor pdesc;
    pdesc.EditRate = Rational(24, 1);
    pdesc.StoredWidth = 2048;
    pdesc.StoredHeight = 1080;
    JP2K::MXFWriter writer;
    if (ASDCP_FAILURE(writer.OpenWrite(path, info, pdesc)))
        return false;
    FrameBuffer fb;
    fb.SetData(Frame().data(), kFrameBytes);
    // SetData gives the buffer its memory and capacity; the count of valid bytes is set
    // separately.
    fb.Size(kFrameBytes);
    for (int i = 0; i < kFrames; ++i)
        if (ASDCP_FAILURE(writer.WriteFrame(fb, encrypted ? &enc : nullptr, encrypted ? &hmac : nullptr)))
            return false;
    return ASDCP_SUCCESS(writer.Finalize());
}

void EncryptedReadOurs(benchmark::State& state)
{
    const std::string path = Folder() + "/asdcp_bench_enc.mxf";
    if (!WriteTrack(path, true)) {
        state.SkipWithError("cannot write the track");
        return;
    }
    JP2K::MXFReader reader;
    if (ASDCP_FAILURE(reader.OpenRead(path))) {
        state.SkipWithError("cannot open the track");
        return;
    }
    // Key and label set must match those WriteTrack used, or decryption and the HMAC check would
    // not fit the file.
    AESDecContext dec;
    HMACContext hmac;
    dec.InitKey(kKey);
    hmac.InitKey(kKey, LS_MXF_SMPTE);
    FrameBuffer fb;
    fb.Capacity(kFrameBytes + 4096);
    for (auto _ : state)
        for (ui32_t i = 0; i < kFrames; ++i)
            if (ASDCP_FAILURE(reader.ReadFrame(i, fb, &dec, &hmac))) {
                // A return is needed here: a break would leave only the frame loop and go on with
                // the next iteration.
                state.SkipWithError("read failed");
                return;
            }
    state.SetBytesProcessed(state.iterations() * kFrames * int64_t(kFrameBytes));
    unlink(path.c_str());
}

// The crypto work alone: AES-128-CBC decryption and HMAC-SHA1 of the same
// bytes, already in memory.
void EncryptedReadPeer(benchmark::State& state)
{
    // Rounds up to whole AES blocks: 1302083 % 16 is 3, so 13 bytes are added, giving 1302096. The
    // output has one block more, since EVP may need that much room beyond its input.
    std::vector<byte_t> cipher(kFrameBytes + 16 - kFrameBytes % 16), plain(cipher.size() + 16);
    std::copy(Frame().begin(), Frame().end(), cipher.begin());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    byte_t iv[16] = {};
    byte_t value[20];
    // A writable array, because the parameter constructor takes a non-const char pointer; the
    // length 0 passed with it makes OpenSSL measure the string.
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    for (auto _ : state)
        for (int i = 0; i < kFrames; ++i) {
            int n = 0, tail = 0;
            EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, iv);
            // The input is the plain frame, not real ciphertext, so its last block holds no valid
            // padding. With padding on, the final call would reject it; the work per block is the
            // same either way.
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            EVP_DecryptUpdate(ctx, plain.data(), &n, cipher.data(), static_cast<int>(cipher.size()));
            EVP_DecryptFinal_ex(ctx, plain.data() + n, &tail);
            EVP_MAC_CTX* m = EVP_MAC_CTX_new(mac);
            std::size_t length = 0;
            EVP_MAC_init(m, kKey, 16, params);
            // The HMAC runs over the input of the decryption, all 1302096 bytes, not over its
            // output.
            EVP_MAC_update(m, cipher.data(), cipher.size());
            EVP_MAC_final(m, value, &length, sizeof value);
            EVP_MAC_CTX_free(m);
            benchmark::DoNotOptimize(value);
        }
    state.SetBytesProcessed(state.iterations() * kFrames * int64_t(kFrameBytes));
    EVP_MAC_free(mac);
    EVP_CIPHER_CTX_free(ctx);
}

// Size of the track WriteOurs last wrote; 0 until it has run, or when stat failed.
int64_t gTrackBytes = 0;

void WriteOurs(benchmark::State& state)
{
    const std::string path = Folder() + "/asdcp_bench_plain.mxf";
    for (auto _ : state)
        if (!WriteTrack(path, false)) {
            state.SkipWithError("cannot write the track");
            return;
        }
    struct stat st;
    gTrackBytes = stat(path.c_str(), &st) == 0 ? st.st_size : 0;
    state.SetBytesProcessed(state.iterations() * gTrackBytes);
}

void WriteLimit(benchmark::State& state)
{
    const std::string path = Folder() + "/asdcp_bench.dd";
    // Without a size from WriteOurs, as when a filter leaves that case out, the frame bytes alone
    // are used: 48 * 1302083 = 62,499,984.
    const int64_t bytes = gTrackBytes ? gTrackBytes : int64_t(kFrames) * kFrameBytes;
    const qembench::DirectBlock block(1 << 20);
    for (auto _ : state) {
        const double seconds = qembench::WriteLimitSeconds(path, bytes, block);
        // A negative time signals failure and must not reach SetIterationTime.
        if (seconds < 0) {
            state.SkipWithError("the limit's writes failed (or the folder refuses direct I/O)");
            break;
        }
        state.SetIterationTime(seconds);
    }
    // The rate counts whole 1 MiB blocks, as the limit's writes are made in blocks, not the exact
    // track size.
    state.SetBytesProcessed(state.iterations() * qembench::DirectBlocks(bytes, block) * (1 << 20));
    unlink(path.c_str());
}

// A path of its own, so that WriteOurs, which rewrites its file in each iteration, never touches
// the track being read.
const std::string& PlainTrack()
{
    static const std::string path = Folder() + "/asdcp_bench_read.mxf";
    return path;
}

void ReadOurs(benchmark::State& state)
{
    const std::string& path = PlainTrack();
    JP2K::MXFReader reader;
    if (ASDCP_FAILURE(reader.OpenRead(path))) {
        state.SkipWithError("cannot open the track");
        return;
    }
    FrameBuffer fb;
    fb.Capacity(kFrameBytes + 4096);
    for (auto _ : state)
        for (ui32_t i = 0; i < kFrames; ++i)
            if (ASDCP_FAILURE(reader.ReadFrame(i, fb))) {
                state.SkipWithError("read failed");
                return;
            }
    state.SetBytesProcessed(state.iterations() * kFrames * int64_t(kFrameBytes));
}

void ReadLimit(benchmark::State& state)
{
    const std::string& path = PlainTrack();
    const qembench::DirectBlock block(1 << 20);
    for (auto _ : state)
        if (qembench::BufferedRead(path, block) <= 0) {
            state.SkipWithError("the plain read failed");
            break;
        }
    struct stat st;
    // Counts the whole file, container overhead included, where ReadOurs counts the frame bytes
    // only.
    state.SetBytesProcessed(state.iterations() * (stat(path.c_str(), &st) == 0 ? st.st_size : 0));
}

}  // namespace

// The crypto pair is measured in CPU time, the default. The plain cases below use elapsed time,
// because waiting for the disk takes no CPU time.
BENCHMARK(EncryptedReadOurs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(EncryptedReadPeer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(WriteOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(WriteLimit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(ReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(ReadLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    // Must come before the benchmarks run: ReadOurs and ReadLimit open this file without making
    // it.
    if (!WriteTrack(PlainTrack(), false)) {
        std::fprintf(stderr, "cannot write %s\n", PlainTrack().c_str());
        return 1;
    }
    const int result = qembench::RunWithRatios(argc, argv);
    unlink(PlainTrack().c_str());
    // WriteOurs leaves its last track in place, so it is removed here; the call does no harm if
    // that case never ran.
    unlink((Folder() + "/asdcp_bench_plain.mxf").c_str());
    return result;
}
