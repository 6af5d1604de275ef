// Metadata objects: a set or pack of the dictionary, one of its
// properties, or a member or element of a structured value. Objects are
// held through MDObjectPtr. Sets hold their properties in order; compound
// values hold their members, arrays and batches their elements; every
// other value is its bytes as they stand in the file (big-endian).
//
// A property whose type is a reference holds the InstanceUID of the set it
// points at and a link to that set. A strong reference owns its set; a set
// is owned by one strong reference at most, so that links never form a
// circle of owners.
#pragma once

#include "platform/mxflib/DataChunk.h"
#include "platform/mxflib/Dictionary.h"
#include "platform/mxflib/Identifiers.h"

#include <cstddef>
#include <list>
#include <string>
#include <utility>

namespace mxflib {

class MDObject;
class Primer;
using MDObjectPtr = SmartPtr<MDObject>;
using MDObjectList = std::list<MDObjectPtr>;
using MDObjectULList = std::list<std::pair<UL, MDObjectPtr>>;

class MDObject : public std::enable_shared_from_this<MDObject> {
public:
    // An object of the class or property of the key, or an unknown item
    // that keeps the key and its bytes. A new set gets a new InstanceUID
    // when its class has one; a new pack gets all its properties.
    explicit MDObject(const UL& key);
    // By dictionary name; GetType() is empty when the name is unknown.
    explicit MDObject(const std::string& name);
    explicit MDObject(const MDOTypePtr& type);
    // An empty set of the key (of its class when the dictionary knows it),
    // to be filled by ReadLocalSet.
    static MDObjectPtr MakeSetForReading(const UL& key);
    ~MDObject();
    MDObject(const MDObject&) = delete;
    MDObject& operator=(const MDObject&) = delete;

    // -- identity
    const MDOTypePtr& GetType() const { return mType; }
    MDTypePtr GetValueType() const;
    // The key of a set or the label of a property; empty for members and
    // elements.
    ULPtr GetUL() const;
    const UL& Key() const { return mKey; }
    std::string Name() const;
    std::string FullName() const;
    MDContainerType GetContainerType() const;
    bool IsSet() const { return mShape == Shape::Set; }
    bool IsA(const UL& key) const;
    bool IsA(const std::string& name) const;
    MDObject* GetParent() const { return mParent; }
    // Gives a set or pack the class of another key with the same
    // properties (another status of a partition pack); false otherwise.
    bool ChangeType(const UL& key);

    // -- children (properties of sets and packs, members, elements)
    // The child of that label or name, made when missing (null when the
    // class has no such property and the name is unknown).
    MDObjectPtr AddChild(const UL& key);
    MDObjectPtr AddChild(const std::string& name);
    // A new element appended to an array or batch.
    MDObjectPtr AddChild();
    // Puts an object made elsewhere into a set as its property (replacing
    // a property of the same label). Strong references in it then own their
    // sets from this set. False when this is no set or child has no label.
    bool AddChild(const MDObjectPtr& child);
    MDObjectPtr Child(const UL& key) const;
    MDObjectPtr Child(const std::string& name) const;
    MDObjectPtr operator[](const UL& key) const { return Child(key); }
    MDObjectPtr operator[](const std::string& name) const { return Child(name); }
    bool RemoveChild(const UL& key);
    bool RemoveChild(const std::string& name);
    bool RemoveChild(const MDObjectPtr& child);
    // Children in order: pairs of the child's label (zero for members and
    // elements) and the child.
    MDObjectULList::iterator begin() { return mChildren.begin(); }
    MDObjectULList::iterator end() { return mChildren.end(); }
    MDObjectULList::const_iterator begin() const { return mChildren.begin(); }
    MDObjectULList::const_iterator end() const { return mChildren.end(); }
    std::size_t size() const { return mChildren.size(); }
    bool empty() const { return mChildren.empty(); }

