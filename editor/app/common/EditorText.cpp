// The family editor's own texts in the user's language.
#include "EditorText.h"

#include "qolt/TranslatorManager.h"

namespace cv {

QString EditorText(const QString& source)
{
    qolt::TranslatorManager* pTranslator = qolt::TranslatorManager::Get();
    return pTranslator ? QString::fromStdWString(pTranslator->Translate(L"AppComponentEditor", source.toStdWString())) : source;
}

} // namespace cv
