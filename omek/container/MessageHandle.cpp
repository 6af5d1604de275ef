/*
 * Calls Free on a message handle unless the handle is empty.
 */
#include "omek/container/MessageHandle.h"

void releaseMessageHandle(ipcmq::MessagePtr handle)
{
    if (handle)
        handle->Free();
}
