// Starting the programs: whole processes, from their start to their exit, each run headless to
// the point where it is ready and then quitting, against a Qt Widgets hello that shows a window
// and quits (bench helper qt_hello), the three interleaved round by round:
//   ratio corvid_start_vs_qt_hello   corvid --headless with its add-ins, no project
//   ratio editor_start_vs_qt_hello   the family editor up to its ready report, then closed
// Medians of the per-round ratios (lower is better); the milliseconds go to the error output.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using bench::Median;

namespace {

constexpr int kWarmup = 2;
constexpr int kRounds = 15;

// Milliseconds from the start of the process to its exit; negative when it failed.
double Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start();
    if (!process.waitForStarted(30000) || !process.waitForFinished(60000))
        return -1;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString bin = qEnvironmentVariable("CORVID_BIN_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    const QString hello = QCoreApplication::applicationDirPath() + QStringLiteral("/qt_hello");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("start.script"));
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) || file.write("on ready: close-app\n") < 0)
            return bench::Fail("startup", "cannot write the editor's script");
    }
    const QStringList editorArguments{QStringLiteral("-IsNotSingleton"), QStringLiteral("--script"), script};

    std::vector<double> helloMs, corvidMs, editorMs, corvidRatios, editorRatios;
    for (int round = 0; round < kWarmup + kRounds; ++round) {
        const double h = Run(hello, {});
        const double c = Run(bin + QStringLiteral("/corvid"), {QStringLiteral("--headless")});
        const double e = Run(bin + QStringLiteral("/AppComponentEditor.exe"), editorArguments);
        if (h < 0)
            return bench::Fail("startup", "the Qt hello did not run");
        if (c < 0)
            return bench::Fail("startup", "corvid --headless did not end well");
        if (e < 0)
            return bench::Fail("startup", "the family editor did not end well");
        if (round < kWarmup)
            continue;
        helloMs.push_back(h);
        corvidMs.push_back(c);
        editorMs.push_back(e);
        corvidRatios.push_back(c / h);
        editorRatios.push_back(e / h);
    }
    std::fprintf(stderr, "start to quit (medians): Qt hello %.1f ms, corvid %.1f ms, family editor %.1f ms\n",
                 Median(helloMs), Median(corvidMs), Median(editorMs));
    std::printf("ratio corvid_start_vs_qt_hello %.3f\n", Median(corvidRatios));
    std::printf("ratio editor_start_vs_qt_hello %.3f\n", Median(editorRatios));
    return 0;
}
