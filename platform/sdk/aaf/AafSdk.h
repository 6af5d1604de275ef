// Our AAF SDK layer: reads an AAF file in its KLV encoding (a header
// partition with a primer pack and one local set per object) and offers the
// objects through COM-style calls that return a 32-bit result. One object
// class stands behind every interface; QueryInterface tells whether the
// object is of a class that offers the interface: its class of the AAF
// object model (AafClasses.h), or for a class the file defines in
// its own dictionary the class of the object model it derives from. The
// library "load" is a process-wide count, so several readers can share it.
// Files in the structured-storage encoding are read as well
// (AafStructuredStorage.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace aafsdk {

using HRESULT = std::int32_t;

constexpr HRESULT AAF_S_OK = 0;
constexpr HRESULT AAF_E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT AAF_E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT AAF_E_POINTER = static_cast<HRESULT>(0x80004003u);
// The SDK's own results (facility 0x12).
constexpr HRESULT AAFRESULT_NOT_AAF_FILE = static_cast<HRESULT>(0x80120010u);
constexpr HRESULT AAFRESULT_FILE_NOT_FOUND = static_cast<HRESULT>(0x80120011u);
constexpr HRESULT AAFRESULT_NOT_IN_CURRENT_VERSION = static_cast<HRESULT>(0x80120012u);
constexpr HRESULT AAFRESULT_BADINDEX = static_cast<HRESULT>(0x80120040u);
constexpr HRESULT AAFRESULT_NO_MORE_OBJECTS = static_cast<HRESULT>(0x80120111u);
constexpr HRESULT AAFRESULT_PROP_NOT_PRESENT = static_cast<HRESULT>(0x80120131u);
constexpr HRESULT AAFRESULT_SMALLBUF = static_cast<HRESULT>(0x80120135u);
constexpr HRESULT AAFRESULT_MOB_NOT_FOUND = static_cast<HRESULT>(0x80120138u);
constexpr HRESULT AAFRESULT_NOMEMORY = static_cast<HRESULT>(0x8012015Eu);
constexpr HRESULT AAFRESULT_DLL_ALREADY_LOADED = static_cast<HRESULT>(0x80120166u);
constexpr HRESULT AAFRESULT_DLL_LOAD_FAILED = static_cast<HRESULT>(0x80120167u);
constexpr HRESULT AAFRESULT_NOT_OPEN = static_cast<HRESULT>(0x80120168u);

inline bool AafFailed(HRESULT hr) { return hr < 0; }

// A 32-byte mob ID; maps order them by unsigned byte comparison.
struct aafMobID_t {
    std::uint8_t bytes[32] = {};
    bool operator<(const aafMobID_t& o) const { return std::memcmp(bytes, o.bytes, 32) < 0; }
    bool operator==(const aafMobID_t& o) const { return std::memcmp(bytes, o.bytes, 32) == 0; }
};
// A 16-byte AAF identifier, stored in the byte order of the file.
struct aafUID_t {
    std::uint8_t bytes[16] = {};
    bool operator==(const aafUID_t& o) const { return std::memcmp(bytes, o.bytes, 16) == 0; }
};
struct aafRational_t {
    std::int32_t numerator = 0;
    std::int32_t denominator = 1;
};
struct aafSourceRef_t {
    aafMobID_t sourceID;
    std::int32_t sourceSlotID = 0;
    std::int64_t startTime = 0;
};
struct aafTimecode_t {
    std::int64_t startFrame = 0;
    std::uint16_t fps = 0;
    bool drop = false;
};

enum aafMobKind_t { kAAFCompMob, kAAFMasterMob, kAAFFileMob, kAAFAllMob };

// The interfaces an object can be queried for.
enum class AafInterface {
    Object,
    Mob,
    SourceMob,
    MobSlot,
    TimelineMobSlot,
    Component,
    Segment,
    Sequence,
    SourceClip,
    SourceReference,
    Filler,
    Timecode,
    Transition,
    OperationGroup,
    NestedScope,
    ScopeReference,
    Selector,
    EssenceGroup,
    EssenceDescriptor,
    FileDescriptor,
    DigitalImageDescriptor,
    CDCIDescriptor,
    Locator,
    DefinitionObject,
    OperationDefinition,
};

// Loads the library (counted). AAFRESULT_DLL_ALREADY_LOADED when it was
// loaded already; the count grows either way. An empty name fails.
HRESULT AAFLoad(const char* dllName);
// Drops one load; AAF_E_FAIL when nothing is loaded.
HRESULT AAFUnload();
// The loads not yet dropped.
int AAFLoadCount();

class AafFileData;
class IAAFObject;
using IAAFObjectPtr = std::shared_ptr<IAAFObject>;
// Every interface is the one object class; the names document the role.
using IAAFMob = IAAFObject;
using IAAFMobSlot = IAAFObject;
using IAAFSegment = IAAFObject;
using IAAFComponent = IAAFObject;
using IAAFEssenceDescriptor = IAAFObject;
using IAAFLocator = IAAFObject;

