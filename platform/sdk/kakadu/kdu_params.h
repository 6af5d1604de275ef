// Coding attributes of a codestream, set and read by name.
//
// Each attribute holds records of one or more fields. Attributes that
// describe one component (the C*, Q* families) hold a main value and may
// hold a value per component (component >= 0), which wins over the main
// value when read; the S* attributes that describe components keep one
// record per component instead. Names:
//
//   Sprofile            0 PROFILE0, 1 PROFILE1, 2 PROFILE2 (unrestricted),
//                       4 CINEMA2K, 5 CINEMA4K, 6 BROADCAST
//   Sbroadcast          {level, multi-tile, reversible}
//   Scomponents, Ssigned[c], Sprecision[c], Sdims[c] {height, width},
//   Ssampling[c] {vertical, horizontal}, Stiles {height, width}
//   Cycc, Clayers, Clevels, Corder (0 LRCP, 1 RLCP, 2 RPCL, 3 PCRL, 4 CPRL),
//   Ckernels (0 W9X7, 1 W5X3), Creversible, Cblk {height, width},
//   Cuse_precincts, Cprecincts[r] {height, width} (record 0 = the highest
//   resolution), Cmodes (code-block style bits), Cuse_sop, Cuse_eph,
//   Creslengths[k] (byte limits), Cband_weights[b] (visual weights)
//   Qabs_steps[b] (subband step, see kdu_codestream.h), Qguard, Qderived
//   Porder[k] {resolution start, component start, layer end,
//              resolution end, component end, order}
//   ORGgen_plt, ORGtparts (4: tile-parts by component), ORGgen_tlm
//
// An unknown name is a kit error.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

class kdu_params {
public:
    void set(const char* name, int record, int field, int value, int component = -1);
    void set(const char* name, int record, int field, bool value, int component = -1);
    void set(const char* name, int record, int field, double value, int component = -1);
    bool get(const char* name, int record, int field, int& value, int component = -1) const;
    bool get(const char* name, int record, int field, bool& value, int component = -1) const;
    bool get(const char* name, int record, int field, double& value, int component = -1) const;
    // Records of the attribute (the component's own, else the main ones).
    int get_records(const char* name, int component = -1) const;
    // "Name=v,v,..." or "Name:C<n>=..."; a value is a number, yes/no or
    // {v,v,...} for a record of several fields. False on a syntax error
    // (an unknown name is a kit error).
    bool parse_string(const char* text);
    // Drops every record of the attribute (of the component, or the main).
    void clear(const char* name, int component = -1);
    // Kept for the kit's callers: the attributes take effect as they are set.
    void finalize_all() {}

private:
    using Records = std::vector<std::vector<double>>;
    const Records* Find(const std::string& name, int component) const;
    void Store(const char* name, int record, int field, double value, int component);

    std::map<std::pair<std::string, int>, Records> mValues;
};

// The SIZ set of a new codestream: all attributes, as in the kit.
class siz_params : public kdu_params {};
