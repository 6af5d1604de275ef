// The software stage 'c': takes buffers from its queue, makes one HweBuffer
// for every render step of the buffer that is routed to it, drives each
// through preparing, issuing and polling with its factory, and passes the
// buffer on when its last HweBuffer is final. Only the stage's thread
// touches the object, its factory and its HweBuffers.
#pragma once

#include "qemml/qemml_hwebuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct QemRenderContext;
struct qemml_bufferinfo;
struct qemml_message;
struct qemml_path;
class QemmlFactoryBasic;

class QemmlSoftware {
public:
    // States of an HweBuffer in the stage.
    enum : std::int32_t { kNew = 1, kPreparing, kReady, kPending, kDone, kFlushed, kFailed };

    QemmlSoftware(qemml_path* path, std::uint32_t index, std::int32_t route);
    ~QemmlSoftware();
    QemmlSoftware(const QemmlSoftware&) = delete;
    QemmlSoftware& operator=(const QemmlSoftware&) = delete;

    // The stage loop: returns when the run flag is clear and the list empty.
    void execute(const std::atomic<std::int32_t>* running);
    // Takes at most one buffer from the queue; false when it was empty.
    bool intake(bool running);
    // One pass over the list.
    void stateCheck();
    void createHweBuffers(qemml_bufferinfo* buffer, qemml_message* message);

    bool valid() const { return mCode != 0 && mpRender && mpFactory; }
    HweBuffer* list() const { return mpList; }

private:
    int visit(HweBuffer* b);
    void complete(HweBuffer* b);
    void failLaterSteps(HweBuffer* b);

    qemml_path* mpPath;
    QemRenderContext* mpRender;
    std::unique_ptr<QemmlFactoryBasic> mpFactory;
    std::uint32_t mIndex;
    HweBuffer* mpPreparing = nullptr;
    std::int32_t mRoute;
    char mCode = 0;
    HweBuffer* mpList = nullptr;
};
