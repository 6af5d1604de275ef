// The tool context with its buffers, the formatted output buffer, message
// boxes, registry values, and the report file with its text mode.
#include "qeminfo/qeminfo_private.h"

#include "platform/os/HardwareRegistry.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The default presentation of a message box (QemInfoDialog.cpp).
void qeminfo_show_message_box_default(const char* caption, const char* text);

namespace {

// Guards gMessageBoxHook. It is held only while the hook is copied or replaced, not while the hook
// runs.
std::mutex gHookLock;
std::function<void(const char*, const char*)> gMessageBoxHook;

char* Allocate(std::int32_t capacity)
{
    // One byte more: a buffer filled to its capacity still ends in a NUL.
    return static_cast<char*>(std::calloc(static_cast<std::size_t>(capacity) + 1, 1));
}

}  // namespace

// --- report file -----------------------------------------------------------

qeminfo_report::~qeminfo_report()
{
    Close();
}

// Closes the file in use first, then starts with a cleared failure state. When the new file cannot
// be created mFile is null, so later Write and Printf calls do nothing.
bool qeminfo_report::Create(const char* path, Mode mode)
{
    Close();
    mFile = std::fopen(path, "wb");
    if (!mFile)
        return false;
    mOwned = true;
    mMode = mode;
    mLastWasCr = false;
    mFailed = false;
    mError = 0;
    return true;
}

// Borrows a file that the caller opened: with mOwned false, Close flushes it but leaves closing it
// to the caller.
void qeminfo_report::Attach(std::FILE* file, Mode mode)
{
    Close();
    mFile = file;
    mOwned = false;
    mMode = mode;
    mLastWasCr = false;
    mFailed = false;
    mError = 0;
}

// Keeps the errno of the first failure; later ones set no new value, so the original cause stays
// readable in mError.
void qeminfo_report::Failed()
{
    if (!mFailed)
        mError = errno;
    mFailed = true;
}

// In Binary mode the bytes go out unchanged. Otherwise an LF becomes CR LF unless a CR already
// stands before it: "a\nb" is written as a, CR, LF, b, while "a\r\n" stays as it is.
void qeminfo_report::Write(const char* data, std::size_t size)
{
    if (!mFile || size == 0)
        return;
    if (mMode == Binary) {
        if (std::fwrite(data, 1, size, mFile) != size)
            Failed();
        return;
    }
    const char* end = data + size;
    const char* p = data;
    while (p < end) {
        // The search is bounded by the size, so the data needs no closing NUL and may contain NUL
        // bytes.
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = lf ? lf : end;
        if (stop > p) {
            if (std::fwrite(p, 1, static_cast<std::size_t>(stop - p), mFile) != static_cast<std::size_t>(stop - p))
                Failed();
            // This is kept between calls: when one call ends in CR and the next begins with LF,
            // only the LF is written, not CR CR LF.
            mLastWasCr = stop[-1] == '\r';
        }
        if (!lf)
            break;
        static const char crlf[2] = {'\r', '\n'};
        if (mLastWasCr ? std::fputc('\n', mFile) == EOF : std::fwrite(crlf, 1, 2, mFile) != 2)
            Failed();
        mLastWasCr = false;
        p = lf + 1;
    }
}

void qeminfo_report::Puts(const char* text)
{
    Write(text, std::strlen(text));
}

void qeminfo_report::Printf(const char* format, ...)
{
    if (!mFile)
        return;
    char small[1024];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass over a long text needs its own copy.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        mFailed = true;
        return;
    }
    // n does not count the NUL: 1023 characters still fit into the small buffer, 1024 take the
    // second pass.
    if (static_cast<std::size_t>(n) < sizeof small) {
        Write(small, static_cast<std::size_t>(n));
    } else {
        std::string big(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, copy);
        Write(big.data(), static_cast<std::size_t>(n));
    }
    va_end(copy);
}

// Returns false if anything has failed since the file was created or attached, including the flush
// and close here. Without an open file it returns true, so a second call is harmless. mFailed and
// mError keep their values until the next Create or Attach.
bool qeminfo_report::Close()
{
    if (!mFile)
        return true;
    if (std::fflush(mFile) != 0)
        Failed();
    if (mOwned && std::fclose(mFile) != 0)
        Failed();
    const bool ok = !mFailed;
    mFile = nullptr;
    mOwned = false;
    return ok;
}

// --- context ------------------------------------------------------------------

int qeminfo_init(qeminfo_context* context)
{
    *context = qeminfo_context();
    // The assignment above forgets earlier pointers without freeing them, so a context already in
    // use has to go through qeminfo_exit first.
    context->output_capacity = QEMINFO_OUTPUT_CAPACITY;
    context->output = Allocate(context->output_capacity);
    // Buffers not reached yet are still null from the reset, so qeminfo_exit can clean up after a
    // failure at any of these steps.
    if (!context->output) {
        qeminfo_message_box("qeminfo", "malloc of cbbuffer failed");
        qeminfo_exit(context);
        return 0;
    }
    context->common_capacity = QEMINFO_COMMON_CAPACITY;
    context->common = Allocate(context->common_capacity);
    if (!context->common) {
        qeminfo_message_box("qeminfo", "malloc of commonbuffer failed");
        qeminfo_exit(context);
        return 0;
    }
    for (qeminfo_buffer& board : context->board) {
        board.capacity = QEMINFO_BOARD_CAPACITY;
        board.data = Allocate(board.capacity);
        if (!board.data) {
            qeminfo_message_box("qeminfo", "malloc of driverbuffer failed");
            qeminfo_exit(context);
            return 0;
        }
    }
    // calloc handed out zeroed buffers already.
    return 1;
}

