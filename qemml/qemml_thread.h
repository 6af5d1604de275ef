// The worker threads of a path and the events of a transfer. A board path
// runs its workers from the start of a transfer to its end; a virtual path
// runs only its issue thread, from open to close.
//
// Workers of a board path, in start order: driver, driver log, DMA 0, DMA 1,
// issue, render, render API, sync, software finalize, software, processing
// framework, deinterlace, pulldown; the stop joins them in the same order
// (with software and software finalize named the other way round in the
// stop's table of records). The driver, both DMA and the sync threads run at
// time-critical priority (the normal scheduler's strongest weight, nice -20)
// where the process may use it.
//
// The DMA queue events are auto-reset; the render and job-slot events are
// manual-reset.
#pragma once

#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"

// Creates the DMA, render and job-slot events of a transfer: 0 or 1000.
int qemml_thread_createevents(qemml_path* path);
// Closes every event of the transfer that exists.
void qemml_thread_closeevents(qemml_path* path);
// Starts the workers of a board path: 0; 1000 when an event or a thread
// cannot be created (the threads started before run on until the next stop).
// Start and stop run under the path's transition lock.
int qemml_thread_start(qemml_path* path);
// Clears the run flags under the control lock and joins every worker that
// runs; then empties the DMA queues and closes the transfer events. Any
// number of calls. Called on a worker of the path itself (a queued control
// that ends the transfer), it leaves that worker to the next stop instead of
// waiting for itself.
void qemml_thread_stop(qemml_path* path);

constexpr int QEMML_WORKERS = 13;

// Test controls of the worker start: failcreate k (1 to 13) makes the
// creation of the k-th worker of the start order fail; an entry replaces
// the library's entry of that worker. Null clears them.
struct qemml_thread_testhooks {
    int failcreate = 0;
    qemml_thread_entry entries[QEMML_WORKERS] = {};
};
void qemml_thread_testhooks_set(const qemml_thread_testhooks* hooks);

// Fills the record and starts its thread: 0, or the system's error code.
int qemml_thread_create(qemml_path* path, qemml_thread* record, qemml_thread_entry entry, const char* name,
                        int index);
// True when the calling thread is the record's thread.
bool qemml_thread_is_current(const qemml_thread* record);
// True when the calling thread is one of the path's workers.
bool qemml_thread_on_worker(const qemml_path* path);

// Takes the path's transition lock. A worker of the path (the issue thread
// applying a queued device-state control) gives up, returning false, once
// its run flag is cleared: the transition that holds the lock is stopping it
// and would otherwise wait for it.
bool qemml_transition_lock(qemml_path* path);
void qemml_transition_unlock(qemml_path* path);
