// qolt::FilePath: paths as wide text, taken apart and put together.
#include "qolt/FilePath.h"

#include <QDir>
#include <QFileInfo>

namespace qolt {

namespace {
size_t lastSeparator(const std::wstring& p)
{
    return p.find_last_of(L"/\\");
}
} // namespace

std::wstring FilePath::GetFullPath() const
{
    if (m_path.empty())
        return m_path;
    return QDir::cleanPath(QFileInfo(QString::fromStdWString(m_path)).absoluteFilePath()).toStdWString();
}

std::wstring FilePath::GetFileName() const
{
    const size_t sep = lastSeparator(m_path);
    return sep == std::wstring::npos ? m_path : m_path.substr(sep + 1);
}

std::wstring FilePath::GetFileNameWithoutExtension() const
{
    const std::wstring name = GetFileName();
    const size_t dot = name.find_last_of(L'.');
    // A leading dot does not start an extension: ".profile" stays whole, while "a.tar.gz" gives
    // "a.tar".
    return (dot == std::wstring::npos || dot == 0) ? name : name.substr(0, dot);
}

std::wstring FilePath::GetExtension() const
{
    const std::wstring name = GetFileName();
    const size_t dot = name.find_last_of(L'.');
    // The dot is part of the result, so "a.tar.gz" gives ".gz".
    return (dot == std::wstring::npos || dot == 0) ? std::wstring() : name.substr(dot);
}

std::wstring FilePath::GetDirectoryName() const
{
    const size_t sep = lastSeparator(m_path);
    return sep == std::wstring::npos ? std::wstring() : m_path.substr(0, sep);
}

// Leading separators of the second part are dropped, so it is always placed under the first: "a/"
// and "/b" give "a/b". If one part is empty the other is returned unchanged.
std::wstring FilePath::Combine(const std::wstring& first, const std::wstring& second)
{
    if (first.empty())
        return second;
    if (second.empty())
        return first;
    const bool firstEnds = first.back() == L'/' || first.back() == L'\\';
    size_t start = 0;
    while (start < second.size() && (second[start] == L'/' || second[start] == L'\\'))
        ++start;
    return firstEnds ? first + second.substr(start) : first + L'/' + second.substr(start);
}

} // namespace qolt
