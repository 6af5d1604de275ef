#include "pcf/pcf/pcf_tree_optimizer.h"

#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_manager_optimization_qemhw.h"

#include <exception>

namespace ProcessingCoreFramework {
namespace RenderTreeOptimization {

// The system's passes, in order of application: the board pass, which folds
// each chain of board colour corrections, scalers, a mixer and a 3D LUT into
// one combined board process node.
RenderTreeOptimizer::RenderTreeOptimizer()
{
    AppendNewPass<OptimizerPassQEMHW>("Out of memory allocating OptimizerPassQEMHW");
}

RenderTreeOptimizer::~RenderTreeOptimizer()
{
    for (Entry& entry : mPasses)
        entry.mpPass.reset();
}

void RenderTreeOptimizer::ReportOutOfMemory(const char* pText)
{
    PCF_FAILED(pText);
}

void RenderTreeOptimizer::AppendPass(std::unique_ptr<OptimizerPass> pPass) noexcept
{
    try {
        Entry entry;
        entry.mpPass = std::move(pPass);
        mPasses.push_back(std::move(entry));
    } catch (...) {
        // The entry, and the pass with it, was destroyed on the way out.
        PCF_FAILED("Error adding optimizer pass");
    }
}

bool RenderTreeOptimizer::ApplyPasses(const RenderTree& rInputTree, RenderTree& rResultTree)
{
    bool result = true;
    bool written = false;
    for (Entry& entry : mPasses) {
        if (!result)
            break;
        OptimizerPass* p_pass = entry.mpPass.get();
        if (!p_pass) {
            PCF_FAILED("!pPass");
            result = false;
            continue;
        }
        if (!p_pass->IsValid()) {
            // Its set-up failed, so it cannot work: rather than failing every
            // render task, the operations it would fold render one by one.
            if (!entry.mSkipReported) {
                PCF_FAILED("Optimizer pass skipped, its set-up failed: its operations stay unfolded");
                entry.mSkipReported = true;
            }
            continue;
        }
        if (!p_pass->Apply(rInputTree, rResultTree)) {
            PCF_FAILED("!pPass->Apply( rInputTree, rResultTree ) ");
            result = false;
            continue;
        }
        written = true;
    }
    if (result && !written) {
        try {
            rResultTree = rInputTree;
        } catch (const std::exception&) {
            PCF_FAILED("Copying the RenderTree failed");
            return false;
        }
    }
    return result;
}

}  // namespace RenderTreeOptimization
}  // namespace ProcessingCoreFramework
