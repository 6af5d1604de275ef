// The software stage's thread, and the workers that pass their buffers on as
// failed until their processing is part of the library (the pulldown stage
// is in qemml_pulldown.cpp, the processing framework stage in qemml_pcf.cpp).
#include "qemml/qemml_stages.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_software.h"

#include <chrono>
#include <exception>
#include <new>
#include <thread>

namespace {

// Serves the stages of the letters until the run flag reads 0.
std::int64_t Serve(qemml_path* path, std::atomic<std::int32_t>* running, const char* name, const char* letters,
                   const char* what)
{
    const qemboard::Event* events[2] = {};
    int count = 0;
    for (const char* l = letters; *l && count < 2; ++l)
        events[count++] = mlDIQueueGetEvent(path->queues, *l);
    while (running->load(std::memory_order_acquire)) {
        const int woken = qemboard::Event::WaitAny(events, count, 100);
        if (woken == -2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (woken < 0)
            continue;
        const int letter = letters[woken];
        qemml_message* message = nullptr;
        int type = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* record = nullptr;
        int size = 0;
        while (qemml_buffer_take(path->queues, letter, &message, &type, &list, &record, &size) ==
               ML_STATUS_NO_ERROR) {
            if (type == QEMML_MESSAGE_BUFFERS) {
                qemml_log_error(path, "%s(%d): the %s stage is not available yet", name, record ? record->bufferid : 0,
                                what);
                type = ML_BUFFERS_FAILED;
            }
            qemml_buffer_advance(path->queues, letter, message, type);
        }
    }
    return 0;
}

}  // namespace

std::int64_t SoftwareThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    try {
        QemmlSoftware stage(path, static_cast<std::uint32_t>(index), QEMML_EXEC_SOFTWARE);
        stage.execute(running);
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    } catch (const std::exception& e) {
        qemml_log_error(path, "SoftwareThread: error in thread: %s", e.what());
        return 35;
    } catch (...) {
        qemml_log_error(path, "SoftwareThread: unhandled error in thread");
        return 35;
    }
}

std::int64_t SoftwareFinalizeThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    (void)index;
    return Serve(path, running, "SoftwareFinalizeThread", "f", "software finalize");
}


