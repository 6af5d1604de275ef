// The queue set of a path: posting, taking and advancing messages, the
// in-order completion, receiving, flushing and destroying.
#include "qemml/qemml_queue.h"

#include "qemml/base/qemml_log.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_pv.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr const char* kSource = "qemml_main";

#define PROGRAM_ERROR() QEMML_PROGRAM_ERROR(nullptr, kSource)

// Queue numbers (1-13) by role.
enum : int {
    kIssue = 10,
    kInFlight = 11,
    kCompletion = 12,
    kReceive = 13,
};

struct QueueRow {
    char letter;
    int linkslot;
};

constexpr QueueRow kQueues[QEMML_QUEUES] = {
    {'d', 1}, {'r', 2}, {'e', 3}, {'g', 4}, {'c', 5}, {'j', 6}, {'p', 7},
    {'f', 8}, {'t', 9}, {'i', 0}, {'S', 0}, {'x', 0}, {'R', 0},
};

qemml_queue& Queue(mlDIQueue* set, int number)
{
    return set->queues[number - 1];
}

// The stage queue (1-9) of a stage letter, or 0.
int StageQueue(int letter)
{
    for (int q = 1; q <= 9; ++q) {
        if (kQueues[q - 1].letter == letter)
            return q;
    }
    return 0;
}

void Append(qemml_queue& queue, qemml_message* message)
{
    qemml_message_link& link = message->links[queue.linkslot];
    link.next = nullptr;
    link.prev = queue.tail;
    if (queue.tail)
        queue.tail->links[queue.linkslot].next = message;
    else
        queue.head = message;
    queue.tail = message;
    ++queue.count;
}

qemml_message* UnlinkHead(qemml_queue& queue)
{
    qemml_message* message = queue.head;
    if (!message)
        return nullptr;
    qemml_message_link& link = message->links[queue.linkslot];
    queue.head = link.next;
    if (queue.head)
        queue.head->links[queue.linkslot].prev = nullptr;
    else
        queue.tail = nullptr;
    link.next = nullptr;
    link.prev = nullptr;
    --queue.count;
    if (queue.count == 0)
        queue.event.Reset();
    return message;
}

// The route letter at the message's position; 0 at the end of its route or
// outside it.
int RouteLetter(const qemml_message* message)
{
    if (message->position < 0 || message->position >= QEMML_ROUTE)
        return -1;
    return static_cast<unsigned char>(message->route[message->position]);
}

bool RouteDone(const qemml_message* message)
{
    return RouteLetter(message) == 0;
}

qemml_message* NewMessage(int type, const MLpv* list, qemml_bufferinfo* record, int recordsize)
{
    const std::size_t payload = qemml_pv_size(list);
    if (payload == SIZE_MAX || payload > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    const std::size_t header = (sizeof(qemml_message) + 7) & ~static_cast<std::size_t>(7);
    void* memory = std::malloc(header + payload);
    if (!memory)
        return nullptr;
    qemml_message* message = new (memory) qemml_message();
    message->code = type;
    message->payloadlength = static_cast<std::int32_t>(payload);
    message->headersize = static_cast<std::int32_t>(header);
    message->tag = QEMML_MESSAGE_TAG;
    if (list) {
        message->pv = reinterpret_cast<MLpv*>(static_cast<std::uint8_t*>(memory) + header);
        qemml_pv_copy(list, message->pv, payload);
    }
    message->bufferinfo = record;
    message->bufferinfosize = record ? recordsize : 0;
    return message;
}

int Post(mlDIQueue* set, int target, int type, const MLpv* list, qemml_bufferinfo* record, int recordsize)
{
    if (!set)
        return ML_STATUS_INTERNAL_ERROR;
    qemml_message* message = NewMessage(type, list, record, recordsize);
    if (!message)
        return ML_STATUS_OUT_OF_MEMORY;
    std::lock_guard lock(set->lock);
    message->sequence = ++set->sequence;
    qemml_queue& queue = Queue(set, target);
    Append(queue, message);
    queue.event.Set();
    return ML_STATUS_NO_ERROR;
}

// Moves every finished message at the head of the in-flight queue to the
// completion queue, so that messages complete in issue order.
void CompleteInOrder(mlDIQueue* set)
{
    qemml_queue& inflight = Queue(set, kInFlight);
    qemml_queue& completion = Queue(set, kCompletion);
    while (inflight.head && RouteDone(inflight.head)) {
        qemml_message* message = UnlinkHead(inflight);
        Append(completion, message);
        completion.event.Set();
    }
}

// The queue (1-13) that a take or a count names by letter, or 0.
int QueueOfLetter(int letter)
{
    switch (letter) {
    case 'i': return kIssue;
    case 'S': return kInFlight;
    case 'x': return kCompletion;
    case 'R': return kReceive;
    default: return StageQueue(letter);
    }
}

}  // namespace

