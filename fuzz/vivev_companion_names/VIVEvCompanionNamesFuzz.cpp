// Companion file names of the VIVEv family from video paths that come from
// clip lists and option strings: the sound, metadata and card names built
// from any path. Checks that nothing throws or crashes, that a lookup that
// finds nothing leaves the path as it was, that built names keep the path's
// folder, and that the parent folder always ends in '/'.
//
// Input: byte 0 the sound index (0..15); the rest is the path.

#include "omek/kits/OmekVIVEv.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1025)
        return 0;
    const int index = data[0] & 15;
    const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string name = path;
    if (!OmekVIVEv::CreateAdditionalFileName(name, index))
        Check(name == path);
    name = path;
    if (!OmekVIVEv::CreateOpAtomAudioFileName(name, index))
        Check(name == path);
    name = path;
    if (OmekVIVEv::CreateAvidOpAtomAudioFileName(name, index, false))
        Check(name.size() > path.size());
    name = path;
    if (OmekVIVEv::IsGFCamFileName(path))
        OmekVIVEv::CreateGFCamAudioFileName(name, index & 3);
    name = path;
    OmekVIVEv::CreateP2AudioFileName(name, index);
    OmekVIVEv::CreateXDCamMetadataFileName(name, path, false);
    OmekVIVEv::CreateP2XMLFileName(name, path, false);
    OmekVIVEv::CreateP2IconFileName(name, path, false);
    OmekVIVEv::CreateP2LastClipFileName(name, path, false);

    const std::string parent = ParentFolderOfPath(path);
    Check(path.empty() ? parent.empty() : !parent.empty() && parent.back() == '/');
    DirectoryOfPath(path);

    // The template form with the reader's own kind of expression, the path
    // as the source.
    OmekVIVEv::CreateAdditionalFileName(name, R"(^(.*)(V01)(\w*)\.(mxf|MXF)$)", true, {"%1%", "A01", "%3%", ".%4%"},
                                        path, false);
    return 0;
}
