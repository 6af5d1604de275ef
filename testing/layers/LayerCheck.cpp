// The layers of the tree point one way: every #include "..." of every source
// file and every link of every build target is checked against the layer
// table cmake/QemLayers.txt, and so is every include and link of an outside
// library that the table gives only to some layers (its "library" lines). A
// failure names the offending include (file and line) or link (target and
// the target it links).

#include "testing/layers/LayerTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = QEM_SOURCE_ROOT;

layers::LayerTable ReadTable()
{
    layers::LayerTable table;
    std::ifstream in(kRoot / "cmake/QemLayers.txt");
    std::string error;
    EXPECT_TRUE(in && table.Parse(in, error)) << (in ? error : "cmake/QemLayers.txt cannot be read");
    return table;
}

std::string Joined(const std::vector<std::string>& messages)
{
    std::string text;
    for (const std::string& m : messages)
        text += "\n" + m;
    return text;
}

bool IsSource(const fs::path& path)
{
    static const char* const kExtensions[] = {".h", ".hpp", ".c", ".cc", ".cpp", ".inl"};
    const std::string extension = path.extension().string();
    for (const char* e : kExtensions)
        if (extension == e)
            return true;
    return false;
}

// Source files of a tree: build folders (those holding a CMakeCache.txt),
// hidden folders and fuzz corpora are left out.
std::vector<fs::path> SourceFiles(const fs::path& root = kRoot)
{
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        if (it->is_directory()) {
            const std::string name = path.filename().string();
            if (name.empty() || name[0] == '.' || name == "corpus" || fs::exists(path / "CMakeCache.txt"))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && IsSource(path))
            files.push_back(path);
    }
    return files;
}

std::string Relative(const fs::path& path, const fs::path& root = kRoot)
{
    return path.lexically_normal().lexically_relative(root).generic_string();
}

// The path an include names, relative to the root: beside the including
// file when such a file exists, else from the root (where every include of
// the tree is written from). Empty for a header outside the tree.
std::string Resolve(const fs::path& root, const fs::path& file, const std::string& include)
{
    const fs::path beside = file.parent_path() / include;
    if (fs::exists(beside))
        return Relative(beside, root);
    if (fs::exists(root / include))
        return Relative(root / include, root);
    return include.find('/') != std::string::npos ? include : std::string();
}

// One target of the link graph.
struct Target {
    std::string folder;
    std::vector<std::string> uses;     // linked targets and object libraries
    std::vector<std::string> outside;  // linked imported targets ("Qt5::Widgets")
    std::vector<std::string> sources;  // its source files inside the tree
};

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, separator))
        if (!item.empty())
            items.push_back(item);
    return items;
}

// The item without a "$<LINK_ONLY:...>" around it.
std::string WithoutLinkOnly(const std::string& item)
{
    static const std::string kLinkOnly = "$<LINK_ONLY:";
    if (item.rfind(kLinkOnly, 0) == 0 && item.back() == '>')
        return item.substr(kLinkOnly.size(), item.size() - kLinkOnly.size() - 1);
    return item;
}

// "$<LINK_ONLY:x>" is x; other generator expressions, imported targets
// ("Qt5::Core"), flags and paths are no targets of the tree.
std::string LinkedName(const std::string& item)
{
    const std::string name = WithoutLinkOnly(item);
    if (name.empty() || name.find("$<") != std::string::npos || name.find("::") != std::string::npos ||
        name[0] == '-' || name[0] == '/')
        return std::string();
    return name;
}

// "Qt5::Widgets" and "$<LINK_ONLY:Qt5::Widgets>" are the imported target
// Qt5::Widgets; anything else is none.
std::string ImportedName(const std::string& item)
{
    const std::string name = WithoutLinkOnly(item);
    return name.find("$<") == std::string::npos && name.find("::") != std::string::npos ? name : std::string();
}

