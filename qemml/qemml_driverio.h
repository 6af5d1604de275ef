// The driver stage of a board path: the driver buffer operations on one
// record (board queue buffers, uploads, issue, readiness), the driver thread
// that walks the records of the stage through their driver states, the two
// DMA queues with their DMA threads, and the driver log thread.
//
// Driver states of a record (its driverstate field; names as logged):
//
// | state | name                      | state | name                     |
// |-------|---------------------------|-------|--------------------------|
// | 0     | prepare                   | 10    | tulm_io_pending          |
// | 1     | malloc                    | 11    | tulm_overlay_issue       |
// | 2     | dma2cardissue             | 12    | tulm_overlay_pending     |
// | 3     | dma2cardready             | 13    | dma2hostissue            |
// | 4     | delay                     | 14    | dma2hostready            |
// | 5     | issue                     | 15    | free (never entered)     |
// | 6     | pending                   | 16    | error                    |
// | 7     | tulm_processing_issue     | 17    | canceled                 |
// | 8     | tulm_processing_pending   | 18    | ready                    |
// | 9     | tulm_io_issue             |       |                          |
//
// Per-record operations return 0 (done), 75 (not now: retried in a later
// pass), 89 (flushed or cancelled) or an SV result code.
//
// Host buffers are never read or written past their length: DMA and audio
// transfers hand the exact host length to the driver layer, which rounds on
// the board side.
#pragma once

#include "platform/sv/sv.h"

#include <atomic>
#include <cstdint>

struct qemml_path;
struct qemml_bufferinfo;
struct qemml_render;

enum : std::uint32_t {
    QEMML_DRIVER_PREPARE = 0,
    QEMML_DRIVER_MALLOC = 1,
    QEMML_DRIVER_DMA2CARDISSUE = 2,
    QEMML_DRIVER_DMA2CARDREADY = 3,
    QEMML_DRIVER_DELAY = 4,
    QEMML_DRIVER_ISSUE = 5,
    QEMML_DRIVER_PENDING = 6,
    QEMML_DRIVER_PROCESSING_ISSUE = 7,
    QEMML_DRIVER_PROCESSING_PENDING = 8,
    QEMML_DRIVER_IO_ISSUE = 9,
    QEMML_DRIVER_IO_PENDING = 10,
    QEMML_DRIVER_OVERLAY_ISSUE = 11,
    QEMML_DRIVER_OVERLAY_PENDING = 12,
    QEMML_DRIVER_DMA2HOSTISSUE = 13,
    QEMML_DRIVER_DMA2HOSTREADY = 14,
    QEMML_DRIVER_FREE = 15,
    QEMML_DRIVER_ERROR = 16,
    QEMML_DRIVER_CANCELED = 17,
    QEMML_DRIVER_READY = 18,
};

// The name of a driver state; "?" for any other value.
const char* qemml_driverstate_name(std::uint32_t state);

// --- driver buffer operations (qemml_driverio.cpp) ------------------------------

// The path's settings that the driver stage reads, copied from the path's
// parameter set under the control lock once per pass of the driver thread
// (the controls change the parameter set from other threads).
void qemml_driver_settings(qemml_path* path);

// Drops the record's audio when the path's frame rate has no audio cadence.
void qemml_buffer_ratecheck(qemml_path* path, qemml_bufferinfo* record);
int qemml_buffer_prepare_malloc(qemml_path* path, qemml_bufferinfo* record);
int qemml_buffer_malloc(qemml_path* path, qemml_bufferinfo* record);
int qemml_buffer_free(qemml_path* path, qemml_bufferinfo* record);
int qemml_buffer_dmatocard(qemml_path* path, qemml_bufferinfo* record);
int qemml_buffer_issue(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry, int number);
// Board queue type 0 or 1 (video), 2 or 3 (audio).
qemml_bufferinfo* qemml_buffer_ready(qemml_path* path, int queuetype, int* consumed);
void qemml_buffer_overlayscale(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry);

// --- driver thread (qemml_driverthread.cpp) ---------------------------------------

// The next buffer record of the path's driver stage, or null.
qemml_bufferinfo* qemml_processframe(qemml_path* path);

// The issue budget of the driver thread, refreshed once per vertical sync.
struct qemml_driverbudget {
    std::int32_t records = 10;
    std::int32_t calls = 100;
};

// The steps of one pass of the driver thread, for the thread and for tests
// that drive the stage by hand: opening and closing the board queues,
// collecting the stage's records, walking them through their states, taking
// the board's answers, completing the head of the list in order, and the
// vertical sync wait with the new budget and the retrace event.
void qemml_driver_open(qemml_path* path);
void qemml_driver_close(qemml_path* path);
void qemml_driver_collect(qemml_path* path);
void qemml_driver_walk(qemml_path* path, qemml_driverbudget* budget);
void qemml_driver_readiness(qemml_path* path);
void qemml_driver_complete(qemml_path* path);
// A wait cancelled because the thread is being stopped (running cleared)
// is not logged.
int qemml_driver_sync(qemml_path* path, qemml_driverbudget* budget,
                      const std::atomic<std::int32_t>* running = nullptr);

std::int64_t DriverThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);

// --- DMA and driver log threads (qemml_dma.cpp) ------------------------------------

void qemml_dmaqueue_append(qemml_path* path, qemml_bufferinfo* record, int queue);
// Serves the DMA queue until it is empty, with the thread's two completion
// records; *last is the record served last (its in-queue flag is cleared by
// the next take).
void qemml_dmaqueue_serve(qemml_path* path, int queue, sv_overlapped_dma* completions, qemml_bufferinfo** last);
// Empties the DMA queue, clearing the in-queue flag of every record in it.
void qemml_dmaqueue_clear(qemml_path* path, int queue, qemml_bufferinfo* last);
void qemml_dmathread_dma2card(qemml_path* path, qemml_bufferinfo* record, sv_overlapped_dma* completions);
void qemml_dmathread_dma2host(qemml_path* path, qemml_bufferinfo* record, sv_overlapped_dma* completions);
// Reads the board driver's debug log once and hands it to the host's log
// callback line by line.
void TransferThread(qemml_path* path);

std::int64_t DriverDmaThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
std::int64_t DriverLogThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
