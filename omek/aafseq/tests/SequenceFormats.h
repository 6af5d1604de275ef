// The formats a sequence test needs, registered for the life of a test,
// with the timeline factory's cache empty before and after it.
#pragma once

#include "omek/avid/AAFTimelineFactory.h"
#include "omek/io/OmekFormatRegistry.h"

#include <initializer_list>
#include <vector>

class SequenceFormats {
public:
    using Descriptor = const OmekFormatModule& (*)();
    explicit SequenceFormats(std::initializer_list<Descriptor> formats) : mFormats(formats)
    {
        for (auto format : mFormats)
            OmekFormatRegistry::Register(format());
        AAFTimelineFactory::Instance().mCache.clear();
    }
    ~SequenceFormats()
    {
        for (auto format : mFormats)
            OmekFormatRegistry::Unregister(format());
        AAFTimelineFactory::Instance().mCache.clear();
    }
    SequenceFormats(const SequenceFormats&) = delete;
    SequenceFormats& operator=(const SequenceFormats&) = delete;

private:
    std::vector<Descriptor> mFormats;
};