std::map<std::string, Target> ReadLinkGraph()
{
    std::map<std::string, Target> targets;
    std::ifstream in(QEM_LINK_GRAPH);
    EXPECT_TRUE(in) << QEM_LINK_GRAPH << " cannot be read: configure the build again";
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        std::string field;
        while (std::getline(row, field, '\t'))
            fields.push_back(field);
        if (fields.size() < 4)
            continue;
        Target& target = targets[fields[0]];
        target.folder = fields[1];
        for (const std::string& item : Split(fields[3], ';')) {
            if (const std::string name = LinkedName(item); !name.empty())
                target.uses.push_back(name);
            else if (const std::string name = ImportedName(item); !name.empty())
                target.outside.push_back(name);
        }
        if (fields.size() > 4)
            for (const std::string& object : Split(fields[4], ';'))
                target.uses.push_back(object);
        if (fields.size() > 5)
            for (const std::string& source : Split(fields[5], ';'))
                if (const std::string path = Relative(source); path.rfind("..", 0) != 0)
                    target.sources.push_back(path);
    }
    return targets;
}

// The header names of each outside library of the table: the files of its
// header folder, found among the include directories of the imported target
// that the build wrote (QEM_LIBRARY_INCLUDES: "<name>\t<dir>;<dir>...").
std::map<std::string, std::set<std::string>> LibraryHeaders(const layers::LayerTable& table)
{
    std::map<std::string, std::vector<std::string>> folders;
    std::ifstream in(QEM_LIBRARY_INCLUDES);
    EXPECT_TRUE(in) << QEM_LIBRARY_INCLUDES << " cannot be read: configure the build again";
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            folders[line.substr(0, tab)] = Split(line.substr(tab + 1), ';');
    }
    std::map<std::string, std::set<std::string>> headers;
    for (const layers::Library& library : table.Libraries()) {
        std::set<std::string>& names = headers[library.name];
        for (const std::string& dir : folders[library.name]) {
            fs::path folder = dir;
            if (folder.filename().empty())
                folder = folder.parent_path();
            if (folder.filename() != library.headerFolder)
                folder /= library.headerFolder;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error))
                if (entry.is_regular_file())
                    names.insert(entry.path().filename().string());
        }
        EXPECT_FALSE(names.empty()) << "no header of " << library.name << " found in a folder "
                                    << library.headerFolder << " of its include directories";
    }
    return headers;
}

// The library whose header an #include <...> names ("QtWidgets/QWidget", or
// "QWidget" alone when the library's header folder holds it); null for none.
const layers::Library* IncludedLibrary(const layers::LayerTable& table,
                                       const std::map<std::string, std::set<std::string>>& headers,
                                       const std::string& include)
{
    for (const layers::Library& library : table.Libraries()) {
        if (include.rfind(library.headerFolder + "/", 0) == 0)
            return &library;
        if (include.find('/') == std::string::npos && headers.at(library.name).count(include))
            return &library;
    }
    return nullptr;
}

// Judges every include of the source files under root (a tree laid out as
// the source tree) against the table; the count of includes of the tree's
// own files that were judged.
std::size_t CheckIncludes(const fs::path& root, const layers::LayerTable& table,
                          const std::map<std::string, std::set<std::string>>& headers, layers::Checker& checker)
{
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    static const std::regex kSystemInclude(R"(^\s*#\s*include\s*<([^>]+)>)");
    std::size_t checked = 0;
    for (const fs::path& file : SourceFiles(root)) {
        const std::string from = Relative(file, root);
        std::ifstream in(file);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            std::smatch match;
            if (std::regex_search(line, match, kSystemInclude)) {
                if (const layers::Library* library = IncludedLibrary(table, headers, match[1]))
                    checker.UseLibrary(from, *library,
                                       from + ":" + std::to_string(number) + " includes <" + match[1].str() + ">");
                continue;
            }
            if (!std::regex_search(line, match, kInclude))
                continue;
            const std::string to = Resolve(root, file, match[1]);
            if (to.empty())
                continue;
            std::string folder;
            int layer = 0;
            if (!table.Owner(to, folder, layer) && !fs::exists(root / to))
                continue;  // a header the build makes (generated), outside the table's folders
            checker.Use(from, to, from + ":" + std::to_string(number) + " includes \"" + match[1].str() + "\"");
            ++checked;
        }
    }
    return checked;
}

