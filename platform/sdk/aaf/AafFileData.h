// The objects of an AAF file as the layer's parsers fill them (inside the
// layer only): every object by its instance UID, the header, the primer
// of a file in the KLV encoding, and the classes the file defines in its own
// dictionary beyond the AAF object model's.
#pragma once

#include "platform/mxflib/Primer.h"
#include "platform/sdk/aaf/AafSdk.h"

#include <array>
#include <cstring>
#include <map>
#include <string>

namespace aafsdk {

class AafFileData {
public:
    using Uid = std::array<std::uint8_t, 16>;

    std::map<Uid, IAAFObjectPtr> objects;
    IAAFObjectPtr header;
    mxflib::Primer primer;

    // A class the file defines: the label of the class it derives from
    // and its name (empty when the definition gives none), keyed by the
    // class's label in the form NormalLabel makes.
    struct DefinedClass {
        Uid parent{};
        std::string name;
    };
    std::map<Uid, DefinedClass> definedClasses;

    // The definition objects (of operations, data kinds, parameters...)
    // by their identification in label form; the first of an
    // identification stays.
    std::map<Uid, IAAFObjectPtr> definitions;

    IAAFObjectPtr Find(const std::uint8_t* uid) const
    {
        Uid key;
        std::memcpy(key.data(), uid, 16);
        auto it = objects.find(key);
        return it == objects.end() ? nullptr : it->second;
    }

    // A class label as the definitions are looked up by: a SMPTE label's
    // registry byte (class ID or local set key) and version byte set to
    // those of a class ID.
    static Uid NormalLabel(const std::uint8_t* label);

    // The class of the table a class label stands for: the class itself,
    // or for a class the file defines the nearest class of the table it
    // derives from; -1 when neither the table nor the file's definitions
    // lead to one.
    int ResolveClass(const std::uint8_t* label) const;

    // The name of a class label for a log line: the table's name, the
    // file's name of a class it defines with the table's class it is taken
    // as, or the label's bytes.
    std::string DescribeClass(const std::uint8_t* label) const;

    // Gives every object its class from its label (after the file's
    // definitions are known).
    void ResolveClasses();

    // Fills definitions (once the objects have their classes).
    void IndexDefinitions();
};

}  // namespace aafsdk
