/*
 * Makes test files reproducible and compares their digests with recorded ones. While a
 * FixedWriting lives, the identifiers, file time and platform text that the MXF layer writes are
 * pinned through process-wide setters, so it has to exist before the file is written. FfmpegFrames
 * supplies the essence, cut into frames by one of the Split functions. A test digests both essence
 * and file and passes them to ExpectRecordedDigests, which either compares them with a table or
 * prints a new row.
 */
#include "testing/mxf/WrittenBytes.h"

#include "libqemmxf/MxfFile.h"
#include "platform/mxflib/Identifiers.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace qemtest {

namespace {

// 2027-01-02 03:04:05.678 UTC.
constexpr std::int64_t kFixedTimeMs = 1798859045678;

// An unset or empty variable, or exactly "0", means compare; other values, even "00", mean record.
bool Recording()
{
    const char* value = std::getenv("QEM_RECORD_DIGESTS");
    return value && *value && std::string(value) != "0";
}

}  // namespace

FixedWriting::FixedWriting(std::uint64_t seed)
{
    // Seed 0 is what the destructor passes to end the seeding, so a caller's 0 becomes 1.
    mxflib::SetUUIDSeed(seed ? seed : 1);
    mxflib::SetFixedFileTime(kFixedTimeMs);
    QemMxf::MxfFile::SetFixedPlatformText("Linux 6.1.0 (64-bit)");
}

// Resets to the defaults, not to earlier values, so when two objects overlap, the first one
// destroyed ends the pinning for both.
FixedWriting::~FixedWriting()
{
    QemMxf::MxfFile::SetFixedPlatformText("");
    mxflib::SetFixedFileTime(-1);
    mxflib::SetUUIDSeed(0);
}

std::string Digest(const std::string& bytes)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    // Unsigned, because a negative char would sign-extend and flip the upper bits of the hash too.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string Digest(const std::vector<std::string>& pieces)
{
    std::string all;
    for (const std::string& piece : pieces)
        all += Digest(piece);
    // Hashes the pieces' 16-digit digests rather than their bytes, so moving a boundary between
    // pieces changes the result.
    return Digest(all);
}

std::string FileDigest(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    // An empty file gives "" as well, not the digest of no bytes.
    return bytes.empty() ? std::string() : Digest(bytes);
}

// Bytes before the first code are dropped; the last frame runs to the end of the stream.
std::vector<std::string> SplitAt(const std::string& stream, const std::string& code)
{
    std::vector<std::string> frames;
    std::size_t at = stream.find(code);
    while (at != std::string::npos) {
        const std::size_t next = stream.find(code, at + code.size());
        frames.push_back(stream.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return frames;
}

std::vector<std::string> SplitFixed(const std::string& stream, std::size_t count)
{
    std::vector<std::string> out;
    // Rounds down: 1003 bytes in 4 frames give 250 each and the last 3 bytes are left out. Fewer
    // bytes than frames give none.
    const std::size_t size = count ? stream.size() / count : 0;
    for (std::size_t i = 0; size && i < count; ++i)
        out.push_back(stream.substr(i * size, size));
    return out;
}

std::vector<std::string> SplitPictures(const std::string& stream)
{
    std::vector<std::size_t> starts;
    std::size_t frameStart = std::string::npos;
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1)
            continue;
        const unsigned char code = static_cast<unsigned char>(stream[i + 3]);
        // Only the first header counts, so a sequence header followed by a GOP header starts the
        // picture at the former.
        if ((code == 0xB3 || code == 0xB8) && frameStart == std::string::npos)
            frameStart = i;
        if (code == 0x00) {
            // With a sequence header at 0, its picture code at 40 and a bare picture code at 900,
            // the starts are 0 and 900.
            starts.push_back(frameStart == std::string::npos ? i : frameStart);
            frameStart = std::string::npos;
        }
    }
    std::vector<std::string> pictures;
    for (std::size_t k = 0; k < starts.size(); ++k)
        pictures.push_back(
            stream.substr(starts[k], k + 1 < starts.size() ? starts[k + 1] - starts[k] : std::string::npos));
    return pictures;
}

std::vector<std::string> FfmpegFrames(const std::string& folder, int count, const std::string& input,
                                      const std::string& encode, const std::string& split)
{
    const std::string path = folder + "/essence.bin";
    // A file left by an earlier run must not pass for this run's output if ffmpeg fails.
    std::remove(path.c_str());
    const std::string command = "ffmpeg -v error -y -threads 1 -f lavfi -i " + input + " -frames:v " +
                                std::to_string(count) + " -threads 1 -flags +bitexact -fflags +bitexact " + encode +
                                " '" + path + "' 2>&1";
    CommandOutput(command);
    const std::string stream = ReadFile(path);
    std::remove(path.c_str());
    if (stream.empty())
        return {};
    std::vector<std::string> frames;
    if (split == "mpeg2")
        frames = SplitPictures(stream);
    else if (split.empty())
        frames = SplitFixed(stream, static_cast<std::size_t>(count));
    else
        frames = SplitAt(stream, split);
    // A short or wrongly split stream yields nothing rather than a partial list.
    if (frames.size() != static_cast<std::size_t>(count))
        return {};
    return frames;
}

void ExpectRecordedDigests(const std::vector<RecordedDigests>& table, const std::string& name,
                           const std::string& essence, const std::string& file)
{
    if (Recording()) {
        std::printf("    {\"%s\", \"%s\", \"%s\"},\n", name.c_str(), essence.c_str(), file.c_str());
        return;
    }
    for (const RecordedDigests& row : table) {
        if (name != row.name)
            continue;
        // ASSERT leaves the function on a mismatch, so the file digest is then not compared.
        ASSERT_EQ(essence, row.essence)
            << name << ": the essence ffmpeg made here differs from the essence the digests were recorded with, so "
                       "the file's bytes cannot be compared";
        EXPECT_EQ(file, row.file) << name << ": the file's bytes differ from those recorded";
        return;
    }
    ADD_FAILURE() << name << ": no recorded digests (QEM_RECORD_DIGESTS=1 prints them)";
}

}  // namespace qemtest
