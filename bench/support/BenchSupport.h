#pragma once
// What the benchmarks set up the same way: the offscreen application of the edit benchmarks, a working copy of the
// samples, the family editor's script and environment, the sample project with its instance of
// 柱帽1, generated meshes, plain loopback sockets for the baselines, and medians. None of it is
// timed.
#include "qolt/IGraphicsMesh.h"

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qolt {
class MainWindow;
class IDocument;
class IInstance;
} // namespace qolt

namespace bench {

// --- the samples and the family editor ------------------------------------------------------

// The port of the first family editor with a port record, 0 when none has one.
std::uint16_t EditorPort();

// Starts the family editor minimised and detached (pid, when given, gets its id) and waits for
// its port record.
bool StartEditorDetached(const QString& bin, qint64* pid = nullptr);

// The sample project of a samples copy, open with its UI document, and its instance 21 of 柱帽1.
struct SampleProject {
    qolt::IDocument* document = nullptr;
    qolt::IInstance* instance = nullptr;
};

// An edit benchmark's process, made first thing in main: the offscreen application, with only
// fatal and critical messages on the error output (the offscreen platform's notes, no raise() and
// the like, would drown the figures) and message boxes answered without showing them. SetUp then
// copies the samples into <runtime folder>/<name>, writes the editor's script there (rules, times
// over), sets the family editor's environment (with the event file editor-events.jsonl there when
// events is set), makes the main window (shown when shown is set, as for a person), initialises
// the add-in and opens the sample project; false, with the reason in why, when a step failed.
struct EditBenchSetUp {
    QString name;
    QByteArray rules;
    int times = 1;
    bool events = false;
    bool shown = false;
};
class EditBench {
public:
    EditBench(int& argc, char** argv);
    ~EditBench();
    bool SetUp(const EditBenchSetUp& setUp, bool (*initializeAddin)());

    QString bin;
    QString work;
    QString events;
    SampleProject project;
    const char* why = nullptr;

private:
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<qolt::MainWindow> m_window;
};

// "<bench>: <what>" on the error output; 1, the exit code of a benchmark that could not run.
int Fail(const char* bench, const char* what);

// Selects the sample's instance and answers the overwrite question of the next load with Yes.
void SelectForEdit(const SampleProject& project);

// --- generated geometry ---------------------------------------------------------------------

// A strip of `triangles` triangles: two rows of vertices, one triangle per step, moved along x
// by offset.
qolt::OwnerPtr<qolt::IGraphicsMesh> Strip(double offset, int triangles);

// --- plain loopback sockets, for the baselines ----------------------------------------------

void NoDelay(int fd);
// A listening socket on a free loopback port (port gets it); -1 on failure.
int ListenLoopback(std::uint16_t& port);
// A connected socket with TCP_NODELAY; -1 on failure.
int ConnectLoopback(std::uint16_t port);
// Blocking send and receive of exactly n bytes; false when the peer went or an error came.
bool SendAll(int fd, const char* p, std::size_t n);
bool RecvAll(int fd, char* p, std::size_t n);
// Listens on a free loopback port and runs serve(listener) on a detached thread; the port, 0 when
// it could not listen.
std::uint16_t ServeLoopback(const std::function<void(int listener)>& serve);

// --- figures --------------------------------------------------------------------------------

// The middle element (the upper of the two middle ones), 0 for none.
double Median(std::vector<double> values);

inline double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace bench
