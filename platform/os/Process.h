// Starting programs where the Windows code calls ShellExecuteEx: posix_spawn
// with an argument vector, never a shell, so no text of the caller is ever
// read as shell syntax.
//
// Functions that can fail return 0 on success and an errno value otherwise.
#pragma once

#include <string>
#include <vector>

namespace qemos {

// Starts argv[0] with the arguments argv[1...] and the environment of this
// process. A program name without '/' is looked up in PATH. pid receives the
// child's process id. A program that cannot be executed fails here (the
// error of the exec), not later in the child.
int SpawnProcess(const std::vector<std::string>& argv, int& pid);

// Waits without time-out until the child ends (exit or signal).
int WaitProcess(int pid);

// Collects the child when it ends, on a thread of its own, so that a child
// nobody waits for leaves no zombie behind.
void ReapProcessLater(int pid);

// True when path names a regular file this process may execute.
bool IsExecutableFile(const std::string& path);

} // namespace qemos
