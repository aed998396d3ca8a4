// The host's own user texts and their translation.
#pragma once
#include <QString>

namespace qolt {

// The host's own user texts. The source texts are Chinese; with CORVID_LANG set they come from
// translations/corvid_<lang>.qm (context "corvid"), and a text without a translation stays as
// it is.
QString UiText(const char* text);

// Qt's own texts (standard buttons, file and message dialogs) in the language of the host's
// texts: Chinese from Qt's translation files unless CORVID_LANG names another language, whose
// Qt translation is used when the system has one ("en" needs none). Call once, after the
// application object exists.
void InstallQtTranslations();

} // namespace qolt
