/*
 * Holds metadata as a tree of objects, each shaped by its dictionary type as a set, pack, array,
 * compound or plain value. Construction picks the shape and makes the children the type calls for;
 * reading fills the tree from bytes, and writing walks it again in child order. Parents hold their
 * children by shared pointer, while a child points back with a plain pointer that has to be
 * cleared when the two part. References between sets run beside this tree: a strong one may own
 * its target, others are weak links. A value that does not fit its type is kept as raw bytes, so
 * it can be written back unchanged.
 */
#include "platform/mxflib/MDObject.h"

#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MxflibLog.h"
#include "platform/mxflib/Primer.h"

#include <cstring>
#include <new>
#include <vector>

namespace mxflib {

namespace {

UInt32 Get32(const UInt8* p)
{
    return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}

bool Append32(DataChunk& out, UInt32 v)
{
    const UInt8 b[4] = {UInt8(v >> 24), UInt8(v >> 16), UInt8(v >> 8), UInt8(v)};
    return out.Append(4, b);
}

// Byte arrays and strings are kept as bytes; other arrays as elements.
bool IsByteArray(const MDType* t)
{
    // Takes the effective type, not a wrapper around it. Strings count whatever the size of their
    // characters; other arrays count when their elements are single raw bytes. These are held in
    // one chunk rather than as a child object per byte.
    if (!t || t->mClass != TYPEARRAY)
        return false;
    if (t->mArrayClass == ARRAYSTRING)
        return true;
    return t->mBase && t->mBase->Size() == 1 && t->mBase->Traits() == MDTraits::Raw;
}

const UL kZeroUL;

// Longest chain of owners followed when a strong link is checked; metadata
// never comes near it, a hostile file is cut off.
constexpr int kMaxOwnerChain = 100000;

} // namespace

// ---------------------------------------------------------------------------
// Construction

MDObject::MDObject(const UL& key) : mKey(key), mHasKey(true)
{
    // A key the dictionary does not know leaves the object without a type, but it keeps the key,
    // so it can still be named and compared by it.
    MDOTypePtr type = MDOType::Find(key);
    if (type)
        Init(type);
}

MDObject::MDObject(const std::string& name)
{
    MDOTypePtr type = MDOType::Find(name);
    if (type) {
        // A type without a label leaves the object without a key, and WriteObject refuses such an
        // object.
        if (type->GetTypeUL()) {
            mKey = *type->GetTypeUL();
            mHasKey = true;
        }
        Init(type);
    }
}

MDObject::MDObject(const MDOTypePtr& type)
{
    if (type && type->GetTypeUL()) {
        mKey = *type->GetTypeUL();
        mHasKey = true;
    }
    Init(type);
}

// Makes a set with no children, not even the InstanceUID that Init would generate. ReadLocalSet
// keeps the first of two equal properties, so a generated InstanceUID would win over the one in
// the file and break the references to the set.
MDObject::MDObject(EmptySetTag, const MDOTypePtr& type, const UL& key)
    : mType(type), mKey(key), mHasKey(true), mShape(Shape::Set)
{
}

MDObjectPtr MDObject::MakeSetForReading(const UL& key)
{
    MDOTypePtr type = MDOType::Find(key);
    // A key that belongs to something other than a set is treated as unknown: the object still has
    // the shape of a set, so its properties can be read and kept.
    if (type && type->GetContainerType() != SET)
        type.reset();
    return MDObjectPtr(new (std::nothrow) MDObject(EmptySetTag(), type, key));
}

bool MDObject::ChangeType(const UL& key)
{
    MDOTypePtr type = MDOType::Find(key);
    // The new type must have the same container kind and the same list of children, because the
    // children already present stay as they are and keep their types.
    if (!type || !mType || type->GetContainerType() != mType->GetContainerType() ||
        type->GetContainerType() == NONE || type->GetChildList() != mType->GetChildList())
        return false;
    mType = type;
    mKey = key;
    return true;
}

MDObject::~MDObject()
{
    // Others may still hold a child by shared pointer. Its plain parent pointer is cleared so that
    // FullName or OwnerSet does not follow it into a destroyed object.
    for (auto& c : mChildren)
        if (c.second)
            c.second->mParent = nullptr;
}

void MDObject::Init(const MDOTypePtr& type)
{
    mType = type;
    if (!type) {
        mShape = Shape::Value;
        return;
    }
    switch (type->GetContainerType()) {
    case SET: {
        mShape = Shape::Set;
        // A new set gets its own identity at once, so references can point at it. The property is
        // made only when the definition of the set has one.
        MDOTypePtr iuid = type->Child("InstanceUID");
        if (iuid) {
            MDObjectPtr c = NewChild(iuid, iuid->GetTypeUL() ? *iuid->GetTypeUL() : kZeroUL);
            if (c) {
                UInt8 bytes[16];
                MakeUUID(bytes);
                c->mValue.Set(16, bytes);
            }
        }
        break;
    }
    case PACK:
        mShape = Shape::Pack;
        // The members of a pack are made here, in the order of the definition, and AddChild adds
        // no others. ReadPack depends on this, since the bytes of a pack carry no tags to tell the
        // members apart.
        for (const MDOTypePtr& p : type->GetChildList())
            NewChild(p, p->GetTypeUL() ? *p->GetTypeUL() : kZeroUL);
        break;
    case NONE:
        InitValueShape();
        break;
    }
}

void MDObject::InitValueShape()
{
    const MDTypePtr& vt = mType ? mType->GetValueType() : MDTypePtr();
    const MDType* eff = vt ? vt->Effective() : nullptr;
    if (!eff) {
        mShape = Shape::Value;
        return;
    }
    // The members of a compound exist from the start, under a zero key because they are found by
    // place or name. An array starts without elements; AddChild() or ReadValue makes them.
    if (eff->mClass == COMPOUND) {
        mShape = Shape::Compound;
        for (const MDType::Member& m : eff->mMembers)
            NewChild(m.Item, kZeroUL);
        return;
    }
    if (eff->mClass == TYPEARRAY && !IsByteArray(eff)) {
        mShape = Shape::Array;
        return;
    }
    mShape = Shape::Value;
    // A size of 0 stands for a type of variable length, whose value stays empty until it is set.
    const std::size_t size = vt->Size();
    if (size)
        mValue.Resize(size);
}

MDObjectPtr MDObject::NewChild(const MDOTypePtr& type, const UL& key)
{
    // One allocation for the object and its count: header metadata has
    // thousands of properties.
    MDObjectPtr c;
    // Running out of memory here gives an empty pointer and leaves the child list as it was, so
    // callers test the result instead of catching.
    try {
        c = std::make_shared<MDObject>(type);
    } catch (const std::bad_alloc&) {
        return c;
    }
    // The key passed in is always the one stored in the list. The child itself prefers the label
    // of its type and takes the passed key when it has none; the zero key marks an element or
    // member that has no label.
    if (!type) {
        c->mKey = key;
        c->mHasKey = true;
    } else if (!c->mHasKey && key != kZeroUL) {
        c->mKey = key;
        c->mHasKey = true;
    }
    c->mParent = this;
    // No search for an equal key is made here; callers that must not have duplicates look with
    // Child first.
    mChildren.emplace_back(key, c);
    return c;
}

// ---------------------------------------------------------------------------
// Identity

MDTypePtr MDObject::GetValueType() const
{
    return mType ? mType->GetValueType() : MDTypePtr();
}

// The result is a copy, so changing it does not change the object. It is empty for an object
// without a key.
ULPtr MDObject::GetUL() const
{
    return mHasKey ? ULPtr(new (std::nothrow) UL(mKey)) : ULPtr();
}

std::string MDObject::Name() const
{
    if (mType)
        return mType->Name();
    return mHasKey ? mKey.GetString() : std::string("Unknown");
}

std::string MDObject::FullName() const
{
    if (mParent)
        return mParent->FullName() + "/" + Name();
    return Name();
}

MDContainerType MDObject::GetContainerType() const
{
    // Arrays, compounds and plain values all report NONE, as they do not hold labelled properties.
    return mShape == Shape::Set ? SET : mShape == Shape::Pack ? PACK : NONE;
}

bool MDObject::IsA(const UL& key) const
{
    // With a type the test is left to the type; without one it comes down to the exact key.
    if (mType)
        return mType->IsA(key);
    return mHasKey && mKey == key;
}

bool MDObject::IsA(const std::string& name) const
{
    return mType && mType->IsA(name);
}

// ---------------------------------------------------------------------------
// Children

MDObjectPtr MDObject::AddChild(const UL& key)
{
    if (mShape != Shape::Set && mShape != Shape::Pack)
        return MDObjectPtr();
    // Gets the property or makes it, so setting the same property twice does not store it twice. A
    // pack has a fixed list of members and gives back an existing one or nothing.
    MDObjectPtr existing = Child(key);
    if (existing || mShape == Shape::Pack)
        return existing;
    // The definition of the set is asked first, then the whole dictionary, where sets and packs
    // are refused as properties. If neither knows the key, the child is made without a type and
    // holds plain bytes.
    MDOTypePtr type = mType ? mType->Child(key) : MDOTypePtr();
    if (!type) {
        MDOTypePtr global = MDOType::Find(key);
        if (global && global->GetContainerType() == NONE)
            type = global;
    }
    return NewChild(type, key);
}

MDObjectPtr MDObject::AddChild(const std::string& name)
{
    MDObjectPtr existing = Child(name);
    if (existing || mShape != Shape::Set)
        return existing;
    MDOTypePtr type = mType ? mType->Child(name) : MDOTypePtr();
    if (!type) {
        MDOTypePtr global = MDOType::Find(name);
        if (global && global->GetContainerType() == NONE)
            type = global;
    }
    // A name alone cannot be stored in the list, so unlike the form with a key this one fails when
    // no type with a label is found.
    if (!type || !type->GetTypeUL())
        return MDObjectPtr();
    return NewChild(type, *type->GetTypeUL());
}

MDObjectPtr MDObject::AddChild()
{
    if (mShape != Shape::Array) {
        if (!mRaw)
            return MDObjectPtr();
    }
    // The element type is looked up before any raw bytes are dropped, so a value that cannot take
    // elements keeps its bytes when the call fails.
    const MDTypePtr vt = GetValueType();
    MDOTypePtr item = vt ? vt->ElementItem() : MDOTypePtr();
    if (!item)
        return MDObjectPtr();
    if (mRaw) {
        // Bytes that did not fit the array: start the elements afresh.
        mRaw = false;
        mValue.Clear();
        mChildren.clear();
    }
    Changed();
    return NewChild(item, kZeroUL);
}

namespace {

// Strong references of a subtree just put into a set take ownership now.
void Reattach(MDObject& tree)
{
    // While a subtree stood outside any set, SetLink could hold the target but not record an
    // owner. Setting the same link again, now that a set is above it, records the ownership. A
    // target that already has an owner is left alone.
    if (tree.GetRefType() == ClassRefStrong) {
        MDObjectPtr link = tree.GetLink();
        if (link && !link->GetRefOwner())
            tree.SetLink(link);
    }
    for (auto& c : tree)
        if (c.second)
            Reattach(*c.second);
}

} // namespace

bool MDObject::AddChild(const MDObjectPtr& child)
{
    // The child must have a key to be stored under and no parent yet, since an object has room for
    // one parent pointer. Sets are refused: they are tied to other sets by references, not nested.
    if (mShape != Shape::Set || !child || !child->mHasKey || child->mParent || child->mShape == Shape::Set)
        return false;
    // A property under the same key is replaced, which also releases the sets it owned.
    MDObjectPtr existing = Child(child->mKey);
    if (existing)
        RemoveChild(existing);
    // The parent is set before Reattach, because SetLink climbs the parent pointers to find the
    // set that becomes the owner.
    child->mParent = this;
    mChildren.emplace_back(child->mKey, child);
    Reattach(*child);
    Changed();
    return true;
}

MDObjectPtr MDObject::Child(const UL& key) const
{
    // The labels stored in the list are tried over all children before the wider match by type, so
    // a direct hit is preferred to a related form.
    for (const auto& c : mChildren)
        if (c.first.SameEntry(key))
            return c.second;
    // A property read under another form of its label.
    for (const auto& c : mChildren)
        if (c.second && c.second->mType && c.second->mType->HasKey(key))
            return c.second;
    return MDObjectPtr();
}

MDObjectPtr MDObject::Child(const std::string& name) const
{
    // Children without a type have no dictionary name and are not found this way; they can be
    // reached by key.
    for (const auto& c : mChildren)
        if (c.second && c.second->mType && c.second->mType->Name() == name)
            return c.second;
    return MDObjectPtr();
}

namespace {

// A removed subtree gives up the sets its strong references owned.
void ReleaseOwned(MDObject* owner, const MDObjectPtr& tree)
{
    if (!tree)
        return;
    // The link is copied to a shared pointer first, which keeps the target alive while SetLink
    // lets go of it. Sets owned by some other set are left as they are.
    MDObjectPtr link = tree->GetLink();
    if (link && tree->GetRefType() == ClassRefStrong && link->GetRefOwner().get() == owner)
        tree->SetLink(MDObjectPtr());
    for (auto& c : *tree)
        ReleaseOwned(owner, c.second);
}

} // namespace

bool MDObject::RemoveChild(const MDObjectPtr& child)
{
    for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
        if (it->second == child) {
            // This has to happen before the parent pointer is cleared: SetLink finds the owning
            // set through it, and without it the target would stay marked as owned by a set that
            // no longer refers to it.
            ReleaseOwned(OwnerSet(), child);
            if (child)
                child->mParent = nullptr;
            mChildren.erase(it);
            Changed();
            return true;
        }
    }
    return false;
}

