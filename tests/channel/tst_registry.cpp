// The port registry: records of running servers, oldest first, and pruning of the records of
// processes that ended (including a pid that a new process reuses).
#include "ChannelTestSupport.h"
#include "ChildProcess.h"
#include "TestSupport.h"

#include "channel/ProcessInfo.h"
#include "qolt/ProcessServer.h"
#include "qolt/RuntimeFolder.h"
#include "qolt/SocketPortConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qolt;
using corvid::test::Peer;

namespace {

// Folder that the helpers, SetUp and the hand-planted files share. It is built from
// RuntimeFolder::Path() on each call.
QString portsDir()
{
    return RuntimeFolder::Path() + QStringLiteral("/ports");
}

// A record's file is named after its GUID, and the two flags must give the same spelling as the
// registry's own file names. With a different spelling the "file is gone" checks would pass
// without proving anything; the checks that a live record's file exists guard against that.
QString recordFile(const Guid& guid)
{
    return portsDir() + QLatin1Char('/') + QString::fromStdWString(GuidUtils::ToString(guid, false, true))
           + QStringLiteral(".json");
}

// A lookup is not read-only: it also deletes the records of ended processes, so tests look at the
// files after calling this. A failed lookup marks the test as failed but lets it go on; tests that
// expect failure call GetAppRecords directly.
std::vector<SocketPortConfigRecord> recordsOf(const std::wstring& app)
{
    std::vector<SocketPortConfigRecord> records;
    EXPECT_TRUE(SocketPortConfig::GetAppRecords(app, records));
    return records;
}

// Keeps the order of the records, so comparing the result with a list of ports checks the sorting
// as well as the membership.
std::vector<std::uint16_t> portsOf(const std::vector<SocketPortConfigRecord>& records)
{
    std::vector<std::uint16_t> ports;
    for (const auto& r : records)
        ports.push_back(r.GetPort());
    return ports;
}

// Permission bits only, without the file type. The struct starts zeroed, so a failed stat gives 0,
// which matches neither 0600 nor 0700.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

class PortRegistryTest : public ::testing::Test {
protected:
    // Removes the folder itself, not just its files. Tests that plant files by hand therefore add
    // a good record first, which brings the folder back.
    void SetUp() override { QDir(portsDir()).removeRecursively(); }
};

} // namespace

TEST_F(PortRegistryTest, LiveServersOfAnApplicationComeOldestFirstAndAKilledOneDrops)
{
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 3; ++i) {
        // The next peer is launched only after Start() has returned for this one, so the index
        // order is the start order that the port comparison relies on.
        peers.push_back(std::make_unique<Peer>(QStringList{QStringLiteral("serve"), QStringLiteral("--app"), QStringLiteral("AppRegistryTest")}));
        ASSERT_TRUE(peers.back()->Start());
    }
    std::vector<SocketPortConfigRecord> records = recordsOf(L"AppRegistryTest");
    // Must stop the test on a mismatch: the loop below uses the record index on peers, and a
    // fourth record would run past its end.
    ASSERT_EQ(portsOf(records), (std::vector<std::uint16_t>{peers[0]->Port(), peers[1]->Port(), peers[2]->Port()}));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].GetProcessId(), peers[i]->Pid());
        EXPECT_EQ(records[i].GetAppName(), L"AppRegistryTest");
        // The pid and the start time together identify a process, so the record has to hold the
        // same start time that a later liveness check will read for that pid.
        EXPECT_EQ(records[i].GetStartTimeMs(), channel::ProcessStartTimeMs(peers[i]->Pid()));
    }
    EXPECT_TRUE(recordsOf(L"AppSomethingElse").empty());

    // Taken before the kill, because the next lookup drops the record and its GUID could no longer
    // be read from the list.
    const Guid killed = records[1].GetGuid();
    peers[1]->Kill();
    // This lookup does the pruning, so it has to come before the check that the file is gone.
    EXPECT_EQ(portsOf(recordsOf(L"AppRegistryTest")), (std::vector<std::uint16_t>{peers[0]->Port(), peers[2]->Port()}));
    EXPECT_FALSE(QFile::exists(recordFile(killed)));
}

