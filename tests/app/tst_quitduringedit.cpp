// Quitting corvid, or closing the project, while the real family editor runs an in-place edit of
// it: the edit is cancelled first (the editor is told and asks about its unsaved work), corvid
// exits cleanly, and neither program leaves a port record, a shared-memory segment or a process
// behind.
#include "EventFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>

using corvid::test::FamilyTriangles;
using corvid::test::IsAlive;
using corvid::test::RuntimeDir;
using corvid::test::SegmentsOf;
using corvid::test::StartScriptedCorvid;
using corvid::test::WaitFor;

TEST(QuitDuringEdit, TheEditIsCancelledFirstAndNothingIsLeftBehind)
{
    const struct {
        const char* name;
        // What ends the edit on the project's side, and what the editor answers about its work.
        const char* steps;
        const char* unsavedAnswer;
        bool saved;
    } cases[] = {
        {"quit, work saved", "quit\n", "save", true},
        {"project closed, work dropped", "close\nwait-until child-stopped 60000\nprint documents\nquit\n", "discard", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = corvid::test::CopySampleProject(QStringLiteral("quit"));
        ASSERT_FALSE(project.isEmpty());
        const QString dir = QFileInfo(project).path();
        const QString family = dir + QStringLiteral("/families/柱帽1.cvfam");
        const std::size_t before = FamilyTriangles(family);
        const QString events = dir + QStringLiteral("/editor-events.jsonl");
        // The editor changes the family and keeps the change unsaved; the project ends the edit
        // once the editor has asked for its views.
        ASSERT_TRUE(corvid::test::WriteFile(
            dir + QStringLiteral("/editor.script"),
            QStringLiteral("on context-ready: add-box 0 0 1 0.3 0.3 0.3; answer-unsaved %1; log edited\n")
                .arg(QString::fromLatin1(c.unsavedAnswer))
                .toUtf8()));
        ASSERT_TRUE(corvid::test::WriteFile(dir + QStringLiteral("/edit.corvid"),
                                            QStringLiteral("view 1F平面\nselect 21\nrun cvEnterInplaceEditMode\n"
                                                           "wait-log \"operation=15\" 60000\n"
                                                           "wait-log \"operation=6\" 60000\n%1")
                                                .arg(QString::fromLatin1(c.steps))
                                                .toUtf8()));

        QProcess corvid;
        StartScriptedCorvid(corvid, dir + QStringLiteral("/edit.corvid"), project, dir + QStringLiteral("/editor.script"), events);
        ASSERT_TRUE(corvid.waitForStarted(30000));
        const qint64 corvidPid = corvid.processId();
        ASSERT_TRUE(corvid.waitForFinished(120000));
        const QString out = QString::fromUtf8(corvid.readAllStandardOutput());
        EXPECT_EQ(corvid.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(corvid.exitCode(), 0) << out.toStdString();
        // The editor was told, before corvid let go of its channel.
        EXPECT_TRUE(out.contains(QStringLiteral("function=2 operation=9 content=none"))) << out.toStdString();
        EXPECT_LT(out.indexOf(QStringLiteral("function=2 operation=9 content=none")), out.indexOf(QStringLiteral("unloaded")));
        EXPECT_TRUE(out.contains(QStringLiteral("window state=maximized"))) << out.toStdString();
        if (QString::fromLatin1(c.steps).startsWith(QLatin1String("close")))
            EXPECT_FALSE(out.contains(QStringLiteral("document sample-project.cvproj"))) << out.toStdString();

        const std::vector<QJsonObject> all = corvid::test::ReadEventFile(events);
        ASSERT_FALSE(all.empty());
        const qint64 editorPid = qint64(all.front().value(QStringLiteral("pid")).toDouble());
        // The editor ends on its own once it has dealt with its work: no orphan.
        EXPECT_TRUE(WaitFor([&] { return !IsAlive(editorPid); }, 60000));
        if (IsAlive(editorPid))
            ::kill(pid_t(editorPid), SIGKILL);
        const std::vector<QJsonObject> after = corvid::test::ReadEventFile(events);
        EXPECT_FALSE(corvid::test::EventsNamed(after, QStringLiteral("inplace-ended-by-project")).empty());
        EXPECT_EQ(corvid::test::EventsNamed(after, QStringLiteral("changes-dropped")).empty(), c.saved);
        EXPECT_FALSE(corvid::test::EventsNamed(after, QStringLiteral("quit")).empty());
        // The work went where the person said: into the family file, or nowhere.
        EXPECT_EQ(FamilyTriangles(family), before + (c.saved ? 12 : 0));

        // Nothing left in the runtime folder's registry or in /dev/shm by either program.
        EXPECT_TRUE(QDir(RuntimeDir() + QStringLiteral("/ports")).entryList(QDir::Files).isEmpty())
            << QDir(RuntimeDir() + QStringLiteral("/ports")).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(SegmentsOf(corvidPid).isEmpty());
        EXPECT_TRUE(SegmentsOf(editorPid).isEmpty());
    }
}

// The project gave its editor up (the editor stopped answering: here it is stopped outright)
// and keeps the edit open for a late finish; then corvid quits. No finish can land any more: the
// editor is told as well, and once it runs again it deals with its work and ends.
TEST(QuitDuringEdit, AnEditorGivenUpIsToldWhenCorvidQuits)
{
    const QString project = corvid::test::CopySampleProject(QStringLiteral("quit-given-up"));
    ASSERT_FALSE(project.isEmpty());
    const QString dir = QFileInfo(project).path();
    const QString events = dir + QStringLiteral("/editor-events.jsonl");
    ASSERT_TRUE(corvid::test::WriteFile(dir + QStringLiteral("/editor.script"),
                                        "on context-ready: add-box 0 0 1 0.3 0.3 0.3; answer-unsaved discard\n"));
    ASSERT_TRUE(corvid::test::WriteFile(dir + QStringLiteral("/edit.corvid"),
                                        QStringLiteral("view 1F平面\nselect 21\nrun cvEnterInplaceEditMode\n"
                                                       "wait-until child-stopped 120000\nquit\n")
                                            .toUtf8()));
    QProcess corvid;
    StartScriptedCorvid(corvid, dir + QStringLiteral("/edit.corvid"), project, dir + QStringLiteral("/editor.script"), events);
    ASSERT_TRUE(corvid.waitForStarted(30000));
    const qint64 corvidPid = corvid.processId();

    // The editor stops once its work is unsaved in it; the project gives it up at a heartbeat.
    auto boxAdded = [&] {
        for (const QJsonObject& e : corvid::test::EventsNamed(corvid::test::ReadEventFile(events), QStringLiteral("journal-sent")))
            if (e.value(QStringLiteral("entries")).toObject().value(QStringLiteral("action")).toString() ==
                QStringLiteral("add-box"))
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(boxAdded, 120000));
    const qint64 editorPid = qint64(corvid::test::ReadEventFile(events).front().value(QStringLiteral("pid")).toDouble());
    ::kill(pid_t(editorPid), SIGSTOP);
    const bool finished = corvid.waitForFinished(120000);
    ::kill(pid_t(editorPid), SIGCONT);
    ASSERT_TRUE(finished);
    const QString out = QString::fromUtf8(corvid.readAllStandardOutput());
    EXPECT_EQ(corvid.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(corvid.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("function=2 operation=9 content=none"))) << out.toStdString();

    EXPECT_TRUE(WaitFor([&] { return !IsAlive(editorPid); }, 60000));
    if (IsAlive(editorPid))
        ::kill(pid_t(editorPid), SIGKILL);
    const std::vector<QJsonObject> after = corvid::test::ReadEventFile(events);
    EXPECT_FALSE(corvid::test::EventsNamed(after, QStringLiteral("inplace-ended-by-project")).empty());
    EXPECT_TRUE(QDir(RuntimeDir() + QStringLiteral("/ports")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(SegmentsOf(corvidPid).isEmpty());
    EXPECT_TRUE(SegmentsOf(editorPid).isEmpty());
}
