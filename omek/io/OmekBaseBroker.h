// OmekBaseBroker: the base of clips that stand in front of one member clip
// and forward to it (the meta clips, the AS-11 writer). It owns the member
// and forwards suspension and signal loss under the member's lock.
#pragma once

#include "omek/io/OmekIoExProp.h"

#include <string>

class OmekBaseBroker : public OmekIoExProp {
public:
    // Deletes the member clip.
    ~OmekBaseBroker() override;

    // Keeps the per-frame extension header; the derived brokers hand it to
    // the member clip before they write a frame.
    void SetExtensionHeader(const void* data, int size) override;
    // The member clip's answer; false without a member.
    bool Suspend(bool first, bool second) override;
    bool LostSignal() override;

    OmekIo* mpClip = nullptr;      // the member clip; owned
    double mLastSpeed = 0.0;       // last play speed
    int mBrokerFlag = 0;
    const void* mpExtensionHeader = nullptr;
    int mExtensionHeaderSize = 0;
    std::string mName;
};