bool MDObject::RemoveChild(const UL& key)
{
    // A key that is not found gives an empty pointer, which matches no child, so the result is
    // false.
    return RemoveChild(Child(key));
}

bool MDObject::RemoveChild(const std::string& name)
{
    return RemoveChild(Child(name));
}

// ---------------------------------------------------------------------------
// Numbers

bool MDObject::ValueIsNumeric() const
{
    // Bytes kept raw are not numbers, and neither are arrays and compounds. Of the basic types,
    // integers and Booleans qualify.
    if (mShape != Shape::Value || mRaw)
        return false;
    const MDTypePtr vt = GetValueType();
    if (!vt)
        return true; // an unknown item: its bytes as an unsigned number
    if (vt->EffectiveClass() != BASIC)
        return false;
    const MDTraits traits = vt->Traits();
    return traits == MDTraits::Int || traits == MDTraits::UInt || traits == MDTraits::Boolean;
}

bool MDObject::SetNumber(UInt64 bits, bool)
{
    if (!ValueIsNumeric())
        return false;
    const MDTypePtr vt = GetValueType();
    // The width comes from the type, or for an item without a type from the bytes it already
    // holds; an empty one is therefore refused.
    std::size_t size = vt ? vt->Size() : mValue.Size;
    if (size == 0 || size > 8)
        return false;
    UInt8 b[8];
    // Stores the lowest bytes in big-endian order: 0x0102 in a four-byte item becomes 00 00 01 02.
    // Negative numbers arrive in two's complement, so the same loop serves them.
    for (std::size_t i = 0; i < size; ++i)
        b[size - 1 - i] = static_cast<UInt8>(bits >> (8 * i));
    if (!mValue.Set(size, b))
        return false;
    mValue.Size = size;
    Changed();
    return true;
}

