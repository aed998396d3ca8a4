/*
 * Pins down how the Win32-style process functions behave on Linux: splitting command lines, naming
 * the running module, and starting, watching and ending children. Most tests start a real shell
 * script and talk to it through files in its folder: an args file says that its records are
 * complete, and a stop file ends it with a chosen code. /proc and POSIX signals give a second view
 * of the child, independent of the functions under test. m_pi holds the current child's handles,
 * so a test that closes them itself must also clear m_pi, or TearDown would use them again.
 */
#include "TestSupport.h"

#include "qolt/StringUtil.h"
#include "qolt/Win32Api.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using corvid::test::TempDir;
using corvid::test::WaitFor;

namespace {

std::wstring W(const QString& s)
{
    return s.toStdWString();
}

// State of a pid as /proc shows it: 0 gone, 'Z' zombie, else the state letter.
char ProcState(DWORD pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself contain blanks or a closing
    // parenthesis, so the search runs from the end. In "12 (child script) S 1" the state is two
    // places after the last parenthesis. Text too short for that gives '?'.
    const int close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
}

// A child program: records its working directory, one variable, its open file descriptors and
// its arguments next to itself, then runs until a "stop" file appears (or at once) and exits with
// the code written in that file.
class Win32ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The blanks in the folder and script names make every start depend on correct quoting.
        m_dir = TempDir(QStringLiteral("win32 child folder"));
        m_script = m_dir + QStringLiteral("/child script.sh");
        QFile f(m_script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The arguments are written under a temporary name and then renamed, so args appears in
        // one step with its full content and a polling reader never sees half of it.
        f.write("#!/bin/sh\n"
                "d=$(dirname \"$0\")\n"
                "pwd > \"$d/cwd\"\n"
                "printf '%s' \"$CORVID_CHILD_VALUE\" > \"$d/env\"\n"
                "ls /proc/$$/fd > \"$d/fds\"\n"
                // The argument record comes last: once it is there, so is everything else.
                "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$d/args.tmp\" && mv \"$d/args.tmp\" \"$d/args\"\n"
                "while [ ! -e \"$d/stop\" ]; do sleep 0.02; done\n"
                "exit $(cat \"$d/stop\")\n");
        f.close();
        // Without the owner's execute bit the start would fail with ERROR_ACCESS_DENIED, as the
        // "not executable" row below shows.
        QFile::setPermissions(m_script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_si = {};
        m_si.cb = sizeof(STARTUPINFOW);
        // A null hProcess tells TearDown that there is no child to wait for.
        m_pi = {};
    }

    void TearDown() override
    {
        // The stop file must be there before the wait below, because a script still in its loop
        // ends only once it sees the file.
        Stop(0);
        if (m_pi.hProcess) {
            DWORD code = STILL_ACTIVE;
            WaitFor([&] { return GetExitCodeProcess(m_pi.hProcess, &code) && code != STILL_ACTIVE; });
            CloseHandle(m_pi.hProcess);
            CloseHandle(m_pi.hThread);
        }
    }

    // The command line is taken by value because CreateProcessW wants a writable buffer, which
    // data() of the copy provides. The handles land in m_pi, so close those of an earlier child
    // before starting another.
    BOOL Start(std::wstring commandLine, LPVOID environment = nullptr, DWORD flags = 0,
               const wchar_t* currentDir = nullptr, BOOL inherit = FALSE)
    {
        return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inherit, flags, environment, currentDir,
                              &m_si, &m_pi);
    }

