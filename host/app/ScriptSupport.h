// Small helpers the script runner's files share.
#pragma once
// Small helpers shared by the script runner's files.
#include "Output.h"
#include "qolt/DocumentPathUtils.h"

#include <QString>
#include <Qt>

class QPoint;
class QWidget;

namespace corvid {
namespace script {

// A click of the left button at pos (the widget's own coordinates), as a person's click
// arrives: a press and a release, the focus taken first where the widget takes it by clicks.
void ClickAt(QWidget* widget, const QPoint& pos);
// A press and a release of the key on the widget, with the text the key types.
void PressKey(QWidget* widget, Qt::Key key, const QString& text);

inline void out(const QString& line)
{
    Output::Get().Line(line);
}

inline QString documentName(const qolt::IDocument* document)
{
    return QString::fromStdWString(qolt::DocumentPathUtils::GetProjectFileName(document));
}

} // namespace script
} // namespace corvid
