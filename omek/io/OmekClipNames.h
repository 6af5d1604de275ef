// File names of P2 cards, Avid OP-Atom and GFCam clips, from the name of the
// clip's video file. The toolkit modules write and find clips by them (their
// OmekVIVEv names forward here), and the channel's clip values name the
// files of a clip with them. Failures are logged under the toolkit's source.
#pragma once

#include <string>
#include <vector>

struct OmekClipNames {
    // The six-character base name of a P2 clip ("0001" and two base-36
    // digits of the id).
    static bool GetP2BaseName(std::string& base, const unsigned char uuid[16]);
    // The card's video file of a clip: a name already on a card
    // (".../CONTENTS/VIDEO/xxxxxx.ext") gives its card name and, without
    // generate, stays; any other gets a card named after it. An empty id
    // draws a new one. False for a name without an extension or an id that
    // is no 16-byte hex text.
    static bool CreateP2VideoFileName(std::string& path, std::string& cardName, std::string& uuid, bool generate);
    // "VIDEO" replaced by "AUDIO" and the two-digit channel before the
    // extension.
    static bool CreateP2AudioFileName(std::string& path, int channel);
    // "A<index+1>" before the extension; with check, only when that file
    // exists.
    static bool CreateAvidOpAtomAudioFileName(std::string& path, int index, bool check);
    // The source matched against the expression, its groups put into the
    // templates ("%n%" names group n; each template takes the case of its
    // group), concatenated; with check, only when that file exists.
    static bool CreateAdditionalFileName(std::string& name, const std::string& expression, bool ignoreCase,
                                         const std::vector<std::string>& templates, const std::string& source,
                                         bool check);
    static bool IsGFCamFileName(const std::string& path);
    static bool CreateGFCamAudioFileName(std::string& path, int index);
    // The GFCam sound file for GFCam names, else the Avid OP-Atom one.
    static bool CreateOpAtomAudioFileName(std::string& path, int index);
};
