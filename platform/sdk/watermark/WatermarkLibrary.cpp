/*
 * Wraps the system's dynamic loader: a handle from OpenLibrary serves LibrarySymbol and ends in
 * CloseLibrary. Failure texts are copied into the caller's string at once, since a later loader
 * call may overwrite the text dlerror returned.
 */
#include "platform/sdk/watermark/WatermarkLibrary.h"

#include <dlfcn.h>

#include <cerrno>

namespace nxtp {

std::string LibraryFileName(const std::string& name)
{
    return "lib" + name + ".so";
}

void* OpenLibrary(const std::string& folder, const std::string& name, int* code, std::string* reason)
{
    std::string path = LibraryFileName(name);
    if (!folder.empty())
        path = folder + (folder.back() == '/' ? "" : "/") + path;
    errno = 0;
    // Drops an older error text, so the dlerror below can only report this dlopen.
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Saved first, because dlerror may itself change errno.
        const int error = errno;
        const char* text = dlerror();
        if (code)
            *code = error;
        if (reason)
            *reason = text ? text : path + ": not loaded";
    }
    return handle;
}

void* LibrarySymbol(void* handle, const char* symbol)
{
    return handle && symbol ? dlsym(handle, symbol) : nullptr;
}

bool CloseLibrary(void* handle, std::string* reason)
{
    if (!handle)
        return true;
    dlerror();
    if (dlclose(handle) == 0)
        return true;
    const char* text = dlerror();
    if (reason)
        *reason = text ? text : "dlclose failed";
    return false;
}

}  // namespace nxtp
