// Checks of AAF files in the KLV encoding made by our own writers, read
// from the public definitions (SMPTE 377M partition and local-set coding,
// the strong references of the AAF object model) and through the
// outside readers ffprobe and mediainfo.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace aaftest {

struct KlvSet {
    std::uint8_t cls = 0;  // byte 14 of the set key
    std::vector<std::uint8_t> uid;
    std::map<std::uint16_t, std::vector<std::uint8_t>> props;
};

// The local sets of a file that starts with a header partition pack; false
// with a reason when the file breaks the KLV coding or a set key is not of
// the form 06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 cc 00.
bool ReadSets(const std::string& bytes, std::vector<KlvSet>* sets, std::string* error);

// The same walk with the file's layout: every top-level key in order (as
// hex texts "060e2b34..."), the primer's local tags with their item labels
// (hex), and the sets.
struct KlvFile {
    std::vector<std::string> keys;
    std::map<std::uint16_t, std::string> primer;
    std::vector<KlvSet> sets;
};
bool ReadFile(const std::string& bytes, KlvFile* file, std::string* error);

// The strong references (single and arrays) that name no set of the file,
// as "class cc tag tttt" texts; empty when the object tree is whole.
std::vector<std::string> DanglingReferences(const std::vector<KlvSet>& sets);

// The set keys ffprobe's MXF reader does not know ("Dark key ..." lines of
// its trace), as hex texts of the key.
std::vector<std::string> FfprobeDarkKeys(const std::string& path);

// The names mediainfo gives the top-level items of the file, in order.
std::vector<std::string> MediainfoItems(const std::string& path);

// A command's standard output.
std::string CommandOutput(const std::string& command);

}  // namespace aaftest
