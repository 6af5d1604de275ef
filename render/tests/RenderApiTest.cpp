// The C entry points of the render context: thread counts, callbacks,
// messages, memory and the numeric helpers.
#include "render/QemRenderContext.h"
#include "render/qemrender.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Passed as the user pointer when the callbacks below are registered, and cast back by them
// without a check. The context keeps its address, so a Recorder has to live as long as the
// callbacks are registered.
struct Recorder {
    std::vector<std::string> errors;
    std::vector<std::string> traces;
    std::vector<std::int64_t> mallocSizes;
    std::vector<std::string> mallocTags;
    std::vector<void*> freed;
    // Handed out by RecordMalloc whatever size was asked for, even 5000000000 bytes, so a test may
    // compare the address but must not write through it.
    char block[64];
};

int RecordError(void* user, const char* text)
{
    static_cast<Recorder*>(user)->errors.push_back(text);
    // Differs from the 22 of RecordTrace, so a test can tell from the return value of a message
    // call which of the two callbacks was reached.
    return 11;
}

int RecordTrace(void* user, const char* text)
{
    static_cast<Recorder*>(user)->traces.push_back(text);
    return 22;
}

// Gives out a non-null handle as well as the block, so a test can check that both come back to the
// caller unchanged. The tag must not be null, because it is stored as a std::string.
void* RecordMalloc(void* user, void** memory, void** handle, int64_t size, const char*, const char* tag)
{
    auto* r = static_cast<Recorder*>(user);
    r->mallocSizes.push_back(size);
    r->mallocTags.push_back(tag);
    *memory = r->block;
    *handle = r;
    return r->block;
}

void RecordFree(void* user, void* memory, void*)
{
    static_cast<Recorder*>(user)->freed.push_back(memory);
}

// The cast drops the signature, so the compiler cannot notice a function registered under a name
// that calls it with other arguments.
template <typename F>
qemrender_function Fn(F f)
{
    return reinterpret_cast<qemrender_function>(f);
}

QemRenderContext* Init(int threads, float fraction = 0.0f)
{
    QemRenderConfig config{threads, fraction, 0, nullptr};
    return qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
}

