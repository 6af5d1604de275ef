// The dictionary of the MXF layer: value types, the classes of metadata
// sets and packs with their properties, and named labels. It is data: the
// MXF library hands its dictionaries to LoadDictionary as arrays of
// DictRecord, once per process, and every metadata object looks its class
// and properties up here by label or by name.
//
// Lookups are safe from any thread. A dictionary that adds properties to a
// class already in use must be loaded before objects of that class are
// made from another thread.
#pragma once

#include "platform/mxflib/Identifiers.h"

#include <cstddef>
#include <string>
#include <vector>

namespace mxflib {

// Kinds of value type (the numbers are part of the interface: a kind of 4
// means an enumeration to callers that keep it).
enum MDTypeClass { BASIC = 0, INTERPRETATION = 1, TYPEARRAY = 2, COMPOUND = 3, ENUM = 4 };

// Arrays: implicit (the element count follows from the length), explicit
// (an 8-byte header of element count and element size, as batches and
// arrays of MXF are written) and strings (characters, read as text).
enum MDArrayClass { ARRAYIMPLICIT, ARRAYEXPLICIT, ARRAYSTRING };

// What a property holds the InstanceUID of.
enum ClassRef { ClassRefNone = 0, ClassRefStrong = 1, ClassRefWeak = 2 };

// Local sets (tag and length per property), fixed packs (values in
// definition order without tags) and plain items.
enum MDContainerType { NONE = 0, SET = 1, PACK = 2 };

// How a value is read and written as text.
enum class MDTraits : UInt8 {
    Inherit,     // that of the base type
    Raw,         // bytes as hex pairs separated by blanks
    Int,         // signed big-endian integer, decimal
    UInt,        // unsigned big-endian integer, decimal
    Boolean,     // one byte, as hex ("00", "01")
    UTF16String, // UTF-16BE characters, UTF-8 text
    ISO7String,  // 7-bit characters
    UTF8String,  // UTF-8 characters
    Label,       // a UL: its dictionary name, else its bracketed hex form
    UUID,        // "{8-4-4-4-12}"
    UMID,        // UMID text form
    Rational,    // "numerator/denominator"
    Timestamp,   // "YYYY-MM-DD hh:mm:ss.mmm"
};

class MDType;
class MDOType;
using MDTypePtr = SmartPtr<MDType>;
using MDOTypePtr = SmartPtr<MDOType>;

// A value type.
class MDType {
public:
    struct Member {
        std::string Name;
        MDTypePtr Type;
        MDOTypePtr Item; // the definition of the member as a child object
    };
    struct EnumEntry {
        std::string Name;
        Int64 Value;
    };

    const std::string& Name() const { return mName; }
    MDTypeClass GetClass() const { return mClass; }
    // The class after following interpretations to their base.
    MDTypeClass EffectiveClass() const;
    // The type that interpretations finally stand for.
    const MDType* Effective() const;
    // Fixed size of a value in bytes, 0 when variable.
    std::size_t Size() const;
    bool IsSigned() const;
    MDTraits Traits() const;
    ClassRef GetRefType() const;
    // The interpreted type (interpretations, enumerations) or the element
    // type (arrays).
    const MDTypePtr& Base() const { return mBase; }
    MDArrayClass ArrayClass() const;
    // Fixed element count of an array, 0 when variable.
    std::size_t ArraySize() const;
    const std::vector<Member>& Members() const;
    // The definition of an array's elements as child objects.
    MDOTypePtr ElementItem() const;

    bool EnumName(Int64 value, std::string* name) const;
    bool EnumValue(const std::string& name, Int64* value) const;

    static MDTypePtr Find(const std::string& name);

