/*
 * Exercises the volume scale, the path text, the atom kinds and the parameter tree, first by
 * themselves and then through AbstractContainer. A path string is parsed into levels, Search or
 * CreatePath walks the nodes with them, and the atom at the end checks and holds the values of a
 * state. AbstractContainer adds cached names, log lines and listener reports. Several tests hold a
 * QemLog::Capture to pin the exact log text. Listeners added by plain pointer are removed before
 * they go out of scope, which happens ahead of the model.
 */
#include "platform/qemlog/LogCapture.h"
#include "qemcore/AbstractContainer.h"
#include "qemcore/AbstractContainerNode.h"
#include "qemcore/AbstractContainerPath.h"
#include "qemcore/ContainerAtom.h"
#include "qemcore/PointerError.h"
#include "qemcore/VolumeConverter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace QemCore;

TEST(VolumeConverter, ConversionsClampToTheRange)
{
    const VolumeConverter converter(-60.0, 0.0);
    EXPECT_DOUBLE_EQ(converter.AmplitudeToDecibel(1.0), 0.0);
    // 20 x log10(0.1) = -20 dB. The next value, 10.0, would be +20 dB and is held at the maximum.
    EXPECT_DOUBLE_EQ(converter.AmplitudeToDecibel(0.1), -20.0);
    EXPECT_DOUBLE_EQ(converter.AmplitudeToDecibel(10.0), 0.0);
    EXPECT_DOUBLE_EQ(converter.AmplitudeToDecibel(0.0), -60.0);  // taken as 1e-9, then clamped
    EXPECT_DOUBLE_EQ(converter.AmplitudeToDecibel(-1.0), -60.0);
    // The wider range shows the floor of 1e-9 itself, 20 x log10(1e-9) = -180 dB, which the
    // minimum of -60 dB hides above.
    EXPECT_DOUBLE_EQ(VolumeConverter(-200.0, 0.0).AmplitudeToDecibel(0.0), -180.0);
    EXPECT_DOUBLE_EQ(converter.DecibelToAmplitude(-20.0), 0.1);
    // +20 dB is held at 0 dB, hence 1.0. NaN, which fails every ordered comparison, must come out
    // as the minimum: 10^(-60 / 20) = 0.001.
    EXPECT_DOUBLE_EQ(converter.DecibelToAmplitude(20.0), 1.0);
    EXPECT_DOUBLE_EQ(converter.DecibelToAmplitude(std::numeric_limits<double>::quiet_NaN()), 0.001);
}

TEST(VolumeConverter, MeterScaleRunsFromZeroToOne)
{
    const VolumeConverter converter(-60.0, 0.0);
    EXPECT_DOUBLE_EQ(converter.MeterFraction(converter.MeterValue(1.0)), 1.0);
    EXPECT_DOUBLE_EQ(converter.MeterFraction(converter.MeterValue(0.0)), 0.0);
    // 0.1 is -20 dB, and the meter value is MeterBase raised to dB / 20, here to the power of -1.
    EXPECT_DOUBLE_EQ(converter.MeterValue(0.1), std::pow(VolumeConverter::MeterBase, -1.0));
    // 10^(-30 / 20) is -30 dB, the middle of the range in decibels. The scale is not linear in
    // decibels, so the test asks just for a place between the ends.
    const double half = converter.MeterFraction(converter.MeterValue(std::pow(10.0, -30.0 / 20.0)));
    EXPECT_GT(half, 0.0);
    EXPECT_LT(half, 1.0);
    // Minimum and maximum are equal, so the span to divide by is zero; the answer is defined as 0.
    EXPECT_EQ(VolumeConverter(-6.0, -6.0).MeterFraction(1.0), 0.0);  // an empty scale
}

TEST(VolumeConverter, MeterLevelAtAPositionOfTheScale)
{
    // Over -1000 .. 0 dB the level at position t is 18 x log2(t) dB: -18 dB
    // at half height, -36 dB at a quarter, about -9 dB at 71 %.
    const VolumeConverter converter(-1000.0, 0.0);
    // MeterPosition turns a height on the scale into a meter value and ToMeterDecibel turns that
    // into decibels, so the two in a row give the level shown at that height.
    EXPECT_NEAR(converter.ToMeterDecibel(converter.MeterPosition(1.0)), 0.0, 1e-9);
    EXPECT_NEAR(converter.ToMeterDecibel(converter.MeterPosition(0.5)), -18.0, 1e-3);
    EXPECT_NEAR(converter.ToMeterDecibel(converter.MeterPosition(0.25)), -36.0, 1e-3);
    EXPECT_NEAR(converter.ToMeterDecibel(converter.MeterPosition(std::sqrt(0.5))), -9.0, 1e-3);
    // 1e-9 is about 18 x log2(1e-9) = -538 dB, well above the minimum of -1000 dB. So the floor
    // makes the two results equal, not the clamp.
    EXPECT_EQ(converter.ToMeterDecibel(0.0), converter.ToMeterDecibel(1e-9)) << "a value below 1e-9 counts as 1e-9";
    EXPECT_EQ(converter.ToMeterDecibel(4.0), 0.0) << "clamped to the maximum";
    // MeterPosition inverts MeterFraction.
    EXPECT_NEAR(converter.MeterFraction(converter.MeterPosition(0.3)), 0.3, 1e-12);
}

TEST(AtomNamePattern, ParsingAndCanonicalText)
{
    // The leading slash is optional; both spellings have the same canonical text.
    EXPECT_EQ(AbstractContainerPath("a/b[2]").ToString(), AbstractContainerPath("/a/b[2]").ToString());
    // ToString pads an index to ten digits, so names sorted as text are also in the order of their
    // index.
    EXPECT_EQ(AbstractContainerPath("/a/b[12]").ToString(), "/a/b[0000000012]");
    EXPECT_EQ(AbstractContainerPath("").Size(), 0);
    // A trailing slash adds a last level with an empty name. Such a path therefore has one level
    // more than "/a" and does not find the same nodes.
    const AbstractContainerPath trailing("/a/");
    EXPECT_EQ(trailing.Size(), 2);
    EXPECT_EQ(trailing.LevelText(1), "");
    // Parsing does not fail on odd text: what follows the closing bracket is dropped, and an index
    // that is no number becomes 0.
    const AbstractContainerPath odd("a[3]x/a[x]");
    EXPECT_EQ(odd.LevelText(0), "a[3]");
    EXPECT_EQ(odd.LevelText(1), "a[0]");
    // A level outside the path gives an empty name instead of an error.
    EXPECT_EQ(odd.Level(5).first, "");
    AbstractContainerPath built;
    built.Append("b[1]");
    built.Prepend("a");
    // After Append and Prepend the path is /a/b[1], so level 1 is the former b. Level 9 does not
    // exist, and setting it changes nothing.
    built.SetLevel(1, "c[4]");
    built.SetLevel(9, "x");
    EXPECT_EQ(built.ToString(), "/a/c[0000000004]");
    EXPECT_TRUE(built.IsLast(1));
}

