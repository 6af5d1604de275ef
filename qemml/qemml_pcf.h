// Stage 't' of a buffer's route: the processing-framework bridge. PCFThread
// (declared in qemml_stages.h) owns one QemmlPCF::QemmlPCFManager while the
// path transfers. The manager's push thread takes the buffers that reached
// stage 't', turns each into a render message and issues it to the
// framework's RenderManager; its pop thread collects the finished messages.
// Either thread hands a buffer back to its route with 0x110000 (rendered),
// 0x10001 (flushed) or 0x10002 (failed). At most eight messages are in
// flight per path.
#pragma once

#include "pcf/pcf/pcf_config.h"
#include "pcf/pcf/pcf_container_task.h"
#include "pcf/pcf/pcf_manager.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct qemml_path;
struct qemml_bufferinfo;
struct qemml_render;
struct qemml_image;

namespace QemMemoryManagement {
class QemMemoryManager;
}

namespace QemmlPCF {

// Messages issued to the render manager and not yet popped, at most.
constexpr std::int64_t kMessagesInFlight = 8;

// The render manager as the bridge drives it: issue, query in issue order,
// flush and shut down. A path uses the framework's RenderManager; a test
// puts a stand-in in its place to hold renders back or fail them.
class RenderService {
public:
    virtual ~RenderService() = default;
    virtual bool IsValid() const = 0;
    virtual bool IssueRenderMessage(const ProcessingCoreFramework::RenderMessage& rMessage) = 0;
    virtual bool QueryRenderMessage(ProcessingCoreFramework::RenderMessage& rMessage) = 0;
    virtual bool Flush() = 0;
    virtual bool ShutDown() = 0;
};

// The render configuration of a path: task queue capacity 8, the CPU devices
// of NUMA nodes 0 and 1 with the path's CPU usage factor (0.8 when it is not
// above 0) and the board's render device, when given, with factor 1. A
// device the framework refuses is left out.
ProcessingCoreFramework::RenderConfig BuildRenderConfig(double cpuUsageFactor,
                                                        const ProcessingCoreFramework::DeviceHandle* pBoardDevice = nullptr);

class QemmlPCFManager {
public:
    // One processing-framework step of the buffer and its operation node.
    struct RenderInfo {
        qemml_render* pRender;
        std::uint64_t node;
    };
    // An image that enters the tree from outside (index 0..) or leaves it
    // (index -1) at an operation node.
    struct ImageInfo {
        qemml_image* pImage;
        std::uint64_t node;
        std::int32_t index;
        std::uint32_t marks;  // the image's transfer marks in the plan of the buffer
    };

    QemmlPCFManager(qemml_path* pQemml, const ProcessingCoreFramework::RenderConfig& rRenderConfig,
                    QemMemoryManagement::QemMemoryManager* pGlobalMemoryManager);
    // The same over another render service (the configuration still names
    // the devices a device hint may ask for).
    QemmlPCFManager(qemml_path* pQemml, const ProcessingCoreFramework::RenderConfig& rRenderConfig,
                    QemMemoryManagement::QemMemoryManager* pGlobalMemoryManager,
                    std::unique_ptr<RenderService> pManager);
    ~QemmlPCFManager();
    QemmlPCFManager(const QemmlPCFManager&) = delete;
    QemmlPCFManager& operator=(const QemmlPCFManager&) = delete;

    bool IsValid() const { return mIsValid; }
    // Ends both worker threads (buffers still waiting at 't' are taken and
    // issued first) and shuts the render manager down; may be called again.
    bool Shutdown();

    // Resets and fills the message for the buffer; true when it can be issued.
    bool FillRenderMessage(ProcessingCoreFramework::RenderMessage& rRenderMessage, qemml_bufferinfo* p_buffer_info);
    // Hands the message's buffer back to its route; false without a path or
    // a buffer.
    bool ReturnRenderMessage(const ProcessingCoreFramework::RenderMessage& rRenderMessage);
    // The next buffer in progress at stage 't', or false.
    bool GetBufferInfo(qemml_bufferinfo*& rpBufferInfo);

    bool SetupRenderTreeBasic(ProcessingCoreFramework::RenderTree& rRenderTree, std::vector<RenderInfo>& rRenderInfos,
                              std::vector<ImageInfo>& rImageInfos, qemml_bufferinfo* pBufferInfo);
    bool ConnectRenderTreeNodes(ProcessingCoreFramework::RenderTree& rRenderTree,
                                const std::vector<RenderInfo>& rRenderInfos);
    bool AppendRenderTreeImages(ProcessingCoreFramework::RenderTree& rRenderTree,
                                const std::vector<ImageInfo>& rImageInfos, qemml_path* pQemml);

    // Operation parameters of one step, owned by the caller, or null (the
    // selector logs when no creator takes the step).
    static std::unique_ptr<ProcessingCoreFramework::OperationParameters> CreateRenderOperationParameters(
        qemml_render* p_render);
    static std::unique_ptr<ProcessingCoreFramework::OperationParameters> CreateRenderOperationParametersScaler(
        qemml_render* p_render);
    static std::unique_ptr<ProcessingCoreFramework::OperationParameters> CreateRenderOperationParametersPCC(
        qemml_render* p_render);
    static std::unique_ptr<ProcessingCoreFramework::OperationParameters> CreateRenderOperationParametersCCC(
        qemml_render* p_render);
    static std::unique_ptr<ProcessingCoreFramework::OperationParameters> CreateRenderOperationParameters3DLut(
        qemml_render* p_render);
    static std::unique_ptr<ProcessingCoreFramework::OperationParameters> CreateRenderOperationParametersMixer(
        qemml_render* p_render);
    static std::unique_ptr<ProcessingCoreFramework::OperationParameters> CreateRenderOperationParametersDefault(
        qemml_render* p_render);
    // The window request (width and height fractions, horizontal and
    // vertical offsets) inside a frame: starts below 0 are clamped, ends
    // inclusive and computed from the unclamped start.
    static ProcessingCoreFramework::DataTypes::Area WindowArea(const double request[4], std::int32_t width,
                                                               std::int32_t height);

private:
    static bool AttachOutput(const ProcessingCoreFramework::RenderTree& rTree, qemml_image& rImage);
    void PushRenderMessage();
    void PopRenderMessage();
    bool HasDeviceType(std::int32_t deviceType) const;

    qemml_path* mpQemml;
    std::unique_ptr<RenderService> mManager;
    QemMemoryManagement::QemMemoryManager* mpMemoryManager;
    std::vector<std::int32_t> mDeviceTypes;
    std::mutex mMessageMutex;
    std::condition_variable mMessageCondition;
    std::thread mPushThread;
    std::thread mPopThread;
    bool mIsValid = false;
    bool mIsRunning = false;
    bool mIsPushing = false;
    std::int64_t mMessagesInFlight = 0;
};

}  // namespace QemmlPCF

// Releases the framework buffers that stage 't' attached to the record's
// images (outputs rendered into memory of the framework).
void qemml_pcf_release(qemml_bufferinfo* record);