TEST(RenderContext, ThreadCountFromProcessors)
{
    // Expected counts for 8 processors. A negative count is added to 9: -1 gives 8, -2 gives 7,
    // and -20 stops at 1. A fraction of 0.5 or 0.1 lowers that further, while 2.0 and -1.0 leave
    // it alone. Counts of 0 and above ignore the fraction.
    struct Case {
        int threads;
        float fraction;
        int expected;
    } cases[] = {
        {-1, 0.0f, 8}, {-2, 0.0f, 7}, {-2, 0.5f, 4},  {-20, 0.0f, 1}, {-20, 0.5f, 1}, {-8, 0.0f, 1},
        {6, 0.5f, 6},  {0, 0.5f, 0},  {-1, 2.0f, 8},  {-2, 0.1f, 1},  {-3, -1.0f, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QemRenderThreadCount(c.threads, c.fraction, 8), c.expected)
            << "threads " << c.threads << " fraction " << c.fraction;

    // The count qemrender_init uses comes from the injected processor count.
    QemRenderSetProcessorCount(8);
    QemRenderContext* context = Init(-2, 0.5f);
    // Cleared before the first ASSERT, which would leave the test on failure and carry the
    // injected 8 into later tests.
    QemRenderSetProcessorCount(0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->ThreadCount(), 4);
    qemrender_close(context);

    context = Init(0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->ThreadCount(), 0);
    qemrender_close(context);
}

TEST(RenderContext, InitRefusesOtherVersionsAndNoConfig)
{
    // These calls yield no context and so no "error" callback to receive the refusals. They show
    // up in the log, and the capture has to exist before the calls.
    QemLog::Capture capture;
    QemRenderConfig config{1, 0.0f, 0, nullptr};
    EXPECT_EQ(qemrender_init(2, &config), nullptr);
    EXPECT_EQ(qemrender_init(4, &config), nullptr);
    EXPECT_EQ(qemrender_init(3, nullptr), nullptr);
    EXPECT_TRUE(capture.Has("qemrender_init - version 2 is not 3"));
    EXPECT_TRUE(capture.Has("qemrender_init - version 4 is not 3"));
    EXPECT_TRUE(capture.Has("qemrender_init - config == NULL"));
    qemrender_close(nullptr);  // ignored
}

TEST(RenderContext, CallbackNamesAreExact)
{
    QemRenderContext* context = Init(0);
    Recorder r;
    ASSERT_EQ(qemrender_set_callback(context, "error", Fn(RecordError), &r), 0);
    // A null function is accepted for a known name, so this loop tests the spelling of the names
    // without registering anything.
    for (const char* name : {"trace", "malloc", "free", "mallocgpu", "freegpu", "setevent", "resetevent"})
        EXPECT_EQ(qemrender_set_callback(context, name, nullptr, nullptr), 0) << name;
    for (const char* name : {"Error", "errors", "", "erro"})
        EXPECT_EQ(qemrender_set_callback(context, name, Fn(RecordTrace), &r), QEMRENDER_PARAMETER_ERROR) << name;
    // Nothing was stored under a wrong name: "error" still goes to RecordError.
    EXPECT_EQ(qemrender_message(context, "x"), 11);
    // The four refused names sent one message each to "error", and the "x" above is the fifth.
    ASSERT_EQ(r.errors.size(), 5u);
    EXPECT_EQ(r.errors[0], "qemrender_set_callback - unknown callback name \"Error\"\n");
    // A null function unregisters.
    qemrender_set_callback(context, "error", nullptr, nullptr);
    // 0 is what a message call returns when no callback is there to give a value.
    EXPECT_EQ(qemrender_message(context, "y"), 0);
    EXPECT_EQ(r.errors.size(), 5u);
    qemrender_close(context);
}

TEST(RenderContext, ErrorNames)
{
    const char* expected[] = {"Ok", "NotImplemented", "MallocError", "ParameterError", "InternalError", "InitFailed"};
    for (int code = 0; code < 6; ++code)
        EXPECT_STREQ(qemrender_error_name(code), expected[code]);
    EXPECT_STREQ(qemrender_error_name(6), "?");
    EXPECT_STREQ(qemrender_error_name(-1), "?");
}

TEST(RenderContext, MessagesAreCutAt1023Characters)
{
    QemRenderContext* context = Init(0);
    Recorder r;
    qemrender_set_callback(context, "error", Fn(RecordError), &r);
    qemrender_set_callback(context, "trace", Fn(RecordTrace), &r);

    const std::string longText(2000, 'x');
    // The full text would have 2003 characters: 2000 x, a dash, the 5 and the line end. The first
    // 1023 arrive, so the number and the line end are lost too.
    EXPECT_EQ(qemrender_message(context, "%s-%d\n", longText.c_str(), 5), 11);
    EXPECT_EQ(qemrender_trace(context, "trace %d\n", 7), 22);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], std::string(1023, 'x'));
    ASSERT_EQ(r.traces.size(), 1u);
    EXPECT_EQ(r.traces[0], "trace 7\n");

    // Without the callbacks the texts reach the installation log.
    qemrender_set_callback(context, "error", nullptr, nullptr);
    qemrender_set_callback(context, "trace", nullptr, nullptr);
    QemLog::Capture capture;
    // With no callback to answer, both calls return 0 instead of the 11 and 22 seen above.
    EXPECT_EQ(qemrender_message(context, "lost %s\n", "frame"), 0);
    EXPECT_EQ(qemrender_trace(context, "step %d\n", 3), 0);
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "lost frame\n");
    EXPECT_EQ(entries[0].level, 1);
    EXPECT_EQ(entries[0].module, "qemrender");
    EXPECT_EQ(entries[1].text, "step 3\n");
    qemrender_close(context);
}

