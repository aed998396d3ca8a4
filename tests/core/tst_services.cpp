/*
 * Runs the platform's service singletons and file helpers inside the test process and checks what
 * they return, log and leave on disk. Commands, translations and warnings go through process-wide
 * objects, so a test that changes the language or the Qt message handler resets it before it ends.
 * Folder privacy and atomic saves are checked from outside, by reading file modes and by counting
 * the process's open descriptors. A capture object or message handler has to be in place before
 * the warning it is meant to see.
 */
#include "TestSupport.h"

#include "core/AtomicFile.h"

#include "cv/YarvCommandBase.h"
#include "qolt/ICommandManager.h"
#include "qolt/LogManager.h"
#include "qolt/RuntimeFolder.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/TranslatorManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qolt;

namespace {
// Reports its runs and its destruction through pointers into the test's locals, because the
// manager owns the command and may have deleted it by the time the test looks. Those locals must
// outlive the command: the destructor writes through m_destroyed.
class CountingCommand : public cv::YarvCommandBase {
public:
    CountingCommand(const std::wstring& id, int* runs, bool* destroyed)
        : cv::YarvCommandBase(id, false), m_runs(runs), m_destroyed(destroyed) {}
    ~CountingCommand() override { *m_destroyed = true; }
    bool IsEnabled() const override { return m_enabled; }
    OwnerPtr<IAction> ExecuteCommand(const CommandParameters& p) override
    {
        ++*m_runs;
        // A run without k stores an empty string, so m_lastValue tells about the latest run only.
        m_lastValue = p.count(L"k") ? p.at(L"k").AsWString() : L"";
        return nullptr;
    }
    bool m_enabled = true;
    std::wstring m_lastValue;

private:
    int* m_runs;
    bool* m_destroyed;
};
} // namespace

TEST(CommandManager, AddRunRemove)
{
    auto* mgr = ICommandManager::Get();
    int runs = 0;
    bool destroyed = false;
    auto cmd = NewOwner<CountingCommand>(L"tstCommand", &runs, &destroyed);
    // Taken before the move empties cmd. It may be used only while the manager holds the command,
    // that is until RemoveCommand below.
    CountingCommand* raw = cmd.get();
    ASSERT_TRUE(mgr->AddCommand(L"TstModule", std::move(cmd)));
    EXPECT_EQ(mgr->GetCommandIds(L"TstModule"), std::vector<std::wstring>{L"tstCommand"});
    EXPECT_EQ(mgr->GetModuleOfCommand(L"tstCommand"), L"TstModule");

    // Ids are unique across modules: the same id under another module is refused. The refused
    // command was already moved into the call, so it has to be destroyed there and not kept.
    bool dupDestroyed = false;
    int dupRuns = 0;
    EXPECT_FALSE(mgr->AddCommand(L"Other", NewOwner<CountingCommand>(L"tstCommand", &dupRuns, &dupDestroyed)));
    EXPECT_TRUE(dupDestroyed);

    EXPECT_TRUE(mgr->ExecuteCommand(L"tstCommand", {{L"k", L"值"}}));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(raw->m_lastValue, L"值");
    // A disabled command is still registered but does not run: the call returns false and the
    // count stays at 1.
    raw->m_enabled = false;
    EXPECT_FALSE(mgr->ExecuteCommand(L"tstCommand", {}));
    EXPECT_EQ(runs, 1);

    // Removal destroys the command at once, which the flag shows without touching raw, now
    // dangling. From then on the id is unknown to lookup, to a second removal and to execution.
    EXPECT_TRUE(mgr->RemoveCommand(L"tstCommand"));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(mgr->GetCommand(L"tstCommand"), nullptr);
    EXPECT_FALSE(mgr->RemoveCommand(L"tstCommand"));
    EXPECT_FALSE(mgr->ExecuteCommand(L"tstCommand", {}));
}

