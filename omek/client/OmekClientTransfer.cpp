// Bulk data of the engine client: the data buffer shared with the engine,
// chunk reads of a file the engine holds open, log gathering on top of them,
// and the transwrapping commands.
//
// The data buffer is named shared memory when client and engine run on one
// machine (the engine maps the same pages and puts each chunk there) and
// private memory otherwise (each chunk then travels as one message).
#include "omek/client/OmekClient.h"

#include "platform/os/ProcessId.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"
#include "qemcore/vastrelon/File.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#define CLIENT_PATH "vrel/omek/omek_client: "

namespace {

const int kShareGranule = 65536;
const int kLocalChunk = 16 << 20;
const int kRemoteChunk = 1 << 20;

// The job counters of the two transwrapping starts, one each for the
// process.
std::atomic<std::int32_t> gSingleTransWrapTag{0};
std::atomic<std::int32_t> gListTransWrapTag{0};

void LogSystemCall(int line, const char* call)
{
    GlobalOmekLog.LogLastError(call);
    GlobalOmekLog.Logf(OmekLogError, line, CLIENT_PATH "OmekClient::Share - %s failed", call);
}

}  // namespace

// --- Data buffer --------------------------------------------------------------------

bool OmekClient::Share(char*& buffer, int& allocated, int size)
{
    Cycle cycle(*this, "Share");
    if (!IsValid()) {
        LogCondition(__LINE__, "Share", "!IsValid()");
        buffer = nullptr;
        allocated = 0;
        return cycle.Finish(false);
    }
    if (mpShareBuffer && mShareSize >= size) {
        buffer = mpShareBuffer;
        allocated = mShareSize;
        return cycle.Finish(true);
    }
    const bool local = IsLocal();
    if (mpShareBuffer) {
        if (local) {
            char line[512];
            const int n = std::snprintf(line, sizeof line, "#COMMAND=share %d \"%s\"\n", 0, mShareName);
            if (!SendCommand(line, n))
                LogCondition(__LINE__, "Share", "Aloha() failed");
        }
        Free();
    }
    if (size <= 0 || size > INT32_MAX - kShareGranule) {
        LogCondition(__LINE__, "Share", "invalid size");
        buffer = nullptr;
        allocated = 0;
        return cycle.Finish(false);
    }
    const int bytes = (size + kShareGranule - 1) / kShareGranule * kShareGranule;

    if (local) {
        std::snprintf(mShareName, sizeof mShareName, "OMEK_SHM_Map_%d_%p", qemos::CurrentProcessId(),
                      static_cast<void*>(this));
        const std::string object = qemos::SharedMemoryObjectName(mShareName);
        const char* failedCall = "";
        qemos::ShmStatus status =
            qemos::CreateSharedMemory(object, static_cast<std::uint64_t>(bytes), true, mShareMapping, failedCall);
        if (status == qemos::ShmStatus::Exists &&
            qemos::RemoveStaleSharedMemory(object, failedCall) == qemos::ShmStatus::Ok)
            status = qemos::CreateSharedMemory(object, static_cast<std::uint64_t>(bytes), true, mShareMapping,
                                               failedCall);
        if (status != qemos::ShmStatus::Ok) {
            if (status == qemos::ShmStatus::Failed)
                LogSystemCall(__LINE__, failedCall);
            LogCondition(__LINE__, "Share", "CreateFileMappingW() failed");
            mShareName[0] = '\0';
            mShareMapping = qemos::SharedMemoryObject();
        } else if (void* view = qemos::MapSharedMemory(mShareMapping.fd, static_cast<std::size_t>(bytes))) {
            mpShareBuffer = static_cast<char*>(view);
            mShareSize = bytes;
        } else {
            LogSystemCall(__LINE__, "mmap()");
            LogCondition(__LINE__, "Share", "MapViewOfFile() failed");
            qemos::RemoveSharedMemoryName(object, mShareMapping.fd);
            qemos::CloseSharedMemory(mShareMapping);
            mShareMapping = qemos::SharedMemoryObject();
            mShareName[0] = '\0';
        }
    } else {
        mShareName[0] = '\0';
        if (void* memory = qemos::AllocatePrivateMemory(static_cast<std::size_t>(bytes))) {
            mpShareBuffer = static_cast<char*>(memory);
            mShareSize = bytes;
        } else {
            LogSystemCall(__LINE__, "mmap()");
            LogCondition(__LINE__, "Share", "VirtualAlloc() failed");
        }
    }

    if (mpShareBuffer) {
        char line[512];
        const int n = std::snprintf(line, sizeof line, "#COMMAND=share %d \"%s\"\n", mShareSize, mShareName);
        bool refused = false;
        if (!Write(line, n)) {
            LogCondition(__LINE__, "Share", "Write() failed");
            refused = true;
        } else if (!Prompt(nullptr)) {
            // The engine that did not take the buffer would not put data
            // there: a transfer through it would read nothing.
            LogCondition(__LINE__, "Share", "the engine refused the data buffer");
            refused = true;
        }
        if (refused)
            Free();
    } else {
        mShareSize = 0;
    }
    buffer = mpShareBuffer;
    allocated = mShareSize;
    return cycle.Finish(mpShareBuffer != nullptr);
}

