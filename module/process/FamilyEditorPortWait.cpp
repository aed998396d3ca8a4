// Waiting for a started family editor's port record.
#include "FamilyEditorPortWait.h"

#include "CvUiInplaceEditModule.h"

#include "qolt/SocketPortConfig.h"
#include "qolt/UiCommonDialog.h"

#include <QEventLoop>
#include <QTimer>

#include <vector>

namespace cv {

namespace {
const int DEFAULT_INTERVAL_MS = 1000;
const int DEFAULT_LOOKUP_COUNT = 30;
int g_intervalMs = DEFAULT_INTERVAL_MS;
int g_lookupCount = DEFAULT_LOOKUP_COUNT;
} // namespace

int FamilyEditorPortWaitTiming::IntervalMs()
{
    return g_intervalMs;
}

int FamilyEditorPortWaitTiming::LookupCount()
{
    return g_lookupCount;
}

void FamilyEditorPortWaitTiming::SetForTest(int intervalMs, int lookupCount)
{
    g_intervalMs = intervalMs;
    g_lookupCount = lookupCount;
}

void FamilyEditorPortWaitTiming::Reset()
{
    g_intervalMs = DEFAULT_INTERVAL_MS;
    g_lookupCount = DEFAULT_LOOKUP_COUNT;
}

bool WaitForFamilyEditorPort(const std::function<std::wstring()>& appNameProvider,
                             const std::function<void(std::uint16_t port)>& successStep,
                             const std::function<bool()>& isOver)
{
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(FamilyEditorPortWaitTiming::IntervalMs());

    // Read once per wait, like the interval, so a later change does not affect a wait in progress.
    // With 1000 ms and 30 lookups, the 30th empty tick brings this to 0, about 30 s after the
    // start.
    std::int32_t countdown = FamilyEditorPortWaitTiming::LookupCount();
    std::vector<qolt::SocketPortConfigRecord> records;
    bool found = false;

    // The handler refers to these locals by reference: this function does not return before
    // the loop has ended, and the timer dies with it.
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        if (isOver && isOver()) {
            timer.stop();
            loop.quit();
            return;
        }
        --countdown;
        records.clear();
        // A failed lookup counts as an empty one.
        if (qolt::SocketPortConfig::GetAppRecords(appNameProvider(), records) && !records.empty()) {
            // Stopped before successStep, which may run an event loop of its own: a live timer
            // would fire there and enter this handler again.
            timer.stop();
            loop.quit();
            found = true;
            successStep(records.front().GetPort());
            return;
        }
        // Tested after the lookup, so even a count of 0 gives one lookup.
        if (countdown <= 0) {
            timer.stop();
            loop.quit();
            qolt::UiCommonDialog::ShowMiniMessageBox(CvUiInplaceEditTr(L"警告"), CvUiInplaceEditTr(L"查找族App端口失败。"), CV_OK_BUTTON, 4,
                                                     350, 150);
        }
    });

    timer.start();
    loop.exec();
    return found;
}

} // namespace cv
