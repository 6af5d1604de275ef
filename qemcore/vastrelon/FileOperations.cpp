#include "qemcore/vastrelon/FileOperations.h"

#include "platform/os/FileSystem.h"
#include "qemcore/vastrelon/Exception.h"
#include "qemcore/vastrelon/Log.h"
#include "qemcore/vastrelon/Paths.h"

#include <algorithm>
#include <cerrno>

namespace vastrelon {

namespace {

bool ReadAttributes(const std::string& path, qemos::PathAttributes& attributes)
{
    return qemos::ReadPathAttributes(path, attributes) == 0;
}

std::string WithoutOneTrailingSlash(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The attributes of a path of two or more characters, one trailing '/'
// removed; false for shorter paths.
bool ReadDirectoryPathAttributes(const std::string& path, qemos::PathAttributes& attributes)
{
    if (path.size() < 2)
        return false;
    return ReadAttributes(WithoutOneTrailingSlash(path), attributes);
}

// Characters of a UTF-8 name (continuation bytes not counted).
size_t CharacterCount(const std::string& name)
{
    return static_cast<size_t>(
        std::count_if(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void List(const std::string& folder, const char* what, std::vector<std::string>* directories,
          std::vector<std::string>* files, bool includeHidden, bool includeReparsePoints, std::int32_t* errorCode)
{
    const std::string pattern = folder + "/*";
    std::vector<qemos::DirectoryEntry> entries;
    const int error = qemos::ListDirectory(folder, entries);
    if (error != 0) {
        if (errorCode)
            *errorCode = error;
        VASTRELON_LOG_SYSTEM_ERROR("opendir()", error, folder);
        throw Exception::Generic(std::string("Could not read out the ") + what + " from '" + pattern + "'.");
    }
    for (const qemos::DirectoryEntry& entry : entries) {
        if (entry.hidden && !includeHidden)
            continue;
        if (entry.symlink && !includeReparsePoints)
            continue;
        std::vector<std::string>* list = entry.directory ? directories : files;
        if (list)
            list->push_back(entry.name);
    }
}

} // namespace

bool FileNameOrder(const std::string& a, const std::string& b)
{
    const size_t lengthA = CharacterCount(a);
    const size_t lengthB = CharacterCount(b);
    if (lengthA != lengthB)
        return lengthA < lengthB;
    // Byte order of UTF-8 is the order of the character codes.
    return a.compare(b) < 0;
}

bool FileOperations::Exists(const std::string& path)
{
    qemos::PathAttributes attributes;
    return ReadAttributes(WithoutOneTrailingSlash(path), attributes);
}

bool FileOperations::FileExists(const std::string& path)
{
    qemos::PathAttributes attributes;
    return ReadAttributes(path, attributes);
}

bool FileOperations::IsDirectory(const std::string& path)
{
    qemos::PathAttributes attributes;
    return ReadAttributes(path, attributes) && attributes.directory;
}

bool FileOperations::IsDirectoryPath(const std::string& path)
{
    qemos::PathAttributes attributes;
    return ReadDirectoryPathAttributes(path, attributes) && attributes.directory;
}

bool FileOperations::IsReadOnly(const std::string& path)
{
    qemos::PathAttributes attributes;
    return ReadDirectoryPathAttributes(path, attributes) && attributes.readOnly;
}

bool FileOperations::IsReparsePoint(const std::string& path)
{
    qemos::PathAttributes attributes;
    return ReadDirectoryPathAttributes(path, attributes) && attributes.symlink;
}

bool FileOperations::isRegularFile(const std::string& path)
{
    qemos::PathAttributes attributes;
    return ReadAttributes(path, attributes) && attributes.regular;
}

bool FileOperations::IsFile(const std::string& path)
{
    // The system's own form of a path is the generic one here.
    return isRegularFile(path);
}

std::uint64_t FileOperations::GetFileSize(const std::string& path)
{
    qemos::PathAttributes attributes;
    return ReadAttributes(path, attributes) ? attributes.size : 0;
}

std::int64_t FileOperations::GetFileSize64(const std::string& path)
{
    qemos::PathAttributes attributes;
    return ReadAttributes(path, attributes) ? static_cast<std::int64_t>(attributes.size) : -1;
}

std::uint64_t FileOperations::CountFiles(const std::string& path)
{
    const std::string folder = normalizedPath(path, true);
    std::vector<qemos::DirectoryEntry> entries;
    const int error = qemos::ListDirectory(folder, entries);
    if (error != 0) {
        VASTRELON_LOG_SYSTEM_ERROR("opendir()", error, folder);
        return 0;
    }
    return static_cast<std::uint64_t>(
        std::count_if(entries.begin(), entries.end(), [](const qemos::DirectoryEntry& e) { return !e.directory; }));
}

bool FileOperations::MakeD(const std::string& path)
{
    if (path.empty()) {
        VASTRELON_LOG(QemCore::LogError, EINVAL, "MakeD: empty path");
        return false;
    }
    try {
        std::string full = path;
        if (full.back() != '/')
            full += '/';
        if (IsDirectory(full))
            return true;
        // Every level below the root, shortest first. The root (the empty
        // text before a leading '/') is never created.
        for (size_t slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1)) {
            if (slash == 0)
                continue;
            const std::string level = full.substr(0, slash);
            if (IsDirectory(level))
                continue;
            if (!createDirectory(level)) {
                VASTRELON_LOG(QemCore::LogError, ENOTDIR, "MakeD: '" + level + "' exists and is not a folder");
                return false;
            }
        }
        return true;
    } catch (const Exception::Generic& e) {
        VASTRELON_LOG(QemCore::LogError, 0, e.what());
        return false;
    }
}

bool FileOperations::MakePath(const std::string& path)
{
    try {
        const std::string full = normalizedPath(path, true);
        if (Exists(full))
            return IsDirectoryPath(full);
        for (size_t slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1)) {
            if (slash == 0)
                continue;
            const std::string level = full.substr(0, slash);
            if (!Exists(level)) {
                const int error = qemos::MakeDirectory(level);
                if (error != 0 && error != EEXIST) {
                    VASTRELON_LOG_SYSTEM_ERROR("mkdir()", error, level);
                    return false;
                }
            } else if (!IsDirectoryPath(level)) {
                VASTRELON_LOG(QemCore::LogError, ENOTDIR, "MakePath: '" + level + "' exists and is not a folder");
                return false;
            }
        }
        return IsDirectoryPath(full);
    } catch (...) {
        return false; // nothing here throws; the promise not to throw is kept all the same
    }
}

bool FileOperations::createDirectory(const std::string& path)
{
    const int error = qemos::MakeDirectory(path);
    if (error == 0)
        return true;
    qemos::PathAttributes attributes;
    if (ReadAttributes(path, attributes))
        return attributes.directory;
    VASTRELON_LOG_SYSTEM_ERROR("mkdir()", error, path);
    throw Exception::Generic("Could not create the new directory '" + path + "'.");
}

bool FileOperations::DeleteFile(const std::string& path)
{
    try {
        removeFile(path);
        return true;
    } catch (const Exception::Generic& e) {
        VASTRELON_LOG(QemCore::LogError, 0, e.what());
        return false;
    }
}

void FileOperations::removeFile(const std::string& path)
{
    const int error = qemos::RemoveFile(path);
    if (error != 0) {
        VASTRELON_LOG_SYSTEM_ERROR("unlink()", error, path);
        throw Exception::Generic("Could not delete the file '" + path + "'.");
    }
}

bool FileOperations::DeleteDirectory(const std::string& path, bool recursive)
{
    try {
        return removeDirectory(path, recursive);
    } catch (const Exception::Generic& e) {
        VASTRELON_LOG(QemCore::LogError, 0, e.what());
        return false;
    }
}

bool FileOperations::removeDirectory(const std::string& path, bool recursive)
{
    if (recursive && !IsReparsePoint(path)) {
        std::vector<std::string> directories;
        std::vector<std::string> files;
        readEntries(path, directories, files, true, true, nullptr);
        for (const std::string& name : files)
            removeFile(path + "/" + name);
        for (const std::string& name : directories)
            if (!removeDirectory(path + "/" + name, true))
                return false;
    }
    // A link is removed as a link; its target is left alone.
    const int error = qemos::RemoveDirectory(path);
    if (error != 0) {
        VASTRELON_LOG_SYSTEM_ERROR("rmdir()", error, path);
        throw Exception::Generic("Could not delete the directory '" + path + "'.");
    }
    return true;
}

bool FileOperations::ReadFiles(const std::string& folder, std::vector<std::string>& files, bool includeHidden,
                               bool includeReparsePoints, bool sort, std::int32_t* errorCode)
{
    bool result = true;
    try {
        std::vector<std::string> directories;
        readEntries(folder, directories, files, includeHidden, includeReparsePoints, errorCode);
    } catch (const Exception::Generic& e) {
        VASTRELON_LOG(QemCore::LogError, 0, e.what());
        result = false;
    }
    if (sort)
        std::sort(files.begin(), files.end(), FileNameOrder);
    return result;
}

void FileOperations::readEntries(const std::string& folder, std::vector<std::string>& directories,
                                 std::vector<std::string>& files, bool includeHidden, bool includeReparsePoints,
                                 std::int32_t* errorCode)
{
    List(folder, "directories and files", &directories, &files, includeHidden, includeReparsePoints, errorCode);
}

void FileOperations::readDirectories(const std::string& folder, std::vector<std::string>& directories,
                                     bool includeHidden, bool includeReparsePoints)
{
    List(folder, "directories", &directories, nullptr, includeHidden, includeReparsePoints, nullptr);
}

void FileOperations::readFileNames(const std::string& folder, std::vector<std::string>& files, bool includeHidden,
                                   bool includeReparsePoints)
{
    List(folder, "files", nullptr, &files, includeHidden, includeReparsePoints, nullptr);
}

} // namespace vastrelon