bool OmekClient::Free()
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    bool result = true;
    if (mpShareBuffer) {
        if (!qemos::UnmapMemory(mpShareBuffer, static_cast<std::size_t>(mShareSize))) {
            GlobalOmekLog.LogLastError("munmap()");
            LogCondition(__LINE__, "Free", mShareMapping.fd >= 0 ? "UnmapViewOfFile() failed" : "VirtualFree() failed");
            result = false;
        }
        if (mShareMapping.fd >= 0) {
            qemos::RemoveSharedMemoryName(qemos::SharedMemoryObjectName(mShareName), mShareMapping.fd);
            if (!qemos::CloseSharedMemory(mShareMapping)) {
                GlobalOmekLog.LogLastError("close()");
                LogCondition(__LINE__, "Free", "CloseHandle() failed");
                result = false;
            }
        }
    }
    mShareName[0] = '\0';
    mpShareBuffer = nullptr;
    mShareSize = 0;
    mShareMapping = qemos::SharedMemoryObject();
    return result;
}

bool OmekClient::InitializeDataTransfer(char*& buffer, int& allocated, int& chunkSize)
{
    buffer = nullptr;
    allocated = 0;
    chunkSize = 0;
    const int size = IsLocal() ? kLocalChunk : kRemoteChunk;
    char* shared = nullptr;
    int sharedSize = 0;
    if (!Share(shared, sharedSize, size)) {
        LogCondition(__LINE__, "InitializeDataTransfer", "Share() failed!");
        return false;
    }
    if (!shared || sharedSize < size) {
        LogCondition(__LINE__, "InitializeDataTransfer", "!p_buffer || allocated < size");
        return false;
    }
    buffer = shared;
    allocated = sharedSize;
    chunkSize = size;
    return true;
}

// --- File transfer --------------------------------------------------------------------

bool OmekClient::FileRead(int& filled, char* buffer, int allocated, std::int64_t position, int length)
{
    filled = 0;
    if (!buffer || allocated <= 0) {
        LogCondition(__LINE__, "FileRead", "!pBuffer || allocated <= 0");
        return false;
    }
    if (allocated < length) {
        LogCondition(__LINE__, "FileRead", "allocated < len");
        return false;
    }
    char line[2048];
    const int n =
        std::snprintf(line, sizeof line, "#COMMAND=server fread.pos=%" PRId64 ",fread.len=%d", position, length);
    Cycle cycle(*this, "FileRead");
    if (!Write(line, n)) {
        LogCondition(__LINE__, "FileRead", "Write() failed!");
        return cycle.Finish(false);
    }
    int got = 0;
    if (!Read(line, sizeof line - 1, got)) {
        LogCondition(__LINE__, "FileRead", "Read() failed!");
        // A line too long for the buffer was dropped whole: the prompt
        // behind it is read, so that the next request gets its own reply.
        if (got == 0 && IsValid())
            Prompt(nullptr);
        return cycle.Finish(false);
    }
    if (got <= 0 || got >= static_cast<int>(sizeof line)) {
        LogCondition(__LINE__, "FileRead", "filled <= 0 || filled >= sizeof( line )");
        if (got == 0)
            Prompt(nullptr);
        return cycle.Finish(false);
    }
    line[got] = '\0';
    // The prompt may stand at the end of the first line of the answer.
    int textLength = got;
    while (textLength > 0 && (line[textLength - 1] == '\r' || line[textLength - 1] == '\n'))
        --textLength;
    bool ended = false;
    bool ready = false;
    if (textLength >= 7 && std::memcmp(line + textLength - 7, "@READY@", 7) == 0) {
        ended = ready = true;
    } else if (textLength >= 5 && std::memcmp(line + textLength - 5, "@BYE@", 5) == 0) {
        ended = true;
    }

    bool failed = false;
    int chunk = 0;
    if (std::strncmp(line, "@ERROR@", 7) == 0) {
        LogCondition(__LINE__, "FileRead", "server said error!");
        failed = true;
    } else if (std::sscanf(line, "%d", &chunk) != 1 || chunk <= 0 || chunk > length) {
        LogCondition(__LINE__, "FileRead",
                     "1 != sscanf( line, \"%d\", &chunk_size ) || chunk_size <= 0 || chunk_size > len");
        failed = true;
    } else if (IsLocal()) {
        // The engine has put the chunk into the shared buffer.
        if (!mpShareBuffer || chunk > mShareSize) {
            LogCondition(__LINE__, "FileRead", "no shared data buffer for the chunk");
            failed = true;
        } else if (buffer != mpShareBuffer) {
            if (allocated < chunk) {
                LogCondition(__LINE__, "FileRead", "allocated < filled");
                failed = true;
            } else {
                std::memcpy(buffer, mpShareBuffer, static_cast<size_t>(chunk));
            }
        }
    } else {
        int data = 0;
        const bool read = Read(buffer, allocated, data);
        if (!read || data != chunk) {
            LogCondition(__LINE__, "FileRead", read ? "filled <= 0 || filled > allocated" : "Read() failed!");
            // The connection is out of step with the engine and cannot be
            // used again.
            DeleteTransport();
            return cycle.Finish(false);
        }
    }
    if (!failed)
        filled = chunk;
    bool notReady = !ready;
    const bool prompt = ended || Prompt(&notReady);
    return cycle.Finish(prompt && !notReady && !failed);
}

