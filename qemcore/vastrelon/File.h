// A file opened with explicit access, creation and caching modes.
#pragma once

#include <cstdint>
#include <string>

namespace vastrelon {

// Mode flags of File::Open.
enum FileMode : std::uint32_t {
    FileRead = 0x1,
    FileWrite = 0x2,                   // flushed to the disk before it is closed
    FileCreate = 0x10,                 // alone: create a new file only (fails when it exists)
    FileCreateAlways = 0x20,           // with FileCreate: create or truncate
    FileCreateFolders = 0x40,          // create all missing parent folders first
    FileNoBuffering = 0x1000,          // unbuffered (direct) I/O
    FileSequential = 0x2000,           // sequential access hint
    FileRandom = 0x4000,               // random access hint; ignored with FileSequential
    FileOpenExisting = 0x100000,       // open an existing file only, even with FileCreate
    FileUnbufferedByVolume = 0x200000, // unbuffered I/O where the volume's file system suits it
};

// The path is kept in the system's own form: '/' separators (a path given
// with '\' separators is converted). A File is never copied: it owns its
// descriptor. No operation throws.
class File {
public:
    File();
    explicit File(const std::string& path);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes the file, then takes the new path.
    void SetPath(const std::string& path);

    // Closes the file if open, then opens it with the mode flags; true on
    // success. The flags of a successful open decide what Read, Write and
    // Close do.
    bool Open(std::uint32_t mode);

    // Bytes read or written; 0 when the file is not open, was not opened for
    // that access, buffer is null, count is 0 or the transfer fails.
    std::uint32_t Read(void* buffer, std::uint32_t count);
    std::uint32_t Write(const void* buffer, std::uint32_t count);

    // origin 0: from the beginning, 1: from the current position, 2: from
    // the end. False for a closed file, another origin or a failed move.
    bool Seek(std::int64_t offset, int origin);

    // When open: flushes a file opened for writing, closes it.
    void Close();

    // The size of the file named by the path (0 when it cannot be read).
    std::uint64_t GetSize() const;
    // Deletes the file named by the path.
    bool Delete();

    // The text after the last '/', or the whole path.
    std::string GetFileName() const;
    // The text up to and including the last '/', or empty.
    std::string GetFolder() const;
    // GetFolder without its trailing '/'.
    std::string GetParentFolder() const;

private:
    std::string mPath;
    bool mOpen = false;
    std::uint32_t mMode = 0;
    int mHandle = -1;
};

} // namespace vastrelon