// Lookups answer from memory while the folder stays as it was; they must still see a server that
// starts, one that is killed with its record left behind, and a record removed by someone else.
// The folder is aged before each lookup that should fill the memory, so that a change in the
// same clock tick cannot hide behind an unchanged time.
TEST_F(PortRegistryTest, LookupsFromMemoryFollowEveryChangeOfTheRegistry)
{
    auto age = [] {
        // Access time first, then modification time, both an hour back. Any later change to the
        // folder moves its modification time by about 3600 seconds, far more than one clock tick.
        const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(portsDir()).constData(), old, 0), 0);
    };
    const QStringList arguments{QStringLiteral("serve"), QStringLiteral("--app"), QStringLiteral("AppCacheTest")};
    Peer first(arguments), second(arguments);
    ASSERT_TRUE(first.Start());
    age();
    EXPECT_EQ(portsOf(recordsOf(L"AppCacheTest")), std::vector<std::uint16_t>{first.Port()});
    // The call above read the aged folder and could fill the memory; this one finds the folder
    // unchanged and must give the same answer.
    EXPECT_EQ(portsOf(recordsOf(L"AppCacheTest")), std::vector<std::uint16_t>{first.Port()});

    // The new server's record changes the folder's time from an hour ago to now, which is what
    // makes the remembered list stale.
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(portsOf(recordsOf(L"AppCacheTest")), (std::vector<std::uint16_t>{first.Port(), second.Port()}));

    age();
    // Fills the memory with both servers and keeps their GUIDs, which are needed once the records
    // are gone.
    const std::vector<SocketPortConfigRecord> both = recordsOf(L"AppCacheTest");
    ASSERT_EQ(both.size(), 2u);
    // A kill does not touch the folder, so its time still matches the remembered one. The lookup
    // has to check the processes again even when it answers from memory.
    first.Kill();
    EXPECT_EQ(portsOf(recordsOf(L"AppCacheTest")), std::vector<std::uint16_t>{second.Port()});
    EXPECT_FALSE(QFile::exists(recordFile(both[0].GetGuid())));

    // Pruning the first record has just changed the folder, so it is aged again before the memory
    // is filled.
    age();
    EXPECT_EQ(portsOf(recordsOf(L"AppCacheTest")), std::vector<std::uint16_t>{second.Port()});
    // The second server is still running, so a liveness check would keep its record; only the
    // changed folder shows that the file was removed.
    ASSERT_TRUE(QFile::remove(recordFile(both[1].GetGuid())));
    EXPECT_TRUE(recordsOf(L"AppCacheTest").empty());
}

TEST_F(PortRegistryTest, RecordsOfProcessesThatNoLongerRunArePruned)
{
    // A process that ran and was reaped.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), QStringList());
    ASSERT_TRUE(ended.waitForStarted());
    // Read while QProcess still counts the program as running; after waitForFinished() it would
    // return 0.
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());

    // A process that ended but was not reaped yet: its pid still answers kill(pid, 0).
    int gate[2];
    // The pipe holds the child alive until the parent has read its start time; closing the
    // parent's write end lets it go.
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t zombie = ::fork();
    // The child closes its own copy of the write end, otherwise its read would never see end of
    // file. A read error such as an interrupted call is retried, and 0 at end of file ends the
    // loop. _exit keeps the child from running the exit handlers copied from the test process.
    if (zombie == 0) {
        char c;
        ::close(gate[1]);
        while (::read(gate[0], &c, 1) < 0) {
        }
        ::_exit(0);
    }
    ::close(gate[0]);
    // Read while the child is still blocked on the pipe. The value must be above 0, because 0 is
    // what the wait below takes to mean that the process has ended.
    const std::int64_t zombieStart = channel::ProcessStartTimeMs(zombie);
    ASSERT_GT(zombieStart, 0);
    ::close(gate[1]);
    // Waits until the child has really ended. It is not reaped before the end of the test, since
    // waitpid would free the pid and turn this case into the plain "ended process" one.
    ASSERT_TRUE(corvid::test::WaitFor([&] { return channel::ProcessStartTimeMs(zombie) == 0; }));

    const std::int64_t me = ::getpid();
    const std::int64_t myStart = channel::ProcessStartTimeMs(me);
    struct Case {
        const char* name;
        std::int64_t pid;
        std::int64_t start;
        bool lives;
    };
    // The reuse case has a live pid but a start time 5000 ms too early, so only the start time can
    // give it away. The unreaped case has the right pid and the right start time, so only its
    // ended state can.
    const std::vector<Case> cases = {
        {"this process", me, myStart, true},
        {"pid reused by a later process", me, myStart - 5000, false},
        {"ended process", endedPid, 1000, false},
        {"ended, not yet reaped", zombie, zombieStart, false},
    };
    // The pointers refer to elements of cases, which is const and outlives this list, so they stay
    // valid.
    std::vector<std::pair<const Case*, SocketPortConfigRecord>> written;
    std::uint16_t port = 20000;
    for (const Case& c : cases) {
        // Nothing listens on these ports, 20000 to 20003; liveness is judged by process, not by
        // connecting.
        SocketPortConfigRecord r(GuidUtils::NewGuid(), port++, L"AppPruneTest");
        r.SetProcessId(c.pid);
        r.SetStartTimeMs(c.start);
        ASSERT_TRUE(SocketPortConfig::AddRecord(r));
        written.emplace_back(&c, r);
    }
    // One lookup handles the four records together; the loop then checks that the returned list
    // and the files on disk agree for each.
    const std::vector<SocketPortConfigRecord> records = recordsOf(L"AppPruneTest");
    for (const auto& [c, r] : written) {
        SCOPED_TRACE(c->name);
        const bool listed = std::any_of(records.begin(), records.end(), [&](const auto& x) { return x.GetGuid() == r.GetGuid(); });
        EXPECT_EQ(listed, c->lives);
        EXPECT_EQ(QFile::exists(recordFile(r.GetGuid())), c->lives);
    }
    ::waitpid(zombie, nullptr, 0);
}