TEST(RenderContext, SnprintfKeepsTheLastByte)
{
    char buffer[8];
    // The Z fill marks bytes that were never written, which a zeroed buffer could not show.
    std::memset(buffer, 'Z', sizeof(buffer));
    // The return value is the full length, 10, as with the standard snprintf. The text kept is one
    // character shorter than there: six letters, the terminator at index 6, and index 7 untouched.
    EXPECT_EQ(qemrender_snprintf(buffer, sizeof(buffer), "%s", "abcdefghij"), 10);
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(buffer[7], 'Z');

    std::memset(buffer, 'Z', sizeof(buffer));
    EXPECT_EQ(qemrender_snprintf(buffer, sizeof(buffer), "%d", 42), 2);
    EXPECT_STREQ(buffer, "42");
    EXPECT_EQ(buffer[7], 'Z');

    std::memset(buffer, 'Z', sizeof(buffer));
    // A size of 1 leaves no room once the last byte is kept back, so not even a terminator is
    // written and the buffer must not be read as a string.
    qemrender_snprintf(buffer, 1, "%s", "abc");
    EXPECT_EQ(buffer[0], 'Z');
}

TEST(RenderContext, LargeBlocksGoThroughMallocSmallOnesToTheAlignedHeap)
{
    QemRenderContext* context = Init(0);
    Recorder r;
    qemrender_set_callback(context, "malloc", Fn(RecordMalloc), &r);
    qemrender_set_callback(context, "free", Fn(RecordFree), &r);

    void* memory = nullptr;
    // Starts out non-null, so the null found after the call shows that qemrender_alloc cleared it.
    void* handle = &r;
    // 1048576 bytes, 1 MiB, is the largest size that stays on the heap although a "malloc"
    // callback is registered.
    void* p = qemrender_alloc(context, &memory, &handle, 1048576, "", "QemRenderScaler");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memory, p);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
    EXPECT_TRUE(r.mallocSizes.empty());
    static_cast<char*>(p)[1048575] = 1;  // the whole block is ours
    // The null handle marks a heap block, so the "free" callback is not asked.
    qemrender_free(context, p, handle);
    EXPECT_TRUE(r.freed.empty());

    // One byte over the limit goes to the callback, and the pointer, memory and handle it sets
    // reach the caller as they are.
    p = qemrender_alloc(context, &memory, &handle, 1048577, "", "QemRenderDebayer");
    EXPECT_EQ(p, r.block);
    EXPECT_EQ(memory, r.block);
    EXPECT_EQ(handle, &r);
    ASSERT_EQ(r.mallocSizes.size(), 1u);
    EXPECT_EQ(r.mallocSizes[0], 1048577);
    EXPECT_EQ(r.mallocTags[0], "QemRenderDebayer");
    // The handle has to be passed back with the block: being non-null, it sends the block to the
    // "free" callback.
    qemrender_free(context, p, handle);
    ASSERT_EQ(r.freed.size(), 1u);
    EXPECT_EQ(r.freed[0], r.block);

    // Sizes are 64-bit: a frame above 2 GiB reaches the callback whole.
    qemrender_alloc(context, &memory, &handle, 5000000000LL, "", "QemRenderScaler");
    ASSERT_EQ(r.mallocSizes.size(), 2u);
    // Cut to 32 bits, the size would arrive as 705032704.
    EXPECT_EQ(r.mallocSizes[1], 5000000000LL);
    qemrender_close(context);
}

