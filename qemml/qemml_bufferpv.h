// The ML parameter list of a buffer: the walk that turns it into the buffer
// record (images in list order with their processing groups, temporary
// images where a parameter would break the fixed order of processing inside
// one image, a sink image at the end), and the replies that write the
// buffer's results back into the same list.
//
// Parameter identifiers: class in bits 20-30, index in bits 12-19, value
// type in the low 12 bits. The walk never fails as a whole: an entry it does
// not accept, or whose image cannot be had, is logged and skipped. Every copy
// into a record field is cut to the field, every copy into a host buffer to
// the entry's maxLength; texts are read up to the entry's length (its
// maxLength when the length is 0).
//
// Both directions run on the path's issue thread.
#pragma once

#include "qemml/ml.h"

#include <cstdint>

struct qemml_path;
struct qemml_bufferinfo;
struct qemml_image;

void qemml_pv2bufferinfo(qemml_path* path, qemml_bufferinfo* record, MLpv* list);

// Creates the image of an image-creating entry (or, with temporary set and
// no entry, a temporary image): the new current image, or current unchanged
// when nothing was made (then the error mark is set when an image was due).
qemml_image* qemml_pv2bufferinfo_image(qemml_path* path, qemml_bufferinfo* record, qemml_image* current, MLpv* entry,
                                       int* errormark, int temporary);
// Gives a new image on a capture path the path's current video format.
void qemml_pv2bufferinfo_capture(qemml_path* path, qemml_image* image);
// The raster flags (QEMML_RASTER_*) that a buffer read now takes from the
// path's video and image parameters.
std::uint32_t qemml_rasterflags(const qemml_path* path);

// Replies: a completed buffer, an aborted or failed one, one processed by a
// virtual path from the source path's record, and the lengths after board
// JPEG 2000 coding.
void qemml_bufferinfo2pv(qemml_path* path, qemml_bufferinfo* record, MLpv* list);
void qemml_bufferinfo2pv_status(qemml_path* path, qemml_bufferinfo* record, MLpv* list);
void qemml_bufferinfo2pv_virtual(qemml_path* path, qemml_bufferinfo* record, qemml_path* source,
                                 qemml_bufferinfo* sourcerecord, MLpv* list, qemml_image* image);
void qemml_bufferinfo2pv_lengths(qemml_path* path, qemml_bufferinfo* record, MLpv* list);

// True when the walk accepts the identifier (the reply leaves such entries
// alone or answers them).
bool qemml_pv2bufferinfo_accepts(MLint64 param);