// Judges every link of the targets against the table: each linked target of
// the tree, each outside library that the table limits (linked directly or
// through targets of the tree), the folders a target compiles, and the
// closure of every target of a closed folder.
void CheckLinks(const layers::LayerTable& table, const std::map<std::string, Target>& targets,
                layers::Checker& checker)
{
    for (const auto& [name, target] : targets) {
        if (target.folder.empty())
            continue;  // the project's base settings (qem_base)
        for (const std::string& used : target.uses) {
            auto found = targets.find(used);
            if (found == targets.end() || found->second.folder.empty())
                continue;  // a system library, or the base settings every target links
            checker.Use(target.folder, found->second.folder,
                        "target " + name + " (" + target.folder + ") links " + used);
        }
        // An outside library that the table limits: linked by the target
        // itself or by a target of the tree that it links, directly or
        // through others.
        std::set<std::string> seen{name};
        std::vector<std::pair<std::string, std::string>> queue{{name, std::string()}};
        while (!queue.empty()) {
            const auto [current, through] = queue.back();
            queue.pop_back();
            const Target& linked = targets.at(current);
            for (const layers::Library& library : table.Libraries())
                if (std::find(linked.outside.begin(), linked.outside.end(), library.name) != linked.outside.end())
                    checker.UseLibrary(target.folder, library,
                                       "target " + name + " (" + target.folder + ") links " + library.name +
                                           (through.empty() ? std::string() : " through " + through));
            for (const std::string& used : linked.uses)
                if (targets.count(used) && seen.insert(used).second)
                    queue.emplace_back(used, through.empty() ? used : through);
        }
        // A target of a closed folder (its tests too) links, through any
        // target and test support as well, only the layers its own layer
        // may use.
        std::string own;
        int layer = 0;
        if (table.Owner(target.folder, own, layer)) {
            for (const layers::Closed& closed : table.ClosedFolders()) {
                if (closed.folder != own)
                    continue;
                for (const std::string& used : seen) {
                    const Target& linked = targets.at(used);
                    std::string folder;
                    int usedLayer = 0;
                    if (linked.folder.empty() || !table.Owner(linked.folder, folder, usedLayer) ||
                        usedLayer == table.TestLayer() || table.MayUse(closed.layer, usedLayer))
                        continue;
                    checker.Violation("target " + name + " (" + target.folder + ") links " + used + " (" +
                                      linked.folder + ", layer " + table.Name(usedLayer) + "): " + closed.folder +
                                      " is closed: its targets link only what layer " + table.Name(closed.layer) +
                                      " may use");
                }
            }
        }
        // A target compiles the files of its own folder only.
        std::string other;
        for (const std::string& source : target.sources)
            if (table.Owner(target.folder, own, layer) && table.Owner(source, other, layer) && own != other)
                checker.Violation("target " + name + " (" + target.folder + ") compiles " + source +
                                  ", a file of " + other);
    }
}

}  // namespace

TEST(LayerCheck, EveryIncludeFollowsTheLayerTable)
{
    const layers::LayerTable table = ReadTable();
    const std::map<std::string, std::set<std::string>> headers = LibraryHeaders(table);
    layers::Checker checker(table);
    EXPECT_GT(CheckIncludes(kRoot, table, headers, checker), 0u);
    EXPECT_TRUE(checker.Violations().empty()) << Joined(checker.Violations());
    const std::vector<std::string> circles = checker.Circles();
    EXPECT_TRUE(circles.empty()) << Joined(circles);
}

