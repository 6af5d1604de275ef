// The layer table of the tree (cmake/QemLayers.txt) and the checker that
// judges uses between folders against it: includes of source files and links
// of build targets, and the uses of the outside libraries that only some
// layers may use. The checker collects one message per wrong-way use, naming
// the use, and finds circles between folders of one layer.
#pragma once

#include <istream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layers {

// An outside library that only some layers may use: the layer of its table
// line and every layer that stands on it.
// A closed folder: its targets, its tests among them, link only targets of
// the layers that its own layer may use, also through test support.
struct Closed {
    std::string folder;
    int layer = 0;
};

struct Library {
    std::string name;          // the name targets link it by ("Qt5::Widgets")
    std::string headerFolder;  // its headers' folder in an include directory ("QtWidgets")
    int layer = 0;
};

class LayerTable {
public:
    // Reads the table; false with a message naming the line when it is
    // malformed (a layer standing on one defined after it, a folder before
    // the first layer, a folder listed twice, a library line naming no layer
    // defined above it, a closed line naming no folder of the table).
    bool Parse(std::istream& in, std::string& error);

    // The folder that a path of the tree (a file or a folder, relative to
    // the source root) belongs to and its layer; false when no entry covers
    // the path. A tests/ component does not count: "omek/io/tests/A.cpp"
    // belongs to omek/io.
    bool Owner(const std::string& path, std::string& folder, int& layer) const;

    // Layer from may use layer to: the same layer, or one it stands on,
    // directly or through others.
    bool MayUse(int from, int to) const;

    const std::string& Name(int layer) const { return mLayers.at(static_cast<std::size_t>(layer)).name; }
    // The layer of test support, which only test code and tools may use;
    // -1 when the table has none.
    int TestLayer() const { return mTestLayer; }
    // The outside libraries of the table's "library" lines.
    const std::vector<Library>& Libraries() const { return mLibraries; }
    // The folders of the table's "closed" lines.
    const std::vector<Closed>& ClosedFolders() const { return mClosed; }

private:
    struct Layer {
        std::string name;
        std::set<int> below;  // every layer it stands on, transitively
    };
    struct Entry {
        std::string folder;  // without "/*"
        bool children = false;  // "folder/*": each child is a folder of its own
        int layer = 0;
    };
    std::vector<Layer> mLayers;
    std::vector<Entry> mEntries;
    std::vector<Library> mLibraries;
    std::vector<Closed> mClosed;
    int mTestLayer = -1;
};

// True when one component of the path is "tests".
bool InTestsFolder(const std::string& path);

class Checker {
public:
    explicit Checker(const LayerTable& table) : mTable(table) {}

    // One use: code at from (a file or folder path of the tree) uses to.
    // where names the use for the message ("a/b.cpp:12 includes
    // \"c/d.h\""). Test code (from inside a tests/ folder) may also use the
    // test layer and files of its own folder's tests/; nothing else may use
    // a tests/ folder.
    void Use(const std::string& from, const std::string& to, const std::string& where);

    // Code at from uses the outside library: it includes one of its headers
    // or links it (where names the use).
    void UseLibrary(const std::string& from, const Library& library, const std::string& where);

    // A path that no entry of the table covers.
    void Unknown(const std::string& path, const std::string& where);
    // Any other finding; the same message is kept once.
    void Violation(const std::string& message);

    // Messages of the wrong-way uses, in the order they were found.
    const std::vector<std::string>& Violations() const { return mViolations; }

    // Circles among the folders (uses by production code only), one
    // message each naming the folders and one use of every step.
    std::vector<std::string> Circles() const;

private:
    const LayerTable& mTable;
    std::vector<std::string> mViolations;
    // folder -> folder it uses -> the first use seen
    std::map<std::string, std::map<std::string, std::string>> mEdges;
    std::set<std::string> mUnknownFolders;
    std::set<std::string> mSeen;
};

}  // namespace layers