bool MDObject::SetInt64(Int64 value)
{
    return SetNumber(static_cast<UInt64>(value), value < 0);
}

bool MDObject::SetUInt64(UInt64 value)
{
    return SetNumber(value, false);
}

Int64 MDObject::GetInt64(Int64 defaultValue) const
{
    if (!ValueIsNumeric() || mValue.Size == 0 || mValue.Size > 8)
        return defaultValue;
    UInt64 v = 0;
    for (std::size_t i = 0; i < mValue.Size; ++i)
        v = (v << 8) | mValue.Data[i];
    const MDTypePtr vt = GetValueType();
    // Fills the bytes above the value with the sign: the two bytes FF FE read as 0xFFFE, and with
    // the upper 48 bits set the result is -2. Eight-byte values need no filling, and a shift by 64
    // would be undefined.
    if (vt && vt->IsSigned() && mValue.Size < 8 && (mValue.Data[0] & 0x80))
        v |= ~UInt64(0) << (8 * mValue.Size);
    return static_cast<Int64>(v);
}

UInt64 MDObject::GetUInt64(UInt64 defaultValue) const
{
    if (!ValueIsNumeric() || mValue.Size == 0 || mValue.Size > 8)
        return defaultValue;
    // No sign is extended here, even for a signed type: a two-byte -1 reads as 65535.
    UInt64 v = 0;
    for (std::size_t i = 0; i < mValue.Size; ++i)
        v = (v << 8) | mValue.Data[i];
    return v;
}