class IAAFObject : public std::enable_shared_from_this<IAAFObject> {
public:
    // An object of the class whose class ID (or local set key) is label;
    // its class of the table is given by SetClass once the file's own
    // definitions are known.
    IAAFObject(std::shared_ptr<const AafFileData> file, const std::uint8_t label[16]);

    // AAF_S_OK with *out set to this object when it offers the interface,
    // else AAF_E_NOINTERFACE (*out reset).
    HRESULT QueryInterface(AafInterface iid, IAAFObjectPtr* out);
    bool Offers(AafInterface iid) const;

    // IAAFObject: the properties present, by index.
    HRESULT CountProperties(std::uint32_t* count) const;
    // The property's name (wide, zero-terminated) into a buffer of size
    // bytes; AAFRESULT_SMALLBUF when it does not fit.
    HRESULT GetPropertyName(std::uint32_t index, wchar_t* buffer, std::size_t size) const;
    // The element name of an extendible-enumeration property value;
    // AAF_E_FAIL when the property is of another type category.
    HRESULT GetPropertyExtEnumName(std::uint32_t index, std::wstring* name) const;

    // Mob
    HRESULT GetMobID(aafMobID_t* id) const;
    HRESULT CountSlots(std::uint32_t* count) const;
    HRESULT GetSlotAt(std::uint32_t index, IAAFObjectPtr* slot) const;
    HRESULT GetSlots(std::vector<IAAFObjectPtr>* slots) const;
    // The mob's user comments (tagged values) whose value is UTF-16 text,
    // as name and text, in the file's order; others are passed over.
    HRESULT GetComments(std::vector<std::pair<std::wstring, std::wstring>>* comments) const;
    // SourceMob
    HRESULT GetEssenceDescriptor(IAAFObjectPtr* descriptor) const;
    // MobSlot
    HRESULT GetSlotID(std::int32_t* id) const;
    HRESULT GetPhysicalNum(std::uint32_t* number) const;
    HRESULT GetSegment(IAAFObjectPtr* segment) const;
    // MobSlot (the data definition of its segment) and Component: data kinds.
    HRESULT IsPictureKind(bool* yes) const;
    HRESULT IsSoundKind(bool* yes) const;
    HRESULT IsTimecodeKind(bool* yes) const;
    // Component
    HRESULT GetLength(std::int64_t* length) const;
    // Sequence
    HRESULT CountComponents(std::uint32_t* count) const;
    HRESULT GetComponentAt(std::uint32_t index, IAAFObjectPtr* component) const;
    // NestedScope
    HRESULT CountSegments(std::uint32_t* count) const;
    HRESULT GetSegmentAt(std::uint32_t index, IAAFObjectPtr* segment) const;
    // OperationGroup
    HRESULT GetRender(IAAFObjectPtr* rendering) const;
    HRESULT CountSourceSegments(std::uint32_t* count) const;
    HRESULT GetInputSegmentAt(std::uint32_t index, IAAFObjectPtr* segment) const;
    // The operation an effect names: its identification as the file holds
    // it (label form), and the file's definition of it;
    // AAFRESULT_PROP_NOT_PRESENT when the effect names none or the file
    // does not define the one it names.
    HRESULT GetOperationID(aafUID_t* id) const;
    HRESULT GetOperationDefinition(IAAFObjectPtr* definition) const;
    // DefinitionObject: its name (empty when it has none).
    HRESULT GetName(std::wstring* name) const;
    // OperationDefinition: whether the operation changes the timing of its
    // input (false when the definition does not say).
    HRESULT IsTimeWarp(bool* yes) const;
    // Transition
    HRESULT GetOperationGroup(IAAFObjectPtr* group) const;
    // Where the cut falls, from the transition's start.
    HRESULT GetCutPoint(std::int64_t* cutPoint) const;
    // Selector: the segment it selects.
    HRESULT GetSelectedSegment(IAAFObjectPtr* segment) const;
    // EssenceGroup: its choices in order.
    HRESULT CountChoices(std::uint32_t* count) const;
    HRESULT GetChoiceAt(std::uint32_t index, IAAFObjectPtr* choice) const;
    // SourceReference / SourceClip
    HRESULT GetSourceID(aafMobID_t* id) const;
    HRESULT GetSourceMobSlotID(std::int32_t* slot) const;
    HRESULT GetSourceReference(aafSourceRef_t* ref) const;
    // The mob the clip references; AAFRESULT_MOB_NOT_FOUND when absent.
    HRESULT ResolveRef(IAAFObjectPtr* mob) const;
    // Timecode
    HRESULT GetTimecode(aafTimecode_t* timecode) const;
    // EssenceDescriptor
    HRESULT CountLocators(std::uint32_t* count) const;
    HRESULT GetLocatorAt(std::uint32_t index, IAAFObjectPtr* locator) const;
    // Locator: the path's size in bytes with the terminator, and the path.
    HRESULT GetPathBufLen(std::uint32_t* bytes) const;
    HRESULT GetPath(wchar_t* buffer, std::uint32_t bytes) const;
    // FileDescriptor
    HRESULT GetSampleRate(aafRational_t* rate) const;
    // DigitalImageDescriptor: layout 0 full frame, 1 separate fields, ...
    HRESULT GetFrameLayout(std::uint32_t* layout) const;
    HRESULT GetDisplayView(std::uint32_t* height, std::uint32_t* width, std::int32_t* x, std::int32_t* y) const;
    // The compression as an AUID: Data1, Data2, Data3 (most significant
    // byte first) from label bytes 9 to 16, then Data4 from bytes 1 to 8.
    HRESULT GetCompression(aafUID_t* compression) const;
    // A 4-byte integer property found by its AUID (as in the dictionary's
    // property definitions, in AUID byte order).
    HRESULT GetIntegerByAuid(const aafUID_t& auid, std::int32_t* value) const;