bool OmekClient::GatherLogs(const char* fileName, OmekGatherLogsCallback callback, void* context)
{
    if (!fileName || !*fileName) {
        LogCondition(__LINE__, "GatherLogs", "!pFilename || !*pFilename");
        return false;
    }
    vastrelon::File file(fileName);
    if (!file.Open(vastrelon::FileWrite | vastrelon::FileCreate | vastrelon::FileCreateAlways |
                   vastrelon::FileSequential)) {
        char text[4096];
        std::snprintf(text, sizeof text, "OmekClient::GatherLogs(): open file for writing failed \"%s\"", fileName);
        GlobalOmekLog.Log(OmekLogError, __LINE__, text);
        return false;
    }
    const auto discard = [&] {
        file.Close();
        if (!file.Delete())
            LogCondition(__LINE__, "GatherLogs", "file.del() failed!");
    };

    Cycle cycle(*this, "GatherLogs");
    char* buffer = nullptr;
    int allocated = 0;
    int chunk = 0;
    if (!InitializeDataTransfer(buffer, allocated, chunk)) {
        LogCondition(__LINE__, "GatherLogs", "InitializeDataTransfer() failed!");
        discard();
        return cycle.Finish(false);
    }
    if (!buffer || allocated < chunk || chunk <= 0) {
        LogCondition(__LINE__, "GatherLogs", "!p_buffer || allocated < chunk_szie || chunk_size <= 0");
        discard();
        return cycle.Finish(false);
    }
    static const char kGather[] = "#COMMAND=server gatherlogs=1";
    if (!Write(kGather, sizeof kGather - 1)) {
        LogCondition(__LINE__, "GatherLogs", "Write() failed!");
        discard();
        return cycle.Finish(false);
    }
    std::int64_t fileSize = -1;
    bool error = false;
    {
        char line[4095];
        bool more = true;
        while (more) {
            int length = 0;
            if (!GetResponse(line, sizeof line, length, more, error)) {
                LogCondition(__LINE__, "GatherLogs", "GetResponse() failed!");
                SkipResponse(line, sizeof line, more, error);
                error = true;
                break;
            }
            if (length > 17 && !error && std::strncmp(line, "server.gatherlogs", 17) == 0)
                OmekOption("filesize", fileSize, line + 18);
        }
    }
    if (error || fileSize <= 0) {
        LogCondition(__LINE__, "GatherLogs", "error || file_size <= 0");
        discard();
        return cycle.Finish(false);
    }

    bool failed = false;
    for (std::int64_t position = 0; position < fileSize;) {
        int filled = 0;
        if (!FileRead(filled, buffer, allocated, position, chunk) || filled <= 0) {
            LogCondition(__LINE__, "GatherLogs", "FileRead() failed!");
            failed = true;
            break;
        }
        if (file.Write(buffer, static_cast<std::uint32_t>(filled)) != static_cast<std::uint32_t>(filled)) {
            LogCondition(__LINE__, "GatherLogs", "error during writing zip file!");
            failed = true;
            break;
        }
        if (callback && !callback(context, fileSize, filled)) {
            LogCondition(__LINE__, "GatherLogs", "caller wants stop file transfer.");
            failed = true;
            break;
        }
        position += filled;
    }
    if (failed)
        discard();
    else
        file.Close();
    // The engine keeps the archive open until it is told: it is told after a
    // failed transfer too.
    static const char kClose[] = "#COMMAND=server fclose=1";
    if (!SendCommand(kClose, sizeof kClose - 1))
        LogCondition(__LINE__, "GatherLogs", "FileClose() failed! lost contact!");
    return cycle.Finish(!failed);
}

// --- Transwrapping ---------------------------------------------------------------------