// The channel code reaches the content core only through its content port:
// no production source of broadcast/lib outside broadcast/lib/content
// includes a header of the content core (the system object and the
// libraries it is built of: peers, previews, meta, tasks, resolver; and the
// Avid access built on it).
TEST(LayerCheck, ChannelCodeReachesTheContentCoreThroughItsPortOnly)
{
    static const std::regex kInclude(
        R"(^\s*#\s*include\s*"cms/browser/core/(system|peers|previews|meta|tasks|resolver|avid)/[^"]+")");
    std::vector<std::string> found;
    for (const fs::path& file : SourceFiles()) {
        const std::string from = Relative(file);
        if (from.rfind("broadcast/lib/", 0) != 0 || from.rfind("broadcast/lib/content/", 0) == 0 ||
            from.find("/tests/") != std::string::npos)
            continue;
        std::ifstream in(file);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            if (std::regex_search(line, kInclude))
                found.push_back(from + ":" + std::to_string(number) + " " + line);
        }
    }
    EXPECT_TRUE(found.empty()) << Joined(found);
}

TEST(LayerCheck, EveryLinkFollowsTheLayerTable)
{
    const layers::LayerTable table = ReadTable();
    layers::Checker checker(table);
    const std::map<std::string, Target> targets = ReadLinkGraph();
    ASSERT_FALSE(targets.empty());
    CheckLinks(table, targets, checker);
    EXPECT_TRUE(checker.Violations().empty()) << Joined(checker.Violations());
    const std::vector<std::string> circles = checker.Circles();
    EXPECT_TRUE(circles.empty()) << Joined(circles);
}

// The checker itself, on a small table: what it must refuse, it refuses,
// and its message names the use.
TEST(LayerCheck, CheckerRefusesWrongWayUsesAndNamesThem)
{
    std::istringstream text("layer low:\n  base\n"
                            "layer mid: low\n  lib/* lib/core\n"
                            "layer top: mid\n  app\n"
                            "layer side: low\n  side\n"
                            "layer test: top side\n  testing/*\n");
    layers::LayerTable table;
    std::string error;
    ASSERT_TRUE(table.Parse(text, error)) << error;

    std::string folder;
    int layer = -1;
    ASSERT_TRUE(table.Owner("lib/a/x/y.h", folder, layer));
    EXPECT_EQ(folder, "lib/a");
    ASSERT_TRUE(table.Owner("lib/core/tests/T.cpp", folder, layer));
    EXPECT_EQ(folder, "lib/core");
    EXPECT_FALSE(table.Owner("lib/x.h", folder, layer));
    EXPECT_FALSE(table.Owner("other/x.h", folder, layer));

    layers::Checker checker(table);
    checker.Use("app/A.cpp", "lib/a/B.h", "ok down");
    checker.Use("lib/a/B.cpp", "base/C.h", "ok down twice");
    checker.Use("lib/a/tests/T.cpp", "testing/x/S.h", "ok test support");
    checker.Use("lib/a/tests/T.cpp", "lib/a/tests/Helper.h", "ok own tests");
    EXPECT_TRUE(checker.Violations().empty()) << Joined(checker.Violations());

    checker.Use("base/C.cpp", "app/A.h", "up");
    checker.Use("side/S.cpp", "lib/a/B.h", "sideways");
    checker.Use("lib/a/B.cpp", "testing/x/S.h", "test support in production");
    checker.Use("app/A.cpp", "lib/a/tests/Helper.h", "someone else's tests");
    checker.Use("other/O.cpp", "base/C.h", "no entry");
    ASSERT_EQ(checker.Violations().size(), 5u);
    EXPECT_EQ(checker.Violations()[0], "up: base (layer low) may not use app (layer top)");
    EXPECT_EQ(checker.Violations()[1], "sideways: side (layer side) may not use lib/a (layer mid)");
    EXPECT_NE(checker.Violations()[3].find("belong to its own tests"), std::string::npos);
    EXPECT_NE(checker.Violations()[4].find("folder other has no entry"), std::string::npos);

    // Folders of one layer may use each other, but not in a circle.
    EXPECT_TRUE(checker.Circles().empty());
    checker.Use("lib/a/B.cpp", "lib/core/D.h", "a to core");
    checker.Use("lib/core/D.cpp", "lib/a/B.h", "core to a");
    const std::vector<std::string> circles = checker.Circles();
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_NE(circles[0].find("lib/a -> lib/core (a to core)"), std::string::npos);
    EXPECT_NE(circles[0].find("lib/core -> lib/a (core to a)"), std::string::npos);

    std::istringstream forward("layer a: b\n  x\nlayer b:\n  y\n");
    layers::LayerTable bad;
    EXPECT_FALSE(bad.Parse(forward, error));
    EXPECT_NE(error.find("stands on b"), std::string::npos);
}

