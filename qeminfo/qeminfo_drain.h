// The drain's line-end normalisation, shared by the plain loop and the
// vectorised forms. Everything here has internal linkage: the AVX2 file is
// compiled for AVX2, and none of its code may stand in for the code of the
// other files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// The vectorised drain with 64-byte AVX2 windows (QemInfoDrainAvx2.cpp);
// only for processors that have AVX2.
int qeminfo_drain_chunk_avx2(const char* chunk, int count, char* buffer, int capacity, int* fill, int* state,
                             int crlf);

namespace {

constexpr int kDrainStateCr = 1;
constexpr int kDrainStateLf = 2;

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
        state |= c == '\r' ? kDrainStateCr : kDrainStateLf;
        if (state == (kDrainStateCr | kDrainStateLf)) {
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

// The vectorised drain over windows of Window::kBytes bytes. Window::Copy
// stores a window whole at the output and answers the bit masks of its CR
// and of its LF bytes. A window whose line ends come out as they stand
// (CR LF pairs into CR LF, single LFs into LF) is taken whole; otherwise the
// fill advances only over the bytes before its first CR or LF. Bytes stored
// past the final fill are put back to zero at the end, so the buffer reads
// as the plain loop leaves it.
template <class Window>
inline int DrainWindows(const char* chunk, int count, char* buffer, int capacity, int* fill, int* state, int crlf)
{
    // Locals whose address never escapes, so that the byte stores into the
    // buffer cannot be taken to change them.
    int f = *fill;
    int s = *state;
    if (f >= capacity)
        return 1;
    constexpr int kWindow = Window::kBytes;
    constexpr std::uint64_t kLast = std::uint64_t(1) << (kWindow - 1);
    // The end of what the windows stored.
    int written = f;
    int full = 0;
    int i = 0;
    while (i < count) {
        if (s == 0) {
            // Windows while they come out unchanged; the distance between
            // input and output stays the same meanwhile. The last window
            // ends at the chunk's end or at the buffer's capacity.
            const int delta = f - i;
            const int stop = std::min(count, capacity - delta) - kWindow;
            std::uint64_t cr = 0;
            std::uint64_t lf = 0;
            bool changed = false;
            while (i <= stop) {
                Window::Copy(chunk + i, buffer + i + delta, cr, lf);
                // Unchanged: with CR LF line ends every CR is followed by an
                // LF and every LF follows a CR, none of them at the window's
                // end; with LF line ends there is no CR and no LF beside
                // another or at the window's end (a run becomes one).
                changed = crlf ? (cr & kLast) != 0 || lf != cr << 1
                               : cr != 0 || (lf & (lf >> 1)) != 0 || (lf & kLast) != 0;
                if (changed)
                    break;
                i += kWindow;
            }
            f = i + delta;
            if (!changed) {
                if (f > written)
                    written = f;
                if (f >= capacity) {
                    full = 1;
                    break;
                }
                if (i >= count)
                    break;
            } else {
                if (f + kWindow > written)
                    written = f + kWindow;
                const int plain = __builtin_ctzll(cr | lf);
                f += plain;
                i += plain;
                // The common line ends at once: a CR LF or LF CR pair, or a
                // lone CR or LF before a printable byte, is one line end with
                // nothing pending after it. Anything else (runs, a chunk's
                // last byte, a buffer near its end) goes byte by byte below.
                if (i + 1 < count && f + 2 <= capacity) {
                    const char c = chunk[i];
                    const char next = chunk[i + 1];
                    const bool pair = (c == '\r' && next == '\n') || (c == '\n' && next == '\r');
                    if (pair || (next != '\r' && next != '\n')) {
                        if (crlf)
                            buffer[f++] = '\r';
                        buffer[f++] = '\n';
                        i += pair ? 2 : 1;
                        if (f >= capacity) {
                            full = 1;
                            break;
                        }
                        continue;
                    }
                }
            }
        }
        // A CR or LF, a pending line end, or the tail: byte by byte until a
        // printable byte has cleared the state.
        if (!DrainByte(chunk[i++], buffer, capacity, f, s, crlf)) {
            full = 1;
            break;
        }
    }
    if (written > f)
        std::memset(buffer + f, 0, static_cast<std::size_t>(written - f));
    *fill = f;
    *state = s;
    return full;
}

}  // namespace