TEST(AtomNamePattern, MatchingByLevels)
{
    const AtomNamePattern pattern("a[0]/*");
    // The second argument decides whether indexes count: with true a[0] refuses a[1], with false
    // it takes it. The "*" takes any name and index at its level.
    EXPECT_TRUE(pattern.Matches(AtomNamePattern("a[0000000000]/x[0000000007]"), true));
    EXPECT_FALSE(pattern.Matches(AtomNamePattern("a[0000000001]/x[0000000007]"), true));
    EXPECT_TRUE(pattern.Matches(AtomNamePattern("a[0000000001]/x[0000000007]"), false));
    // The number of levels must agree; a pattern does not match a shorter path.
    EXPECT_FALSE(pattern.Matches(AtomNamePattern("a[0000000000]"), true));
    // A level written without an index takes any index, even where indexes count.
    EXPECT_TRUE(AtomNamePattern("/video/gain").Matches(AtomNamePattern("/video[3]/gain[1]"), true));
    EXPECT_FALSE(AtomNamePattern("/video/gain").Matches(AtomNamePattern("/audio/gain"), true));
}

TEST(ContainerAtoms, StandaloneCopiesAndStateLists)
{
    AbstractContainerAtom atom;
    // An unset state is a list of one empty text, not an empty list. An unknown state number such
    // as 9 gives the same.
    EXPECT_EQ(atom.GetState(CurrentState), QList<QVariant>{QString("")});
    EXPECT_EQ(atom.GetState(9), QList<QVariant>{QString("")});
    // Index 2 asks for a list of three values. The call answers true although the list is too long
    // to be stored, so the answer alone does not tell that the value arrived.
    EXPECT_TRUE(atom.SetStateValue(CurrentState, 5, 2));
    EXPECT_EQ(atom.GetState(CurrentState), QList<QVariant>{QString("")});  // three values exceed the maximum of 1
    atom.SetMaxNumberStateValues(3);
    atom.SetStateValue(CurrentState, 5, 2);
    EXPECT_EQ(atom.GetState(CurrentState), (QList<QVariant>{QString(""), QString(""), 5}));
    // Index -1 replaces the whole list by the one value.
    atom.SetStateValue(CurrentState, 7, -1);
    EXPECT_EQ(atom.GetState(CurrentState), QList<QVariant>{7});
    atom.SetAllowedValues({QString("A"), QString("B")});
    atom.SetMaxLength(3);

    // The copy takes over the atom's limits and allowed values and remembers whether there was an
    // atom. Made from null it is marked as not found, and its getters still answer, with -1 for
    // the maximum length.
    const StandaloneAtom found(&atom);
    EXPECT_TRUE(found.IsFound());
    EXPECT_EQ(found.GetAllowedValues().size(), 2);
    EXPECT_EQ(found.GetMaxLength(), 3);
    EXPECT_EQ(found.GetTypeName(), "Atom");
    const StandaloneAtom missing(nullptr);
    EXPECT_FALSE(missing.IsFound());
    EXPECT_TRUE(missing.GetAllowedValues().isEmpty());
    EXPECT_EQ(missing.GetMaxLength(), -1);
}

TEST(PointerErrors, InvalidPointerText)
{
    const Exception::pointer_invalid_error error;
    EXPECT_STREQ(error.what(), "Invalid pointer");
    // The two references compile just while the error derives publicly from pointer_error and that
    // from std::runtime_error, so handlers for either base catch it.
    const Exception::pointer_error& base = error;
    const std::runtime_error& runtime = base;
    EXPECT_STREQ(runtime.what(), "Invalid pointer");
}

// ---------------------------------------------------------------------------
// Atom kinds, the tree and the model.

QList<QVariant> Values(std::initializer_list<QVariant> values)
{
    // A call keeps its commas inside parentheses; a braced list with several values written
    // straight into EXPECT_EQ would be split into several macro arguments.
    return QList<QVariant>(values);
}

// What GetState gives for a state that was never set, and also for a path that finds no atom.
const QList<QVariant> EmptyText{QString("")};

