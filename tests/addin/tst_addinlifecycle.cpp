/*
 * Follows the in-place edit add-in library through loading, initialising, uninitialising and
 * unloading inside the test process, and checks after each step what it has left in the
 * process-wide qolt objects. Its commands live from loading to unloading, while the listening
 * server, the port record and its own event handlers live between the two entry calls. The tests
 * share those qolt objects, so each takes out again what it put in itself. The last test runs the
 * host program as a separate process and reads the result from its output.
 */
#include "TestSupport.h"

#include "qolt/CommandParameters.h"
#include "qolt/ICommand.h"
#include "qolt/ICommandManager.h"
#include "qolt/ProcessServer.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/UiEditModeUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

QString AddinPath()
{
    return corvid::test::BinDir() + QStringLiteral("/addins/libCvUiInplaceEdit.so");
}

// The add-in loaded the way the host loads it.
class LoadedAddin {
public:
    // RTLD_NOW resolves undefined symbols before returning, so a library that lacks one gives a
    // null handle here. RTLD_LOCAL keeps its names out of the global scope; the tests reach them
    // by dlsym on this handle.
    LoadedAddin() { m_handle = ::dlopen(QFile::encodeName(AddinPath()).constData(), RTLD_NOW | RTLD_LOCAL); }
    ~LoadedAddin() { Close(); }
    void Close()
    {
        if (m_handle)
            ::dlclose(m_handle);
        // Clearing the handle lets a test close early and the destructor run Close again without a
        // second dlclose.
        m_handle = nullptr;
    }
    // F must match the exported function's real signature, since the cast checks nothing; a name
    // that is absent gives null.
    template <typename F>
    F Entry(const char* name) const { return reinterpret_cast<F>(::dlsym(m_handle, name)); }
    void* Handle() const { return m_handle; }

private:
    void* m_handle = nullptr;
};

std::vector<qolt::SocketPortConfigRecord> HostRecords()
{
    std::vector<qolt::SocketPortConfigRecord> records;
    qolt::SocketPortConfig::GetAppRecords(L"AppCorvid", records);
    return records;
}

} // namespace

TEST(AddinLibrary, ExportsThreePlainEntryPoints)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), AddinPath()});
    ASSERT_TRUE(nm.waitForFinished(30000));
    const QString symbols = QString::fromUtf8(nm.readAllStandardOutput());
    // nm marks a global function with T. The blank before it and the $ at the line's end demand
    // the bare name, so a C++-mangled _Z15InitializeAddinv would not match, and dlsym by the plain
    // name would not find it either.
    for (const char* name : {"InitializeAddin", "UnInitializeAddin", "OnMouseMoveEvent"})
        EXPECT_TRUE(symbols.contains(QRegularExpression(QStringLiteral(" T %1$").arg(QLatin1String(name)),
                                                        QRegularExpression::MultilineOption)))
            << name;
}

TEST(AddinLibrary, InitializeListensAndUninitializeStopsAndUnregisters)
{
    LoadedAddin addin;
    ASSERT_NE(addin.Handle(), nullptr) << ::dlerror();
    auto init = addin.Entry<bool (*)()>("InitializeAddin");
    auto uninit = addin.Entry<void (*)()>("UnInitializeAddin");
    auto mouse = addin.Entry<void (*)()>("OnMouseMoveEvent");
    ASSERT_TRUE(init && uninit && mouse);

    // The test registers both behaviours itself under one mode name, so only the module tells them
    // apart: uninit() must remove the first and leave the second.
    qolt::UiEditModeUtils::RegisterUiEditModeBehavior(L"TqUiInplaceEdit", L"InplaceEdit", [](bool) {});
    qolt::UiEditModeUtils::RegisterUiEditModeBehavior(L"OtherModule", L"InplaceEdit", [](bool) {});

    ASSERT_TRUE(init());
    auto* server = qolt::ProcessServer::GetInstance();
    EXPECT_TRUE(server->IsListening());
    EXPECT_NE(server->GetPort(), 0);
    auto records = HostRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].GetPort(), server->GetPort());
    EXPECT_EQ(records[0].GetGuid(), server->GetServerGuid());

    mouse();

    uninit();
    EXPECT_FALSE(server->IsListening());
    EXPECT_TRUE(HostRecords().empty());
    EXPECT_TRUE(qolt::UiEditModeUtils::GetEditModes(L"TqUiInplaceEdit").empty());
    EXPECT_EQ(qolt::UiEditModeUtils::GetEditModes(L"OtherModule").size(), 1u);
    qolt::UiEditModeUtils::UnregisterUiEditModeBehaviorInModule(L"OtherModule");
}

