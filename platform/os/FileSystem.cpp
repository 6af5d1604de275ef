/*
 * Inspects, creates, removes and lists paths through POSIX calls, handing failures back as errno
 * values that ErrorText turns into one line of text. Every path is checked for an embedded NUL
 * before the system sees it. Symbolic links are examined with lstat first, so that removal acts on
 * the link and never on what it points to. Nothing is kept between calls here; only folder
 * creation reports further, to the thread's FailureScope.
 */
#include "platform/os/FileSystem.h"

#include "platform/os/TransferFailure.h"
#include "platform/os/UnbufferedFile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qemos {

namespace {

// c_str() ends at the first NUL for the system, so "a\0b" would silently act on "a".
bool HasNul(const std::string& path)
{
    return path.find('\0') != std::string::npos;
}

} // namespace

int ReadPathAttributes(const std::string& path, PathAttributes& attributes)
{
    attributes = PathAttributes();
    if (path.empty())
        return ENOENT;
    if (HasNul(path))
        return EINVAL;
    struct stat own;
    if (lstat(path.c_str(), &own) != 0)
        return errno;
    // Starts as the path's own data, so a path that is no link needs no second stat.
    struct stat target = own;
    if (S_ISLNK(own.st_mode)) {
        attributes.symlink = true;
        if (stat(path.c_str(), &target) != 0)
            return 0; // dangling link: it exists, but points nowhere
    }
    attributes.directory = S_ISDIR(target.st_mode);
    attributes.regular = S_ISREG(target.st_mode);
    if (attributes.regular)
        attributes.size = static_cast<std::uint64_t>(target.st_size);
    // Asks with the effective IDs, as open does. Errors other than EACCES and EROFS leave readOnly
    // unset.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
        attributes.readOnly = true;
    return 0;
}

int MakeDirectory(const std::string& path)
{
    if (HasNul(path))
        return EINVAL;
    // A folder made for a clip's files is the recording's: its ledger (the
    // thread's FailureScope) learns of it, and of a refusal with the
    // system's reason.
    int error = RefusedFolder(path);
    // A refusal skips mkdir. EEXIST is returned but noted nowhere, as the folder was neither made
    // nor lost here.
    if (error == 0)
        error = mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
    if (error == 0)
        NoteMadeFolderInScope(path);
    else if (error != EEXIST)
        NoteInScope(MakeFailure(path, "mkdir()", error, true));
    return error;
}

int RemoveDirectory(const std::string& path)
{
    if (HasNul(path))
        return EINVAL;
    // Without trailing '/': "link/" would name the link's target.
    std::string own = path;
    // "link//" becomes "link", while "/" stays as it is.
    while (own.size() > 1 && own.back() == '/')
        own.pop_back();
    struct stat info;
    if (lstat(own.c_str(), &info) != 0)
        return errno;
    if (S_ISLNK(info.st_mode)) {
        struct stat target;
        if (stat(own.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
            return ENOTDIR;
        // Removes only the link; the target folder and its contents stay.
        return unlink(own.c_str()) == 0 ? 0 : errno;
    }
    return rmdir(own.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path)
{
    if (HasNul(path))
        return EINVAL;
    struct stat own;
    if (lstat(path.c_str(), &own) != 0)
        return errno;
    // Judged by lstat, so a link to a folder passes and is itself unlinked.
    if (S_ISDIR(own.st_mode))
        return EISDIR;
    return unlink(path.c_str()) == 0 ? 0 : errno;
}

int ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries)
{
    if (HasNul(path))
        return EINVAL;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // On success the stream owns fd and closedir closes it; only a failure leaves it to be closed
    // here.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        return error;
    }
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, and
        // the fstatat calls below may have left it set.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        DirectoryEntry item;
        item.name = name;
        item.hidden = name[0] == '.';
        struct stat own;
        // An entry that vanished since readdir is still listed, without its type.
        if (fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
            item.symlink = S_ISLNK(own.st_mode);
            struct stat target;
            if (item.symlink)
                item.directory = fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
            else
                item.directory = S_ISDIR(own.st_mode);
        }
        // Appended to what the caller passed in; after a read error the entries found so far
        // remain.
        entries.push_back(std::move(item));
    }
    closedir(dir);
    return error;
}

std::string ErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    std::string result = text ? text : "Unknown error";
    for (char& c : result)
        if (c == '\n' || c == '\r')
            c = ' ';
    return result;
}

} // namespace qemos
