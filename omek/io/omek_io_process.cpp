// Child processes of the clip base class: an outside program run with its
// standard output collected into a buffer (the log-gathering tool, the LUT
// decrypt program). The program starts from an argument vector, never
// through a shell, and is always waited for. The decrypt program is run by
// the LUT loaders (omek/pixel/OmekLut.h), which hand it the key through its
// input.
#include "omek/io/OmekIoLog.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/OmekLut.h"
#include "platform/os/Process.h"
#include "qemcore/vastrelon/CommandLine.h"

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Reads the child's output until it closes it or the buffer is full; length
// counts the stored bytes and the NUL behind them.
bool ReadFromPipe(int& length, int size, char* buffer, int fd)
{
    length = 0;
    if (size < 2) {
        OMEK_IO_ERROR("ReadFromPipe - buffer overflow");
        if (size > 0)
            buffer[0] = '\0';
        length = size > 0 ? 1 : 0;
        return false;
    }
    while (size - length > 1) {
        const long n = qemos::ReadPipe(fd, buffer + length, static_cast<std::size_t>(size - length - 1));
        if (n > 0) {
            length += static_cast<int>(n);
            continue;
        }
        buffer[length++] = '\0';
        if (n == 0)
            return true;
        GlobalOmekLog.LogLastError("read()");
        OMEK_IO_ERROR("ReadFromPipe - ReadFile() failed");
        return false;
    }
    OMEK_IO_ERROR("ReadFromPipe - buffer overflow");
    buffer[length++] = '\0';
    return false;
}

// Starts the program with its standard output and input on the given
// descriptors; pid receives the child.
bool CreateChildProcess(const char* program, const char* arguments, const char* fileArgument, int output, int input,
                        int& pid)
{
    pid = -1;
    if (!program || !*program || *program == ' ') {
        OMEK_IO_ERROR("CreateChildProcess - invalid parameter");
        return false;
    }
    std::vector<std::string> argv;
    argv.emplace_back(program);
    if (arguments) {
        // The argument text keeps its command-line form (quotes group,
        // blanks separate), which is the outside program's interface.
        for (std::string& argument : vastrelon::detail::SplitCommandArguments(arguments))
            argv.push_back(std::move(argument));
    }
    if (fileArgument)
        argv.emplace_back(fileArgument);
    const int error = qemos::SpawnProcessRedirected(program, argv, input, output, pid);
    if (error != 0) {
        errno = error;
        GlobalOmekLog.LogLastError("posix_spawn()", program);
        GlobalOmekLog.Log(OmekLogError, error, OMEK_IO_SOURCE "CreateProcess() failed! GetLastError():");
        return false;
    }
    return true;
}

void ClosePipeEnd(int& fd, const char* failure)
{
    if (fd < 0)
        return;
    if (qemos::ClosePipe(fd) != 0)
        GlobalOmekLog.Log(OmekLogError, __LINE__, failure);
    fd = -1;
}

}  // namespace

bool OmekIo::CatchOutput(char* buffer, int size, int& length, const char* program, const char* arguments,
                         const char* fileArgument)
{
    length = 0;
    if (!buffer || size <= 1023 || !program) {
        OMEK_IO_ERROR("OmekIo::CatchOutput - invalid parameter(s)");
        return false;
    }
    int outRead = -1, outWrite = -1, inRead = -1, inWrite = -1;
    if (qemos::CreatePipe(outRead, outWrite) != 0) {
        GlobalOmekLog.LogLastError("pipe2()");
        OMEK_IO_ERROR("OmekIo::CatchOutput - CreatePipe() for output failed");
        return false;
    }
    if (qemos::CreatePipe(inRead, inWrite) != 0) {
        GlobalOmekLog.LogLastError("pipe2()");
        OMEK_IO_ERROR("OmekIo::CatchOutput - CreatePipe() for input failed");
        qemos::ClosePipe(outRead);
        qemos::ClosePipe(outWrite);
        return false;
    }
    int pid = -1;
    const bool started = CreateChildProcess(program, arguments, fileArgument, outWrite, inRead, pid);
    // Nothing is written to the child: its input reaches end of file once
    // this process has closed both ends of the input pipe.
    ClosePipeEnd(inRead, OMEK_IO_SOURCE "OmekIo::CatchOutput - CloseHandle() IN_Rd failed");
    ClosePipeEnd(inWrite, OMEK_IO_SOURCE "OmekIo::CatchOutput - CloseHandle() IN_Wr failed");
    ClosePipeEnd(outWrite, OMEK_IO_SOURCE "OmekIo::CatchOutput - CloseHandle() OUT_Wr failed");
    if (started)
        ReadFromPipe(length, size, buffer, outRead);
    // Closed before the wait: a child that still writes after the buffer
    // filled up gets a broken pipe instead of blocking for ever.
    ClosePipeEnd(outRead, OMEK_IO_SOURCE "OmekIo::CatchOutput - CloseHandle() OUT_Rd failed");
    if (started) {
        const int error = qemos::WaitProcess(pid);
        if (error != 0) {
            errno = error;
            GlobalOmekLog.LogLastError("waitpid()");
        }
    }
    return started;
}

void OmekIo::SetDecryptProgram(const std::string& path)
{
    OmekEffectFiles::SetDecryptProgram(path);
}

std::string OmekIo::GetDecryptProgram()
{
    return OmekEffectFiles::GetDecryptProgram();
}

bool OmekIo::DecryptDes(char* buffer, int size, int& length, const char* key, const char* path)
{
    return OmekEffectFiles::Decrypt(buffer, size, length, key, path);
}
