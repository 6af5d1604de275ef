// The XML element tree of the digital-cinema layer: a document parsed from
// a string (over Xerces-C) into elements that each keep their name, their
// character data and their attributes. Callers look elements up by name:
// a direct child, or every element below one in document order.
//
// Names are local names: a namespace prefix is not part of them, so
// "tt:div" is found as "div" and the declaration "xmlns:smpte" as the
// attribute "smpte".
//
// The parser reads outside input: it loads no DTD and no outside entity,
// and bounds entity expansion, document size and nesting depth.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Kumu {

class XMLElement;
using ElementList = std::vector<const XMLElement*>;

class XMLElement {
public:
    // Documents larger than this, or nested deeper, are refused.
    static constexpr std::size_t kMaxDocumentSize = 64u << 20;
    static constexpr int kMaxDepth = 1024;

    explicit XMLElement(const char* name);
    ~XMLElement();
    XMLElement(const XMLElement&) = delete;
    XMLElement& operator=(const XMLElement&) = delete;

    // Parses a whole document; this element becomes its document element
    // (name, character data, attributes and the elements inside it). False
    // (logged, the element emptied) when the text is no well-formed XML
    // document or passes the bounds.
    bool ParseString(const std::string& document);
    bool ParseString(const char* data, std::size_t size);

    const std::string& GetName() const { return mName; }
    // The character data directly inside the element (text and CDATA, not
    // that of the elements inside it), as written.
    const std::string& GetBody() const { return mBody; }
    // The first direct child of that name; null when there is none.
    const XMLElement* GetChildWithName(const char* name) const;
    // The value of the attribute of that name; null when the element has
    // none (an empty value is an empty text).
    const char* GetAttrWithName(const char* name) const;
    const ElementList& GetChildren() const { return mChildren; }
    // Appends every element below this one that has the name, in document
    // order: an element before the elements inside it.
    void GetDescendantsWithName(const char* name, ElementList& out) const;

private:
    struct Builder;

    std::string mName;
    std::string mBody;
    std::vector<std::pair<std::string, std::string>> mAttributes;
    ElementList mChildren;
    // The element that ParseString filled owns every element below it in
    // one flat list, so that no destruction recurses through the tree.
    std::vector<std::unique_ptr<XMLElement>> mDescendants;
};

}  // namespace Kumu
