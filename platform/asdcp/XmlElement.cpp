#include "platform/asdcp/XmlElement.h"

#include "platform/asdcp/AsdcpLog.h"
#include "platform/asdcp/XercesLibrary.h"
#include "platform/qemlog/QemLog.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <cstring>

namespace Kumu {

namespace {

namespace xc = XERCES_CPP_NAMESPACE;

void Fail(const char* function, const std::string& text)
{
    const std::string line = std::string(function) + " - " + text;
    QemCore::Log(QemCore::LogError, 0, ASDCP_LOG_MODULE, line.c_str(), "platform/asdcp/XmlElement.cpp", 0, function);
}

// Keeps the first error the parser reports; the parse goes on to its end
// and is refused afterwards.
class Errors : public xc::ErrorHandler {
public:
    void warning(const xc::SAXParseException&) override {}
    void error(const xc::SAXParseException& e) override { Keep(e); }
    void fatalError(const xc::SAXParseException& e) override { Keep(e); }
    void resetErrors() override {}

    bool mFailed = false;
    std::string mText;

private:
    void Keep(const xc::SAXParseException& e)
    {
        if (mFailed)
            return;
        mFailed = true;
        mText = "line " + std::to_string(e.getLineNumber()) + ": " + XercesText(e.getMessage());
    }
};

}  // namespace

// Fills an element tree from a DOM tree without recursion.
struct XMLElement::Builder {
    static bool Fill(XMLElement& root, const xc::DOMElement* top)
    {
        struct Pending {
            const xc::DOMElement* node;
            XMLElement* element;
            int depth;
        };
        std::vector<Pending> stack{{top, &root, 1}};
        while (!stack.empty()) {
            const Pending p = stack.back();
            stack.pop_back();
            if (p.depth > kMaxDepth) {
                Fail("Kumu::XMLElement::ParseString", "the document is nested too deep");
                return false;
            }
            XMLElement& e = *p.element;
            e.mName = XercesLocalName(p.node);
            if (const xc::DOMNamedNodeMap* attributes = p.node->getAttributes()) {
                for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
                    const xc::DOMNode* a = attributes->item(i);
                    e.mAttributes.emplace_back(XercesLocalName(a), XercesText(a->getNodeValue()));
                }
            }
            std::vector<Pending> children;
            for (const xc::DOMNode* c = p.node->getFirstChild(); c; c = c->getNextSibling()) {
                switch (c->getNodeType()) {
                case xc::DOMNode::TEXT_NODE:
                case xc::DOMNode::CDATA_SECTION_NODE:
                    e.mBody += XercesText(c->getNodeValue());
                    break;
                case xc::DOMNode::ELEMENT_NODE: {
                    std::unique_ptr<XMLElement> child(new XMLElement(""));
                    e.mChildren.push_back(child.get());
                    children.push_back({static_cast<const xc::DOMElement*>(c), child.get(), p.depth + 1});
                    root.mDescendants.push_back(std::move(child));
                    break;
                }
                default:
                    break;
                }
            }
            // The first child is taken next: the elements are filled in
            // document order.
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        return true;
    }
};

XMLElement::XMLElement(const char* name) : mName(name ? name : "") {}

XMLElement::~XMLElement() = default;

bool XMLElement::ParseString(const std::string& document)
{
    return ParseString(document.data(), document.size());
}

bool XMLElement::ParseString(const char* data, std::size_t size)
{
    static const char* const kFunction = "Kumu::XMLElement::ParseString";
    const std::string name = mName;
    mBody.clear();
    mAttributes.clear();
    mChildren.clear();
    mDescendants.clear();
    if (!data || size == 0 || size > kMaxDocumentSize) {
        Fail(kFunction, "empty or oversized document");
        return false;
    }
    if (!XercesReady()) {
        Fail(kFunction, "XMLPlatformUtils::Initialize() failed");
        return false;
    }
    bool filled = false;
    try {
        xc::XercesDOMParser parser;
        xc::SecurityManager security;
        XercesGuardOutsideInput(parser, security);
        parser.setCreateCommentNodes(false);
        Errors errors;
        parser.setErrorHandler(&errors);
        xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(data), size, "document", false);
        parser.parse(source);
        if (errors.mFailed) {
            Fail(kFunction, "the document is no well-formed XML: " + errors.mText);
        } else {
            const xc::DOMDocument* doc = parser.getDocument();
            const xc::DOMElement* top = doc ? doc->getDocumentElement() : nullptr;
            if (!top)
                Fail(kFunction, "the document has no element");
            else
                filled = Builder::Fill(*this, top);
        }
    } catch (const xc::XMLException& e) {
        Fail(kFunction, "XML error: " + XercesText(e.getMessage()));
    } catch (const xc::DOMException& e) {
        Fail(kFunction, "DOM error: " + XercesText(e.getMessage()));
    } catch (const std::exception& e) {
        Fail(kFunction, std::string("failed: ") + e.what());
    } catch (...) {
        Fail(kFunction, "the XML parser failed");
    }
    if (!filled) {
        mName = name;
        mBody.clear();
        mAttributes.clear();
        mChildren.clear();
        mDescendants.clear();
    }
    return filled;
}

const XMLElement* XMLElement::GetChildWithName(const char* name) const
{
    if (!name)
        return nullptr;
    for (const XMLElement* child : mChildren)
        if (child->mName == name)
            return child;
    return nullptr;
}

const char* XMLElement::GetAttrWithName(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& attribute : mAttributes)
        if (attribute.first == name)
            return attribute.second.c_str();
    return nullptr;
}

void XMLElement::GetDescendantsWithName(const char* name, ElementList& out) const
{
    if (!name)
        return;
    ElementList stack(mChildren.rbegin(), mChildren.rend());
    while (!stack.empty()) {
        const XMLElement* e = stack.back();
        stack.pop_back();
        if (e->mName == name)
            out.push_back(e);
        stack.insert(stack.end(), e->mChildren.rbegin(), e->mChildren.rend());
    }
}

}  // namespace Kumu