bool OmekClient::StartTransWrapping(std::int32_t& tag, const char* input, const char* inputOptions,
                                    const char* output, const char* outputOptions, std::int32_t fps,
                                    std::int64_t bps)
{
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        tag = ++gSingleTransWrapTag;
    }
    char head[256];
    std::snprintf(head, sizeof head, "#COMMAND=transwrap start=1,tag=%d,fps=%d,bps=%" PRId64, tag, fps, bps);
    std::string request = head;
    const struct {
        const char* key;
        const char* text;
    } parts[] = {{",input=", input}, {",input_option=", inputOptions}, {",output=", output},
                 {",output_option=", outputOptions}};
    for (const auto& part : parts) {
        std::string escaped;
        const char* text = part.text ? part.text : "";
        if (!QemCore::ToTrigraph(escaped, text, std::strlen(text))) {
            LogCondition(__LINE__, "StartTransWrapping", "QemCore::ToTrigraph() failed");
            return false;
        }
        request += part.key;
        request += escaped;
    }
    return SendCommand(request.c_str(), static_cast<int>(request.size()));
}

bool OmekClient::StartTransWrapping(std::int32_t& tag, const std::vector<std::string>& inputs,
                                    const std::vector<std::string>& inputOptions, const std::string& output,
                                    const std::string& outputOptions, std::int32_t fps, std::int64_t bps)
{
    if (inputs.size() != inputOptions.size()) {
        LogCondition(__LINE__, "StartTransWrapping", "rInput.size() != rInputOption.size()");
        return false;
    }
    if (inputs.size() == 1)
        return StartTransWrapping(tag, inputs[0].c_str(), inputOptions[0].c_str(), output.c_str(),
                                  outputOptions.c_str(), fps, bps);
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        tag = ++gListTransWrapTag;
    }
    char head[256];
    std::snprintf(head, sizeof head, "#COMMAND=transwrap start=1,tag=%d,fps=%d,bps=%" PRId64, tag, fps, bps);
    std::string request = head;
    std::vector<std::string> items;
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string escaped;
        if (!QemCore::ToTrigraph(escaped, inputs[i])) {
            LogCondition(__LINE__, "StartTransWrapping", "OmekCreateOptionValueTri() failed");
            return false;
        }
        items.push_back("name=" + escaped + "," + inputOptions[i]);
    }
    std::string list;
    if (!OmekCreateOptionValueTri(list, items)) {
        LogCondition(__LINE__, "StartTransWrapping", "OmekCreateOptionValueTri() failed");
        return false;
    }
    request += ",input_list=" + list;
    std::string escapedOutput;
    if (!QemCore::ToTrigraph(escapedOutput, output)) {
        LogCondition(__LINE__, "StartTransWrapping", "OmekCreateOptionValueTri() failed");
        return false;
    }
    std::string outputItem;
    if (!QemCore::ToTrigraph(outputItem, "name=" + escapedOutput + "," + outputOptions)) {
        LogCondition(__LINE__, "StartTransWrapping", "QemCore::ToTrigraph() failed");
        return false;
    }
    request += ",output_v2=" + outputItem;
    return SendCommand(request.c_str(), static_cast<int>(request.size()));
}

bool OmekClient::StopTransWrapping()
{
    return SendCommand("#COMMAND=transwrap stop=1", 25);
}

bool OmekClient::GetTransWrappingStatus(std::int64_t& frames, std::int64_t& bytes, bool& running, bool& error,
                                        std::int32_t& tag, std::vector<std::int64_t>& drops,
                                        std::vector<double>& fullness)
{
    frames = -1;
    running = false;
    error = true;
    tag = -1;
    drops.clear();
    fullness.clear();
    char line[4097];
    bool replyError = false;
    bool complete = false;
    const auto parse = [&](char* chunk, int, bool) {
        complete = true;
        const auto need = [&](bool found, const char* condition) {
            if (!found) {
                LogCondition(__LINE__, "GetTransWrappingStatus", condition);
                complete = false;
            }
        };
        need(OmekOption("frame", frames, chunk), "OmekOption(frame) failed");
        need(OmekOption("bytes", bytes, chunk), "OmekOption(bytes) failed");
        need(OmekOption("running", running, chunk), "OmekOption(running) failed");
        need(OmekOption("error", error, chunk), "OmekOption(error) failed");
        int value = 0;
        const bool hasTag = OmekOption("tag", value, chunk);
        if (hasTag)
            tag = value;
        need(hasTag, "OmekOption(tag) failed");
        OmekOption("multi_destination_drops", drops, chunk);
        OmekOption("multi_destination_fullness", fullness, chunk);
        return Chunk::Continue;
    };
    return Exchange("GetTransWrappingStatus", "#COMMAND=transwrap status=1", 27, line, sizeof line, parse,
                    replyError) &&
           complete && !replyError;
}
