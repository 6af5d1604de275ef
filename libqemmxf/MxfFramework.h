// Descriptive-metadata frameworks: the DM set a DM segment points to. A
// framework keeps its property values as text, each with the property's
// label and the type class of its value type (4: an enumeration, 0: a
// property the dictionary does not know for the class), turns them into
// one DM set of its class when the header metadata is generated, and can
// be filled back from a DM set read from a file. The subclasses fix the
// class: the AS-11 core, segmentation and UK DPP frameworks, and the UTF-8
// text-based object (carried by a text-based DM framework).
#pragma once

#include "libqemmxf/MxfParameterSet.h"
#include "platform/mxflib/MDObject.h"

#include <string>
#include <vector>

namespace QemMxf {

class MxfDmSegment;

struct MxfFrameworkElement {
    mxflib::UL mLabel;
    mxflib::Int32 mKind = 0;
    std::string mValue;
};

class MxfFramework {
public:
    MxfFramework();
    virtual ~MxfFramework();
    MxfFramework(const MxfFramework&) = delete;
    MxfFramework& operator=(const MxfFramework&) = delete;

    // Makes the DM set into the segment (its DMFramework refers to it).
    virtual bool GenerateMxflibObjects(MxfDmSegment* pSegment, const MxfParameterSet& rParameterSet);
    virtual bool ArrangeMxflibObjects() { return true; }
    virtual bool FinalizeMxflibObjects() { return true; }
    // Takes the class and every property of a DM set read from a file; the
    // elements present stay in front.
    virtual bool Parse(const mxflib::MDObjectPtr& pObject);

    // Appends an element of that label with the value as decimal text.
    void AddElement(const mxflib::UL& label, mxflib::Int32 value);
    // Appends the property of that name of the framework's class; false,
    // and nothing added, when the class does not define it.
    bool AddElement(const std::string& name, const std::string& text);

    std::size_t GetElementCount() const { return mElements.size(); }
    // Empty out of range.
    std::string GetElementValue(std::size_t index) const;
    mxflib::ULPtr GetElementLabel(std::size_t index) const;
    mxflib::Int32 GetElementKind(std::size_t index) const;
    // The dictionary name of the element's label; empty when unknown.
    std::string GetElementName(std::size_t index) const;
    mxflib::ULPtr GetSchemeLabel() const;
    const mxflib::UL& GetSetKey() const { return mSetKey; }
    const mxflib::MDObjectPtr& GetMxflibObject() const { return mpMxflibObject; }

    // The identifier of an enumeration value written as words ("Open
    // captions" -> "OpenCaptions", "EBU R 128" -> "EBU_R_128").
    static std::string EnumerationName(const std::string& text);

protected:
    // The type class of a property of the framework's class; 0 unknown.
    mxflib::Int32 KindOf(const mxflib::UL& label) const;
    // Sets the element's property on the DM set from its text.
    bool SetElement(const MxfFrameworkElement& element);
    static bool IsZero(const mxflib::UL& label);

    std::vector<MxfFrameworkElement> mElements;
    mxflib::UL mSetKey;
    mxflib::UL mSchemeLabel;
    mxflib::MDObjectPtr mpMxflibObject;
};

class MxfFrameworkAs11Core : public MxfFramework {
public:
    MxfFrameworkAs11Core();
};

class MxfFrameworkAs11Segmentation : public MxfFramework {
public:
    MxfFrameworkAs11Segmentation();
};

class MxfFrameworkAs11UkDpp : public MxfFramework {
public:
    MxfFrameworkAs11UkDpp();
};

class MxfFrameworkUtf8TextBasedObject : public MxfFramework {
public:
    MxfFrameworkUtf8TextBasedObject();
    using MxfFramework::AddElement;
    // Appends an element of that label with the text.
    void AddElement(const mxflib::UL& label, const std::string& text);
    // The UTF-8 object, carried by a text-based DM framework set that the
    // segment refers to.
    bool GenerateMxflibObjects(MxfDmSegment* pSegment, const MxfParameterSet& rParameterSet) override;
    // Writes every element again, those added after generation too.
    bool FinalizeMxflibObjects() override;
};

// The framework object of a DM set's class (the AS-11 ones, else the
// generic framework); null when it cannot be made.
MxfFramework* MakeFrameworkForClass(const mxflib::UL& setKey);

} // namespace QemMxf
