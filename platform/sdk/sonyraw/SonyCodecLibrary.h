// The shapes of the camera maker's two decoder libraries, which are not part
// of this system: the RAW developer object (sony_raw_dev::SonyRawDev) and the
// SR picture decoder object (sony_bprl_mp4stp_decoder::CDecoderMP4_API).
// Of each library only the object's constructor and destructor are
// imported by name ("SonyRawDevCreate"/"SonyRawDevDestroy",
// "CDecoderMP4_APICreate"/"CDecoderMP4_APIDestroy"); every other operation
// is a virtual operation of the object, in the slot order below.
//
// The libraries are loaded with dlopen when an object is made, so the
// programs start without them; without a library no object is made.
#pragma once

#include <cstdint>
#include <string>

namespace sony_raw_dev {

// The output record of develop: the buffer, its size in bytes and words
// that stay 0 (the buffer is a full 64-bit pointer here).
struct OutputRecord {
    void* buffer = nullptr;
    std::int32_t reserved0 = 0;
    std::int32_t reserved1 = 0;
    std::int32_t size = 0;
    std::int32_t reserved2 = 0;
    std::int32_t reserved3 = 0;
};

class SonyRawDev {
public:
    virtual ~SonyRawDev() = default;
    // 0 on success, else an error code.
    virtual int getBitstreamType(const void* data, std::uint32_t size, std::uint32_t* type) = 0;
    virtual int getAttribute(const void* parameters, void* attributes) = 0;
    virtual int initialize(const void* parameters) = 0;
    virtual bool isInitialized() = 0;
    virtual int develop(const void* in, std::uint32_t size, void* output) = 0;
    virtual int setKelvin(int kelvin, int autoWhiteBalance) = 0;
    // The library's text of its last error, into text (size bytes).
    virtual const char* getErrorText(char* text, int size) = 0;
    virtual void release() = 0;
};

}  // namespace sony_raw_dev

namespace sony_bprl_mp4stp_decoder {

class CDecoderMP4_API {
public:
    virtual ~CDecoderMP4_API() = default;
    virtual int Initialise(const void* parameters, const void* data, int size, void* information, int reserved) = 0;
    virtual int DecodePicture(const void* in, int inSize, void* out, int outSize, int a, int b, int c, int d, int e,
                              int f, int g) = 0;
    virtual std::string GetErrorText() = 0;
    virtual void Release() = 0;
    virtual bool IsInitialised() = 0;
};

}  // namespace sony_bprl_mp4stp_decoder

namespace sonycodecs {

// Where the libraries are looked for (dlopen's search by default:
// "libSonyRawDev.so" and "libmp4decoder.so"). Takes effect for objects
// made afterwards.
void SetRawLibraryPath(const std::string& path);
void SetSrLibraryPath(const std::string& path);

// A library object and the library it came from; empty when the library or
// its constructor is missing (the reason is logged).
template <typename Object>
class LibraryObject {
public:
    LibraryObject() = default;
    ~LibraryObject();
    LibraryObject(const LibraryObject&) = delete;
    LibraryObject& operator=(const LibraryObject&) = delete;

    Object* get() const { return mObject; }
    Object* operator->() const { return mObject; }
    explicit operator bool() const { return mObject != nullptr; }

    // Loads the library and constructs its object.
    bool Load();

private:
    void* mLibrary = nullptr;
    Object* mObject = nullptr;
    void (*mDestroy)(Object*) = nullptr;
};

}  // namespace sonycodecs