TEST(DebugMessageMgr, CapturedAndLogged)
{
    corvid::test::DebugWarningCapture capture;
    QOLT_DEBUG_WARN(L"pDoc为空");
    ASSERT_EQ(capture.Warnings().size(), 1u);
    EXPECT_EQ(capture.Warnings()[0].message, L"pDoc为空");
    EXPECT_GT(capture.Warnings()[0].line, 0);
    EXPECT_NE(capture.Warnings()[0].file.find(L"tst_services.cpp"), std::wstring::npos);

    // Read straight after the warning, with no wait: the text must already have reached the file.
    // Only containment is asked for, since the log may hold other lines too.
    QFile log(QString::fromStdWString(LogManager::Get()->GetLogsFolder()) + QStringLiteral("/debug.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("pDoc为空")));
}

TEST(TranslatorManager, SourceTextWithoutLanguageAndEnglishWithIt)
{
    auto* tr = TranslatorManager::Get();
    // The language is shared by the whole process, so the test sets it first and does not rely on
    // what ran before.
    tr->SetLanguage(L"");
    EXPECT_EQ(tr->Translate(L"TqUiInplaceEdit", L"警告"), L"警告");
    tr->SetLanguage(L"en");
    EXPECT_EQ(tr->Translate(L"TqUiInplaceEdit", L"警告"), L"Warning");
    // A text without a translation and a module without any both fall back to the source text,
    // never to an empty string.
    EXPECT_EQ(tr->Translate(L"TqUiInplaceEdit", L"未翻译的文本"), L"未翻译的文本");
    EXPECT_EQ(tr->Translate(L"NoSuchModule", L"警告"), L"警告");
    tr->SetLanguage(L"");
}

TEST(RuntimeFolder, CreatedPrivateAndRefusesOpenOrLinkedFolders)
{
    QString error;
    const QString rt = RuntimeFolder::Path(&error);
    ASSERT_FALSE(rt.isEmpty()) << error.toStdString();
    struct stat st {};
    // That stat succeeds shows that Path made the folder and did not merely name it. The mask 0777
    // drops the file type bits, leaving the permissions to compare.
    ASSERT_EQ(::stat(QFile::encodeName(rt).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QString open = corvid::test::TempDir(QStringLiteral("open"));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    EXPECT_FALSE(RuntimeFolder::EnsurePrivateDir(open, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("open to other users")));

    const QString target = corvid::test::TempDir(QStringLiteral("target"));
    const QString link = QFileInfo(target).absolutePath() + QStringLiteral("/link");
    // QFile::link does not replace an existing name, so a link left by an earlier run would make
    // the next step fail. Removing a link leaves its target alone.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(RuntimeFolder::EnsurePrivateDir(link, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("symbolic link")));

    // A missing folder is made private, with its missing parents. Accepted once, it is looked
    // at again on every check: opened to others, replaced by a link or by a file, it is refused
    // from then on; made private again, it is taken back.
    const QString checked = corvid::test::TempDir(QStringLiteral("checked")) + QStringLiteral("/a/b");
    const QByteArray at = QFile::encodeName(checked);
    ASSERT_TRUE(RuntimeFolder::EnsurePrivateDir(checked, &error)) << error.toStdString();
    // lstat does not follow links, so a link standing at this path would fail the S_ISDIR check
    // instead of passing for the folder it points to.
    ASSERT_EQ(::lstat(at.constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(at.constData(), 0750);
    EXPECT_FALSE(RuntimeFolder::EnsurePrivateDir(checked, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("open to other users"))) << error.toStdString();
    ::chmod(at.constData(), 0700);
    EXPECT_TRUE(RuntimeFolder::EnsurePrivateDir(checked, &error)) << error.toStdString();
    // rmdir takes only an empty folder, and the name must be free before the link can be made
    // there.
    ASSERT_EQ(::rmdir(at.constData()), 0);
    ASSERT_TRUE(QFile::link(target, checked));
    EXPECT_FALSE(RuntimeFolder::EnsurePrivateDir(checked, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("symbolic link"))) << error.toStdString();
    ASSERT_TRUE(QFile::remove(checked));
    ASSERT_TRUE(corvid::test::WriteFile(checked, "x"));
    EXPECT_FALSE(RuntimeFolder::EnsurePrivateDir(checked, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a folder"))) << error.toStdString();
}

// A save holds the file it replaced until the event loop comes round, and no more than a few of
// them when the loop stays away; a save on another thread lets it go at once. Each save leaves
// the target with its own bytes.
TEST(AtomicFile, ReplacedFilesAreLetGoByTheEventLoop)
{
    const QString target = corvid::test::TempDir(QStringLiteral("atomic")) + QStringLiteral("/file.bin");
    // Each open descriptor is an entry in this folder; QDir::System is needed to list the ones
    // that are not regular files, such as sockets and pipes. A count has meaning only against
    // another taken the same way.
    auto descriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    auto contents = [&] {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QString error;
    ASSERT_TRUE(qolt::WriteFileAtomically(target, "first", &error)) << error.toStdString();
    // Lets go of whatever the first save left, so that the baseline is clean of it.
    QCoreApplication::processEvents();
    const int before = descriptors();

    for (int i = 0; i < 40; ++i) {
        const QByteArray bytes = "save " + QByteArray::number(i);
        ASSERT_TRUE(qolt::WriteFileAtomically(target, bytes, &error)) << error.toStdString();
        ASSERT_EQ(contents(), bytes);
    }
    // The loop has not run during the 40 saves. Holding every replaced file would add about 40
    // descriptors; at most 8 extra are allowed.
    EXPECT_LE(descriptors(), before + 8) << "replaced files pile up while the event loop stays away";
    EXPECT_TRUE(corvid::test::WaitFor([&] { return descriptors() == before; })) << "replaced files are never let go";

    bool saved = false;
    QThread* other = QThread::create([&] { saved = qolt::WriteFileAtomically(target, "from another thread", nullptr); });
    other->start();
    // The thread must have ended before saved is read and before the delete, since destroying a
    // running QThread aborts the process.
    ASSERT_TRUE(other->wait(20000));
    delete other;
    EXPECT_TRUE(saved);
    EXPECT_EQ(contents(), QByteArray("from another thread"));
    // Compared without another turn of the event loop, so the save itself must have released the
    // file.
    EXPECT_EQ(descriptors(), before) << "a save on another thread holds what it replaced";
}

// A debug warning goes to the logging category its owner tag names: a library's warnings carry
// the category that library declares; any other tag, or none, goes to corvid.debug.
TEST(LogCategories, WarningsGoToTheCategoryOfTheirComponent)
{
    // Static because the handler is a plain function pointer: its lambda cannot capture, but it
    // can reach a static. Cleared for the case that the test is repeated in one process.
    static QStringList seen;
    seen.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& c, const QString&) {
        seen << QString::fromLatin1(c.category);
    });
    qolt::DebugMessageMgr* mgr = qolt::DebugMessageMgr::GetDebugMessageMgr();
    struct Row { const wchar_t* owner; const char* category; };
    // The near misses matter most: "corvid" alone names no component and "corvid.a b" has a space
    // in it, so both fall back to corvid.debug.
    const Row rows[] = {
        {L"corvid.addin", "corvid.addin"},   {L"corvid.editor", "corvid.editor"},
        {L"corvid.model", "corvid.model"},   {L"", "corvid.debug"},
        {L"corvid", "corvid.debug"},         {L"other.channel", "corvid.debug"},
        {L"corvid.a b", "corvid.debug"},
    };
    QStringList expected;
    for (const Row& r : rows) {
        mgr->ShowDebugWarn("/src/x.cpp", 1, "f", L"m", r.owner, L"");
        expected << QString::fromLatin1(r.category);
    }
    // A library's own warning: the channel refuses a port record without a port.
    EXPECT_FALSE(qolt::SocketPortConfig::AddRecord(qolt::SocketPortConfigRecord(qolt::GuidUtils::NewGuid(), 0, L"x")));
    expected << QStringLiteral("corvid.channel");
    // Restored before the comparison. No ASSERT stands between installing and restoring, as its
    // early return would leave the handler in place for later tests.
    qInstallMessageHandler(previous);
    // The whole lists are compared, so one message too many, or two in another order, fails as
    // well.
    EXPECT_EQ(seen, expected);
}

// The check macro: a condition that holds does nothing; one that fails warns the message from
// the call site, once, and runs the action.
TEST(LogCategories, CheckWarnsFromTheCallSiteAndRunsItsAction)
{
    // The check must stay exactly two lines below this one; a line put in between breaks the
    // comparison with w.line.
    const int line = __LINE__ + 2;
    const auto check = [](const int* p, int* evaluated) -> int {
        // The comma expression counts the evaluation and then yields p as the condition. Two calls
        // must leave the count at 2, so a macro evaluating its condition twice would be noticed.
        QOLT_CHECK((++*evaluated, p), L"p为空", return -1);
        return *p;
    };
    corvid::test::DebugWarningCapture warnings;
    int evaluated = 0;
    const int value = 7;
    EXPECT_EQ(check(&value, &evaluated), 7);
    EXPECT_TRUE(warnings.Warnings().empty());
    EXPECT_EQ(check(nullptr, &evaluated), -1);
    EXPECT_EQ(evaluated, 2);
    ASSERT_EQ(warnings.Warnings().size(), 1u);
    const qolt::DebugWarning& w = warnings.Warnings()[0];
    EXPECT_EQ(w.message, L"p为空");
    EXPECT_EQ(w.line, line);
    EXPECT_NE(w.file.find(L"tst_services.cpp"), std::wstring::npos);
    // The check stands in a lambda, whose function name is that of its call operator.
    EXPECT_EQ(w.function, L"operator()");
    EXPECT_EQ(w.dateTag, L"");
}
