// New families made from the project, end to end with corvid and the family editor as real
// processes: an in-place family created at a picked point on a chosen storey, and a line-type
// customised-profile family created by its category's command and loaded back from the editor;
// undo takes either back in one step.
#include "TestSupport.h"

#include "cv/CvPointElementExternalData.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IElementPosition.h"
#include "qolt/IFamily.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/SocketPortConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

using corvid::test::BinDir;
using corvid::test::SourceDir;
using corvid::test::InstancesOf;
using corvid::test::TempDir;

namespace {

using corvid::test::CorvidRun;

// Gives each test a fresh copy of the sample project and runs corvid on it as a separate process,
// with one script for corvid and one for the editor. The results come back in two ways: as the
// exit code and output lines in CorvidRun, and as files that the test then looks at or opens in
// its own process.
class CreationRoads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // New families of an earlier run of this test would hold their names.
        QDir(corvid::test::RuntimeDir() + QStringLiteral("/editor-families")).removeRecursively();
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on
        // m_folder being set.
        const QString project = corvid::test::CopySampleProject(QStringLiteral("work"));
        ASSERT_FALSE(project.isEmpty());
        m_folder = QFileInfo(project).path();
    }
    void TearDown() override
    {
        // The family editor runs on after corvid; end the ones this test's runtime folder lists.
        std::vector<qolt::SocketPortConfigRecord> records;
        qolt::SocketPortConfig::GetAppRecords(L"AppComponentEditor", records);
        // The check on the id matters: kill with 0 signals the test's own process group, and with
        // -1 every process it may signal.
        for (const auto& record : records)
            if (record.GetProcessId() > 0)
                ::kill(static_cast<pid_t>(record.GetProcessId()), SIGTERM);
    }

    // Rebuilt from the folder with a fixed name, so the copy has to keep the name
    // sample-project.cvproj.
    QString Project() const { return m_folder + QStringLiteral("/sample-project.cvproj"); }

    // Writes both scripts beside the project, overwriting those of an earlier call, and returns
    // when the corvid run is over. The writes are checked with EXPECT because ASSERT returns
    // without a value and cannot be used in a function that returns one.
    CorvidRun Run(const QStringList& script, const QStringList& editorScript)
    {
        using corvid::test::Utf8Lines;
        EXPECT_TRUE(corvid::test::WriteFile(m_folder + QStringLiteral("/test.corvid"), Utf8Lines(script)));
        EXPECT_TRUE(corvid::test::WriteFile(m_folder + QStringLiteral("/editor.script"), Utf8Lines(editorScript)));
        // Starts from the test's own environment, so that CORVID_RUNTIME_DIR reaches corvid and
        // both sides look into the same runtime folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVID_EDITOR_SCRIPT"), m_folder + QStringLiteral("/editor.script"));
        return corvid::test::RunCorvid(
            {QStringLiteral("--headless"), QStringLiteral("--script"), m_folder + QStringLiteral("/test.corvid"), Project()},
            env, 180000);
    }

    // The in-place creation of a column cap of that name on 2F at the picked point (1500, 2500),
    // from the plan 1F平面, until the family is in and the window is back.
    static QStringList CreateColumnCapSteps(const QString& name)
    {
        // The answers to the dialog and the pick come before the run line that needs them. The
        // command itself ends while the editor is still at work, so the script then waits for the
        // commit; without that wait, the steps a caller appends would run before the family is in
        // the project.
        return {QStringLiteral("view 1F平面"),
                QStringLiteral("dialog set famNameLineEdit ") + name,
                QStringLiteral("dialog choose categoriesTableWidget 柱帽"),
                QStringLiteral("dialog choose levelComboBox 2F"),
                QStringLiteral("dialog click okPushButton"),
                QStringLiteral("dialog reject"),
                QStringLiteral("pick 1500 2500 0"),
                QStringLiteral("run cvEnterInplaceCreateMode"),
                QStringLiteral("wait-log \"transaction committed name=完成编辑并返回项目环境\" 90000"),
                QStringLiteral("wait-until window-maximized")};
    }

    // Looks for the expected lines as a subsequence: other output may stand between them, but the
    // order is fixed. A hit at index 4 makes the next search start at 5, so one output line cannot
    // serve two expectations.
    static void ExpectInOrder(const CorvidRun& run, const QStringList& expected)
    {
        int at = 0;
        for (const QString& line : expected) {
            const int found = run.IndexOf(line, at);
            EXPECT_GE(found, 0) << "missing \"" << line.toStdString() << "\" in\n" << run.Dump();
            // After a miss the search position stays where it was, so one missing line is reported
            // by itself and does not make the following ones fail too.
            if (found >= 0)
                at = found + 1;
        }
    }

    // The folder of the project copy, set by SetUp. The scripts and the projects saved by a test
    // go here as well.
    QString m_folder;
};

} // namespace

