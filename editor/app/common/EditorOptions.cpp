// Parsing the family editor's command line.
#include "EditorOptions.h"

#include <QDir>

namespace cv {

namespace {

// Turns the editor's argument list into an EditorOptions in two passes: the first takes out the
// script path and splits the other arguments into single options, the second matches each of these
// without regard to case. An argument that fits nothing, or whose value is missing or out of
// range, leaves its field as it was and adds a line to the ignored list, so parsing has no failure
// of its own to report. ResolveLogFolder works apart from that: it turns a folder name into an
// absolute path below the logs root and creates nothing.
const QString kReadyPort = QStringLiteral("-ReadyRecieverPort");
const QString kReadyFunctionType = QStringLiteral("-ReadyRecieverFunctionType");
const QString kLogFolder = QStringLiteral("/LogFolderName:");
const QString kInplaceViewBytes = QStringLiteral("-InplaceViewBytes");
const QString kScript = QStringLiteral("--script");

bool StartsWith(const QString& token, const QString& option)
{
    return token.startsWith(option, Qt::CaseInsensitive);
}

bool Is(const QString& token, const char* option)
{
    return token.compare(QLatin1String(option), Qt::CaseInsensitive) == 0;
}

// Signs and blanks do not pass, so "-5" and "+5" are refused before any conversion. Empty text is
// refused too, which is how number() notices an option without a value.
bool AllDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    // isDigit also accepts the decimal digits of other scripts; the second test leaves only 0 to
    // 9.
    for (QChar c : text)
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    return true;
}

// Splits one argument where a blank is followed by an option marker, so that an argument that
// holds several options (" -IsNotSingleton -InReplay") yields each of them; a value that holds
// blanks elsewhere stays whole.
QStringList Tokens(const QString& argument)
{
    const QString a = argument.trimmed();
    QStringList out;
    auto take = [&](int from, int to) {
        const QString t = a.mid(from, to - from).trimmed();
        if (!t.isEmpty())
            out << t;
    };
    int start = 0;
    for (int i = 0; i < a.size();) {
        if (!a.at(i).isSpace()) {
            ++i;
            continue;
        }
        // The whole run of blanks is looked at, since what follows it decides: "/LogFolderName:My
        // Logs -Hide" stays whole before "Logs" and is cut before "-Hide", giving two tokens.
        int end = i;
        while (end < a.size() && a.at(end).isSpace())
            ++end;
        if (end < a.size() && (a.at(end) == QLatin1Char('-') || a.at(end) == QLatin1Char('/'))) {
            take(start, i);
            start = end;
        }
        i = end;
    }
    take(start, a.size());
    return out;
}

} // namespace

EditorOptions ParseEditorOptions(const QStringList& arguments)
{
    EditorOptions o;
    QStringList tokens;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString trimmed = arguments.at(i).trimmed();
        if (trimmed.compare(kScript, Qt::CaseInsensitive) == 0) {
            // The script's path is taken as it stands: it may hold blanks and dashes.
            if (i + 1 < arguments.size())
                o.scriptPath = arguments.at(++i).trimmed();
            else
                o.ignored << QStringLiteral("%1: the script file is missing").arg(trimmed);
            continue;
        }
        // The joined form is taken from the whole argument before Tokens could cut a path at a
        // blank followed by a dash.
        if (StartsWith(trimmed, kScript + QLatin1Char('='))) {
            o.scriptPath = trimmed.mid(kScript.size() + 1).trimmed();
            continue;
        }
        tokens << Tokens(trimmed);
    }

    for (int i = 0; i < tokens.size(); ++i) {
        const QString& t = tokens.at(i);
        // A number may follow its option in the next argument as well as joined to it.
        auto number = [&](const QString& option, qint64 min, qint64 max, qint64& value) {
            // The next token is used up only when it is all digits, so "-ReadyRecieverPort"
            // "-Hide" reports the port and still sees -Hide. t stays bound to the option's own
            // token after ++i, so the message names the option.
            QString digits = t.mid(option.size()).trimmed();
            if (digits.isEmpty() && i + 1 < tokens.size() && AllDigits(tokens.at(i + 1)))
                digits = tokens.at(++i);
            bool ok = AllDigits(digits);
            // toLongLong clears ok when the digits do not fit 64 bits, so an overlong number is
            // refused like any other bad value.
            const qint64 v = ok ? digits.toLongLong(&ok) : 0;
            if (!ok || v < min || v > max) {
                o.ignored << QStringLiteral("%1: not a number from %2 to %3").arg(t).arg(min).arg(max);
                return false;
            }
            value = v;
            return true;
        };
        qint64 value = 0;
        if (StartsWith(t, kReadyFunctionType)) {
            if (number(kReadyFunctionType, 2, 4, value))
                o.readyReceiverFunctionType = static_cast<int>(value);
        } else if (StartsWith(t, kInplaceViewBytes)) {
            if (number(kInplaceViewBytes, 0, qint64(1) << 40, value))
                o.inplaceViewBytes = std::uint64_t(value);
        } else if (StartsWith(t, kReadyPort)) {
            // The range keeps the cast to 16 bits lossless and leaves 0 free to mean "not given".
            if (number(kReadyPort, 1, 65535, value))
                o.readyReceiverPort = static_cast<std::uint16_t>(value);
        } else if (Is(t, "-ForceSingleton")) {
            o.forceSingleton = true;
        } else if (Is(t, "-IsNotSingleton")) {
            o.notSingleton = true;
        } else if (Is(t, "-InReplay")) {
            o.inReplay = true;
        } else if (Is(t, "-Hide")) {
            o.hide = true;
        } else if (Is(t, "-minimize")) {
            o.minimize = true;
        } else if (StartsWith(t, kLogFolder)) {
            const QString name = t.mid(kLogFolder.size()).trimmed();
            if (name.isEmpty())
                o.ignored << QStringLiteral("%1: the folder name is missing").arg(t);
            else
                o.logFolderName = name;
        } else {
            o.ignored << QStringLiteral("%1: unknown argument").arg(t);
        }
    }
    return o;
}

QString ResolveLogFolder(const QString& logsRoot, const QString& name, QString* errorText)
{
    auto fail = [&](const QString& why) {
        if (errorText)
            *errorText = why;
        return QString();
    };
    // The project sends its own folder with the root cut off, so the name usually starts with a
    // separator; Windows separators are taken as such.
    QString relative = name.trimmed();
    // Must come before the two checks below: with its backslash left in, "..\x" would be one part
    // that is not equal to "..".
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    if (relative.isEmpty())
        return fail(QStringLiteral("the log folder name is empty"));
    // Whole parts are compared, so "a..b" is accepted, while "run/../x" is refused although it
    // would end below the root.
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part == QLatin1String(".."))
            return fail(QStringLiteral("the log folder name \"%1\" leaves the logs root").arg(name));
    const QString root = QDir::cleanPath(QDir(logsRoot).absolutePath());
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

} // namespace cv
