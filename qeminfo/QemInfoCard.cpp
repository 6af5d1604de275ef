// Board access through qemoem: open and close a board, drain the driver's
// debug text with its line ends normalised, and the driver status request
// whose answer the driver prints on that text.
#include "qeminfo/qeminfo_private.h"

#include "platform/qemoem/qemoem.h"

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kDriverStatusRequest = 33;
constexpr int kStateCr = 1;
constexpr int kStateLf = 2;

// Writes one line end when it fits whole; false when it does not.
inline bool PutLineEnd(char* buffer, int capacity, int& fill, int crlf)
{
    if (fill + (crlf ? 2 : 1) > capacity)
        return false;
    if (crlf)
        buffer[fill++] = '\r';
    buffer[fill++] = '\n';
    return true;
}

// One byte of the drain: false when the buffer can take nothing more.
inline bool DrainByte(char c, char* buffer, int capacity, int& fill, int& state, int crlf)
{
    if (c == '\r' || c == '\n') {
        state |= c == '\r' ? kStateCr : kStateLf;
        if (state == (kStateCr | kStateLf)) {
            state = 0;
            if (!PutLineEnd(buffer, capacity, fill, crlf))
                return false;
        }
        return fill < capacity;
    }
    if (state != 0) {
        state = 0;
        if (!PutLineEnd(buffer, capacity, fill, crlf))
            return false;
    }
    if (fill >= capacity)
        return false;
    buffer[fill++] = c;
    return fill < capacity;
}

}  // namespace

int qeminfo_drain_chunk_plain(const char* chunk, int count, char* buffer, int capacity, int* fill, int* state,
                              int crlf)
{
    int f = *fill;
    int s = *state;
    int full = f >= capacity ? 1 : 0;
    for (int i = 0; i < count && !full; ++i)
        full = DrainByte(chunk[i], buffer, capacity, f, s, crlf) ? 0 : 1;
    *fill = f;
    *state = s;
    return full;
}

int qeminfo_drain_chunk(const char* chunk, int count, char* buffer, int capacity, int* fill, int* state, int crlf)
{
#if defined(__SSE2__)
    int f = *fill;
    int s = *state;
    if (f >= capacity)
        return 1;
    // Blocks of 16 bytes are stored whole; the fill advances only over the
    // bytes before the first CR or LF. Bytes stored past the final fill are
    // put back to zero at the end, so the buffer reads as the plain loop
    // leaves it.
    int written = f;
    const auto finish = [&](int full) {
        if (written > f)
            std::memset(buffer + f, 0, static_cast<std::size_t>(written - f));
        *fill = f;
        *state = s;
        return full;
    };
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    int i = 0;
    while (i < count) {
        if (s == 0 && i + 16 <= count && f + 16 <= capacity) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + i));
            const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + f), v);
            if (f + 16 > written)
                written = f + 16;
            if (mask == 0) {
                f += 16;
                i += 16;
                if (f >= capacity)
                    return finish(1);
                continue;
            }
            const int plain = __builtin_ctz(static_cast<unsigned>(mask));
            f += plain;
            i += plain;
        }
        // A CR or LF, a pending line end, or the tail: byte by byte until a
        // printable byte has cleared the state.
        if (!DrainByte(chunk[i++], buffer, capacity, f, s, crlf))
            return finish(1);
    }
    return finish(0);
#else
    return qeminfo_drain_chunk_plain(chunk, count, buffer, capacity, fill, state, crlf);
#endif
}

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