TEST(AddinLibrary, WithoutProcessServerInitializeFailsAndUninitializeStillUnregisters)
{
    LoadedAddin addin;
    ASSERT_NE(addin.Handle(), nullptr) << ::dlerror();
    // The switch is static and outlasts the test. Between here and the restoring call stand only
    // EXPECT checks, which do not return on failure, so the server is made available again either
    // way.
    qolt::ProcessServer::SetAvailableForTest(false);
    qolt::UiEditModeUtils::RegisterUiEditModeBehavior(L"TqUiInplaceEdit", L"InplaceEdit", [](bool) {});

    EXPECT_FALSE(addin.Entry<bool (*)()>("InitializeAddin")());
    EXPECT_TRUE(HostRecords().empty());
    addin.Entry<void (*)()>("UnInitializeAddin")();
    EXPECT_TRUE(qolt::UiEditModeUtils::GetEditModes(L"TqUiInplaceEdit").empty());
    qolt::ProcessServer::SetAvailableForTest(true);
}

TEST(AddinLibrary, UnloadRemovesEveryCommandItRegistered)
{
    auto* manager = qolt::ICommandManager::Get();
    // Declared outside the inner scope, because the end of that scope unloads the library and the
    // ids are needed to ask for each command afterwards.
    std::vector<std::wstring> registered;
    {
        LoadedAddin addin;
        ASSERT_NE(addin.Handle(), nullptr) << ::dlerror();
        // InitializeAddin has not been called: the commands must be there from loading alone.
        registered = manager->GetCommandIds(L"TqUiInplaceEdit");
        ASSERT_FALSE(registered.empty());
        for (const auto& id : registered)
            EXPECT_NE(manager->GetCommand(id), nullptr);
    }
    for (const auto& id : registered)
        EXPECT_EQ(manager->GetCommand(id), nullptr) << QString::fromStdWString(id).toStdString();
    EXPECT_TRUE(manager->GetCommandIds(L"TqUiInplaceEdit").empty());
}

namespace {

class ForeignHandler : public qolt::IProcessServerEventHandle {
public:
    void On(qolt::OperationType, qolt::OwnerPtr<qolt::NdbObject>) override {}
};

} // namespace

// The handlers' code goes with the library: unloading releases them first, so a second load
// destroys nothing through code that is gone (a fault AddressSanitizer reports). A handler of
// someone else stays.
TEST(AddinLibrary, UnloadReleasesItsOwnHandlersSoThatLoadingAgainRunsClean)
{
    auto* server = qolt::ProcessServer::GetInstance();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LoadedAddin addin;
        ASSERT_NE(addin.Handle(), nullptr) << ::dlerror();
        ASSERT_TRUE(addin.Entry<bool (*)()>("InitializeAddin")());
        EXPECT_NE(server->GetEventHandle(2), nullptr);
        EXPECT_NE(server->GetEventHandle(3), nullptr);
        // In the second round a handler whose code lives in the test program takes the place under
        // 3. UnInitializeAddin must then clear 2 and leave 3, so 3 is expected null in round 0 and
        // set in round 1.
        if (round == 1)
            server->RegisterProcessServerEventHandle(3, qolt::OwnerPtr<qolt::IProcessServerEventHandle>(new ForeignHandler));
        addin.Entry<void (*)()>("UnInitializeAddin")();
        EXPECT_EQ(server->GetEventHandle(2), nullptr);
        EXPECT_EQ(server->GetEventHandle(3) != nullptr, round == 1);
        addin.Close();
    }
    // Drops the foreign handler left by the second round, so later tests start without it.
    server->UnregisterAllEventHandles();
}

