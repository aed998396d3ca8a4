// The family editor's command line and script parsers.

#include "DocTables.h"
#include "EventFile.h"
#include "TestSupport.h"
#include "EditorActions.h"
#include "EditorOptions.h"
#include "EditorScript.h"
#include "FamilyEditConversation.h"

#include <QFile>
#include <gtest/gtest.h>

using cv::EditorOptions;
using cv::EditorScript;

namespace {

// Pins down how the editor turns its start arguments, its log folder name and its script text into
// settings, and how its event file is read back. Command-line cases are rows of one table: two
// helpers build the options a row should produce, and a single parameterised test compares them
// with the parsed result. The script tests parse text given inline and check the error list before
// anything else. They then draw out rules and project choices through calls that use them up, so
// the order of those assertions is part of the test. The last test writes a real file into a
// temporary folder and reads it with the shared test helper.
struct OptionsCase {
    const char* name;
    QStringList arguments;
    EditorOptions expected;
    int ignoredCount;
};

// Builds the options a row expects; whatever is not a parameter, such as inplaceViewBytes, keeps
// its EditorOptions default. The five bools stand side by side in the order force, not singleton,
// replay, hide, minimize, so two swapped values still compile and only show up as a failing row. A
// port or function type of 0 is what a row expects when the option is absent or its value was
// turned down.
EditorOptions Expect(std::uint16_t port, int functionType, bool force, bool notSingleton, bool replay, bool hide,
                     bool minimize, const QString& logFolder = QString(), const QString& script = QString())
{
    EditorOptions o;
    o.readyReceiverPort = port;
    o.readyReceiverFunctionType = functionType;
    o.forceSingleton = force;
    o.notSingleton = notSingleton;
    o.inReplay = replay;
    o.hide = hide;
    o.minimize = minimize;
    o.logFolderName = logFolder;
    o.scriptPath = script;
    return o;
}

// Works on its own copy, so it can wrap an Expect call inside a row. Only the row that passes a
// view size needs it, which keeps the parameter out of all the others.
EditorOptions WithViewBytes(EditorOptions o, std::uint64_t bytes)
{
    o.inplaceViewBytes = bytes;
    return o;
}

class EditorOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

// Runs once per row. A value that cannot be used leaves its field at the default and is counted in
// ignored: ports 70000 and 0 give port 0 and a count of 2. Blank arguments change nothing and are
// not counted. One argument may hold several options separated by blanks, yet the path after
// --script is taken whole, so "/tmp/a b/-x.txt" is not split and its "-x.txt" is not read as an
// option.
TEST_P(EditorOptionsTest, Parses)
{
    const OptionsCase& c = GetParam();
    const EditorOptions o = cv::ParseEditorOptions(c.arguments);
    // EXPECT rather than ASSERT lets a failing row report all its wrong fields in one run.
    EXPECT_EQ(o.readyReceiverPort, c.expected.readyReceiverPort);
    EXPECT_EQ(o.readyReceiverFunctionType, c.expected.readyReceiverFunctionType);
    EXPECT_EQ(o.forceSingleton, c.expected.forceSingleton);
    EXPECT_EQ(o.notSingleton, c.expected.notSingleton);
    EXPECT_EQ(o.inReplay, c.expected.inReplay);
    EXPECT_EQ(o.hide, c.expected.hide);
    EXPECT_EQ(o.minimize, c.expected.minimize);
    EXPECT_EQ(o.inplaceViewBytes, c.expected.inplaceViewBytes);
    EXPECT_EQ(o.logFolderName.toStdString(), c.expected.logFolderName.toStdString());
    EXPECT_EQ(o.scriptPath.toStdString(), c.expected.scriptPath.toStdString());
    // Only the number of ignored arguments is compared; their text is printed when the count is
    // off, to show which ones the parser turned down.
    EXPECT_EQ(o.ignored.size(), c.ignoredCount) << o.ignored.join(QStringLiteral(" | ")).toStdString();
}

// The shapes the project really produces (the launcher's lists, the background and in-place
// command lines split at blanks), and the faults a hand-written command line brings.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, EditorOptionsTest,
    ::testing::Values(
        OptionsCase{"EditCommandAsProcessArguments",
                    {" -ReadyRecieverPort51234", " -ReadyRecieverFunctionType3", " -ForceSingleton"},
                    Expect(51234, 3, true, false, false, false, false), 0},
        OptionsCase{"EditCommandInReplay",
                    {" -ReadyRecieverPort51234", " -ReadyRecieverFunctionType3", " -IsNotSingleton", " -InReplay",
                     " /LogFolderName:/corvid-20240101-101010-77"},
                    Expect(51234, 3, false, true, true, false, false, QStringLiteral("/corvid-20240101-101010-77")), 0},
        OptionsCase{"UserDataSender", {"-minimize", " -ForceSingleton"}, Expect(0, 0, true, false, false, false, true), 0},
        OptionsCase{"BackgroundCommandLineSplit",
                    {"-ReadyRecieverPort40001", "-ReadyRecieverFunctionType4", "-Hide", "-ForceSingleton"},
                    Expect(40001, 4, true, false, false, true, false), 0},
        OptionsCase{"InplaceReplayCommandLineSplit",
                    {"-ReadyRecieverPort51234", "-ReadyRecieverFunctionType2", "-IsNotSingleton", "-InReplay",
                     "/LogFolderName:logs-a"},
                    Expect(51234, 2, false, true, true, false, false, QStringLiteral("logs-a")), 0},
        OptionsCase{"InplaceCommandLineWithTheFirstViewsSize",
                    {"-ReadyRecieverPort51234", "-ReadyRecieverFunctionType2", "-InplaceViewBytes104857600"},
                    WithViewBytes(Expect(51234, 2, false, false, false, false, false), 104857600), 0},
        OptionsCase{"ViewSizeNotANumber", {" -InplaceViewBytes12MB", " -InplaceViewBytes-1"},
                    Expect(0, 0, false, false, false, false, false), 2},
        OptionsCase{"SeveralOptionsInOneArgument",
                    {" -ReadyRecieverPort51234 -ReadyRecieverFunctionType2", " -IsNotSingleton -InReplay"},
                    Expect(51234, 2, false, true, true, false, false), 0},
        OptionsCase{"NumberInTheNextArgument", {" -ReadyRecieverPort", "51234", " -ReadyRecieverFunctionType", "3"},
                    Expect(51234, 3, false, false, false, false, false), 0},
        OptionsCase{"NotSingletonWinsOverForce", {" -ForceSingleton", " -IsNotSingleton"},
                    Expect(0, 0, true, true, false, false, false), 0},
        OptionsCase{"OptionNamesIgnoreCase", {"-readyrecieverport123", "-HIDE"},
                    Expect(123, 0, false, false, false, true, false), 0},
        OptionsCase{"ScriptWithBlanksInItsPath", {"--script", "/tmp/a b/-x.txt", " -Hide"},
                    Expect(0, 0, false, false, false, true, false, QString(), QStringLiteral("/tmp/a b/-x.txt")), 0},
        OptionsCase{"ScriptJoined", {"--script=/tmp/s.txt"},
                    Expect(0, 0, false, false, false, false, false, QString(), QStringLiteral("/tmp/s.txt")), 0},
        OptionsCase{"UnknownArgumentsAreIgnored", {" -Frobnicate", "file.cvfam", " -Hide"},
                    Expect(0, 0, false, false, false, true, false), 2},
        OptionsCase{"PortOutOfRange", {" -ReadyRecieverPort70000", " -ReadyRecieverPort0"},
                    Expect(0, 0, false, false, false, false, false), 2},
        OptionsCase{"PortNotANumber", {" -ReadyRecieverPort12ab", " -ReadyRecieverPort-5"},
                    Expect(0, 0, false, false, false, false, false), 2},
        OptionsCase{"UnknownFunctionType", {" -ReadyRecieverFunctionType9", " -ReadyRecieverFunctionType"},
                    Expect(0, 0, false, false, false, false, false), 2},
        OptionsCase{"EmptyLogFolder", {" /LogFolderName:"}, Expect(0, 0, false, false, false, false, false), 1},
        OptionsCase{"BlankArgumentsAreNothing", {"", "   "}, Expect(0, 0, false, false, false, false, false), 0}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

// A ready receiver exists only when both the port and the function type were given; either one
// alone is not enough.
TEST(EditorOptionsReceiver, NeedsPortAndFunctionType)
{
    EXPECT_FALSE(cv::ParseEditorOptions({" -ReadyRecieverPort5000"}).HasReadyReceiver());
    EXPECT_FALSE(cv::ParseEditorOptions({" -ReadyRecieverFunctionType3"}).HasReadyReceiver());
    EXPECT_TRUE(cv::ParseEditorOptions({" -ReadyRecieverPort5000", " -ReadyRecieverFunctionType3"}).HasReadyReceiver());
    // With no arguments at all the editor wants to be a singleton, so that is the default and not
    // something -ForceSingleton has to switch on.
    EXPECT_TRUE(cv::ParseEditorOptions({}).WantsSingleton());
    // The parser records both flags as given, as the NotSingletonWinsOverForce row shows; the
    // conflict is settled here, in WantsSingleton, in favour of -IsNotSingleton.
    EXPECT_FALSE(cv::ParseEditorOptions({" -ForceSingleton", " -IsNotSingleton"}).WantsSingleton());
}

// A leading separator does not make the folder absolute: "/corvid-20240101-101010-77" still lands
// under /logs. What counts is where the path ends up, so "a/../../b" is refused: it enters a,
// returns to the root, then climbs one level above it. A name made only of separators is refused
// too, instead of yielding the root itself.
TEST(EditorLogFolder, StaysBelowTheLogsRoot)
{
    struct Case {
        const char* name;
        const char* folder;
        const char* expected; // empty: refused
    } cases[] = {
        {"project's own form", "/corvid-20240101-101010-77", "/logs/corvid-20240101-101010-77"},
        {"plain name", "editor", "/logs/editor"},
        {"windows separators", "\\a\\b", "/logs/a/b"},
        {"nested", "a/./b", "/logs/a/b"},
        {"climbs out", "../../etc", ""},
        {"climbs out in the middle", "a/../../b", ""},
        {"only separators", "///", ""},
    };
    for (const Case& c : cases) {
        QString error;
        const QString resolved = cv::ResolveLogFolder(QStringLiteral("/logs"), QString::fromUtf8(c.folder), &error);
        EXPECT_EQ(resolved.toStdString(), std::string(c.expected)) << c.name;
        // Exactly one of the two is filled: a resolved path comes without an error, and a refusal
        // always brings a message.
        EXPECT_EQ(error.isEmpty(), resolved.isEmpty() == false) << c.name << ": " << error.toStdString();
    }
}

// Several rules for one event form a queue. TakeRule hands out the actions of the oldest remaining
// line and removes that line, so the calls below must follow the order of the script.
TEST(EditorScriptParse, RulesAreTakenInOrderPerEvent)
{
    // Not const, because TakeRule changes the script. The text mixes in a comment, an empty line,
    // a doubled ";;" and stray blanks, none of which may cause an error or an extra action.
    EditorScript s = EditorScript::Parse(QStringLiteral(
        "# comment\n"
        "on StartEditAfterLaunch: set-parameter 宽度 600; save; load-into-project\n"
        "on StartEditAfterLaunch: rename-family 新 族\n"
        "on NewFamily:   add-type 类型2 ;;  load-into-project  \n"
        "\n"));
    EXPECT_TRUE(s.Errors().isEmpty()) << s.Errors().join(QLatin1Char('\n')).toStdString();

    auto first = s.TakeRule(QStringLiteral("StartEditAfterLaunch"));
    // ASSERT, because the lines below index into the result and must not run on a shorter one.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].verb.toStdString(), "set-parameter");
    EXPECT_EQ(first[0].arguments, (QStringList{QStringLiteral("宽度"), QStringLiteral("600")}));
    EXPECT_EQ(first[0].line, 2);
    EXPECT_EQ(first[2].verb.toStdString(), "load-into-project");

    auto second = s.TakeRule(QStringLiteral("StartEditAfterLaunch"));
    ASSERT_EQ(second.size(), 1u);
    // The name was split at its blank into two arguments; Rest(0) gives back everything from the
    // first argument on as one text, so names with blanks survive.
    EXPECT_EQ(second[0].Rest(0).toStdString(), "新 族");
    EXPECT_TRUE(s.TakeRule(QStringLiteral("StartEditAfterLaunch")).empty()) << "rules are used up";

    auto newFamily = s.TakeRule(QStringLiteral("NewFamily"));
    // Two actions, not three: the gap between the two semicolons is dropped.
    ASSERT_EQ(newFamily.size(), 2u);
    EXPECT_EQ(newFamily[0].Rest(0).toStdString(), "类型2");
    EXPECT_FALSE(s.HasRules());
}

// Compares the verb table with the documentation page in both directions, so adding, renaming or
// removing an action means changing both together.
TEST(EditorScriptParse, TheDocumentedActionsAreTheActionsItRuns)
{
    QSet<QString> verbs;
    for (const cv::ScriptVerb& v : cv::ScriptVerbs())
        verbs.insert(QString::fromLatin1(v.verb));
    const QSet<QString> documented =
        corvid::test::DocumentedVerbs(QStringLiteral("family-editor.md"), QStringLiteral("Action"));
    // Without this check an empty table would pass the first comparison below, since nothing
    // documented could be missing, and the second would blame every verb instead of the page.
    ASSERT_FALSE(documented.isEmpty()) << "no action table in docs/family-editor.md";
    EXPECT_EQ(corvid::test::Missing(documented, verbs), "") << "documented, but the editor does not run them";
    EXPECT_EQ(corvid::test::Missing(verbs, documented), "") << "the editor runs them, but the page does not list them";
}

// Puts one fault of each kind into a single script to show that they do not overwrite one another.
TEST(EditorScriptParse, FaultsAndChoices)
{
    EditorScript s = EditorScript::Parse(QStringLiteral("fault exit-at StartEdit\n"
                                                        "fault crash-at before-EndEdit\n"
                                                        "fault no-heartbeat\n"
                                                        "fault never-register write-ready\n"
                                                        "fault slow-ready 1500\n"
                                                        "fault send-twice FinishEdit\n"
                                                        "fault slow-save 800\n"
                                                        "choose-project B.cvproj\n"
                                                        "choose-project 2\n"));
    EXPECT_TRUE(s.Errors().isEmpty()) << s.Errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(s.ExitAt().toStdString(), "StartEdit");
    EXPECT_EQ(s.CrashAt().toStdString(), "before-EndEdit");
    EXPECT_TRUE(s.NoHeartbeat());
    // One line sets two things: never-register turns this on, and its write-ready argument turns
    // on ReadyLineWithoutRegister as well.
    EXPECT_TRUE(s.NeverRegister());
    EXPECT_TRUE(s.ReadyLineWithoutRegister());
    EXPECT_EQ(s.SlowReadyMs(), 1500);
    EXPECT_EQ(s.SendTwice().toStdString(), "FinishEdit");
    EXPECT_EQ(s.SlowSaveMs(), 800);
    QString choice;
    // Choices are handed out in script order, one per call, and the result is false once they run
    // out.
    ASSERT_TRUE(s.TakeProjectChoice(choice));
    EXPECT_EQ(choice.toStdString(), "B.cvproj");
    ASSERT_TRUE(s.TakeProjectChoice(choice));
    // The choice is still the text as written; turning "2" into a project is left to
    // ResolveProjectChoice.
    EXPECT_EQ(choice.toStdString(), "2");
    EXPECT_FALSE(s.TakeProjectChoice(choice));
}

// Each faulty line must give exactly one message, compared word for word, so a changed wording in
// the parser has to be changed here too.
TEST(EditorScriptParse, BadLinesAreReportedAndSkipped)
{
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"on Bogus: save", "line 1: unknown event \"Bogus\""},
        {"on StartEdit save", "line 1: a rule reads \"on <event>: <action>; ...\""},
        {"on StartEdit: explode", "line 1: unknown action \"explode\""},
        {"on StartEdit: set-parameter 宽度", "line 1: wrong number of arguments for \"set-parameter\""},
        {"on StartEdit: save now", "line 1: wrong number of arguments for \"save\""},
        {"fault slow-ready soon", "line 1: fault slow-ready needs a number of milliseconds"},
        {"fault never-register loudly", "line 1: fault never-register takes only \"write-ready\""},
        {"fault exit-at", "line 1: unknown fault \"exit-at\""},
        {"choose-project", "line 1: choose-project needs an index, a name or cancel"},
        {"dance", "line 1: unknown directive \"dance\""},
    };
    for (const auto& c : cases) {
        // The bad line goes; the good line after it still counts.
        EditorScript s = EditorScript::Parse(QString::fromUtf8(c.line) + QStringLiteral("\non NewFamily: save\n"));
        // Also guards the call to first() below, which needs a list that is not empty.
        ASSERT_EQ(s.Errors().size(), 1) << c.line;
        EXPECT_EQ(s.Errors().first().toStdString(), c.error);
        // A faulty fault line must not take effect in part: "fault never-register loudly" is
        // reported and leaves the flag below unset.
        EXPECT_TRUE(s.ExitAt().isEmpty());
        EXPECT_FALSE(s.NeverRegister());
        EXPECT_EQ(s.TakeRule(QStringLiteral("NewFamily")).size(), 1u) << c.line;
        // A rule with a bad action is dropped whole, so no StartEdit rule remains from any of
        // these lines.
        EXPECT_TRUE(s.TakeRule(QStringLiteral("StartEdit")).empty()) << c.line;
    }
}