TEST(ContainerAtoms, ValidatePerKind)
{
    struct Case {
        const char* what;
        // Builds a new atom for the row; the caller owns it.
        std::function<AbstractContainerAtom*()> make;
        QVariant value;
        bool accepted;
    };
    // Returns a maker for one pair of limits. The inner lambda captures by value, because min and
    // max are gone when the row finally calls it.
    auto numeric = [](int min, int max) {
        return [=] {
            auto* atom = new AbstractContainerAtomNumeric;
            atom->SetMin(min);
            atom->SetMax(max);
            return atom;
        };
    };
    auto textual = [](const QString& pattern, int maxLength) {
        return [=] {
            auto* atom = new AbstractContainerAtomTextual;
            atom->SetRegExp(QRegularExpression(pattern));
            atom->SetMaxLength(maxLength);
            return atom;
        };
    };
    auto real = [] { return new AbstractContainerAtomReal; };
    // The type of a value counts as well as its size: a numeric atom refuses 5.0 and "5", yet
    // takes an unsigned number that fits an int. A maximum of -1 switches off the upper limit, so
    // it cannot serve as a real maximum. A pattern must cover the whole text, not a part.
    const Case cases[] = {
        {"int in range", numeric(0, 10), QVariant(10), true},
        {"int above max", numeric(0, 10), QVariant(11), false},
        {"int below min", numeric(0, 10), QVariant(-1), false},
        {"integral double", numeric(0, 10), QVariant(5.0), false},
        {"text digits", numeric(0, 10), QVariant(QString("5")), false},
        {"max -1 means no upper limit", numeric(0, -1), QVariant(std::numeric_limits<int>::max()), true},
        {"max -1 keeps the minimum", numeric(0, -1), QVariant(-1), false},
        {"unsigned within range", numeric(0, 1), QVariant(1u), true},
        {"unsigned beyond int", numeric(0, -1), QVariant(4000000000u), false},
        {"real zero (default min is the smallest positive)", real, QVariant(0.0), true},
        {"real negative", real, QVariant(-1.0), false},
        {"real NaN", real, QVariant(std::numeric_limits<double>::quiet_NaN()), false},
        {"real from int", real, QVariant(1), false},
        {"whole text matches", textual("[a-z]+", -1), QVariant(QString("abc")), true},
        {"part of the text matches", textual("[a-z]+", -1), QVariant(QString("abc1")), false},
        {"length at max", textual("[a-z]+", 3), QVariant(QString("abc")), true},
        {"length above max", textual("[a-z]+", 3), QVariant(QString("abcd")), false},
        {"no pattern, any text", textual("", -1), QVariant(QString("x y")), true},
        {"text kind refuses int", textual("", -1), QVariant(1), false},
        {"boolean allows true", [] { return new AbstractContainerAtomBoolean; }, QVariant(true), true},
        {"boolean refuses other numbers", [] { return new AbstractContainerAtomBoolean; }, QVariant(5), false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<AbstractContainerAtom> atom(c.make());
        EXPECT_EQ(atom->Accepts(c.value), c.accepted) << c.what;
        // A detached copy is of the plain kind and accepts every value.
        const StandaloneAtom copy(atom.get());
        // The kind is lost in the copy, and its checks with it: asking a StandaloneAtom whether a
        // value is valid says nothing about the atom in the model.
        EXPECT_EQ(copy.GetTypeName(), "Atom") << c.what;
        EXPECT_TRUE(copy.Validate(c.value)) << c.what;
    }
    EXPECT_EQ(AbstractContainerAtomNumeric().GetTypeName(), "AtomNumeric");
    EXPECT_EQ(AbstractContainerAtomBoolean().GetAllowedValues(), Values({true, false}));
}

TEST(ContainerAtoms, FreshStatesPaddingAndActions)
{
    for (AbstractContainerAtom* atom : std::initializer_list<AbstractContainerAtom*>{
             new AbstractContainerAtom, new AbstractContainerAtomBoolean, new AbstractContainerAtomNumeric,
             new AbstractContainerAtomReal, new AbstractContainerAtomTextual}) {
        // Counts through the state numbers, so CurrentState must stay the first and AutoState the
        // last of a gapless run.
        for (int state = CurrentState; state <= AutoState; ++state)
            EXPECT_EQ(atom->GetState(state), EmptyText) << atom->GetTypeName().toStdString() << state;
        delete atom;
    }
    AbstractContainerAtom atom;
    atom.SetMaxNumberStateValues(4);
    atom.SetState(DefaultState, {QString("a")});
    // Index 3 on a list of one value fills places 1 and 2 with empty texts. The result has four
    // values, exactly the maximum set above.
    atom.SetStateValue(DefaultState, QString("new"), 3);
    EXPECT_EQ(atom.GetState(DefaultState), Values({QString("a"), QString(""), QString(""), QString("new")}));
    atom.SetStateValue(DefaultState, QString("only"), -1);
    EXPECT_EQ(atom.GetState(DefaultState), Values({QString("only")}));

    AbstractContainerAtom fresh;
    fresh.SetState(CurrentState, {7});
    // Reset copies the default state into the current one, so an unset default wipes the 7.
    fresh.Reset();  // the default was never set
    EXPECT_EQ(fresh.GetState(CurrentState), EmptyText);
    fresh.SetState(CurrentState, {7});
    // Undo brings back what was saved last, so the save has to come before the change to 8.
    fresh.SaveCurrentStateAsUndoState();
    fresh.SetState(CurrentState, {8});
    fresh.Undo();
    EXPECT_EQ(fresh.GetState(CurrentState), Values({7}));
    // Auto copies the auto state into the current one, as Reset does with the default.
    fresh.SetState(AutoState, {9});
    fresh.Auto();
    EXPECT_EQ(fresh.GetState(CurrentState), Values({9}));
    // The names stay printable for numbers outside the enums.
    EXPECT_EQ(StateToString(4), "UnknownState");
    EXPECT_EQ(ParameterToString(6), "ParameterMaxNumberStateValues");
    EXPECT_EQ(ActionToString(-1), "UnknownAction");
}

// The trees of the edge cases: children a, b, a under the root.
struct AbaTree {
    // The third child is a[1], although its position is 2: an index counts the nodes of the same
    // name, not the children.
    AbaTree()
    {
        for (const char* name : {"a", "b", "a"})
            root.AddChild(std::make_unique<AbstractContainerNode>(name));
    }
    // Gives the canonical paths of the matches. They are map keys, so they come sorted by text and
    // not in child order.
    QStringList Found(const QString& pattern)
    {
        ContainerNodeMap found;
        Search(&root, AbstractContainerPath(pattern), 0, found);
        return found.keys();
    }
    // The root has no name and does not appear in paths; level 0 of a path is matched against its
    // children.
    AbstractContainerNode root{QString()};
};

TEST(AtomTree, SearchListAndReindex)
{
    AbaTree tree;
    EXPECT_EQ(tree.Found("a"), (QStringList{"/a[0000000000]", "/a[0000000001]"}));
    EXPECT_EQ(tree.Found("*"), (QStringList{"/a[0000000000]", "/a[0000000001]", "/b[0000000000]"}));
    EXPECT_EQ(tree.Found("a[1]"), (QStringList{"/a[0000000001]"}));
    EXPECT_TRUE(tree.Found("a[2]").isEmpty());
    // A negative index finds nothing; it is neither an error nor a wildcard.
    EXPECT_TRUE(tree.Found("a[-3]").isEmpty());
    EXPECT_TRUE(tree.Found("/a/").isEmpty());
    EXPECT_TRUE(tree.Found("").isEmpty());
    ContainerNodeMap listed;
    ListAll(&tree.root, AbstractContainerPath(), listed);
    // ListAll writes an index just where a name occurs more than once, so the single b is "/b"
    // here and "/b[0000000000]" from Search. Keys of the two calls cannot be compared as texts.
    EXPECT_EQ(listed.keys(), (QStringList{"/a[0000000000]", "/a[0000000001]", "/b"}));
    // A found key finds the same node again.
    ContainerNodeMap again;
    Search(&tree.root, AbstractContainerPath("/a[0000000001]"), 0, again);
    EXPECT_EQ(again.first(), tree.root.Child(2));

    // Keeps the pointer to a[1]. The removal of a[0] leaves this node in place but makes it a[0],
    // so its path changes while the pointer stays good.
    AbstractContainerNode* second = tree.root.Child(2);
    EXPECT_TRUE(tree.root.RemoveChild(0));
    // True does not mean that a child was removed.
    EXPECT_TRUE(tree.root.RemoveChild(7));  // outside the list: nothing
    EXPECT_EQ(tree.Found("a"), QStringList{"/a[0000000000]"});
    EXPECT_EQ(second->GetPath().ToString(), "/a[0000000000]");
    EXPECT_EQ(tree.root.GetChildNames(), (QStringList{"b", "a"}));
}

TEST(AtomTree, FindOrCreateAndPlacement)
{
    AbstractContainerNode root{QString()};
    for (int i = 0; i < 3; ++i)
        root.AddChild(std::make_unique<AbstractContainerNode>("b"));
    ContainerNodeMap found;
    // Search leaves the tree as it is; creating is left to CreatePath.
    Search(&root, AbstractContainerPath("b[5]"), 0, found);
    EXPECT_TRUE(found.isEmpty());
    ContainerNodeMap made;
    ASSERT_TRUE(CreatePath(&root, AbstractContainerPath("b[5]"), made));
    // b[5] needs the indexes 0 to 5, so three nodes are added to the three present. The result map
    // names just the node that was asked for.
    EXPECT_EQ(root.GetChildrenNamed("b").size(), 6);
    EXPECT_EQ(made.keys(), QStringList{"/b[0000000005]"});
    EXPECT_EQ(made.first(), root.GetChildrenNamed("b").at(5));

    // "*" never creates; placing through it over a childless node places
    // nothing and still counts as walked.
    AbstractContainerNode leafRoot{QString()};
    // The node x has no children, so the "*" below it has nothing to match.
    leafRoot.AddChild(std::make_unique<AbstractContainerNode>("x"));
    AbstractContainerAtom* atom = new AbstractContainerAtom;
    // PlaceAtom takes the pointer by reference and sets it to null once the tree has the atom.
    // Here it stays set, so the atom still belongs to the caller and can be offered again below.
    EXPECT_TRUE(PlaceAtom(&leafRoot, AbstractContainerPath("x/*"), atom));
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(leafRoot.Child(0)->ChildCount(), 0);
    // A name without index reaches every namesake; the atom goes to the first.
    EXPECT_TRUE(PlaceAtom(&root, AbstractContainerPath("b"), atom));
    EXPECT_EQ(atom, nullptr);
    EXPECT_NE(root.Child(0)->GetAtom(), nullptr);
    // Placing also links the atom back to its node, from which its name can be worked out.
    EXPECT_EQ(root.Child(0)->GetAtom()->GetNode(), root.Child(0));

    // An index above the limit is refused whole, with its message.
    QemLog::Capture capture;
    AbstractContainerNode limitRoot{QString()};
    ContainerNodeMap none;
    // The limit is checked before the first node is made, so not even "a" is left behind.
    EXPECT_FALSE(CreatePath(&limitRoot, AbstractContainerPath("a/b[2000000000]"), none));
    EXPECT_EQ(limitRoot.ChildCount(), 0);
    ASSERT_EQ(capture.CoreTexts().size(), 1u);
    EXPECT_EQ(capture.CoreTexts().front(),
              "FindOrCreate(\"/a/b[2000000000]\") index 2000000000 is above the limit of 9999; nothing was created.");
    // 9999 is the highest index allowed, and it creates the namesakes 0 to 9999, 10000 nodes.
    EXPECT_TRUE(CreatePath(&limitRoot, AbstractContainerPath("a/b[9999]"), none));
    EXPECT_EQ(limitRoot.Child(0)->ChildCount(), 10000);
}

// A listener that records what it is told and may run a callback inside.
class RecordingListener : public ModelListener {
public:
    explicit RecordingListener(const QString& filter = QStringLiteral("PostSet")) : ModelListener(filter) {}
    ~RecordingListener() override
    {
        // Counts its own deletion when asked to, so a test can see whether the model freed it.
        if (deleted)
            ++*deleted;
    }
    void ModelChanged(ModelInterface* model, const QString& atomName, const QList<QVariant>& oldValues,
                      const QList<QVariant>& newValues) override
    {
        // Records first and runs the callback afterwards, so the report is kept in order even if
        // the callback changes the model.
        names.append(atomName);
        olds.append(oldValues);
        news.append(newValues);
        if (inside)
            inside(model, atomName);
    }
    // The three lists grow together; equal positions belong to one report.
    QStringList names;
    QList<QList<QVariant>> olds;
    QList<QList<QVariant>> news;
    // Runs inside ModelChanged, that is, while the model's change is still under way.
    std::function<void(ModelInterface*, const QString&)> inside;
    // Points to a counter of the test, or is null when the deletion does not matter. The counter
    // must live longer than the listener.
    int* deleted = nullptr;
};

TEST(ParameterContainer, SetStateCreatesTypedAtomsAndNames)
{
    AbstractContainer model;
    QemLog::Capture capture;
    // The path does not exist yet. SetState first asks for the old values, which logs the line
    // below under GetState's name, and then makes nodes and atom. The line is expected and does
    // not mean failure.
    EXPECT_TRUE(model.SetState("/a/b", CurrentState, QVariant(5), -1));
    EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{
                                       "GetState(\"/a/b\", CurrentState) could not create standalone atom (atom "
                                       "could not be found)."});
    EXPECT_EQ(capture.Entries().front().module, "AbstractContainer");
    EXPECT_EQ(capture.Entries().front().level, 2);
    EXPECT_EQ(capture.Entries().front().function, "QemCore::AbstractContainer::GetState");
    EXPECT_EQ(model.GetState("/a/b", CurrentState), Values({5}));
    // A search names the index of every level, while the listing for the empty path leaves out an
    // index that is not needed.
    EXPECT_EQ(model.GetAtomNames("/a/b"), QStringList{"/a[0000000000]/b[0000000000]"});
    EXPECT_EQ(model.GetAtomNames(""), (QStringList{"/a", "/a/b"}));
    EXPECT_TRUE(model.HasAtom("/a"));  // a node on the way counts as a name
    EXPECT_EQ(model.CountAtoms(""), 2);

    // The kind follows the first value's type.
    const struct {
        // One path for each value type, so every atom is made new; an existing atom would keep its
        // kind and check the value against it.
        const char* path;
        QVariant value;
        const char* kind;
    } kinds[] = {{"/k/bool", QVariant(true), "AtomBoolean"},   {"/k/int", QVariant(1), "AtomNumeric"},
                 {"/k/uint", QVariant(1u), "AtomNumeric"},     {"/k/real", QVariant(0.5), "AtomReal"},
                 {"/k/text", QVariant(QString("t")), "AtomTextual"}, {"/k/list", QVariant(QVariantList{1}), "Atom"}};
    for (const auto& k : kinds) {
        EXPECT_TRUE(model.SetState(k.path, CurrentState, k.value, -1)) << k.path;
        EXPECT_EQ(model.GetState(k.path, CurrentState), Values({k.value})) << k.path;
        // CreateAtom hands over an atom that is not in the tree; it is freed at the end of the
        // statement.
        EXPECT_EQ(model.CreateAtom(k.value.userType())->GetTypeName(), k.kind) << k.path;
    }
    // One line for each node, a tab for each level above it, and " = value" where the node has an
    // atom. A value that has no text form, such as the list, leaves the place behind the sign
    // empty.
    EXPECT_EQ(model.Dump(), "a[0]\n\tb[0] = 5\nk[0]\n\tbool[0] = true\n\tint[0] = 1\n\tuint[0] = 1\n\treal[0] = "
                            "0.5\n\ttext[0] = t\n\tlist[0] = \n");
    EXPECT_EQ(AbstractContainer().Dump(), "");
}

