// The media properties text of the Avid Media Toolkit: the XML text the
// toolkit hands over for an opened clip and takes (as source and destination
// properties) when a clip is created, and the mapping between the toolkit's
// compression names and the media library's pixel types in both directions.
//
// Reading a value: the first occurrence of the opening tag is searched as a
// plain substring and the number directly behind it is converted; element
// order, closing tags and nesting are not examined. Texts between an opening
// and a closing tag are taken from the first occurrence of each tag when the
// opening one comes first.
//
// Values that come from outside (the tape name and the "extmeta" tag values)
// are XML-escaped in the text we write.
#pragma once

#include <cstdint>
#include <string>

struct OmekMxfAmtFacts {
    int x = -1;
    int y = -1;
    int fields = 0;  // 1 progressive, 2 interlaced
    int pixel = 0;
    std::int32_t startTimecode = -1;  // BCD word, -1 unknown
    double frameRate = 0;
    int channels = 0;
    int bits = 0;
    std::string reelName;
    std::string options;  // the clip's option text ("extmeta")
};

namespace OmekMxfAmtProperties {

// The properties text of a new clip; false (text incomplete) at the first
// value it cannot express.
bool BuildCompressedMediaProperties(const OmekMxfAmtFacts& facts, std::string& out);
// Source and destination properties, identical.
bool CreateMediaProperties(const OmekMxfAmtFacts& facts, std::string& source, std::string& destination);
// The XDCAM compression name of a pixel type at a raster, field mode and
// rate; an empty name with success where the type has none.
bool GetXDCamCompressionType(std::string& out, int x, int y, int fields, int pixel, double rate);
// The pixel type of an opened clip from its properties text, its display
// width, field mode and stored width; false (pixel 0) when none results.
bool DeterminePixelType(const std::string& text, int x, int fields, int storedWidth, int& pixel);

// Value readers.
bool IntAfter(const std::string& text, const char* tag, int& value);
bool RealAfter(const std::string& text, const char* tag, double& value);
bool TextBetween(const std::string& text, const char* open, const char* close, std::string& value);
// "hh:mm:ss:ff" (separators ':', '.' or ';') of the first 11 characters as
// a BCD word with hours in the top byte; -1 when malformed.
std::int32_t ParseTimecodeText(const std::string& text);
// Two digits each of hours, minutes, seconds and frames of a BCD word at the
// frame rate, separated by ':'; false for the unset word or a bad rate.
bool FormatTimecodeText(char* out, int size, std::uint32_t word, double frameRate);
// The name of metadata tag 139..143 ("TagAvidTapeName" ...); empty for
// other ids.
const char* GetMetadataTagName(int tag);
// text with '&', '<', '>', '"' and '\'' as XML entities and every character
// beyond ASCII as a character reference ("&#xE9;"), so that the ISO-8859-1
// text of the properties carries any character of a UTF-8 name (a byte of no
// UTF-8 sequence stands for its ISO-8859-1 character).
std::string XmlEscape(const std::string& text);
// The characters of an element's text in UTF-8: the five entities and the
// character references XML defines give their characters back; a
// reference to no character XML allows stays as it stands.
std::string XmlUnescape(const std::string& text);

}  // namespace OmekMxfAmtProperties
