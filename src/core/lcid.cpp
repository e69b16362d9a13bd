#include "core/lcid.h"

#include <QLocale>

namespace {
struct LcidEntry {
  int id;
  const char* tag;
};

// Primary-region entries come first for each language, so that a bare
// language tag ("de") maps to its usual identifier.
constexpr LcidEntry kTable[] = {
    {0x0409, "en-US"}, {0x0809, "en-GB"}, {0x0C09, "en-AU"}, {0x1009, "en-CA"}, {0x1409, "en-NZ"},
    {0x1809, "en-IE"}, {0x1C09, "en-ZA"}, {0x4009, "en-IN"},
    {0x0419, "ru-RU"}, {0x0819, "ru-MD"},
    {0x0422, "uk-UA"}, {0x0423, "be-BY"}, {0x043F, "kk-KZ"}, {0x0443, "uz-Latn-UZ"}, {0x042B, "hy-AM"},
    {0x0437, "ka-GE"}, {0x042C, "az-Latn-AZ"}, {0x0440, "ky-KG"}, {0x0428, "tg-Cyrl-TJ"}, {0x0442, "tk-TM"},
    {0x0407, "de-DE"}, {0x0C07, "de-AT"}, {0x0807, "de-CH"}, {0x1007, "de-LU"}, {0x1407, "de-LI"},
    {0x040C, "fr-FR"}, {0x080C, "fr-BE"}, {0x0C0C, "fr-CA"}, {0x100C, "fr-CH"}, {0x140C, "fr-LU"},
    {0x0C0A, "es-ES"}, {0x080A, "es-MX"}, {0x2C0A, "es-AR"}, {0x340A, "es-CL"}, {0x240A, "es-CO"},
    {0x0410, "it-IT"}, {0x0810, "it-CH"},
    {0x0816, "pt-PT"}, {0x0416, "pt-BR"},
    {0x0413, "nl-NL"}, {0x0813, "nl-BE"},
    {0x0415, "pl-PL"}, {0x0405, "cs-CZ"}, {0x041B, "sk-SK"}, {0x0424, "sl-SI"}, {0x041A, "hr-HR"},
    {0x241A, "sr-Latn-RS"}, {0x281A, "sr-Cyrl-RS"}, {0x0402, "bg-BG"}, {0x042F, "mk-MK"}, {0x041C, "sq-AL"},
    {0x040E, "hu-HU"}, {0x0418, "ro-RO"}, {0x0408, "el-GR"}, {0x041F, "tr-TR"},
    {0x0425, "et-EE"}, {0x0426, "lv-LV"}, {0x0427, "lt-LT"},
    {0x040B, "fi-FI"}, {0x041D, "sv-SE"}, {0x081D, "sv-FI"}, {0x0406, "da-DK"}, {0x0414, "nb-NO"},
    {0x0814, "nn-NO"}, {0x040F, "is-IS"},
    {0x040D, "he-IL"}, {0x0401, "ar-SA"}, {0x0C01, "ar-EG"}, {0x3801, "ar-AE"}, {0x0429, "fa-IR"},
    {0x0439, "hi-IN"}, {0x0445, "bn-IN"}, {0x0420, "ur-PK"},
    {0x0804, "zh-CN"}, {0x0404, "zh-TW"}, {0x0C04, "zh-HK"}, {0x1004, "zh-SG"},
    {0x0411, "ja-JP"}, {0x0412, "ko-KR"}, {0x041E, "th-TH"}, {0x042A, "vi-VN"}, {0x0421, "id-ID"},
    {0x043E, "ms-MY"}, {0x0464, "fil-PH"},
    {0x0403, "ca-ES"}, {0x042D, "eu-ES"}, {0x0456, "gl-ES"}, {0x0452, "cy-GB"}, {0x083C, "ga-IE"},
    {0x0436, "af-ZA"}, {0x0441, "sw-KE"}, {0x0450, "mn-MN"},
};

QString normalise(QString tag) {
  tag.replace(QLatin1Char('_'), QLatin1Char('-'));
  const int dot = tag.indexOf(QLatin1Char('.'));
  if (dot >= 0) tag.truncate(dot);
  return tag;
}
}  // namespace

QString LanguageTag(int langId) {
  for (const auto& e : kTable)
    if (e.id == langId) return QString::fromLatin1(e.tag);
  return QString();
}

QString LanguageDisplayName(int langId) {
  const QString tag = LanguageTag(langId);
  if (tag.isEmpty()) return QString::number(langId);
  const QLocale loc(tag);
  if (loc.language() == QLocale::C) return QString::number(langId);
  const QString lang = QLocale::languageToString(loc.language());
  const QString region = QLocale::territoryToString(loc.territory());
  return region.isEmpty() ? lang : QStringLiteral("%1 (%2)").arg(lang, region);
}

int LanguageIdFromTag(const QString& rawTag) {
  const QString tag = normalise(rawTag);
  if (tag.isEmpty()) return 0;
  for (const auto& e : kTable)
    if (tag.compare(QLatin1String(e.tag), Qt::CaseInsensitive) == 0) return e.id;
  // Compare by language and region through Qt (handles script subtags).
  const QLocale want(tag);
  if (want.language() == QLocale::C) return 0;
  int languageOnly = 0;
  for (const auto& e : kTable) {
    const QLocale have(QString::fromLatin1(e.tag));
    if (have.language() != want.language()) continue;
    if (have.territory() == want.territory()) return e.id;
    if (!languageOnly) languageOnly = e.id;
  }
  return languageOnly;
}

int UserDefaultUILanguage() {
  const QStringList langs = QLocale::system().uiLanguages();
  for (const QString& l : langs) {
    const int id = LanguageIdFromTag(l);
    if (id) return id;
  }
  return kBuiltInLanguage;
}