TEST_F(PortRegistryTest, ADamagedRecordIsSkippedWithAWarningAndLeftAlone)
{
    // Creates the folder for the files planted below and shows that damaged neighbours do not hide
    // a valid record.
    SocketPortConfigRecord good(GuidUtils::NewGuid(), 31000, L"AppDamageTest");
    ASSERT_TRUE(SocketPortConfig::AddRecord(good));
    struct Case {
        const char* file;
        QByteArray content;
        const char* why;
    };
    // Each entry fails at a different stage: parsing, object type, format number, fields.
    // newer.json has no fields either but is reported for its format, so the format is checked
    // first. The first text ends at the colon because the parser's own message follows.
    const std::vector<Case> cases = {
        {"not-json.json", "{\"format\":1,", "damaged port record not-json.json: "},
        {"array.json", "[1,2]", "damaged port record array.json: not a JSON object"},
        {"newer.json", "{\"format\":2}", "damaged port record newer.json: unknown record format"},
        {"no-port.json", "{\"format\":1,\"guid\":\"01234567-89AB-CDEF-0123-456789ABCDEF\",\"app\":\"AppDamageTest\",\"pid\":1,\"startTime\":1}",
         "damaged port record no-port.json: missing or invalid fields"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(corvid::test::WriteFile(portsDir() + QLatin1Char('/') + QLatin1String(c.file), c.content));
    }
    corvid::test::DebugWarningCapture warnings;
    EXPECT_EQ(portsOf(recordsOf(L"AppDamageTest")), std::vector<std::uint16_t>{31000});
    const std::vector<std::wstring> messages = warnings.Messages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Looks for a matching start among the messages, so neither their order nor the parser's
        // wording matters.
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::wstring& m) {
            return QString::fromStdWString(m).startsWith(QStringLiteral("Channel: skipped the ") + QLatin1String(c.why));
        }));
        // Unlike the record of an ended process, a damaged one stays on disk after the lookup.
        EXPECT_TRUE(QFile::exists(portsDir() + QLatin1Char('/') + QLatin1String(c.file)));
    }
}