int mlDIQueueCreate(void* reserved1, int flags, void* reserved2, mlDIQueue** place)
{
    (void)reserved1;
    (void)reserved2;
    if (flags != 0 || !place)
        return ML_STATUS_INVALID_ARGUMENT;
    *place = nullptr;
    mlDIQueue* set = new (std::nothrow) mlDIQueue();
    if (!set)
        return ML_STATUS_OUT_OF_MEMORY;
    set->tag = QEMML_QUEUESET_TAG;
    int status = ML_STATUS_NO_ERROR;
    for (int q = 1; q <= QEMML_QUEUES; ++q) {
        qemml_queue& queue = Queue(set, q);
        queue.tag = QEMML_QUEUE_TAG;
        queue.letter = kQueues[q - 1].letter;
        queue.linkslot = kQueues[q - 1].linkslot;
        if (!queue.event.Create())
            status = ML_STATUS_OUT_OF_MEMORY;
    }
    *place = set;
    return status;
}

int mlDIQueueSend(mlDIQueue* set, int type, const MLpv* list, qemml_bufferinfo* record, int recordsize)
{
    return Post(set, kIssue, type, list, record, recordsize);
}

int mlDIQueueSendReply(mlDIQueue* set, int type, const MLpv* list)
{
    return Post(set, kReceive, type, list, nullptr, 0);
}

int qemml_buffer_take(mlDIQueue* set, int letter, qemml_message** message, int* type, MLpv** list,
                      qemml_bufferinfo** record, int* recordsize)
{
    if (!set || !message || !list)
        return ML_STATUS_RECEIVE_QUEUE_EMPTY;
    const int number = letter == 'i' ? kIssue : letter == 'x' ? kCompletion : StageQueue(letter);
    if (number == 0) {
        PROGRAM_ERROR();
        return ML_STATUS_RECEIVE_QUEUE_EMPTY;
    }
    std::lock_guard lock(set->lock);
    qemml_queue& queue = Queue(set, number);
    if (!queue.head) {
        queue.event.Reset();
        return ML_STATUS_RECEIVE_QUEUE_EMPTY;
    }
    if (queue.linkslot != 0 && RouteLetter(queue.head) != letter) {
        // The head has not reached this stage yet; later messages wait
        // behind it.
        queue.event.Reset();
        return ML_STATUS_RECEIVE_QUEUE_EMPTY;
    }
    qemml_message* taken = UnlinkHead(queue);
    if (number == kIssue)
        ++set->issuing;
    *message = taken;
    if (type)
        *type = taken->code;
    *list = taken->pv;
    if (record)
        *record = taken->bufferinfo;
    if (recordsize)
        *recordsize = taken->bufferinfosize;
    return ML_STATUS_NO_ERROR;
}

void mlDIMessageSetRoute(qemml_message* message, const char* route)
{
    if (!message)
        return;
    std::memset(message->route, 0, sizeof message->route);
    if (route)
        std::strncpy(message->route, route, QEMML_ROUTE - 1);
}

void qemml_buffer_advance(mlDIQueue* set, int letter, qemml_message* message, int type)
{
    if (!set || !message)
        return;
    bool badletter = false;
    bool badroute = false;
    {
        std::lock_guard lock(set->lock);
        message->code = type == ML_BUFFERS_COMPLETE ? QEMML_MESSAGE_BUFFERS : type;
        if (letter == 'i') {
            if (set->issuing > 0)
                --set->issuing;
            // A freshly routed message enters the flight: the in-flight queue
            // and every stage queue its route names.
            bool stages[10] = {};
            for (int k = 0; k < QEMML_ROUTE && message->route[k]; ++k) {
                const int q = StageQueue(message->route[k]);
                if (q == 0)
                    badletter = true;
                else
                    stages[q] = true;
            }
            qemml_queue& inflight = Queue(set, kInFlight);
            Append(inflight, message);
            inflight.event.Set();
            for (int q = 1; q <= 9; ++q) {
                if (!stages[q])
                    continue;
                Append(Queue(set, q), message);
                Queue(set, q).event.Set();
            }
        } else {
            ++message->position;
            if (letter == 'x') {
                qemml_queue& receive = Queue(set, kReceive);
                Append(receive, message);
                receive.event.Set();
                return;
            }
        }
        const int next = RouteLetter(message);
        if (next == 0) {
            if (Queue(set, kInFlight).head == message)
                CompleteInOrder(set);
        } else if (const int q = next > 0 ? StageQueue(next) : 0) {
            Queue(set, q).event.Set();
        } else {
            badroute = true;
        }
    }
    if (badletter)
        PROGRAM_ERROR();
    if (badroute)
        PROGRAM_ERROR();
}

