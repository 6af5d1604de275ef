/* The host's memory manager of the host programs that link
   HostPcfMemory.cpp: a C++ host gives the library its memory manager at
   mlOpen through a getter, beside the allocation callbacks of HostCommon.h. */
#ifndef QEMML_TESTS_HOSTMEMORYMANAGER_H
#define QEMML_TESTS_HOSTMEMORYMANAGER_H

#include "HostCommon.h"

void* HostPcfMemoryManager(void* zero);

/* Opens the jack with the host memory callbacks and the getter of the
   host's memory manager. */
static inline MLopenid OpenWithMemoryManager(const char* jack)
{
    MLopenid handle = 0;
    MLpv options[6];
    options[0] = Entry(ML_OPEN_QEM_MEMORY_VERSION_INT32, 2);
    options[1] = Pointer(ML_OPEN_QEM_MEMORY_ALLOCATE_POINTER, NULL, 0);
    options[1].value.pByte = (MLbyte*)(void*)&HostAllocate;
    options[2] = Pointer(ML_OPEN_QEM_MEMORY_RELEASE_POINTER, NULL, 0);
    options[2].value.pByte = (MLbyte*)(void*)&HostRelease;
    options[3] = Pointer(ML_OPEN_QEM_MEMORY_USAGE_POINTER, NULL, 0);
    options[3].value.pByte = (MLbyte*)(void*)&HostUsage;
    options[4] = Pointer(ML_OPEN_QEM_MEMORY_MANAGER_POINTER, NULL, 0);
    options[4].value.pByte = (MLbyte*)(void*)&HostPcfMemoryManager;
    options[5] = End();
    CHECK(mlOpenByName("qemvideo", jack, options, &handle) == ML_STATUS_NO_ERROR);
    if (handle)
        InstallLog(handle);
    return handle;
}

#endif