Int32 MDObject::GetInt(Int32 defaultValue) const
{
    // Keeps the low 32 bits of the wide result, so a value that may be larger should be read with
    // GetInt64.
    return static_cast<Int32>(GetInt64(defaultValue));
}

UInt32 MDObject::GetUInt(UInt32 defaultValue) const
{
    return static_cast<UInt32>(GetUInt64(defaultValue));
}

bool MDObject::SetDValue()
{
    if (mShape != Shape::Value)
        return false;
    const MDTypePtr vt = GetValueType();
    const std::size_t size = vt ? vt->Size() : mValue.Size;
    if (!size || !mValue.Resize(size))
        return false;
    // The distinguished value is written as all bits set, over the full width of the type. The
    // mark is set after Changed, which would clear it again.
    std::memset(mValue.Data, 0xFF, size);
    Changed();
    mDValue = true;
    return true;
}

bool MDObject::SetDefault()
{
    if (!mType || mType->GetDefault().empty())
        return false;
    return SetString(mType->GetDefault());
}

void MDObject::Changed()
{
    // Called wherever the value is altered, so an ordinary value does not keep the mark of the
    // distinguished one.
    mDValue = false;
}

bool MDObject::SetValue(const UInt8* data, std::size_t size)
{
    // The bytes of a set cannot be understood without a primer, so sets are read with ReadLocalSet
    // instead.
    if (mShape == Shape::Set || (size && !data))
        return false;
    if (mShape == Shape::Pack)
        return ReadPack(data, size);
    // Reports success even when the bytes do not fit the type, since ReadValue then keeps them
    // raw. A pack, in contrast, can fail.
    ReadValue(data, size);
    return true;
}

