// corvid's report lines on standard output, one per event.
#include "Output.h"

#include <QTextStream>

namespace corvid {

Output& Output::Get()
{
    static Output output;
    return output;
}

void Output::Line(const QString& line)
{
    static QTextStream out(stdout);
    out.setCodec("UTF-8");
    // A line break inside a text would break the one-line-per-event contract.
    QString flat = line;
    flat.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    out << flat << '\n';
    out.flush();
    m_lines.append(flat);
}

} // namespace corvid
