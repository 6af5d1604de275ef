// Raw frame containers: uncompressed frames stored back to back in one file.
//
// OmekRawContainer (type "rawcontainer", key "RAWCONTAINER") has no header of
// its own: the options "pixel", "x", "y", "offset", "pitch" and "size"
// describe the frames; it reads and writes. OmekJs (types "mistika" and "js",
// key "MISTIKA") reads ".js" files: a big-endian header gives the frame
// count, the alignment and the picture size, and the 10-bit RGB frames follow
// at aligned positions.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "platform/os/BufferedFile.h"

#include <cstdint>

class OmekRawContainer : public OmekIo {
public:
    OmekRawContainer();
    ~OmekRawContainer() override;

    bool IsClonable() override { return false; }
    const char* GetTypeKey() override { return "RAWCONTAINER"; }
    // Every writable pixel type of the library.
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    // Reads the current frame into buffer (which must hold the frame size
    // rounded up to 4096 bytes); the data starts at offset 0.
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    // Appends filled bytes from buffer + offset at the write position.
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekIo::PutFrame;
    bool CreateHeader() override;

    // Takes the frame layout from the options (width and height too unless
    // writing); a bad or missing option is logged and falls back. Always
    // true.
    bool FakeHeader(bool writing);

    std::int64_t WritePosition() const { return mWritePosition; }

protected:
    // Moves count bytes between buffer and the file at position: through
    // the clip's unbuffered I/O when position, buffer and count allow it,
    // else through the buffered form of the I/O layer on the same file
    // (frames of most sizes do not start on a sector). done receives the
    // bytes moved; a transfer the disk refused is a failure, logged.
    bool ReadAt(std::int64_t position, char* buffer, int count, int* done);
    bool WriteAt(std::int64_t position, const char* buffer, int count, int* done);

    bool mHeaderKnown = false;
    std::int64_t mWritePosition = 0;

private:
    bool PlainFile(bool write);
    void LogPlainFailure(const char* call, int error);
    qemos::BufferedFile mPlain;
    bool mPlainWritable = false;
};

class OmekJs : public OmekRawContainer {
public:
    // Bytes of the header that are interpreted.
    static constexpr int kHeaderSize = 0x28;

    const char* GetTypeKey() override { return "MISTIKA"; }
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;

private:
    bool ParseHeader(const unsigned char* header);
};

// The modules' descriptors (rows "rawcontainer" and "mistika").
const OmekFormatModule& OmekRawContainerFormat();
const OmekFormatModule& OmekJsFormat();
