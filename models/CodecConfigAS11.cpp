#include "models/CodecConfigAS11.h"

#include <iterator>

namespace QemCore {

namespace {

const char kKey[] = "as11xml";
const char* const kModeNames[] = {"no", "withoutchecksum", "withchecksum"};
constexpr int kModeCount = static_cast<int>(std::size(kModeNames));

}  // namespace

CodecConfigAS11::CodecConfigAS11()
{
    AssignOrReset(nullptr);
}

void CodecConfigAS11::AssignOrReset(const CodecConfig* source)
{
    if (const auto* same = dynamic_cast<const CodecConfigAS11*>(source)) {
        *this = *same;
        return;
    }
    Clear();
    SetAs11XmlMode(1);
}

void CodecConfigAS11::SetAs11XmlMode(int mode)
{
    SetOption(kKey, mode >= 0 && mode < kModeCount ? QLatin1String(kModeNames[mode]) : QLatin1String(""));
}

int CodecConfigAS11::GetAs11XmlMode() const
{
    const QString name = GetOption(kKey);
    for (int mode = 0; mode < kModeCount; ++mode) {
        if (name == QLatin1String(kModeNames[mode]))
            return mode;
    }
    return -1;
}

void CodecConfigAS11::CheckReadValues()
{
    // An empty value is what a mode without a name stores.
    const QString name = GetOption(kKey);
    if (name.isEmpty() || GetAs11XmlMode() >= 0)
        return;
    Replace("QemCore::CodecConfigAS11::fromXml", Slot{Slot::Option, kKey}, name, "is no mode",
            QLatin1String(kModeNames[1]));
}

}  // namespace QemCore
