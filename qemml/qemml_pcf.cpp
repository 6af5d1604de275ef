// Stage 't': PCFThread, the processing-framework manager, its message cycle
// and the filling of render messages from buffer records.
#include "qemml/qemml_pcf.h"

#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_memory.h"
#include "qemml/qemml_queue.h"
#include "qemml/qemml_stages.h"
#include "platform/sv/sv.h"
#include "platform/sv/sv_errors.h"

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/BufferImage.h"
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/DeviceHandle.h"
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_dataset_cec.h"

#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>
#include <sstream>
#include <string>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <system_error>

namespace PCF = ProcessingCoreFramework;

namespace {

constexpr const char* kSourceFile = "development/src/qemml/qemml_pcf";
constexpr int kResultProgram = 35;  // SV_ERROR_PROGRAM
// The board type whose processing hardware renders beside the host.
constexpr std::int32_t kBoardWithProcessing = 28;

void Failed(const char* condition, int line, const char* function)
{
    // The condition text is logged as given, not evaluated. Callers test first and pass the
    // wording that should appear in the log.
    PCF::pcfLogAssert(condition, kSourceFile, line, function);
}

// A macro rather than a plain call, so that __LINE__ expands where the check stands and the log
// names that line instead of one inside Failed.
#define QEMML_PCF_FAILED(condition, function) Failed((condition), __LINE__, (function))

// Logs every line of a dump as text of its own (a '%' in a node name is no
// format).
void LogDump(const std::string& rText)
{
    // An empty text yields no lines and logs nothing. Splitting also drops the newlines, so each
    // node of a tree becomes a log message of its own.
    std::istringstream in(rText);
    std::string line;
    while (std::getline(in, line))
        PCF::pcfLogMessage("%s", line.c_str());
}

// The head must end inside an open parenthesis, because the validity word and the closing bracket
// are added here: "QemmlPCF-Tree(Filled-" with valid set gives "QemmlPCF-Tree(Filled-VALID): " and
// then the graph.
std::string DumpTree(const char* head, bool valid, const PCF::RenderTree& rTree)
{
    std::ostringstream out;
    out << head << (valid ? "VALID" : "INVALID") << "): \n";
    rTree.DumpGraphvizTree(out, false);
    return out.str();
}

// The processing framework's marks among an image's stage roles: read
// (input of a step) and written (delivered by a step). These are the bits
// the planner's transfer marks give executor kind 128, not the kind itself.
constexpr std::uint32_t kPcfInput = 0x4;
// Written marks sit 16 bits above the read marks of the same kind, so this is 0x40000. An image
// with 0x40004 is both delivered and read by the framework.
constexpr std::uint32_t kPcfOutput = kPcfInput << 16;
// The board transfer's marks, and every other kind's read marks.
constexpr std::uint32_t kBoardMarks = QEMML_EXEC_DRIVER | (static_cast<std::uint32_t>(QEMML_EXEC_DRIVER) << 16);
// The whole lower half except bit 0, so it contains kPcfInput as well: an image that the framework
// itself reads also counts as having another reader.
constexpr std::uint32_t kOtherInputs = 0xfffe;
// Processing-request flag of a pending window request.
constexpr std::uint32_t kWindowRequest = 0x800;

// The unqualified class name of an operation-parameters object.
std::string ClassName(const PCF::OperationParameters& rParameters)
{
    const char* mangled = typeid(rParameters).name();
    int status = 0;
    // The demangler allocates its result with malloc, which is why it is released with free and
    // not delete. On a failure status the mangled name is used instead, and free accepts the null
    // pointer.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // Cuts behind the last scope separator: "A::B::Crop" becomes "Crop", since rfind gives the
    // position of the second "::" and 2 skips it. A name without a scope is kept whole.
    const std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// Stage 't' without a running manager: every buffer in progress fails with
// its reason, so that the route does not stall behind it.
void FailStage(qemml_path* path, std::atomic<std::int32_t>* running, int index, const char* reason)
{
    // The same queue event and stage letter that the running stage would serve. No manager may be
    // taking from stage 't' at the same time, or the two would compete for its buffers.
    const qemboard::Event* events[1] = {mlDIQueueGetEvent(path->queues, 't')};
    while (running->load(std::memory_order_acquire)) {
        // The wait is bounded so that the running flag is read again even when no buffer arrives.
        // After a result of -2 the thread pauses, which keeps a repeated -2 from turning the loop
        // into a busy one.
        const int woken = qemboard::Event::WaitAny(events, 1, 100);
        if (woken == -2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (woken < 0)
            continue;
        qemml_message* message = nullptr;
        int type = 0;
        MLpv* list = nullptr;
        qemml_bufferinfo* record = nullptr;
        int size = 0;
        // One wake-up may stand for several messages, so the queue is emptied until the take
        // reports something other than success.
        while (qemml_buffer_take(path->queues, 't', &message, &type, &list, &record, &size) == ML_STATUS_NO_ERROR) {
            // Buffer messages alone are turned into failures. Any other message type travels on
            // unchanged, because the stages behind this one still have to see it.
            if (type == QEMML_MESSAGE_BUFFERS) {
                // A buffer message can come without a record, in which case it is logged as buffer
                // 0 and still handed on as failed.
                qemml_log_error(path, "PCFThread(%d): buffer %d failed, the processing framework stage is not running (%s)",
                                index, record ? record->bufferid : 0, reason);
                type = ML_BUFFERS_FAILED;
            }
            qemml_buffer_advance(path->queues, 't', message, type);
        }
    }
}

}  // namespace

namespace QemmlPCF {

// The factor is the share of each host device: 0.5 is passed on as 0.5, while 0, a negative value
// or a NaN fails the comparison and gives 0.8. The board device is optional and is added last with
// its full share. The caller destroys its handle as soon as this returns, so nothing may reach
// back to pBoardDevice through the caller's pointer later.
PCF::RenderConfig BuildRenderConfig(double cpuUsageFactor, const PCF::DeviceHandle* pBoardDevice)
{
    // The config is made for the same number of messages that PushRenderMessage lets into the
    // service at once. The two must stay the same constant.
    PCF::RenderConfig config(kMessagesInFlight);
    const double factor = cpuUsageFactor > 0.0 ? cpuUsageFactor : 0.8;
    config.AppendDevice(PCF::DeviceHandleCPU(0), factor);
    config.AppendDevice(PCF::DeviceHandleCPU(1), factor);
    if (pBoardDevice)
        config.AppendDevice(*pBoardDevice, 1.0);
    return config;
}

namespace {

// The framework's render manager behind the bridge's render service.
class RenderManagerService final : public RenderService {
public:
    // Builds the framework's manager at once, without testing the config or the memory manager.
    // Whether that worked is learned from IsValid, which the QemmlPCFManager constructor asks
    // before it starts a thread.
    RenderManagerService(const PCF::RenderConfig& rConfig, QemMemoryManagement::QemMemoryManager* pMemoryManager)
        : mManager(rConfig, pMemoryManager)
    {
    }
    bool IsValid() const override { return mManager.IsValid(); }
    bool IssueRenderMessage(const PCF::RenderMessage& rMessage) override { return mManager.IssueRenderMessage(rMessage); }
    bool QueryRenderMessage(PCF::RenderMessage& rMessage) override { return mManager.QueryRenderMessage(rMessage); }
    bool Flush() override { return mManager.Flush(); }
    bool ShutDown() override { return mManager.ShutDown(); }

private:
    PCF::RenderManager mManager;
};

}  // namespace

// The render service is created as an argument of the delegated constructor, so it exists before
// any of the checks there run. An invalid config or a null memory manager therefore reaches the
// framework's manager first and is reported afterwards.
QemmlPCFManager::QemmlPCFManager(qemml_path* pQemml, const PCF::RenderConfig& rRenderConfig,
                                 QemMemoryManagement::QemMemoryManager* pGlobalMemoryManager)
    : QemmlPCFManager(pQemml, rRenderConfig, pGlobalMemoryManager,
                      std::make_unique<RenderManagerService>(rRenderConfig, pGlobalMemoryManager))
{
}

// Takes ownership of a ready render service and starts the two threads that work it. Each failed
// check returns with the object constructed but not valid and without threads; callers must ask
// IsValid before relying on it.
QemmlPCFManager::QemmlPCFManager(qemml_path* pQemml, const PCF::RenderConfig& rRenderConfig,
                                 QemMemoryManagement::QemMemoryManager* pGlobalMemoryManager,
                                 std::unique_ptr<RenderService> pManager)
    : mpQemml(pQemml), mManager(std::move(pManager)), mpMemoryManager(pGlobalMemoryManager)
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::QemmlPCFManager";
    if (!mpQemml) {
        QEMML_PCF_FAILED("!mpQemml", kFunction);
        return;
    }
    if (!rRenderConfig.IsValid()) {
        QEMML_PCF_FAILED("!rRenderConfig.IsValid( )", kFunction);
        return;
    }
    if (!pGlobalMemoryManager) {
        QEMML_PCF_FAILED("!pGlobalMemoryManager", kFunction);
        return;
    }
    if (!mManager || !mManager->IsValid()) {
        QEMML_PCF_FAILED("!mManager.IsValid( )", kFunction);
        return;
    }
    // Remembers which device types the config really offers, so that FillRenderMessage can refuse
    // a device hint that nothing would serve. Entries without a device handle are passed over.
    for (const PCF::RenderConfigSet& set : rRenderConfig.GetRenderSetup()) {
        if (set.GetDeviceHandle())
            mDeviceTypes.push_back(set.GetDeviceHandle()->GetDeviceType());
    }
    // The flags must be set before the threads start. The push thread tests mIsRunning the first
    // time it finds no buffer and would end at once if it were still false.
    mIsPushing = true;
    mIsRunning = true;
    mIsValid = true;
    try {
        mPushThread = std::thread(&QemmlPCFManager::PushRenderMessage, this);
        mPopThread = std::thread(&QemmlPCFManager::PopRenderMessage, this);
    } catch (const std::system_error&) {
        // A manager without both threads cannot run. The render service is
        // shut down first, so that a push thread that did start fails what
        // it takes instead of waiting for a pop thread, and ends the first
        // time it finds no buffer.
        QEMML_PCF_FAILED("std::thread( ) call failed", kFunction);
        mManager->ShutDown();
        {
            std::lock_guard<std::mutex> lock(mMessageMutex);
            mIsRunning = false;
        }
        // Joinable here means that the push thread started and the pop thread did not. It must be
        // joined before the constructor ends, because destroying a joinable std::thread terminates
        // the program.
        if (mPushThread.joinable())
            mPushThread.join();
        // Cleared after the join, so that the Shutdown call of the destructor stops at its
        // validity check and leaves the service alone.
        mIsValid = false;
    }
}

// Calls Shutdown even when the owner already did. The threads are then no longer joinable, so the
// second pass just flushes and shuts down the service again.
QemmlPCFManager::~QemmlPCFManager()
{
    Shutdown();
    // A manager whose threads did not start has nothing to join.
    if (mPopThread.joinable())
        mPopThread.join();
    if (mPushThread.joinable())
        mPushThread.join();
}

// Stops in pipeline order: no more waiting for buffers, then the push thread, then the pop thread,
// then the service. Buffers already queued are still taken, because the push thread looks at
// mIsRunning only when a take brings it nothing. The result is that of the service's own shutdown,
// and false for a manager that is not valid.
bool QemmlPCFManager::Shutdown()
{
    if (!mIsValid) {
        QEMML_PCF_FAILED("!IsValid( )", "QemmlPCF::QemmlPCFManager::Shutdown");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mMessageMutex);
        // Changed under the lock that the push thread holds while it tests the flag and decides to
        // end, so that decision and this change cannot interleave.
        mIsRunning = false;
    }
    mManager->Flush();
    if (mPushThread.joinable())
        mPushThread.join();
    // The push thread may have issued messages after the first flush while it emptied its queue.
    // This second flush covers those before the pop thread is waited for.
    mManager->Flush();
    // The pop thread ends after returning the last message in flight, or when its query fails
    // because the push thread found nothing in flight and shut the service down.
    if (mPopThread.joinable())
        mPopThread.join();
    return mManager->ShutDown();
}

// Compares with the types gathered in the constructor. That list is complete before the threads
// start, so the push thread reads it without the lock.
bool QemmlPCFManager::HasDeviceType(std::int32_t deviceType) const
{
    for (std::int32_t type : mDeviceTypes) {
        if (type == deviceType)
            return true;
    }
    return false;
}

// Takes one message of stage 't' and gives out its record. False means that there is nothing to
// render this time: an empty take, a failed take, or a message that has already been handed on
// here. The caller treats these alike and tries again, so a message must not be left unadvanced on
// a false return.
bool QemmlPCFManager::GetBufferInfo(qemml_bufferinfo*& rpBufferInfo)
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::GetBufferInfo";
    rpBufferInfo = nullptr;
    if (!mpQemml) {
        QEMML_PCF_FAILED("!mpQemml", kFunction);
        return false;
    }
    qemml_message* message = nullptr;
    int type = 0;
    MLpv* list = nullptr;
    qemml_bufferinfo* record = nullptr;
    int size = 0;
    const int result = qemml_buffer_take(mpQemml->queues, 't', &message, &type, &list, &record, &size);
    // Returned without a log entry, since the push loop comes back about every millisecond while
    // idle and would fill the log.
    if (result == 7)
        return false;
    if (result != ML_STATUS_NO_ERROR) {
        QEMML_PCF_FAILED("mlDIQueueMessage() call failed", kFunction);
        return false;
    }
    if (type == QEMML_MESSAGE_BUFFERS && record) {
        // The buffer goes back to its route through this message.
        record->message = message;
        // The record carries the flush generation it was stamped with. If it holds 4 and the path
        // has since moved to 5, a flush came in between and the buffer is marked. A mark that is
        // already set is kept.
        if (!record->flushed && record->flushgeneration != mpQemml->flushgeneration.load())
            record->flushed = 1;
        rpBufferInfo = record;
        PCF::pcfLogMessage("QemmlPCF: Received buffer %d (message type %x)", record->bufferid, QEMML_MESSAGE_BUFFERS);
        return true;
    }
    // A buffer message without a record has nothing to fill or return later, so it is failed on
    // the spot to keep the route moving.
    if (type == QEMML_MESSAGE_BUFFERS) {
        qemml_buffer_advance(mpQemml->queues, 't', message, ML_BUFFERS_FAILED);
        return false;
    }
    // Passed on with its own type, as it is addressed to the route and not to the renderer.
    qemml_buffer_advance(mpQemml->queues, 't', message, type);
    QEMML_PCF_FAILED("Received buffer is INVALID", kFunction);
    return false;
}

