#include "omek/io/OmekBaseBroker.h"

#include "omek/io/OmekIoLog.h"

#define BROKER_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IOBROKER_SOURCE text)

OmekBaseBroker::~OmekBaseBroker()
{
    delete mpClip;
    mpClip = nullptr;
}

void OmekBaseBroker::SetExtensionHeader(const void* data, int size)
{
    mpExtensionHeader = data;
    mExtensionHeaderSize = size;
}

bool OmekBaseBroker::Suspend(bool first, bool second)
{
    if (!mpClip) {
        BROKER_ERROR("OmekBaseBroker::Suspend - !mpClip");
        return false;
    }
    if (!mpClip->Lock()) {
        BROKER_ERROR("OmekBaseBroker::Suspend - mpClip->Lock() failed");
        return false;
    }
    const bool result = mpClip->Suspend(first, second);
    mpClip->Unlock();
    return result;
}

bool OmekBaseBroker::LostSignal()
{
    if (!mpClip) {
        BROKER_ERROR("OmekBaseBroker::LostSignal - !mpClip");
        return false;
    }
    if (!mpClip->Lock()) {
        BROKER_ERROR("OmekBaseBroker::LostSignal - mpClip->Lock() failed");
        return false;
    }
    const bool result = mpClip->LostSignal();
    mpClip->Unlock();
    return result;
}
