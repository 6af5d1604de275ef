#include "qemml/qemml_route.h"

#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"

void qemml_buffer_route(qemml_path* path, qemml_bufferinfo* record, char* route)
{
    if (!route)
        return;
    route[0] = 0;
    if (!path || !record)
        return;
    std::int32_t kinds = 0;
    for (std::int32_t i = 0; i < record->renderordercount && i < QEMML_RENDERS; ++i) {
        const std::int32_t slot = record->renderorder[i];
        if (slot >= 0 && slot < QEMML_RENDERS && record->renders[slot].executor > 0)
            kinds |= record->renders[slot].executor;
    }
    static const struct {
        std::int32_t kind;
        char letter;
    } kOutput[] = {{4, 'r'}, {16, 'j'}, {128, 't'}, {2, 'c'}, {1, 'd'}, {64, 'f'}, {8, 'e'}, {32, 'p'}},
      kInput[] = {{4, 'r'}, {16, 'j'}, {1, 'd'}, {2, 'c'}, {128, 't'}, {64, 'f'}, {8, 'e'}, {32, 'p'}};
    int n = 0;
    for (const auto& stage : path->output ? kOutput : kInput) {
        if ((kinds & stage.kind) && n < QEMML_ROUTE_TEXT - 1)
            route[n++] = stage.letter;
    }
    route[n] = 0;
}
