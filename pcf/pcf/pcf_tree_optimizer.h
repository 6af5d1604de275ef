// ProcessingCoreFramework::RenderTreeOptimization::RenderTreeOptimizer: rewrites a complete render tree
// before render tasks are made from it, by applying its optimisation passes
// in order. Each pass reads the caller's input tree and writes the caller's
// result tree; passes are not chained, so a later pass does not see an
// earlier pass's result.
//
// The system's list holds one pass, the board pass (OptimizerPassQEMHW),
// which folds each chain of board colour corrections, scalers, a mixer and a
// 3D LUT into one combined board process node.
//
// The optimiser owns its passes. Its list is settled when the constructor
// returns and does not change afterwards. A pass whose own set-up failed is
// skipped (its part of the tree stays unfolded, and the reason is logged
// once for the optimiser's life); when no pass writes the result, the result
// becomes a copy of the input, so the tree renders unoptimised.
#pragma once

#include "pcf/pcf/pcf_manager_optimization.h"
#include "pcf/pcf/pcf_tree.h"

#include <memory>
#include <new>
#include <vector>

namespace ProcessingCoreFramework {
namespace RenderTreeOptimization {

class RenderTreeOptimizer {
public:
    // The system's pass list. Never throws: a pass that cannot be created or
    // appended is logged and left out.
    RenderTreeOptimizer();
    // Deletes the passes, first to last.
    ~RenderTreeOptimizer();
    RenderTreeOptimizer(const RenderTreeOptimizer&) = delete;
    RenderTreeOptimizer& operator=(const RenderTreeOptimizer&) = delete;

    // Applies the passes in list order with rInputTree and rResultTree. A
    // null entry or a failing pass is logged, ends the walk and gives false;
    // rResultTree then holds what the failing pass left in it. When no pass
    // was applied (empty list, or only passes whose set-up failed), the
    // result is a copy of the input.
    bool ApplyPasses(const RenderTree& rInputTree, RenderTree& rResultTree);

    std::size_t GetPassCount() const { return mPasses.size(); }

protected:
    // An optimiser that starts with an empty pass list, for a derived
    // optimiser that sets up a list of its own.
    struct EmptyPassList {};
    explicit RenderTreeOptimizer(EmptyPassList) noexcept {}

    // Creates a Pass with an allocation that yields null instead of
    // throwing and appends it; when the allocation fails, pOutOfMemoryText
    // is logged and the list stays as it was.
    template <class Pass>
    void AppendNewPass(const char* pOutOfMemoryText)
    {
        std::unique_ptr<OptimizerPass> p_pass(new (std::nothrow) Pass());
        if (!p_pass) {
            ReportOutOfMemory(pOutOfMemoryText);
            return;
        }
        AppendPass(std::move(p_pass));
    }
    // Appends the entry as given (a null entry too). When appending throws,
    // "Error adding optimizer pass" is logged, the pass is deleted and the
    // list stays as it was; nothing leaves this call.
    void AppendPass(std::unique_ptr<OptimizerPass> pPass) noexcept;

private:
    struct Entry {
        std::unique_ptr<OptimizerPass> mpPass;
        // The skip of this pass (set-up failed) has been logged.
        bool mSkipReported = false;
    };

    static void ReportOutOfMemory(const char* pText);

    std::vector<Entry> mPasses;
};

}  // namespace RenderTreeOptimization
}  // namespace ProcessingCoreFramework
