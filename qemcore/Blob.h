// QemCore::Blob: a growable byte buffer whose address and size are multiples
// of the page size, as unbuffered file I/O needs. A plain value owned by its
// holder: not shared, not locked.
#pragma once

namespace QemCore {

class Blob {
public:
    explicit Blob(int size = 0);
    ~Blob();
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    // Fresh memory of size bytes rounded up to the page size; size <= 0 or a
    // failed allocation leaves the blob empty.
    void Allocate(int size);
    // Memory of at least size bytes, keeping the present memory (and its
    // content, kept = true) when it is large enough; null on failure.
    char* Request(int size);
    // Exchanges the memory of two blobs; both get kept = false.
    void Swap(Blob& other);

    // The system page size, read once; 4096 when the system reports none.
    static int PageSize();

    char* data = nullptr;  // page-aligned, owned
    int allocated = 0;     // bytes allocated: size rounded up to the page size
    int size = 0;          // bytes asked for by the last Allocate or Request
    bool kept = false;     // the last Request kept the existing memory

private:
    void Free();
};

}  // namespace QemCore
