// The Windows command line of a process, split into program and arguments.
#include "qolt/Win32Api.h"

namespace qolt::win32 {

namespace {
bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}
} // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine)
{
    std::vector<std::wstring> args;
    const wchar_t* p = commandLine.c_str();
    const wchar_t* const end = p + commandLine.size();

    while (p < end && isBlank(*p))
        ++p;
    if (p == end)
        return args;

    // The program part knows no backslash escapes: a file name cannot hold a quote, so quotes
    // only switch blanks between literal and separating.
    std::wstring program;
    bool inQuotes = false;
    while (p < end && (inQuotes || !isBlank(*p))) {
        if (*p == L'"')
            inQuotes = !inQuotes;
        else
            program += *p;
        ++p;
    }
    // Pushed even when empty, as for a line starting with "", so the program always holds index 0.
    args.push_back(program);

    for (;;) {
        while (p < end && isBlank(*p))
            ++p;
        if (p == end)
            break;
        std::wstring arg;
        inQuotes = false;
        for (;;) {
            bool copyChar = true;
            size_t backslashes = 0;
            while (p < end && *p == L'\\') {
                ++p;
                ++backslashes;
            }
            if (p < end && *p == L'"') {
                // An even run of backslashes leaves the quote as a delimiter, an odd run makes it
                // literal. Two before a quote give one backslash and a switch of inQuotes; three
                // give one backslash and a quote character.
                if (backslashes % 2 == 0) {
                    if (inQuotes && p + 1 < end && p[1] == L'"')
                        ++p;   // "" inside quotes: one literal quote, still quoted
                    else {
                        copyChar = false;
                        inQuotes = !inQuotes;
                    }
                }
                backslashes /= 2;
            }
            arg.append(backslashes, L'\\');
            if (p == end || (!inQuotes && isBlank(*p)))
                break;
            if (copyChar)
                arg += *p;
            ++p;
        }
        args.push_back(arg);
    }
    return args;
}

} // namespace qolt::win32
