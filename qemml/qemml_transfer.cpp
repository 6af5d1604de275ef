#include "qemml/qemml_transfer.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_thread.h"
#include "qemml/ml.h"

#include <cerrno>

namespace {

enum class Change { Start, Finish };

}  // namespace

int qemml_advancestate(qemml_path* path, int current, int requested, int check)
{
    if (!path)
        return -1;
    Change change = Change::Start;
    switch (current) {
    case ML_DEVICE_STATE_READY:
        if (requested != ML_DEVICE_STATE_TRANSFERRING && requested != ML_DEVICE_STATE_WAITING)
            return -1;
        change = Change::Start;
        break;
    case ML_DEVICE_STATE_TRANSFERRING:
    case ML_DEVICE_STATE_WAITING:
        if (requested != ML_DEVICE_STATE_READY && requested != ML_DEVICE_STATE_ABORTING &&
            requested != ML_DEVICE_STATE_FINISHING) {
            qemml_log_warning(path, "qemml_advancestate: Already running");
            return -1;
        }
        change = Change::Finish;
        break;
    case ML_DEVICE_STATE_ABORTING:
    case ML_DEVICE_STATE_FINISHING:
        qemml_log_warning(path, "qemml_advancestate: Already finishing");
        return -1;
    default:
        qemml_log_warning(path, "qemml_advancestate: unknown state %d", current);
        return -1;
    }
    if (check)
        return 0;

    // One transition at a time: a worker of the path that finds its run
    // flag cleared while it waits is being stopped by the transition that
    // holds the lock, which finishes the transfer for it.
    if (!qemml_transition_lock(path))
        return 0;
    int status = 0;
    std::int32_t expected = current;
    if (change == Change::Start) {
        // Another host thread may have started the transfer meanwhile.
        if (!path->state.compare_exchange_strong(expected, ML_DEVICE_STATE_TRANSFERRING)) {
            status = expected == ML_DEVICE_STATE_TRANSFERRING ? 0 : -1;
        } else {
            qemml_log(path, "qemml_advancestate: StartTransfer");
            if (!path->isvirtual) {
                status = qemml_thread_start(path);
                if (status != 0)
                    qemml_log_error(path, "qemml_advancestate: qemml_thread_create failed, gle=%d", errno);
            }
        }
    } else if (!path->state.compare_exchange_strong(expected, ML_DEVICE_STATE_FINISHING)) {
        // Finished meanwhile by another thread (or restarted: refused).
        status = expected == ML_DEVICE_STATE_TRANSFERRING || expected == ML_DEVICE_STATE_WAITING ? -1 : 0;
    } else {
        qemml_log(path, "qemml_advancestate: Finish");
        if (!path->isvirtual)
            qemml_thread_stop(path);
        qemml_log(path, "qemml_advancestate: Finished");
        mlDIQueueFlush(path->queues);
        path->state.store(ML_DEVICE_STATE_READY);
    }
    qemml_transition_unlock(path);
    return status;
}
