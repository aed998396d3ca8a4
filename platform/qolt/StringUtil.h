// qolt::StringUtil: conversions between wide, UTF-8 and Qt text.
#pragma once
#include <string>

class QString;

namespace qolt {

class StringUtil {
public:
    // UTF-8 narrow text to wide text; invalid sequences become U+FFFD.
    static std::wstring ToWString(const std::string& utf8);
    // Wide text to UTF-8.
    static std::string ToString(const std::wstring& wide);
    static QString ToQString(const std::wstring& wide);
    static std::wstring FromQString(const QString& text);
    // The text without the white space (blanks, tabs, line breaks, ideographic spaces, ...) at
    // both ends.
    static std::wstring TrimSpace(const std::wstring& text);
};

} // namespace qolt
