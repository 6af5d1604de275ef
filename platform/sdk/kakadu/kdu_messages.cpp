#include "platform/sdk/kakadu/kdu_messages.h"

#include <atomic>

namespace {
std::atomic<kdu_message*> gErrorSink{nullptr};
std::atomic<kdu_message*> gWarningSink{nullptr};
}  // namespace

kdu_message_formatter::kdu_message_formatter(kdu_message* output, int line_length)
    : mOutput(output), mLineLength(line_length > 8 ? line_length : 8)
{
}

void kdu_message_formatter::start_message()
{
    // The output's lock (a thread-safe output holds one) guards the line
    // buffer too: it is taken before the buffer is touched.
    if (mOutput)
        mOutput->start_message();
    mLine.clear();
}

void kdu_message_formatter::put_text(const char* text)
{
    for (const char* c = text; c && *c; ++c) {
        if (*c == '\n' || static_cast<int>(mLine.size()) >= mLineLength) {
            mLine.push_back('\n');
            if (mOutput)
                mOutput->put_text(mLine.c_str());
            mLine.clear();
            if (*c == '\n')
                continue;
        }
        mLine.push_back(*c);
    }
}

void kdu_message_formatter::flush(bool end_of_message)
{
    if (!mLine.empty() && mOutput)
        mOutput->put_text(mLine.c_str());
    mLine.clear();
    if (mOutput)
        mOutput->flush(end_of_message);
}

void kdu_customize_errors(kdu_message* sink)
{
    gErrorSink.store(sink);
}

void kdu_customize_warnings(kdu_message* sink)
{
    gWarningSink.store(sink);
}

void kdu_raise_error(const std::string& text)
{
    if (kdu_message* sink = gErrorSink.load()) {
        sink->start_message();
        sink->put_text(text.c_str());
        sink->flush(true);
    }
    throw kdu_error_exception;
}

void kdu_raise_warning(const std::string& text)
{
    if (kdu_message* sink = gWarningSink.load()) {
        sink->start_message();
        sink->put_text(text.c_str());
        sink->flush(true);
    }
}
