// qolt::TranslatorManager: user texts in the user's language.
#pragma once
#include <string>

namespace qolt {

// Translates user-facing texts. Translations are Qt Linguist files (<module>_<lang>.qm) found
// in the "translations" folder beside the executable; the language comes from CORVID_LANG
// (for example "en"), and without a language or a translation the text is returned unchanged.
class TranslatorManager {
public:
    static TranslatorManager* Get();

    // module is the translation context, for example L"TqUiInplaceEdit".
    std::wstring Translate(const std::wstring& module, const std::wstring& text);
    // The same for a text told apart from another of the same words by its disambiguation
    // (Qt Linguist's comment of the message).
    std::wstring Translate(const std::wstring& module, const std::wstring& text, const std::wstring& disambiguation);

    // The language in use ("" means the source texts). Setting it reloads the translations.
    std::wstring GetLanguage() const;
    void SetLanguage(const std::wstring& language);

private:
    TranslatorManager();
};

} // namespace qolt
