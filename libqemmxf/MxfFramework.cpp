/*
 * Keeps a descriptive metadata set as a list of label, kind and text, and converts it to and from
 * MXFLib objects. AddElement collects entries, GenerateMxflibObjects builds an object of the class
 * mSetKey and hangs it on a segment, and Parse fills the list from an existing object. The set key
 * must be in place before AddElement, since names and kinds are looked up in its class. The
 * derived classes mainly supply their key and scheme label, and MakeFrameworkForClass picks among
 * them by key.
 */
#include "libqemmxf/MxfFramework.h"

#include "libqemmxf/MxfDmTrack.h"
#include "libqemmxf/MxfLog.h"
#include "platform/mxflib/Dictionary.h"
#include "platform/mxflib/ULMap.h"

#include <cctype>
#include <cstdio>
#include <new>

namespace QemMxf {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_framework_classes";

// In the constructors below, the arrays ending in Set become mSetKey and those ending in Scheme
// become mSchemeLabel. Each must have 16 bytes, because the UL is built from the pointer alone.
const mxflib::UInt8 kAs11CoreSet[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                        0x0D, 0x01, 0x07, 0x01, 0x0B, 0x01, 0x01, 0x00};
const mxflib::UInt8 kAs11CoreScheme[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                           0x0D, 0x01, 0x07, 0x01, 0x0B, 0x01, 0x00, 0x00};
const mxflib::UInt8 kAs11SegmentationSet[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                                0x0D, 0x01, 0x07, 0x01, 0x0B, 0x02, 0x01, 0x00};
const mxflib::UInt8 kAs11SegmentationScheme[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                                   0x0D, 0x01, 0x07, 0x01, 0x0B, 0x02, 0x00, 0x00};
const mxflib::UInt8 kUkDppSet[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                     0x0D, 0x0C, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00};
const mxflib::UInt8 kUkDppScheme[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                        0x0D, 0x0C, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00};
const mxflib::UInt8 kUtf8TextSet[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                        0x0D, 0x01, 0x04, 0x01, 0x04, 0x02, 0x02, 0x00};
const mxflib::UInt8 kTextBasedScheme[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0C,
                                            0x0D, 0x01, 0x04, 0x01, 0x04, 0x01, 0x01, 0x00};
// Used only by the text-based flavour: the key of the outer framework object, followed by the
// label of the property through which that refers to the text set.
const mxflib::UInt8 kTextBasedDmFramework[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                                 0x0D, 0x01, 0x04, 0x01, 0x04, 0x01, 0x01, 0x00};
const mxflib::UInt8 kTextBasedObject[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0D,
                                            0x06, 0x01, 0x01, 0x04, 0x05, 0x41, 0x01, 0x00};

mxflib::MDTypeClass ClassOf(const mxflib::MDOTypePtr& property)
{
    // Binding to a const reference is sound here even for a null property: the conditional yields
    // a temporary, which lives as long as the reference.
    const mxflib::MDTypePtr& type = property ? property->GetValueType() : mxflib::MDTypePtr();
    return type ? type->GetClass() : mxflib::BASIC;
}

} // namespace

MxfFramework::MxfFramework() = default;

MxfFramework::~MxfFramework() = default;

bool MxfFramework::IsZero(const mxflib::UL& label)
{
    for (int i = 0; i < 16; ++i)
        if (label.GetValue()[i])
            return false;
    return true;
}

// Gives 0 when the set class or the property within it is not found. SetElement relies on that to
// decide whether raw text may be written.
mxflib::Int32 MxfFramework::KindOf(const mxflib::UL& label) const
{
    mxflib::MDOTypePtr cls = IsZero(mSetKey) ? mxflib::MDOTypePtr() : mxflib::MDOType::Find(mSetKey);
    mxflib::MDOTypePtr property = cls ? cls->Child(label) : mxflib::MDOTypePtr();
    return property ? static_cast<mxflib::Int32>(ClassOf(property)) : 0;
}

void MxfFramework::AddElement(const mxflib::UL& label, mxflib::Int32 value)
{
    // Numbers are stored as text like other values. The longest, -2147483648, takes 11 characters
    // and the terminator, so 16 are enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    mElements.push_back({label, KindOf(label), text});
}

// A name can be resolved only through the set's class, so an unknown one adds nothing and returns
// false. The overloads taking a label accept an unknown property and record it with the kind from
// KindOf.
bool MxfFramework::AddElement(const std::string& name, const std::string& text)
{
    mxflib::MDOTypePtr cls = IsZero(mSetKey) ? mxflib::MDOTypePtr() : mxflib::MDOType::Find(mSetKey);
    mxflib::MDOTypePtr property = cls ? cls->Child(name) : mxflib::MDOTypePtr();
    if (!property || !property->GetTypeUL())
        return false;
    mElements.push_back({*property->GetTypeUL(), static_cast<mxflib::Int32>(ClassOf(property)), text});
    return true;
}

