// Small helpers the script runner's files share.
#pragma once
// Small helpers shared by the script runner's files.
#include "Output.h"
#include "qolt/DocumentPathUtils.h"

#include <QString>

namespace corvid {
namespace script {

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
