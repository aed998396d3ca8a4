/*
 * Runs the tasklist program as a separate process and checks its exit code, its table and its
 * error text. RunTasklist sets the scope and collects the output, and Rows and Lists reduce the
 * table to pairs of image name and process id. TasklistTest supplies the processes to look for by
 * running copies of /bin/sleep under chosen names. Processes are matched by id as well as by name,
 * since others may carry the same name.
 */
#include "TestSupport.h"

#include "qolt/Win32Api.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <QFileInfo>

#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using corvid::test::BinDir;
using corvid::test::RuntimeDir;
using corvid::test::TempDir;
using corvid::test::WaitFor;

namespace {

// An exitCode of -1 means that the run did not finish in time, so a check for 0 or 1 fails then
// too.
struct TasklistRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs our tasklist with the arguments, in this test's runtime scope unless told otherwise.
TasklistRun RunTasklist(const QStringList& args, bool sameRuntimeOnly = true)
{
    // Starts from this process's environment, which may already hold the scope variable; that is
    // why the wide scope removes it explicitly.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (sameRuntimeOnly)
        env.insert(QStringLiteral("CORVID_TASKLIST_SAME_RUNTIME"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("CORVID_TASKLIST_SAME_RUNTIME"));
    const corvid::test::ProgramRun ran = corvid::test::RunProgram(BinDir() + QStringLiteral("/tasklist"), args, env, 20000);
    TasklistRun run;
    if (!ran.finished)
        return run;
    run.exitCode = ran.exitCode;
    run.out = ran.out;
    run.err = ran.err;
    return run;
}

// The whole filter is one argument, blanks included.
QStringList Filter(const QString& filter)
{
    return {QStringLiteral("/FI"), filter};
}

// Lines of the table that name a process, as (image name, pid).
std::vector<std::pair<QString, qint64>> Rows(const QString& out)
{
    // A line counts when its second cell is a number. That drops the header, where the cell is
    // "Name", and the INFO line, where it is "No". An image name with a blank is dropped too: "my
    // app 12" has "app" as its second cell.
    std::vector<std::pair<QString, qint64>> rows;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList cells = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool isPid = false;
        if (cells.size() >= 2) {
            const qint64 pid = cells.at(1).toLongLong(&isPid);
            if (isPid)
                rows.emplace_back(cells.at(0), pid);
        }
    }
    return rows;
}

bool Lists(const QString& out, const QString& image, qint64 pid)
{
    for (const auto& row : Rows(out))
        if (row.first == image && row.second == pid)
            return true;
    return false;
}

// Programs running under a chosen image name: copies of a system program that just waits.
class TasklistTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = TempDir(QStringLiteral("tasklist")); }
    void TearDown() override
    {
        // Waiting after the kill reaps each child, so none is left to show up in the next test's
        // lists.
        for (auto& p : m_children) {
            p->kill();
            p->waitForFinished(10000);
        }
    }

    QString Program(const QString& imageName)
    {
        // The process takes its image name from this file, hence a copy for each name. A second
        // call with the same name reuses the copy, which may be running by then.
        const QString path = m_dir + QLatin1Char('/') + imageName;
        if (!QFile::exists(path))
            QFile::copy(QStringLiteral("/bin/sleep"), path);
        return path;
    }

    // The process stays owned by m_children, and the returned pointer is valid until the fixture
    // is destroyed. Growing the vector moves only the unique_ptrs, not the QProcess objects.
    QProcess* Run(const QString& program, const QString& runtimeDir = RuntimeDir())
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVID_RUNTIME_DIR"), runtimeDir);
        p->setProcessEnvironment(env);
        // Three hundred seconds outlast a test, yet the process ends by itself if the test program
        // dies before TearDown.
        p->start(program, {QStringLiteral("300")});
        EXPECT_TRUE(p->waitForStarted(20000));
        m_children.push_back(std::move(p));
        return m_children.back().get();
    }

    QString m_dir;
    std::vector<std::unique_ptr<QProcess>> m_children;
};

} // namespace