// Frees the buffers and closes an open board. Pointers are set to null afterwards, so a repeated
// call has nothing left to free.
int qeminfo_exit(qeminfo_context* context)
{
    for (qeminfo_buffer& board : context->board) {
        std::free(board.data);
        board.data = nullptr;
        board.fill = 0;
    }
    std::free(context->common);
    context->common = nullptr;
    context->common_fill = 0;
    std::free(context->output);
    context->output = nullptr;
    context->output_fill = 0;
    qeminfo_close_card(context);
    return 1;
}

// The crlf choice made here stays in the context and governs the following qeminfo_printf calls
// until the next clear.
void qeminfo_clear_output(qeminfo_context* context, int crlf)
{
    context->output_fill = 0;
    context->crlf = crlf;
    if (context->output)
        std::memset(context->output, 0, static_cast<std::size_t>(context->output_capacity) + 1);
}

// Appends at output_fill and returns the fill afterwards. A return value equal to the earlier fill
// means that nothing was added, either because less than the reserve was left or because the text
// did not fit.
int qeminfo_printf(qeminfo_context* context, const char* format, ...)
{
    char* const out = context->output;
    const std::int32_t fill = context->output_fill;
    const std::int32_t capacity = context->output_capacity;
    if (!out || fill + QEMINFO_PRINTF_RESERVE >= capacity)
        return fill;
    // Room for the text, the CR that a trailing LF may gain, and the NUL.
    const std::size_t room = static_cast<std::size_t>(capacity - fill) + 1;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out + fill, room, format, args);
    va_end(args);
    const std::size_t extra = context->crlf ? 1 : 0;
    if (n < 0 || static_cast<std::size_t>(n) + extra >= room) {
        // A message that does not fit whole is dropped; the buffer stays as
        // it was, zero behind its fill.
        std::memset(out + fill, 0, room);
        return fill;
    }
    // Only a trailing LF is converted. With fill 10 and "ab\n", n is 3: index 12 becomes CR, 13
    // LF, 14 NUL, and the new fill is 14.
    std::int32_t end = fill + n;
    if (context->crlf && n > 0 && out[end - 1] == '\n') {
        out[end - 1] = '\r';
        out[end++] = '\n';
        out[end] = '\0';
    }
    context->output_fill = end;
    return end;
}

void qeminfo_set_message_box_hook(std::function<void(const char* caption, const char* text)> hook)
{
    std::lock_guard lock(gHookLock);
    gMessageBoxHook = std::move(hook);
}

void qeminfo_message_box(const char* caption, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer text at 255 characters and ends it.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QemCore::Log(QemCore::LogWarning, 0, QEMINFO_MODULE, (std::string(caption) + ": " + text).c_str(), __FILE__,
                 __LINE__, __func__);
    std::function<void(const char*, const char*)> hook;
    {
        // The hook is copied under the lock and called after its release, so it may itself set a
        // hook or show a message without a deadlock.
        std::lock_guard lock(gHookLock);
        hook = gMessageBoxHook;
    }
    if (hook)
        hook(caption, text);
    else
        qeminfo_show_message_box_default(caption, text);
}

// Leaves the buffer untouched when it returns false. A longer text is cut to fit: "abcdef" with
// size 4 gives "abc" and the NUL, still with result true.
bool qeminfo_read_registry_value(const qemos::HardwareRegistry& root, const char* subkey, const char* value,
                                 char* buffer, int size)
{
    if (!buffer || size <= 0)
        return false;
    std::string text;
    if (root.QueryText(subkey, value, text) != 0)
        return false;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return true;
}

void qeminfo_common_clear(qeminfo_context* context)
{
    context->common_fill = 0;
    if (context->common)
        std::memset(context->common, 0, static_cast<std::size_t>(context->common_capacity) + 1);
}

// Copies as much as fits and logs the rest as lost. With capacity 100, fill 98 and size 5, two
// bytes are copied, three are reported, and the NUL lands at index 100, the extra byte from
// Allocate.
void qeminfo_common_append(qeminfo_context* context, const char* data, int size)
{
    if (!context->common || size <= 0)
        return;
    const int room = context->common_capacity - context->common_fill;
    const int n = std::min(size, room);
    if (n < size)
        QEMINFO_LOG(QemCore::LogWarning, "the common text buffer is full; " + std::to_string(size - n) +
                                             " bytes are left out");
    if (n <= 0)
        return;
    std::memcpy(context->common + context->common_fill, data, static_cast<std::size_t>(n));
    context->common_fill += n;
    context->common[context->common_fill] = '\0';
}
