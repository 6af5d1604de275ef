/*
 * Reads a text table that assigns folders and libraries to layers, then checks uses between
 * folders against it. Parse fills the table from top to bottom, Owner maps a path to its folder
 * and layer, and MayUse answers whether one layer may use another. Checker receives uses one at a
 * time through Use and UseLibrary, keeps a message for each broken rule, and stores the allowed
 * uses as edges of a folder graph. Circles searches that graph, so it reports only on uses that
 * were passed in before it is called.
 */
#include "testing/layers/LayerTable.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace layers {

namespace {

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// Empty parts are dropped, so "/gui//dialogs/" and "gui/dialogs" give the same components.
// Comparing components rather than text also keeps "gui" from matching "guitools".
std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// The path without its tests/ component and everything behind it.
std::string WithoutTests(const std::string& path)
{
    std::string result;
    for (const std::string& part : Components(path)) {
        if (part == "tests")
            break;
        result += result.empty() ? part : "/" + part;
    }
    return result;
}

}  // namespace

// Only a whole component counts, at any depth: "gui/tests/a.cpp" is inside, "gui/latests/a.cpp" is
// not.
bool InTestsFolder(const std::string& path)
{
    const std::vector<std::string> parts = Components(path);
    return std::find(parts.begin(), parts.end(), "tests") != parts.end();
}

// On failure, error names the offending line and false is returned, but what earlier lines added
// stays in the members. The table is complete only after true.
bool LayerTable::Parse(std::istream& in, std::string& error)
{
    std::map<std::string, int> byName;
    std::set<std::string> folders;
    // Checked after the last line has been read, so a closed line may stand above the folders it
    // names.
    std::vector<std::pair<std::string, std::string>> closed;  // folder, where its line is
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = line.substr(0, line.find('#'));
        std::vector<std::string> words = Words(text);
        if (words.empty())
            continue;
        const std::string where = "cmake/QemLayers.txt:" + std::to_string(number) + ": ";
        if (words[0] == "library") {
            // The last colon ends the head: a linked name may hold "::".
            std::size_t colon = text.rfind(':');
            // A last colon that is the second half of "::" belongs to the linked name, so the line
            // has no layer part. For "library Qt::Core QtCore" the tail stays empty and the line
            // is refused below.
            if (colon != std::string::npos && colon > 0 && text[colon - 1] == ':')
                colon = std::string::npos;
            const std::vector<std::string> head = Words(text.substr(0, colon));
            const std::vector<std::string> tail =
                colon == std::string::npos ? std::vector<std::string>() : Words(text.substr(colon + 1));
            if (head.size() != 3 || tail.size() != 1) {
                error = where + "a library line reads \"library <linked name> <header folder>: <layer>\"";
                return false;
            }
            auto found = byName.find(tail[0]);
            if (found == byName.end()) {
                error = where + "library " + head[1] + " names " + tail[0] + ", which is not a layer defined above it";
                return false;
            }
            mLibraries.push_back(Library{head[1], head[2], found->second});
            continue;
        }
        if (words[0] == "closed") {
            if (words.size() < 2) {
                error = where + "a closed line reads \"closed <folder> ...\"";
                return false;
            }
            for (std::size_t i = 1; i < words.size(); ++i)
                closed.emplace_back(words[i], where);
            continue;
        }
        if (words[0] == "layer") {
            const std::size_t colon = text.find(':');
            if (colon == std::string::npos || words.size() < 2) {
                error = where + "a layer line reads \"layer <name>: <layers it stands on>\"";
                return false;
            }
            const std::vector<std::string> head = Words(text.substr(0, colon));
            // A second layer of the same name would redirect byName for later lines while earlier
            // entries kept the old index.
            if (head.size() != 2 || byName.count(head[1])) {
                error = where + "a layer needs one new name";
                return false;
            }
            Layer layer;
            layer.name = head[1];
            for (const std::string& name : Words(text.substr(colon + 1))) {
                auto found = byName.find(name);
                if (found == byName.end()) {
                    error = where + "layer " + layer.name + " stands on " + name +
                            ", which is not a layer defined above it";
                    return false;
                }
                // Keeps below transitive: it holds direct and indirect layers alike. With "layer
                // a:", "layer b: a" and "layer c: b", c gets 1 from b itself and 0 from b's set.
                // One step is enough because a layer can only name layers above it, whose sets are
                // already complete; this also rules out circles between layers.
                layer.below.insert(found->second);
                const std::set<int>& further = mLayers[static_cast<std::size_t>(found->second)].below;
                layer.below.insert(further.begin(), further.end());
            }
            // The index is taken before the push_back, so it equals the position the layer is
            // about to get.
            byName[layer.name] = static_cast<int>(mLayers.size());
            if (layer.name == "test")
                mTestLayer = static_cast<int>(mLayers.size());
            mLayers.push_back(layer);
            continue;
        }
        if (mLayers.empty()) {
            error = where + "folders stand under a layer line";
            return false;
        }
        for (std::string word : words) {
            if (!folders.insert(word).second) {
                error = where + word + " is listed twice";
                return false;
            }
            Entry entry;
            // Folders belong to the layer line read last, even when library or closed lines stand
            // in between.
            entry.layer = static_cast<int>(mLayers.size()) - 1;
            if (word.size() > 2 && word.compare(word.size() - 2, 2, "/*") == 0) {
                entry.children = true;
                word.resize(word.size() - 2);
            }
            entry.folder = word;
            mEntries.push_back(entry);
        }
    }
    if (mLayers.empty()) {
        error = "cmake/QemLayers.txt: no layer";
        return false;
    }
    for (const auto& [path, where] : closed) {
        std::string folder;
        int layer = 0;
        if (!Owner(path, folder, layer) || folder != path) {
            error = where + "closed names " + path + ", which is no folder of the table";
            return false;
        }
        mClosed.push_back(Closed{path, layer});
    }
    return true;
}