// No key to listen with: the user hears it once, with the reason, and each command that needs
// the channel says why it does not run instead of starting an editor nobody can reach.
TEST(AddinLibrary, AFailedInitialisationIsToldOnceAndTheChannelCommandsSayWhyTheyDoNotRun)
{
    const QByteArray runtime = qgetenv("CORVID_RUNTIME_DIR");
    const QString broken = corvid::test::TempDir(QStringLiteral("broken-key"));
    ASSERT_TRUE(QFile::setPermissions(broken, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    {
        ASSERT_TRUE(corvid::test::WriteFile(broken + QStringLiteral("/channel.key"), "short",
                                            QFile::ReadOwner | QFile::WriteOwner));
    }
    qputenv("CORVID_RUNTIME_DIR", QFile::encodeName(broken));
    // Declared before the add-in, so it is destroyed after it: unloading still sees the broken
    // folder, and an ASSERT that returns early restores the variable too.
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("CORVID_RUNTIME_DIR", value); }
    } restore{runtime};

    corvid::test::MessageBoxCapture boxes;
    LoadedAddin addin;
    ASSERT_NE(addin.Handle(), nullptr) << ::dlerror();
    EXPECT_FALSE(addin.Entry<bool (*)()>("InitializeAddin")());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const QString told = QString::fromStdWString(boxes.Boxes()[0].text);
    EXPECT_TRUE(told.startsWith(QStringLiteral("族编辑通道初始化失败"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("channel.key"))) << told.toStdString();

    auto* manager = qolt::ICommandManager::Get();
    for (const wchar_t* id : {L"cvEditFamilyCrossProcess", L"cvNewFamilyProcess", L"cvOpenFamilyProcess"}) {
        SCOPED_TRACE(QString::fromWCharArray(id).toStdString());
        qolt::ICommand* command = manager->GetCommand(id);
        ASSERT_NE(command, nullptr);
        // Counting from before each command shows that it raises exactly one box of its own: 1 to
        // 2 for the first, 2 to 3 for the next.
        const std::size_t before = boxes.Boxes().size();
        EXPECT_EQ(command->ExecuteCommand(qolt::CommandParameters()), nullptr);
        ASSERT_EQ(boxes.Boxes().size(), before + 1);
        const QString why = QString::fromStdWString(boxes.Boxes().back().text);
        EXPECT_TRUE(why.startsWith(QStringLiteral("族编辑通道不可用，命令不能运行"))) << why.toStdString();
        EXPECT_TRUE(why.contains(QStringLiteral("channel.key"))) << why.toStdString();
    }
    addin.Entry<void (*)()>("UnInitializeAddin")();
}

TEST(HostApplication, LoadsListsAndUnloadsTheAddin)
{
    QProcess host;
    host.start(corvid::test::BinDir() + QStringLiteral("/corvid"), {QStringLiteral("--list-commands")});
    ASSERT_TRUE(host.waitForFinished(60000));
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    EXPECT_EQ(host.exitCode(), 0) << out.toStdString() << host.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("addin libCvUiInplaceEdit.so initialized=1"))) << out.toStdString();
    const int unloaded = out.indexOf(QStringLiteral("unloaded"));
    ASSERT_GE(unloaded, 0) << out.toStdString();
    EXPECT_FALSE(out.mid(unloaded).contains(QStringLiteral("command TqUiInplaceEdit"))) << out.toStdString();
}
