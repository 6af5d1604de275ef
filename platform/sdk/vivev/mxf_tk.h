// The VIVEv MXF kit layer: process-wide library start and end, and the
// error handler that gathers the kit's errors (code and UTF-16 text) until
// it is reset. The kit's file interfaces are not here yet.
//
// Test controls (namespace opencube::mxf_tk_2_7::test) make the library
// start fail, add errors and count the calls, so that callers' failure paths
// can be driven.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace opencube {
namespace mxf_tk_2_7 {

// A list of errors: Restart, then Next until it answers false.
class I_mxf_error_list {
public:
    virtual ~I_mxf_error_list() = default;
    virtual void Restart() = 0;
    // The next entry; text is null for an entry without text.
    virtual bool Next(int* code, const char16_t** text) = 0;
    virtual void Release() = 0;
};

class I_mxf_error_handler {
public:
    virtual ~I_mxf_error_handler() = default;
    virtual bool HasErrors() const = 0;
    // A snapshot of the pending errors; null when it cannot be made.
    virtual I_mxf_error_list* GetErrorList() = 0;
    virtual void Reset() = 0;
};

// Starts the kit with the program folder (UTF-8). True on success; a second
// start while started succeeds.
bool InitMXF_TK2(const char* programFolder);
// The process-wide error handler (also before the start).
bool GetMxfErrorHandlerInterface(I_mxf_error_handler** handler);
// Ends the kit; false when it was not started.
bool CloseMXF_TK();

// Copy exactly count characters, 8-bit to 16-bit (mxfunc28) and 16-bit to
// 8-bit (mxfunc29, characters above 0xFF become '?'). No terminator is
// written. False for a null pointer or a negative count.
bool mxfunc28(char16_t* destination, const char* source, int count);
bool mxfunc29(char* destination, const char16_t* source, int count);

namespace test {
// The next starts fail (with an error added to the handler) while set.
void SetRefuseInit(bool refuse);
// Ends of the kit fail while set.
void SetRefuseClose(bool refuse);
// Adds an error to the handler.
void AddError(int code, const std::u16string& text);
// Calls of InitMXF_TK2 and CloseMXF_TK since the last ResetCounters.
int InitCalls();
int CloseCalls();
bool IsStarted();
// Back to a stopped kit without errors, refusals or counts.
void Reset();
}  // namespace test

}  // namespace mxf_tk_2_7
}  // namespace opencube
