/*
 * Checks three process-wide services for what they hand back after being set, cleared or reset,
 * and checks which of the values passed to ZebClientUtil reach the usage log. Because their state
 * outlives a single test, each test signs out, resets or clears before it ends. The log is read
 * back as plain text, so the tests see exactly what was written to disk.
 */
#include "TestSupport.h"

#include "cv/CvCloudTextureLibService.h"
#include "qolt/IUserInformationService.h"
#include "qolt/LogManager.h"
#include "zeb/ZebClientUtil.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// A log that cannot be opened gives an empty string, so a missing file shows up as zero lines in
// the count below.
QString UsageLog()
{
    QFile f(QString::fromStdWString(qolt::LogManager::Get()->GetLogsFolder()) + QStringLiteral("/usage.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(UserInformationService, DeviceNumberIsStableAndHidesTheMachineIdentity)
{
    qolt::IUserInformationService* pService = qolt::IUserInformationService::Get();
    const std::string device = pService->GetDeviceNumber();
    QFile machineId(QStringLiteral("/etc/machine-id"));
    if (!machineId.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no machine identity here";
    const QByteArray id = machineId.readAll().trimmed();
    ASSERT_EQ(device.size(), 36u) << device;
    EXPECT_EQ(device, pService->GetDeviceNumber());
    // Dashes and letter case are evened out first, so a machine id that was merely reformatted is
    // still recognised by its first eight digits.
    QByteArray plain = QByteArray::fromStdString(device).toLower();
    plain.replace('-', "");
    EXPECT_FALSE(id.toLower().contains(plain.left(8))) << "the device number shows the machine id";

    EXPECT_EQ(pService->GetGlobalId(), "");
    pService->SetSignedInUser("g-1", "李四");
    EXPECT_EQ(pService->GetGlobalId(), "g-1");
    EXPECT_EQ(pService->GetUserAccount(), "李四");
    pService->SignOut();
    EXPECT_EQ(pService->GetUserAccount(), "");
    EXPECT_EQ(pService->GetDeviceNumber(), device);
}

TEST(ZebClientUtil, UsageRecordsStayLocalOneLineEachWithoutTheToken)
{
    zeb::ZebClientUtil::Reset();
    zeb::ZebClientUtil::SetUserAccount(L"张三");
    zeb::ZebClientUtil::SetCloudTextureLibToken(L"tok-secret-99");
    // std::map iterates in key order, which is why the expected line lists blob, count, flag. The
    // vector is written as the placeholder <value>.
    const std::map<std::wstring, qolt::Any> values{{L"count", 3}, {L"flag", true}, {L"blob", std::vector<int>{1, 2}}};
    ASSERT_TRUE(zeb::ZebClientUtil::InsertAnotherActionAndLog(L"cvLogGeneralCivilConstructionCompositeCmd", L"noGroup", true,
                                                              {{L"note", L"two\nlines"}}, values));
    ASSERT_TRUE(zeb::ZebClientUtil::InsertAnotherActionAndLog(L"cvLogGeneralDistinctiveCompositeCmd", L"noGroup", false, {}, {}));

    const QStringList lines = UsageLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An unchanged line break in the note would make three lines out of two records; it is written
    // as a blank instead.
    ASSERT_EQ(lines.size(), 2) << UsageLog().toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(
        "action=cvLogGeneralCivilConstructionCompositeCmd group=noGroup immediately=true account=张三 texts={note=two lines} "
        "values={blob=<value>; count=3; flag=true}")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("action=cvLogGeneralDistinctiveCompositeCmd group=noGroup immediately=false account=张三 texts={} values={}")));
    EXPECT_FALSE(UsageLog().contains(QStringLiteral("tok-secret-99")));
    EXPECT_EQ(zeb::ZebClientUtil::GetCloudTextureLibToken(), L"tok-secret-99");

    // Without the log manager the insert must return false. The switch goes back on at once, since
    // later code asks for the log folder again.
    qolt::LogManager::SetAvailableForTest(false);
    EXPECT_FALSE(zeb::ZebClientUtil::InsertAnotherActionAndLog(L"x", L"noGroup", true, {}, {}));
    qolt::LogManager::SetAvailableForTest(true);
    zeb::ZebClientUtil::Reset();
}

TEST(CvCloudTextureLibService, HoldsTheAccessUntilCleared)
{
    cv::CvCloudTextureLibService* pService = cv::CvCloudTextureLibService::Get();
    EXPECT_EQ(pService->GetToken(), L"");
    pService->SetAccess(L"t", L"lib", L"code");
    EXPECT_EQ(pService->GetToken(), L"t");
    EXPECT_EQ(pService->GetLibId(), L"lib");
    EXPECT_EQ(pService->GetProductCode(), L"code");
    pService->Clear();
    EXPECT_EQ(pService->GetLibId(), L"");
}
