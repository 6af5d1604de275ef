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
    return OpenWithMemory(jack, &HostPcfMemoryManager);
}

#endif
