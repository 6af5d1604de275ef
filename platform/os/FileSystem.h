// File and folder services that the Windows code gets from the Win32 file
// API (GetFileAttributesEx, CreateDirectory, RemoveDirectory, DeleteFile,
// FindFirstFile), on POSIX. Paths are UTF-8 bytes handed to the system as
// they are; a path with an embedded NUL byte is refused (EINVAL) instead of
// being cut short at the NUL.
//
// Functions that can fail return 0 on success and an errno value otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qemos {

// What the Windows code reads from a file's attributes. A symbolic link
// stands for a reparse point: the facts describe the link's target (a link to
// a folder is a folder, as a Windows directory link carries the directory
// bit) and symlink tells that the path itself is a link. A dangling link
// exists, is a link and nothing else.
struct PathAttributes {
    bool directory = false;
    bool regular = false;  // a plain file (not a folder, device, fifo or socket)
    bool readOnly = false; // the caller may not write to it
    bool symlink = false;
    std::uint64_t size = 0; // bytes of a regular file; 0 for anything else
};

// 0 when the attributes could be read.
int ReadPathAttributes(const std::string& path, PathAttributes& attributes);

// One level; the parent must exist. EEXIST when the path exists already.
// While a FailureScope is set on the thread (TransferFailure.h: a clip's
// recording), its ledger notes the folder made, or the refusal with the
// system's reason. The folder fault hook (UnbufferedFile.h) is asked first.
int MakeDirectory(const std::string& path);
// An empty folder, or a symbolic link (the link itself, never its target).
int RemoveDirectory(const std::string& path);
// A file or a symbolic link; never a folder.
int RemoveFile(const std::string& path);

struct DirectoryEntry {
    std::string name;
    bool directory = false; // a folder or a link to one
    bool symlink = false;
    bool hidden = false; // the name begins with '.'
};

// The entries of a folder in the order the system returns them, "." and
// ".." left out.
int ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries);

// The system's text for an errno value, on one line.
std::string ErrorText(int error);

} // namespace qemos