// A record that cannot be written whole (a full runtime folder; here a file-size limit in a
// child) is reported with a warning and false, and the record it was to replace stays as it was.
TEST_F(PortRegistryTest, ARecordThatCannotBeWrittenIsReportedAndTheOldOneKept)
{
    SocketPortConfigRecord record(GuidUtils::NewGuid(), 31010, L"AppFullDiskTest");
    ASSERT_TRUE(SocketPortConfig::AddRecord(record));
    QFile f(recordFile(record.GetGuid()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw bytes are kept, so that even a partial overwrite that still parses would be noticed.
    const QByteArray before = f.readAll();
    f.close();

    // The limit of 16 applies in the child only, so this process can still write files. The child
    // sends its outcome back as text, because a failed expectation there would not reach this
    // test.
    const corvid::test::ChildResult child = corvid::test::RunInChild(
        [&] {
            corvid::test::DebugWarningCapture warnings;
            // The same GUID means the same file, while the port changes from 31010 to 31011, so
            // the port shows which version survived.
            SocketPortConfigRecord moved(record.GetGuid(), 31011, L"AppFullDiskTest");
            const bool added = SocketPortConfig::AddRecord(moved);
            std::string text = added ? "added" : "refused";
            for (const std::wstring& m : warnings.Messages())
                text += "\n" + QString::fromStdWString(m).toStdString();
            return text;
        },
        16);
    EXPECT_TRUE(child.exited);
    // Comparing the whole text also proves that there was exactly one warning.
    EXPECT_EQ(child.text, "refused\nChannel: cannot write the port record " + recordFile(record.GetGuid()).toStdString()
                              + ": File too large");
    // Opened again by name, so a different file moved into place under the same name would be
    // read, not the old one.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(portsOf(recordsOf(L"AppFullDiskTest")), std::vector<std::uint16_t>{31010});
    // Hidden files are counted too: a temporary file left by the failed write would make this 2.
    EXPECT_EQ(QDir(portsDir()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Records that are not regular files (a FIFO, links to one or to a good record, a folder) are
// skipped with a warning without being opened for reading on the way: a FIFO would block that
// open for good. The child ends itself after a bound instead of hanging the suite.
TEST_F(PortRegistryTest, RecordsThatAreNotRegularFilesAreSkippedWithoutBlocking)
{
    SocketPortConfigRecord good(GuidUtils::NewGuid(), 31020, L"AppPlantedTest");
    ASSERT_TRUE(SocketPortConfig::AddRecord(good));
    const QByteArray dir = QFile::encodeName(portsDir());
    // The names end in .json like real records, so the listing has to consider them. The FIFO has
    // no writer, which is why a plain open for reading would wait.
    ASSERT_EQ(::mkfifo((dir + "/fifo.json").constData(), 0600), 0);
    ASSERT_EQ(::symlink((dir + "/fifo.json").constData(), (dir + "/link-to-fifo.json").constData()), 0);
    // The target is a valid record, so following this link would list port 31020 twice.
    ASSERT_EQ(::symlink(QFile::encodeName(recordFile(good.GetGuid())).constData(), (dir + "/link-to-good.json").constData()), 0);
    ASSERT_EQ(::mkdir((dir + "/folder.json").constData(), 0700), 0);

    const corvid::test::ChildResult child = corvid::test::RunInChild([] {
        ::alarm(20);
        corvid::test::DebugWarningCapture warnings;
        std::vector<SocketPortConfigRecord> records;
        std::string text = SocketPortConfig::GetAppRecords(L"AppPlantedTest", records) ? "listed" : "failed";
        for (const auto& r : records)
            text += " " + std::to_string(r.GetPort());
        for (const std::wstring& m : warnings.Messages())
            text += "\n" + QString::fromStdWString(m).toStdString();
        return text;
    });
    // If the alarm fires, its signal kills the child, which then has not exited normally.
    EXPECT_TRUE(child.exited) << "the listing blocked";
    // The exact text fixes the order of the warnings, which is by file name. The links form no
    // loop: the message is the system's text for ELOOP, which open() also gives for a link it was
    // told not to follow.
    EXPECT_EQ(child.text, "listed 31020"
                          "\nChannel: skipped the damaged port record fifo.json: not a regular file"
                          "\nChannel: skipped the damaged port record folder.json: not a regular file"
                          "\nChannel: skipped the damaged port record link-to-fifo.json: Too many levels of symbolic links"
                          "\nChannel: skipped the damaged port record link-to-good.json: Too many levels of symbolic links");
}

// A registry folder that cannot be listed (here: no descriptor left) is an error with a warning,
// not an empty registry that would make a caller start a second server.
TEST_F(PortRegistryTest, ARegistryThatCannotBeListedIsAnError)
{
    SocketPortConfigRecord record(GuidUtils::NewGuid(), 31030, L"AppNoFdTest");
    ASSERT_TRUE(SocketPortConfig::AddRecord(record));
    const corvid::test::ChildResult child = corvid::test::RunInChild([] {
        // Opens descriptors until none is left and keeps them open. This is done in the child so
        // that the test process keeps its own; they go away when the child exits.
        for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
        }
        corvid::test::DebugWarningCapture warnings;
        std::vector<SocketPortConfigRecord> records;
        std::string text = SocketPortConfig::GetAppRecords(L"AppNoFdTest", records) ? "listed" : "failed";
        for (const std::wstring& m : warnings.Messages())
            text += "\n" + QString::fromStdWString(m).toStdString();
        return text;
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.text, "failed\nChannel: cannot read the port registry " + portsDir().toStdString() + ": Too many open files");
    // Back in this process the record is still listed, so the failed lookup did not prune it.
    EXPECT_EQ(portsOf(recordsOf(L"AppNoFdTest")), std::vector<std::uint16_t>{31030});
}

TEST_F(PortRegistryTest, TheServerRecordFollowsListenTheApplicationNameAndStop)
{
    // One instance serves the whole process, so this test stops it and puts its name back before
    // it ends.
    ProcessServer* server = ProcessServer::GetInstance();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->GetApplicationName(), L"AppCorvid");
    // Port 0 lets the system choose a free port, so the record is compared with GetPort() and not
    // with a fixed number.
    ASSERT_TRUE(server->Listen(0, 1));
    std::vector<SocketPortConfigRecord> records = recordsOf(L"AppCorvid");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].GetGuid(), server->GetServerGuid());
    EXPECT_EQ(records[0].GetPort(), server->GetPort());
    EXPECT_EQ(records[0].GetProcessId(), ::getpid());
    // Owner-only access, for the record file and for the folder around it.
    EXPECT_EQ(modeOf(recordFile(server->GetServerGuid())), 0600u);
    EXPECT_EQ(modeOf(portsDir()), 0700u);

    // The server keeps listening, so its record must move to the new name with the same port: gone
    // from the old name, present once under the new one.
    server->SetApplicationName(L"AppComponentEditor");
    EXPECT_TRUE(recordsOf(L"AppCorvid").empty());
    EXPECT_EQ(portsOf(recordsOf(L"AppComponentEditor")), std::vector<std::uint16_t>{server->GetPort()});

    server->Stop();
    // This process is still alive, so the lookup has no reason to prune the record; if it is gone,
    // Stop() removed it.
    EXPECT_TRUE(recordsOf(L"AppComponentEditor").empty());
    EXPECT_FALSE(QFile::exists(recordFile(server->GetServerGuid())));
    server->SetApplicationName(L"AppCorvid");
}

TEST_F(PortRegistryTest, AJournalReplayRecordStandsForThisProcess)
{
    const Guid guid = GuidUtils::NewGuid();
    SocketPortConfigRecord given(guid, 32123, L"AppCorvid");
    given.SetProcessId(1); // whatever the caller left there
    // The GUID and port stay as given while the pid is replaced by this process's. The start time
    // has to match this process too, or the lookup below would prune the record.
    ASSERT_TRUE(SocketPortConfig::CreateJournalReplayEnvironment(given));
    const std::vector<SocketPortConfigRecord> records = recordsOf(L"AppCorvid");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].GetGuid(), guid);
    EXPECT_EQ(records[0].GetPort(), 32123);
    EXPECT_EQ(records[0].GetProcessId(), ::getpid());
}

