#pragma once
#include <QJsonObject>
#include <QString>

namespace cv {

// The editor's own log and, in scripted mode, its event file.
//
// The log is <folder>/AppComponentEditor.log, one line per entry, flushed at once so that it
// survives a crash. The editor's own warnings (and Qt's critical messages) also go to standard
// error for a developer who started the editor by hand; the project may have dropped the pipe
// behind it (SIGPIPE is ignored for that).
// Standard output carries only the ready line.
//
// The event file (CORVID_EDITOR_EVENTS) gets one JSON object per line, written with a single
// append so that two editors can share one file; tests and the demo read what happened from it.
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
    // Logs the event and appends it to the event file; "event" holds the name.
    static void Event(const QString& name, QJsonObject fields = QJsonObject());

    // Routes Qt's own messages (and the platform's debug warnings) into the log.
    static void InstallQtMessageHandler();
};

} // namespace cv
