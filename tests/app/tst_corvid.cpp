// The corvid executable run as a child process: add-in loading and unloading, and scripts.
#include "ChildProcess.h"
#include "DocTables.h"
#include "TestSupport.h"

#include "channel/SharedMemorySegment.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/Guid.h"
#include "qolt/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using namespace qolt;
using corvid::test::BinDir;
using corvid::test::TempDir;

namespace {

using corvid::test::CorvidRun;

// noDisplay: as on a machine without a window system (no display, no platform chosen).
CorvidRun RunCorvid(const QStringList& arguments, bool noDisplay = false)
{
    // Starting from the test's own environment keeps the other variables for the child; just the
    // display-related ones are taken out on request.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (noDisplay) {
        // QT_QPA_PLATFORM has to go as well: an offscreen platform chosen for the test run would
        // be inherited and let Qt start without any display.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
    }
    return corvid::test::RunCorvid(arguments, env);
}

// The run's whole output as one QString, so that tests can search it with contains() as well as
// print it when a check fails.
QString Dump(const CorvidRun& run)
{
    return QString::fromStdString(run.Dump());
}

TEST(CorvidAddins, LoadsTheAddinRegistersItsCommandsAndUnloadsIt)
{
    const CorvidRun run = RunCorvid({QStringLiteral("--list-commands")});
    ASSERT_EQ(run.exitCode, 0) << Dump(run).toStdString();
    EXPECT_GE(run.IndexOf(QStringLiteral("addin libCvUiInplaceEdit.so initialized=1")), 0) << Dump(run).toStdString();
    // The position of the unload report splits the output in two: the add-in's command has to be
    // listed before it and must not be listed again after it.
    const int unloaded = run.IndexOf(QStringLiteral("unloaded"));
    ASSERT_GE(unloaded, 0);
    const int firstCommand = run.IndexOf(QStringLiteral("command TqUiInplaceEdit "));
    // IndexOf gives a negative number for text it does not find, and that would also satisfy the
    // "before unloading" comparison below. This check rules that out.
    EXPECT_GE(firstCommand, 0);
    EXPECT_LT(firstCommand, unloaded);
    EXPECT_LT(run.IndexOf(QStringLiteral("command TqUiInplaceEdit "), unloaded), 0)
        << "the add-in's commands outlived its unloading";
}

TEST(CorvidAddins, AFolderWithABrokenLibraryStillStarts)
{
    // The folder holds nothing but the broken library. Finding no TqUiInplaceEdit command at the
    // end therefore also shows that --addins replaces the usual add-in folder instead of adding to
    // it.
    const QString folder = TempDir(QStringLiteral("addins"));
    ASSERT_TRUE(corvid::test::WriteFile(folder + QStringLiteral("/libbroken.so"), "not a shared object"));
    const CorvidRun run = RunCorvid({QStringLiteral("--addins"), folder, QStringLiteral("--list-commands")});
    EXPECT_EQ(run.exitCode, 0) << Dump(run).toStdString();
    EXPECT_GE(run.IndexOf(QStringLiteral("addin-error cannot load ")), 0) << Dump(run).toStdString();
    EXPECT_LT(run.IndexOf(QStringLiteral("command TqUiInplaceEdit ")), 0);
}