TEST(ParameterContainer, LookupsOfThePartsCases)
{
    AbstractContainer model;
    model.SetState("/n/x", CurrentState, QVariant(1), -1);
    QemLog::Capture capture;

    // A node without atom.
    EXPECT_EQ(model.GetState("/n", CurrentState), EmptyText);
    EXPECT_EQ(capture.CoreTexts().back(),
              "GetState(\"/n\", CurrentState) could not create standalone atom (atom could be found but is not in "
              "model (weird)).");
    // HasAtom counts a bare node as a name, but GetAtom marks it as not found, since there is no
    // atom to copy.
    EXPECT_FALSE(model.GetAtom("/n").IsFound());
    EXPECT_TRUE(model.GetAtom("/n/x").IsFound());
    capture.Clear();
    EXPECT_FALSE(model.GetAtom("/zz").IsFound());
    EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{"GetAtom(\"/zz\") could not create standalone atom (atom "
                                                            "could not be found)."});

    // GetAtomParameter: no match gives empty text, not the default; a match
    // without atom gives the default; several matches are mentioned.
    EXPECT_EQ(model.GetAtomParameter(ParameterMax, "/zz", QVariant(42)), QVariant(QString("")));
    EXPECT_EQ(model.GetAtomParameter(ParameterMax, "/n", QVariant(42)), QVariant(42));
    EXPECT_EQ(model.GetAtomParameter(ParameterMax, "/n/x", QVariant(42)), QVariant(2147483647));
    EXPECT_EQ(model.GetAtomParameter(ParameterName, "/n/x", QVariant()), QVariant("/n[0000000000]/x[0000000000]"));
    model.SetState("/n/y", CurrentState, QVariant(2), -1);
    capture.Clear();
    // With several matches the last one in key order answers, here y after x.
    EXPECT_EQ(model.GetAtomParameter(ParameterName, "/n/*", QVariant()), QVariant("/n[0000000000]/y[0000000000]"));
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_EQ(capture.Entries().front().level, 5);

    // SetAtomParameter with the empty path stops at the first listed node
    // (/n, no atom) and changes nothing.
    EXPECT_FALSE(model.SetAtomParameter(ParameterMax, "", QVariant(0)));
    EXPECT_EQ(model.GetState("/n/x", CurrentState), Values({1}));
    EXPECT_FALSE(model.SetAtomParameter(ParameterName, "/n/x", QVariant("x")));
    EXPECT_EQ(capture.CoreTexts().back(), "SetAtomParameter(ParameterName, \"/n/x\") the name of an atom cannot be set.");
    // 99 is no parameter, so the call is refused although the atom exists.
    EXPECT_FALSE(model.SetAtomParameter(99, "/n/x", QVariant(0)));
    EXPECT_FALSE(model.SetAtomParameter(ParameterMin, "/zz", QVariant(0)));
    EXPECT_EQ(capture.CoreTexts().back(), "SetAtomParameter(ParameterMin, \"/zz\") could not find atom with that name.");

    // Actions.
    model.SetState("/n/x", DefaultState, QVariant(10), -1);
    // The undo state is saved while the current value is 1. Reset then sets 10, and the Undo below
    // brings back the 1; in another order it would have nothing to bring back.
    EXPECT_TRUE(model.PerformAtomsAction(ActionSaveCurrentStateAsUndoState, "/n/*"));
    EXPECT_TRUE(model.PerformAtomsAction(ActionReset, "/n/x"));
    EXPECT_EQ(model.GetState("/n/x", CurrentState), Values({10}));
    EXPECT_TRUE(model.PerformAtomsAction(ActionUndo, ""));  // the full listing; /n is skipped
    EXPECT_EQ(model.GetState("/n/x", CurrentState), Values({1}));
    EXPECT_FALSE(model.PerformAtomsAction(7, "/n/x"));
    EXPECT_FALSE(model.PerformAtomsAction(ActionAuto, "/zz"));
    EXPECT_EQ(capture.CoreTexts().back(), "PerformAtomsAction(ActionAuto, \"/zz\") could not find atom with that name.");
}

