// Writers' files compared byte for byte with digests recorded from an
// earlier tree: a FixedWriting fixes what changes from run to run and from
// machine to machine (the identifiers, the file times, the platform text of
// the identification), the essence comes from ffmpeg's bit-exact encoders
// on one thread, and both the essence's and the file's digests are compared
// with a table of recorded ones. With QEM_RECORD_DIGESTS set the tests
// print the table's rows instead of comparing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qemtest {

// For its life the MXF layer makes its identifiers from seed (the same
// order of calls gives the same identifiers), stamps files with one fixed
// time and names one platform; the destructor gives the system's back.
class FixedWriting {
public:
    explicit FixedWriting(std::uint64_t seed);
    ~FixedWriting();
    FixedWriting(const FixedWriting&) = delete;
    FixedWriting& operator=(const FixedWriting&) = delete;
};

// 64-bit FNV-1a of the bytes, as 16 hexadecimal digits.
std::string Digest(const std::string& bytes);
// The digest of a file's bytes ("" when it cannot be read).
std::string FileDigest(const std::string& path);
std::string Digest(const std::vector<std::string>& pieces);

// Frames of an elementary stream: each starting with code; count frames of
// one size; the coded pictures of an MPEG-2 stream (ISO/IEC 13818-2), each
// with the sequence and GOP headers in front of it.
std::vector<std::string> SplitAt(const std::string& stream, const std::string& code);
std::vector<std::string> SplitFixed(const std::string& stream, std::size_t count);
std::vector<std::string> SplitPictures(const std::string& stream);

// count frames that ffmpeg codes from its test source (input: the lavfi
// source, e.g. "testsrc=size=720x576:rate=25"; encode: the options that
// follow it, up to and with the -f of the elementary stream) on one thread
// with its bit-exact flags, split into frames: at each start code split
// (4 bytes), as MPEG-2 pictures with their headers (split "mpeg2"), or into
// count frames of one size (split ""). Empty when ffmpeg fails.
std::vector<std::string> FfmpegFrames(const std::string& folder, int count, const std::string& input,
                                      const std::string& encode, const std::string& split);

// One row of a table of recorded digests.
struct RecordedDigests {
    const char* name;
    const char* essence;  // the digest of the essence fed
    const char* file;     // the digest of the file written
};

// Compares (or, with QEM_RECORD_DIGESTS set, prints as a table row) the
// digests of a case: the essence first, since a file of other essence
// cannot have the recorded bytes. Reports through gtest's failures.
void ExpectRecordedDigests(const std::vector<RecordedDigests>& table, const std::string& name,
                           const std::string& essence, const std::string& file);

}  // namespace qemtest