TEST(RenderContext, AllocationFailuresAreReported)
{
    QemRenderContext* context = Init(0);
    Recorder r;
    qemrender_set_callback(context, "error", Fn(RecordError), &r);
    // Both start non-null to show that a failing call clears them and leaves no stale pointer
    // behind.
    void* memory = &r;
    void* handle = &r;
    EXPECT_EQ(qemrender_alloc(context, &memory, &handle, -1, "", "QemRenderScaler"), nullptr);
    EXPECT_EQ(memory, nullptr);
    EXPECT_EQ(handle, nullptr);
    // Without "malloc" a large block comes from the heap; one the heap
    // cannot give is reported.
    EXPECT_EQ(qemrender_alloc(context, &memory, &handle, INT64_MAX, "", "QemRenderWarper"), nullptr);
    ASSERT_EQ(r.errors.size(), 2u);
    EXPECT_EQ(r.errors[0], "qemrender_alloc - negative size -1 for QemRenderScaler\n");
    EXPECT_EQ(r.errors[1], "qemrender_alloc - 9223372036854775807 bytes for QemRenderWarper not allocated\n");
    // A block with a handle but no "free" callback is not handed to the heap.
    qemrender_free(context, r.block, &r);
    // The block is part of a stack object, which the heap could not free. The third message shows
    // that the call was refused.
    ASSERT_EQ(r.errors.size(), 3u);
    qemrender_close(context);
}

TEST(RenderNumeric, PolarAdd)
{
    // Angles are in degrees, and a result lies between -90 and 270. Adding 1@0 and 1@90 gives x =
    // 1 and y = 1, hence length 1.41421356 at 45. In the third case x is minutely negative and y
    // is -1, so the arctangent of y/x is about 90, and the 180 added for x < 0 makes 270.
    struct Case {
        double magnitude, angle, amount, amountAngle;
        double newMagnitude, newAngle;
    } cases[] = {
        {1, 0, 1, 90, 1.41421356, 45},       // x > 0
        {0, 0, 0, 0, 0, 90},                 // x = 0, y >= 0
        {0, 0, 1, -90, 1, 270},              // x a hair below 0 (pi = 3.1415926535898)
        {2, 180, 0, 0, 2, 180},              // x < 0
        {1, 135, 0, 0, 1, 135},              // x < 0, y > 0
        {1, 225, 0, 0, 1, 225},              // x < 0, y < 0: angles reach up to 270
        {1, -45, 1, 45, 1.41421356, 0},
    };
    for (const Case& c : cases) {
        double magnitude = c.magnitude;
        double angle = c.angle;
        const double result = qemrender_polar_add(&magnitude, &angle, c.amount, c.amountAngle);
        EXPECT_NEAR(magnitude, c.newMagnitude, 1e-8) << c.magnitude << "@" << c.angle;
        EXPECT_NEAR(angle, c.newAngle, 1e-9) << c.magnitude << "@" << c.angle;
        // The return value is the very number written back through the pointer, so it is compared
        // exactly.
        EXPECT_EQ(result, angle);
    }
}

TEST(RenderNumeric, GainOffsetCombine)
{
    // The stored pair is applied to the result of the given one: 2 * (3x + 4) + 1 = 6x + 9. By
    // that formula an unset gain of 0 would swallow the given pair and leave 0 and 5, which is why
    // it is a case of its own.
    struct Case {
        double gain, offset, newGain, newOffset;
        double expectedGain, expectedOffset;
    } cases[] = {
        {0, 5, 3, 4, 3, 4},      // an unset gain takes the given pair
        {2, 1, 3, 4, 6, 9},      // the given pair first, the stored one second
        {-1, 0.5, 2, -1, -2, 1.5},
        {1, 0, 0, 7, 0, 7},      // a given gain of 0 leaves the pair unset again
    };
    for (const Case& c : cases) {
        double gain = c.gain;
        double offset = c.offset;
        qemrender_gain_offset_combine(&gain, &offset, c.newGain, c.newOffset);
        // Exact comparison works because these inputs and results have exact binary forms.
        EXPECT_EQ(gain, c.expectedGain);
        EXPECT_EQ(offset, c.expectedOffset);
    }
}

}  // namespace
