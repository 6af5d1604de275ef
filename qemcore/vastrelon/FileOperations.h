// Testing, creating, listing and deleting files and folders. Paths are UTF-8
// text in generic form ('/' separators, see Paths.h).
//
// The operations that start with a capital letter never throw: they answer
// false, 0 or -1 and log why. The lower-case workers throw
// vastrelon::Exception::Generic.
//
// A symbolic link is what these operations call a reparse point; a link to a
// folder counts as a folder, as a directory link does on Windows.
#pragma once

#include "qemcore/vastrelon/Exception.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vastrelon {

class FileOperations {
public:
    // The path (one trailing '/' removed from a path of two or more
    // characters) exists.
    static bool Exists(const std::string& path);
    // The unchanged path exists.
    static bool FileExists(const std::string& path);
    // The unchanged path is a folder.
    static bool IsDirectory(const std::string& path);
    // For a path of two or more characters, one trailing '/' removed: a
    // folder / read-only for the caller / a symbolic link. False for
    // shorter paths.
    static bool IsDirectoryPath(const std::string& path);
    static bool IsReadOnly(const std::string& path);
    static bool IsReparsePoint(const std::string& path);
    // A plain file: not a folder, device, fifo or socket.
    static bool isRegularFile(const std::string& path);
    static bool IsFile(const std::string& path);

    // Size in bytes of a file (0 for a folder); 0 / -1 when it cannot be read.
    static std::uint64_t GetFileSize(const std::string& path);
    static std::int64_t GetFileSize64(const std::string& path);

    // Entries of the folder that are not folders, hidden ones included; 0
    // when the folder cannot be listed.
    static std::uint64_t CountFiles(const std::string& path);

    // Create the folder and all missing parents; true when it exists as a
    // folder at the end. The root is never created.
    static bool MakeD(const std::string& path);
    static bool MakePath(const std::string& path);
    // One level; an existing folder is success, an existing file failure;
    // throws when nothing is there and the folder cannot be made.
    static bool createDirectory(const std::string& path);

    static bool DeleteFile(const std::string& path);
    static void removeFile(const std::string& path);
    // Deletes a folder, with everything in it when recursive. A symbolic link
    // is never entered: only the link itself goes. Stops at the first
    // failure and leaves the rest in place.
    static bool DeleteDirectory(const std::string& path, bool recursive);
    static bool removeDirectory(const std::string& path, bool recursive);

    // Appends the names (not paths) of the folder's entries that are not
    // folders to files. Hidden entries (names beginning with '.') and
    // symbolic links are listed only when asked for. With sort, the whole
    // list is sorted afterwards, whatever the result: shorter names first,
    // names of equal length by character code, so "9.dpx" comes before
    // "10.dpx". When the folder cannot be listed the result is false, files
    // gets no new entries and errorCode (when given) receives the errno value.
    static bool ReadFiles(const std::string& folder, std::vector<std::string>& files, bool includeHidden,
                          bool includeReparsePoints, bool sort, std::int32_t* errorCode);
    static void readEntries(const std::string& folder, std::vector<std::string>& directories,
                            std::vector<std::string>& files, bool includeHidden, bool includeReparsePoints,
                            std::int32_t* errorCode);
    static void readDirectories(const std::string& folder, std::vector<std::string>& directories, bool includeHidden,
                                bool includeReparsePoints);
    static void readFileNames(const std::string& folder, std::vector<std::string>& files, bool includeHidden,
                              bool includeReparsePoints);
};

// The order of ReadFiles: true when a sorts before b.
bool FileNameOrder(const std::string& a, const std::string& b);

} // namespace vastrelon
