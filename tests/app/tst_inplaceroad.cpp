// The roads end to end. In place: corvid with the add-in opens a copy of the sample project, the
// command enters the in-place edit of an instance, the real family editor (scripted) draws it in
// its context, changes it and finishes, cancels, or dies; corvid's window comes back each time. Through
// the family editor: what the load of the edited family came to.
#include "TestSupport.h"

#include "qolt/SocketPortConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using corvid::test::CopySampleProject;
using corvid::test::FamilyTriangles;
using corvid::test::StartScriptedCorvid;

namespace {

void Write(const QString& path, const QString& text)
{
    ASSERT_TRUE(corvid::test::WriteFile(path, text.toUtf8()));
}

// The family editors the roads started have all ended: no port record names one.
bool NoEditorLeft()
{
    return corvid::test::WaitFor([] {
        std::vector<qolt::SocketPortConfigRecord> records;
        qolt::SocketPortConfig::GetAppRecords(L"AppComponentEditor", records);
        return records.empty();
    }, 30000);
}

} // namespace

TEST(InplaceRoad, FinishCancelAndADeadEditor)
{
    const struct {
        const char* name;
        const char* editorScript;
        const char* waitStep;
        bool committed;
        int addedTriangles;
        const char* status; // what the status bar says once the edit ended
    } cases[] = {
        {"finish", "on context-ready: add-box 0 0 1 0.3 0.3 0.3; finish\n",
         "wait-log \"transaction committed name=完成编辑并返回项目环境\" 60000", true, 12, "status 在位编辑已完成，已载入 柱帽1"},
        {"cancel", "on context-ready: add-box 0 0 1 0.3 0.3 0.3; cancel\n", "wait-until window-maximized 60000", false, 0,
         "status 在位编辑已取消，项目未改变"},
        {"crash", "fault crash-at after-RequestViewData\n", "wait-until window-maximized 60000", false, 0,
         "status 族编辑器已退出，已返回项目"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = CopySampleProject(QStringLiteral("road-") + QString::fromLatin1(c.name));
        ASSERT_FALSE(project.isEmpty());
        const QString dir = QFileInfo(project).path();
        const QString family = dir + QStringLiteral("/families/柱帽1.cvfam");
        const std::size_t before = FamilyTriangles(family);
        Write(dir + QStringLiteral("/editor.script"), QString::fromUtf8(c.editorScript));
        Write(dir + QStringLiteral("/road.corvid"),
              QStringLiteral("view 1F平面\nselect 21\nrun cvEnterInplaceEditMode\n%1\nprint undo\nquit\n")
                  .arg(QString::fromUtf8(c.waitStep)));
        const QString events = dir + QStringLiteral("/editor-events.jsonl");

        QProcess corvid;
        StartScriptedCorvid(corvid, dir + QStringLiteral("/road.corvid"), project, dir + QStringLiteral("/editor.script"), events);
        ASSERT_TRUE(corvid.waitForFinished(120000));
        const QString out = QString::fromUtf8(corvid.readAllStandardOutput());
        EXPECT_EQ(corvid.exitCode(), 0) << out.toStdString();
        // The project was minimised and masked while the editor worked, and came back.
        EXPECT_TRUE(out.contains(QStringLiteral("window state=minimized"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("window state=maximized"))) << out.toStdString();
        EXPECT_EQ(out.contains(QStringLiteral("transaction committed name=完成编辑并返回项目环境")), c.committed)
            << out.toStdString();
        EXPECT_EQ(FamilyTriangles(family), before + c.addedTriangles);
        // The status bar's last word is what the edit came to.
        QString lastStatus;
        for (const QString& line : out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("status ")))
                lastStatus = line;
        EXPECT_EQ(lastStatus, QString::fromUtf8(c.status)) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("status 已执行"))) << out.toStdString();

        // The editor ends on its own (or has crashed); none is left behind.
        QFile file(events);
        EXPECT_TRUE(NoEditorLeft());
        if (std::string(c.name) != "crash") {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            EXPECT_TRUE(text.contains(QStringLiteral("\"event\":\"view-received\""))) << "the context was drawn";
        }
    }
}

// The family-editor road told in the status bar: the project's answer to the overwrite question
// decides what it says, and a command with nothing to act on says why instead of "done".
TEST(EditFamilyRoad, TheStatusBarSaysWhatTheLoadCameTo)
{
    const struct {
        const char* name;
        const char* answer;
        const char* status;
    } cases[] = {
        {"overwrite", "2", "status 已载入 柱帽1 到 sample-project.cvproj"},
        {"load nothing", "4", "status 未载入编辑后的族：已选择不载入，项目未改变"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = CopySampleProject(QStringLiteral("edit-road-") +
                                                  QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        ASSERT_FALSE(project.isEmpty());
        const QString dir = QFileInfo(project).path();
        Write(dir + QStringLiteral("/editor.script"),
              QStringLiteral("on StartEditAfterLaunch: add-type 加高型\non UserData: load-into-project; close-app\n"));
        Write(dir + QStringLiteral("/road.corvid"),
              QStringLiteral("select none\nrun cvEditFamilyCrossProcess\nselect 21\nprint hash\nanswer %1\n"
                             "run cvEditFamilyCrossProcess\nwait-log \"%2\" 60000\nprint hash\nquit\n")
                  .arg(QString::fromUtf8(c.answer), QString::fromUtf8(c.status).mid(7)));
        QProcess corvid;
        StartScriptedCorvid(corvid, dir + QStringLiteral("/road.corvid"), project, dir + QStringLiteral("/editor.script"),
                            dir + QStringLiteral("/editor-events.jsonl"));
        ASSERT_TRUE(corvid.waitForFinished(120000));
        const QString out = QString::fromUtf8(corvid.readAllStandardOutput());
        EXPECT_EQ(corvid.exitCode(), 0) << out.toStdString();
        const QStringList lines = out.split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(QStringLiteral("status “编辑族”没有执行：请先选中一个构件"))) << out.toStdString();
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.status))) << out.toStdString();
        for (const QString& line : lines)
            EXPECT_FALSE(line.startsWith(QLatin1String("status 已执行"))) << line.toStdString();
        // Loading nothing left the project exactly as it was.
        QStringList hashes;
        for (const QString& line : lines)
            if (line.startsWith(QLatin1String("hash ")))
                hashes << line;
        ASSERT_EQ(hashes.size(), 2) << out.toStdString();
        EXPECT_EQ(hashes[0] == hashes[1], std::string(c.answer) == "4");
        EXPECT_TRUE(NoEditorLeft());
    }
}