// An outside library of a "library" line: the layer it names and the layers
// that stand on it may use it, no other layer.
TEST(LayerCheck, CheckerRefusesOutsideLibrariesBelowTheirLayer)
{
    std::istringstream text("layer low:\n  base\n"
                            "layer widgets: low\n  gui\n"
                            "library Qt5::Widgets QtWidgets: widgets\n"
                            "layer side: low\n  content\n"
                            "layer top: widgets side\n  app\n");
    layers::LayerTable table;
    std::string error;
    ASSERT_TRUE(table.Parse(text, error)) << error;
    ASSERT_EQ(table.Libraries().size(), 1u);
    const layers::Library& widgets = table.Libraries()[0];
    EXPECT_EQ(widgets.name, "Qt5::Widgets");
    EXPECT_EQ(widgets.headerFolder, "QtWidgets");

    layers::Checker checker(table);
    checker.UseLibrary("gui/View.cpp", widgets, "own layer");
    checker.UseLibrary("app/Main.cpp", widgets, "layer above");
    checker.UseLibrary("app/tests/MainTest.cpp", widgets, "tests above");
    EXPECT_TRUE(checker.Violations().empty()) << Joined(checker.Violations());

    checker.UseLibrary("content/Model.h", widgets, "content/Model.h:3 includes <QWidget>");
    checker.UseLibrary("content/tests/ModelTest.cpp", widgets, "target content_tests (content/tests) links Qt5::Widgets through gui");
    checker.UseLibrary("base/Low.cpp", widgets, "below");
    ASSERT_EQ(checker.Violations().size(), 3u);
    EXPECT_EQ(checker.Violations()[0], "content/Model.h:3 includes <QWidget>: content (layer side) may not use "
                                       "Qt5::Widgets (layer widgets and the layers that stand on it)");
    EXPECT_NE(checker.Violations()[1].find("links Qt5::Widgets through gui: content (layer side)"), std::string::npos);
    EXPECT_NE(checker.Violations()[2].find("base (layer low) may not use Qt5::Widgets"), std::string::npos);

    for (const char* bad : {"layer a:\n  x\nlibrary Qt5::Widgets QtWidgets: later\nlayer later: a\n  y\n",
                            "layer a:\n  x\nlibrary Qt5::Widgets: a\n", "layer a:\n  x\nlibrary Qt5::Widgets QtWidgets a\n"}) {
        std::istringstream in(bad);
        layers::LayerTable malformed;
        EXPECT_FALSE(malformed.Parse(in, error)) << bad;
        EXPECT_NE(error.find("library"), std::string::npos) << error;
    }
}

namespace {

// An include planted into a folder: the file, the header it includes, and
// the folder the table refuses it from ("" where the include is allowed).
struct PlantedInclude {
    const char* file;
    const char* include;
    const char* refusedFolder;  // null: allowed
};

// Plants the includes in a tree of their own, judged by the tree's own
// table, and checks that exactly the refused ones are refused, each with
// the file, line and folder named: "<file>:<line> includes "<header>":
// <owner> may not use <folder> (layer ...".
void ExpectPlantedIncludesJudged(const std::vector<PlantedInclude>& cases, const std::string& owner)
{
    const fs::path root = fs::temp_directory_path() / ("layer_check_planted_" + std::to_string(::getpid()));
    fs::remove_all(root);
    std::map<std::string, int> lines;  // file -> lines written
    std::vector<std::string> expected;
    for (const PlantedInclude& c : cases) {
        fs::create_directories((root / c.file).parent_path());
        std::ofstream(root / c.file, std::ios::app) << "#include \"" << c.include << "\"\n";
        const int line = ++lines[c.file];
        if (c.refusedFolder)
            expected.push_back(std::string(c.file) + ":" + std::to_string(line) + " includes \"" + c.include +
                               "\": " + owner + " may not use " + c.refusedFolder + " (layer ");
    }

    const layers::LayerTable table = ReadTable();
    layers::Checker checker(table);
    CheckIncludes(root, table, LibraryHeaders(table), checker);
    fs::remove_all(root);

    const std::vector<std::string>& found = checker.Violations();
    EXPECT_EQ(found.size(), expected.size()) << Joined(found);
    for (const std::string& message : expected)
        EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                                [&](const std::string& f) { return f.rfind(message, 0) == 0; }))
            << "not refused: " << message << "\nfound:" << Joined(found);
}

}  // namespace

