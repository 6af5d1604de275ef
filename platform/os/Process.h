// Starting programs where the Windows code calls ShellExecuteEx: posix_spawn
// with an argument vector, never a shell, so no text of the caller is ever
// read as shell syntax.
//
// Functions that can fail return 0 on success and an errno value otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qemos {

// Starts argv[0] with the arguments argv[1...] and the environment of this
// process. A program name without '/' is looked up in PATH. pid receives the
// child's process id. A program that cannot be executed fails here (the
// error of the exec), not later in the child.
int SpawnProcess(const std::vector<std::string>& argv, int& pid);

// Starts the program at path as it is (no PATH search: a path without '/'
// names a file in the current folder) with the arguments argv (argv[0] is
// the name the child sees), its standard input and output on the given
// descriptors and its standard error shared with this process. No shell and
// no other descriptor of this process reaches the child. pid receives the
// child's process id; a program that cannot be executed fails here.
int SpawnProcessRedirected(const std::string& path, const std::vector<std::string>& argv, int stdinFd,
                           int stdoutFd, int& pid);

// An anonymous pipe whose two ends are not inherited by children (a spawn
// with redirection hands the child its own copy of the end it needs).
int CreatePipe(int& readFd, int& writeFd);
// One read() from a pipe, repeated while interrupted: the byte count, 0 at
// the end of the data, -1 on error (errno set).
long ReadPipe(int fd, void* buffer, std::size_t size);
// Writes all size bytes to a pipe: 0, or the errno value (EPIPE when the
// reader has closed its end; the process gets no SIGPIPE).
int WritePipe(int fd, const void* data, std::size_t size);
// close(); 0 or the errno value.
int ClosePipe(int fd);

// Waits without time-out until the child ends (exit or signal).
int WaitProcess(int pid);

// Collects the child when it ends, on a thread of its own, so that a child
// nobody waits for leaves no zombie behind.
void ReapProcessLater(int pid);

// A descriptor that becomes readable when the child ends (a pidfd), for
// event loops that wait on descriptors instead of on the child; close it
// with ClosePipe. The child is still to be collected (TryWaitProcess).
int WatchProcess(int pid, int& fd);
// Collects the child when it has ended, without waiting: ended tells
// whether it had; exitCode is then its exit status, or 128 + the signal
// that ended it.
int TryWaitProcess(int pid, bool& ended, int& exitCode);

// Starts the program at path as it is (no PATH search), with the arguments
// argv (argv[0] is the name the child sees) and this process's environment
// plus the entries of extraEnv ("NAME=value"; they replace variables of the
// same name for the child only: this process's environment is not changed).
// No descriptor of this process that is close-on-exec reaches the child.
int SpawnProcessWithEnv(const std::string& path, const std::vector<std::string>& argv,
                        const std::vector<std::string>& extraEnv, int& pid);

// Sends SIGKILL to the child and waits up to milliseconds for it to end:
// 0 when it ended, ETIMEDOUT when it did not, or the errno value of kill or
// waitpid (ECHILD: it was collected already).
int TerminateProcess(int pid, int milliseconds);

// True when path names a regular file this process may execute.
bool IsExecutableFile(const std::string& path);

} // namespace qemos
