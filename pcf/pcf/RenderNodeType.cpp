/*
 * Maps a render node type to text spelling its enumerator's name.
 */
#include "pcf/pcf/RenderNodeType.h"

namespace ProcessingCoreFramework {

std::string ToString(eRenderNodeType type)
{
    switch (type) {
    case RenderNodeTypeInvalid: return "RenderNodeTypeInvalid";
    case RenderNodeTypeOperation: return "RenderNodeTypeOperation";
    case RenderNodeTypeSourceSink: return "RenderNodeTypeSourceSink";
    case RenderNodeTypeTemporary: return "RenderNodeTypeTemporary";
    }
    // Reached when the value matches no case, since the switch has no default.
    return "<Error: unknown eRenderNodeType>";
}

}  // namespace ProcessingCoreFramework