// The value layer stands on the core, the media I/O core and the presets
// only: an include planted into the values (their library or their tests)
// of a content library, an SDK layer, a format module or the content port
// is refused, and the includes it may use pass.
TEST(LayerCheck, PlantedIncludesFromTheValuesAreRefused)
{
    ExpectPlantedIncludesJudged(
        {
            {"broadcast/lib/values/Planted.cpp", "cms/browser/core/avid/AvidAccessInformation.h",
             "cms/browser/core/avid"},
            {"broadcast/lib/values/Planted.cpp", "cms/browser/core/config/ConfigObjects.h", "cms/browser/core/config"},
            {"broadcast/lib/values/Planted.cpp", "platform/sdk/quicktime/QtmlSdk.h", "platform/sdk/quicktime"},
            {"broadcast/lib/values/Planted.cpp", "platform/sdk/vivev/VivEv.h", "platform/sdk/vivev"},
            {"broadcast/lib/values/Planted.cpp", "omek/kits/OmekVIVEv.h", "omek/kits"},
            {"broadcast/lib/values/Planted.cpp", "omek/quicktime/QTCodecTypes.h", "omek/quicktime"},
            {"broadcast/lib/values/Planted.cpp", "broadcast/lib/content/ContentPort.h", "broadcast/lib/content"},
            {"broadcast/lib/values/tests/PlantedTest.cpp", "cms/browser/core/avid/AvidAccessInformation.h",
             "cms/browser/core/avid"},
            {"broadcast/lib/values/tests/PlantedTest.cpp", "platform/sdk/smdk/Smdk.h", "platform/sdk/smdk"},
            {"broadcast/lib/values/Planted.cpp", "qemcore/FileNameRules.h", nullptr},
            {"broadcast/lib/values/Planted.cpp", "omek/io/OmekClipNames.h", nullptr},
            {"broadcast/lib/values/Planted.cpp", "omek/io/MediaSubType.h", nullptr},
            {"broadcast/lib/values/Planted.cpp", "models/CodecConfig.h", nullptr},
            {"broadcast/lib/values/tests/PlantedTest.cpp", "testing/channel/SettingsTestSupport.h", nullptr},
        },
        "broadcast/lib/values (layer channel-values)");
}

// The content system stands below the widgets, its marker search model
// too: a widget header planted into it (library or tests) is refused; the
// core's section list, which the model's slot takes, passes.
TEST(LayerCheck, PlantedWidgetIncludesFromTheContentSystemAreRefused)
{
    ExpectPlantedIncludesJudged(
        {
            {"cms/browser/core/markersearch/Planted.h", "gui/TableView.h", "gui"},
            {"cms/browser/core/markersearch/tests/PlantedTest.cpp", "gui/TableView.h", "gui"},
            {"cms/browser/core/markersearch/Planted.h", "qemcore/SortedSections.h", nullptr},
            {"cms/browser/core/markersearch/Planted.h", "cms/browser/core/system/CMSystem.h", nullptr},
        },
        "cms/browser/core/markersearch (layer content-markers)");
}

