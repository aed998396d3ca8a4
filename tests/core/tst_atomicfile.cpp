// The atomic writer against real files and links in a folder of the test's own: what it follows,
// what it refuses, the names it can save, and every step whose failure must fail a save.
#include "ChildProcess.h"
#include "TestSupport.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using qolt::AtomicFile;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QString LinkTarget(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A save in three writes, as a stream writer makes it: false with the writer's reason.
bool SaveInPieces(const QString& path, QString* why)
{
    AtomicFile file(path);
    const bool saved = file.Open() && file.write("new ") == 4 && file.write("bytes ") == 6 && file.write("here") == 4
        && file.Commit();
    *why = file.ErrorText();
    return saved;
}

// The fault the hook gives: the step, its errno, and which of its calls (1 for the first; for
// writes, 3 is the last of SaveInPieces).
struct Injected {
    AtomicFile::Step step;
    int error;
    int call;
    int seen;
};
Injected g_injected{};

int InjectFault(AtomicFile::Step step, const QString&)
{
    if (step != g_injected.step)
        return 0;
    return ++g_injected.seen == g_injected.call ? g_injected.error : 0;
}

struct HookGuard {
    HookGuard() { AtomicFile::SetFaultHook(InjectFault); }
    ~HookGuard() { AtomicFile::SetFaultHook(nullptr); }
};

} // namespace

// Each step's failure fails the save with the system's reason, and leaves the old file byte for
// byte and nothing beside it; the same save goes through once the fault is gone.
TEST(AtomicFile, AFailureOfAnyStepFailsTheSaveAndKeepsTheOldFile)
{
    struct Row {
        const char* name;
        AtomicFile::Step step;
        int error;
        int call;
    };
    const Row rows[] = {
        {"first write", AtomicFile::Step::Write, ENOSPC, 1},
        {"last write", AtomicFile::Step::Write, EDQUOT, 3},
        {"sync", AtomicFile::Step::Sync, EIO, 1},
        {"close", AtomicFile::Step::Close, EIO, 1},
        {"rename", AtomicFile::Step::Rename, EXDEV, 1},
    };
    const QString dir = corvid::test::TempDir(QStringLiteral("steps"));
    const QString path = dir + QStringLiteral("/项目.cvproj");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(corvid::test::WriteFile(path, "old"));
        QString why;
        {
            HookGuard hook;
            g_injected = {row.step, row.error, row.call, 0};
            EXPECT_FALSE(SaveInPieces(path, &why));
            EXPECT_EQ(g_injected.seen, row.call) << "the step was not asked about";
        }
        EXPECT_EQ(why, SystemText(row.error));
        EXPECT_EQ(ReadAll(path), QByteArray("old"));
        EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("项目.cvproj")});
        ASSERT_TRUE(SaveInPieces(path, &why)) << why.toStdString();
        EXPECT_EQ(ReadAll(path), QByteArray("new bytes here"));
    }

    // The one-buffer helper reports the same way.
    ASSERT_TRUE(corvid::test::WriteFile(path, "old"));
    QString why;
    {
        HookGuard hook;
        g_injected = {AtomicFile::Step::Sync, EIO, 1, 0};
        EXPECT_FALSE(qolt::WriteFileAtomically(path, "whole", &why));
    }
    EXPECT_EQ(why, SystemText(EIO));
    EXPECT_EQ(ReadAll(path), QByteArray("old"));
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("项目.cvproj")});

    // A runtime file is never synced, but every other step still counts.
    {
        HookGuard hook;
        g_injected = {AtomicFile::Step::Sync, EIO, 1, 0};
        EXPECT_TRUE(qolt::WriteRuntimeFileAtomically(path, "running", &why)) << why.toStdString();
        EXPECT_EQ(g_injected.seen, 0) << "a runtime file was synced";
        EXPECT_EQ(ReadAll(path), QByteArray("running"));
        g_injected = {AtomicFile::Step::Write, ENOSPC, 1, 0};
        EXPECT_FALSE(qolt::WriteRuntimeFileAtomically(path, "lost", &why));
        EXPECT_EQ(why, SystemText(ENOSPC));
        g_injected = {AtomicFile::Step::Rename, EXDEV, 1, 0};
        EXPECT_FALSE(qolt::WriteRuntimeFileAtomically(path, "lost", &why));
        EXPECT_EQ(why, SystemText(EXDEV));
    }
    EXPECT_EQ(ReadAll(path), QByteArray("running"));
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("项目.cvproj")});
}

