// The pulldown stage: interlaced video frames of a 2:3 cadence are built
// line by line in a buffer's render buffers from the final picture of the
// previous buffer and of the current one. The thread holds every buffer
// until the next one has been merged (the next buffer reads the held one's
// picture), or until it has waited more than a second with no next buffer
// on its way (sent, being issued or queued for this stage).
#include "qemml/qemml_pulldown.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_stages.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr const char* kFile = "qemml_pulldown";

// The bytes an image can be read or written at: its valid size, or the
// allocated size of its internal memory; 0 when neither is known.
std::int64_t Capacity(const qemml_image* image)
{
    return image->vbuffersize > 0 ? image->vbuffersize : image->allocsize;
}

// One line: fixed 256-byte blocks (the compiler turns them into vector
// moves; the library copy of a variable size takes a slower string-move path
// for lines of a few kilobytes), then the rest.
void CopyLine(std::uint8_t* destination, const std::uint8_t* source, std::size_t bytes)
{
    std::size_t done = 0;
    for (; done + 256 <= bytes; done += 256)
        std::memcpy(destination + done, source + done, 256);
    std::memcpy(destination + done, source + done, bytes - done);
}

}  // namespace

int qemml_pulldown_merge(qemml_path* path, qemml_image* merged, qemml_image* image1, qemml_image* image2)
{
    int result = 0;
    if (image1->height != merged->height || image1->pitch != merged->pitch) {
        qemml_log_error(path, "qemml_pulldown_merge: parameter conflict image1: %d/%d != %d/%d", image1->height,
                        image1->pitch, merged->height, merged->pitch);
        result = QEMML_PULLDOWN_CONFLICT;
    }
    if (image2->height != merged->height || image2->pitch != merged->pitch) {
        qemml_log_error(path, "qemml_pulldown_merge: parameter conflict image2: %d/%d != %d/%d", image2->height,
                        image2->pitch, merged->height, merged->pitch);
        return QEMML_PULLDOWN_CONFLICT;
    }
    if (result)
        return result;
    if (!image1->vbufferaddr || !image2->vbufferaddr || !merged->vbufferaddr) {
        qemml_log_error(path, "qemml_interlace_fields: merge conflict: 1:%p 2:%p m:%p", image1->vbufferaddr,
                        image2->vbufferaddr, merged->vbufferaddr);
        return QEMML_PULLDOWN_CONFLICT;
    }
    const std::int64_t height = merged->height;
    const std::int64_t pitch = merged->pitch;
    if (height <= 0 || pitch <= 0)
        return 0;
    // Every image must hold data offset + height x pitch bytes where its size
    // is known; a smaller one is not merged.
    const qemml_image* all[3] = {image1, image2, merged};
    for (const qemml_image* image : all) {
        const std::int64_t capacity = Capacity(image);
        if (image->dataoffset < 0 || (capacity > 0 && image->dataoffset + height * pitch > capacity)) {
            qemml_log_error(path, "qemml_pulldown_merge: image of %lld bytes cannot hold %lld lines of %lld bytes",
                            static_cast<long long>(capacity), static_cast<long long>(height),
                            static_cast<long long>(pitch));
            return QEMML_PULLDOWN_CONFLICT;
        }
    }
    const auto* s1 = static_cast<const std::uint8_t*>(image1->vbufferaddr) + image1->dataoffset;
    const auto* s2 = static_cast<const std::uint8_t*>(image2->vbufferaddr) + image2->dataoffset;
    auto* m = static_cast<std::uint8_t*>(merged->vbufferaddr) + merged->dataoffset;
    if (merged->frametype == 21)
        std::swap(s1, s2);
    for (std::int64_t i = 0; i < height; ++i)
        CopyLine(m + i * pitch, ((i & 1) ? s2 : s1) + i * pitch, static_cast<std::size_t>(pitch));
    return 0;
}

