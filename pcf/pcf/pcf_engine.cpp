#include "pcf/pcf/pcf_engine.h"

#include "pcf/pcf/PcfLog.h"

#include <new>

namespace ProcessingCoreFramework {

RenderEngine::RenderEngine(const RenderConfig& rConfig) : mParameters(rConfig)
{
    if (!mParameters.IsValid()) {
        PCF_FAILED("!mParameters.IsValid( )");
        return;
    }
    mpRenderEngineTasks.reset(new (std::nothrow) RenderEngineTasks(mParameters.GetTaskLimit()));
    if (!mpRenderEngineTasks) {
        PCF_FAILED("!mpRenderEngineTasks");
        return;
    }
    bool stopped = false;
    for (const RenderConfigSet& rEntry : mParameters.GetRenderSetup()) {
        const RenderConfigSet set(rEntry);
        if (!set.IsValid()) {
            PCF_FAILED("!render_config_set.IsValid( )");
            stopped = true;
            break;
        }
        RenderEngineTasks* tasks = mpRenderEngineTasks.get();
        std::shared_ptr<RenderService> service(new (std::nothrow) RenderService(
            [tasks](const DeviceHandle& rHandle) { return tasks->GetRenderJob(rHandle); }, set));
        if (!service || !service->IsValid()) {
            PCF_FAILED("!p_render_service || !p_render_service->IsValid( )");
            stopped = true;
            break;
        }
        try {
            mRenderServices.push_back(service);
        } catch (...) {
            PCF_FAILED("mRenderServices.push_back() call failed");
            stopped = true;
            break;
        }
        mpRenderEngineTasks->ConnectRenderService(service);
    }
    if (stopped) {
        ShutDown();
        mpRenderEngineTasks->ShutDown();
        mRenderServices.clear();
        mpRenderEngineTasks.reset();
    }
}

RenderEngine::~RenderEngine()
{
    if (mpRenderEngineTasks)
        ShutDown();
    mRenderServices.clear();
    mpRenderEngineTasks.reset();
}

bool RenderEngine::IsValid() const
{
    return mParameters.IsValid() && mpRenderEngineTasks && !mRenderServices.empty() &&
           mRenderServices.size() == mParameters.GetRenderSetup().size();
}

bool RenderEngine::IssueRenderTask(const std::shared_ptr<RenderTask>& rpRenderTask)
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    if (!mpRenderEngineTasks->PushPreparedRenderTask(rpRenderTask)) {
        PCF_FAILED("PushPreparedRenderTask() call failed");
        return false;
    }
    return true;
}

bool RenderEngine::QueryRenderTask(std::shared_ptr<RenderTask>& rpRenderTask)
{
    rpRenderTask.reset();
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    if (!mpRenderEngineTasks->PopFinishedRenderTask(rpRenderTask)) {
        PCF_FAILED("PopFinishedRenderTask() call failed");
        return false;
    }
    if (!rpRenderTask) {
        PCF_FAILED("!pRenderTask");
        return false;
    }
    return true;
}

bool RenderEngine::Flush()
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    if (!mpRenderEngineTasks->Flush()) {
        PCF_FAILED("Flush() call failed");
        return false;
    }
    return true;
}

bool RenderEngine::ShutDown()
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    bool result = true;
    if (!mpRenderEngineTasks->ShutDown()) {
        PCF_FAILED("RenderEngineTasks Shutdown() call failed");
        result = false;
    }
    for (const std::shared_ptr<RenderService>& service : mRenderServices) {
        if (!service) {
            PCF_FAILED("!p_render_service");
            result = false;
            continue;
        }
        if (!service->Join()) {
            PCF_FAILED("RenderService Join() call failed");
            result = false;
        }
    }
    return result;
}

}  // namespace ProcessingCoreFramework