// A save through links replaces the file the last link names and leaves every link as it was:
// relative links (taken from the link's own folder) and absolute ones, a chain that ends at no
// file yet (the file is made there), and a loop, which is refused with nothing written.
TEST(AtomicFile, LinksAreFollowedToTheEndOfTheirChain)
{
    const QString dir = corvid::test::TempDir(QStringLiteral("links"));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/store/old")));
    struct Link {
        const char* at;
        QString target;
    };
    struct Row {
        const char* name;
        std::vector<Link> links;
        const char* real; // the file the save must reach, empty for a refused save
    };
    const Row rows[] = {
        {"relative chain", {{"p.cvproj", "store/current.cvproj"}, {"store/current.cvproj", "real.cvproj"}}, "store/real.cvproj"},
        {"absolute and relative",
         {{"p.cvproj", dir + QStringLiteral("/store/current.cvproj")}, {"store/current.cvproj", "old/../real.cvproj"}},
         "store/real.cvproj"},
        {"three links", {{"p.cvproj", "store/a"}, {"store/a", "b"}, {"store/b", "real.cvproj"}}, "store/real.cvproj"},
        {"chain to no file yet", {{"p.cvproj", "store/current.cvproj"}, {"store/current.cvproj", "new.cvproj"}},
         "store/new.cvproj"},
        {"loop", {{"p.cvproj", "store/a"}, {"store/a", "b"}, {"store/b", "a"}}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* f : {"p.cvproj", "store/current.cvproj", "store/a", "store/b", "store/new.cvproj"})
            QFile::remove(dir + QLatin1Char('/') + QLatin1String(f));
        ASSERT_TRUE(corvid::test::WriteFile(dir + QStringLiteral("/store/real.cvproj"), "old", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        for (const Link& link : row.links)
            ASSERT_EQ(::symlink(QFile::encodeName(link.target).constData(),
                                QFile::encodeName(dir + QLatin1Char('/') + QLatin1String(link.at)).constData()),
                      0);
        const QStringList before = Entries(dir + QStringLiteral("/store"));

        QString why;
        const bool saved = qolt::WriteFileAtomically(dir + QStringLiteral("/p.cvproj"), "new", &why);
        for (const Link& link : row.links) {
            const QString at = dir + QLatin1Char('/') + QLatin1String(link.at);
            EXPECT_TRUE(QFileInfo(at).isSymLink()) << link.at << " is no longer a link";
            EXPECT_EQ(LinkTarget(at), link.target) << link.at;
        }
        if (*row.real == '\0') {
            EXPECT_FALSE(saved);
            EXPECT_EQ(why, SystemText(ELOOP));
            EXPECT_EQ(Entries(dir + QStringLiteral("/store")), before);
            EXPECT_EQ(ReadAll(dir + QStringLiteral("/store/real.cvproj")), QByteArray("old"));
            continue;
        }
        ASSERT_TRUE(saved) << why.toStdString();
        const QString real = dir + QLatin1Char('/') + QLatin1String(row.real);
        EXPECT_FALSE(QFileInfo(real).isSymLink());
        EXPECT_EQ(ReadAll(real), QByteArray("new"));
        EXPECT_EQ(ReadAll(dir + QStringLiteral("/p.cvproj")), QByteArray("new"));
        if (QFileInfo(real).fileName() == QStringLiteral("real.cvproj")) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << "the real file's permissions";
        }
    }
}

// A file that may not be written keeps its bytes and its mode: one without any write bit (the
// suite may run as a user whom the system lets write anything), the same reached through a link,
// and, as another user, a file only its owner may write in a folder everyone may write.
TEST(AtomicFile, FilesThatMayNotBeWrittenAreRefused)
{
    const QString dir = corvid::test::TempDir(QStringLiteral("readonly"));
    const QString path = dir + QStringLiteral("/只读.cvfam");
    const QString link = dir + QStringLiteral("/link.cvfam");
    ASSERT_TRUE(corvid::test::WriteFile(path, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    ASSERT_TRUE(QFile::link(path, link));
    for (const QString& target : {path, link}) {
        QString why;
        EXPECT_FALSE(qolt::WriteFileAtomically(target, "new", &why));
        EXPECT_EQ(why, QStringLiteral("File is not writable"));
        EXPECT_EQ(ReadAll(path), QByteArray("old"));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(Entries(dir), (QStringList{QStringLiteral("link.cvfam"), QStringLiteral("只读.cvfam")}));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    QString why;
    EXPECT_TRUE(qolt::WriteFileAtomically(link, "new", &why)) << why.toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray("new"));

    if (::geteuid() != 0)
        GTEST_SKIP() << "saving as another user needs a privileged test process to change to one";
    const QString shared = corvid::test::TempDir(QStringLiteral("shared"));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    ASSERT_TRUE(corvid::test::WriteFile(shared + QStringLiteral("/owned.cvproj"), "owner's"));
    ASSERT_EQ(::chmod(QFile::encodeName(shared + QStringLiteral("/owned.cvproj")).constData(), 0644), 0);
    const corvid::test::ChildResult child = corvid::test::RunInChild([&] {
        // The folder is reached before the change: the runtime folder above it is private.
        const gid_t nobody = 65534;
        if (::chdir(QFile::encodeName(shared).constData()) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0
            || ::setuid(nobody) != 0)
            return std::string("could not become another user");
        QString reason;
        const bool saved = qolt::WriteFileAtomically(QStringLiteral("owned.cvproj"), "another user's", &reason);
        return std::string(saved ? "saved " : "") + reason.toStdString();
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.text, "File is not writable");
    EXPECT_EQ(ReadAll(shared + QStringLiteral("/owned.cvproj")), QByteArray("owner's"));
    EXPECT_EQ(Entries(shared), QStringList{QStringLiteral("owned.cvproj")});
}

// Every name the folder accepts can be saved, new and over an old file, up to the longest (255
// bytes here), plain and in Chinese (three bytes a character, so a shortened name must not end
// inside one); a longer name is refused by the system, with its reason.
TEST(AtomicFile, EveryNameTheFolderAcceptsCanBeSaved)
{
    const QString dir = corvid::test::TempDir(QStringLiteral("names"));
    QStringList names;
    for (const int bytes : {1, 232, 233, 234, 240, 254, 255})
        names << QString(bytes - 6, QLatin1Char('n')) + QStringLiteral(".cvfam");
    names << QString(76, QChar(0x65cf)) + QStringLiteral(".cvfam")  // 234 bytes
          << QString(83, QChar(0x65cf)) + QStringLiteral(".cvfam")  // 255 bytes
          << QStringLiteral("a") + QString(82, QChar(0x65cf)) + QStringLiteral(".cvfam"); // 253 bytes
    for (const QString& name : names) {
        SCOPED_TRACE(QFile::encodeName(name).size());
        ASSERT_LE(QFile::encodeName(name).size(), 255);
        const QString path = dir + QLatin1Char('/') + name;
        QString why;
        ASSERT_TRUE(qolt::WriteFileAtomically(path, "first", &why)) << why.toStdString();
        ASSERT_TRUE(qolt::WriteFileAtomically(path, "second", &why)) << why.toStdString();
        EXPECT_EQ(ReadAll(path), QByteArray("second"));
        EXPECT_EQ(Entries(dir), QStringList{name});
        ASSERT_TRUE(QFile::remove(path));
    }
    const QString tooLong = dir + QLatin1Char('/') + QString(250, QLatin1Char('n')) + QStringLiteral(".cvfam");
    QString why;
    EXPECT_FALSE(qolt::WriteFileAtomically(tooLong, "x", &why));
    EXPECT_EQ(why, SystemText(ENAMETOOLONG));
    EXPECT_TRUE(Entries(dir).isEmpty());
}
