#pragma once
#include <QSet>
#include <QString>

#include <string>

namespace corvid::test {

// The first words of the backquoted forms in the first column of a table in a page of docs/:
// the table whose header row's first cell is headerCell. "`switch <n>` / `switch <name>`" gives
// "switch". Empty when the page or the table is missing.
QSet<QString> DocumentedVerbs(const QString& page, const QString& headerCell);

// What of a is not in b, sorted and joined by blanks, for a readable comparison.
std::string Missing(QSet<QString> a, const QSet<QString>& b);

} // namespace corvid::test