// Body of the push thread: takes a buffer, fills a message from it and issues it, or returns the
// buffer itself when the message cannot be filled or issued. Each buffer taken leaves through
// ReturnRenderMessage exactly once, from here or from the pop thread.
void QemmlPCFManager::PushRenderMessage()
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::PushRenderMessage";
    // Tables that the creators make (the identity curve of a custom
    // correction) come from the path's memory manager.
    PCF::BufferMemory::SetThreadMemoryManager(mpMemoryManager);
    for (;;) {
        qemml_bufferinfo* buffer = nullptr;
        if (!GetBufferInfo(buffer)) {
            std::unique_lock<std::mutex> lock(mMessageMutex);
            if (mIsRunning) {
                // Released before the sleep, because the pop thread needs the same mutex for each
                // message it finishes.
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Done in one locked step with the count test, so that one of the two threads ends the
            // work. With messages in flight, the pop thread sees the flag and stops after the last
            // one. With none, no message will come to wake it, so the service is shut down here to
            // make its query fail.
            mIsPushing = false;
            if (mMessagesInFlight <= 0)
                mManager->ShutDown();
            return;
        }
        PCF::RenderMessage message;
        // The status inside the message decides. It starts as a setup error and becomes a success
        // when the tree is complete.
        if (FillRenderMessage(message, buffer) && message.IsValid()) {
            {
                std::unique_lock<std::mutex> lock(mMessageMutex);
                // Holds the thread back until a slot is free. PopRenderMessage gives the signal
                // after lowering the count, and the predicate covers wake-ups without a reason.
                mMessageCondition.wait(lock, [this] { return mMessagesInFlight < kMessagesInFlight; });
                // Counted before the message is issued. The pop thread may get it back at once,
                // and its decrement would otherwise come ahead of this increment.
                ++mMessagesInFlight;
            }
            if (!mManager->IssueRenderMessage(message)) {
                QEMML_PCF_FAILED("mManager.IssueRenderMessage( ) call failed", kFunction);
                // Not rendered: the buffer must not travel on as complete.
                message.SetStatus(PCF::StatusErrorRender);
                ReturnRenderMessage(message);
                std::lock_guard<std::mutex> lock(mMessageMutex);
                // The message never entered the service, so the pop thread will not give this slot
                // back.
                --mMessagesInFlight;
            }
            continue;
        }
        QEMML_PCF_FAILED("FillRenderMessage( ) call failed - RenderMessage Setup failed", kFunction);
        // Flushed buffers take this failure path on purpose, as no tree is built for them. The
        // flush is passed to the service before the buffer is returned.
        if (message.IsFlushed()) {
            PCF::pcfLogMessage("%s: RenderManager flushed", kFunction);
            mManager->Flush();
        }
        // No slot was taken for this message, so the count stays as it is. ReturnRenderMessage
        // therefore runs on both threads and must not rely on belonging to one of them.
        ReturnRenderMessage(message);
    }
}

