// A viewer settings document read as a preset and as the configuration:
// whatever it holds, the values stay in their ranges, the channel list has
// no duplicates, and what is written reads back the same.
#include "broadcast/view/ViewConfig.h"
#include "broadcast/view/ViewPreset.h"

#include "testing/common/TestSupport.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// The configuration reads the default preset of the user's settings folder
// when it is made: that folder is a private one, never the user's own.
static bc::ViewConfig& Config()
{
    qemtest::UsePrivateUserAppData();
    static bc::ViewConfig config;
    return config;
}

static QStringList Unique(QStringList list)
{
    list.removeDuplicates();
    return list;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;

    bc::ViewPreset preset;
    if (bc::ViewPresetFile().LoadData(document, preset)) {
        if (preset.mItemsPerRow < 2 || preset.mItemsPerRow > 5 || preset.mMaxAutoChannels < 1 ||
            preset.mMaxAutoChannels > 32 || (preset.mChannelMode != 0 && preset.mChannelMode != 1) ||
            preset.mTimecodeMode < 0 || preset.mTimecodeMode > 3 ||
            Unique(preset.mChannelList).size() != preset.mChannelList.size())
            __builtin_trap();
        QDomDocument written;
        if (!bc::ViewPresetFile().SaveData(written, preset))
            __builtin_trap();
        bc::ViewPreset back;
        back.ReadXml(written.documentElement());
        if (back.mChannelList != preset.mChannelList || back.mItemsPerRow != preset.mItemsPerRow ||
            back.mWindowX != preset.mWindowX || back.mClipName != preset.mClipName)
            __builtin_trap();
    }

    // The configuration reads the root it is given (the file class checks
    // the root's name first).
    bc::ViewConfig& config = Config();
    config.ReadXml(document.documentElement());
    if (config.mServiceMode)
        __builtin_trap();
    return 0;
}
