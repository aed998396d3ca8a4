// The translation function of the module's Designer forms.
#pragma once
#include <QString>

// The translation the module's Designer forms use for their texts (uic --tr): the text in the
// module's translation context, like every other user-facing text of the module.
QString CvUiInplaceEditFormTr(const char* sourceText, const char* comment = nullptr);