const DataChunk& MDObject::GetData() const
{
    if (mShape == Shape::Value || mRaw)
        return mValue;
    // Values made of children are put together anew on each call in a buffer of the object, so the
    // reference returned holds until the next call on the same object. For a set WriteValue
    // refuses and the chunk is empty.
    mBuilt.Clear();
    WriteValue(mBuilt);
    return mBuilt;
}

// ---------------------------------------------------------------------------
// Child value helpers

#define MDOBJECT_CHILD_SETTER(Fn, Arg)                                                                                 \
    bool MDObject::Fn(const UL& key, Arg value)                                                                        \
    {                                                                                                                  \
        MDObjectPtr c = AddChild(key);                                                                                 \
        return c && c->Fn(value);                                                                                      \
    }                                                                                                                  \
    bool MDObject::Fn(const std::string& name, Arg value)                                                              \
    {                                                                                                                  \
        MDObjectPtr c = AddChild(name);                                                                                \
        return c && c->Fn(value);                                                                                      \
    }
// Each of these makes the property if it is not there yet, then sets it on the child, whose type
// decides whether the value is accepted.
MDOBJECT_CHILD_SETTER(SetInt, Int32)
MDOBJECT_CHILD_SETTER(SetUInt, UInt32)
MDOBJECT_CHILD_SETTER(SetInt64, Int64)
MDOBJECT_CHILD_SETTER(SetUInt64, UInt64)
MDOBJECT_CHILD_SETTER(SetString, const std::string&)
#undef MDOBJECT_CHILD_SETTER

bool MDObject::SetValue(const UL& key, const DataChunk& data)
{
    MDObjectPtr c = AddChild(key);
    return c && c->SetValue(data);
}

// Reading does not create anything: a property that is not there gives the default, and so does
// one that does not hold a value of the asked kind.
#define MDOBJECT_CHILD_GETTER(Fn, Type)                                                                                \
    Type MDObject::Fn(const UL& key, Type defaultValue) const                                                          \
    {                                                                                                                  \
        MDObjectPtr c = Child(key);                                                                                    \
        return c ? c->Fn(defaultValue) : defaultValue;                                                                 \
    }                                                                                                                  \
    Type MDObject::Fn(const std::string& name, Type defaultValue) const                                                \
    {                                                                                                                  \
        MDObjectPtr c = Child(name);                                                                                   \
        return c ? c->Fn(defaultValue) : defaultValue;                                                                 \
    }
MDOBJECT_CHILD_GETTER(GetInt, Int32)
MDOBJECT_CHILD_GETTER(GetUInt, UInt32)
MDOBJECT_CHILD_GETTER(GetInt64, Int64)
MDOBJECT_CHILD_GETTER(GetUInt64, UInt64)
#undef MDOBJECT_CHILD_GETTER

std::string MDObject::GetString(const UL& key, const std::string& defaultValue) const
{
    MDObjectPtr c = Child(key);
    // The default stands in for a property that is not there, not for one whose string is empty.
    return c ? c->GetString() : defaultValue;
}

std::string MDObject::GetString(const std::string& name, const std::string& defaultValue) const
{
    MDObjectPtr c = Child(name);
    return c ? c->GetString() : defaultValue;
}

// ---------------------------------------------------------------------------
// References

ClassRef MDObject::GetRefType() const
{
    const MDTypePtr vt = GetValueType();
    return vt ? vt->GetRefType() : ClassRefNone;
}

MDObjectPtr MDObject::GetLink() const
{
    // The strong link is looked at first. A weak one gives an empty pointer once its target is
    // gone.
    if (mLink)
        return mLink;
    return mWeakLink.lock();
}

MDObject* MDObject::OwnerSet()
{
    MDObject* p = this;
    // A reference may sit in an array or compound inside the set, so the climb passes over those.
    // A set gives itself; a value outside any set gives null.
    while (p && p->mShape != Shape::Set)
        p = p->mParent;
    return p;
}

