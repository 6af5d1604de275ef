// Property lists as they travel in an option value: the text is split into
// escaped elements, each "name=escaped value" becomes a property, and what
// was taken writes back into a list that reads the same again.
#include "omek/io/OmekPropertyContainer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);  // may hold NUL bytes
    std::vector<std::string> list;
    const bool split = OmekPropertyContainer::StringToList(list, text.c_str());
    OmekPropertyContainer container;
    const bool set = container.SetProperties(list);
    Check(!split || container.GetCount() <= static_cast<int>(list.size()));

    for (int i = 0; i < container.GetCount(); ++i) {
        std::string name, value;
        Check(container.GetPropertyName(name, i));
        Check(container.GetProperty(i, value));
        double real = 0;
        std::int64_t wide = 0;
        std::int32_t narrow = 0;
        (void)container.GetProperty(i, &real);
        (void)container.GetProperty(i, &wide);
        (void)container.GetProperty(i, &narrow);
        int found = -1;
        Check(container.Find(name.c_str(), &found) && found <= i);
    }
    std::string name;
    Check(!container.GetPropertyName(name, container.GetCount()));

    // A list of texts survives the trip through its text form.
    std::string joined;
    Check(OmekPropertyContainer::ListToString(joined, list));
    std::vector<std::string> back;
    Check(OmekPropertyContainer::StringToList(back, joined.c_str()));
    if (split && joined.find('\0') == std::string::npos)
        Check(back == list);
    (void)set;
    return 0;
}