// Body of the pop thread: fetches finished messages, frees their slots and sends the buffers on.
// It ends when a query fails or when it has returned the last message after the push thread
// stopped.
void QemmlPCFManager::PopRenderMessage()
{
    for (;;) {
        PCF::RenderMessage message;
        if (!mManager->QueryRenderMessage(message)) {
            QEMML_PCF_FAILED("!mManage.QueryRenderMessage( render_message )",
                             "QemmlPCF::QemmlPCFManager::PopRenderMessage");
            return;
        }
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mMessageMutex);
            // Lowered and tested under one lock. If the push thread ended with 2 messages in
            // flight, the first pass leaves 1 and goes on, and the second reaches 0 and sets last.
            --mMessagesInFlight;
            if (mIsPushing)
                mMessageCondition.notify_one();
            else if (mMessagesInFlight <= 0)
                last = true;
        }
        // Called without the lock, because it attaches memory, advances the queue and writes the
        // tree to the log. The last message is returned too before the thread ends.
        ReturnRenderMessage(message);
        if (last)
            return;
    }
}

// Gives an output without memory of its own the memory that the framework
// rendered it into: the image record keeps a clone of the sink's buffer
// data (released with the record's render-internal memory) and points at its
// memory. False, with the first failed condition logged, when it cannot.
bool QemmlPCFManager::AttachOutput(const PCF::RenderTree& rTree, qemml_image& rImage)
{
    // Names the caller, so the log entries of this helper appear under ReturnRenderMessage.
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::ReturnRenderMessage";
    // The node id is dereferenced without a test. ReturnRenderMessage must have checked that it is
    // set.
    const std::optional<PCF::RenderNode> output_node = rTree.GetNodeById(*rImage.pcf.nodeid);
    if (!output_node) {
        QEMML_PCF_FAILED("!output_node", kFunction);
        return false;
    }
    if (!output_node->IsMarkedForReturn()) {
        QEMML_PCF_FAILED("ReturnRenderMessage: got wrong type of node", kFunction);
        return false;
    }
    const std::shared_ptr<PCF::BufferContext>& context = output_node->GetBufferContext();
    if (!context) {
        QEMML_PCF_FAILED("!output_node->GetBufferContext( )", kFunction);
        return false;
    }
    const std::shared_ptr<PCF::BufferImage> buffer_image = context->GetBufferImage(0);
    if (!buffer_image || !buffer_image->IsValid() || !buffer_image->GetMemoryBuffer()) {
        QEMML_PCF_FAILED("!output_node->GetBufferContext( )->GetBufferImage( )->IsValid( )", kFunction);
        return false;
    }
    std::unique_ptr<PCF::BufferData> clone = buffer_image->GetMemoryBuffer()->Clone();
    if (!clone) {
        QEMML_PCF_FAILED("!p_image->pcf.pbufferdata - Clone() failed", kFunction);
        return false;
    }
    PCF::BufferData* data = clone.release();
    // Stored before the clone is tested, so that the record owns it from here on and
    // qemml_pcf_release frees it even when a later check fails.
    rImage.pcf.pbufferdata = data;
    if (!data->IsValid()) {
        QEMML_PCF_FAILED("!p_image->pcf.pbufferdata->IsValid( )", kFunction);
        return false;
    }
    if (!data->GetDeviceHandle() || !data->GetDeviceHandle()->IsValid()) {
        QEMML_PCF_FAILED("!p_image->pcf.pbufferdata->GetDeviceHandle( ) || "
                         "!p_image->pcf.pbufferdata->GetDeviceHandle( )->IsValid( ) ",
                         kFunction);
        return false;
    }
    const std::uint64_t size = data->GetInternalMemorySize();
    // The record keeps sizes as signed 32-bit values, so larger memory is capped: 3221225472 bytes
    // are recorded as 2147483647 instead of turning negative.
    const std::int32_t size32 = static_cast<std::int32_t>(std::min<std::uint64_t>(size, INT32_MAX));
    rImage.vbuffersize = size32;
    rImage.pitch = static_cast<std::int32_t>(data->GetBufferLinePitch());
    rImage.dataoffset = static_cast<std::int32_t>(data->GetBufferByteOffset());
    // All places that can name memory are cleared first. The switch then fills the one that fits
    // the device, so that a later stage cannot find two.
    rImage.vbufferaddr = nullptr;
    rImage.allocsize = 0;
    rImage.pcf.boardvalue = 0;
    rImage.pcf.boardsize = 0;
    rImage.pcf.listindex = -1;
    switch (data->GetDeviceHandle()->GetDeviceType()) {
    case PCF::Resource::DeviceCPU:
        rImage.vbufferaddr = data->GetInternalMemoryPointer();
        rImage.allocsize = size32;
        return true;
    case PCF::Resource::DeviceQEMHW:
        // The record's board value has 32 bits, so the lower half of the pointer is kept.
        // vbufferaddr stays null, as this memory is not reached through a host address.
        rImage.pcf.boardvalue =
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data->GetInternalMemoryPointer()));
        rImage.pcf.boardsize = size32;
        return true;
    default:
        // Memory that no later stage of the route can reach.
        rImage.vbuffersize = 0;
        rImage.pitch = 0;
        rImage.dataoffset = 0;
        return false;
    }
}

