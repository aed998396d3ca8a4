/*
 * Reads the whole file at once and cuts it at newline bytes, parsing each piece by itself so that
 * one bad line does not spoil the others. EventsNamed then filters copies of the parsed objects in
 * memory.
 */
#include "EventFile.h"

#include <QFile>
#include <QJsonDocument>

namespace corvid::test {

std::vector<QJsonObject> ReadEventFile(const QString& path)
{
    std::vector<QJsonObject> events;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return events;
    const QByteArray bytes = file.readAll();
    int start = 0;
    // Bytes after the last newline are not parsed: with "{}\n{", the first piece ends at 2, start
    // becomes 3, and no further newline is found.
    for (int end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        const QByteArray line = bytes.mid(start, end - start);
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (doc.isObject()) {
            events.push_back(doc.object());
        } else {
            QJsonObject unreadable;
            unreadable.insert(QStringLiteral("event"), QStringLiteral("unreadable-line"));
            unreadable.insert(QStringLiteral("line"), QString::fromUtf8(line));
            events.push_back(unreadable);
        }
    }
    return events;
}

std::vector<QJsonObject> EventsNamed(const std::vector<QJsonObject>& events, const QString& name, int operation)
{
    std::vector<QJsonObject> named;
    for (const QJsonObject& e : events) {
        // An event without an operation reads as operation 0.
        if (e.value(QStringLiteral("event")).toString() == name
            && (operation < 0 || e.value(QStringLiteral("operation")).toInt() == operation))
            named.push_back(e);
    }
    return named;
}

} // namespace corvid::test
