#include "TestSupport.h"

#include "qolt/RuntimeFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

namespace corvid::test {

QString BinDir()
{
    return qEnvironmentVariable("CORVID_BIN_DIR");
}

QString SourceDir()
{
    return qEnvironmentVariable("CORVID_SOURCE_DIR");
}

QString RuntimeDir()
{
    return qEnvironmentVariable("CORVID_RUNTIME_DIR");
}

QString TempDir(const QString& name)
{
    // The runtime folder must come into being private (0700) before anything is put into it.
    qolt::RuntimeFolder::Path();
    QDir dir(RuntimeDir() + QStringLiteral("/files/") + name);
    dir.removeRecursively();
    QDir().mkpath(dir.absolutePath());
    return dir.absolutePath();
}

DebugWarningCapture::DebugWarningCapture()
{
    m_handle = qolt::DebugMessageMgr::GetDebugMessageMgr()->AddListener(
        [this](const qolt::DebugWarning& w) { m_warnings.push_back(w); });
}

DebugWarningCapture::~DebugWarningCapture()
{
    qolt::DebugMessageMgr::GetDebugMessageMgr()->RemoveListener(m_handle);
}

std::vector<std::wstring> DebugWarningCapture::Messages() const
{
    std::vector<std::wstring> m;
    for (const auto& w : m_warnings)
        m.push_back(w.message);
    return m;
}

bool DebugWarningCapture::Contains(const std::wstring& message) const
{
    for (const auto& w : m_warnings)
        if (w.message == message)
            return true;
    return false;
}

MessageBoxCapture::MessageBoxCapture()
{
    qolt::UiCommonDialog::ClearScriptedAnswers();
    m_handle = qolt::UiCommonDialog::AddObserver([this](const qolt::UiCommonDialog::Record& r) { m_boxes.push_back(r); });
}

MessageBoxCapture::~MessageBoxCapture()
{
    qolt::UiCommonDialog::RemoveObserver(m_handle);
    qolt::UiCommonDialog::ClearScriptedAnswers();
}

void MessageBoxCapture::Answer(qolt::UiCommonDialog::ButtonType answer)
{
    qolt::UiCommonDialog::PushScriptedAnswer(answer);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace corvid::test