void MDObject::SetLink(const MDObjectPtr& target)
{
    MDObject* owner = OwnerSet();
    // The old target is released only if this set is recorded as its owner, so dropping one link
    // does not take the target from another set.
    if (mLink && owner && mLink->mRefOwner.lock().get() == owner)
        mLink->mRefOwner.reset();
    mLink.reset();
    mWeakLink.reset();
    if (!target)
        return;
    // A strong reference not yet inside a set keeps its target alive without an owner on record;
    // Reattach completes this when the value is put into a set.
    if (GetRefType() == ClassRefStrong && !owner) {
        mLink = target;
        return;
    }
    // A target has at most one owner, and the first strong reference gets it. A set does not own
    // itself, since it would then hold the last pointer to itself and not be freed.
    bool own = GetRefType() == ClassRefStrong && owner && target.get() != owner && target->mRefOwner.expired();
    if (own) {
        // A set never owns, through any chain of owners, the set that owns it.
        int steps = 0;
        // Climbs from the referring set to its owner, and on. If A owns B and B owns C, a strong
        // reference from C to A meets A on the second step and becomes a weak link; otherwise the
        // three would keep each other alive for good.
        for (MDObjectPtr p = owner->mRefOwner.lock(); p && own; p = p->mRefOwner.lock()) {
            if (p == target || ++steps > kMaxOwnerChain)
                own = false;
        }
    }
    if (own) {
        // The owner is recorded as a weak pointer, which exists only when a shared pointer holds
        // the set. For a set on the stack the link falls back to weak.
        std::weak_ptr<MDObject> ownerRef = owner->weak_from_this();
        if (ownerRef.expired()) {
            own = false;
        } else {
            mLink = target;
            target->mRefOwner = ownerRef;
        }
    }
    if (!own)
        mWeakLink = target;
}

bool MDObject::MakeRef(const MDObjectPtr& target)
{
    if (!target || target->mShape != Shape::Set || mShape != Shape::Value || GetRefType() == ClassRefNone) {
        MxflibError("MDObject::MakeRef", "no reference property, or no set to point at");
        return false;
    }
    // A reference is stored as the InstanceUID of its target. A set that has none, or one that is
    // not 16 bytes long, is given a fresh one first, so the bytes written will match the target.
    MDObjectPtr iuid = target->Child("InstanceUID");
    if (!iuid || iuid->mValue.Size != 16) {
        if (!iuid)
            iuid = target->AddChild("InstanceUID");
        if (!iuid) {
            MxflibError("MDObject::MakeRef", "the set has no InstanceUID");
            return false;
        }
        UInt8 bytes[16];
        MakeUUID(bytes);
        iuid->SetValue(bytes, 16);
    }
    if (!mValue.Set(16, iuid->mValue.Data))
        return false;
    mValue.Size = 16;
    // The bytes and the link are set together: the bytes are what is written to a file, the link
    // is what GetLink follows in memory.
    Changed();
    SetLink(target);
    return true;
}

bool MDObject::AddRef(const MDObjectPtr& target)
{
    MDObjectPtr element = AddChild();
    if (!element)
        return false;
    // The element has to exist before it can be made a reference. When that fails it is taken out
    // again, so the array does not keep an entry that points nowhere.
    if (!element->MakeRef(target)) {
        RemoveChild(element);
        return false;
    }
    return true;
}

bool MDObject::AddRef(const UL& key, const MDObjectPtr& target)
{
    MDObjectPtr array = AddChild(key);
    return array && array->AddRef(target);
}

// ---------------------------------------------------------------------------
// Reading

