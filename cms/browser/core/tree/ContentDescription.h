// The content description: the text of a CONTENT element that describes one
// node of the content tree, from which job documents are built.
//
// Every value inserted is escaped with escapeXml, so the text parses as XML
// as it is, whatever the paths and attributes hold; it must not be escaped
// again before parsing.
#pragma once

#include <QString>

namespace cms {

class Content;

// peer: the peer node of content (the null content when it has none); its id
// is the PEERID. Takes the node locks it needs itself: the caller must not
// hold content's lock.
QString BuildContentDescription(const Content& content, const Content& peer);

}  // namespace cms
