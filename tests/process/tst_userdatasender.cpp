#include "StandInEditor.h"
#include "TestSupport.h"

#include "CvUserDataSharedContentSender.h"

#include "cv/CvCloudTextureLibService.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/IUserInformationService.h"
#include "qolt/LogManager.h"
#include "qolt/ProcessServer.h"
#include "qolt/StringUtil.h"
#include "zeb/ZebClientUtil.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using corvid::test::DebugWarningCapture;
using corvid::test::WaitFor;
using cv::UserDataSharedContentSender;

namespace {

const char* const kGlobalId = "gid-7f3a";
const char* const kAccount = "张工 account";
// Distinctive text, so that a hit in the log files means that the token itself was written there.
const std::wstring kToken = L"cloud-token-DO-NOT-LOG-4711";

// Gives each test a signed-in user, library access and a reset usage client, and takes the user
// and the access away afterwards. The services outlive a single test, so anything left in them
// would reach the next one.
class UserDataSenderTest : public corvid::test::HostTest {
protected:
    void SetUp() override
    {
        qolt::IUserInformationService::Get()->SetSignedInUser(kGlobalId, kAccount);
        cv::CvCloudTextureLibService::Get()->SetAccess(kToken, L"lib-12", L"prod-corvid");
        zeb::ZebClientUtil::Reset();
        // Earlier tests of the same run may have written to this log; NewLogText skips as much as
        // was there at this point.
        m_logStart = HostLog().size();
    }

    void TearDown() override
    {
        corvid::test::HostTest::TearDown();
        qolt::IUserInformationService::Get()->SignOut();
        cv::CvCloudTextureLibService::Get()->Clear();
        // One test registers this process as AppComponentEditor. If the name stayed, its record
        // would count as an editor in later tests, which wait for an exact number of them.
        qolt::ProcessServer::GetInstance()->SetApplicationName(L"AppCorvid");
    }

    static QString LogsFolder() { return QString::fromStdWString(qolt::LogManager::Get()->GetLogsFolder()); }

    static QByteArray HostLog()
    {
        // A log that does not exist yet reads as empty, which makes m_logStart 0 and all later
        // text new.
        QFile f(LogsFolder() + QStringLiteral("/corvid.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // What this test added to the host's log.
    QString NewLogText() const { return QString::fromUtf8(HostLog().mid(m_logStart)); }

    // A message sent after the call under test: once it has arrived, anything the call sent to
    // the same editor has arrived before it.
    static void SendMarker(std::uint16_t port)
    {
        // Arrives as function type 4 and operation 19, while the user data come as 3 and 13, so
        // the recordings tell the two apart.
        qolt::CommunicationProtocolUtils::SendIpcMessage(port, qolt::FunctionType::FamilyEditorApp,
                                                         qolt::OperationType::BackGroundRunStrategy, nullptr);
    }

    static std::string DeviceNumber() { return qolt::IUserInformationService::Get()->GetDeviceNumber(); }

    // Counted in bytes and therefore applied before decoding: the account name has characters of
    // several bytes each, so the same offset into decoded text could land elsewhere.
    int m_logStart = 0;
};

using Ops = std::vector<std::pair<int, int>>;

} // namespace

TEST_F(UserDataSenderTest, UserDataGoToTheFirstRecordOnly)
{
    // The editors are started one by one, each awaited, so that the order of the records is known:
    // first at index 0, second at index 1.
    const QString first = RunStandIn(QStringLiteral("first editor"));
    ASSERT_TRUE(WaitFor([] { return corvid::test::Records(L"AppComponentEditor").size() == 1; }));
    const QString second = RunStandIn(QStringLiteral("second editor"));
    ASSERT_TRUE(WaitFor([] { return corvid::test::Records(L"AppComponentEditor").size() == 2; }));
    const auto records = corvid::test::Records(L"AppComponentEditor");

    EXPECT_TRUE(UserDataSharedContentSender::SendUserDataToFamilyProcess());
    ASSERT_TRUE(WaitFor([&] { return !corvid::test::ReadReceived(first).empty(); }));
    // Silence from the second editor could also mean a late message. The marker gives the wait a
    // definite end.
    SendMarker(records.at(1).GetPort());
    ASSERT_TRUE(WaitFor([&] { return !corvid::test::ReadReceived(second).empty(); }));

    const std::vector<corvid::test::Received> got = corvid::test::ReadReceived(first);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].functionType, 3);
    EXPECT_EQ(got[0].operation, 13);
    EXPECT_EQ(got[0].contentClass, QStringLiteral("qolt::UserDataSharedContent"));
    const QJsonObject& f = got[0].fields;
    EXPECT_EQ(f.value(QStringLiteral("globalId")).toString(), QString::fromUtf8(kGlobalId));
    EXPECT_EQ(f.value(QStringLiteral("userId")).toString(), QString::fromUtf8(kAccount));
    EXPECT_EQ(f.value(QStringLiteral("deviceId")).toString(), QString::fromStdString(DeviceNumber()));
    EXPECT_EQ(f.value(QStringLiteral("token")).toString(), QString::fromStdWString(kToken));
    EXPECT_EQ(f.value(QStringLiteral("libId")).toString(), QStringLiteral("lib-12"));
    EXPECT_EQ(f.value(QStringLiteral("productCode")).toString(), QStringLiteral("prod-corvid"));
    EXPECT_EQ(corvid::test::ReceivedOperations(second), (Ops{{4, 19}}));