void MDObject::ReadValue(const UInt8* data, std::size_t size)
{
    // Sets and packs have readers of their own. For the rest, old children and bytes are dropped
    // before reading, so no part of an earlier value survives.
    if (mShape == Shape::Set || mShape == Shape::Pack)
        return;
    mChildren.clear();
    mRaw = false;
    mValue.Clear();
    Changed();
    const MDTypePtr vt = GetValueType();
    const MDType* eff = vt ? vt->Effective() : nullptr;
    if (mShape == Shape::Compound && eff) {
        // A compound is split only when the size is exactly that of its type, so the reads of the
        // members stay inside the data. Any other size goes to the raw case at the end.
        if (size == vt->Size()) {
            std::size_t at = 0;
            for (const MDType::Member& m : eff->mMembers) {
                const std::size_t s = m.Type->Size();
                MDObjectPtr c = NewChild(m.Item, kZeroUL);
                if (!c)
                    break;
                c->ReadValue(data + at, s);
                at += s;
            }
            return;
        }
    } else if (mShape == Shape::Array && eff && eff->mBase) {
        const std::size_t elementSize = eff->mBase->Size();
        std::size_t count = 0;
        std::size_t at = 0;
        bool fits = elementSize != 0;
        if (fits && eff->mArrayClass == ARRAYEXPLICIT) {
            // The header must name the element size of the type and the elements must fill the
            // value exactly: two of 16 bytes need 8 + 32 = 40. Even an empty batch is kept raw
            // when it names another element size.
            fits = size >= 8 && Get32(data + 4) == elementSize &&
                   static_cast<UInt64>(Get32(data)) * elementSize == size - 8;
            if (fits) {
                count = Get32(data);
                at = 8;
            }
        } else if (fits) {
            // An array without a header has its count worked out from the size: 12 bytes of
            // four-byte elements are three, while 13 bytes are kept raw.
            fits = size % elementSize == 0;
            count = fits ? size / elementSize : 0;
        }
        if (fits) {
            for (std::size_t i = 0; i < count; ++i) {
                MDObjectPtr c = NewChild(eff->mElementItem, kZeroUL);
                if (!c)
                    break;
                c->ReadValue(data + at, elementSize);
                at += elementSize;
            }
            return;
        }
    } else if (mShape == Shape::Value) {
        // Plain values take any size, even one that differs from the type, so the number readers
        // check the size themselves.
        mValue.Set(size, data);
        mValue.Size = size;
        return;
    }
    // Bytes that do not fit the structure of the type are kept as they are.
    mRaw = true;
    mValue.Set(size, data);
    mValue.Size = size;
}

bool MDObject::ReadLocalSet(const UInt8* data, std::size_t size, const Primer& primer)
{
    if (mShape != Shape::Set)
        return false;
    std::size_t at = 0;
    // at stays within size because each length is checked against the bytes left, so the
    // subtraction cannot wrap. After a failure the properties read up to then remain in the set.
    while (size - at >= 4) {
        const UInt16 tag = static_cast<UInt16>((data[at] << 8) | data[at + 1]);
        const std::size_t length = static_cast<std::size_t>((data[at + 2] << 8) | data[at + 3]);
        at += 4;
        if (length > size - at) {
            MxflibError("MDObject::ReadLocalSet", Name() + ": a property runs past the end of its set");
            return false;
        }
        UL key;
        MDOTypePtr type;
        // A local tag has a meaning only through the primer of the file, which gives the full
        // label. Without it the property cannot be identified, and reading goes on with the next
        // one.
        const bool listed = primer.Find(tag, &key);
        if (listed) {
            // The same search as in AddChild: the definition of the set, then the dictionary for
            // single properties, else a child without a type that keeps the bytes.
            type = mType ? mType->Child(key) : MDOTypePtr();
            if (!type) {
                MDOTypePtr global = MDOType::Find(key);
                if (global && global->GetContainerType() == NONE)
                    type = global;
            }
            // A property the dictionary knows is kept under its own label,
            // whatever version or form of it the file wrote.
            if (type && type->GetTypeUL())
                key = *type->GetTypeUL();
        }
        if (!listed) {
            MxflibError("MDObject::ReadLocalSet", Name() + ": local tag " + std::to_string(tag) +
                                                      " is not in the primer; the property is skipped");
        } else if (Child(key)) {
            MxflibError("MDObject::ReadLocalSet", Name() + ": property " + key.GetString() +
                                                      " stands twice; the first one holds");
        } else {
            MDObjectPtr c = NewChild(type, key);
            if (!c)
                return false;
            c->ReadValue(data + at, length);
        }
        at += length;
    }
    // One to three bytes are left here, too few for another tag and length.
    if (at != size) {
        MxflibError("MDObject::ReadLocalSet", Name() + ": bytes left over after the last property");
        return false;
    }
    return true;
}

