// ProcessingCoreFramework::RenderEngine: renders the tasks that the render
// manager hands it on one render service per configured device and gives
// them back finished, in the order they came.
#pragma once

#include "pcf/pcf/pcf_config.h"
#include "pcf/pcf/pcf_container_engine.h"
#include "pcf/pcf/pcf_service.h"

#include <memory>
#include <vector>

namespace ProcessingCoreFramework {

class RenderEngine {
public:
    explicit RenderEngine(const RenderConfig& rConfig);
    ~RenderEngine();
    RenderEngine(const RenderEngine&) = delete;
    RenderEngine& operator=(const RenderEngine&) = delete;

    // A valid configuration, the task container and one valid service per
    // device of the configuration.
    bool IsValid() const;
    bool IssueRenderTask(const std::shared_ptr<RenderTask>& rpRenderTask);
    bool QueryRenderTask(std::shared_ptr<RenderTask>& rpRenderTask);
    bool Flush();
    bool ShutDown();

private:
    RenderConfig mParameters;
    std::unique_ptr<RenderEngineTasks> mpRenderEngineTasks;
    std::vector<std::shared_ptr<RenderService>> mRenderServices;
};

}  // namespace ProcessingCoreFramework
