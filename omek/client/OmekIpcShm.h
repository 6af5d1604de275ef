// OmekIpc::Shm: one block of memory that a client shares by name with a proxy
// process, so that frame data need not travel through the command
// connection; without a name the block is private memory of the process.
//
// A named block is a shared-memory object with owner-only permissions. The
// side that makes the block creates it exclusively: Open(size) names the
// block after the process and the object and never takes over an existing
// block of that name. Open(name, size) creates the block when the name is
// free, and otherwise opens the block that the peer process created, but only
// when it belongs to the same user, is closed to everyone else and holds at
// least size bytes. The creator removes the name when it closes the block;
// mappings of the peer stay valid until it closes its own.
//
// The object is not locked; its owner serialises Open, Close and the use of
// the buffer.
#pragma once

#include "platform/os/SharedMemory.h"

#include <cstddef>

namespace OmekIpc {

class Shm {
public:
    Shm() = default;
    virtual ~Shm();
    Shm(const Shm&) = delete;
    Shm& operator=(const Shm&) = delete;

    // Opens a block of size bytes; a null or empty name asks for a private
    // block. An open block is kept (true) when it is large enough and of the
    // kind (and name) asked for; otherwise it is closed and the call fails,
    // and the caller opens again. Names are kept to 1023 bytes.
    bool Open(const char* name, int size);
    // A named block under the name "OMEK_IPC_SHM_Map_<process id>_<object
    // address>", created by this object.
    bool Open(int size);
    // Releases the block; true when every release step succeeded. Closing a
    // closed block does nothing.
    bool Close();

    template <typename T>
    T* GetBuffer() const
    {
        return static_cast<T*>(mpBuffer);
    }
    // The name of the block, NUL-terminated; empty for a private block or
    // when closed.
    const char* GetName() const { return mName; }

private:
    bool OpenBlock(const char* name, int size, bool mayOpenExisting);

    qemos::SharedMemoryObject mMapping;  // the named object; fd -1 for a private block or when closed
    void* mpBuffer = nullptr;

public:
    int mAllocatedSize = 0;  // usable bytes; 0 when closed

private:
    char mName[1024] = {};
    std::size_t mMappedBytes = 0;  // what to unmap, whatever a caller does with mAllocatedSize
    bool mCreated = false;         // this object created the named block and removes its name
};

}  // namespace OmekIpc
