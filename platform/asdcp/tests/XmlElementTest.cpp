// The XML element tree: names without their prefixes, bodies of the element
// itself, attributes (namespace declarations among them), elements found
// below in document order, and documents it refuses.
#include "platform/asdcp/XmlElement.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Kumu::ElementList;
using Kumu::XMLElement;

namespace {

std::vector<std::string> Bodies(const ElementList& list)
{
    std::vector<std::string> out;
    for (const XMLElement* e : list)
        out.push_back(e->GetBody());
    return out;
}

}  // namespace

TEST(XmlElement, TreeOfADocument)
{
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<tt:tt xmlns:tt=\"http://www.w3.org/ns/ttml\" xmlns:smpte=\"urn:smpte\" xml:lang=\"en\">\n"
        "  <tt:head><id>one</id><!-- a comment --></tt:head>\n"
        "  <tt:body><tt:div smpte:backgroundImage=\"a.png\">A<![CDATA[<b>]]>"
        "<tt:div font=\"\">B<tt:div>C</tt:div></tt:div></tt:div><tt:div>D</tt:div></tt:body>\n"
        "</tt:tt>";
    XMLElement root("**root**");
    ASSERT_TRUE(root.ParseString(document));
    EXPECT_EQ(root.GetName(), "tt");
    // A namespace declaration is found by the name behind its prefix.
    ASSERT_NE(root.GetAttrWithName("smpte"), nullptr);
    EXPECT_STREQ(root.GetAttrWithName("smpte"), "urn:smpte");
    EXPECT_STREQ(root.GetAttrWithName("lang"), "en");
    EXPECT_EQ(root.GetAttrWithName("missing"), nullptr);

    const XMLElement* head = root.GetChildWithName("head");
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head->GetChildWithName("id"), nullptr);
    EXPECT_EQ(head->GetChildWithName("id")->GetBody(), "one");
    // Only direct children.
    EXPECT_EQ(root.GetChildWithName("id"), nullptr);
    EXPECT_EQ(root.GetChildren().size(), 2u);

    const XMLElement* body = root.GetChildWithName("body");
    ASSERT_NE(body, nullptr);
    ElementList divs;
    body->GetDescendantsWithName("div", divs);
    // Document order: each element before the elements inside it; the body
    // is the element's own text and CDATA.
    EXPECT_EQ(Bodies(divs), (std::vector<std::string>{"A<b>", "B", "C", "D"}));
    EXPECT_STREQ(divs[0]->GetAttrWithName("backgroundImage"), "a.png");
    ASSERT_NE(divs[1]->GetAttrWithName("font"), nullptr);
    EXPECT_STREQ(divs[1]->GetAttrWithName("font"), "");
    ElementList none;
    root.GetDescendantsWithName("p", none);
    EXPECT_TRUE(none.empty());
}

TEST(XmlElement, RefusedDocumentsLeaveTheElementEmpty)
{
    const std::string deep = [] {
        std::string s;
        for (int i = 0; i < XMLElement::kMaxDepth + 1; ++i)
            s += "<a>";
        for (int i = 0; i < XMLElement::kMaxDepth + 1; ++i)
            s += "</a>";
        return s;
    }();
    const struct {
        const char* what;
        std::string document;
    } cases[] = {
        {"empty", ""},
        {"not XML", "subtitles"},
        {"unclosed", "<tt><body></tt>"},
        {"unbound prefix", "<tt><x:div/></tt>"},
        {"outside entity",
         "<?xml version=\"1.0\"?><!DOCTYPE tt [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><tt>&e;</tt>"},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE tt [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><tt>&d;</tt>"},
        {"nested too deep", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QemLog::Capture log;
        XMLElement root("**root**");
        EXPECT_FALSE(root.ParseString(c.document));
        EXPECT_EQ(root.GetName(), "**root**");
        EXPECT_TRUE(root.GetChildren().empty());
        EXPECT_TRUE(root.GetBody().empty());
        EXPECT_TRUE(log.HasPart("Kumu::XMLElement::ParseString"));
    }
    // One level less than the bound is read.
    std::string ok;
    for (int i = 0; i < XMLElement::kMaxDepth; ++i)
        ok += "<a>";
    for (int i = 0; i < XMLElement::kMaxDepth; ++i)
        ok += "</a>";
    XMLElement root("**root**");
    EXPECT_TRUE(root.ParseString(ok));
    ElementList all;
    root.GetDescendantsWithName("a", all);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(XMLElement::kMaxDepth - 1));
}
