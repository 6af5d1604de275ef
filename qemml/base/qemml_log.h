// The library log of qemml: four functions, one per severity. Each formats
// its prefix and the message into one 1024-byte buffer (a longer message is
// cut) and hands it to the host's log callback of the path. Without a path
// or a callback, warnings, errors and fatal errors go to the standard error
// stream and information lines are dropped. Warnings and errors also reach
// the installation log (QemCore::Log, module "qemml").
//
// | function          | prefix              | callback level | without a callback    |
// |-------------------|---------------------|----------------|-----------------------|
// | qemml_log         | "QEMML:"            | 3              | nothing               |
// | qemml_log_warning | "QEMML-Warning:"    | 2              | stderr "\nWarning:%s\n" |
// | qemml_log_error   | "QEMML-Error:"      | 1              | stderr "\nError:%s\n"   |
// | qemml_log_fatal   | "QEMML-FatalError:" | 1              | stderr "\nError:%s\n"   |
//
// Callable from every thread at once; the host callback must accept
// concurrent calls.
#pragma once

struct qemml_path;

constexpr int QEMML_LOG_BUFFER = 1024;

void qemml_log(qemml_path* path, const char* format, ...) __attribute__((format(printf, 2, 3)));
void qemml_log_warning(qemml_path* path, const char* format, ...) __attribute__((format(printf, 2, 3)));
void qemml_log_error(qemml_path* path, const char* format, ...) __attribute__((format(printf, 2, 3)));
void qemml_log_fatal(qemml_path* path, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The "error" and "trace" callbacks that a path registers with its render
// library context: user is the path.
void qemml_log_error_text(void* user, const char* text);
void qemml_log_text(void* user, const char* text);

// A state that cannot occur: logged through qemml_log_error as
// "Program Error <file>:<line>", file being the library source name
// ("qemml_sv", "qemml_driverio", ...).
#define QEMML_PROGRAM_ERROR(path, file) qemml_log_error((path), "Program Error %s:%d\n", (file), __LINE__)
