// OmekPropertyContainer: named, typed properties of a clip (camera metadata,
// tape and scene names, descriptive MXF metadata, properties handed between
// the clip proxy and its server), in insertion order with unique names.
//
// Text form of a property list, as it travels in an option value: each
// property becomes name + "=" + trigraph-escaped value, and the list is
// joined by ListToString (which escapes every element once more). The
// receiver runs StringToList and SetProperties.
//
// No lock of its own: the container is guarded by its clip's lock.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

using OmekPropertyValue = std::variant<std::int32_t, std::int64_t, double, std::string>;

class OmekPropertyContainer {
public:
    struct Property {
        std::string name;  // compared exactly
        OmekPropertyValue value;
    };

    // Replaces the value of the property with this name, or appends one.
    void SetProperty(const std::string& name, const std::string& value);
    void SetPropertyInt(const std::string& name, std::int32_t value);
    void SetPropertyInt(const std::string& name, std::int64_t value);
    void SetPropertyDouble(const std::string& name, double value);

    int GetCount() const { return static_cast<int>(mProperties.size()); }
    // Index of the first property named name; false (index = count) when
    // there is none.
    bool Find(const char* name, int* index) const;
    bool GetPropertyName(std::string& name, int index) const;
    // The value converted to the requested type; false for an index out of
    // range or a value that does not convert.
    bool GetProperty(int index, std::string& value) const;
    bool GetProperty(int index, double* value) const;
    bool GetProperty(int index, std::int64_t* value) const;
    bool GetProperty(int index, std::int32_t* value) const;

    // Appends the escaped elements, joined by ','; true.
    static bool ListToString(std::string& out, const std::vector<std::string>& list);
    // Appends the decoded elements of a ','-separated text; false at the
    // first element that cannot be decoded.
    static bool StringToList(std::vector<std::string>& out, const char* text);
    // Sets every "name=escaped value" element; false when an element is not
    // such a pair or a value cannot be decoded. The properties set before a
    // failure stay.
    bool SetProperties(const std::vector<std::string>& list);

    std::vector<Property> mProperties;

private:
    void Set(const std::string& name, OmekPropertyValue value);
    const Property* At(int index) const;
};