TEST(ParameterContainer, RemovalReindexesAndEmptiesTheCache)
{
    AbstractContainer model;
    model.SetState("/a[0]/v", CurrentState, QVariant(0), -1);
    model.SetState("/a[1]/v", CurrentState, QVariant(1), -1);
    // This query fills the cache, so the count of 3 after the next SetState proves that stale
    // names are dropped.
    EXPECT_EQ(model.GetAtomNames("/a/v").size(), 2);  // cached now
    model.SetState("/a[2]/v", CurrentState, QVariant(2), -1);
    EXPECT_EQ(model.GetAtomNames("/a/v").size(), 3) << "SetState empties the cache";

    // The values of /a[1] are kept because the removal of /a[0] moves that node down: the same
    // atom then answers to /a[0]/v.
    const QList<QVariant> before = model.GetState("/a[1]/v", CurrentState);
    EXPECT_TRUE(model.RemoveAtoms("/a[0]"));
    EXPECT_EQ(model.GetAtomNames("/a/v").size(), 2) << "RemoveAtoms empties the cache";
    EXPECT_EQ(model.GetState("/a[0]/v", CurrentState), before);
    // Removing what does not exist still counts as success.
    EXPECT_TRUE(model.RemoveAtoms("/nothing/here"));
    model.Clear();
    EXPECT_TRUE(model.GetAtomNames("").isEmpty());
}

