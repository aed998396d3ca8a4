/*
 * Collects the first words of the backquoted entries in one table of a documentation page, and
 * lists what one set has and another lacks.
 */
#include "DocTables.h"

#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace corvid::test {

QSet<QString> DocumentedVerbs(const QString& page, const QString& headerCell)
{
    QSet<QString> verbs;
    QFile file(SourceDir() + QStringLiteral("/docs/") + page);
    if (!file.open(QIODevice::ReadOnly))
        return verbs;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    bool inTable = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1Char('|'))) {
            // The first line outside the table ends the search, so later tables are not read.
            if (inTable)
                break;
            continue;
        }
        const QString first = line.section(QLatin1Char('|'), 1, 1).trimmed();
        if (!inTable) {
            inTable = first == headerCell;
            continue;
        }
        auto it = quoted.globalMatch(first);
        // From `open file` only open is kept. The separator row has no backquotes and adds
        // nothing.
        while (it.hasNext())
            verbs.insert(it.next().captured(1).section(QLatin1Char(' '), 0, 0));
    }
    return verbs;
}

std::string Missing(QSet<QString> a, const QSet<QString>& b)
{
    QStringList left = a.subtract(b).values();
    // A QSet has no fixed order; sorting keeps the text the same between runs.
    left.sort();
    return left.join(QLatin1Char(' ')).toStdString();
}

} // namespace corvid::test
