// The outside watermark embedder library "S_YUV_Embedder" as this system
// calls it: its embedder and image objects (virtual slots in the library's
// order; slots this system never calls are kept as placeholders so the
// others stay in place), the two interfaces the caller implements, the
// records exchanged with the library and its three C entry points.
//
// Every method returns 0 on success; callers treat any other value as a
// failure without interpreting it. The library calls the caller's image box
// and alarm manager from threads of its own.
#pragma once

#include <cstdint>

class Nxtp_Image;

// Receives the images the library has finished marking.
class Nxtp_ImageBox {
public:
    virtual ~Nxtp_ImageBox() = default;
    virtual std::int32_t AddInputImage(Nxtp_Image* image) = 0;
};

// One library event: type, code and a NUL-terminated message text.
struct Nxtp_AlarmEvent {
    std::int32_t type;
    std::int32_t code;
    const char* message;
};

// Receives the library's events.
class Nxtp_YuvAlarmManager {
public:
    virtual ~Nxtp_YuvAlarmManager() = default;
    virtual std::int32_t ProceedAlarmEvent(Nxtp_AlarmEvent* event) = 0;
};

// The stream parameters of an embedder.
struct Nxtp_StreamParameters {
    std::int32_t streamType;
    std::int32_t frameRate;
    std::int32_t strength;
    std::int32_t width;
    std::int32_t height;
    std::int32_t defaults;  // the library's own, filled by SetParamsToDefault
    Nxtp_YuvAlarmManager* alarmManager;
};
static_assert(sizeof(Nxtp_StreamParameters) == 32, "stream parameters are 32 bytes");

// The output side: a value of the caller and the image box that receives
// finished images.
struct Nxtp_OutputParameters {
    std::int32_t value;
    Nxtp_ImageBox* imageBox;
};
static_assert(sizeof(Nxtp_OutputParameters) == 16, "output parameters are 16 bytes");

// What SetMetaData stores with an image and GetMetaData gives back.
struct Nxtp_MetaData {
    void* pUserData;
    void* reserved1;
    void* reserved2;
};

// One frame: refers to a caller's buffer, which the library marks in place.
class Nxtp_Image {
public:
    virtual ~Nxtp_Image() = default;
    virtual std::int32_t Reserved1() = 0;
    virtual std::int32_t SetPointer(void* buffer, std::int32_t pitch) = 0;
    virtual std::int32_t Reserved3() = 0;
    virtual std::int32_t GetMetaData(Nxtp_MetaData* metadata) = 0;
    virtual std::int32_t SetMetaData(Nxtp_MetaData* metadata) = 0;
};

class Nxtp_S_YUV_Embedder {
public:
    virtual ~Nxtp_S_YUV_Embedder() = default;
    // Takes an image; it comes back marked through the image box.
    virtual std::int32_t AddInputImage(Nxtp_Image* image) = 0;
    virtual std::int32_t SetParamsToDefault(Nxtp_StreamParameters* parameters) = 0;
    virtual std::int32_t EmbedderSetup(Nxtp_StreamParameters parameters) = 0;
    virtual std::int32_t Reserved4() = 0;
    virtual std::int32_t Reserved5() = 0;
    virtual std::int32_t CreateImage(Nxtp_Image** image) = 0;
    virtual std::int32_t DestroyImage(Nxtp_Image* image) = 0;
    virtual std::int32_t SetOutputStreamParameters(Nxtp_OutputParameters* output) = 0;
};

// The library's entry points, by the names it exports them under.
using Nxtp_CreateFunction = Nxtp_S_YUV_Embedder* (*)();
using Nxtp_DestroyFunction = void (*)(Nxtp_S_YUV_Embedder* embedder);
using Nxtp_SetPathFunction = std::int32_t (*)(const char* path);