// Decides how a buffer leaves the stage and hands it to its route. It serves rendered messages,
// messages that could not be issued and messages whose setup failed, so it must cope with an empty
// tree and an error status.
bool QemmlPCFManager::ReturnRenderMessage(const PCF::RenderMessage& rRenderMessage)
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::ReturnRenderMessage";
    if (!mpQemml) {
        QEMML_PCF_FAILED("!mpQemml", kFunction);
        return false;
    }
    // Set by FillRenderMessage before its first check, which is why even a message that failed
    // early still leads back to its buffer. Without it there is nothing to hand on.
    auto* buffer = static_cast<qemml_bufferinfo*>(rRenderMessage.GetUserData());
    if (!buffer)
        return false;
    // Outputs are attached for valid messages alone. A failed render has no result worth giving to
    // the next stage.
    const bool valid = rRenderMessage.IsValid();
    // Buffers that the host may flush (flush enabled) are tested against
    // the path's flush generation once more on their way out.
    if (buffer->realvalueflag && !buffer->flushed &&
        (rRenderMessage.IsFlushed() || buffer->flushgeneration != mpQemml->flushgeneration.load()))
        buffer->flushed = 1;
    bool filled = true;
    if (valid) {
        for (int i = 0; i < QEMML_IMAGES && filled; ++i) {
            qemml_image& image = buffer->images[i];
            // Picks outputs that the framework delivered into memory of its own. An image that
            // already has a host address, a board value or attached buffer data was rendered into
            // that memory and needs nothing. The node id must be present because AttachOutput
            // looks up the sink by it.
            if (!image.pcf.nodeid || !(image.transfermarks & kPcfOutput) || image.vbufferaddr ||
                image.pcf.boardvalue || image.pcf.pbufferdata)
                continue;
            filled = AttachOutput(rRenderMessage.GetRenderTree(), image);
        }
    }
    // A message that rendered and attached fully goes on as an ordinary buffer, even if the flush
    // mark was set just above. The mark matters for the rest: with it the buffer counts as
    // aborted, without it as failed. One failed AttachOutput is enough to lose the ordinary type.
    int type;
    if (valid && filled && rRenderMessage.IsValid())
        type = QEMML_MESSAGE_BUFFERS;
    else if (rRenderMessage.IsFlushed() || buffer->flushed)
        type = ML_BUFFERS_ABORTED;
    else
        type = ML_BUFFERS_FAILED;
    PCF::pcfLogMessage("QemmlPCF: Returned buffer %d (message type %x)", buffer->bufferid, type);
    // The dump is made before the buffer is handed on: from then on it
    // belongs to its next stage.
    const std::string dump = DumpTree("QemmlPCF-Tree(Returned-Message-", valid, rRenderMessage.GetRenderTree());
    qemml_buffer_advance(mpQemml->queues, 't', buffer->message, type);
    // Works on the finished string, so it touches neither the record nor its images after the
    // hand-over.
    LogDump(dump);
    return true;
}

