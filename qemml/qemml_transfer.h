// The device state machine of a path (ML_DEVICE_STATE_INT32).
//
// | current state   | requested             | result                          |
// |-----------------|-----------------------|---------------------------------|
// | 0 READY         | 1 or 2                | start: state 1                  |
// | 0 READY         | anything else         | -1, no message                  |
// | 1 or 2          | 0, 3 or 4             | finish                          |
// | 1 or 2          | 1, 2, or outside 0-4  | "Already running", -1           |
// | 3 or 4          | any                   | "Already finishing", -1         |
// | outside 0-4     | any                   | "unknown state %d", -1          |
//
// Start stores 1 and starts the workers of a board path. Finish stores 4,
// stops the workers, flushes the queue set (every waiting message is
// answered aborted) and stores 0.
#pragma once

struct qemml_path;

// With check set only decides (0 allowed); otherwise performs the change:
// 0, -1, or the failure of the thread start.
int qemml_advancestate(qemml_path* path, int current, int requested, int check);