// Everything from tests/ on is cut first, so tests have the same owner as the code beside them.
// When no entry matches, false is returned and folder and layer keep their old values.
bool LayerTable::Owner(const std::string& path, std::string& folder, int& layer) const
{
    const std::vector<std::string> parts = Components(WithoutTests(path));
    // The most specific entry wins: more components first, a named folder
    // before a "parent/*" entry of the same depth.
    int best = -1;
    for (const Entry& entry : mEntries) {
        const std::vector<std::string> own = Components(entry.folder);
        if (own.size() > parts.size() || !std::equal(own.begin(), own.end(), parts.begin()))
            continue;
        std::string unit = entry.folder;
        int score = static_cast<int>(own.size()) * 2 + 1;
        if (entry.children) {
            // A file directly in the parent belongs to no child; the last
            // component of a path with an extension is taken for a file.
            const bool lastIsFile = parts.back().find('.') != std::string::npos;
            const std::size_t folderParts = lastIsFile ? parts.size() - 1 : parts.size();
            if (folderParts <= own.size())
                continue;
            unit += "/" + parts[own.size()];
            score = static_cast<int>(own.size() + 1) * 2;
        }
        if (score > best) {
            best = score;
            folder = unit;
            layer = entry.layer;
        }
    }
    return best >= 0;
}

// A single lookup covers indirect layers too, since below is transitive. A from outside the table
// makes at() throw.
bool LayerTable::MayUse(int from, int to) const
{
    return from == to || mLayers.at(static_cast<std::size_t>(from)).below.count(to) > 0;
}

void Checker::Violation(const std::string& message)
{
    // The set drops repeated messages while the vector keeps the order of first occurrence.
    // Messages that include the place differ from place to place, so the same use elsewhere is
    // reported again.
    if (mSeen.insert(message).second)
        mViolations.push_back(message);
}

void Checker::Unknown(const std::string& path, const std::string& where)
{
    std::string folder = WithoutTests(path);
    if (folder.find('.') != std::string::npos)
        folder = folder.substr(0, folder.rfind('/'));
    // A folder is reported once, at the first place it turns up, however many of its files are
    // involved.
    if (mUnknownFolders.insert(folder).second)
        Violation(where + ": folder " + folder + " has no entry in the layer table cmake/QemLayers.txt");
}

