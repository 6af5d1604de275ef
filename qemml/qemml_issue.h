// The issue thread of a path: the entry and the exit of its transfer
// pipeline. It takes the host's messages from the issue stage in order,
// applies a controls message at once and turns a buffers message into a
// planned buffer record with its route of stages; it takes finished
// messages from the completion stage and passes them to the receive queue.
// A virtual path's buffers wait in its driver stage until a board path of
// the same device delivers into them, or until the transfer ends.
#pragma once

#include <atomic>
#include <cstdint>

struct qemml_path;

std::int64_t IssueThread(qemml_path* path, std::atomic<std::int32_t>* running, int index);
// One issue step of a board path, of a virtual path, and one completion step.
void IssueThreadRequest(qemml_path* path);
void IssueThreadVirtualRequest(qemml_path* path);
void IssueThreadReady(qemml_path* path);

struct qemml_bufferinfo;
// Completes the buffers that the device's virtual paths hold for the
// record's overlay copies: with the copy's picture when status is the
// in-progress buffers code, aborted or failed otherwise.
void qemml_overlay_deliver(qemml_path* path, qemml_bufferinfo* record, int status);
