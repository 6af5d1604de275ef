#include "omek/client/OmekIpcShm.h"

#include "platform/os/ProcessId.h"
#include "platform/qemlog/OmekLog.h"

#include <cstdio>
#include <cstring>
#include <string>

#define SHM_LOG(text) GlobalOmekLog.Log(OmekLogError, __LINE__, "omek/client/OmekIpcShm: " text)
#define SHM_LOG_CALL(what, call) \
    GlobalOmekLog.Logf(OmekLogError, __LINE__, "omek/client/OmekIpcShm: OmekIpc::Shm::" what " - %s failed", call)

namespace OmekIpc {

namespace {

constexpr std::size_t kNameBytes = 1023;

std::string BlockName(const char* name)
{
    return std::string(name, strnlen(name, kNameBytes));
}

}  // namespace

Shm::~Shm()
{
    Close();
}

bool Shm::Open(const char* name, int size)
{
    return OpenBlock(name, size, true);
}

bool Shm::Open(int size)
{
    char name[1024];
    std::snprintf(name, sizeof name, "OMEK_IPC_SHM_Map_%d_%p", qemos::CurrentProcessId(), static_cast<void*>(this));
    return OpenBlock(name, size, false);
}

bool Shm::OpenBlock(const char* name, int size, bool mayOpenExisting)
{
    const bool wantPrivate = !name || !*name;
    const std::string blockName = wantPrivate ? std::string() : BlockName(name);

    if (mpBuffer) {
        const bool isPrivate = mMapping.fd < 0;
        const bool sameKind = wantPrivate ? isPrivate : (!isPrivate && blockName == mName);
        if (mAllocatedSize >= size && sameKind)
            return true;
        GlobalOmekLog.Log(OmekLogTrace, mAllocatedSize, "mAllocatedSize");
        GlobalOmekLog.Log(OmekLogTrace, size, "size");
        GlobalOmekLog.Log(OmekLogTrace, 0, blockName.c_str());
        GlobalOmekLog.Log(OmekLogTrace, 0, mName);
        Close();
        return false;
    }

    if (size <= 0) {
        SHM_LOG("OmekIpc::Shm::Open - size <= 0");
        GlobalOmekLog.Log(OmekLogTrace, size, "size");
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(size);

    if (wantPrivate) {
        void* memory = qemos::AllocatePrivateMemory(bytes);
        if (!memory) {
            GlobalOmekLog.LogLastError("mmap()");
            SHM_LOG("OmekIpc::Shm::Open - mmap() failed");
            mAllocatedSize = 0;
            return false;
        }
        mpBuffer = memory;
        mMappedBytes = bytes;
        mName[0] = '\0';
        mAllocatedSize = size;
        return true;
    }

    const std::string objectName = qemos::SharedMemoryObjectName(blockName);
    const char* failedCall = "shm_open()";
    qemos::SharedMemoryObject object;
    qemos::ShmStatus status = qemos::CreateSharedMemory(objectName, bytes, false, object, failedCall);
    const bool created = status == qemos::ShmStatus::Ok;
    if (status == qemos::ShmStatus::Exists && mayOpenExisting)
        status = qemos::OpenSharedMemory(objectName, bytes, false, object, failedCall);

    switch (status) {
    case qemos::ShmStatus::Ok:
        break;
    case qemos::ShmStatus::Exists:
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           "omek/client/OmekIpcShm: OmekIpc::Shm::Open - block \"%s\" exists already", blockName.c_str());
        return false;
    case qemos::ShmStatus::Foreign:
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           "omek/client/OmekIpcShm: OmekIpc::Shm::Open - block \"%s\" of another user or open to "
                           "others refused",
                           blockName.c_str());
        return false;
    case qemos::ShmStatus::TooSmall:
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           "omek/client/OmekIpcShm: OmekIpc::Shm::Open - block \"%s\" smaller than size",
                           blockName.c_str());
        GlobalOmekLog.Log(OmekLogTrace, size, "size");
        return false;
    default:
        GlobalOmekLog.LogLastError(failedCall, blockName.c_str());
        SHM_LOG_CALL("Open", failedCall);
        return false;
    }

    void* memory = qemos::MapSharedMemory(object.fd, bytes);
    if (!memory) {
        GlobalOmekLog.LogLastError("mmap()", blockName.c_str());
        SHM_LOG("OmekIpc::Shm::Open - mmap() failed");
        GlobalOmekLog.Log(OmekLogTrace, size, "size");
        if (created)
            qemos::RemoveSharedMemoryName(objectName, object.fd);
        if (!qemos::CloseSharedMemory(object)) {
            GlobalOmekLog.LogLastError("close()");
            SHM_LOG("OmekIpc::Shm::Open - close() failed");
        }
        return false;
    }
    mMapping = object;
    mpBuffer = memory;
    mMappedBytes = bytes;
    std::memcpy(mName, blockName.c_str(), blockName.size() + 1);
    mAllocatedSize = size;
    mCreated = created;
    return true;
}

bool Shm::Close()
{
    bool ok = true;
    if (mMapping.fd >= 0) {
        if (mpBuffer && !qemos::UnmapMemory(mpBuffer, mMappedBytes)) {
            GlobalOmekLog.LogLastError("munmap()");
            SHM_LOG("OmekIpc::Shm::Close - munmap() failed");
            ok = false;
        }
        mpBuffer = nullptr;
        if (mCreated && !qemos::RemoveSharedMemoryName(qemos::SharedMemoryObjectName(mName), mMapping.fd)) {
            GlobalOmekLog.LogLastError("shm_unlink()", mName);
            SHM_LOG("OmekIpc::Shm::Close - shm_unlink() failed");
            ok = false;
        }
        if (!qemos::CloseSharedMemory(mMapping)) {
            GlobalOmekLog.LogLastError("close()");
            SHM_LOG("OmekIpc::Shm::Close - close() failed");
            ok = false;
        }
        mMapping = qemos::SharedMemoryObject();
    } else if (mpBuffer) {
        if (!qemos::UnmapMemory(mpBuffer, mMappedBytes)) {
            GlobalOmekLog.LogLastError("munmap()");
            SHM_LOG("OmekIpc::Shm::Close - munmap() failed");
            ok = false;
        }
        mpBuffer = nullptr;
    }
    mName[0] = '\0';
    mAllocatedSize = 0;
    mMappedBytes = 0;
    mCreated = false;
    return ok;
}

}  // namespace OmekIpc
