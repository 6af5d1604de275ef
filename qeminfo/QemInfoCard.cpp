// Board access through qemoem: open and close a board, drain the driver's
// debug text into a buffer, and the driver status request whose answer the
// driver prints on that text.
#include "qeminfo/qeminfo_private.h"

#include "platform/qemoem/qemoem.h"

#include <cstdio>


namespace {

constexpr int kDriverStatusRequest = 33;

}  // namespace

bool qeminfo_open_card(qeminfo_context* context, int board)
{
    char device[32];
    std::snprintf(device, sizeof device, "PCI,card:%d", board);
    qemoem_handle* handle = nullptr;
    const int result = sv_openex(&handle, device, 3, 0x40000, 0, 0);
    if (result != 0 || !handle) {
        if (handle)
            sv_close(handle);
        if (board == 0) {
            qeminfo_message_box("qeminfo", "Could not open QEM Driver");
            context->board0_reported = true;
        }
        context->driver_handle = nullptr;
        context->open_handle_copy = nullptr;
        return false;
    }
    if (context->driver_handle) {
        // One handle at a time: an earlier one still open is closed first
        // instead of being lost.
        QEMINFO_LOG(QemCore::LogWarning, "a board handle was still open; closed before board " +
                                             std::to_string(board) + " opened");
        sv_close(context->driver_handle);
    }
    context->driver_handle = handle;
    context->open_handle_copy = handle;
    return true;
}

int qeminfo_close_card(qeminfo_context* context)
{
    if (context->driver_handle)
        sv_close(context->driver_handle);
    context->driver_handle = nullptr;
    return 1;
}

void qeminfo_read_debugprint(qeminfo_context* context, char* buffer, int capacity, int* fill, int crlf)
{
    if (!buffer || !fill)
        return;
    char chunk[QEMINFO_DEBUG_CHUNK];
    int state = 0;
    for (;;) {
        int count = 0;
        if (sv_debugprint(context->driver_handle, chunk, QEMINFO_DEBUG_CHUNK, &count) != 0)
            break;
        const int full = qeminfo_drain_chunk(chunk, count, buffer, capacity, fill, &state, crlf);
        if (count == 0 || full)
            break;
    }
    // A line end still pending at the very end of the text is dropped.
}

void qeminfo_read_card_debuglog(qeminfo_context* context, int board, int crlf)
{
    if (board < 0 || board >= QEMINFO_BOARDS)
        return;
    qeminfo_buffer& b = context->board[board];
    qeminfo_read_debugprint(context, b.data, b.capacity, &b.fill, crlf);
}

void qeminfo_driver_info(qeminfo_context* context, int crlf)
{
    std::int32_t request[5] = {20, 11203, 0, 0, -1};
    // The driver answers on its debug text; the request's result is not
    // looked at (qemoem has logged a refusal).
    ps_driver_call(context->driver_handle, kDriverStatusRequest, request);
    qeminfo_read_debugprint(context, context->output, context->output_capacity, &context->output_fill, crlf);
}