    const QString log = NewLogText();
    // The line break is part of the search text, so a value with anything appended does not match.
    EXPECT_TRUE(log.contains(QStringLiteral("[6] SendData[g]: ") + QString::fromUtf8(kGlobalId) + QLatin1Char('\n'))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[6] SendData[m]: ") + QString::fromUtf8(kAccount) + QLatin1Char('\n')));
    EXPECT_TRUE(log.contains(QStringLiteral("[6] SendData[d]: ") + QString::fromStdString(DeviceNumber()) + QLatin1Char('\n')));
    // The library access stays out of every log of this process.
    QDirIterator it(LogsFolder(), QDir::Files, QDirIterator::Subdirectories);
    // Searches whole files, not just the part added by this test, and looks for the token as UTF-8
    // bytes.
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(QString::fromStdWString(kToken).toUtf8())) << file.fileName().toStdString();
    }
}

TEST_F(UserDataSenderTest, OwnRecordFirstFeedsTheLocalUsageClient)
{
    // This process is the family editor: its record, older than any other, comes first.
    qolt::ProcessServer::GetInstance()->SetApplicationName(L"AppComponentEditor");
    const QString other = RunStandIn(QStringLiteral("other editor"));
    ASSERT_TRUE(WaitFor([] { return corvid::test::Records(L"AppComponentEditor").size() == 2; }));
    const auto records = corvid::test::Records(L"AppComponentEditor");
    // The rest relies on this order: the data stay local because the front record is this
    // process's own.
    ASSERT_EQ(records.front().GetPort(), OwnPort());

    EXPECT_TRUE(UserDataSharedContentSender::SendUserDataToFamilyProcess());
    EXPECT_EQ(zeb::ZebClientUtil::GetGlobalId(), kGlobalId);
    EXPECT_EQ(zeb::ZebClientUtil::GetUserAccount(), qolt::StringUtil::ToWString(kAccount));
    EXPECT_EQ(zeb::ZebClientUtil::GetDeviceNum(), qolt::StringUtil::ToWString(DeviceNumber()));
    EXPECT_EQ(zeb::ZebClientUtil::GetCloudTextureLibToken(), kToken);
    EXPECT_EQ(zeb::ZebClientUtil::GetCloudTextureLibId(), L"lib-12");
    EXPECT_EQ(zeb::ZebClientUtil::GetCloudTextureLibProductCode(), L"prod-corvid");

    SendMarker(records.at(1).GetPort());
    ASSERT_TRUE(WaitFor([&] { return !corvid::test::ReadReceived(other).empty(); }));
    EXPECT_EQ(corvid::test::ReceivedOperations(other), (Ops{{4, 19}}));
    // The local route leaves none of the SendData lines that sending to another editor writes.
    EXPECT_FALSE(NewLogText().contains(QStringLiteral("SendData"))) << NewLogText().toStdString();
}

TEST_F(UserDataSenderTest, WithoutEditorOneIsStartedMinimisedAndGetsNothing)
{
    const QString dir = EditorFolder(QStringLiteral("started editor"));
    EXPECT_TRUE(UserDataSharedContentSender::SendUserDataToFamilyProcess());
    corvid::test::Invocation invocation;
    // Read without a wait: the started program must have recorded its arguments by the time the
    // call returns.
    ASSERT_TRUE(corvid::test::ReadInvocation(dir, invocation));
    // The blank before -ForceSingleton belongs to the argument and has to survive the start.
    EXPECT_EQ(invocation.args, (QStringList{QStringLiteral("-minimize"), QStringLiteral(" -ForceSingleton")}));

    ASSERT_TRUE(WaitFor([] { return !corvid::test::Records(L"AppComponentEditor").empty(); }));
    SendMarker(corvid::test::Records(L"AppComponentEditor").front().GetPort());
    ASSERT_TRUE(WaitFor([&] { return !corvid::test::ReadReceived(dir).empty(); }));
    EXPECT_EQ(corvid::test::ReceivedOperations(dir), (Ops{{4, 19}}));
    EXPECT_FALSE(NewLogText().contains(QStringLiteral("SendData")));
}

TEST_F(UserDataSenderTest, FailedStartIsTheAnswer)
{
    corvid::test::MessageBoxCapture boxes;
    // A folder without an editor makes the start fail, which must come back as false together with
    // exactly one message box.
    qputenv("CORVID_FAMILY_EDITOR_DIR", corvid::test::TempDir(QStringLiteral("nothing to start")).toLocal8Bit());
    EXPECT_FALSE(UserDataSharedContentSender::SendUserDataToFamilyProcess());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes().front().text, L"构件编辑器启动失败！");
}

TEST_F(UserDataSenderTest, NoProcessServerSendsNothing)
{
    const QString dir = RunStandIn(QStringLiteral("editor"));
    ASSERT_TRUE(WaitFor([] { return !corvid::test::Records(L"AppComponentEditor").empty(); }));
    DebugWarningCapture warnings;
    // An editor is running, so a recipient exists and only the unavailable server holds the data
    // back. The result is kept and the server made available again before the first check, so the
    // rest of the test runs normally.
    qolt::ProcessServer::SetAvailableForTest(false);
    const bool result = UserDataSharedContentSender::SendUserDataToFamilyProcess();
    qolt::ProcessServer::SetAvailableForTest(true);
    // A missing server does not count as a failure: the call answers true and leaves a warning.
    EXPECT_TRUE(result);
    EXPECT_TRUE(warnings.Contains(L"pProcessServer为空"));

    SendMarker(corvid::test::Records(L"AppComponentEditor").front().GetPort());
    ASSERT_TRUE(WaitFor([&] { return !corvid::test::ReadReceived(dir).empty(); }));
    EXPECT_EQ(corvid::test::ReceivedOperations(dir), (Ops{{4, 19}}));
}