TEST(ParameterContainer, SetAtomOwnsPlacesAndFrees)
{
    // Counts deletions, so the test can tell which atoms the model has freed.
    struct Counted : AbstractContainerAtom {
        explicit Counted(int* count) : count(count) {}
        ~Counted() override { ++*count; }
        int* count;
    };
    // Declared before the model and so destroyed after it: an atom that the model still holds at
    // its end can write its count here.
    int freed = 0;
    AbstractContainer model;
    auto* first = new Counted(&freed);
    first->SetState(CurrentState, {QString("one")});
    // From here on the model owns the atom, whether the call succeeds or not; the caller must not
    // delete it.
    EXPECT_TRUE(model.SetAtom("/p/q", first));
    EXPECT_EQ(model.GetAtomName(first), "/p[0000000000]/q[0000000000]");
    EXPECT_EQ(model.GetState("/p/q", CurrentState), Values({QString("one")}));
    EXPECT_TRUE(model.SetAtom("/p/q", new Counted(&freed)));
    EXPECT_EQ(freed, 1) << "the replaced atom is deleted";

    QemLog::Capture capture;
    // Three ways to fail: a "*" below a node without children, a path without levels, and an index
    // above 9999. With the replaced atom this makes 1 + 3 = 4 deletions.
    EXPECT_FALSE(model.SetAtom("/p/q/*", new Counted(&freed)));
    EXPECT_FALSE(model.SetAtom("", new Counted(&freed)));
    EXPECT_FALSE(model.SetAtom("/p/r[20000]", new Counted(&freed)));
    EXPECT_EQ(freed, 4) << "atoms that were not placed are freed";
    EXPECT_EQ(capture.CoreTexts().size(), 3u);
    EXPECT_FALSE(model.SetAtom("/p/q", nullptr));
    EXPECT_EQ(capture.CoreTexts().back(), "SetAtom(0) could not set atom (invalid pointer).");

    // Belongs to no tree, so it has no name here; asking is allowed, as it is with null.
    AbstractContainerAtom outside;
    EXPECT_EQ(model.GetAtomName(&outside), "");
    EXPECT_EQ(model.GetAtomName(nullptr), "");
    AbstractContainer other;
    // release() gives up the ownership that SetAtom takes over in the next line.
    AbstractContainerAtom* foreign = other.CreateAtom(QMetaType::Int).release();
    other.SetAtom("/f", foreign);
    // The atom does have a node, so the lookup must check that the node belongs to this model's
    // tree.
    EXPECT_EQ(model.GetAtomName(foreign), "") << "an atom of another model's tree";
}

TEST(ParameterContainer, BadValuesAndPathsLeaveTheModelUnchanged)
{
    AbstractContainer model;
    model.SetState("/n", CurrentState, QVariant(5), -1);
    model.SetAtomParameter(ParameterMax, "/n", QVariant(10));
    // The whole tree as text; comparing it after each call shows nodes left behind as well as
    // changed values.
    const QString dump = model.Dump();
    struct Case {
        const char* what;
        std::function<bool()> call;
        // The one line that the refusal must log.
        const char* line;
    };
    // The rows use both forms of SetState, a single value with an index and a whole list; the list
    // form is logged with -1. The 5.5 lies within the limits and is refused for its type.
    const Case cases[] = {
        {"double into a numeric atom", [&] { return model.SetState("/n", CurrentState, QVariant(5.5), -1); },
         "SetState(\"/n\", \"5.5\", -1) the value is refused by the atom's constraints."},
        {"above the maximum", [&] { return model.SetState("/n", CurrentState, QVariantList{QVariant(11)}); },
         "SetState(\"/n\", \"11\", -1) the value is refused by the atom's constraints."},
        {"text into a numeric atom", [&] { return model.SetState("/n", DefaultState, QVariant(QString("x")), 0); },
         "SetState(\"/n\", \"x\", 0) the value is refused by the atom's constraints."},
        {"index above the limit", [&] { return model.SetAtom("/n[10000]", new AbstractContainerAtom); },
         "FindOrCreate(\"/n[0000010000]\") index 10000 is above the limit of 9999; nothing was created."},
        {"action on nothing", [&] { return model.PerformAtomsAction(ActionReset, "/m"); },
         "PerformAtomsAction(ActionReset, \"/m\") could not find atom with that name."},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so lines of earlier rows do not count.
        QemLog::Capture capture;
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{c.line}) << c.what;
        EXPECT_EQ(model.Dump(), dump) << c.what;
    }
    EXPECT_EQ(model.GetState("/n", CurrentState), Values({5}));

    // Constraints hold also at the default maximum of one value: lowering
    // the maximum below the value removes it.
    RecordingListener listener;
    model.AddListener(&listener);
    // The 5 no longer fits below the new maximum of 4. It is not lowered to 4: the state goes back
    // to one empty text, and listeners get a single report of that.
    EXPECT_TRUE(model.SetAtomParameter(ParameterMax, "/n", QVariant(4)));
    EXPECT_EQ(model.GetState("/n", CurrentState), EmptyText);
    ASSERT_EQ(listener.names.size(), 1);
    EXPECT_EQ(listener.olds.front(), Values({5}));
    EXPECT_EQ(listener.news.front(), EmptyText);
    // The model keeps a plain pointer, and the listener is destroyed before the model.
    model.RemoveListener(&listener);
}

