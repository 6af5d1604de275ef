#include "pcf/pcf/pcf_tree_optimizer.h"

#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {
namespace RenderTreeOptimization {

bool RenderTreeOptimizer::ApplyPasses(const ProcessingCoreFramework::RenderTree& rInput,
                                      ProcessingCoreFramework::RenderTree& rOutput)
{
    if (!rInput.IsValid()) {
        PCF_FAILED("!rInputTree.IsValid( )");
        return false;
    }
    try {
        rOutput = rInput;
    } catch (...) {
        PCF_FAILED("Copying the RenderTree failed");
        return false;
    }
    return true;
}

}  // namespace RenderTreeOptimization
}  // namespace ProcessingCoreFramework
