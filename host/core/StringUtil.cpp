// qolt::StringUtil: conversions between wide, UTF-8 and Qt text.
#include "qolt/StringUtil.h"

#include <QString>

namespace qolt {

// Converts between UTF-8, wide and Qt strings, each time through QString, which replaces invalid
// UTF-8 instead of reporting it.
std::wstring StringUtil::ToWString(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())).toStdWString();
}

std::string StringUtil::ToString(const std::wstring& wide)
{
    return QString::fromStdWString(wide).toStdString();
}

QString StringUtil::ToQString(const std::wstring& wide)
{
    return QString::fromStdWString(wide);
}

std::wstring StringUtil::FromQString(const QString& text)
{
    return text.toStdWString();
}

std::wstring StringUtil::TrimSpace(const std::wstring& text)
{
    // Only whitespace at the two ends goes; runs inside the text stay as they are.
    return QString::fromStdWString(text).trimmed().toStdWString();
}

} // namespace qolt