std::string MxfFramework::GetElementValue(std::size_t index) const
{
    // An index past the end gives an empty value instead of an error; the other element getters
    // follow the same rule.
    return index < mElements.size() ? mElements[index].mValue : std::string();
}

mxflib::ULPtr MxfFramework::GetElementLabel(std::size_t index) const
{
    return index < mElements.size() ? std::make_shared<mxflib::UL>(mElements[index].mLabel) : mxflib::ULPtr();
}

mxflib::Int32 MxfFramework::GetElementKind(std::size_t index) const
{
    return index < mElements.size() ? mElements[index].mKind : 0;
}

std::string MxfFramework::GetElementName(std::size_t index) const
{
    if (index >= mElements.size())
        return std::string();
    // Searches the whole dictionary, not just the set's class, so a label the class lacks can
    // still have a name.
    mxflib::MDOTypePtr type = mxflib::MDOType::Find(mElements[index].mLabel);
    return type ? type->Name() : std::string();
}

mxflib::ULPtr MxfFramework::GetSchemeLabel() const
{
    return std::make_shared<mxflib::UL>(mSchemeLabel);
}

// Turns a display text into the spelling of an enumeration name. "Stereo audio" becomes
// "StereoAudio", "Main Title" becomes "Main_Title" and "16:9" becomes "169". "Sound (stereo)"
// becomes "Sound__stereo": the space and the opening bracket give an underscore each, and the
// closing one is last and vanishes.
std::string MxfFramework::EnumerationName(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool last = i + 1 == text.size();
        if (c == ' ') {
            if (last)
                break;
            const char next = text[i + 1];
            // The casts matter: islower and toupper are undefined for negative values, which a
            // plain char can hold for non-ASCII bytes.
            if (std::islower(static_cast<unsigned char>(next))) {
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(next)));
                // The letter has just been written in upper case, so it is skipped here or it
                // would appear twice.
                ++i;
                continue;
            }
            // The rest is converted by a call of its own, which ends this loop.
            return out + "_" + EnumerationName(text.substr(i + 1));
        }
        if (c == ':')
            continue;
        if (c == '(' || c == ')' || c == '/') {
            if (!last)
                out += '_';
            continue;
        }
        out += c;
    }
    return out;
}

bool MxfFramework::SetElement(const MxfFrameworkElement& element)
{
    // Only enumeration values are respelled; the fallback below uses the original text.
    const std::string text = element.mKind == mxflib::ENUM ? EnumerationName(element.mValue) : element.mValue;
    if (mpMxflibObject->SetString(element.mLabel, text))
        return true;
    // A property the dictionary does not know for the class: its text is
    // written as it is.
    if (element.mKind == 0) {
        mxflib::MDObjectPtr item(new (std::nothrow) mxflib::MDObject(element.mLabel));
        if (item && item->SetValue(reinterpret_cast<const mxflib::UInt8*>(element.mValue.data()), element.mValue.size()))
            return mpMxflibObject->AddChild(item);
    }
    return false;
}

// Builds the set object and links it to the segment, whose MXFLib component must exist already. A
// property that rejects its text is logged and skipped, so the set is still written with the
// others.
bool MxfFramework::GenerateMxflibObjects(MxfDmSegment* pSegment, const MxfParameterSet&)
{
    static const char* const kFunction = "QemMxf::MxfFramework::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!pSegment || !pSegment->GetMxflibComponent() || !pSegment->GetMxflibComponent()->Object)
            return false;
        mpMxflibObject.reset(new (std::nothrow) mxflib::MDObject(mSetKey));
        if (!mpMxflibObject || !mpMxflibObject->GetType()) {
            // Dropping the untyped object keeps a non-null mpMxflibObject a sign of a usable one,
            // which FinalizeMxflibObjects tests.
            mpMxflibObject.reset();
            return false;
        }
        for (const MxfFrameworkElement& element : mElements)
            if (!SetElement(element))
                QEMMXF_ERROR(kFunction, "a framework property could not be set from its text");
        mxflib::MDObjectPtr ref = pSegment->GetMxflibComponent()->Object->AddChild(mxflib::DMFramework_UL);
        return ref && ref->MakeRef(mpMxflibObject);
    });
}