// Builds the whole message for one buffer: working format, device hint, user data and tree. The
// status is an error until the last step, so each early return gives back an invalid message that
// still carries the buffer.
bool QemmlPCFManager::FillRenderMessage(PCF::RenderMessage& rRenderMessage, qemml_bufferinfo* p_buffer_info)
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::FillRenderMessage";
    rRenderMessage = PCF::RenderMessage();
    rRenderMessage.SetStatus(PCF::StatusErrorSetup);
    if (mpQemml) {
        // A hint of 0 or less means that the path has no preference, and the host is used.
        rRenderMessage.SetDeviceHint(mpQemml->devicehint > 0 ? mpQemml->devicehint : PCF::Resource::DeviceCPU);
        PCF::ImageFormat imageFormat = mpQemml->workingimageformat;
        imageFormat.mOrientation = PCF::ImageFormats::ImageOrientation();
        imageFormat.IsValid();
        PCF::ColorFormat colorFormat = mpQemml->workingcolorformat;
        // The path's working colour settings are kept except for these two: rendering is done in
        // RGB with full range whatever the path has set.
        colorFormat.mColorRepresentationID = PCF::DataItemsCEC::IDColorRepresentationRGB;
        colorFormat.mEncodingRangeID = PCF::DataItemsCEC::IDEncodingRangeFull;
        // The framework's working data format (32-bit float RGBA), never
        // the path's own data format settings.
        const PCF::ColorEncoding encoding(PCF::DataFormat::CreateDataFormatWorkingFloat(), colorFormat,
                                          PCF::DataSetCEC::GetInstance());
        rRenderMessage.SetWorkingFormat(PCF::ImageParameters(imageFormat, encoding));
    }
    // Must come before the checks below, as ReturnRenderMessage finds the buffer through it after
    // any failure.
    rRenderMessage.SetUserData(p_buffer_info);
    if (!p_buffer_info) {
        QEMML_PCF_FAILED("p_buffer_info not valid", kFunction);
        return rRenderMessage.IsValid();
    }
    const std::int32_t hint = rRenderMessage.GetDeviceHint();
    if (hint != PCF::Resource::DeviceCPU && hint != PCF::Resource::DeviceGPU && hint != PCF::Resource::DeviceQEMHW) {
        QEMML_PCF_FAILED("Invalid DeviceType as DeviceHint selected", kFunction);
        return rRenderMessage.IsValid();
    }
    // Being a known type is not enough; the render config must contain it. BuildRenderConfig adds
    // host devices and at most a board, so with such a config a GPU hint passes the test above and
    // is refused here.
    if (!HasDeviceType(hint)) {
        QEMML_PCF_FAILED("Unsupported DeviceType as DeviceHint selected", kFunction);
        return rRenderMessage.IsValid();
    }
    if (!rRenderMessage.GetWorkingFormat().IsValid()) {
        QEMML_PCF_FAILED("!rRenderMessage.GetWorkingFormat( ).IsValid( )", kFunction);
        return rRenderMessage.IsValid();
    }
    // No tree is built for a flushed buffer. The error status stays and the flushed mark is added,
    // which makes PushRenderMessage flush the service and ReturnRenderMessage report the buffer as
    // aborted.
    if (p_buffer_info->flushed) {
        rRenderMessage.SetFlushed(true);
        return rRenderMessage.IsValid();
    }
    PCF::RenderTree tree;
    std::vector<RenderInfo> renderInfos;
    std::vector<ImageInfo> imageInfos;
    // The order is fixed. The first step creates the nodes and collects their ids, and the other
    // two use those ids to connect steps and to add images. A failure skips the rest of the chain.
    if (!SetupRenderTreeBasic(tree, renderInfos, imageInfos, p_buffer_info)) {
        QEMML_PCF_FAILED("SetupRenderTreeBasic( ) call failed", kFunction);
    } else if (!ConnectRenderTreeNodes(tree, renderInfos)) {
        QEMML_PCF_FAILED("ConnectRenderTreeNodes( ) call failed", kFunction);
    } else if (!AppendRenderTreeImages(tree, imageInfos, mpQemml)) {
        QEMML_PCF_FAILED("AppendRenderTreeImages( ) call failed", kFunction);
    } else if (tree.IsValid() && tree.CheckIfComplete()) {
        // The tree goes in before the status turns to success, and this is the one place in the
        // function where it does.
        rRenderMessage.SetRenderTree(tree);
        rRenderMessage.SetStatus(PCF::StatusSuccess);
    } else {
        QEMML_PCF_FAILED("RenderMessage setup failed", kFunction);
    }
    // Tested again for the dump, so that a tree left half built by a failed step is logged as
    // INVALID with the nodes it got.
    const bool complete = tree.IsValid() && tree.CheckIfComplete();
    LogDump(DumpTree("QemmlPCF-Tree(Filled-", complete, tree));
    return rRenderMessage.IsValid();
}

