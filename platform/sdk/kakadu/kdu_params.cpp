#include "platform/sdk/kakadu/kdu_params.h"

#include "platform/sdk/kakadu/kdu_messages.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* const kNames[] = {
    "Sprofile", "Sbroadcast", "Scomponents", "Ssigned", "Sprecision", "Sdims", "Ssampling", "Stiles",
    "Cycc", "Clayers", "Clevels", "Corder", "Ckernels", "Creversible", "Cblk", "Cuse_precincts", "Cprecincts",
    "Cmodes", "Cuse_sop", "Cuse_eph", "Creslengths", "Cband_weights", "Qabs_steps", "Qguard", "Qderived",
    "Porder", "ORGgen_plt", "ORGtparts", "ORGgen_tlm",
};

void CheckName(const std::string& name)
{
    for (const char* known : kNames)
        if (name == known)
            return;
    kdu_raise_error("Unknown coding attribute \"" + name + "\".");
}

}  // namespace

void kdu_params::Store(const char* name, int record, int field, double value, int component)
{
    CheckName(name);
    if (record < 0 || field < 0 || record > 4096 || field > 16)
        kdu_raise_error(std::string("Attribute record out of range: ") + name);
    Records& records = mValues[{name, component < 0 ? -1 : component}];
    if (static_cast<int>(records.size()) <= record)
        records.resize(static_cast<std::size_t>(record) + 1);
    std::vector<double>& fields = records[static_cast<std::size_t>(record)];
    if (static_cast<int>(fields.size()) <= field)
        fields.resize(static_cast<std::size_t>(field) + 1, 0.0);
    fields[static_cast<std::size_t>(field)] = value;
}

void kdu_params::set(const char* name, int record, int field, int value, int component)
{
    Store(name, record, field, value, component);
}

void kdu_params::set(const char* name, int record, int field, bool value, int component)
{
    Store(name, record, field, value ? 1.0 : 0.0, component);
}

void kdu_params::set(const char* name, int record, int field, double value, int component)
{
    Store(name, record, field, value, component);
}

const kdu_params::Records* kdu_params::Find(const std::string& name, int component) const
{
    if (component >= 0) {
        auto own = mValues.find({name, component});
        if (own != mValues.end() && !own->second.empty())
            return &own->second;
    }
    auto main = mValues.find({name, -1});
    return main == mValues.end() ? nullptr : &main->second;
}

bool kdu_params::get(const char* name, int record, int field, double& value, int component) const
{
    const Records* records = Find(name, component);
    if (!records || record < 0 || record >= static_cast<int>(records->size()))
        return false;
    const std::vector<double>& fields = (*records)[static_cast<std::size_t>(record)];
    if (field < 0 || field >= static_cast<int>(fields.size()))
        return false;
    value = fields[static_cast<std::size_t>(field)];
    return true;
}

bool kdu_params::get(const char* name, int record, int field, int& value, int component) const
{
    double v = 0.0;
    if (!get(name, record, field, v, component))
        return false;
    value = static_cast<int>(v);
    return true;
}

bool kdu_params::get(const char* name, int record, int field, bool& value, int component) const
{
    double v = 0.0;
    if (!get(name, record, field, v, component))
        return false;
    value = v != 0.0;
    return true;
}

int kdu_params::get_records(const char* name, int component) const
{
    const Records* records = Find(name, component);
    return records ? static_cast<int>(records->size()) : 0;
}

void kdu_params::clear(const char* name, int component)
{
    mValues.erase({name, component < 0 ? -1 : component});
}

bool kdu_params::parse_string(const char* text)
{
    if (!text)
        return false;
    const char* eq = std::strchr(text, '=');
    if (!eq)
        return false;
    std::string name(text, static_cast<std::size_t>(eq - text));
    int component = -1;
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos) {
        const std::string scope = name.substr(colon + 1);
        name.resize(colon);
        if (scope.size() < 2 || scope[0] != 'C')
            return false;
        char* end = nullptr;
        const long c = std::strtol(scope.c_str() + 1, &end, 10);
        if (*end != '\0' || c < 0 || c > 16383)
            return false;
        component = static_cast<int>(c);
    }
    CheckName(name);
    Records parsed;
    const char* p = eq + 1;
    while (*p) {
        std::vector<double> fields;
        const bool braced = *p == '{';
        if (braced)
            ++p;
        for (;;) {
            if (std::strncmp(p, "yes", 3) == 0) {
                fields.push_back(1.0);
                p += 3;
            } else if (std::strncmp(p, "no", 2) == 0) {
                fields.push_back(0.0);
                p += 2;
            } else {
                char* end = nullptr;
                const double v = std::strtod(p, &end);
                if (end == p)
                    return false;
                fields.push_back(v);
                p = end;
            }
            if (braced && *p == ',') {
                ++p;
                continue;
            }
            break;
        }
        if (braced) {
            if (*p != '}')
                return false;
            ++p;
        }
        parsed.push_back(fields);
        if (*p == ',')
            ++p;
        else if (*p != '\0')
            return false;
    }
    if (parsed.empty())
        return false;
    mValues[{name, component}] = parsed;
    return true;
}