// Takes over the object's key and appends its properties to mElements without clearing them, so it
// is meant for a fresh framework.
bool MxfFramework::Parse(const mxflib::MDObjectPtr& pObject)
{
    static const char* const kFunction = "QemMxf::MxfFramework::Parse";
    return Guarded(kSource, kFunction, [&] {
        if (!pObject)
            return false;
        mxflib::ULPtr key = pObject->GetUL();
        if (key)
            mSetKey = *key;
        for (const auto& child : *pObject) {
            const mxflib::MDObjectPtr& property = child.second;
            if (!property)
                continue;
            const mxflib::MDTypePtr type = property->GetValueType();
            MxfFrameworkElement element;
            element.mLabel = child.first;
            element.mKind = type ? static_cast<mxflib::Int32>(type->GetClass()) : 0;
            element.mValue = property->GetString();
            // Brings booleans to one form: "00" becomes "0" and other text, such as "01", becomes
            // "1".
            if (type && type->Traits() == mxflib::MDTraits::Boolean)
                element.mValue = element.mValue == "00" ? "0" : "1";
            mElements.push_back(element);
        }
        return true;
    });
}

MxfFrameworkAs11Core::MxfFrameworkAs11Core()
{
    mSetKey = mxflib::UL(kAs11CoreSet);
    mSchemeLabel = mxflib::UL(kAs11CoreScheme);
}

MxfFrameworkAs11Segmentation::MxfFrameworkAs11Segmentation()
{
    mSetKey = mxflib::UL(kAs11SegmentationSet);
    mSchemeLabel = mxflib::UL(kAs11SegmentationScheme);
}

MxfFrameworkAs11UkDpp::MxfFrameworkAs11UkDpp()
{
    mSetKey = mxflib::UL(kUkDppSet);
    mSchemeLabel = mxflib::UL(kUkDppScheme);
}

MxfFrameworkUtf8TextBasedObject::MxfFrameworkUtf8TextBasedObject()
{
    mSetKey = mxflib::UL(kUtf8TextSet);
    mSchemeLabel = mxflib::UL(kTextBasedScheme);
}

void MxfFrameworkUtf8TextBasedObject::AddElement(const mxflib::UL& label, const std::string& text)
{
    mElements.push_back({label, KindOf(label), text});
}

bool MxfFrameworkUtf8TextBasedObject::GenerateMxflibObjects(MxfDmSegment* pSegment,
                                                           const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfFrameworkUtf8TextBasedObject::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        // The base step comes first because it creates mpMxflibObject, referred to below. It also
        // checks the segment's component, which is then used without another test.
        if (!MxfFramework::GenerateMxflibObjects(pSegment, rParameterSet)) {
            QEMMXF_ERROR(kFunction, "!MxfFramework::GenerateMxflibObjects()");
            return false;
        }
        mxflib::MDObjectPtr framework(new (std::nothrow) mxflib::MDObject(mxflib::UL(kTextBasedDmFramework)));
        if (!framework || !framework->GetType()) {
            QEMMXF_ERROR(kFunction, "!p_textbased_dm_framework");
            return false;
        }
        // The text set sits one level deeper than in the base class: the segment refers to the
        // outer framework, whose property refers to the text set.
        mxflib::MDObjectPtr object = framework->AddChild(mxflib::UL(kTextBasedObject));
        mxflib::MDObjectPtr ref = pSegment->GetMxflibComponent()->Object->AddChild(mxflib::DMFramework_UL);
        return object && object->MakeRef(mpMxflibObject) && ref && ref->MakeRef(framework);
    });
}

// Sets the elements again, so that those added since GenerateMxflibObjects reach the object too.
// It fails if that has not run.
bool MxfFrameworkUtf8TextBasedObject::FinalizeMxflibObjects()
{
    if (!mpMxflibObject)
        return false;
    for (const MxfFrameworkElement& element : mElements)
        SetElement(element);
    return true;
}

// The caller owns the returned object and must expect null if memory runs out. Other keys give a
// plain MxfFramework, which does not hold the key until Parse takes it from the object.
MxfFramework* MakeFrameworkForClass(const mxflib::UL& setKey)
{
    if (setKey == mxflib::UL(kAs11CoreSet))
        return new (std::nothrow) MxfFrameworkAs11Core();
    if (setKey == mxflib::UL(kAs11SegmentationSet))
        return new (std::nothrow) MxfFrameworkAs11Segmentation();
    if (setKey == mxflib::UL(kUkDppSet))
        return new (std::nothrow) MxfFrameworkAs11UkDpp();
    return new (std::nothrow) MxfFramework();
}

} // namespace QemMxf