// A path of that many levels, "/a/a/...", ending in a given last level.
QString DeepPath(int levels, const QString& last = QStringLiteral("a"))
{
    // levels - 1 times "/a" and then the last level: 3 levels give /a/a/a.
    return QStringLiteral("/a").repeated(levels - 1) + QLatin1Char('/') + last;
}

// The largest resident size of the process so far; Linux reports it in KiB. It never falls, so a
// difference of two calls shows how far the peak has risen and not what is in use now.
long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(ParameterContainer, PathsUpToTheDepthLimitAreWalkedDeeperOnesRefused)
{
    // The log text expected further down names 256 as the limit, so a new MaxPathDepth needs a new
    // text there too.
    const int limit = AbstractContainerNode::MaxPathDepth;
    {
        // At the limit: made, found and named by the same canonical path.
        AbstractContainer model;
        // The index 2 on the last level also makes x[0] and x[1], which gives the three names
        // found below. The last of them in text order is x[2], the one with the value.
        const QString path = DeepPath(limit, QStringLiteral("x[2]"));
        ASSERT_TRUE(model.SetState(path, CurrentState, QVariant(7), -1));
        EXPECT_EQ(model.GetState(path, CurrentState), Values({7}));
        const QStringList names = model.GetAtomNames(DeepPath(limit, QStringLiteral("*")));
        ASSERT_EQ(names.size(), 3);
        EXPECT_EQ(AbstractContainerPath(names.last()).Size(), limit);
        EXPECT_EQ(model.GetAtom(names.last()).GetState(CurrentState), Values({7}));
    }

    // Taken before the deep paths are built. The path with 100000 levels is about 400 KB of UTF-16
    // text. Keeping the rest of the path for each level would take some 200 KB on average, about
    // 20 GB in all, far above the 256 MiB allowed at the end.
    const long before = PeakResidentKiB();
    // One level too many checks the boundary itself, the long path the cost of a refusal.
    for (const int levels : {limit + 1, 100000}) {
        SCOPED_TRACE(levels);
        AbstractContainer model;
        // Gives the dump some content, so a refusal that emptied the model would be noticed.
        model.SetState("/kept", CurrentState, QVariant(1), -1);
        const QString dump = model.Dump();
        const QString path = DeepPath(levels);
        const std::string reason = "the path has " + std::to_string(levels) + " levels, more than the limit of 256";
        struct Case {
            const char* what;
            std::function<bool()> refused;  // the call's answer says it was refused
        };
        const Case cases[] = {
            {"SetState", [&] { return !model.SetState(path, CurrentState, QVariant(5), -1); }},
            {"SetAtom", [&] { return !model.SetAtom(path, new AbstractContainerAtom); }},
            {"GetState", [&] { return model.GetState(path, CurrentState) == EmptyText; }},
            {"GetAtomNames", [&] { return model.GetAtomNames(path).isEmpty(); }},
            {"RemoveAtoms", [&] { return model.RemoveAtoms(path); }},  // true whatever it removed
        };
        for (const Case& c : cases) {
            QemLog::Capture capture;
            EXPECT_TRUE(c.refused()) << c.what;
            EXPECT_TRUE(capture.HasPart(reason)) << c.what;
            // The log shows the first eight levels and dots, so the line stays short however long
            // the path is.
            EXPECT_TRUE(capture.HasPart("(\"/a/a/a/a/a/a/a/a/...\")")) << c.what;
            EXPECT_EQ(model.Dump(), dump) << c.what;
        }
        // The tree walks themselves refuse it the same way.
        AbstractContainerNode root{QString()};
        ContainerNodeMap found;
        // The walks check the depth themselves, so callers that bypass the model are refused too,
        // and no node is made on the way.
        EXPECT_FALSE(Search(&root, AbstractContainerPath(path), 0, found));
        EXPECT_FALSE(CreatePath(&root, AbstractContainerPath(path), found));
        EXPECT_FALSE(DeleteMatches(&root, AbstractContainerPath(path)));
        EXPECT_EQ(root.ChildCount(), 0);
        EXPECT_TRUE(found.isEmpty());
    }
    // The whole refusal, parse included, costs memory in proportion to the
    // path's text (a few MiB for 100,000 levels), not to its square.
    EXPECT_LT(PeakResidentKiB() - before, 256 * 1024);
}

TEST(ParameterContainer, ListenerFiltersAndReports)
{
    AbstractContainer model;
    model.SetState("/a[0]/x[3]", CurrentState, QVariant(1), -1);
    model.SetState("/a[1]/x[0]", CurrentState, QVariant(1), -1);
    RecordingListener all;
    // A filter is an event name, optionally followed by a colon and a path pattern. This one takes
    // the nodes directly below /a[0].
    RecordingListener firstA(QStringLiteral("PostSet:/a[0]/*"));
    // SetState reports the event PostSet. The event name must be equal as a whole, so neither
    // PreSet nor PostSetX hears of the changes.
    RecordingListener other(QStringLiteral("PreSet"));
    RecordingListener near(QStringLiteral("PostSetX"));
    for (RecordingListener* l : {&all, &firstA, &other, &near})
        model.AddListener(l);

    model.SetState("/a[0]/x[3]", CurrentState, QVariant(2), -1);
    model.SetState("/a[1]/x[0]", CurrentState, QVariant(3), -1);
    EXPECT_EQ(all.names, (QStringList{"/a[0000000000]/x[0000000003]", "/a[0000000001]/x[0000000000]"}));
    EXPECT_EQ(all.olds.front(), Values({1}));
    EXPECT_EQ(all.news.front(), Values({2}));
    EXPECT_EQ(firstA.names, QStringList{"/a[0000000000]/x[0000000003]"});
    EXPECT_TRUE(other.names.isEmpty());
    EXPECT_TRUE(near.names.isEmpty());

    // An equal list reports nothing; a list above the maximum is not stored
    // but still reported.
    all.names.clear();
    EXPECT_TRUE(model.SetState("/a[0]/x[3]", CurrentState, QVariantList{2}));
    EXPECT_TRUE(all.names.isEmpty());
    EXPECT_TRUE(model.SetState("/a[0]/x[3]", CurrentState, QVariantList{4, 5}));
    EXPECT_EQ(model.GetState("/a[0]/x[3]", CurrentState), Values({2}));
    EXPECT_EQ(all.names.size(), 1);

    // A refused change is reported so that views show the old values again.
    struct Refusing : AbstractContainer {
        // AllowSetState is asked before values are stored; false stops the change.
        bool AllowSetState(const QString&, const QList<QVariant>&, const QList<QVariant>&) override { return false; }
    } refusing;
    // The atom is placed by SetAtom, which does not need the hook's consent, so that the sets
    // below have an atom to refuse.
    refusing.SetAtom("/r", refusing.CreateAtom(QMetaType::Int).release());
    refusing.SetState("/r", CurrentState, QVariant(1), -1);  // refused too: the atom keeps its first value
    RecordingListener told;
    refusing.AddListener(&told);
    EXPECT_FALSE(refusing.SetState("/r", CurrentState, QVariant(9), -1));
    ASSERT_EQ(told.names.size(), 1);
    // The new values in the report equal the old ones, so a view that takes them over drops the
    // refused input.
    EXPECT_EQ(told.news.front(), told.olds.front());
    refusing.RemoveListener(&told);
    for (RecordingListener* l : {&all, &firstA, &other, &near})
        model.RemoveListener(l);
}

