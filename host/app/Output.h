// corvid's report lines on standard output, one per event.
#pragma once
#include <QString>
#include <QStringList>

namespace corvid {

// Everything the host reports goes through here: one line each, to stdout, flushed at once,
// and kept so that a script can wait for a line.
class Output {
public:
    static Output& Get();
    void Line(const QString& line);
    const QStringList& Lines() const { return m_lines; }

private:
    QStringList m_lines;
};

} // namespace corvid
