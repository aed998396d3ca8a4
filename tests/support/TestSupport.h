#pragma once
#include "qolt/DebugMessageMgr.h"
#include "qolt/UiCommonDialog.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace corvid::test {

// Folder of the built executables (bin/), of the sources, and this test's private runtime folder.
QString BinDir();
QString SourceDir();
QString RuntimeDir();
// A fresh, empty folder below the runtime folder for this test's files.
QString TempDir(const QString& name);

// Collects every debug warning while it lives.
class DebugWarningCapture {
public:
    DebugWarningCapture();
    ~DebugWarningCapture();
    const std::vector<qolt::DebugWarning>& Warnings() const { return m_warnings; }
    std::vector<std::wstring> Messages() const;
    bool Contains(const std::wstring& message) const;
    void Clear() { m_warnings.clear(); }

private:
    int m_handle;
    std::vector<qolt::DebugWarning> m_warnings;
};

// Collects every message box while it lives; answers queued with Answer() come first.
class MessageBoxCapture {
public:
    MessageBoxCapture();
    ~MessageBoxCapture();
    void Answer(qolt::UiCommonDialog::ButtonType answer);
    const std::vector<qolt::UiCommonDialog::Record>& Boxes() const { return m_boxes; }

private:
    int m_handle;
    std::vector<qolt::UiCommonDialog::Record> m_boxes;
};

// Runs the event loop until the condition holds or the bound passes; returns the condition.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

} // namespace corvid::test
