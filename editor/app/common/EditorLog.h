// The family editor's log file, its event file and its logging category.
#pragma once
#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>

namespace qolt {
// The family editor's logging category, corvid.editor (defined by the build).
Q_DECLARE_LOGGING_CATEGORY(lcEditor)
} // namespace qolt

namespace cv {

// The editor's own log and, in scripted mode, its event file.
//
// The log is <folder>/AppComponentEditor.log, one line per entry. Lines are buffered and reach
// the file within a tenth of a second; a warning, a fatal message and a scripted fault flush at
// once, so does the end of the process (a crash may lose the last tenth of a second of
// information lines, never a warning). The editor's own warnings (and Qt's critical messages) also go to standard
// error for a developer who started the editor by hand; the project may have dropped the pipe
// behind it (SIGPIPE is ignored for that).
// Standard output carries only the ready line.
//
// The event file (CORVID_EDITOR_EVENTS) gets one JSON object per line, written with a single
// append on a descriptor kept open so that two editors can share one file; tests and the demo read what happened from it.
// Neither ever holds the user's cloud texture library token.
class EditorLog {
public:
    // Opens the log in the folder (created). False with *errorText when it cannot be written;
    // the editor then runs without a log file.
    static bool Open(const QString& folder, QString* errorText);
    static QString FilePath();
    static void SetEventFile(const QString& path);

    static void Info(const QString& text);
    static void Warn(const QString& text);
    // Writes out what the log holds in its buffer.
    static void Flush();
    // Logs the event and appends it to the event file; "event" holds the name.
    static void Event(const QString& name, QJsonObject fields = QJsonObject());

    // Routes Qt's own messages (and the platform's debug warnings) into the log.
    static void InstallQtMessageHandler();
};

} // namespace cv
