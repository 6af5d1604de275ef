// A program that writes a ring log the way an installation program does,
// for the test that reads a log while it is written: it creates the log
// named by its first argument (buffer bytes in the second), says "ready" on
// standard output, and appends records ("record N", loads, queue depths and
// debug lines in turn) until its standard input ends.
#include "platform/qemlog/RingLog.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    QemLog::RingLog log;
    if (!log.Create(argv[1], static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10))))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    static const std::uint32_t types[] = {QemLog::RingLoad, QemLog::RingQueueDepth, QemLog::RingDebug,
                                          QemLog::RingSave};
    for (std::uint64_t n = 1;; ++n) {
        if (n % 256 == 0) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            char byte;
            if (poll(&input, 1, 0) > 0 && read(STDIN_FILENO, &byte, 1) <= 0)
                break;
        }
        const std::uint64_t end = QemLog::RingLog::Counter();
        const std::string text = "record " + std::to_string(n) + std::string(n % 37, '.');
        log.Append(types[n % 4], end - 5000000, end, n % 4 == 1 ? 0x00030201 : 8294400, text.c_str(),
                   static_cast<std::uint32_t>(n % 3));
    }
    return 0;
}
