// The family editor's own texts in the user's language.
#pragma once
#include <QString>

namespace cv {

// A text of the editor that no widget owns (an error, a notice, a question), in the user's
// language: translated through the platform's translator in context "AppComponentEditor"
// (translations/AppComponentEditor_<lang>.ts). Translate a pattern before its arguments go
// in, so that a text built from data is found as well.
QString EditorText(const QString& source);
inline QString EditorText(const char* source) { return EditorText(QString::fromUtf8(source)); }

} // namespace cv
