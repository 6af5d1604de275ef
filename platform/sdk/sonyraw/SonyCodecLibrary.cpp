/*
 * Loads a decoder library at run time, finds its create and destroy functions by name and holds
 * the one object made from it. Load() picks the path and the two symbol names through the Names
 * specialisation for the object type. The paths are shared by the whole process and guarded by one
 * mutex. A failed Load() logs its reason and leaves the holder empty, so it can be called again.
 */
#include "platform/sdk/sonyraw/SonyCodecLibrary.h"

#include "platform/qemlog/OmekLog.h"

#include <dlfcn.h>

#include <mutex>

namespace sonycodecs {
namespace {

std::mutex gPathLock;
std::string gRawPath = "libSonyRawDev.so";
std::string gSrPath = "libmp4decoder.so";

// Left undefined on purpose of the lookup: a LibraryObject for a type without a specialisation
// does not compile.
template <typename Object>
struct Names;

template <>
struct Names<sony_raw_dev::SonyRawDev> {
    static std::string Path()
    {
        // The path is returned as a copy, so the lock is released before the slow dlopen and a
        // setter can run meanwhile.
        std::lock_guard<std::mutex> lock(gPathLock);
        return gRawPath;
    }
    static constexpr const char* create = "SonyRawDevCreate";
    static constexpr const char* destroy = "SonyRawDevDestroy";
};

template <>
struct Names<sony_bprl_mp4stp_decoder::CDecoderMP4_API> {
    static std::string Path()
    {
        std::lock_guard<std::mutex> lock(gPathLock);
        return gSrPath;
    }
    static constexpr const char* create = "CDecoderMP4_APICreate";
    static constexpr const char* destroy = "CDecoderMP4_APIDestroy";
};

}  // namespace

void SetRawLibraryPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gPathLock);
    gRawPath = path;
}

void SetSrLibraryPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gPathLock);
    gSrPath = path;
}

template <typename Object>
bool LibraryObject<Object>::Load()
{
    // A second call keeps the existing object, so a path set in between has no effect on this
    // holder.
    if (mObject)
        return true;
    const std::string path = Names<Object>::Path();
    // RTLD_NOW makes unresolved functions fail here instead of at a later call. RTLD_LOCAL keeps
    // the library's symbols from resolving references in libraries loaded afterwards.
    mLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mLibrary) {
        const char* reason = dlerror();
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "vrel/omek/sonycodecs: %s not available (%s)", path.c_str(),
                           reason ? reason : "unknown reason");
        return false;
    }
    auto create = reinterpret_cast<Object* (*)()>(dlsym(mLibrary, Names<Object>::create));
    mDestroy = reinterpret_cast<void (*)(Object*)>(dlsym(mLibrary, Names<Object>::destroy));
    // Both functions are required before anything is created, so no object is made that could not
    // be destroyed.
    if (!create || !mDestroy) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "vrel/omek/sonycodecs: %s lacks %s or %s", path.c_str(),
                           Names<Object>::create, Names<Object>::destroy);
        dlclose(mLibrary);
        // Cleared so that the destructor does not close the same handle again.
        mLibrary = nullptr;
        mDestroy = nullptr;
        return false;
    }
    mObject = create();
    if (!mObject) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "vrel/omek/sonycodecs: %s failed", Names<Object>::create);
        dlclose(mLibrary);
        mLibrary = nullptr;
        return false;
    }
    return true;
}

template <typename Object>
LibraryObject<Object>::~LibraryObject()
{
    // The object goes first, because its code and the destroy function live in the library that
    // dlclose may unmap.
    if (mObject && mDestroy)
        mDestroy(mObject);
    if (mLibrary)
        dlclose(mLibrary);
}

// The member templates are defined in this file only, so other files link against these two
// instantiations.
template class LibraryObject<sony_raw_dev::SonyRawDev>;
template class LibraryObject<sony_bprl_mp4stp_decoder::CDecoderMP4_API>;

}  // namespace sonycodecs
