// qemml_bufferinfo, the record of one buffer that an application hands to
// mlSendBuffers: created when the buffers message is posted, owned by the
// message, freed with it. Here the members that posting, issuing and
// completing a buffer use; the parameter walk and the render plan fill the
// rest of the record.
#pragma once

#include "pcf/pcf/ColorFormat.h"
#include "qemml/ml.h"

#include <cstdint>

struct qemml_message;
struct qemml_renderinternal;

constexpr int QEMML_IMAGES = 64;

// One image of a buffer: a picture or one processing step.
struct qemml_image {
    std::uint32_t flags = 0;
    ProcessingCoreFramework::ColorFormat colorformat;
};

struct qemml_bufferinfo {
    qemml_bufferinfo* next = nullptr;
    std::uint32_t driverstate = 0;
    qemml_message* message = nullptr;
    MLpv* pv = nullptr;
    qemml_renderinternal* renderinternal = nullptr;  // chain of internal render memory
    std::int32_t bufferid = 0;
    std::int32_t flushgeneration = 0;
    std::int32_t flushed = 0;
    std::int32_t rendermode = 0;
    std::int32_t imagecount = 0;
    std::int32_t audiocontrol = 0;
    std::uint32_t bufferflags = 0;
    std::int64_t framenumber = 0;
    qemml_image images[QEMML_IMAGES];
    std::int32_t renderbuffercount = 0;
};

// The images of a record: initialised (no owned objects, flags 0, colour
// format constructed) and released.
void qemml_image_init(qemml_image* image);
void qemml_image_free(qemml_image* image);

// A zeroed record with its images initialised, or null when memory is short.
qemml_bufferinfo* qemml_bufferinfo_new();
// Releases the images of a record and the record.
void qemml_bufferinfo_free(qemml_bufferinfo* record);
