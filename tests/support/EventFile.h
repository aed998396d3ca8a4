#pragma once
#include <QJsonObject>
#include <QString>

#include <vector>

namespace corvid::test {

// The events of a family editor's event file (CORVID_EDITOR_EVENTS), one JSON object per line,
// in file order. Only whole lines count: a last piece without its newline is a line still being
// written, and the next read has it. A whole line that is not a JSON object comes back as an
// event named "unreadable-line" with the text under "line", so that it is neither lost nor
// mistaken for an event of another name. A missing file has no events.
std::vector<QJsonObject> ReadEventFile(const QString& path);

// The events of that name (and, with operation >= 0, of that operation).
std::vector<QJsonObject> EventsNamed(const std::vector<QJsonObject>& events, const QString& name, int operation = -1);

} // namespace corvid::test
