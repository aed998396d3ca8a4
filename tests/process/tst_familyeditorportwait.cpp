#include "TestSupport.h"

#include "FamilyEditorPortWait.h"

#include "qolt/Guid.h"
#include "qolt/SocketPortConfig.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using corvid::test::MessageBoxCapture;

namespace {

const std::wstring kEditor = L"AppComponentEditor";

// Records of this process stand in for a family editor that registers at a chosen moment.
class FamilyEditorPortWaitTest : public ::testing::Test {
protected:
    void SetUp() override { cv::FamilyEditorPortWaitTiming::SetForTest(kIntervalMs, 30); }
    void TearDown() override
    {
        for (const qolt::Guid& g : m_added)
            qolt::SocketPortConfig::RemoveRecord(g);
        cv::FamilyEditorPortWaitTiming::Reset();
    }

    void Register(std::uint16_t port, const std::wstring& appName = kEditor)
    {
        // Records of one process are ordered by the millisecond of their registration: the next
        // record must not be written in the millisecond this one was (however long writing took).
        const qolt::Guid guid = qolt::GuidUtils::NewGuid();
        ASSERT_TRUE(qolt::SocketPortConfig::AddRecord(qolt::SocketPortConfigRecord(guid, port, appName)));
        m_added.push_back(guid);
        const qint64 written = QDateTime::currentMSecsSinceEpoch();
        corvid::test::WaitFor([written] { return QDateTime::currentMSecsSinceEpoch() > written; });
    }

    static constexpr int kIntervalMs = 40;
    std::vector<qolt::Guid> m_added;
};

} // namespace

TEST(FamilyEditorPortWaitTiming, ProductTimingIsOneSecondThirtyTimes)
{
    cv::FamilyEditorPortWaitTiming::Reset();
    EXPECT_EQ(cv::FamilyEditorPortWaitTiming::IntervalMs(), 1000);
    EXPECT_EQ(cv::FamilyEditorPortWaitTiming::LookupCount(), 30);
}

TEST_F(FamilyEditorPortWaitTest, RecordFoundAtTheLookupItAppearsBy)
{
    struct Row {
        const char* name;
        int registerBeforeLookup;   // 0: before the wait starts; -1: never
        int expectedLookups;
        bool expectFound;
    };
    const Row rows[] = {
        {"registered before the wait: found by the first lookup", 0, 1, true},
        {"registered at the third lookup", 3, 3, true},
        {"first found by the thirtieth lookup", 30, 30, true},
        {"not even by the thirtieth", -1, 30, false},
    };
    for (const Row& r : rows) {
        TearDown();
        SetUp();
        MessageBoxCapture boxes;
        if (r.registerBeforeLookup == 0)
            Register(5101);
        int lookups = 0;
        std::vector<std::uint16_t> ports;
        QElapsedTimer clock;
        clock.start();
        const bool found = cv::WaitForFamilyEditorPort(
            [&] {
                if (++lookups == r.registerBeforeLookup)
                    Register(5101);
                return kEditor;
            },
            [&](std::uint16_t port) { ports.push_back(port); });
        const qint64 elapsed = clock.elapsed();

        EXPECT_EQ(found, r.expectFound) << r.name;
        EXPECT_EQ(lookups, r.expectedLookups) << r.name;
        EXPECT_EQ(ports, r.expectFound ? std::vector<std::uint16_t>{5101} : std::vector<std::uint16_t>{}) << r.name;
        // The first lookup is one interval after the start, never at once (coarse timers may
        // fire a few per cent early).
        EXPECT_GE(elapsed, r.expectedLookups * kIntervalMs * 9 / 10) << r.name;
        if (r.expectFound) {
            EXPECT_TRUE(boxes.Boxes().empty()) << r.name;
        } else {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << r.name;
            const qolt::UiCommonDialog::Record& box = boxes.Boxes().front();
            EXPECT_EQ(box.title, L"警告");
            EXPECT_EQ(box.text, L"查找族App端口失败。");
            EXPECT_EQ(box.buttons, 1);
            EXPECT_TRUE(box.mini);
        }
    }
}

TEST_F(FamilyEditorPortWaitTest, EventsAreDeliveredDuringTheWait)
{
    // The host stays responsive: a timer of its own fires while the wait polls, and here it is
    // what registers the family editor.
    int lookups = 0;
    QTimer::singleShot(kIntervalMs * 5 / 2, [&] { Register(5102); });
    std::uint16_t port = 0;
    EXPECT_TRUE(cv::WaitForFamilyEditorPort(
        [&] {
            ++lookups;
            return kEditor;
        },
        [&](std::uint16_t p) { port = p; }));
    EXPECT_EQ(port, 5102);
    EXPECT_EQ(lookups, 3);
}

TEST_F(FamilyEditorPortWaitTest, SuccessStepGetsTheFirstRecordOfTheAskedName)
{
    Register(5201, L"AppCorvid");
    Register(5202);
    Register(5203);
    std::vector<std::uint16_t> ports;
    EXPECT_TRUE(cv::WaitForFamilyEditorPort([] { return kEditor; }, [&](std::uint16_t p) { ports.push_back(p); }));
    EXPECT_EQ(ports, std::vector<std::uint16_t>{5202});
}

TEST_F(FamilyEditorPortWaitTest, NameIsAskedAgainAtEveryTick)
{
    // The in-place caller asks for the name at each tick; a name that changes is followed.
    int lookups = 0;
    Register(5301, L"Late");
    std::uint16_t port = 0;
    EXPECT_TRUE(cv::WaitForFamilyEditorPort([&] { return ++lookups < 4 ? kEditor : std::wstring(L"Late"); },
                                            [&](std::uint16_t p) { port = p; }));
    EXPECT_EQ(lookups, 4);
    EXPECT_EQ(port, 5301);
}
