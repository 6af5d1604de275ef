// Messages of the JPEG 2000 kit: the text sinks through which the kit
// reports errors and warnings, a lock-holding sink and a line formatter.
//
// An error message ends with flush(true) on the installed error sink; the
// sink is expected to throw (the kit throws the integer kdu_error_exception
// itself when the sink returns or when none is installed). A warning ends
// with flush(true) on the warning sink and the kit carries on.
#pragma once

#include <mutex>
#include <string>

// The value the kit's error path throws.
const int kdu_error_exception = 0x6b647545;

class kdu_message {
public:
    virtual ~kdu_message() = default;
    virtual void put_text(const char* text) = 0;
    // end_of_message: the message is complete.
    virtual void flush(bool end_of_message = false) {}
    // Called by the kit before the first text of a message.
    virtual void start_message() {}
};

// A sink whose messages do not interleave: the lock is taken by
// start_message and released by flush(true), or by the caller through
// release() when a derived flush throws.
class kdu_thread_safe_message : public kdu_message {
public:
    void start_message() override { mLock.lock(); }
    void flush(bool end_of_message = false) override
    {
        if (end_of_message)
            release();
    }

protected:
    void release() { mLock.unlock(); }

private:
    std::recursive_mutex mLock;
};

// Breaks the text into lines of at most line_length characters and passes
// them to its output; flush is passed on.
class kdu_message_formatter : public kdu_message {
public:
    kdu_message_formatter(kdu_message* output, int line_length = 79);
    void put_text(const char* text) override;
    void flush(bool end_of_message = false) override;
    void start_message() override;

private:
    kdu_message* mOutput;
    int mLineLength;
    std::string mLine;
};

// The sinks of the whole process; null drops the text.
void kdu_customize_errors(kdu_message* sink);
void kdu_customize_warnings(kdu_message* sink);

// Used by the kit: send a whole message to the error sink and throw
// kdu_error_exception; send a warning and return.
[[noreturn]] void kdu_raise_error(const std::string& text);
void kdu_raise_warning(const std::string& text);