// Unlike Use, this makes no exception for tests and adds no edge to the graph.
void Checker::UseLibrary(const std::string& from, const Library& library, const std::string& where)
{
    std::string folder;
    int layer = 0;
    if (!mTable.Owner(from, folder, layer)) {
        Unknown(from, where);
        return;
    }
    if (!mTable.MayUse(layer, library.layer))
        Violation(where + ": " + folder + " (layer " + mTable.Name(layer) + ") may not use " + library.name +
                  " (layer " + mTable.Name(library.layer) + " and the layers that stand on it)");
}

void Checker::Use(const std::string& from, const std::string& to, const std::string& where)
{
    std::string fromFolder, toFolder;
    int fromLayer = 0, toLayer = 0;
    if (!mTable.Owner(from, fromFolder, fromLayer)) {
        Unknown(from, where);
        return;
    }
    if (!mTable.Owner(to, toFolder, toLayer)) {
        Unknown(to, where);
        return;
    }
    const bool fromTest = InTestsFolder(from);
    if (InTestsFolder(to)) {
        // A file under tests/ may be used only from tests with the same owner; even the folder's
        // own non-test code is refused.
        if (!fromTest || fromFolder != toFolder)
            Violation(where + ": the files of " + toFolder +
                      "/tests belong to its own tests; shared test support goes to testing/");
        return;
    }
    // Uses within a folder need no layer check, and leaving here keeps self-edges out of the
    // graph.
    if (fromFolder == toFolder)
        return;
    // Tests may use the test layer even if their own folder's layer does not stand on it.
    const bool allowed =
        mTable.MayUse(fromLayer, toLayer) || (fromTest && toLayer == mTable.TestLayer() && toLayer >= 0);
    if (!allowed) {
        Violation(where + ": " + fromFolder + " (layer " + mTable.Name(fromLayer) + ") may not use " + toFolder +
                  " (layer " + mTable.Name(toLayer) + ")");
        return;
    }
    // Uses made by tests stay out of the graph, so they cannot close a circle. The edges that
    // remain lead to the same layer or a lower one, which means a circle can only form among
    // folders of one layer.
    if (!fromTest)
        mEdges[fromFolder].emplace(toFolder, where);
}

std::vector<std::string> Checker::Circles() const
{
    // Tarjan's strongly connected components over the folder graph.
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::vector<std::string>> components;
    int next = 0;
    // std::function lets the lambda call itself by name. index is the order of first visit; low is
    // the smallest index found to be reachable through folders still on the stack.
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        auto edges = mEdges.find(v);
        if (edges != mEdges.end()) {
            for (const auto& [w, use] : edges->second) {
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (onStack.count(w)) {
                    // A visited folder no longer on the stack belongs to a finished component that
                    // cannot lead back here, so it is ignored.
                    low[v] = std::min(low[v], index[w]);
                }
            }
        }
        // v is the first visited folder of its component, and everything above it on the stack
        // belongs to it. For a -> b -> a, b gets low 0 from a, so nothing is popped until a is
        // done, and both come off together.
        if (low[v] == index[v]) {
            std::vector<std::string> component;
            std::string w;
            do {
                w = stack.back();
                stack.pop_back();
                onStack.erase(w);
                component.push_back(w);
            } while (w != v);
            if (component.size() > 1)
                components.push_back(component);
        }
    };
    for (const auto& [v, edges] : mEdges)
        if (!index.count(v))
            visit(v);

    std::vector<std::string> messages;
    for (const std::vector<std::string>& component : components) {
        // Sorting the members makes the message independent of the order in which they left the
        // stack. Each member has an outgoing edge to another one, so the at() below finds an
        // entry.
        const std::set<std::string> members(component.begin(), component.end());
        std::string message = "folders that use each other in a circle:";
        for (const std::string& v : members)
            for (const auto& [w, use] : mEdges.at(v))
                if (members.count(w))
                    message += "\n  " + v + " -> " + w + " (" + use + ")";
        messages.push_back(message);
    }
    return messages;
}

}  // namespace layers
