// Effect texts as clips and requests carry them: the first two bytes pick
// an effect of the definition table (or "volume"), the rest is its option
// string. Every parameter is then read at a few positions. No effect folder
// is configured, so no file named in the text is ever opened.
#include "omek/pixel/OmekEffect.h"
#include "omek/pixel/OmekEffectTable.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static const std::vector<const char*> names = [] {
        std::vector<const char*> list{"volume"};
        for (int row = 0; row < OmekEffectTableSize(); ++row)
            if (OmekEffectTable()[row].effect)
                list.push_back(OmekEffectTable()[row].effect);
        return list;
    }();
    const char* name = names[(data[0] | data[1] << 8) % names.size()];
    const std::string options(reinterpret_cast<const char*>(data + 2), size - 2);

    auto* effect = new OmekEffect(name, options.c_str(), (data[0] & 1) ? 100.0 : 1.0);
    if (effect->GetType() < 0 || effect->GetType() > OMEK_MAX_EFFECT_PARAMS)
        std::abort();
    for (int i = -1; i <= effect->GetType(); ++i) {
        OmekEffectValue value;
        effect->GetValue(value, i);
        for (const double position : {0.0, 0.5, 1.0, -3.0, 1e300})
            effect->GetValue(value, i, position);
        if (value.mValid && value.GetData() && value.mElems < 0)
            std::abort();
        effect->IsConstant(i);
        effect->IsLinear(i);
        effect->GetParamName(i);
    }
    for (int c = 0; c < 33; ++c)
        effect->GetAudioMask(c);
    effect->Append(new OmekEffect("vtrplay", nullptr, 1));
    OmekEffect::Link(effect);
    OmekEffect::Unlink(effect);
    OmekEffect::Unlink(effect);
    return 0;
}