int qemml_pulldown_buffer(qemml_path* path, qemml_bufferinfo* record, int previous)
{
    qemml_render_iterator it;
    for (qemml_render* entry = qemml_render_next(record, &it, QEMML_EXEC_PULLDOWN, 1); entry;
         entry = qemml_render_next(record, &it, QEMML_EXEC_PULLDOWN, 0)) {
        qemml_image* first = record->renderbuffers[0];
        qemml_image* second = record->renderbuffers[1];
        if (!first || !second) {
            QEMML_PROGRAM_ERROR(path, kFile);
            continue;
        }
        qemml_image** s = entry->psource;
        switch (record->frametype) {
        case 1:
        case 2:
            if (entry->sourcecount != 1) {
                QEMML_PROGRAM_ERROR(path, kFile);
                break;
            }
            qemml_pulldown_merge(path, first, s[0], s[0]);
            break;
        case 3:
            if (entry->sourcecount != 2) {
                QEMML_PROGRAM_ERROR(path, kFile);
                break;
            }
            if (previous)
                qemml_pulldown_merge(path, first, s[0], s[1]);
            else
                qemml_pulldown_merge(path, first, s[1], s[1]);
            break;
        case 4:
            if (entry->sourcecount != 3) {
                QEMML_PROGRAM_ERROR(path, kFile);
                break;
            }
            if (previous)
                qemml_pulldown_merge(path, first, s[0], s[1]);
            else
                qemml_pulldown_merge(path, first, s[1], s[1]);
            qemml_pulldown_merge(path, second, s[2], s[2]);
            break;
        default: QEMML_PROGRAM_ERROR(path, kFile); break;
        }
    }
    return 0;
}

std::int64_t PulldownThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    qemml_log(path, "PulldownThread(%d) Enter", index);
    qemboard::Event* event = mlDIQueueGetEvent(path->queues, 'p');
    const qemboard::Event* events[1] = {event};
    qemml_message* held = nullptr;
    int lasttype = QEMML_MESSAGE_BUFFERS;
    int idle = 0;
    while (running->load(std::memory_order_acquire)) {
        const int woken = qemboard::Event::WaitAny(events, 1, 100);
        if (woken == -1) {
            idle += 100;
            // A held buffer waits for the next one as long as one is on its
            // way to this stage: queued here since its issue, or sent and
            // not yet routed (the issue thread has not come to it, or is
            // preparing it). Releasing it early would build the next frame
            // without its previous picture when the stages before this one
            // are slow. Only with none coming does the wait end after a
            // second.
            if (idle > 1000 && held && mlDIQueueGetCount(path->queues, 'p') == 0 &&
                qemml_queue_unrouted(path->queues) == 0) {
                path->pulldownreleased.store(1);
                qemml_buffer_advance(path->queues, 'p', held, lasttype);
                held = nullptr;
            }
            continue;
        }
        if (woken < 0) {
            qemml_log(path, "PulldownThread() WaitForMultipleObjects = %08x/%d\n", static_cast<unsigned>(woken), woken);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        for (;;) {
            qemml_message* message = nullptr;
            int type = 0;
            MLpv* list = nullptr;
            qemml_bufferinfo* record = nullptr;
            int size = 0;
            const int status = qemml_buffer_take(path->queues, 'p', &message, &type, &list, &record, &size);
            if (status == 7)
                break;
            if (status != ML_STATUS_NO_ERROR) {
                qemml_log(path, "PulldownThread() Status = %d\n", status);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                break;
            }
            if (type != QEMML_MESSAGE_BUFFERS) {
                qemml_buffer_advance(path->queues, 'p', message, type);
                continue;
            }
            if (record)
                qemml_pulldown_buffer(path, record, held != nullptr);
            if (held)
                qemml_buffer_advance(path->queues, 'p', held, type);
            held = message;
            lasttype = type;
            idle = 0;
        }
    }
    // A buffer still held goes on, so that it is replied (or flushed with
    // the queues) rather than lost.
    if (held) {
        path->pulldownreleased.store(1);
        qemml_buffer_advance(path->queues, 'p', held, lasttype);
    }
    qemml_log(path, "PulldownThread() Exit\n");
    return 0;
}