// Adds one operation node for each framework step of the buffer, in render order, and notes which
// images enter or leave the framework. Steps given to other executors are passed over, so a buffer
// without framework steps yields empty lists, which ConnectRenderTreeNodes refuses.
bool QemmlPCFManager::SetupRenderTreeBasic(PCF::RenderTree& rRenderTree, std::vector<RenderInfo>& rRenderInfos,
                                           std::vector<ImageInfo>& rImageInfos, qemml_bufferinfo* pBufferInfo)
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::SetupRenderTreeBasic";
    if (!pBufferInfo) {
        QEMML_PCF_FAILED("!pBufferInfo", kFunction);
        return false;
    }
    bool result = true;
    for (int position = 0; position < pBufferInfo->renderordercount && result; ++position) {
        // The order list holds indices into the render table. An entry outside the table is
        // skipped and does not fail the buffer.
        const int step = pBufferInfo->renderorder[position];
        if (step < 0 || step >= QEMML_RENDERS)
            continue;
        qemml_render* render = &pBufferInfo->renders[step];
        if (render->executor <= 0 || !(render->executor & QEMML_EXEC_PCF))
            continue;
        std::unique_ptr<PCF::OperationParameters> parameters = CreateRenderOperationParameters(render);
        if (!parameters) {
            QEMML_PCF_FAILED("!p_operation_parameters.get( )", kFunction);
            result = false;
            continue;
        }
        // Numbered by the place in the render order, not by the table index: step 3 at position 0
        // becomes "QEMML-RenderNode1-" followed by the class name of its parameters.
        const std::string name = "QEMML-RenderNode" + std::to_string(position + 1) + "-" + ClassName(*parameters);
        const std::optional<PCF::RenderNodeId> node = rRenderTree.AddOperation(name, *parameters, nullptr, nullptr);
        if (!node) {
            QEMML_PCF_FAILED("rRenderTree.AddOperation( ) call failed", kFunction);
            result = false;
            continue;
        }
        const int sources = std::min(render->sourcecount, 4);
        // Slot -1 stands for the destination and 0 upwards for the sources, so two sources give
        // -1, 0, 1. The slot is stored as the index of ImageInfo, where AppendRenderTreeImages
        // tells source from sink by its sign.
        for (int slot = -1; slot < sources; ++slot) {
            qemml_image* image = slot < 0 ? render->pimagedest : render->psource[slot];
            if (!image) {
                QEMML_PCF_FAILED("!p_image", kFunction);
                result = false;
                break;
            }
            const std::uint32_t marks = qemml_image_transfermarks(pBufferInfo, image);
            // Images without the matching mark do not cross the border of the framework and get no
            // source or sink. Between two framework steps, ConnectRenderTreeNodes links them by
            // node instead.
            if (slot < 0 ? (marks & kPcfOutput) != 0 : (marks & kPcfInput) != 0)
                rImageInfos.push_back(ImageInfo{image, *node, slot, marks});
        }
        rRenderInfos.push_back(RenderInfo{render, *node});
    }
    return result;
}

// Links steps that feed each other. A source belongs to the step whose destination is the very
// same image record; pointers are compared, not contents. A source that no step writes is no
// error, since its pixels come from outside the tree.
bool QemmlPCFManager::ConnectRenderTreeNodes(PCF::RenderTree& rRenderTree, const std::vector<RenderInfo>& rRenderInfos)
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::ConnectRenderTreeNodes";
    if (rRenderInfos.empty()) {
        QEMML_PCF_FAILED("rRenderInfos.empty( )", kFunction);
        return false;
    }
    for (const RenderInfo& r : rRenderInfos) {
        if (!r.pRender) {
            QEMML_PCF_FAILED("!p_render", kFunction);
            return false;
        }
        for (int i = 0; i < r.pRender->sourcecount && i < 4; ++i) {
            const qemml_image* image = r.pRender->psource[i];
            if (!image) {
                QEMML_PCF_FAILED("!p_image", kFunction);
                return false;
            }
            for (const RenderInfo& o : rRenderInfos) {
                if (!o.pRender) {
                    QEMML_PCF_FAILED("p_render_other", kFunction);
                    return false;
                }
                if (!o.pRender->pimagedest) {
                    QEMML_PCF_FAILED("!p_render_other->pimagedest", kFunction);
                    return false;
                }
                // If step A writes image X and step B has X as source 1, this connects B to A at
                // input 1. The search stops at the first match, so with several writers the
                // earliest in render order counts.
                if (o.pRender->pimagedest == image) {
                    if (!rRenderTree.ConnectSource(r.node, o.node, static_cast<std::uint32_t>(i))) {
                        QEMML_PCF_FAILED("RenderTree.ConnectSource() call failed", kFunction);
                        return false;
                    }
                    break;
                }
            }
        }
    }
    return true;
}