int mlDIQueueGetCount(mlDIQueue* set, int letter)
{
    const int number = QueueOfLetter(letter);
    if (!set || number == 0) {
        qemml_log_fatal(nullptr, "mlDIQueueGetCount");
        return 0;
    }
    std::lock_guard lock(set->lock);
    return Queue(set, number).count;
}

int qemml_queue_unrouted(mlDIQueue* set)
{
    if (!set)
        return 0;
    std::lock_guard lock(set->lock);
    return Queue(set, kIssue).count + set->issuing;
}

qemboard::Event* mlDIQueueGetEvent(mlDIQueue* set, int letter)
{
    // The in-flight queue has no consumer: its waiters wait for new issues.
    const int number = letter == 'S' ? kIssue : QueueOfLetter(letter);
    if (!set || number == 0) {
        qemml_log_fatal(nullptr, "mlDIQueueGetEvent");
        return nullptr;
    }
    return &Queue(set, number).event;
}

int mlDIQueueReceive(mlDIQueue* set, int* type, MLpv** list, qemml_bufferinfo** record, int* recordsize)
{
    if (!set)
        return ML_STATUS_RECEIVE_QUEUE_EMPTY;
    qemml_message* previous = nullptr;
    qemml_message* taken = nullptr;
    {
        std::lock_guard lock(set->lock);
        previous = set->handedout;
        qemml_queue& receive = Queue(set, kReceive);
        taken = UnlinkHead(receive);
        if (!taken)
            receive.event.Reset();
        set->handedout = taken;
    }
    mlDIMessageFree(previous);
    if (!taken)
        return ML_STATUS_RECEIVE_QUEUE_EMPTY;
    if (type)
        *type = taken->code == QEMML_MESSAGE_BUFFERS ? ML_BUFFERS_COMPLETE : taken->code;
    if (list)
        *list = taken->pv;
    if (record)
        *record = taken->bufferinfo;
    if (recordsize)
        *recordsize = taken->bufferinfosize;
    return ML_STATUS_NO_ERROR;
}

int mlDIQueueFlush(mlDIQueue* set)
{
    if (!set)
        return ML_STATUS_NO_ERROR;
    std::lock_guard lock(set->lock);
    for (int q = 1; q <= 9; ++q) {
        qemml_queue& stage = Queue(set, q);
        while (UnlinkHead(stage)) {
        }
        stage.event.Reset();
    }
    qemml_queue& receive = Queue(set, kReceive);
    for (int q : {kIssue, kInFlight, kCompletion}) {
        while (qemml_message* message = UnlinkHead(Queue(set, q))) {
            message->code = ML_BUFFERS_ABORTED;
            Append(receive, message);
            receive.event.Set();
        }
    }
    return ML_STATUS_NO_ERROR;
}

int mlDIQueueDestroy(mlDIQueue* set)
{
    if (!set)
        return ML_STATUS_NO_ERROR;
    if (set->tag != QEMML_QUEUESET_TAG)
        return ML_STATUS_INVALID_ARGUMENT;
    // The caller flushes and drains first; whatever is still queued is an
    // internal fault, released here so that nothing leaks.
    std::vector<qemml_message*> left;
    for (int q = kIssue; q <= kReceive; ++q) {
        while (qemml_message* message = UnlinkHead(Queue(set, q)))
            left.push_back(message);
    }
    if (!left.empty())
        PROGRAM_ERROR();
    for (qemml_message* message : left)
        mlDIMessageFree(message);
    for (int q = 1; q <= QEMML_QUEUES; ++q)
        Queue(set, q).event.Destroy();
    mlDIMessageFree(set->handedout);
    set->handedout = nullptr;
    set->tag = 0;
    delete set;
    return ML_STATUS_NO_ERROR;
}

void mlDIMessageFree(qemml_message* message)
{
    if (!message)
        return;
    if (message->bufferinfo && message->bufferinfosize == static_cast<std::int32_t>(sizeof(qemml_bufferinfo)))
        qemml_bufferinfo_free(message->bufferinfo);
    message->~qemml_message();
    std::free(message);
}