TEST(CorvidCommandLine, OptionsWorkWithoutADisplayAndWrongOnesFail)
{
    const QString folder = TempDir(QStringLiteral("cmdline"));
    const QString damaged = folder + QStringLiteral("/damaged.cvproj");
    ASSERT_TRUE(corvid::test::WriteFile(damaged, "CVPROJ but not really"));
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString inOutput; // stdout then stderr
    };
    // The exit codes tell the kinds of failure apart: 2 for a command line that cannot be used
    // (unknown option, missing add-in folder), 1 for a valid one whose work failed (unknown
    // command, damaged project), 0 for success.
    const std::vector<Case> cases = {
        {"help", {QStringLiteral("--help")}, 0, QStringLiteral("--headless")},
        {"headless", {QStringLiteral("--headless"), QStringLiteral("--list-commands")}, 0, QStringLiteral("unloaded")},
        {"unknown option", {QStringLiteral("--no-such-option")}, 2, QStringLiteral("no-such-option")},
        {"missing add-in folder", {QStringLiteral("--headless"), QStringLiteral("--addins"), folder + QStringLiteral("/none")},
         2, QStringLiteral("does not exist")},
        {"unknown command", {QStringLiteral("--headless"), QStringLiteral("--run"), QStringLiteral("noSuchCommand")}, 1,
         QStringLiteral("run noSuchCommand result=0")},
        {"damaged project", {QStringLiteral("--headless"), damaged}, 1, QStringLiteral("error open ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs without a display. "help" and "unknown option" do not pass --headless
        // either, so corvid has to deal with them before it needs a window system.
        const CorvidRun run = RunCorvid(c.arguments, true);
        EXPECT_EQ(run.exitCode, c.exitCode) << Dump(run).toStdString();
        EXPECT_TRUE(Dump(run).contains(c.inOutput)) << Dump(run).toStdString();
    }
}

// Without a display to show windows on, both programs say how to run without one and exit 2
// instead of Qt's abort; given an offscreen platform or --headless, corvid runs.
TEST(CorvidCommandLine, WithoutADisplayBothProgramsSayHowToRunAndExit2)
{
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(QString::fromLatin1(name));
    // Here DISPLAY is set but no server is expected to answer at that number. The program must
    // find out that the display cannot be reached; looking whether the variable exists is not
    // enough.
    QProcessEnvironment unreachable = noDisplay;
    unreachable.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
        int exitCode;
    };
    const QString corvid = corvid::test::BinDir() + QStringLiteral("/corvid");
    const QString editor = corvid::test::BinDir() + QStringLiteral("/AppComponentEditor.exe");
    // The last case is the counterpart of the first: the same missing display, but with
    // --headless, has to end with 0.
    const std::vector<Case> cases = {
        {"corvid, no display", corvid, {QStringLiteral("--list-commands")}, noDisplay, 2},
        {"corvid, a display nobody serves", corvid, {QStringLiteral("--list-commands")}, unreachable, 2},
        {"editor, no display", editor, {QStringLiteral("-IsNotSingleton")}, noDisplay, 2},
        {"corvid headless", corvid, {QStringLiteral("--headless"), QStringLiteral("--list-commands")}, noDisplay, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const corvid::test::ProgramRun run = corvid::test::RunProgram(c.program, c.arguments, c.environment);
        // The exit code means something only for a program that ended by itself, so a run that did
        // not finish stops the test here.
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out.toStdString() << run.err.toStdString();
        // The advice must be on standard error, and both ways out have to be named, by the editor
        // as well as by corvid.
        if (c.exitCode == 2) {
            EXPECT_TRUE(run.err.contains(QStringLiteral("--headless"))) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("QT_QPA_PLATFORM=offscreen"))) << run.err.toStdString();
        }
    }
}

// A project of one storey with a plan view and two boxes, written with the model.
class CorvidScriptTest : public ::testing::Test {
protected:
    // Builds the project in this process, then saves and closes it, because the corvid child can
    // get at it only through the file. The element ids noted here are used in the scripts, so they
    // have to survive saving and reopening.
    void SetUp() override
    {
        m_folder = TempDir(QStringLiteral("script"));
        IDocument* doc = IApplication::Get()->NewDocument(DocumentKind::Project);
        IGenericElement* level = IGenericElement::CreateLevel(doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"1F", 0, true);
        IModelView* plan = IModelView::Create(doc, L"PlanViewType", L"1F平面", BuiltInViewType::Plan);
        plan->SetWorkLevelId(level->GetElementId());
        // Each box is 1000 wide, so box A covers x from 0 to 1000 and box B from 3000 to 4000. The
        // gap keeps a click on one from meeting the other.
        m_boxA = addBox(doc, 0);
        m_boxB = addBox(doc, 3000);
        m_project = m_folder + QStringLiteral("/两个盒子.cvproj");
        std::wstring error;
        ASSERT_TRUE(doc->SaveAs(m_project.toStdWString(), &error)) << QString::fromStdWString(error).toStdString();
        IApplication::Get()->CloseDocument(doc);
    }