// Turns the collected images into sources and sinks of the tree and stores the resulting node ids
// in the image records. Sources must have memory. A sink may come without, and then the framework
// provides it and AttachOutput fetches it after rendering.
bool QemmlPCFManager::AppendRenderTreeImages(PCF::RenderTree& rRenderTree, const std::vector<ImageInfo>& rImageInfos,
                                             qemml_path* pQemml)
{
    static const char* const kFunction = "QemmlPCF::QemmlPCFManager::AppendRenderTreeImages";
    if (!pQemml) {
        QEMML_PCF_FAILED("!pQemml", kFunction);
        return false;
    }
    if (rImageInfos.empty()) {
        QEMML_PCF_FAILED("rImageInfos.empty( )", kFunction);
        return false;
    }
    for (const ImageInfo& info : rImageInfos) {
        qemml_image* p_image = info.pImage;
        const bool is_src = info.index >= 0;
        if (!p_image) {
            QEMML_PCF_FAILED("!p_image", kFunction);
            return false;
        }
        // Buffer data left in the record by an earlier render of the framework. It takes
        // precedence over the plain host address, because it also knows the device its memory is
        // on.
        auto* attached = static_cast<PCF::BufferData*>(p_image->pcf.pbufferdata);
        // Used for a sink without memory, to say where the framework should allocate it. The host
        // is the default. The board is chosen when the image has no host address, carries a board
        // transfer mark and has no reader among the other kinds, the framework included.
        std::int32_t image_device_type = PCF::Resource::DeviceCPU;
        if (attached && attached->IsValid() && attached->GetDeviceHandle())
            image_device_type = attached->GetDeviceHandle()->GetDeviceType();
        else if (!p_image->vbufferaddr && (info.marks & kBoardMarks) && !(info.marks & kOtherInputs))
            image_device_type = PCF::Resource::DeviceQEMHW;

        // The full frame; a destination's pending window request becomes
        // its active area and is consumed here, even when the entry fails
        // later (a window that does not fit falls back to the full frame in
        // the image format). A source's window request stays for the
        // scaler of the step, which reads it.
        PCF::DataTypes::Area area(0, static_cast<std::uint64_t>(std::max(p_image->width, 1)) - 1, 0,
                                  static_cast<std::uint64_t>(std::max(p_image->height, 1)) - 1);
        if (!is_src && (p_image->flags & kWindowRequest)) {
            area = WindowArea(p_image->crop, p_image->width, p_image->height);
            p_image->flags &= ~kWindowRequest;
            std::fill(std::begin(p_image->crop), std::end(p_image->crop), 0.0);
        }
        PCF::ImageFormats::ImageFieldType field(1, 2);
        if (p_image->frametype == 0)
            field = PCF::ImageFormats::ImageFieldType(2, 1);
        else if (p_image->frametype == 20 || p_image->frametype == 21)
            field = PCF::ImageFormats::ImageFieldType(1, 3);
        const PCF::ImageFormats::ImageOrientation orientation =
            (p_image->videomode & 0x80000000u) ? PCF::ImageFormats::ImageOrientation(2, 1)
                                               : PCF::ImageFormats::ImageOrientation(1, 1);
        // A width or height of 0 is passed on as 0 here and negative ones become 0. The area above
        // counts from at least 1 instead, because its last index is the size minus 1 (1920 gives 0
        // to 1919) and 0 minus 1 would wrap to a huge unsigned number.
        const PCF::ImageFormat image_format(static_cast<std::uint64_t>(std::max(p_image->width, 0)),
                                            static_cast<std::uint64_t>(std::max(p_image->height, 0)), field,
                                            orientation, p_image->pixelaspect, area);
        PCF::DataFormats::BitFormat bits;
        PCF::DataFormats::ComponentFormat components;
        bits.SetSvMode(p_image->videomode);
        components.SetSvMode(p_image->videomode);
        const PCF::DataFormat data_format(bits, components);
        const PCF::ColorFormat color_format = p_image->colorformat;
        const PCF::ColorEncoding encoding(data_format, color_format, PCF::DataSetCEC::GetInstance());
        const PCF::ImageParameters image_parameters(image_format, encoding);

        // Stays null when the image has neither attached data nor a host address, which is the
        // normal state of a sink that the framework is to allocate.
        std::unique_ptr<PCF::BufferData> p_buffer_data;
        if (attached) {
            p_buffer_data = attached->Clone();
        } else if (p_image->vbufferaddr) {
            // The larger of the two sizes counts, so a record with one of them still at 0 works: 0
            // and 8294400 give 8294400. Negative values are raised to 0 before the conversion to
            // unsigned.
            const std::int32_t size = std::max(p_image->vbuffersize, p_image->allocsize);
            p_buffer_data = std::make_unique<PCF::BufferDataSimple>(
                PCF::DeviceHandleCPU(-1), p_image->vbufferaddr, static_cast<std::uint64_t>(std::max(size, 0)),
                static_cast<std::uint64_t>(std::max(p_image->pitch, 0)),
                static_cast<std::uint64_t>(std::max(p_image->height, 0)), 1,
                static_cast<std::uint64_t>(std::max(p_image->dataoffset, 0)));
        }

        // Remains null unless every test below passes. The chain logs the first reason that
        // applies and does not return; the checks after it decide whether a missing context is
        // fatal.
        std::shared_ptr<PCF::BufferContext> p_buffer_context;
        if (!image_format.IsValid()) {
            QEMML_PCF_FAILED("!image_format.IsValid( )", kFunction);
        } else if (!bits.IsValid() || !components.IsValid()) {
            QEMML_PCF_FAILED("!data_format.IsValid( )", kFunction);
        } else if (!color_format.IsValid()) {
            QEMML_PCF_FAILED("!color_format.IsValid( )", kFunction);
        } else if (!image_parameters.IsValid()) {
            QEMML_PCF_FAILED("!image_parameters.IsValid( )", kFunction);
        } else if (!p_buffer_data) {
            // Logged for a source alone, since a sink without memory is expected.
            if (is_src)
                QEMML_PCF_FAILED("is_src && !p_buffer_data.get( )", kFunction);
        } else if (!p_buffer_data->IsValid()) {
            QEMML_PCF_FAILED("!p_buffer_data.IsValid( ", kFunction);
        } else {
            auto image = std::make_shared<PCF::BufferImage>(*p_buffer_data, image_parameters);
            p_buffer_context = std::make_shared<PCF::BufferContextSimple>(image);
        }

        const bool color_valid = color_format.IsValid();
        PCF::pcfLogMessage("%s: %s%s%s , %s , %s , %s , %s , %s", kFunction,
                           is_src ? "Image-Source-ColorFormat" : "Image-Sink-ColorFormat",
                           color_valid ? "(VALID) -- " : "(INVALID) -- ", color_format.mEncodingRangeID.GetName().c_str(),
                           color_format.mColorRepresentationID.GetName().c_str(),
                           color_format.mColorSpaceID.GetName().c_str(),
                           color_format.mTransferFunctionID.GetName().c_str(),
                           color_format.mGamutControlID.GetName().c_str(), color_format.mLut3dID.GetName().c_str());
        p_buffer_data.reset();

        if (image_device_type == PCF::Resource::DeviceUnknown) {
            QEMML_PCF_FAILED("image_device_type == PCF::Resource::DeviceUnknown", kFunction);
            return false;
        }
        // Needed for sinks without memory as well, because the framework allocates them from these
        // parameters.
        if (!image_parameters.IsValid()) {
            QEMML_PCF_FAILED("!image_parameters.IsValid( )", kFunction);
            return false;
        }
        if (is_src && !p_buffer_context) {
            QEMML_PCF_FAILED("!p_buffer_context.get( )", kFunction);
            return false;
        }
        if (p_buffer_context && !p_buffer_context->IsValid()) {
            QEMML_PCF_FAILED("!p_buffer_context->IsValid( )", kFunction);
            return false;
        }
        if (is_src) {
            // The index is the input slot of the step, so the picture arrives at the same input
            // that the render record names.
            p_image->pcf.nodeid = rRenderTree.AddSource(info.node, p_buffer_context, static_cast<std::uint32_t>(info.index));
            if (!p_image->pcf.nodeid) {
                QEMML_PCF_FAILED("RenderTree.AddSource( ) call failed", kFunction);
                return false;
            }
        } else if (!p_buffer_context) {
            // The sink is described by its format and device alone. The stored node id is how
            // ReturnRenderMessage later finds the memory that was rendered into.
            p_image->pcf.nodeid = rRenderTree.AddSink(info.node, image_parameters, image_device_type);
            if (!p_image->pcf.nodeid) {
                QEMML_PCF_FAILED("RenderTree.AddSink( ) call with ImageParameters failed", kFunction);
                return false;
            }
        } else {
            // Renders straight into memory the image already has, so ReturnRenderMessage finds the
            // address or buffer data set and attaches nothing.
            p_image->pcf.nodeid = rRenderTree.AddSink(info.node, p_buffer_context);
            if (!p_image->pcf.nodeid) {
                QEMML_PCF_FAILED("RenderTree.AddSink( ) call with BufferContext failed", kFunction);
                return false;
            }
        }
    }
    return true;
}

}  // namespace QemmlPCF