    // -- values. Setters return false (and change nothing) when the value
    // does not suit the type; getters return the default then.
    bool SetInt(Int32 value) { return SetInt64(value); }
    bool SetUInt(UInt32 value) { return SetUInt64(value); }
    bool SetInt64(Int64 value);
    bool SetUInt64(UInt64 value);
    bool SetString(const std::string& text);
    bool SetValue(const DataChunk& data) { return SetValue(data.Data, data.Size); }
    bool SetValue(const UInt8* data, std::size_t size);
    // The distinguished value ("unknown"): all bits set.
    bool SetDValue();
    bool IsDValue() const { return mDValue; }
    // The dictionary's default value of the property; false without one.
    bool SetDefault();

    Int32 GetInt(Int32 defaultValue = 0) const;
    UInt32 GetUInt(UInt32 defaultValue = 0) const;
    Int64 GetInt64(Int64 defaultValue = 0) const;
    UInt64 GetUInt64(UInt64 defaultValue = 0) const;
    // The value as text (empty when it has none).
    std::string GetString() const;
    // The value's bytes as written in a file.
    const DataChunk& GetData() const;

    // The same on a child, made when missing (setters) or read when present
    // (getters).
    bool SetInt(const UL& key, Int32 value);
    bool SetUInt(const UL& key, UInt32 value);
    bool SetInt64(const UL& key, Int64 value);
    bool SetUInt64(const UL& key, UInt64 value);
    bool SetString(const UL& key, const std::string& text);
    bool SetValue(const UL& key, const DataChunk& data);
    bool SetInt(const std::string& name, Int32 value);
    bool SetUInt(const std::string& name, UInt32 value);
    bool SetInt64(const std::string& name, Int64 value);
    bool SetUInt64(const std::string& name, UInt64 value);
    bool SetString(const std::string& name, const std::string& text);
    Int32 GetInt(const UL& key, Int32 defaultValue = 0) const;
    UInt32 GetUInt(const UL& key, UInt32 defaultValue = 0) const;
    Int64 GetInt64(const UL& key, Int64 defaultValue = 0) const;
    UInt64 GetUInt64(const UL& key, UInt64 defaultValue = 0) const;
    std::string GetString(const UL& key, const std::string& defaultValue = std::string()) const;
    Int32 GetInt(const std::string& name, Int32 defaultValue = 0) const;
    UInt32 GetUInt(const std::string& name, UInt32 defaultValue = 0) const;
    Int64 GetInt64(const std::string& name, Int64 defaultValue = 0) const;
    UInt64 GetUInt64(const std::string& name, UInt64 defaultValue = 0) const;
    std::string GetString(const std::string& name, const std::string& defaultValue = std::string()) const;

    // -- references
    ClassRef GetRefType() const;
    // The set this reference points at; empty when it points nowhere.
    MDObjectPtr GetLink() const;
    // Points this reference at target (giving target an InstanceUID when it
    // has none). False when this is no reference or target no set.
    bool MakeRef(const MDObjectPtr& target);
    bool MakeLink(const MDObjectPtr& target) { return MakeRef(target); }
    // On an array or batch of references: appends an element pointing at
    // target.
    bool AddRef(const MDObjectPtr& target);
    // On a set: the same on its array property of that label (made when
    // missing).
    bool AddRef(const UL& key, const MDObjectPtr& target);
    // Links a reference read from a file to its set without changing the
    // value. A strong link that would give target a second owner, or close
    // a circle of owners, does not own it. A strong reference outside any
    // set holds its set until it is put into one.
    void SetLink(const MDObjectPtr& target);
    // The set whose strong reference owns this set, when there is one.
    MDObjectPtr GetRefOwner() const { return mRefOwner.lock(); }

