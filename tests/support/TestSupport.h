#pragma once
#include "qolt/DebugMessageMgr.h"
#include "qolt/ElementId.h"
#include "qolt/UiCommonDialog.h"

#include <QByteArray>
#include <QProcess>
#include <QFileDevice>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qolt {
class IDocument;
class IInstance;
class IUiDocument;
class MainWindow;
} // namespace qolt

namespace corvid::test {

// Folder of the built executables (bin/), of the sources, and this test's private runtime folder.
QString BinDir();
QString SourceDir();
QString RuntimeDir();
// A fresh, empty folder below the runtime folder for this test's files.
QString TempDir(const QString& name);
// Writes the file with exactly these bytes (replacing what it held), with these permissions when
// given (a script: ReadOwner | WriteOwner | ExeOwner); a failure names the path.
::testing::AssertionResult WriteFile(const QString& path, const QByteArray& bytes,
                                     QFileDevice::Permissions permissions = {});
// The lines in UTF-8, each with its newline: a script's text.
QByteArray Utf8Lines(const QStringList& lines);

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

// What a program run to its end reported. A run that did not finish within its bound is ended
// and has finished == false (out and err hold what it wrote until then); one that crashed has
// exitCode -2.
struct ProgramRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};
ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 120000);

// corvid run to its end (BinDir()/corvid): its exit code (-1 when it did not finish), its
// standard output by lines and its standard error.
struct CorvidRun {
    int exitCode = -1;
    QStringList lines;
    QString stdErr;
    // The first line from `from` on that starts with prefix, or -1.
    int IndexOf(const QString& prefix, int from = 0) const;
    std::string Dump() const;
};
CorvidRun RunCorvid(const QStringList& arguments,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                    int timeoutMs = 120000);

// corvid (BinDir()/corvid) started headless on its script and the project; the family editors it
// starts follow editorScript and write their events to editorEvents.
void StartScriptedCorvid(QProcess& corvid, const QString& script, const QString& project, const QString& editorScript,
                         const QString& editorEvents);

// The sample project and its families, copied into a fresh folder below the runtime folder;
// returns the copied project file's path, empty when a file could not be copied.
QString CopySampleProject(const QString& name);

// The instances of a family, in the document's order.
std::vector<qolt::IInstance*> InstancesOf(qolt::IDocument* doc, const std::wstring& family);

// The sample project copied as CopySampleProject does and opened in a new main window, shown;
// the copy's path in project when given.
::testing::AssertionResult OpenSampleInWindow(const QString& name, std::unique_ptr<qolt::MainWindow>& window,
                                              qolt::IUiDocument*& uiDoc, qolt::IDocument*& doc,
                                              QString* project = nullptr);

// The level of the document of that name; InvalidID when there is none.
qolt::ElementId LevelId(qolt::IDocument* doc, const std::wstring& name);

// Runs the event loop until the condition holds or the bound passes; returns the condition.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

// True while a process of that id exists and has not ended (a zombie counts as ended).
bool IsAlive(qint64 pid);
// A process of that id exists, running or not yet reaped.
bool Exists(qint64 pid);
// The channel's shared-memory segments a process made that are still named (/dev/shm).
QStringList SegmentsOf(qint64 pid);

// The number of triangles of the shape in the family file at path (0, and a failure, when it
// cannot be read).
std::size_t FamilyTriangles(const QString& path);

} // namespace corvid::test
