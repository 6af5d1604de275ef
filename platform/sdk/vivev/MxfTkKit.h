// Shared state of the kit layer's parts: the error list, the call trace and
// the test controls.
#pragma once

#include <string>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

// Adds an error (8-bit text) to the error handler and logs it.
void Error(int line, const char* entry, const char* text);
// Logs a reason at error level without adding it to the error handler:
// for what the file leaves out or replaces while the call itself succeeds.
void Warn(int line, const char* entry, const char* text);
// Records an entry call in the trace; false when the tests asked this call
// to fail (the error is then added and logged).
bool Enter(const char* entry);
// False while the tests refuse essence writes (counts one refusal).
bool WriteAllowed();
// Notes an essence write the file took (for the tests' write record).
void RecordWrite(const char* file, int stream, int size);
bool FlushForcedBusy();
// Whether the tests hold each file's first header back until the file has
// been given its application's identification or begins its close.
bool HeadersHeld();
// Whether P2 shots are written frame-wrapped, as the kit wrote them before
// (tests of the readers of such cards).
bool P2FrameWrapped();
// A flush thread has written a package, a file failed or stopped writing:
// the progress count grows and the writers waiting for room wake.
void NoteFlushProgress();
// Packages put into (count above 0) or taken off (below 0) a file's queue.
void PackagesQueued(int count);
void FileOpened();
void FileClosed();
bool Started();

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
