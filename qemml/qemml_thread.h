// The worker threads of a path and the events of a transfer. A board path
// runs its workers from the start of a transfer to its end; a virtual path
// runs only its issue thread, from open to close.
//
// Workers of a board path, in start order (the same order is the join order):
// driver, driver log, DMA 0, DMA 1, issue, render, render API, sync, software
// finalize, software, processing framework, deinterlace, pulldown. A worker
// whose entry the library does not have yet is not started.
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
// runs; then closes the transfer events. Any number of calls. Called on a
// worker of the path itself (a queued control that ends the transfer), it
// leaves that worker to the next stop instead of waiting for itself.
void qemml_thread_stop(qemml_path* path);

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