// A value test target links no content library and no SDK layer: neither
// directly nor through test support that links one. Planted targets beside
// the build's real link graph.
TEST(LayerCheck, PlantedLinksFromTheValueTestsAreRefused)
{
    const layers::LayerTable table = ReadTable();
    std::map<std::string, Target> targets = ReadLinkGraph();
    ASSERT_TRUE(targets.count("broadcast_lib_values") && targets.count("cms_browser_core_avid") &&
                targets.count("platform_sdk_quicktime") && targets.count("testing_common"));

    targets["planted_support"] = Target{"testing/planted", {"testing_common", "platform_sdk_quicktime"}, {}, {}};
    targets["planted_avid_tests"] =
        Target{"broadcast/lib/values/tests", {"broadcast_lib_values", "cms_browser_core_avid"}, {}, {}};
    targets["planted_support_tests"] =
        Target{"broadcast/lib/values/tests", {"broadcast_lib_values", "planted_support"}, {}, {}};
    targets["planted_core_tests"] =
        Target{"broadcast/lib/values/tests", {"broadcast_lib_values", "testing_common"}, {}, {}};

    layers::Checker checker(table);
    CheckLinks(table, targets, checker);
    const std::vector<std::string>& found = checker.Violations();
    auto has = [&](const std::string& start, const std::string& part) {
        return std::any_of(found.begin(), found.end(), [&](const std::string& f) {
            return f.rfind(start, 0) == 0 && f.find(part) != std::string::npos;
        });
    };
    // The direct link breaks the layers; the closure names the avid library
    // and the content core under it.
    EXPECT_TRUE(has("target planted_avid_tests (broadcast/lib/values/tests) links cms_browser_core_avid",
                    "may not use cms/browser/core/avid"))
        << Joined(found);
    EXPECT_TRUE(has("target planted_avid_tests (broadcast/lib/values/tests) links cms_browser_core_system",
                    "broadcast/lib/values is closed"))
        << Joined(found);
    // Through test support only the closure catches it.
    EXPECT_TRUE(has("target planted_support_tests (broadcast/lib/values/tests) links platform_sdk_quicktime",
                    "layer sdk): broadcast/lib/values is closed"))
        << Joined(found);
    for (const std::string& f : found) {
        EXPECT_EQ(f.find("planted_core_tests"), std::string::npos) << f;
        EXPECT_TRUE(f.find("planted_") != std::string::npos) << "a real target: " << f;
    }
}

namespace {

// The targets of the SDK layer (the vendor SDK stand-ins of the format and
// codec modules) that the targets of folder, its tests among them, link
// directly or through any target: "target <name> (<folder>) links <sdk
// target> (<its folder>, layer sdk)".
std::vector<std::string> SdkLinksOf(const layers::LayerTable& table, const std::map<std::string, Target>& targets,
                                    const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& [name, target] : targets) {
        if (target.folder != folder && target.folder.rfind(folder + "/", 0) != 0)
            continue;
        std::set<std::string> seen{name};
        std::vector<std::string> queue{name};
        while (!queue.empty()) {
            const std::string current = queue.back();
            queue.pop_back();
            for (const std::string& used : targets.at(current).uses)
                if (targets.count(used) && seen.insert(used).second)
                    queue.push_back(used);
        }
        for (const std::string& used : seen) {
            const Target& linked = targets.at(used);
            std::string owner;
            int layer = 0;
            if (!linked.folder.empty() && table.Owner(linked.folder, owner, layer) && table.Name(layer) == "sdk")
                found.push_back("target " + name + " (" + target.folder + ") links " + used + " (" + linked.folder +
                                ", layer sdk)");
        }
    }
    return found;
}

}  // namespace