TEST_F(TasklistTest, ImageNameFilterFindsRunningAndNotEndedProcesses)
{
    QProcess* editor = Run(Program(QStringLiteral("AppComponentEditor.exe")));
    const qint64 pid = editor->processId();

    struct Row {
        const char* name;
        QString filter;
        bool listed;
    };
    // A name without its extension does not match, so only a star makes a prefix match. The row
    // with ne may list many other processes; it only requires that this one is absent.
    const Row rows[] = {
        {"exact name", QStringLiteral("Imagename eq AppComponentEditor.exe"), true},
        {"keywords and name in any case", QStringLiteral("IMAGENAME EQ appcomponenteditor.EXE"), true},
        {"prefix wildcard", QStringLiteral("Imagename eq AppComp*"), true},
        {"other name", QStringLiteral("Imagename eq AppComponentEditor"), false},
        {"not equal", QStringLiteral("Imagename ne AppComponentEditor.exe"), false},
        {"pid", QStringLiteral("PID eq %1").arg(pid), true},
    };
    for (const Row& r : rows) {
        const TasklistRun run = RunTasklist(Filter(r.filter));
        EXPECT_EQ(run.exitCode, 0) << r.name;
        EXPECT_EQ(Lists(run.out, QStringLiteral("AppComponentEditor.exe"), pid), r.listed) << r.name << "\n" << run.out.toStdString();
    }

    editor->kill();
    ASSERT_TRUE(editor->waitForFinished(20000));
    const TasklistRun after = RunTasklist(Filter(QStringLiteral("Imagename eq AppComponentEditor.exe")));
    // Finding nothing is no error for the exit code, so a caller has to look at the output to tell
    // whether the process runs.
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_FALSE(after.out.contains(QStringLiteral("AppComponentEditor.exe"))) << after.out.toStdString();
    EXPECT_TRUE(after.out.contains(QStringLiteral("INFO: No tasks are running which match the specified criteria.")));
}

TEST_F(TasklistTest, ProgramStartedThroughALinkIsFoundByItsStartName)
{
    const QString link = m_dir + QStringLiteral("/AppComponentEditor.exe");
    // The running file is waiter while the command line names the link, so the two names of one
    // process differ.
    ASSERT_TRUE(QFile::link(Program(QStringLiteral("waiter")), link));
    const qint64 pid = Run(link)->processId();
    const TasklistRun run = RunTasklist(Filter(QStringLiteral("Imagename eq AppComponentEditor.exe")));
    EXPECT_TRUE(Lists(run.out, QStringLiteral("AppComponentEditor.exe"), pid)) << run.out.toStdString();
    // Unfiltered, the image is the file that runs.
    EXPECT_TRUE(Lists(RunTasklist({}).out, QStringLiteral("waiter"), pid));
}