    static qint64 addBox(IDocument* doc, double x)
    {
        OwnerPtr<IGraphicsMesh> mesh = IGraphicsMesh::Create();
        std::vector<double> xyz;
        // The three bits of i choose the corner: bit 0 the x side, bit 1 the y side, bit 2 the
        // height. For x = 3000, i = 5 (binary 101) gives (4000, 0, 3000).
        for (int i = 0; i < 8; ++i) {
            xyz.push_back(x + ((i & 1) ? 1000 : 0));
            xyz.push_back((i & 2) ? 1000 : 0);
            xyz.push_back((i & 4) ? 3000 : 0);
        }
        mesh->SetVertices(std::move(xyz));
        // The indices count vertices, not coordinates. The first two triangles cover the bottom
        // square (vertices 0 to 3), the last two the top square (4 to 7).
        mesh->SetTriangleIndices({0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6});
        OwnerPtr<IGraphicsElementShape> shape = IGraphicsElementShape::Create(ElementId::InvalidID);
        shape->AddChild(std::move(mesh));
        // The mesh has been moved into the shape and the shape is moved into the new element, so
        // neither local pointer may be used afterwards. The id is returned as a plain number
        // because the scripts name elements that way.
        return IGenericElement::CreateWithShape(doc, BuiltInCategoryUniIdentities::BICU_COLUMN_CAP, L"box", std::move(shape))
            ->GetElementId()
            .AsInt64();
    }

    // Writes the lines to a script file and runs corvid on it. Each call overwrites the same file,
    // which works because the child has ended before the next call.
    CorvidRun RunScript(const QStringList& lines)
    {
        const QString path = m_folder + QStringLiteral("/test.script");
        // EXPECT and not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(corvid::test::WriteFile(path, corvid::test::Utf8Lines(lines)));
        return RunCorvid({QStringLiteral("--script"), path});
    }

    QString m_folder;
    QString m_project;
    qint64 m_boxA = -1;
    qint64 m_boxB = -1;
};

