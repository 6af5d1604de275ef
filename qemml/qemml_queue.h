// The queue set of a path: every message that a host posts (buffers with
// mlSendBuffers, controls with mlSendControls) becomes one message record
// that travels issue queue -> stage queues of its route -> completion queue
// -> receive queue, in issue order.
//
// | queue | letter | link slot | role                                         |
// |-------|--------|-----------|----------------------------------------------|
// | 1     | d      | 1         | driver stage                                 |
// | 2     | r      | 2         | render thread, decode queue                  |
// | 3     | e      | 3         | render thread, encode queue                  |
// | 4     | g      | 4         | a stage letter that no route produces        |
// | 5     | c      | 5         | software stage                               |
// | 6     | j      | 6         | deinterlace stage                            |
// | 7     | p      | 7         | pulldown stage                               |
// | 8     | f      | 8         | software finalize stage                      |
// | 9     | t      | 9         | processing framework stage                   |
// | 10    | i      | 0         | issue queue: messages the host posted        |
// | 11    | S      | 0         | in-flight queue, in issue order              |
// | 12    | x      | 0         | completion queue, in issue order             |
// | 13    | R      | 0         | receive queue: replies for the host          |
//
// A message is in at most one of the queues 10-13 (they share link slot 0)
// and, while in flight, also in each stage queue its route names (each with
// its own link slot). A stage takes only the head of its queue, and only
// once the head's route has reached that stage; a finished message enters
// the completion queue once every older message has finished too.
//
// One lock guards the whole set; no operation waits or frees memory while
// holding it. The events are manual-reset eventfds: set on every append and
// on every advance that makes a message ready for a stage, reset by a take
// that empties the queue or finds its head not ready. A consumer that wakes
// therefore takes, and goes back to waiting on 7.
#pragma once

#include "qemml/ml.h"

#include "platform/board/BoardTransport.h"

#include <cstdint>
#include <mutex>

struct qemml_bufferinfo;

constexpr std::uint32_t QEMML_QUEUESET_TAG = 0x12123d41;
constexpr std::uint32_t QEMML_QUEUE_TAG = 0x643cdefd;
constexpr std::uint32_t QEMML_MESSAGE_TAG = 0x48da124f;
constexpr int QEMML_QUEUES = 13;
constexpr int QEMML_LINKS = 10;
constexpr int QEMML_ROUTE = 8;  // route bytes; at most seven letters

// Message types and states beyond the ones the host sees (ml_values.h).
enum : std::int32_t {
    QEMML_MESSAGE_BUFFERS = 0x110000,   // also the in-progress form of 0x10000
    QEMML_MESSAGE_CONTROLS = 0x120000,
};

struct qemml_message;

struct qemml_message_link {
    qemml_message* next = nullptr;  // towards newer messages
    qemml_message* prev = nullptr;  // towards older messages
};

// One message: this header, followed in the same allocation by the one-block
// copy of the host's parameter list.
struct qemml_message {
    std::int32_t code = 0;
    std::int32_t payloadlength = 0;
    std::int32_t headersize = 0;
    std::uint32_t tag = 0;
    std::uint32_t sequence = 0;
    qemml_message_link links[QEMML_LINKS];
    MLpv* pv = nullptr;
    qemml_bufferinfo* bufferinfo = nullptr;
    std::int32_t bufferinfosize = 0;  // sizeof(qemml_bufferinfo) when the message owns one
    char route[QEMML_ROUTE] = {};
    std::int32_t position = 0;
};

struct qemml_queue {
    std::uint32_t tag = 0;
    qemml_message* head = nullptr;
    qemml_message* tail = nullptr;
    qemboard::Event event;
    std::int32_t count = 0;
    std::int32_t linkslot = 0;
    std::int32_t letter = 0;
};

struct mlDIQueue {
    std::uint32_t tag = 0;
    std::uint32_t sequence = 0;
    std::mutex lock;
    qemml_message* handedout = nullptr;  // freed at the next receive or at destroy
    // Messages taken from the issue queue and not yet advanced from it (the
    // issue thread is preparing them): on their way, in no queue.
    std::int32_t issuing = 0;
    qemml_queue queues[QEMML_QUEUES];
};

// A new set in *set: 0; 4 for flags other than 0 or no place; 2 when memory
// is short or an event cannot be created (the set is then stored all the
// same, for the caller to destroy).
int mlDIQueueCreate(void* reserved1, int flags, void* reserved2, mlDIQueue** set);
// Posts a new message to the issue queue (0 or 2). A message given a buffer
// record owns it from here on (recordsize: sizeof(qemml_bufferinfo)).
int mlDIQueueSend(mlDIQueue* set, int type, const MLpv* list, qemml_bufferinfo* record, int recordsize);
// Posts an event message straight to the receive queue (0 or 2).
int mlDIQueueSendReply(mlDIQueue* set, int type, const MLpv* list);
// Takes the head of the queue of letter (a stage letter, 'i' or 'x') when it
// is ready: 0, or 7 when nothing is ready or a place is missing.
int qemml_buffer_take(mlDIQueue* set, int letter, qemml_message** message, int* type, MLpv** list,
                      qemml_bufferinfo** record, int* recordsize);
// Copies at most seven letters of route into the message.
void mlDIMessageSetRoute(qemml_message* message, const char* route);
// Stores the type and moves the message on from the stage of letter.
void qemml_buffer_advance(mlDIQueue* set, int letter, qemml_message* message, int type);
// Message count and event of a queue: 'R', 'S', 'i', 'x' or a stage letter.
int mlDIQueueGetCount(mlDIQueue* set, int letter);
// Messages sent and not yet routed: those in the issue queue and those the
// issue thread has taken and not yet advanced.
int qemml_queue_unrouted(mlDIQueue* set);
qemboard::Event* mlDIQueueGetEvent(mlDIQueue* set, int letter);
// The head of the receive queue: 0, or 7 when it is empty. The message
// handed out before is released first.
int mlDIQueueReceive(mlDIQueue* set, int* type, MLpv** list, qemml_bufferinfo** record, int* recordsize);
// Empties the stage queues and answers every message of the issue,
// in-flight and completion queues (in that order) as aborted (0x10001) in
// the receive queue. Only while no stage thread holds a message.
int mlDIQueueFlush(mlDIQueue* set);
// Releases the set: 0, or 4 when its tag is wrong.
int mlDIQueueDestroy(mlDIQueue* set);

// Frees a message with the buffer record it owns.
void mlDIMessageFree(qemml_message* message);
