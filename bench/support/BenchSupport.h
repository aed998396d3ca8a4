#pragma once
// What the benchmarks set up the same way: the offscreen application, a working copy of the
// samples, the family editor's script and environment, the sample project with its instance of
// 柱帽1, generated meshes, plain loopback sockets for the baselines, and medians. None of it is
// timed.
#include "qolt/IGraphicsMesh.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace qolt {
class IDocument;
class IInstance;
} // namespace qolt

namespace bench {

// --- the application ------------------------------------------------------------------------

// Before the application object: the offscreen platform, and only fatal and critical messages on
// the error output (the offscreen platform's notes, no raise() and the like, would drown the
// figures).
void QuietOffscreen();

// --- the samples and the family editor ------------------------------------------------------

// Copies every file under the source tree's samples/ into <runtime folder>/<name>, emptied
// first; the folder, or empty when a copy failed.
QString CopySamples(const QString& name);

// Writes `rules` `times` over into the file; false when it could not be written whole.
bool WriteEditorScript(const QString& path, const QByteArray& rules, int times);

// The family editor's environment for a command that starts or finds it: its script, its event
// file (none when empty), its folder, a process lister of this runtime only, and bin on the PATH.
void UseFamilyEditor(const QString& bin, const QString& script, const QString& events = QString());

// The port of the first family editor with a port record, 0 when none has one.
std::uint16_t EditorPort();

// Starts the family editor minimised and detached (pid, when given, gets its id) and waits for
// its port record.
bool StartEditorDetached(const QString& bin, qint64* pid = nullptr);

// The sample project of a samples copy, open with its UI document, and its instance 21 of 柱帽1;
// false, with the reason in why, when one of them is missing.
struct SampleProject {
    qolt::IDocument* document = nullptr;
    qolt::IInstance* instance = nullptr;
};
bool OpenSampleProject(const QString& work, SampleProject& project, const char** why);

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