TEST_F(CorvidScriptTest, StepsRunAndReportAsTheyHappen)
{
    // One script with its outcome: expectedInOrder has to appear in the output in that order,
    // other output may lie between, and the absent texts must not appear anywhere.
    struct Case {
        const char* name;
        QStringList script;
        int exitCode;
        QStringList expectedInOrder;
        QStringList absent;
    };
    const QString a = QString::number(m_boxA), b = QString::number(m_boxB);
    const QString copy = m_folder + QStringLiteral("/copy.cvproj");
    // The hash the project file gives when this process opens it.
    std::wstring openError;
    // The hash is computed here from the same file, so the last hash case compares two processes
    // instead of corvid with itself. The document is closed again before any script opens the
    // file.
    IDocument* opened = IApplication::Get()->OpenDocument(m_project.toStdWString(), &openError);
    ASSERT_TRUE(opened) << QString::fromStdWString(openError).toStdString();
    const QString hashLine = QStringLiteral("hash %1 doc=两个盒子.cvproj").arg(QString::fromStdString(opened->GetDocumentHash()));
    IApplication::Get()->CloseDocument(opened);
    // Steps are counted from 1, so a bad second line is reported as "error step 2". Dialog steps
    // stand before the run step that opens the dialog and are carried out once it shows. In the
    // case with the missing category, the dialog opens during step 6, yet the error names step 3,
    // the line that could not be done; step 7 must then not run.
    const std::vector<Case> cases = {
        {"select by id and by a click in the view",
         {QStringLiteral("open ") + m_project, QStringLiteral("select ") + a, QStringLiteral("print selection"),
          QStringLiteral("click ") + b, QStringLiteral("print selection"), QStringLiteral("select none"),
          QStringLiteral("print selection")},
         0,
         {QStringLiteral("opened 两个盒子.cvproj"), QStringLiteral("selection ") + a, QStringLiteral("selection ") + b,
          QStringLiteral("selection none")},
         {}},
        {"Esc in the view clears the selection",
         {QStringLiteral("open ") + m_project, QStringLiteral("select ") + a, QStringLiteral("print selection"),
          QStringLiteral("key esc"), QStringLiteral("print selection")},
         0,
         {QStringLiteral("selection ") + a, QStringLiteral("selection none")},
         {}},
        {"a failing step stops the script",
         {QStringLiteral("open ") + m_project, QStringLiteral("select 999999"), QStringLiteral("print documents")},
         1,
         {QStringLiteral("error step 2: no element 999999")},
         {QStringLiteral("document ")}},
        {"wait-log gives up after its bound",
         {QStringLiteral("wait-log this-line-never-comes 200")},
         1,
         {QStringLiteral("error step 1: no line with \"this-line-never-comes\" within 200 ms")},
         {}},
        {"wait-log finds a line printed before",
         {QStringLiteral("open ") + m_project, QStringLiteral("wait-log opened 两个盒子 1000"), QStringLiteral("print documents")},
         0,
         {QStringLiteral("document 两个盒子.cvproj")},
         {}},
        {"save as, close and open the copy",
         {QStringLiteral("open ") + m_project, QStringLiteral("save ") + copy, QStringLiteral("close"),
          QStringLiteral("open ") + copy, QStringLiteral("print documents")},
         0,
         {QStringLiteral("saved ") + copy, QStringLiteral("opened copy.cvproj"), QStringLiteral("document copy.cvproj")},
         {QStringLiteral("document 两个盒子.cvproj")}},
        {"a missing project is an error", {QStringLiteral("open ") + m_folder + QStringLiteral("/none.cvproj")}, 1,
         {QStringLiteral("error step 1: open ")}, {}},
        {"quit with a code ends the script there",
         {QStringLiteral("quit 3"), QStringLiteral("print documents")}, 3, {QStringLiteral("script done exit=3")},
         {QStringLiteral("step 2")}},
        {"an unknown unsaved-changes answer is an error", {QStringLiteral("answer-unsaved maybe")}, 1,
         {QStringLiteral("error step 1: bad unsaved-changes answer maybe")}, {}},
        {"undo with nothing done is an error", {QStringLiteral("open ") + m_project, QStringLiteral("undo")}, 1,
         {QStringLiteral("error step 2: nothing to undo")}, {}},
        {"a dialog step that cannot be done fails at its line and the dialog is not accepted",
         {QStringLiteral("open ") + m_project, QStringLiteral("view 1F平面"),
          QStringLiteral("dialog choose categoriesTableWidget 没有这个类别"), QStringLiteral("dialog click okPushButton"),
          QStringLiteral("dialog reject"), QStringLiteral("run cvEnterInplaceCreateMode"), QStringLiteral("print documents")},
         1,
         {QStringLiteral("dialog shown class=NewInPlaceFamDlg"),
          QStringLiteral("error step 3: dialog: categoriesTableWidget has no entry 没有这个类别"),
          QStringLiteral("script done exit=1")},
         {QStringLiteral("dialog accepted"), QStringLiteral("step 7 "), QStringLiteral("document ")}},
        {"a dialog step naming no widget fails too",
         {QStringLiteral("open ") + m_project, QStringLiteral("view 1F平面"), QStringLiteral("dialog click noSuchButton"),
          QStringLiteral("dialog accept"), QStringLiteral("run cvEnterInplaceCreateMode")},
         1,
         {QStringLiteral("error step 3: dialog: no widget named noSuchButton")},
         {QStringLiteral("dialog accepted")}},
        {"the document hash is the file's, and a cancelled road leaves it as it was",
         {QStringLiteral("open ") + m_project, QStringLiteral("print hash"), QStringLiteral("view 1F平面"),
          QStringLiteral("dialog reject"), QStringLiteral("run cvEnterInplaceCreateMode"), QStringLiteral("wait-until idle"),
          QStringLiteral("select ") + a, QStringLiteral("print hash")},
         0,
         {hashLine, QStringLiteral("dialog rejected"), QStringLiteral("status 已取消“新建内建族”"), hashLine},
         {QStringLiteral("status 已执行")}},
        {"hash needs a project", {QStringLiteral("print hash")}, 1, {QStringLiteral("error step 1: no project is open")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CorvidRun run = RunScript(c.script);
        EXPECT_EQ(run.exitCode, c.exitCode) << Dump(run).toStdString();
        // Where the search for the next expected text begins. It moves past each match, so a text
        // listed twice, such as hashLine, needs two separate occurrences: one print before the
        // cancelled dialog and one after it.
        int at = 0;
        for (const QString& expected : c.expectedInOrder) {
            const int found = run.IndexOf(expected, at);
            EXPECT_GE(found, 0) << "missing \"" << expected.toStdString() << "\" in\n" << Dump(run).toStdString();
            // After a miss the position stays where it was, so the remaining texts are still
            // looked for and one run reports everything that is missing.
            if (found >= 0)
                at = found + 1;
        }
        // Absent texts are searched from the start of the output, not from the last match, so they
        // count wherever they appear.
        for (const QString& line : c.absent)
            EXPECT_LT(run.IndexOf(line), 0) << "unexpected \"" << line.toStdString() << "\" in\n" << Dump(run).toStdString();
        // Holds for the failing scripts too: a step error or an early quit must still go through
        // the orderly unloading of the add-in.
        EXPECT_GE(run.IndexOf(QStringLiteral("unloaded")), 0);
    }
}

TEST(CorvidScript, TheDocumentedStepsAreTheStepsItRuns)
{
    const CorvidRun run = RunCorvid({QStringLiteral("--list-steps")});
    ASSERT_EQ(run.exitCode, 0) << Dump(run).toStdString();
    QSet<QString> verbs;
    // Only lines starting with "verb " count. mid(5) cuts off that prefix, so "verb open" gives
    // "open"; other output of the run is ignored.
    for (const QString& line : run.lines)
        if (line.startsWith(QLatin1String("verb ")))
            verbs.insert(line.mid(5));
    const QSet<QString> documented = corvid::test::DocumentedVerbs(QStringLiteral("scripting.md"), QStringLiteral("Step"));
    // If the table could not be read and no verbs were listed either, both comparisons below would
    // pass on empty sets.
    ASSERT_FALSE(documented.isEmpty()) << "no step table in docs/scripting.md";
    // The sets are compared in both directions, so that a step added or removed on one side alone
    // fails with its name in the message.
    EXPECT_EQ(corvid::test::Missing(documented, verbs), "") << "documented, but corvid does not run them";
    EXPECT_EQ(corvid::test::Missing(verbs, documented), "") << "corvid runs them, but docs/scripting.md does not list them";
}

TEST(CorvidScript, TokenizerKeepsQuotedBlanks)
{
    // The script's words reach the host as the user wrote them: run a command whose parameter
    // has blanks and quotes, through --run's sibling in the script.
    const QString folder = TempDir(QStringLiteral("tokens"));
    const QString path = folder + QStringLiteral("/t.script");
    // Without the C++ escapes, the script line holds one quoted argument, FamilyPath=/tmp/a
    // b/"c".cvfam, with a blank inside and two quotes written as \". The command does not exist on
    // purpose: the run fails, but its error shows how far the line got.
    ASSERT_TRUE(corvid::test::WriteFile(path, "run noSuchCommand \"FamilyPath=/tmp/a b/\\\"c\\\".cvfam\"\n"));
    const CorvidRun run = RunCorvid({QStringLiteral("--script"), path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_GE(run.IndexOf(QStringLiteral("run noSuchCommand result=0")), 0) << Dump(run).toStdString();
    // The complaint is about the command and not about the quoting, so the tokenizer accepted the
    // line and handed it on.
    EXPECT_GE(run.IndexOf(QStringLiteral("error step 1: command noSuchCommand is unknown or disabled")), 0);

    // The counterpart: x is no known command either, but the open quote has to be reported, so the
    // line is rejected before any command is looked up.
    ASSERT_TRUE(corvid::test::WriteFile(path, "run x \"unterminated\n"));
    const CorvidRun run2 = RunCorvid({QStringLiteral("--script"), path});
    EXPECT_EQ(run2.exitCode, 1);
    EXPECT_GE(run2.IndexOf(QStringLiteral("error step 1: unterminated quote")), 0) << Dump(run2).toStdString();
}

} // namespace

// At start each program removes what processes of this user that have ended left behind (their
// shared-memory segments, their documents' temporary folders) and nothing else, and raises its
// soft descriptor limit to the hard one.
TEST(ProgramStart, RemovesLeftoversOfEndedProcessesAndRaisesTheDescriptorLimit)
{
    const QString documents = corvid::test::RuntimeDir() + QStringLiteral("/documents");
    // The folder may not exist yet when this test is the first to need it, and the leftovers below
    // are created inside it.
    ASSERT_TRUE(RuntimeFolder::EnsurePrivateDir(documents, nullptr));
    // Makes a private folder with a fresh GUID as its name, so folders from different rounds or
    // test runs cannot collide. It carries no owner mark until MarkOwnedByThisProcess is called on
    // it.
    auto newFolder = [](const QString& parent) {
        const QString dir = parent + QLatin1Char('/') + QString::fromStdWString(GuidUtils::ToString(GuidUtils::NewGuid(), false, true));
        EXPECT_TRUE(RuntimeFolder::EnsurePrivateDir(dir, nullptr));
        return dir;
    };
    struct Program {
        const char* name;
        QString path;
        QStringList arguments;
    };
    // The script just waits for 60 seconds. That keeps corvid alive while its cleanup is watched
    // and its limits are read from /proc; the test kills it afterwards.
    const QString script = TempDir(QStringLiteral("start")) + QStringLiteral("/wait.corvid");
    {
        ASSERT_TRUE(corvid::test::WriteFile(script, "wait 60000\n"));
    }
    const Program programs[] = {
        {"corvid", BinDir() + QStringLiteral("/corvid"), {QStringLiteral("--headless"), QStringLiteral("--script"), script}},
        {"family editor", BinDir() + QStringLiteral("/AppComponentEditor.exe"), {QStringLiteral(" -ForceSingleton")}},
    };
    // Each program gets its own set of leftovers, since the program before it has already removed
    // the previous set.
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        // What an ended process left: a segment and a marked folder (one also reached through a link).
        const QString outside = TempDir(QStringLiteral("outside"));
        // The leftovers have to be made by another process that then ends. Made here, they would
        // belong to this test, which still runs, and would rightly be kept. An empty string
        // reports failure; it splits into one part instead of three and stops the test below.
        const corvid::test::ChildResult ended = corvid::test::RunInChild([&] {
            QString error;
            auto segment = channel::SharedMemorySegment::Create(4096, &error);
            if (!segment || !segment->Seal(&error))
                return std::string();
            const QString folder = newFolder(documents);
            const QString linked = newFolder(outside);
            if (!RuntimeFolder::MarkOwnedByThisProcess(folder, &error) || !RuntimeFolder::MarkOwnedByThisProcess(linked, &error))
                return std::string();
            // The segment's name brings its own leading slash, so "/dev/shm" is joined to it
            // without one. The parts are the segment file, the marked folder in documents and the
            // marked folder outside.
            return (QStringLiteral("/dev/shm") + segment->Name() + QLatin1Char('\n') + folder + QLatin1Char('\n') + linked).toStdString();
        });
        const QStringList left = QString::fromStdString(ended.text).split(QLatin1Char('\n'));
        ASSERT_EQ(left.size(), 3) << ended.text;
        // Both must exist before the program starts; otherwise their absence later would prove
        // nothing about its cleanup.
        ASSERT_TRUE(QFile::exists(left[0]) && QFile::exists(left[1]));
        const QString link = documents + QStringLiteral("/link");
        // The link has a fixed name, and QFile::link fails when that name is taken, so the one
        // from the previous round is removed first.
        QFile::remove(link);
        // The folder behind the link is marked by an ended process, just like the one to be
        // removed, but it lies outside documents. The cleanup must not follow the link and delete
        // it.
        ASSERT_TRUE(QFile::link(left[2], link));
        // What stays: this running process's segment and folder, and a folder without a mark.
        QString error;
        auto mine = channel::SharedMemorySegment::Create(4096, &error);
        ASSERT_NE(mine, nullptr) << error.toStdString();
        ASSERT_TRUE(mine->Seal(&error)) << error.toStdString();
        const QString mineFile = QStringLiteral("/dev/shm") + mine->Name();
        const QString myFolder = newFolder(documents);
        ASSERT_TRUE(RuntimeFolder::MarkOwnedByThisProcess(myFolder, &error)) << error.toStdString();
        // With no mark, nothing tells whether the owner has ended, so the program has to leave
        // this folder alone.
        const QString unmarked = newFolder(documents);

        // A low soft limit, inherited by the program.
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        // With a hard limit of 256 or less, the lowered soft limit could not be told from a raised
        // one.
        if (saved.rlim_max <= 256)
            GTEST_SKIP() << "the hard descriptor limit is too low to tell";
        // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit
        // again, so lowering that would last for the rest of the test run.
        const rlimit low{256, saved.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        QProcess process;
        process.start(program.path, program.arguments);
        // The child inherits the low limit when it is started. The saved limit is put back right
        // after this wait and before the result is checked, so a failed start does not leave the
        // test process at 256.
        const bool started = process.waitForStarted(30000);
        ::setrlimit(RLIMIT_NOFILE, &saved);
        ASSERT_TRUE(started);

        // The cleanup happens some time after the start, so its effect is waited for. Once it
        // shows, the program is also far enough along for its limits to be read.
        EXPECT_TRUE(corvid::test::WaitFor([&] { return !QFile::exists(left[0]) && !QFileInfo::exists(left[1]); }));
        QFile limits(QStringLiteral("/proc/%1/limits").arg(process.processId()));
        ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
        // The line holds the name, the soft limit, the hard limit and the unit. With the name cut
        // off and the blanks squeezed, "Max open files 4096 4096 files" gives the fields 4096,
        // 4096 and files. A missing line gives an empty string, which fails the size check.
        const QString line = QString::fromLatin1(limits.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("Max open files")).value(0);
        const QStringList fields = line.mid(int(std::strlen("Max open files"))).simplified().split(QLatin1Char(' '));
        ASSERT_GE(fields.size(), 2) << line.toStdString();
        EXPECT_EQ(fields[0], fields[1]) << line.toStdString();
        // Comparing with the saved hard limit rules out that the two became equal because the hard
        // one was lowered.
        EXPECT_EQ(fields[1].toULongLong(), qulonglong(saved.rlim_max));
        process.kill();
        process.waitForFinished(10000);

        // What had to stay is checked after the program has ended, so a wrong removal at any time
        // during its run is noticed.
        EXPECT_TRUE(QFile::exists(mineFile));
        EXPECT_TRUE(QFileInfo::exists(myFolder));
        EXPECT_TRUE(QFileInfo::exists(unmarked));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        // The .owner file is the mark inside the linked folder. Its presence shows that the
        // contents behind the link were left alone, not just the link itself.
        EXPECT_TRUE(QFileInfo::exists(left[2] + QStringLiteral("/.owner")));
        // A POSIX shared-memory name lasts until it is unlinked, even after its creator ends, so
        // the test removes its own segment in every round.
        channel::SharedMemorySegment::Unlink(mine->Name());
    }
}