    // The class of the table the object is taken as (-1: none), its own
    // class label, and the name of its class for log lines.
    int Class() const { return mClass; }
    void SetClass(int c) { mClass = c; }
    const std::array<std::uint8_t, 16>& ClassLabel() const { return mLabel; }
    std::string ClassName() const;

    // Filled by the parser.
    std::map<std::uint16_t, std::vector<std::uint8_t>> mProps;
    std::vector<std::uint16_t> mOrder;
    // A property's stored value; null when absent.
    const std::vector<std::uint8_t>* Prop(std::uint16_t tag) const;

private:
    HRESULT RefAt(std::uint16_t tag, std::uint32_t index, IAAFObjectPtr* out) const;
    HRESULT RefCount(std::uint16_t tag, std::uint32_t* count) const;
    HRESULT Ref(std::uint16_t tag, IAAFObjectPtr* out) const;
    // The reference of an object offering own, which must offer expected:
    // AAF_E_NOINTERFACE for the wrong object, AAFRESULT_NOT_AAF_FILE for a
    // reference to an object of another class (logged with both classes,
    // the property and the index; call names the getter).
    HRESULT TypedRef(const char* call, AafInterface own, std::uint16_t tag, AafInterface expected,
                     IAAFObjectPtr* out) const;
    HRESULT TypedRefAt(const char* call, AafInterface own, std::uint16_t tag, std::uint32_t index,
                       AafInterface expected, IAAFObjectPtr* out) const;
    HRESULT CheckTarget(const char* call, std::uint16_t tag, long long index, AafInterface expected,
                        const IAAFObjectPtr& target) const;
    HRESULT DataKind(int kind, bool* yes) const;
    // A big-endian integer property of exactly sizeof(T) bytes of an
    // object offering the interface own.
    template <class T>
    HRESULT IntegerProp(AafInterface own, std::uint16_t key, T* out) const;

    std::shared_ptr<const AafFileData> File() const;

    // The file holds its objects; an object only points back weakly, and
    // fails once the file and header are released.
    std::weak_ptr<const AafFileData> mFile;
    std::array<std::uint8_t, 16> mLabel{};
    int mClass = -1;
};

class IAAFHeader;
using IAAFHeaderPtr = std::shared_ptr<IAAFHeader>;

class IAAFHeader {
public:
    explicit IAAFHeader(std::shared_ptr<const AafFileData> file) : mFile(std::move(file)) {}
    // The mobs of the kind in the file's order.
    HRESULT GetMobs(aafMobKind_t kind, std::vector<IAAFObjectPtr>* mobs) const;
    // The dictionary: held by the callers, not otherwise used.
    HRESULT GetDictionary(std::shared_ptr<const void>* dictionary) const;

private:
    std::shared_ptr<const AafFileData> mFile;
};

class IAAFFile;
using IAAFFilePtr = std::shared_ptr<IAAFFile>;

class IAAFFile {
public:
    explicit IAAFFile(std::shared_ptr<const AafFileData> file) : mFile(std::move(file)) {}
    HRESULT GetHeader(IAAFHeaderPtr* header) const;
    HRESULT Close();

private:
    std::shared_ptr<const AafFileData> mFile;
};

// Opens an existing file read-only (modeFlags 0). Needs the library
// loaded. Every failure is logged with its reason.
HRESULT AAFFileOpenExistingRead(const wchar_t* path, std::uint32_t modeFlags, IAAFFilePtr* file);
// The same on bytes in memory (the fuzz target and the tests use it).
HRESULT AAFFileOpenMemory(const std::uint8_t* data, std::size_t size, IAAFFilePtr* file);

// The bytes in lower-case hexadecimal, as the log names labels and IDs.
std::string AafHex(const std::uint8_t* p, std::size_t n);

// Wide text of a UTF-8 path and back (UTF-8 on this platform).
std::wstring AafWidenPath(const std::string& path);
std::string AafNarrowPath(const std::wstring& path);

}  // namespace aafsdk