bool MDObject::ReadPack(const UInt8* data, std::size_t size)
{
    if (mShape != Shape::Pack)
        return false;
    std::size_t at = 0;
    for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
        MDObject& c = *it->second;
        const MDTypePtr vt = c.GetValueType();
        // A size of 0 marks a member of variable length, whose size has to come from its own batch
        // header.
        std::size_t s = vt ? vt->Size() : 0;
        if (!s) {
            // A variable member (an explicit batch) takes the rest when it
            // is the last one.
            if (std::next(it) != mChildren.end() || !vt || vt->ArrayClass() != ARRAYEXPLICIT) {
                MxflibError("MDObject::ReadPack", Name() + ": variable member that is not the last");
                return false;
            }
            if (size - at < 8) {
                MxflibError("MDObject::ReadPack", Name() + ": batch header missing");
                return false;
            }
            const UInt64 n = Get32(data + at);
            const UInt64 each = Get32(data + at + 4);
            // Both numbers are 32-bit values widened to 64, so the product cannot overflow. Three
            // labels of 16 bytes give 48, and with the header the member takes 56 bytes.
            if (n * each > size - at - 8) {
                MxflibError("MDObject::ReadPack", Name() + ": batch runs past the end of the pack");
                return false;
            }
            s = static_cast<std::size_t>(8 + n * each);
        }
        if (s > size - at) {
            MxflibError("MDObject::ReadPack", Name() + ": pack shorter than its definition");
            return false;
        }
        // The size was checked just above, but the members are filled one at a time, so a pack
        // that fails further on keeps those already read.
        c.ReadValue(data + at, s);
        at += s;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Writing

bool MDObject::WriteValue(DataChunk& out) const
{
    // Appends the value alone, without key or length. Raw bytes go out as they came in, whatever
    // the shape would ask for.
    switch (mShape) {
    case Shape::Value:
        return out.Append(mValue);
    case Shape::Compound:
        if (mRaw)
            return out.Append(mValue);
        for (const auto& c : mChildren)
            if (!c.second->WriteValue(out))
                return false;
        return true;
    case Shape::Array: {
        if (mRaw)
            return out.Append(mValue);
        const MDTypePtr vt = GetValueType();
        const MDType* eff = vt ? vt->Effective() : nullptr;
        if (eff && eff->mArrayClass == ARRAYEXPLICIT) {
            // The element size comes from the type, not from the children, so an empty batch still
            // has a proper header: a count of 0 and, for 16-byte elements, a size of 16.
            const std::size_t each = eff->mBase ? eff->mBase->Size() : 0;
            if (!Append32(out, static_cast<UInt32>(mChildren.size())) || !Append32(out, static_cast<UInt32>(each)))
                return false;
        }
        for (const auto& c : mChildren)
            if (!c.second->WriteValue(out))
                return false;
        return true;
    }
    case Shape::Pack:
        for (const auto& c : mChildren)
            if (!c.second->WriteValue(out))
                return false;
        return true;
    case Shape::Set:
        // The properties of a set need local tags from a primer, which WriteObject has and this
        // method does not.
        return false;
    }
    return false;
}

bool MDObject::WriteObject(DataChunk& out, Primer* primer, UInt32 berSize) const
{
    if (!mHasKey) {
        MxflibError("MDObject::WriteObject", Name() + ": no key to write");
        return false;
    }
    // The body is built first because its length stands before it. As out is not touched until the
    // last line, a failure on the way leaves it unchanged.
    DataChunk body;
    if (mShape == Shape::Set) {
        if (!primer) {
            MxflibError("MDObject::WriteObject", Name() + ": a set needs a primer");
            return false;
        }
        DataChunk value;
        for (const auto& c : mChildren) {
            value.Clear();
            if (!c.second->WriteValue(value))
                return false;
            // The length field of a property has two bytes, so 65535 bytes is the most it can
            // announce.
            if (value.Size > 0xFFFF) {
                MxflibError("MDObject::WriteObject", Name() + ": property " + c.second->Name() +
                                                         " is too long for a local set");
                return false;
            }
            // The tag is looked up under the key stored in the list, together with the tag of the
            // type, or 0 for a property without a type. A result of 0 means there is no tag to
            // write.
            const UInt16 tag = primer->Lookup(c.first, c.second->mType ? c.second->mType->GetTag() : 0);
            if (!tag) {
                MxflibError("MDObject::WriteObject", Name() + ": no local tag left");
                return false;
            }
            const UInt8 head[4] = {UInt8(tag >> 8), UInt8(tag), UInt8(value.Size >> 8), UInt8(value.Size)};
            if (!body.Append(4, head) || !body.Append(value))
                return false;
        }
    } else if (!WriteValue(body)) {
        return false;
    }
    UInt8 ber[9];
    // If the requested width cannot hold the length, the nine-byte form is used instead: with
    // berSize 2 a body of 300 bytes does not fit one length byte and gets 88 followed by eight.
    UInt32 used = MakeBER(ber, sizeof ber, body.Size, berSize);
    if (!used)
        used = MakeBER(ber, sizeof ber, body.Size, 9);
    return out.Append(16, mKey.GetValue()) && out.Append(used, ber) && out.Append(body);
}

} // namespace mxflib
