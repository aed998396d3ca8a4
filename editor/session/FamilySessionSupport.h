// What the family session's editing and its saving share: the family file's ending and the
// step that fails with a text.
#pragma once
#include <QString>

#include <string>

namespace cv::session_detail {

inline const QString kExtension = QStringLiteral(".cvfam");

inline QString Q(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

inline bool Fail(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace cv::session_detail