// The channel worker and its tests link no SDK layer, neither directly nor
// through a format module, the engine client or test support: the worker
// reaches media only through the engine. Planted targets beside the build's
// real link graph show that a link through test support is caught.
TEST(LayerCheck, TheWorkerAndItsTestsLinkNoSdkLayer)
{
    const layers::LayerTable table = ReadTable();
    std::map<std::string, Target> targets = ReadLinkGraph();
    ASSERT_TRUE(targets.count("broadcast_lib_worker") && targets.count("broadcast_lib_channel_tests") &&
                targets.count("platform_sdk_quicktime") && targets.count("omek_codec"));
    EXPECT_EQ(SdkLinksOf(table, targets, "broadcast/lib/worker"), std::vector<std::string>{});

    targets["planted_codec_support"] = Target{"testing/planted", {"testing_common", "omek_codec"}, {}, {}};
    targets["planted_codec_tests"] =
        Target{"broadcast/lib/worker/tests", {"broadcast_lib_worker", "planted_codec_support"}, {}, {}};
    targets["planted_sdk_tests"] =
        Target{"broadcast/lib/worker/tests", {"broadcast_lib_worker", "platform_sdk_quicktime"}, {}, {}};
    const std::vector<std::string> found = SdkLinksOf(table, targets, "broadcast/lib/worker");
    auto has = [&](const std::string& line) { return std::find(found.begin(), found.end(), line) != found.end(); };
    EXPECT_TRUE(has("target planted_codec_tests (broadcast/lib/worker/tests) links platform_sdk_mpegsdk "
                    "(platform/sdk/mpegsdk, layer sdk)"))
        << Joined(found);
    EXPECT_TRUE(has("target planted_sdk_tests (broadcast/lib/worker/tests) links platform_sdk_quicktime "
                    "(platform/sdk/quicktime, layer sdk)"))
        << Joined(found);
    for (const std::string& f : found)
        EXPECT_EQ(f.rfind("target planted_", 0), 0u) << "a real target: " << f;
}

// A worker test target links no content core library: neither directly
// nor through test support that links one (the worker's tests on the
// started content system live with the channel client's tests). Planted
// targets beside the build's real link graph.
TEST(LayerCheck, PlantedLinksFromTheWorkerTestsAreRefused)
{
    const layers::LayerTable table = ReadTable();
    std::map<std::string, Target> targets = ReadLinkGraph();
    ASSERT_TRUE(targets.count("broadcast_lib_worker") && targets.count("cms_browser_core_system") &&
                targets.count("broadcast_lib_content_core") && targets.count("testing_engine"));

    targets["planted_core_support"] =
        Target{"testing/planted", {"testing_common", "broadcast_lib_content_core"}, {}, {}};
    targets["planted_system_tests"] =
        Target{"broadcast/lib/worker/tests", {"broadcast_lib_worker", "cms_browser_core_system"}, {}, {}};
    targets["planted_support_tests"] =
        Target{"broadcast/lib/worker/tests", {"broadcast_lib_worker", "planted_core_support"}, {}, {}};
    targets["planted_engine_tests"] =
        Target{"broadcast/lib/worker/tests", {"broadcast_lib_worker", "testing_engine", "testing_common"}, {}, {}};

    layers::Checker checker(table);
    CheckLinks(table, targets, checker);
    const std::vector<std::string>& found = checker.Violations();
    auto has = [&](const std::string& start, const std::string& part) {
        return std::any_of(found.begin(), found.end(), [&](const std::string& f) {
            return f.rfind(start, 0) == 0 && f.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("target planted_system_tests (broadcast/lib/worker/tests) links cms_browser_core_system",
                    "may not use cms/browser/core/system"))
        << Joined(found);
    // Through test support only the closure catches it: the program's port
    // over the core and the core under it.
    EXPECT_TRUE(has("target planted_support_tests (broadcast/lib/worker/tests) links broadcast_lib_content_core",
                    "broadcast/lib/worker is closed"))
        << Joined(found);
    EXPECT_TRUE(has("target planted_support_tests (broadcast/lib/worker/tests) links cms_browser_core_avid",
                    "broadcast/lib/worker is closed"))
        << Joined(found);
    for (const std::string& f : found) {
        EXPECT_EQ(f.find("planted_engine_tests"), std::string::npos) << f;
        EXPECT_TRUE(f.find("planted_") != std::string::npos) << "a real target: " << f;
    }
}