TEST_F(PortRegistryTest, ARefusedRuntimeFolderMakesTheRegistryAndTheServerFail)
{
    const QByteArray saved = qgetenv("CORVID_RUNTIME_DIR");
    // With mode 755 the group and others can enter and read the folder, which is enough for it to
    // be refused.
    const QString open = corvid::test::TempDir(QStringLiteral("open-folder"));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    qputenv("CORVID_RUNTIME_DIR", QFile::encodeName(open));
    corvid::test::DebugWarningCapture warnings;
    std::vector<SocketPortConfigRecord> records;
    // Both results are stored and checked only after the variable is restored, so that no
    // assertion can leave the test with the refused folder still set for later tests.
    const bool read = SocketPortConfig::GetAppRecords(L"AppCorvid", records);
    const bool listened = ProcessServer::GetInstance()->Listen(0, 1);
    qputenv("CORVID_RUNTIME_DIR", saved);
    EXPECT_FALSE(read);
    EXPECT_FALSE(listened);
    // One warning for each failed call, in call order: the lookup first, then Listen(). The test
    // stops on another count because both entries are indexed below.
    ASSERT_EQ(warnings.Messages().size(), 2u);
    EXPECT_EQ(QString::fromStdWString(warnings.Messages()[0]),
              QStringLiteral("Channel: cannot read the port registry: %1 is open to other users (mode 755); refusing it").arg(open));
    EXPECT_TRUE(QString::fromStdWString(warnings.Messages()[1]).startsWith(QStringLiteral("Channel: cannot listen: no runtime folder for the channel: ")));
}