    // Filled by the dictionary loader.
    std::string mName;
    MDTypeClass mClass = BASIC;
    MDTypePtr mBase;
    std::size_t mSize = 0;
    bool mSigned = false;
    MDTraits mTraits = MDTraits::Inherit;
    ClassRef mRef = ClassRefNone;
    MDArrayClass mArrayClass = ARRAYIMPLICIT;
    std::size_t mArraySize = 0;
    std::vector<Member> mMembers;
    std::vector<EnumEntry> mEnumValues;
    MDOTypePtr mElementItem;
};

// A class of sets or packs, a property, or a member or element item.
class MDOType {
public:
    const std::string& Name() const { return mName; }
    // Owner and name ("Preface/LastModifiedDate") for properties.
    std::string FullName() const;
    // The key or property label; empty for members and elements.
    const ULPtr& GetTypeUL() const { return mUL; }
    // The static local tag of a property, 0 when it takes a dynamic one.
    UInt16 GetTag() const { return mTag; }
    MDContainerType GetContainerType() const { return mContainer; }
    // The value type of a property or item; empty for classes.
    const MDTypePtr& GetValueType() const { return mValueType; }
    const MDOTypePtr& GetBase() const { return mBase; }
    ClassRef GetRefType() const;
    bool IsRequired() const { return mRequired; }
    const std::string& GetDefault() const { return mDefault; }

    // Whether key names this class or property: its label or another form
    // of it (an alias), in any version of the register entry.
    bool HasKey(const UL& key) const;

    // This class or one it derives from.
    bool IsA(const UL& key) const;
    bool IsA(const std::string& name) const;
    bool IsA(const MDOType* other) const;

    // A property of this class or of a class it derives from.
    MDOTypePtr Child(const UL& key) const;
    MDOTypePtr Child(const std::string& name) const;
    // The properties, those of the base classes first.
    std::vector<MDOTypePtr> GetChildList() const;

    // A class or a property (a top-level item) by its label or name.
    static MDOTypePtr Find(const UL& key);
    static MDOTypePtr Find(const std::string& name);

    // Filled by the dictionary loader.
    std::string mName;
    std::string mOwner;
    ULPtr mUL;
    UInt16 mTag = 0;
    MDContainerType mContainer = NONE;
    MDTypePtr mValueType;
    MDOTypePtr mBase;
    bool mRequired = false;
    std::string mDefault;
    std::vector<MDOTypePtr> mChildren; // guarded by the dictionary lock
    std::vector<UL> mAliases;          // other forms of mUL; guarded by the dictionary lock
};

// Labels are looked up as the registers define them: the version byte
// (byte 7) of a SMPTE label does not count, and a property found under
// another form of its label (an Alias record: a register entry that names
// the same item again, which writers use in its place) is that property.
//
// The name of a label the dictionary knows (exactly or through the label's
// mask); false when it knows none.
bool FindLabelName(const UL& label, std::string* name);
// The label of a name; empty when the dictionary knows none.
ULPtr FindLabel(const std::string& name);

// ---------------------------------------------------------------------------
// The compiled record form of a dictionary.

enum class DictKind : UInt8 {
    Basic,          // Name, Value = size in bytes, Flags DictSigned, Traits
    Interpretation, // Name, Type = base type, Flags DictStrong/DictWeak, Traits
    Array,          // Name, Type = element type, Value = fixed count, Flags DictExplicit or DictString
    Compound,       // Name, Traits
    CompoundMember, // Owner = compound, Name, Type
    Enum,           // Name, Type = base integer type
    EnumValue,      // Owner = enumeration, Name, Value
    Class,          // Name, Type = base class (or null), Key, Flags DictPack
    Property,       // Owner = class (null: a top-level item), Name, Type, Key, Tag, Flags DictRequired, Default
    Label,          // Name, Key, Tag = bit i set: key byte i is not compared
    Alias,          // Owner = class, Name = its property, Key = another form of the property's label
};

enum DictFlags : UInt32 {
    DictSigned = 1u << 0,
    DictExplicit = 1u << 1,
    DictString = 1u << 2,
    DictStrong = 1u << 3,
    DictWeak = 1u << 4,
    DictPack = 1u << 5,
    DictRequired = 1u << 6,
};

struct DictRecord {
    DictKind Kind;
    const char* Name;
    const char* Owner;
    const char* Type;
    UInt8 Key[16];
    UInt16 Tag;
    Int64 Value;
    UInt32 Flags;
    MDTraits Traits;
    const char* Default;
};

// Loads count records into the process's dictionary. Types, classes and
// owners a record names must stand earlier in this dictionary or in one
// loaded before. A property of a class loaded before extends that class. 0
// on success; -1 when a record is malformed or names something unknown,
// and then nothing of this dictionary is kept.
int LoadDictionary(const DictRecord* records, std::size_t count);

} // namespace mxflib
