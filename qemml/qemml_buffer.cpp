// The buffer record: creation for mlSendBuffers and release with its
// message.
#include "qemml/qemml_buffer.h"

#include <new>

void qemml_image_init(qemml_image* image)
{
    if (!image)
        return;
    image->flags = 0;
    image->colorformat = ProcessingCoreFramework::ColorFormat();
}

void qemml_image_free(qemml_image* image)
{
    if (!image)
        return;
    image->flags = 0;
}

qemml_bufferinfo* qemml_bufferinfo_new()
{
    qemml_bufferinfo* record = new (std::nothrow) qemml_bufferinfo();
    if (!record)
        return nullptr;
    for (qemml_image& image : record->images)
        qemml_image_init(&image);
    return record;
}

void qemml_bufferinfo_free(qemml_bufferinfo* record)
{
    if (!record)
        return;
    for (qemml_image& image : record->images)
        qemml_image_free(&image);
    delete record;
}