TEST_F(TasklistTest, ZombiesAreNotListed)
{
    // A child of ours that has ended but is not reaped yet.
    const QString program = Program(QStringLiteral("AppComponentEditor.exe"));
    // Started this way and not with Run because QProcess reaps its children itself. The path is
    // quoted in case it holds blanks, the argument 0 makes sleep end at once, and the string is
    // not const because CreateProcessW takes a writable buffer.
    std::wstring line = L"\"" + program.toStdWString() + L"\" 0";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_TRUE(WaitFor([&] {
        // The state letter follows the program name in parentheses, as in "12 (name) Z 1", so the
        // closing bracket keeps a Z within the name from matching.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pi.dwProcessId));
        return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
    }));
    const TasklistRun run = RunTasklist(Filter(QStringLiteral("PID eq %1").arg(pi.dwProcessId)));
    EXPECT_TRUE(Rows(run.out).empty()) << run.out.toStdString();
    // Starting from STILL_ACTIVE, the 0 below can only come from the child's real exit status,
    // which was still there to collect after the listing.
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

TEST_F(TasklistTest, SameRuntimeScopeHidesProcessesOfOtherRuntimeFolders)
{
    const QString program = Program(QStringLiteral("AppComponentEditor.exe"));
    const qint64 ours = Run(program)->processId();
    // Same program and same user; only CORVID_RUNTIME_DIR differs, so nothing else can explain the
    // different result.
    const qint64 theirs = Run(program, TempDir(QStringLiteral("another runtime")))->processId();
    const QStringList args = Filter(QStringLiteral("Imagename eq AppComponentEditor.exe"));

    const TasklistRun scoped = RunTasklist(args, true);
    EXPECT_TRUE(Lists(scoped.out, QStringLiteral("AppComponentEditor.exe"), ours));
    EXPECT_FALSE(Lists(scoped.out, QStringLiteral("AppComponentEditor.exe"), theirs));

    // The wide run proves that the other process was running and had been hidden by the scope.
    const TasklistRun all = RunTasklist(args, false);
    EXPECT_TRUE(Lists(all.out, QStringLiteral("AppComponentEditor.exe"), ours));
    EXPECT_TRUE(Lists(all.out, QStringLiteral("AppComponentEditor.exe"), theirs));
}

// Another user's family editor is not listed (it could not be reached anyway), so it makes no
// launcher wait for it. Run as root the test starts one as "nobody"; otherwise process 1, of
// root, stands for another user's process.
TEST_F(TasklistTest, ProcessesOfOtherUsersAreNotListed)
{
    qint64 theirs = 1;
    pid_t child = -1;
    if (::getuid() == 0) {
        child = ::fork();
        if (child == 0) {
            // The group is changed first, because after setuid the process no longer has the right
            // to do it. On failure _exit leaves without running the exit handlers of the copied
            // test program.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::execl("/bin/sleep", "AppComponentEditor.exe", "300", static_cast<char*>(nullptr));
            ::_exit(3);
        }
        ASSERT_GT(child, 0);
        theirs = child;
        // Listed by process id alone until it runs as that user under that name.
        ASSERT_TRUE(WaitFor([&] {
            // Until execl has run, the child still shows the command line of this test program.
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(child));
            return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith("AppComponentEditor.exe");
        }));
    } else if (QFileInfo(QStringLiteral("/proc/1")).ownerId() == ::getuid()) {
        // In a container process 1 may belong to the user running the tests and then proves
        // nothing.
        GTEST_SKIP() << "no process of another user to look at";
    }
    const qint64 ours = Run(Program(QStringLiteral("AppComponentEditor.exe")))->processId();

    // Both runs use the wide scope, so the runtime folder cannot be the reason the other user's
    // process is absent. Finding our own process shows that the listing itself works.
    const TasklistRun byName = RunTasklist(Filter(QStringLiteral("IMAGENAME eq AppComponentEditor.exe")), false);
    EXPECT_TRUE(Lists(byName.out, QStringLiteral("AppComponentEditor.exe"), ours)) << byName.out.toStdString();
    EXPECT_TRUE(Rows(RunTasklist(Filter(QStringLiteral("PID eq %1").arg(theirs)), false).out).empty());
    // The forked child is not in m_children, so it is ended and reaped here. Without root child is
    // still -1, and kill with -1 would signal every process this user may signal.
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

TEST(Tasklist, BadArgumentsAreRefusedWithTheirMessage)
{
    struct Row {
        const char* name;
        QStringList args;
        QString error;
    };
    // The cases cover the option itself, its missing value, and each part of a filter: key,
    // operator and value. In "Imagename eq " the value is empty, and in "PID eq 12a" only its
    // start is a number.
    const Row rows[] = {
        {"unknown option", {QStringLiteral("/X")}, QStringLiteral("ERROR: Invalid argument/option - '/X'.")},
        {"not an option", {QStringLiteral("AppComponentEditor.exe")},
         QStringLiteral("ERROR: Invalid argument/option - 'AppComponentEditor.exe'.")},
        {"filter without value", {QStringLiteral("/FI")}, QStringLiteral("ERROR: Invalid syntax. Value expected for '/FI'.")},
        {"unknown filter key", Filter(QStringLiteral("Windowtitle eq x")), QStringLiteral("ERROR: The search filter cannot be recognized.")},
        {"unknown operator", Filter(QStringLiteral("Imagename gt x")), QStringLiteral("ERROR: The search filter cannot be recognized.")},
        {"filter without name", Filter(QStringLiteral("Imagename eq ")), QStringLiteral("ERROR: The search filter cannot be recognized.")},
        {"pid not a number", Filter(QStringLiteral("PID eq 12a")), QStringLiteral("ERROR: The search filter cannot be recognized.")},
    };
    for (const Row& r : rows) {
        const TasklistRun run = RunTasklist(r.args);
        EXPECT_EQ(run.exitCode, 1) << r.name;
        // Only the start is compared, so further text may follow the message.
        EXPECT_TRUE(run.err.startsWith(r.error)) << r.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << r.name;
    }
}

TEST(Tasklist, NoHeaderOption)
{
    // The test's own process surely runs and lies in its own runtime scope, so the filter matches
    // exactly one row.
    const QString self = QStringLiteral("PID eq %1").arg(QCoreApplication::applicationPid());
    const TasklistRun withHeader = RunTasklist(Filter(self));
    const TasklistRun without = RunTasklist(QStringList{QStringLiteral("/NH")} + Filter(self));
    EXPECT_TRUE(withHeader.out.contains(QStringLiteral("Image Name")));
    EXPECT_FALSE(without.out.contains(QStringLiteral("Image Name")));
    // Checked before front(), and it also shows that /NH removes the header without losing the
    // row.
    ASSERT_EQ(Rows(without.out).size(), 1u) << without.out.toStdString();
    EXPECT_EQ(Rows(without.out).front().second, QCoreApplication::applicationPid());
}