// A path opened without the host's memory manager cannot run the stage;
// that is traced when the thread starts (every transfer starts it) and
// logged as an error with each buffer that reaches the stage and fails.
std::int64_t PCFThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    qemml_log(path, "PCFThread(%d) Enter", index);
    std::int64_t result = 0;
    // The cast gives null both for a path without a memory interface and for one whose interface
    // is of another class, so one test covers the two cases.
    auto* memory = dynamic_cast<OmekMemoryQemmlMemory*>(path->memory);
    QemMemoryManagement::QemMemoryManager* manager =
        memory && memory->HasOmekGlobalMemoryManagerGetter() ? memory->GetOmekGlobalMemoryManager() : nullptr;
    // Buffers that need the stage are refused at planning on such a path,
    // with the missing open options named; the start itself is no fault.
    if (!memory) {
        qemml_log(path, "PCFThread(%d): !p_qemml_memory, opened without %s", index,
                  qemml_memory_manager_missing(path));
        result = kResultProgram;
        // Keeps the thread alive until the stage is stopped, failing what arrives. The result set
        // above is returned after that.
        FailStage(path, running, index, "!p_qemml_memory");
    } else if (!manager) {
        const char* missing = qemml_memory_manager_missing(path);
        qemml_log(path, "PCFThread(%d): !p_qemml_memory->GetOmekGlobalMemoryManager(), %s%s", index,
                  missing ? "opened without " : "the host's getter gave no manager", missing ? missing : "");
        result = kResultProgram;
        FailStage(path, running, index, "!p_qemml_memory->GetOmekGlobalMemoryManager()");
    } else {
        // The board render device of a board with processing hardware.
        sv_render_handle* render = nullptr;
        // Stays SV_OK when the board has no processing hardware or there is no board handle, so
        // such paths go on and render on the host alone.
        int opened = SV_OK;
        if (path->boardtype == kBoardWithProcessing && path->sv) {
            opened = sv_render_open(path->sv, &render);
            if (opened != SV_OK) {
                // Keeps the close at the end from being called for a handle that was never opened.
                render = nullptr;
                qemml_log_error(path, "sv_render_open() call failed (res=%d , %s)", opened, sv_errortext(opened));
                result = opened;
                FailStage(path, running, index, "sv_render_open() call failed");
            }
        }
        if (opened == SV_OK) {
            std::unique_ptr<PCF::DeviceHandleQEMHW> board;
            if (render)
                board = std::make_unique<PCF::DeviceHandleQEMHW>(PCF::QEMHWRenderHandle(path->sv, render));
            const PCF::RenderConfig config = QemmlPCF::BuildRenderConfig(path->renderfraction, board.get());
            board.reset();
            if (!config.IsValid()) {
                qemml_log_error(path, "!render_config.IsValid( )");
                result = kResultProgram;
                FailStage(path, running, index, "!render_config.IsValid( )");
            } else {
                // Lives in this inner block so that its destructor joins both threads before
                // sv_render_close runs below. The render handle has to outlive everything that may
                // still render with it.
                QemmlPCF::QemmlPCFManager pcf(path, config, manager);
                if (!pcf.IsValid()) {
                    qemml_log(path, "PCFThread(%d) FAILED to Run", index);
                    result = kResultProgram;
                    // A manager that is not valid has no running threads, so this loop is the sole
                    // taker of stage 't'.
                    FailStage(path, running, index, "the processing-framework manager is not valid");
                } else {
                    qemml_log(path, "PCFThread(%d) Run", index);
                    // The manager's own threads do the work; this one just watches the flag and
                    // notices a stop within about 5 milliseconds.
                    while (running->load(std::memory_order_acquire))
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    // Called here and not left to the destructor, because the destructor cannot
                    // report whether the shutdown worked.
                    result = pcf.Shutdown() ? 0 : kResultProgram;
                }
            }
        }
        if (render) {
            const int closed = sv_render_close(path->sv, render);
            if (closed != SV_OK) {
                qemml_log_error(path, "sv_render_close() call failed (res=%d , %s)", closed, sv_errortext(closed));
                // A failed close replaces whatever result was set before it.
                result = closed;
            }
        }
    }
    qemml_log(path, "PCFThread(%d) Exit", index);
    return result;
}

// Frees the buffer data that AttachOutput left in a record. The record holds it as an untyped
// pointer, so the cast is needed to run the right destructor. Resetting the pointer makes a second
// call harmless and lets the next render attach new memory. A host address or board value taken
// from this memory must not be used after the call.
void qemml_pcf_release(qemml_bufferinfo* record)
{
    if (!record)
        return;
    for (qemml_image& image : record->images) {
        delete static_cast<PCF::BufferData*>(image.pcf.pbufferdata);
        image.pcf.pbufferdata = nullptr;
    }
}
