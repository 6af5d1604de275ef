// The clip list reader on text held in memory: names, options, "++" and
// "**" lines and the linking rules, with a factory that makes file-less
// clips (audio for names ending ".wav", video otherwise). Whatever the list
// says, the chain it leaves is whole and can be deleted.
#include "omek/io/OmekClipList.h"
#include "omek/io/omek_io.h"
#include "testing/mediaio/StubClip.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class ListClip : public StubClip<> {
public:
    explicit ListClip(const char* name) : StubClip("LIST")
    {
        const std::size_t n = std::strlen(name);
        mHasAudio = n > 4 && std::strcmp(name + n - 4, ".wav") == 0;
        mHasVideo = !mHasAudio;
        mClipCount = 1 + static_cast<double>(n % 7);
        mAudio.mFrequency = 48000;
    }
    bool AppendEffect(const char* name, const char*) override { return std::strlen(name) % 2 == 0; }
};

OmekIo* Factory(const char* name, const char*, int flags, OmekErrorList*)
{
    Check(name && (flags & 0x04));
    if (std::strstr(name, "missing"))
        return nullptr;
    return new ListClip(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    OmekIo* head = nullptr;
    omek_cliplist_open(&head, nullptr, text.c_str(), "/base/", Factory, 0, nullptr);
    if (head) {
        // Walk the primary chain once around.
        int clips = 0;
        for (OmekIo* p = head; p && clips < 100000; p = p->NextPrimaryClip(head))
            ++clips;
        Check(clips < 100000);
    }
    delete head;
    return 0;
}
