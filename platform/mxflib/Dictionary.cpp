/*
 * Holds the process-wide dictionary of metadata types, classes, properties and labels, and answers
 * lookups by name or by universal label. LoadDictionary passes its records one at a time to a
 * Loader, which checks each against what is already registered and what the same load has staged.
 * Only when every record has passed is the staged content merged into the registry, so a rejected
 * dictionary changes nothing there. Lookups through the registry take its lock shared and a load
 * takes it exclusively. Type queries first follow the chain of base types down to the type that
 * determines the layout.
 */
#include "platform/mxflib/Dictionary.h"

#include "platform/mxflib/MxflibLog.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

namespace mxflib {

namespace {

struct LabelEntry {
    UL Label;
    UInt16 Mask; // bit i: byte i is not compared
    std::string Name;
};

// The process's dictionary. Objects keep their definitions through counted
// references, so definitions live as long as anything uses them.
struct Registry {
    // Guards the maps below and also the child and alias lists inside the definitions, which a
    // later load may extend. It is not recursive, so code that holds it must not call a lookup
    // that locks again.
    std::shared_mutex lock;
    std::unordered_map<std::string, MDTypePtr> types;
    std::unordered_map<std::string, MDOTypePtr> byName; // classes and top-level items
    std::map<UL, MDOTypePtr> byUL;                      // classes and properties, by UL::Unversioned
    std::map<UL, std::size_t> labelsExact;              // index into labels, by UL::Unversioned
    std::vector<LabelEntry> labels;
};

// The local static is initialised once even when several threads arrive together. As the object is
// never deleted, lookups still work while other static objects are being destroyed.
Registry& TheRegistry()
{
    static Registry* registry = new Registry; // lives for the process
    return *registry;
}

// Gives the first type on the chain that is neither an interpretation nor an enumeration. An
// interpretation of an enumeration of a basic type therefore ends at the basic type, and a type of
// another class is returned as it is.
const MDType* Follow(const MDType* t)
{
    // Interpretations and enumerations stand for their base type; the loader
    // refuses circles, and the depth is bounded all the same.
    for (int depth = 0; t && depth < 32 && (t->mClass == INTERPRETATION || t->mClass == ENUM) && t->mBase; ++depth)
        t = t->mBase.get();
    return t;
}

// Compares the 16 bytes except those the mask excludes: a mask of 0x6000 skips bytes 13 and 14. In
// a label that begins with the SMPTE prefix, byte 7, the registry version, is skipped too, so
// labels registered under different versions still match.
bool LabelMatches(const LabelEntry& e, const UL& label)
{
    static const UInt8 kSmpte[4] = {0x06, 0x0E, 0x2B, 0x34};
    const UInt8* a = e.Label.GetValue();
    const UInt8* b = label.GetValue();
    const bool smpte = std::memcmp(a, kSmpte, 4) == 0;
    for (int i = 0; i < 16; ++i) {
        if ((e.Mask & (1u << i)) || (smpte && i == 7))
            continue;
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// MDType

MDTypeClass MDType::EffectiveClass() const
{
    const MDType* t = Follow(this);
    return t ? t->mClass : BASIC;
}

const MDType* MDType::Effective() const
{
    return Follow(this);
}

// The fixed size in bytes, or 0 when the type has none. An implicit array of 3 elements of 4 bytes
// gives 12, while one with an element count of 0 gives 0. A compound adds up its members, and a
// single member without a fixed size makes the whole result 0.
std::size_t MDType::Size() const
{
    const MDType* t = Follow(this);
    if (!t)
        return 0;
    if (t->mClass == TYPEARRAY) {
        if (t->mArrayClass == ARRAYIMPLICIT && t->mArraySize && t->mBase && t->mBase->Size())
            return t->mArraySize * t->mBase->Size();
        return 0;
    }
    if (t->mClass == COMPOUND) {
        std::size_t sum = 0;
        for (const Member& m : t->mMembers) {
            const std::size_t s = m.Type ? m.Type->Size() : 0;
            if (!s)
                return 0;
            sum += s;
        }
        return sum;
    }
    return t->mSize;
}

bool MDType::IsSigned() const
{
    const MDType* t = Follow(this);
    return t && t->mSigned;
}

// The nearest type on the chain with traits of its own decides, so an interpretation can override
// its base. The walk cannot use Follow, which would pass over such an override.
MDTraits MDType::Traits() const
{
    const MDType* t = this;
    for (int depth = 0; t && depth < 32; ++depth) {
        if (t->mTraits != MDTraits::Inherit)
            return t->mTraits;
        if (t->mClass != INTERPRETATION && t->mClass != ENUM)
            break;
        t = t->mBase.get();
    }
    return MDTraits::Raw;
}

// Unlike Traits, this walk goes on only through interpretations: an enumeration is asked for its
// own reference kind, but its base is not.
ClassRef MDType::GetRefType() const
{
    const MDType* t = this;
    for (int depth = 0; t && depth < 32; ++depth) {
        if (t->mRef != ClassRefNone)
            return t->mRef;
        if (t->mClass != INTERPRETATION)
            break;
        t = t->mBase.get();
    }
    return ClassRefNone;
}

MDArrayClass MDType::ArrayClass() const
{
    const MDType* t = Follow(this);
    return t ? t->mArrayClass : ARRAYIMPLICIT;
}

std::size_t MDType::ArraySize() const
{
    const MDType* t = Follow(this);
    return t ? t->mArraySize : 0;
}

const std::vector<MDType::Member>& MDType::Members() const
{
    // The result is a reference, so the empty list has to outlive the call.
    static const std::vector<Member> none;
    const MDType* t = Follow(this);
    return t ? t->mMembers : none;
}

MDOTypePtr MDType::ElementItem() const
{
    const MDType* t = Follow(this);
    return t ? t->mElementItem : MDOTypePtr();
}

bool MDType::EnumName(Int64 value, std::string* name) const
{
    // Only interpretations are skipped here, because Follow would step past the enumeration to its
    // integer base and lose the list of values.
    const MDType* t = this;
    while (t && t->mClass == INTERPRETATION)
        t = t->mBase.get();
    if (!t || t->mClass != ENUM)
        return false;
    // The loader accepts several names for one value; the first one loaded is the one reported.
    for (const EnumEntry& e : t->mEnumValues) {
        if (e.Value == value) {
            if (name)
                *name = e.Name;
            return true;
        }
    }
    return false;
}

// The reverse of EnumName, with the same walk to the enumeration. The output is left untouched
// when the name is not found, and a null pointer merely tests whether the name exists.
bool MDType::EnumValue(const std::string& name, Int64* value) const
{
    const MDType* t = this;
    while (t && t->mClass == INTERPRETATION)
        t = t->mBase.get();
    if (!t || t->mClass != ENUM)
        return false;
    for (const EnumEntry& e : t->mEnumValues) {
        if (e.Name == name) {
            if (value)
                *value = e.Value;
            return true;
        }
    }
    return false;
}

MDTypePtr MDType::Find(const std::string& name)
{
    Registry& r = TheRegistry();
    // The counted pointer is copied while the lock is held, so the caller can go on using the
    // definition after it is released.
    std::shared_lock<std::shared_mutex> hold(r.lock);
    auto it = r.types.find(name);
    return it == r.types.end() ? MDTypePtr() : it->second;
}

// ---------------------------------------------------------------------------
// MDOType

std::string MDOType::FullName() const
{
    return mOwner.empty() ? mName : mOwner + "/" + mName;
}

ClassRef MDOType::GetRefType() const
{
    return mValueType ? mValueType->GetRefType() : ClassRefNone;
}

// The item's own label is tried before the further labels that alias records have given it.
bool MDOType::HasKey(const UL& key) const
{
    if (mUL && mUL->SameEntry(key))
        return true;
    if (mAliases.empty())
        return false;
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    for (const UL& alias : mAliases)
        if (alias.SameEntry(key))
            return true;
    return false;
}

// True for the class itself as well as for its bases. Only each class's own label is compared, and
// the depth limit bounds the walk up the chain.
bool MDOType::IsA(const UL& key) const
{
    const MDOType* t = this;
    for (int depth = 0; t && depth < 64; ++depth, t = t->mBase.get())
        if (t->mUL && t->mUL->SameEntry(key))
            return true;
    return false;
}

bool MDOType::IsA(const std::string& name) const
{
    const MDOType* t = this;
    for (int depth = 0; t && depth < 64; ++depth, t = t->mBase.get())
        if (t->mName == name)
            return true;
    return false;
}

// Compares identity, not names or labels; a null argument gives false.
bool MDOType::IsA(const MDOType* other) const
{
    const MDOType* t = this;
    for (int depth = 0; t && other && depth < 64; ++depth, t = t->mBase.get())
        if (t == other)
            return true;
    return false;
}

// Searches the class itself first and then its bases, so the property nearest to the class wins.
// Within one class the children are tried in load order, each by its own label and then by its
// aliases.
MDOTypePtr MDOType::Child(const UL& key) const
{
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    const MDOType* t = this;
    for (int depth = 0; t && depth < 64; ++depth, t = t->mBase.get())
        for (const MDOTypePtr& c : t->mChildren) {
            if (c->mUL && c->mUL->SameEntry(key))
                return c;
            for (const UL& alias : c->mAliases)
                if (alias.SameEntry(key))
                    return c;
        }
    return MDOTypePtr();
}

MDOTypePtr MDOType::Child(const std::string& name) const
{
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    const MDOType* t = this;
    for (int depth = 0; t && depth < 64; ++depth, t = t->mBase.get())
        for (const MDOTypePtr& c : t->mChildren)
            if (c->mName == name)
                return c;
    return MDOTypePtr();
}

std::vector<MDOTypePtr> MDOType::GetChildList() const
{
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    std::vector<const MDOType*> chain;
    for (const MDOType* t = this; t && chain.size() < 64; t = t->mBase.get())
        chain.push_back(t);
    std::vector<MDOTypePtr> out;
    // The chain was collected from the class upwards and is read backwards, which puts inherited
    // properties first: for C derived from B derived from A the order is A, B, C.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        out.insert(out.end(), (*it)->mChildren.begin(), (*it)->mChildren.end());
    return out;
}

MDOTypePtr MDOType::Find(const UL& key)
{
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    // Entries are stored under the unversioned label, so the key has to be reduced in the same way
    // before the search. Alias labels are in this map too and lead to the property they stand for.
    auto it = r.byUL.find(key.Unversioned());
    return it == r.byUL.end() ? MDOTypePtr() : it->second;
}

MDOTypePtr MDOType::Find(const std::string& name)
{
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? MDOTypePtr() : it->second;
}

// Labels without a mask are found through the map, and only then are the masked ones scanned in
// load order. A label registered exactly therefore takes precedence over a pattern that also
// covers it, and among several fitting patterns the first loaded wins.
bool FindLabelName(const UL& label, std::string* name)
{
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    auto it = r.labelsExact.find(label.Unversioned());
    if (it != r.labelsExact.end()) {
        if (name)
            *name = r.labels[it->second].Name;
        return true;
    }
    for (const LabelEntry& e : r.labels) {
        if (e.Mask && LabelMatches(e, label)) {
            if (name)
                *name = e.Name;
            return true;
        }
    }
    return false;
}

// Registered labels come first, then the keys of classes and top-level items. The caller gets its
// own copy, or null when the name is unknown or no memory can be had for the copy.
ULPtr FindLabel(const std::string& name)
{
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> hold(r.lock);
    for (const LabelEntry& e : r.labels)
        if (e.Name == name)
            return ULPtr(new (std::nothrow) UL(e.Label));
    auto it = r.byName.find(name);
    if (it != r.byName.end() && it->second->mUL)
        return ULPtr(new (std::nothrow) UL(*it->second->mUL));
    return ULPtr();
}

// ---------------------------------------------------------------------------
// Loading

namespace {

// What one dictionary adds, kept apart until every record has been read.
struct Staging {
    std::unordered_map<std::string, MDTypePtr> types;
    std::unordered_map<std::string, MDOTypePtr> byName;
    std::map<UL, MDOTypePtr> byUL;
    // The class may come from an earlier dictionary and already be in use, so its child list is
    // not touched until the whole load has passed.
    std::vector<std::pair<MDOTypePtr, MDOTypePtr>> childAdds; // (class, property)
    std::vector<std::pair<MDOTypePtr, UInt16>> tags;          // (shared property, its local tag)
    std::vector<std::pair<MDOTypePtr, UL>> aliases;            // (property, another form of its label)
    std::vector<LabelEntry> labels;
};

// Resolves names and keys in the staged content first and then in the registry, so records can
// build on this dictionary and on earlier ones. It takes no lock itself: LoadDictionary already
// holds it exclusively, and calling the public Find functions from here would lock a second time.
class Loader {
public:
    Loader(Registry& registry, Staging& staging) : r(registry), s(staging) {}

    MDTypePtr Type(const char* name) const
    {
        if (!name)
            return MDTypePtr();
        auto it = s.types.find(name);
        if (it != s.types.end())
            return it->second;
        auto jt = r.types.find(name);
        return jt == r.types.end() ? MDTypePtr() : jt->second;
    }
    MDOTypePtr Named(const char* name) const
    {
        if (!name)
            return MDOTypePtr();
        auto it = s.byName.find(name);
        if (it != s.byName.end())
            return it->second;
        auto jt = r.byName.find(name);
        return jt == r.byName.end() ? MDOTypePtr() : jt->second;
    }
    MDOTypePtr ByUL(const UL& key) const
    {
        auto it = s.byUL.find(key.Unversioned());
        if (it != s.byUL.end())
            return it->second;
        auto jt = r.byUL.find(key.Unversioned());
        return jt == r.byUL.end() ? MDOTypePtr() : jt->second;
    }
    // A property of a class by name: one this dictionary adds or one the
    // class has already.
    MDOTypePtr PropertyOf(const MDOTypePtr& owner, const char* name) const
    {
        for (const auto& add : s.childAdds)
            if (add.first == owner && add.second->mName == name)
                return add.second;
        // Base classes are not searched, so an alias record has to name the class that holds the
        // property itself.
        for (const MDOTypePtr& c : owner->mChildren)
            if (c->mName == name)
                return c;
        return MDOTypePtr();
    }
    bool TypeNameFree(const std::string& name) const { return !Type(name.c_str()); }

    bool Record(const DictRecord& d, std::size_t index);

private:
    // The result is false in every case, which lets a caller report and reject a record in one
    // return statement.
    bool Fail(std::size_t index, const char* why, const char* name)
    {
        std::string text = "dictionary record " + std::to_string(index) + " (" + (name ? name : "?") + "): " + why;
        MxflibError("LoadDictionary", text);
        return false;
    }

    MDTypePtr NewType(const DictRecord& d, MDTypeClass cls)
    {
        MDTypePtr t = std::make_shared<MDType>();
        t->mName = d.Name;
        t->mClass = cls;
        t->mTraits = d.Traits;
        // Staged at once so that the following records can refer to the type. If the calling case
        // or a later record fails, it is dropped together with the rest of the staging.
        s.types[d.Name] = t;
        return t;
    }

    // Makes an item without a key for an array element or a compound member. It is entered in no
    // map and is reached only through the type that holds it.
    MDOTypePtr Item(const std::string& name, const MDTypePtr& type)
    {
        MDOTypePtr item = std::make_shared<MDOType>();
        item->mName = name;
        item->mValueType = type;
        return item;
    }

    Registry& r;
    Staging& s;
};

// Checks one record and stages what it defines; false ends the load. Base types, base classes and
// owners are looked up before the new definition is staged, so they must come earlier in the table
// or from a previous load. For the same reason a type or class cannot be its own base, directly or
// in a circle.
bool Loader::Record(const DictRecord& d, std::size_t index)
{
    if (!d.Name || !*d.Name)
        return Fail(index, "no name", d.Name);
    const UL key(d.Key);
    switch (d.Kind) {
    case DictKind::Basic: {
        if (!TypeNameFree(d.Name))
            return Fail(index, "type defined twice", d.Name);
        // Accepts sizes from 1 to 64 bytes. Zero is refused because Size uses it to say that a
        // type has no fixed size.
        if (d.Value <= 0 || d.Value > 64)
            return Fail(index, "bad size", d.Name);
        MDTypePtr t = NewType(d, BASIC);
        t->mSize = static_cast<std::size_t>(d.Value);
        t->mSigned = (d.Flags & DictSigned) != 0;
        // A basic type has no base to inherit traits from, so the chain must end in a definite
        // value here.
        if (t->mTraits == MDTraits::Inherit)
            t->mTraits = MDTraits::Raw;
        return true;
    }
    case DictKind::Interpretation:
    case DictKind::Enum: {
        if (!TypeNameFree(d.Name))
            return Fail(index, "type defined twice", d.Name);
        MDTypePtr base = Type(d.Type);
        if (!base)
            return Fail(index, "unknown base type", d.Name);
        // The effective class is tested, so an interpretation of a basic type is accepted as a
        // base as well.
        if (d.Kind == DictKind::Enum && base->EffectiveClass() != BASIC)
            return Fail(index, "enumeration of a type that is not an integer", d.Name);
        MDTypePtr t = NewType(d, d.Kind == DictKind::Enum ? ENUM : INTERPRETATION);
        t->mBase = base;
        // When both flags are set, the strong reference wins.
        if (d.Flags & DictStrong)
            t->mRef = ClassRefStrong;
        else if (d.Flags & DictWeak)
            t->mRef = ClassRefWeak;
        return true;
    }
    case DictKind::Array: {
        if (!TypeNameFree(d.Name))
            return Fail(index, "type defined twice", d.Name);
        MDTypePtr element = Type(d.Type);
        if (!element)
            return Fail(index, "unknown element type", d.Name);
        // Elements of equal, known size let an array be divided by position; only string arrays
        // are exempt from this.
        if (!element->Size() && !(d.Flags & DictString))
            return Fail(index, "array of elements without a fixed size", d.Name);
        if (d.Value < 0)
            return Fail(index, "bad element count", d.Name);
        MDTypePtr t = NewType(d, TYPEARRAY);
        t->mBase = element;
        // The string flag takes precedence over the explicit one, and an array with neither is
        // implicit.
        t->mArrayClass = (d.Flags & DictString) ? ARRAYSTRING : (d.Flags & DictExplicit) ? ARRAYEXPLICIT : ARRAYIMPLICIT;
        t->mArraySize = static_cast<std::size_t>(d.Value);
        t->mElementItem = Item(d.Type, element);
        return true;
    }
    case DictKind::Compound: {
        if (!TypeNameFree(d.Name))
            return Fail(index, "type defined twice", d.Name);
        NewType(d, COMPOUND);
        return true;
    }
    case DictKind::CompoundMember: {
        // Only the staging is searched, so a compound from an earlier dictionary can no longer
        // gain members. Types and data built on its present size stay valid.
        auto it = s.types.find(d.Owner ? d.Owner : "");
        if (it == s.types.end() || it->second->mClass != COMPOUND)
            return Fail(index, "member of a compound not defined in this dictionary", d.Name);
        MDTypePtr type = Type(d.Type);
        if (!type || !type->Size())
            return Fail(index, "member type unknown or without a fixed size", d.Name);
        MDOTypePtr item = Item(d.Name, type);
        item->mOwner = d.Owner;
        it->second->mMembers.push_back({d.Name, type, item});
        return true;
    }
    case DictKind::EnumValue: {
        auto it = s.types.find(d.Owner ? d.Owner : "");
        // As with compounds, an enumeration that has already been loaded is closed to new values.
        if (it == s.types.end() || it->second->mClass != ENUM)
            return Fail(index, "value of an enumeration not defined in this dictionary", d.Name);
        it->second->mEnumValues.push_back({d.Name, d.Value});
        return true;
    }
    case DictKind::Class: {
        if (Named(d.Name))
            return Fail(index, "name defined twice", d.Name);
        if (ByUL(key))
            return Fail(index, "key defined twice", d.Name);
        MDOTypePtr base;
        if (d.Type) {
            base = Named(d.Type);
            // Properties and top-level items share the name map with classes but have no container
            // kind, so this test keeps them from serving as a base.
            if (!base || base->mContainer == NONE)
                return Fail(index, "unknown base class", d.Name);
        }
        MDOTypePtr c = std::make_shared<MDOType>();
        c->mName = d.Name;
        c->mUL = std::make_shared<UL>(key);
        c->mContainer = (d.Flags & DictPack) ? PACK : SET;
        c->mBase = base;
        s.byName[d.Name] = c;
        s.byUL[key.Unversioned()] = c;
        return true;
    }
    case DictKind::Property: {
        MDTypePtr type = Type(d.Type);
        if (!type)
            return Fail(index, "unknown value type", d.Name);
        MDOTypePtr owner;
        if (d.Owner) {
            owner = Named(d.Owner);
            if (!owner || owner->mContainer == NONE)
                return Fail(index, "unknown owner class", d.Name);
            // Members of a pack follow each other without a tag or length of their own, so their
            // extent has to come from the type. Arrays are let through whatever their size.
            if (owner->mContainer == PACK && !type->Size() && type->EffectiveClass() != TYPEARRAY)
                return Fail(index, "pack member without a fixed size", d.Name);
        }
        MDOTypePtr existing = ByUL(key);
        if (existing) {
            // One property in two classes: the second class shares the
            // definition when the value types agree. A pack's member has
            // no local tag, so a set's tag for the same item becomes the
            // shared tag (the Preface writes OperationalPattern as 3B09,
            // which a partition pack carries without a tag).
            if (existing->mContainer != NONE || existing->mValueType != type || !owner)
                return Fail(index, "key defined twice", d.Name);
            // A missing tag on either side is no conflict; only two different non-zero tags are.
            // For example, 0 and 3B09 can share the definition, with 3B09 becoming its tag.
            if (d.Tag && existing->mTag && d.Tag != existing->mTag)
                return Fail(index, "one key with two local tags", d.Name);
            if (d.Tag && !existing->mTag)
                s.tags.emplace_back(existing, d.Tag);
            s.childAdds.emplace_back(owner, existing);
            return true;
        }
        MDOTypePtr p = std::make_shared<MDOType>();
        p->mName = d.Name;
        p->mOwner = d.Owner ? d.Owner : "";
        p->mUL = std::make_shared<UL>(key);
        p->mTag = d.Tag;
        p->mValueType = type;
        p->mRequired = (d.Flags & DictRequired) != 0;
        p->mDefault = d.Default ? d.Default : "";
        s.byUL[key.Unversioned()] = p;
        if (owner) {
            // A property with an owner is not entered by name, so different classes can use the
            // same property name; it is found through Child. Only ownerless items go into the name
            // map and must be unique there.
            s.childAdds.emplace_back(owner, p);
        } else {
            if (Named(d.Name))
                return Fail(index, "name defined twice", d.Name);
            s.byName[d.Name] = p;
        }
        return true;
    }
    case DictKind::Label:
        // For a label record the tag field carries the mask of bytes to ignore, and 0 means that
        // the label is looked up exactly.
        s.labels.push_back({key, d.Tag, d.Name});
        return true;
    case DictKind::Alias: {
        MDOTypePtr owner = Named(d.Owner);
        if (!owner || owner->mContainer == NONE)
            return Fail(index, "alias of a property of an unknown class", d.Name);
        MDOTypePtr property = PropertyOf(owner, d.Name);
        if (!property)
            return Fail(index, "alias of an unknown property", d.Name);
        if (ByUL(key))
            return Fail(index, "key defined twice", d.Name);
        // The extra key leads to the same definition object, so a search by either label ends at
        // one property. The test above keeps a key from being claimed by two definitions.
        s.byUL[key.Unversioned()] = property;
        s.aliases.emplace_back(property, key);
        return true;
    }
    }
    return Fail(index, "unknown record kind", d.Name);
}

} // namespace

// Loads all the records or none: 0 on success, -1 as soon as one is rejected. A null table with a
// count of 0 succeeds and adds nothing.
int LoadDictionary(const DictRecord* records, std::size_t count)
{
    if (!records && count) {
        MxflibError("LoadDictionary", "no records");
        return -1;
    }
    Registry& r = TheRegistry();
    // Held from the first check to the last merge, so the names found free are still free when
    // they are inserted and readers never see half a dictionary.
    std::unique_lock<std::shared_mutex> hold(r.lock);
    Staging staging;
    Loader loader(r, staging);
    for (std::size_t i = 0; i < count; ++i)
        if (!loader.Record(records[i], i))
            return -1;
    // Insert would keep an existing entry, but the loader has already refused names and keys that
    // are taken, so nothing staged is lost here.
    for (auto& t : staging.types)
        r.types.insert(t);
    for (auto& n : staging.byName)
        r.byName.insert(n);
    for (auto& u : staging.byUL)
        r.byUL.insert(u);
    // Children are appended in record order, which is the order GetChildList reports within a
    // class.
    for (auto& add : staging.childAdds)
        add.first->mChildren.push_back(add.second);
    for (auto& tag : staging.tags)
        tag.first->mTag = tag.second;
    for (auto& alias : staging.aliases)
        alias.first->mAliases.push_back(alias.second);
    for (auto& l : staging.labels) {
        // The index is the size before the append, so this step must precede the push_back, which
        // also moves the entry away. When two labels have the same unversioned key, emplace keeps
        // the first.
        if (!l.Mask)
            r.labelsExact.emplace(l.Label.Unversioned(), r.labels.size());
        r.labels.push_back(std::move(l));
    }
    return 0;
}

} // namespace mxflib