// The result is an index from 0, or -1 for no project, while a position in the script counts from
// 1: "2" gives 1, and "0" and "4" fall outside the three projects. Names are tried before
// positions. "cancel" and an unknown name both give -1, so the result alone does not tell them
// apart.
TEST(EditorScriptParse, ProjectChoiceByNamePathOrPosition)
{
    // The two lists run in parallel, one index per project. The second project is named "3" so
    // that a name and a position compete for the same text.
    const QStringList names = {QStringLiteral("A.cvproj"), QStringLiteral("3"), QStringLiteral("C.cvproj")};
    const QStringList paths = {QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b"), QStringLiteral("/tmp/c")};
    const struct {
        const char* choice;
        int expected;
    } cases[] = {
        {"A.cvproj", 0}, {"C.cvproj", 2}, {"/tmp/c", 2}, {"3", 1} /* the project named "3", not the third */,
        {"2", 1},        {"1", 0},        {"0", -1},     {"4", -1}, {"cancel", -1}, {"D.cvproj", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cv::FamilyEditConversation::ResolveProjectChoice(QString::fromUtf8(c.choice), names, paths), c.expected) << c.choice;
}

} // namespace

// Every reader of the editor's event file counts whole lines only: a last line still being
// written is not an event yet, and a damaged whole line is reported as such.
TEST(EditorEventFile, WholeLinesOnly)
{
    const QString path = corvid::test::TempDir(QStringLiteral("events")) + QStringLiteral("/events.jsonl");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Five pieces but three events: the empty line is skipped, the damaged line is kept as an
    // entry of its own, and the last piece is left out because no newline ends it.
    file.write("{\"event\":\"ready\",\"pid\":1}\n\n{not json}\n{\"event\":\"recv\",\"operation\":3}\n{\"event\":\"se");
    // Closing flushes the buffered bytes, so the reader below sees the whole content.
    file.close();
    const std::vector<QJsonObject> events = corvid::test::ReadEventFile(path);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].value(QStringLiteral("event")).toString(), QStringLiteral("ready"));
    // The damaged line keeps its place in the sequence, under a substitute event name and with its
    // raw text in "line".
    EXPECT_EQ(events[1].value(QStringLiteral("event")).toString(), QStringLiteral("unreadable-line"));
    EXPECT_EQ(events[1].value(QStringLiteral("line")).toString(), QStringLiteral("{not json}"));
    // The number filters on the "operation" field: the one recv event carries 3, so asking for 4
    // finds nothing.
    EXPECT_EQ(corvid::test::EventsNamed(events, QStringLiteral("recv"), 3).size(), 1u);
    EXPECT_TRUE(corvid::test::EventsNamed(events, QStringLiteral("recv"), 4).empty());
    // A file that does not exist reads as no events, not as a failure.
    EXPECT_TRUE(corvid::test::ReadEventFile(path + QStringLiteral(".missing")).empty());
}
