/*
 * Expands the key table into one constexpr array and passes a key's three strings on to the text
 * lookups.
 */
#include "language_keys.h"

#include "ini_file.h"
#include "lang_text.h"

namespace vorn {

namespace {
#define VORN_LANGUAGE_KEY_ENTRY(name, section, key, english) lang::name,
    constexpr LanguageKey allKeys[] = { VORN_LANGUAGE_KEYS(VORN_LANGUAGE_KEY_ENTRY) };
#undef VORN_LANGUAGE_KEY_ENTRY
} // namespace

std::span<const LanguageKey> languageKeys() { return allKeys; }

// Opens and parses the language file on every call; for many keys use langTextIn.
QString langText(const LanguageKey& key)
{
    return langText(key.sectionName(), key.keyName(), key.englishText());
}

QString langTextIn(const IniFile& file, const LanguageKey& key)
{
    return file.read(key.sectionName(), key.keyName(), key.englishText());
}

} // namespace vorn
