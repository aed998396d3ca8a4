// The host's own user texts and their translation.
#pragma once
#include <QString>

namespace qolt {

// The host's own user texts. The source texts are Chinese; with CORVID_LANG set they come from
// translations/corvid_<lang>.qm (context "corvid"), and a text without a translation stays as
// it is.
QString UiText(const char* text);
// The same for a text that reads otherwise in another language where it stands (a list's
// header against the same word as a field's name), told apart by the disambiguation.
QString UiText(const char* text, const char* disambiguation);

// Qt's own texts (standard buttons, file and message dialogs) in the language of the host's
// texts: Chinese from Qt's translation files unless CORVID_LANG names another language, whose
// Qt translation is used when the system has one ("en" needs none). Call once, after the
// application object exists.
void InstallQtTranslations();

// Before the application object exists: the dates and times Qt's own widgets take from the
// system's locale (the file dialog's list of files) follow the interface language, so that a
// Chinese interface does not show English dates. For any language but English, LC_TIME is set
// to zh_CN.UTF-8 for this process (and what it starts) unless LC_ALL decides every category.
void UseInterfaceLanguageForDates();

// Before the application object exists: whether the window system Qt will use cannot be
// reached (no DISPLAY for X, no WAYLAND_DISPLAY for Wayland, an X display whose local socket
// is missing), in which case Qt would abort. Then the reason and the advice are written to
// standard error, prefixed with the program's name, and true is returned: the caller exits
// with code 2. Platforms without a display (offscreen, minimal) always pass.
bool ExplainMissingDisplay(const char* program, const char* advice);

} // namespace qolt