    // -- reading and writing
    // Reads a value's bytes into this item (structured values into their
    // members or elements; bytes that do not fit the structure are kept as
    // they are). Always keeps the bytes.
    void ReadValue(const UInt8* data, std::size_t size);
    // Reads the local set coding (2-byte tag, 2-byte length per property)
    // of a set; tags are resolved through the primer. False when a length
    // runs past the data; the properties read before are kept.
    bool ReadLocalSet(const UInt8* data, std::size_t size, const Primer& primer);
    // Reads a fixed pack. False when the bytes do not fit its definition.
    bool ReadPack(const UInt8* data, std::size_t size);
    // Appends the KLV coding of this object: a set with local tags (taken
    // from the primer, which gains a tag for every property written), a
    // pack in definition order, any other item as its bytes. The length is
    // a BER of berSize bytes (0: shortest). False when a property value is
    // too long for a local set or memory runs out.
    bool WriteObject(DataChunk& out, Primer* primer, UInt32 berSize = 4) const;
    // Appends the value's bytes.
    bool WriteValue(DataChunk& out) const;

private:
    enum class Shape : UInt8 { Value, Set, Pack, Compound, Array };
    struct EmptySetTag {};
    MDObject(EmptySetTag, const MDOTypePtr& type, const UL& key);

    void Init(const MDOTypePtr& type);
    void InitValueShape();
    MDObjectPtr NewChild(const MDOTypePtr& type, const UL& key);
    MDObject* OwnerSet();
    bool ValueIsNumeric() const;
    bool SetNumber(UInt64 bits, bool negative);
    void Changed();

    MDOTypePtr mType;
    UL mKey;
    bool mHasKey = false;
    Shape mShape = Shape::Value;
    bool mRaw = false; // a structured value kept as bytes
    bool mDValue = false;
    MDObjectULList mChildren;
    DataChunk mValue;
    mutable DataChunk mBuilt;
    MDObject* mParent = nullptr;
    MDObjectPtr mLink;
    std::weak_ptr<MDObject> mWeakLink;
    std::weak_ptr<MDObject> mRefOwner;

    friend class MDValueText;
};

// Wraps a metadata object: the layer's package, track, component and
// partition classes are interfaces to their set or pack.
class ObjectInterface {
public:
    MDObjectPtr Object;

    ObjectInterface() = default;
    explicit ObjectInterface(const MDObjectPtr& object) : Object(object) {}
    virtual ~ObjectInterface() = default;

    ULPtr GetUL() const { return Object ? Object->GetUL() : ULPtr(); }
    bool IsA(const UL& key) const { return Object && Object->IsA(key); }
    bool IsA(const std::string& name) const { return Object && Object->IsA(name); }
    MDObjectPtr Child(const UL& key) const { return Object ? Object->Child(key) : MDObjectPtr(); }
    MDObjectPtr Child(const std::string& name) const { return Object ? Object->Child(name) : MDObjectPtr(); }
    MDObjectPtr operator[](const UL& key) const { return Child(key); }
    MDObjectPtr operator[](const std::string& name) const { return Child(name); }
    MDObjectPtr AddChild(const UL& key) { return Object ? Object->AddChild(key) : MDObjectPtr(); }
    MDObjectPtr AddChild(const std::string& name) { return Object ? Object->AddChild(name) : MDObjectPtr(); }
    bool SetInt(const UL& key, Int32 v) { return Object && Object->SetInt(key, v); }
    bool SetUInt(const UL& key, UInt32 v) { return Object && Object->SetUInt(key, v); }
    bool SetInt64(const UL& key, Int64 v) { return Object && Object->SetInt64(key, v); }
    bool SetUInt64(const UL& key, UInt64 v) { return Object && Object->SetUInt64(key, v); }
    bool SetString(const UL& key, const std::string& v) { return Object && Object->SetString(key, v); }
    Int32 GetInt(const UL& key, Int32 d = 0) const { return Object ? Object->GetInt(key, d) : d; }
    UInt32 GetUInt(const UL& key, UInt32 d = 0) const { return Object ? Object->GetUInt(key, d) : d; }
    Int64 GetInt64(const UL& key, Int64 d = 0) const { return Object ? Object->GetInt64(key, d) : d; }
    UInt64 GetUInt64(const UL& key, UInt64 d = 0) const { return Object ? Object->GetUInt64(key, d) : d; }
    std::string GetString(const UL& key, const std::string& d = std::string()) const
    {
        return Object ? Object->GetString(key, d) : d;
    }
};

} // namespace mxflib