using corvid::test::LevelId;

TEST_F(CreationRoads, InPlaceFamilyIsCreatedAtThePickedPointOnTheChosenStorey)
{
    // Two saves of one run, before and after the undo, so that each state can be opened and
    // examined on its own once corvid has ended.
    const QString created = m_folder + QStringLiteral("/created.cvproj");
    const QString undone = m_folder + QStringLiteral("/undone.cvproj");
    const CorvidRun run = Run(CreateColumnCapSteps(QStringLiteral("柱帽X")) +
                                  QStringList{QStringLiteral("print family 柱帽X"), QStringLiteral("print selection"),
                                              QStringLiteral("save ") + created, QStringLiteral("undo"),
                                              QStringLiteral("print family 柱帽X"), QStringLiteral("save ") + undone,
                                              QStringLiteral("quit")},
                              {QStringLiteral("on context-ready: set-parameter 高度 800; finish")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    // The order shows the hand-over: the action has finished and the window is minimized before
    // the commit arrives. The undo names the same transaction as the commit, and the family
    // printed before it is missing after it.
    ExpectInOrder(run, {QStringLiteral("action started command=cvEnterInplaceCreateMode"),
                        QStringLiteral("dialog shown class=NewInPlaceFamDlg"), QStringLiteral("dialog accepted"),
                        QStringLiteral("prompt 请指定构件插入点"),
                        QStringLiteral("action finished command=cvEnterInplaceCreateMode status=1"),
                        QStringLiteral("window state=minimized"),
                        QStringLiteral("transaction committed name=完成编辑并返回项目环境"),
                        QStringLiteral("family 柱帽X id="), QStringLiteral("selection "), QStringLiteral("saved "),
                        QStringLiteral("transaction undone name=完成编辑并返回项目环境"),
                        QStringLiteral("family 柱帽X missing")});
    // The first hit is the print before the undo, as the one after it says missing. The index must
    // be checked before it is used on run.lines, since a failed search gives a negative number.
    const int family = run.IndexOf(QStringLiteral("family 柱帽X id="));
    ASSERT_GE(family, 0);
    // Made in place, it stays an in-place family of its category, editable in place again.
    EXPECT_TRUE(run.lines[family].contains(QStringLiteral("category=柱帽"))) << run.Dump();
    EXPECT_TRUE(run.lines[family].contains(QStringLiteral("inplace=1"))) << run.Dump();
    // The editor finished and ended before the project's first look for its port: nothing to
    // report, no box.
    EXPECT_LT(run.IndexOf(QStringLiteral("messagebox ")), 0) << run.Dump();

    std::wstring error;
    qolt::IDocument* doc = qolt::IApplication::Get()->OpenDocument(created.toStdWString(), &error);
    ASSERT_NE(doc, nullptr) << QString::fromStdWString(error).toStdString();
    const std::vector<qolt::IInstance*> instances = InstancesOf(doc, L"柱帽X");
    // Must be fatal: front() on an empty vector is undefined. Exactly one also rules out a second
    // instance placed by the same pick.
    ASSERT_EQ(instances.size(), 1u);
    qolt::IInstance* instance = instances.front();
    // The command cleared the selection, and a new family replaces no element, so the finish
    // leaves the selection as it was.
    EXPECT_EQ(run.lines[run.IndexOf(QStringLiteral("selection "), family)], QStringLiteral("selection none"));
    // At the picked point; a column cap stands on the storey below the chosen one.
    const qolt::Vector3d at = instance->GetElementPosition()->GetPositionGeometry2d()->GetLocationPoint();
    // The picked coordinates must come through the editor, the save and the load without an
    // offset.
    EXPECT_DOUBLE_EQ(at.X(), 1500);
    EXPECT_DOUBLE_EQ(at.Y(), 2500);
    EXPECT_EQ(instance->GetStoreyLevelId(), LevelId(doc, L"1F"));
    EXPECT_EQ(instance->GetBasicInformation()->GetCategoryUid(), qolt::BuiltInCategoryUniIdentities::BICU_COLUMN_CAP);
    // The column cap's data: on the chosen storey's work level.
    const auto* external = dynamic_cast<const cv::CvPointElementExternalData*>(
        instance->GetExternalDataComponent()->GetExternalData(L"OnTopography"));
    // Null either when no data is stored under that name or when it is of another type, since the
    // cast fails for both.
    ASSERT_NE(external, nullptr);
    // The chosen storey is 2F while the instance itself belongs to 1F, so mixing up the two levels
    // fails here and in the storey check above.
    EXPECT_EQ(external->GetWorkLevelId(), LevelId(doc, L"2F"));
    // Everything read through doc, such as instance and external, belongs to the open document and
    // must not be used after this.
    qolt::IApplication::Get()->CloseAllDocuments();

    // One undo took family and instance back.
    doc = qolt::IApplication::Get()->OpenDocument(undone.toStdWString(), &error);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(InstancesOf(doc, L"柱帽X").empty());
    // Looked up besides the instances, because a family can remain in a project without any
    // instance of it.
    EXPECT_EQ(qolt::IFamily::GetFamilyByName(doc, L"柱帽X"), nullptr);
    qolt::IApplication::Get()->CloseAllDocuments();
}

// Takes the other way in: the family is edited in a file of its own and loaded into the project,
// not finished in place. The name is entered with a blank on either side and expected without them
// everywhere after, so it has to be trimmed. The editor script answers both of its start events
// with the same step, so the test does not depend on which one arrives.
TEST_F(CreationRoads, LineTypeFamilyIsCreatedEditedAndLoadedIntoTheProject)
{
    const CorvidRun run = Run(
        {QStringLiteral("view 1F平面"),
         QStringLiteral("dialog set famNameLineEdit \" 压顶A \""),
         QStringLiteral("dialog choose categoriesTableWidget 压顶"),
         QStringLiteral("dialog click okPushButton"),
         QStringLiteral("dialog reject"),
         QStringLiteral("run CmdCreateCustomizedProfileByCategory"),
         QStringLiteral("wait-log \"transaction committed name=加载构件\" 90000"),
         QStringLiteral("print family 压顶A"),
         QStringLiteral("undo"),
         QStringLiteral("print family 压顶A"),
         QStringLiteral("quit")},
        {QStringLiteral("on StartEditAfterLaunch: load-into-project"), QStringLiteral("on StartEdit: load-into-project")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    // Made absolute because the printed file= path is compared as text, and the variable may hold
    // a relative path.
    const QString file = QDir(QString::fromLocal8Bit(qgetenv("CORVID_RUNTIME_DIR"))).absolutePath() +
                         QStringLiteral("/editor-families/压顶A.cvfam");
    ExpectInOrder(run, {QStringLiteral("dialog shown class=NewInPlaceFamDlg"), QStringLiteral("dialog accepted"),
                        QStringLiteral("run CmdCreateCustomizedProfileByCategory result=1"),
                        QStringLiteral("transaction committed name=加载构件"),
                        QStringLiteral("family 压顶A id="),
                        QStringLiteral("family 压顶A missing")});
    const int family = run.IndexOf(QStringLiteral("family 压顶A id="));
    ASSERT_GE(family, 0);
    // Category, types and the in-place flag are matched as one string, so they must be printed
    // side by side in this order. Unlike the column cap above, this family has inplace=0.
    EXPECT_TRUE(run.lines[family].contains(QStringLiteral("category=压顶 types=类型1 inplace=0"))) << run.Dump();
    EXPECT_TRUE(run.lines[family].contains(QStringLiteral("file=") + file)) << run.Dump();
    // Checked after a run that ended with an undo: the undo takes the family out of the project
    // but leaves its file on disk.
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_LT(run.IndexOf(QStringLiteral("messagebox ")), 0) << run.Dump();
}

// Both rows must be refused with a message box that states the reason, while corvid itself still
// ends normally with exit code 0.
TEST_F(CreationRoads, FamilyDocumentCommandRefusesANameTakenOrUnsafe)
{
    struct Row {
        const char* name;
        QString familyName;
        const char* text;
    };
    const Row rows[] = {
        {"a family of the project", QStringLiteral("柱帽1"), "项目中已有名为“柱帽1”的构件"},
        {"a path", QStringLiteral("../逃逸"), "构件名称不能包含下列字符"},
    };
    // Each row starts corvid anew on the same project copy. The scripts save nothing, so the
    // second row finds the project as the first did.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The name is passed as a command parameter, so no dialog has a chance to check it first;
        // the command has to do so itself.
        const CorvidRun run = Run({QStringLiteral("run cvCreateCustomizedProfileLineFamilyDocumentCmd \"FamilyName=") +
                                       row.familyName + QStringLiteral("\""),
                                   QStringLiteral("quit")},
                                  {});
        ASSERT_EQ(run.exitCode, 0) << run.Dump();
        const int box = run.IndexOf(QStringLiteral("messagebox title=\"新建族文档\""));
        ASSERT_GE(box, 0) << run.Dump();
        EXPECT_TRUE(run.lines[box].contains(QString::fromUtf8(row.text))) << run.Dump();
        // The refusal must come before any message goes to the editor, not as an answer from it.
        EXPECT_LT(run.IndexOf(QStringLiteral("channel sent")), 0) << "the editor was contacted\n" << run.Dump();
        EXPECT_TRUE(QDir(QString::fromLocal8Bit(qgetenv("CORVID_RUNTIME_DIR")) + QStringLiteral("/editor-families"))
                        .entryList(QDir::Files)
                        .filter(QStringLiteral("逃逸"))
                        .isEmpty());
    }
}

namespace {

// The folders below these that corvid and the family editor made, with their modes; the tests'
// own folders beside them are left out.
std::vector<std::pair<QString, int>> ProgramFolderModes()
{
    std::vector<std::pair<QString, int>> modes;
    const QString root = corvid::test::RuntimeDir();
    // Walks each tree from a queue: a folder is taken from the front, its mode noted and its
    // subfolders added at the back. Hidden subfolders count too, and a folder that does not exist
    // adds no entry.
    for (const char* name : {"editor-families", "logs", "ports", "documents"}) {
        QStringList pending{root + QLatin1Char('/') + QLatin1String(name)};
        while (!pending.isEmpty()) {
            const QString dir = pending.takeFirst();
            const QFileInfo info(dir);
            if (!info.isDir())
                continue;
            struct stat st {};
            // lstat gives the mode of the entry itself, so a link is not judged by its target. A
            // failed call is noted as -1, which can never equal 0700 and so shows up as a failure
            // in the caller.
            modes.emplace_back(dir, ::lstat(QFile::encodeName(dir).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1);
            // Leaving out . and .. is what lets the walk end; with them it would queue the same
            // folders again and again.
            for (const QString& sub : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
                pending << dir + QLatin1Char('/') + sub;
        }
    }
    return modes;
}

} // namespace

// Runs both creations in one corvid session. SetUp has removed editor-families and the first line
// here removes logs, so the modes found for these two folders come from this run and not from an
// earlier one.
TEST_F(CreationRoads, AfterAnInPlaceCreationTheLineTypeCommandStillMakesItsFamily)
{
    // The editor makes the folder for new families first (its in-place save), corvid uses it after.
    QDir(corvid::test::RuntimeDir() + QStringLiteral("/logs")).removeRecursively();
    // The steps wait for the in-place family to be committed, so the line-type command starts with
    // the families folder already there.
    const CorvidRun run = Run(
        CreateColumnCapSteps(QStringLiteral("柱帽Y")) +
            QStringList{QStringLiteral("run cvCreateCustomizedProfileLineFamilyDocumentCmd \"FamilyName=线B\""),
                        QStringLiteral("quit")},
        {QStringLiteral("on context-ready: finish")});
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    EXPECT_GE(run.IndexOf(QStringLiteral("transaction committed name=完成编辑并返回项目环境")), 0) << run.Dump();
    EXPECT_LT(run.IndexOf(QStringLiteral("messagebox ")), 0) << run.Dump();
    EXPECT_TRUE(QFile::exists(corvid::test::RuntimeDir() + QStringLiteral("/editor-families/线B.cvfam")));
    const auto modes = ProgramFolderModes();
    // Without this check an empty list would pass, as the loop below would then compare nothing.
    EXPECT_FALSE(modes.empty());
    for (const auto& [dir, mode] : modes)
        EXPECT_EQ(mode, 0700) << dir.toStdString();
}

TEST_F(CreationRoads, AFamilyFolderOpenToOthersIsRefusedInWordsAndWithTheErrorIcon)
{
    const QString folder = corvid::test::RuntimeDir() + QStringLiteral("/editor-families");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The flags add up to 0755: full access for the owner, read and enter for group and others.
    // SetUp removed the folder, so the test has to make it before it can open it up.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const CorvidRun run =
        Run({QStringLiteral("run cvCreateCustomizedProfileLineFamilyDocumentCmd \"FamilyName=线C\""), QStringLiteral("quit")}, {});
    // Cleared away before the first ASSERT on the run, whose early return would leave the open
    // folder behind in the shared runtime folder.
    QDir(folder).removeRecursively();
    ASSERT_EQ(run.exitCode, 0) << run.Dump();
    const int box = run.IndexOf(QStringLiteral("messagebox title=\"新建族文档\""));
    ASSERT_GE(box, 0) << run.Dump();
    const QString& line = run.lines[box];
    // The box must name the very folder, spelled as RuntimeDir gives it, since the path is matched
    // as text.
    EXPECT_TRUE(line.contains(QStringLiteral("族文件夹“") + folder + QStringLiteral("”可被其他用户访问"))) << run.Dump();
    // The icon is expected as the last field of the printed line, so anything printed after it
    // would fail here.
    EXPECT_TRUE(line.endsWith(QStringLiteral(" icon=error"))) << line.toStdString();
    // The system's own words stay in the log.
    EXPECT_FALSE(line.contains(QStringLiteral("refusing"))) << line.toStdString();
    // The same refusal has to appear a second time as a debug warning, with the path first and the
    // reason after it.
    EXPECT_GE(run.IndexOf(QStringLiteral("debugwarn ") + folder + QStringLiteral(" is open to other users")), 0) << run.Dump();
}