TEST(ParameterContainer, ListenersThatCallBackIntoTheModel)
{
    // Lives outside the block, so it can be read once the model is gone.
    int deleted = 0;
    {
        AbstractContainer model;
        for (int i = 0; i < 4; ++i)
            model.SetState(QStringLiteral("/s[%1]").arg(i), CurrentState, QVariant(i), -1);
        // Owned by the model: deleted with it. The borrowed one is left alone.
        auto owned = std::make_unique<RecordingListener>();
        // The plain pointer stays usable after the unique_ptr has been moved into the model, which
        // keeps the object alive.
        RecordingListener* remover = owned.get();
        remover->deleted = &deleted;
        // Reads and changes the model from inside a report. This works just as long as the model
        // can be entered again during a report and does not rely on nodes it collected before the
        // change began.
        remover->inside = [](ModelInterface* m, const QString& name) {
            m->GetAtomParameter(ParameterMax, name, QVariant());
            m->RemoveAtoms("/s[3]");  // removes a node that the running change still has to visit
        };
        model.AddListener(std::move(owned));
        RecordingListener borrowed;
        int borrowedDeleted = 0;
        borrowed.deleted = &borrowedDeleted;
        model.AddListener(&borrowed);
        // "/s" without an index reaches s[0] to s[3]. The report for s[0] removes s[3], so the
        // running change has to notice that and skip it: three nodes remain and three reports
        // arrive.
        EXPECT_TRUE(model.SetState("/s", CurrentState, QVariant(7), -1));
        EXPECT_EQ(model.GetAtomNames("/s").size(), 3);
        EXPECT_EQ(borrowed.names.size(), 3);
        for (const QList<QVariant>& values : borrowed.news)
            EXPECT_EQ(values, Values({7}));
        model.RemoveListener(&borrowed);
        EXPECT_EQ(borrowedDeleted, 0);
    }
    EXPECT_EQ(deleted, 1);

    // A hook that removes the atoms being set: the change stops there.
    struct Removing : AbstractContainer {
        // Off while /r[1] is set up; switched on, the hook takes away the nodes during the change.
        bool armed = false;
        bool AllowSetState(const QString&, const QList<QVariant>&, const QList<QVariant>&) override
        {
            if (armed)
                RemoveAtoms("/r");
            return true;
        }
    } removing;
    removing.SetState("/r[1]", CurrentState, QVariant(1), -1);
    removing.armed = true;
    // The nodes found for "/r" are gone when the hook returns. Its answer is true, yet the call
    // must give false, because nothing was set.
    EXPECT_FALSE(removing.SetState("/r", CurrentState, QVariant(2), -1));
    EXPECT_TRUE(removing.GetAtomNames("/r").isEmpty());
}

TEST(ParameterContainer, ThreadsShareOneModel)
{
    AbstractContainer model;
    // The listener reads the model back from whatever thread changed it.
    struct Counting : ModelListener {
        // Atomic because ModelChanged runs on the thread that made the change, so several threads
        // may count at once.
        std::atomic<int> told{0};
        void ModelChanged(ModelInterface* m, const QString& name, const QList<QVariant>&,
                          const QList<QVariant>&) override
        {
            // Asks the model during a report. A lock that is held over the report and cannot be
            // taken again by the same thread would hang here.
            m->GetState(name, CurrentState);
            m->GetAtomNames("/t/*");
            ++told;
        }
    } counting;
    model.AddListener(&counting);
    constexpr int Threads = 4;
    constexpr int Rounds = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        // t is copied because the loop goes on changing it; the model is shared by reference and
        // outlives the threads, which are joined below.
        workers.emplace_back([&model, t] {
            const QString path = QStringLiteral("/t/v[%1]").arg(t);
            // Starts at 1 and changes the value each time, since an equal value would not be
            // reported. The last value is Rounds.
            for (int i = 1; i <= Rounds; ++i) {
                model.SetState(path, CurrentState, QVariant(i), -1);
                // Reads the atoms of the other threads while they are being written.
                model.GetState("/t/*", CurrentState);
                model.GetAtom(path);
                // Mixes in changes of a limit. The values run from 1 upwards, so a minimum of 0
                // removes none of them.
                if (i % 50 == 0)
                    model.SetAtomParameter(ParameterMin, path, QVariant(0));
            }
        });
    }
    // The final values may be compared after the last writer has ended, not before.
    for (std::thread& worker : workers)
        worker.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(model.GetState(QStringLiteral("/t/v[%1]").arg(t), CurrentState), Values({Rounds}));
    // 4 x 200 = 800 changes give at least as many reports; the check is a lower bound, so
    // additional reports do no harm.
    EXPECT_GE(counting.told.load(), Threads * Rounds);
    model.RemoveListener(&counting);
}

}  // namespace