    // The number becomes the script's exit code: Stop(7) writes "7" and the script ends with exit
    // 7. The file stays in the folder and would end the next child at once, so tests that start
    // several children remove it.
    void Stop(int code)
    {
        QFile f(m_dir + QStringLiteral("/stop"));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray::number(code));
    }

    QString Read(const QString& name)
    {
        QFile f(m_dir + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Also serves as the signal that the child is up and has written all its records; several
    // tests call it only for that and ignore the result. The script puts each argument in
    // brackets, so even an empty one would appear as [] and survive SkipEmptyParts. An args file
    // from an earlier child has to be removed first.
    QStringList RecordedArgs()
    {
        EXPECT_TRUE(WaitFor([&] { return QFileInfo::exists(m_dir + QStringLiteral("/args")); }));
        QStringList args = Read(QStringLiteral("args")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return args;
    }

    QString m_dir;
    QString m_script;
    STARTUPINFOW m_si;
    PROCESS_INFORMATION m_pi;
};

} // namespace

TEST(Win32CommandLine, SplitsAsWindowsDoes)
{
    struct Row {
        const char* name;
        std::wstring line;
        std::vector<std::wstring> args;
    };
    // The C++ literals double each backslash. In the "even" row the line holds a\\"b c": two
    // backslashes give one, the quote opens a group, and the result is a\b c. In the "odd" row
    // a\"b c has a single backslash, so the quote is literal, opens nothing, and the blank still
    // separates a"b from c. In the program part a backslash has no such effect, and the quote
    // after it ends the program name.
    const Row rows[] = {
        {"quoted program keeps its blanks", L"\"/opt/my app/AppComponentEditor.exe\" -ReadyRecieverPort5001 -ReadyRecieverFunctionType2",
         {L"/opt/my app/AppComponentEditor.exe", L"-ReadyRecieverPort5001", L"-ReadyRecieverFunctionType2"}},
        {"unquoted program ends at the first blank", L"/bin/prog a  b\tc", {L"/bin/prog", L"a", L"b", L"c"}},
        {"leading blanks and a bare program", L"   prog", {L"prog"}},
        {"quotes group an argument", L"p \"a b\" c\"d e\"f", {L"p", L"a b", L"cd ef"}},
        {"backslashes before no quote are literal", L"p C:\\dir\\ x\\\\y", {L"p", L"C:\\dir\\", L"x\\\\y"}},
        {"even backslashes then a quote", L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},
        {"odd backslashes give a literal quote", L"p a\\\"b c", {L"p", L"a\"b", L"c"}},
        {"double quote inside quotes", L"p \"say \"\"hi\"\"\"", {L"p", L"say \"hi\""}},
        {"empty quoted argument", L"p \"\" x", {L"p", L"", L"x"}},
        {"program part knows no escapes", L"\"C:\\a b\\\" x", {L"C:\\a b\\", L"x"}},
        {"replay options", L"\"/d/AppComponentEditor.exe\" -ReadyRecieverPort1 -ReadyRecieverFunctionType2 -IsNotSingleton -InReplay /LogFolderName:/corvid-1",
         {L"/d/AppComponentEditor.exe", L"-ReadyRecieverPort1", L"-ReadyRecieverFunctionType2", L"-IsNotSingleton", L"-InReplay",
          L"/LogFolderName:/corvid-1"}},
        {"nothing at all", L"  \t ", {}},
    };
    // A line of blanks gives an empty list, whereas a pair of quotes gives one empty argument.
    for (const Row& r : rows)
        EXPECT_EQ(qolt::win32::SplitCommandLine(r.line), r.args) << r.name;
}

TEST(Win32Module, GetModuleFileNameGivesTheRunningExecutable)
{
    const std::wstring expected = W(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // The returned length does not include the terminating zero.
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(std::wstring(buffer), expected);

    // Too small: the start of the path, zero-terminated, and the buffer size as the result.
    wchar_t small[8];
    // Cleared first, so the error read afterwards can only come from this call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Eight places hold seven characters and the zero: /usr/bin/x would be cut to /usr/bi.
    EXPECT_EQ(std::wstring(small), expected.substr(0, 7));

    // Any address that is not a module will do here; the call must refuse it instead of falling
    // back to the running program.
    int other = 0;
    EXPECT_EQ(GetModuleFileNameW(&other, buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Win32ProcessTest, QuotedPathWithBlanksStartsAndArgumentsArrive)
{
    ASSERT_TRUE(Start(L"\"" + W(m_script) + L"\" -ReadyRecieverPort5001 \"two words\" -ReadyRecieverFunctionType2"))
        << GetLastError();
    EXPECT_EQ(RecordedArgs(), (QStringList{QStringLiteral("[-ReadyRecieverPort5001]"), QStringLiteral("[two words]"),
                                           QStringLiteral("[-ReadyRecieverFunctionType2]")}));
    // Process and thread share one id, but their handles differ and each is closed separately.
    EXPECT_EQ(m_pi.dwProcessId, m_pi.dwThreadId);
    EXPECT_NE(m_pi.hProcess, m_pi.hThread);
}

TEST_F(Win32ProcessTest, ExitCodeIsStillActiveUntilTheEndThenTheStatus)
{
    ASSERT_TRUE(Start(L"\"" + W(m_script) + L"\""));
    // Once the records are written the script sits in its stop loop, so STILL_ACTIVE below does
    // not depend on timing.
    RecordedArgs();
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(m_pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    Stop(7);
    ASSERT_TRUE(WaitFor([&] { return GetExitCodeProcess(m_pi.hProcess, &code) && code != STILL_ACTIVE; }));
    EXPECT_EQ(code, 7u);
    // Reaped by the call that saw the end; later calls give the same answer.
    EXPECT_EQ(ProcState(m_pi.dwProcessId), 0);
    ASSERT_TRUE(GetExitCodeProcess(m_pi.hProcess, &code));
    EXPECT_EQ(code, 7u);
}

TEST_F(Win32ProcessTest, SignalEndGivesTheSignalCode)
{
    ASSERT_TRUE(Start(L"\"" + W(m_script) + L"\""));
    RecordedArgs();
    ASSERT_EQ(::kill(static_cast<pid_t>(m_pi.dwProcessId), SIGKILL), 0);
    DWORD code = STILL_ACTIVE;
    ASSERT_TRUE(WaitFor([&] { return GetExitCodeProcess(m_pi.hProcess, &code) && code != STILL_ACTIVE; }));
    // SIGKILL is 9 on Linux, so the expected code is 137, the number a shell reports as well.
    EXPECT_EQ(code, 128u + SIGKILL);
}

TEST_F(Win32ProcessTest, ClosingAllHandlesOfARunningChildLeavesNoZombie)
{
    ASSERT_TRUE(Start(L"\"" + W(m_script) + L"\""));
    RecordedArgs();
    const DWORD pid = m_pi.dwProcessId;
    ASSERT_TRUE(CloseHandle(m_pi.hThread));
    ASSERT_TRUE(CloseHandle(m_pi.hProcess));
    // The old value is kept to show below that a closed handle is refused. Clearing m_pi keeps
    // TearDown from using the handles a second time.
    const HANDLE closed = m_pi.hProcess;
    m_pi = {};
    EXPECT_NE(ProcState(pid), 0) << "closing a handle must not end the child";

    Stop(0);
    // This test never asks for the exit code while a handle is open, so the child has to be reaped
    // without the caller's help. A zombie would still show up in /proc as Z.
    EXPECT_TRUE(WaitFor([&] { return ProcState(pid) == 0; })) << "state " << ProcState(pid);

    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeProcess(closed, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Once nobody holds a handle on a child, its end is still told by its process id: running while
// it runs (stopped too), then its exit code or its signal.
TEST_F(Win32ProcessTest, TheEndOfAChildIsKnownAfterItsHandlesAreClosed)
{
    const struct {
        const char* name;
        int signal; // 0: the child exits with code 5
        DWORD code;
    } rows[] = {{"exits", 0, 5u}, {"killed", SIGKILL, 128u + SIGKILL}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both files may be left from the previous row. An old stop file would end the new child
        // at once, and an old args file would let RecordedArgs return before the child had written
        // its own.
        QFile::remove(m_dir + QStringLiteral("/stop"));
        QFile::remove(m_dir + QStringLiteral("/args"));
        ASSERT_TRUE(Start(L"\"" + W(m_script) + L"\""));
        RecordedArgs();
        const DWORD pid = m_pi.dwProcessId;
        ASSERT_TRUE(CloseHandle(m_pi.hThread));
        ASSERT_TRUE(CloseHandle(m_pi.hProcess));
        m_pi = {};
        DWORD code = 0;
        ASSERT_TRUE(qolt::win32::ChildExitCode(pid, &code));
        EXPECT_EQ(code, STILL_ACTIVE);
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        // The stop signal takes effect only after a moment; asking before the state is T would
        // test a running child instead.
        ASSERT_TRUE(WaitFor([&] { return ProcState(pid) == 'T'; }));
        ASSERT_TRUE(qolt::win32::ChildExitCode(pid, &code));
        EXPECT_EQ(code, STILL_ACTIVE) << "a stopped child has not ended";
        // A stopped script cannot look for its stop file, so it has to be continued before Stop(5)
        // can work.
        ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);

        if (row.signal)
            ASSERT_EQ(::kill(pid_t(pid), row.signal), 0);
        else
            Stop(5);
        EXPECT_TRUE(WaitFor([&] { return qolt::win32::ChildExitCode(pid, &code) && code != STILL_ACTIVE; }));
        EXPECT_EQ(code, row.code);
        EXPECT_TRUE(WaitFor([&] { return ProcState(pid) == 0; })) << "reaped, no zombie";
    }
    DWORD code = 0;
    // The pid of a living process, which shows that existing is not enough: it must be a child of
    // the caller.
    EXPECT_FALSE(qolt::win32::ChildExitCode(DWORD(::getpid()), &code)) << "not a child of this process";
}

TEST_F(Win32ProcessTest, EnvironmentBlockAndCurrentDirectory)
{
    const QString cwd = TempDir(QStringLiteral("win32 cwd"));
    // Wide block: NAME=value\0 ... \0\0
    std::wstring block = L"CORVID_CHILD_VALUE=值 with blanks";
    // The zeros are appended one by one, because a string literal would be cut at its first
    // embedded zero. One zero ends each entry and one more ends the block.
    block.push_back(L'\0');
    // The block replaces the whole environment, and the script needs PATH to find dirname, ls and
    // sleep.
    block += L"PATH=/usr/bin:/bin";
    block.push_back(L'\0');
    block.push_back(L'\0');
    const std::wstring wcwd = W(cwd);
    ASSERT_TRUE(Start(L"\"" + W(m_script) + L"\"", block.data(), CREATE_UNICODE_ENVIRONMENT, wcwd.c_str()));
    RecordedArgs();
    EXPECT_EQ(Read(QStringLiteral("env")), QStringLiteral("值 with blanks"));
    // pwd ends its output with a newline, hence the trim; the variable above was written without
    // one. The canonical path is compared because the temporary folder may be reached through a
    // link.
    EXPECT_EQ(Read(QStringLiteral("cwd")).trimmed(), QFileInfo(cwd).canonicalFilePath());
}

TEST_F(Win32ProcessTest, DescriptorsAreInheritedOnlyWhenAsked)
{
    // A descriptor without close-on-exec, as a careless library might leave one.
    // High enough to stay clear of the descriptors the shell opens for itself.
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 3);
    // F_DUPFD returns the lowest free descriptor from 40 upwards and leaves close-on-exec off on
    // the copy, so only the start itself can keep it from the child.
    const int fd = ::fcntl(opened, F_DUPFD, 40);
    ::close(opened);
    ASSERT_GE(fd, 40);
    struct Row {
        const char* name;
        BOOL inherit;
        bool expectVisible;
    };
    for (const Row& r : {Row{"not inherited", FALSE, false}, Row{"inherited", TRUE, true}}) {
        QFile::remove(m_dir + QStringLiteral("/args"));
        QFile::remove(m_dir + QStringLiteral("/fds"));
        ASSERT_TRUE(Start(L"\"" + W(m_script) + L"\"", nullptr, 0, nullptr, r.inherit)) << r.name;
        RecordedArgs();
        const QStringList fds = Read(QStringLiteral("fds")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Descriptor 0 proves that the listing was really written; in an empty list the missing
        // number below would mean nothing.
        ASSERT_TRUE(fds.contains(QStringLiteral("0"))) << r.name;
        EXPECT_EQ(fds.contains(QString::number(fd)), r.expectVisible) << r.name << ": " << fds.join(L' ').toStdString();
        Stop(0);
        DWORD code = STILL_ACTIVE;
        ASSERT_TRUE(WaitFor([&] { return GetExitCodeProcess(m_pi.hProcess, &code) && code != STILL_ACTIVE; }));
        CloseHandle(m_pi.hProcess);
        CloseHandle(m_pi.hThread);
        m_pi = {};
        // Removed only after the child has ended, since the child needs the file in order to stop,
        // and before the next one starts, which it would end at once.
        QFile::remove(m_dir + QStringLiteral("/stop"));
    }
    ::close(fd);
}

TEST_F(Win32ProcessTest, FailuresSetTheRightErrorAndStartNothing)
{
    // Kept in a variable of its own because the row stores only the pointer from c_str(), which
    // must stay valid until the loop is done.
    const std::wstring missingDir = W(m_dir + QStringLiteral("/no such folder"));
    const QString notExecutable = m_dir + QStringLiteral("/plain.txt");
    ASSERT_TRUE(corvid::test::WriteFile(notExecutable, "not a program\n"));

    struct Row {
        const char* name;
        std::wstring line;
        DWORD flags;
        const wchar_t* cwd;
        bool withRecords;
        DWORD error;
    };
    const Row rows[] = {
        {"missing program", L"\"" + W(m_dir) + L"/AppComponentEditor.exe\" -x", 0, nullptr, true, ERROR_FILE_NOT_FOUND},
        {"bare name found nowhere", L"no-such-program-anywhere", 0, nullptr, true, ERROR_FILE_NOT_FOUND},
        {"not executable", L"\"" + W(notExecutable) + L"\"", 0, nullptr, true, ERROR_ACCESS_DENIED},
        {"bad current directory", L"\"" + W(m_script) + L"\"", 0, missingDir.c_str(), true, ERROR_DIRECTORY},
        {"unknown creation flag", L"\"" + W(m_script) + L"\"", 0x4 /* suspended */, nullptr, true, ERROR_INVALID_PARAMETER},
        {"empty command line", L"   ", 0, nullptr, true, ERROR_INVALID_PARAMETER},
        {"no records", L"\"" + W(m_script) + L"\"", 0, nullptr, false, ERROR_INVALID_PARAMETER},
    };
    for (const Row& r : rows) {
        // The call needs a writable buffer and the row is const, hence the copy.
        std::wstring line = r.line;
        // Starts out zeroed and separate from m_pi, so a null hProcess afterwards shows that the
        // failed call filled in nothing, and TearDown finds no child.
        PROCESS_INFORMATION pi{};
        SetLastError(ERROR_SUCCESS);
        const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, r.flags, nullptr, r.cwd,
                                       r.withRecords ? &m_si : nullptr, r.withRecords ? &pi : nullptr);
        EXPECT_FALSE(ok) << r.name;
        EXPECT_EQ(GetLastError(), r.error) << r.name;
        EXPECT_EQ(pi.hProcess, nullptr) << r.name;
    }
    // Three rows name the working script and fail for another reason: the folder, the flag or the
    // missing records. Those must be noticed before the script gets to run.
    EXPECT_FALSE(QFileInfo::exists(m_dir + QStringLiteral("/args"))) << "a failed start ran the child";
}

TEST_F(Win32ProcessTest, ThreadHandleIsNoProcessHandle)
{
    ASSERT_TRUE(Start(L"\"" + W(m_script) + L"\""));
    DWORD code = 0;
    // The thread handle is valid and can be closed, but it is of the wrong kind for this call.
    EXPECT_FALSE(GetExitCodeProcess(m_pi.hThread, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetExitCodeProcess(nullptr, &code));
    EXPECT_FALSE(GetExitCodeProcess(INVALID_HANDLE_VALUE, &code));
}

// A process opened by its id (here a child, stopped as a hung program is): a handle without the
// right refuses to end it, the wait times out while it runs, the terminate ends it even
// stopped, and the wait then returns; no process, a closed handle and a child's handle are
// refused with their errors.
TEST_F(Win32ProcessTest, AnOpenedProcessIsEndedAndWaitedFor)
{
    ASSERT_TRUE(Start(L"\"" + W(m_script) + L"\""));
    RecordedArgs();
    ASSERT_EQ(::kill(static_cast<pid_t>(m_pi.dwProcessId), SIGSTOP), 0);

    // This handle carries only the right to wait. The refused terminate must leave the child
    // alone, which the wait of 50 ms confirms by timing out.
    const HANDLE waitOnly = OpenProcess(SYNCHRONIZE, FALSE, m_pi.dwProcessId);
    ASSERT_NE(waitOnly, nullptr);
    EXPECT_FALSE(TerminateProcess(waitOnly, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(WaitForSingleObject(waitOnly, 50), WAIT_TIMEOUT);

    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, m_pi.dwProcessId);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(TerminateProcess(process, 1));
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    // A second handle on the same process sees the end as well, and a timeout of 0 is enough
    // because the process is already gone.
    EXPECT_EQ(WaitForSingleObject(waitOnly, 0), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    ASSERT_TRUE(WaitFor([&] { return GetExitCodeProcess(m_pi.hProcess, &code) && code != STILL_ACTIVE; }));
    // The 1 passed to TerminateProcess does not come back as the exit code; the child's end is
    // reported as the signal, 128 + 9 = 137.
    EXPECT_EQ(code, 128u + SIGKILL);
    EXPECT_TRUE(CloseHandle(process));
    EXPECT_TRUE(CloseHandle(waitOnly));

    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(process));
    EXPECT_EQ(WaitForSingleObject(m_pi.hProcess, 0), WAIT_FAILED) << "only handles of OpenProcess are waited on";
    // The id is saved before m_pi is cleared. The child was reaped when its exit code was read, so
    // opening that id must now fail.
    const DWORD ended = m_pi.dwProcessId;
    CloseHandle(m_pi.hProcess);
    CloseHandle(m_pi.hThread);
    m_pi = {};
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, ended), nullptr) << "reaped: no such process";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}
