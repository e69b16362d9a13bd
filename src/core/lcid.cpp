/*
 * Maps Windows language identifiers to tags and English names and back, using one constant table
 * that every lookup searches from the start. A lookup by identifier takes the first matching row.
 * The reverse lookup tries an exact tag match first, then compares language and region through
 * QLocale. Display names are built from the tag's subtags with QLocale's name functions, plus the
 * row's note. Nothing is cached, so each call walks the table again.
 */
#include "core/lcid.h"

#include <QLocale>
#include <QStringList>

namespace {
// One table row; a tag may appear in more than one row, and the note then tells the rows apart.
struct LcidEntry {
  int id;
  const char* tag;
  const char* note;  // what tells two identifiers of one tag apart (a sort order)
};

// Every language identifier of the platform's locale table (neutral and
// custom ones aside). Primary-region entries come first for each language,
// so that a bare language tag ("de") maps to its usual identifier.
constexpr LcidEntry kTable[] = {
    {0x0409, "en-US", nullptr}, {0x0809, "en-GB", nullptr}, {0x0C09, "en-AU", nullptr},
    {0x1009, "en-CA", nullptr}, {0x1409, "en-NZ", nullptr}, {0x1809, "en-IE", nullptr},
    {0x1C09, "en-ZA", nullptr}, {0x2009, "en-JM", nullptr}, {0x2409, "en-029", nullptr},
    {0x2809, "en-BZ", nullptr}, {0x2C09, "en-TT", nullptr}, {0x3009, "en-ZW", nullptr},
    {0x3409, "en-PH", nullptr}, {0x3C09, "en-HK", nullptr}, {0x4009, "en-IN", nullptr},
    {0x4409, "en-MY", nullptr}, {0x4809, "en-SG", nullptr}, {0x4C09, "en-AE", nullptr},
    {0x0419, "ru-RU", nullptr}, {0x0819, "ru-MD", nullptr}, {0x0422, "uk-UA", nullptr},
    {0x0423, "be-BY", nullptr}, {0x043F, "kk-KZ", nullptr}, {0x0443, "uz-Latn-UZ", nullptr},
    {0x0843, "uz-Cyrl-UZ", nullptr}, {0x042B, "hy-AM", nullptr}, {0x0437, "ka-GE", nullptr},
    {0x042C, "az-Latn-AZ", nullptr}, {0x082C, "az-Cyrl-AZ", nullptr}, {0x0440, "ky-KG", nullptr},
    {0x0428, "tg-Cyrl-TJ", nullptr}, {0x0442, "tk-TM", nullptr}, {0x0444, "tt-RU", nullptr},
    {0x046D, "ba-RU", nullptr}, {0x0485, "sah-RU", nullptr}, {0x0407, "de-DE", nullptr},
    {0x0C07, "de-AT", nullptr}, {0x0807, "de-CH", nullptr}, {0x1007, "de-LU", nullptr},
    {0x1407, "de-LI", nullptr}, {0x040C, "fr-FR", nullptr}, {0x080C, "fr-BE", nullptr},
    {0x0C0C, "fr-CA", nullptr}, {0x100C, "fr-CH", nullptr}, {0x140C, "fr-LU", nullptr},
    {0x180C, "fr-MC", nullptr}, {0x1C0C, "fr-029", nullptr}, {0x200C, "fr-RE", nullptr},
    {0x240C, "fr-CD", nullptr}, {0x280C, "fr-SN", nullptr}, {0x2C0C, "fr-CM", nullptr},
    {0x300C, "fr-CI", nullptr}, {0x340C, "fr-ML", nullptr}, {0x380C, "fr-MA", nullptr},
    {0x3C0C, "fr-HT", nullptr}, {0x0C0A, "es-ES", nullptr}, {0x040A, "es-ES", "Traditional Sort"},
    {0x080A, "es-MX", nullptr}, {0x100A, "es-GT", nullptr}, {0x140A, "es-CR", nullptr},
    {0x180A, "es-PA", nullptr}, {0x1C0A, "es-DO", nullptr}, {0x200A, "es-VE", nullptr},
    {0x240A, "es-CO", nullptr}, {0x280A, "es-PE", nullptr}, {0x2C0A, "es-AR", nullptr},
    {0x300A, "es-EC", nullptr}, {0x340A, "es-CL", nullptr}, {0x380A, "es-UY", nullptr},
    {0x3C0A, "es-PY", nullptr}, {0x400A, "es-BO", nullptr}, {0x440A, "es-SV", nullptr},
    {0x480A, "es-HN", nullptr}, {0x4C0A, "es-NI", nullptr}, {0x500A, "es-PR", nullptr},
    {0x540A, "es-US", nullptr}, {0x580A, "es-419", nullptr}, {0x5C0A, "es-CU", nullptr},
    {0x0410, "it-IT", nullptr}, {0x0810, "it-CH", nullptr}, {0x0816, "pt-PT", nullptr},
    {0x0416, "pt-BR", nullptr}, {0x0413, "nl-NL", nullptr}, {0x0813, "nl-BE", nullptr},
    {0x0415, "pl-PL", nullptr}, {0x0405, "cs-CZ", nullptr}, {0x041B, "sk-SK", nullptr},
    {0x0424, "sl-SI", nullptr}, {0x041A, "hr-HR", nullptr}, {0x101A, "hr-BA", nullptr},
    {0x241A, "sr-Latn-RS", nullptr}, {0x281A, "sr-Cyrl-RS", nullptr}, {0x081A, "sr-Latn-CS", nullptr},
    {0x0C1A, "sr-Cyrl-CS", nullptr}, {0x181A, "sr-Latn-BA", nullptr}, {0x1C1A, "sr-Cyrl-BA", nullptr},
    {0x2C1A, "sr-Latn-ME", nullptr}, {0x301A, "sr-Cyrl-ME", nullptr}, {0x141A, "bs-Latn-BA", nullptr},
    {0x201A, "bs-Cyrl-BA", nullptr}, {0x0402, "bg-BG", nullptr}, {0x042F, "mk-MK", nullptr},
    {0x041C, "sq-AL", nullptr}, {0x040E, "hu-HU", nullptr}, {0x0418, "ro-RO", nullptr},
    {0x0818, "ro-MD", nullptr}, {0x0417, "rm-CH", nullptr}, {0x0408, "el-GR", nullptr},
    {0x041F, "tr-TR", nullptr}, {0x0425, "et-EE", nullptr}, {0x0426, "lv-LV", nullptr},
    {0x0427, "lt-LT", nullptr}, {0x040B, "fi-FI", nullptr}, {0x041D, "sv-SE", nullptr},
    {0x081D, "sv-FI", nullptr}, {0x0406, "da-DK", nullptr}, {0x0414, "nb-NO", nullptr},
    {0x0814, "nn-NO", nullptr}, {0x040F, "is-IS", nullptr}, {0x0438, "fo-FO", nullptr},
    {0x046F, "kl-GL", nullptr}, {0x043B, "se-NO", nullptr}, {0x083B, "se-SE", nullptr},
    {0x0C3B, "se-FI", nullptr}, {0x103B, "smj-NO", nullptr}, {0x143B, "smj-SE", nullptr},
    {0x183B, "sma-NO", nullptr}, {0x1C3B, "sma-SE", nullptr}, {0x203B, "sms-FI", nullptr},
    {0x243B, "smn-FI", nullptr}, {0x040D, "he-IL", nullptr}, {0x043D, "yi-001", nullptr},
    {0x0401, "ar-SA", nullptr}, {0x0801, "ar-IQ", nullptr}, {0x0C01, "ar-EG", nullptr},
    {0x1001, "ar-LY", nullptr}, {0x1401, "ar-DZ", nullptr}, {0x1801, "ar-MA", nullptr},
    {0x1C01, "ar-TN", nullptr}, {0x2001, "ar-OM", nullptr}, {0x2401, "ar-YE", nullptr},
    {0x2801, "ar-SY", nullptr}, {0x2C01, "ar-JO", nullptr}, {0x3001, "ar-LB", nullptr},
    {0x3401, "ar-KW", nullptr}, {0x3801, "ar-AE", nullptr}, {0x3C01, "ar-BH", nullptr},
    {0x4001, "ar-QA", nullptr}, {0x0429, "fa-IR", nullptr}, {0x048C, "prs-AF", nullptr},
    {0x0463, "ps-AF", nullptr}, {0x0492, "ku-Arab-IQ", nullptr}, {0x045A, "syr-SY", nullptr},
    {0x0439, "hi-IN", nullptr}, {0x0445, "bn-IN", nullptr}, {0x0845, "bn-BD", nullptr},
    {0x0420, "ur-PK", nullptr}, {0x0820, "ur-IN", nullptr}, {0x0446, "pa-IN", nullptr},
    {0x0846, "pa-Arab-PK", nullptr}, {0x0447, "gu-IN", nullptr}, {0x0448, "or-IN", nullptr},
    {0x0449, "ta-IN", nullptr}, {0x0849, "ta-LK", nullptr}, {0x044A, "te-IN", nullptr},
    {0x044B, "kn-IN", nullptr}, {0x044C, "ml-IN", nullptr}, {0x044D, "as-IN", nullptr},
    {0x044E, "mr-IN", nullptr}, {0x044F, "sa-IN", nullptr}, {0x0457, "kok-IN", nullptr},
    {0x0458, "mni-IN", nullptr}, {0x0459, "sd-Deva-IN", nullptr}, {0x0859, "sd-Arab-PK", nullptr},
    {0x0460, "ks-Arab-IN", nullptr}, {0x0860, "ks-Deva-IN", nullptr}, {0x0461, "ne-NP", nullptr},
    {0x0861, "ne-IN", nullptr}, {0x045B, "si-LK", nullptr}, {0x0465, "dv-MV", nullptr},
    {0x0804, "zh-CN", nullptr}, {0x0404, "zh-TW", nullptr}, {0x0C04, "zh-HK", nullptr},
    {0x1004, "zh-SG", nullptr}, {0x1404, "zh-MO", nullptr}, {0x0411, "ja-JP", nullptr},
    {0x0412, "ko-KR", nullptr}, {0x041E, "th-TH", nullptr}, {0x042A, "vi-VN", nullptr},
    {0x0421, "id-ID", nullptr}, {0x043E, "ms-MY", nullptr}, {0x083E, "ms-BN", nullptr},
    {0x0464, "fil-PH", nullptr}, {0x0453, "km-KH", nullptr}, {0x0454, "lo-LA", nullptr},
    {0x0455, "my-MM", nullptr}, {0x0450, "mn-MN", nullptr}, {0x0850, "mn-Mong-CN", nullptr},
    {0x0C50, "mn-Mong-MN", nullptr}, {0x0451, "bo-CN", nullptr}, {0x0478, "ii-CN", nullptr},
    {0x0480, "ug-CN", nullptr}, {0x0403, "ca-ES", nullptr}, {0x0803, "ca-ES-valencia", nullptr},
    {0x042D, "eu-ES", nullptr}, {0x0456, "gl-ES", nullptr}, {0x0452, "cy-GB", nullptr},
    {0x083C, "ga-IE", nullptr}, {0x0491, "gd-GB", nullptr}, {0x047E, "br-FR", nullptr},
    {0x0482, "oc-FR", nullptr}, {0x0483, "co-FR", nullptr}, {0x0484, "gsw-FR", nullptr},
    {0x046E, "lb-LU", nullptr}, {0x0462, "fy-NL", nullptr}, {0x042E, "hsb-DE", nullptr},
    {0x082E, "dsb-DE", nullptr}, {0x043A, "mt-MT", nullptr}, {0x0476, "la-VA", nullptr},
    {0x0436, "af-ZA", nullptr}, {0x0430, "st-ZA", nullptr}, {0x0431, "ts-ZA", nullptr},
    {0x0432, "tn-ZA", nullptr}, {0x0832, "tn-BW", nullptr}, {0x0433, "ve-ZA", nullptr},
    {0x0434, "xh-ZA", nullptr}, {0x0435, "zu-ZA", nullptr}, {0x046C, "nso-ZA", nullptr},
    {0x0441, "sw-KE", nullptr}, {0x045E, "am-ET", nullptr}, {0x0472, "om-ET", nullptr},
    {0x0473, "ti-ET", nullptr}, {0x0873, "ti-ER", nullptr}, {0x0477, "so-SO", nullptr},
    {0x0468, "ha-Latn-NG", nullptr}, {0x046A, "yo-NG", nullptr}, {0x0470, "ig-NG", nullptr},
    {0x0466, "bin-NG", nullptr}, {0x0469, "ibb-NG", nullptr}, {0x0471, "kr-Latn-NG", nullptr},
    {0x0467, "ff-NG", nullptr}, {0x0867, "ff-Latn-SN", nullptr}, {0x0488, "wo-SN", nullptr},
    {0x0487, "rw-RW", nullptr}, {0x045F, "tzm-Arab-MA", nullptr}, {0x085F, "tzm-Latn-DZ", nullptr},
    {0x105F, "tzm-Tfng-MA", nullptr}, {0x045C, "chr-Cher-US", nullptr}, {0x045D, "iu-Cans-CA", nullptr},
    {0x085D, "iu-Latn-CA", nullptr}, {0x047C, "moh-CA", nullptr}, {0x0475, "haw-US", nullptr},
    {0x0481, "mi-NZ", nullptr}, {0x046B, "quz-BO", nullptr}, {0x086B, "quz-EC", nullptr},
    {0x0C6B, "quz-PE", nullptr}, {0x0474, "gn-PY", nullptr}, {0x047A, "arn-CL", nullptr},
    {0x0486, "qut-GT", nullptr}, {0x0479, "pap-029", nullptr},
};

// Turns a POSIX-style locale name into tag form: underscores become hyphens and everything from
// the first dot is dropped, so "ru_RU.UTF-8" becomes "ru-RU".
QString normalise(QString tag) {
  tag.replace(QLatin1Char('_'), QLatin1Char('-'));
  const int dot = tag.indexOf(QLatin1Char('.'));
  if (dot >= 0) tag.truncate(dot);
  return tag;
}
}  // namespace

// The first row with the identifier wins; an identifier the table lacks gives an empty string.
QString LanguageTag(int langId) {
  for (const auto& e : kTable)
    if (e.id == langId) return QString::fromLatin1(e.tag);
  return QString();
}

// Table order, one entry per row, so both identifiers carrying the tag es-ES appear.
QList<int> KnownLanguageIds() {
  QList<int> out;
  for (const auto& e : kTable) out << e.id;
  return out;
}

namespace {
// Same search as LanguageTag, but it returns the row so that nameOf can read its note; null when
// the identifier is absent.
const LcidEntry* entryOf(int langId) {
  for (const auto& e : kTable)
    if (e.id == langId) return &e;
  return nullptr;
}

// "Serbian (Latin, Serbia)": the English name of the language, then the
// script when the tag names one, the region and the note. A tag Qt does not
// know by its whole is named by its language and its region separately, and
// a language Qt does not know at all by the tag itself.
QString nameOf(const LcidEntry& e) {
  const QString tag = QString::fromLatin1(e.tag);
  const QStringList parts = tag.split(QLatin1Char('-'));
  QString language, script, region;
  // The whole tag is tried first. When QLocale cannot place the whole tag, bare (the first subtag
  // alone) can still name the language.
  const QLocale whole(tag);
  const QLocale bare(parts.first());
  if (whole.language() != QLocale::C) language = QLocale::languageToString(whole.language());
  else if (bare.language() != QLocale::C) language = QLocale::languageToString(bare.language());
  // Subtags after the first are sorted by shape. Four characters starting with a letter are a
  // script. Two characters, or three starting with a digit, are a region. Five or more are a
  // variant, capitalised and joined to the region. Three letters starting with a letter fit none
  // of these and are ignored. Example: "ca-ES-valencia" gives the region "Spain, Valencia".
  for (int i = 1; i < parts.size(); ++i) {
    const QString& p = parts[i];
    if (p.size() == 4 && p.at(0).isLetter()) {
      const QLocale::Script s = QLocale::codeToScript(p);
      // A script or region code Qt does not recognise is shown as written.
      script = s != QLocale::AnyScript ? QLocale::scriptToString(s) : p;
    } else if (p.size() == 2 || (p.size() == 3 && p.at(0).isDigit())) {
      const QLocale::Territory t = QLocale::codeToTerritory(p);
      region = t != QLocale::AnyTerritory ? QLocale::territoryToString(t) : p;
    } else if (p.size() >= 5) {
      region += (region.isEmpty() ? QString() : QStringLiteral(", ")) + p.at(0).toUpper() + p.mid(1);
    }
  }
  // An empty language means neither QLocale recognised it, so the raw tag stands as the whole
  // name.
  if (language.isEmpty()) return tag;
  QStringList detail;
  if (!script.isEmpty()) detail << script;
  if (!region.isEmpty()) detail << region;
  if (e.note) detail << QString::fromLatin1(e.note);
  // Example: row 0x040A (es-ES with a note) gives "Spanish (Spain, Traditional Sort)"; a tag that
  // yields no script, region or note gets no parentheses.
  return detail.isEmpty() ? language : QStringLiteral("%1 (%2)").arg(language, detail.join(QStringLiteral(", ")));
}
}  // namespace

// An identifier not in the table prints in decimal, e.g. 9999 gives "9999".
QString LanguageDisplayName(int langId) {
  const LcidEntry* e = entryOf(langId);
  return e ? nameOf(*e) : QString::number(langId);
}

// Three stages: normalise, an exact case-insensitive tag match, then a language-and-region
// comparison through QLocale. Example: "es_ES.UTF-8" becomes "es-ES" and matches row 0x0C0A first,
// so the later es-ES row is never returned for that tag.
int LanguageIdFromTag(const QString& rawTag) {
  const QString tag = normalise(rawTag);
  // Empty input, or input starting with a dot, gives 0 before any QLocale is built.
  if (tag.isEmpty()) return 0;
  for (const auto& e : kTable)
    if (tag.compare(QLatin1String(e.tag), Qt::CaseInsensitive) == 0) return e.id;
  // Compare by language and region through Qt (handles script subtags).
  const QLocale want(tag);
  // A name QLocale cannot place becomes the C locale, and such names have no identifier.
  if (want.language() == QLocale::C) return 0;
  // Fallback: the first row of the same language in table order, used when no row shares the
  // region. Example: "de-BE" has no row of its own, so it gets 0x0407 (de-DE), the first German
  // row.
  int languageOnly = 0;
  for (const auto& e : kTable) {
    // One QLocale is built per row, and the row's region is whatever QLocale makes of its tag.
    const QLocale have(QString::fromLatin1(e.tag));
    if (have.language() != want.language()) continue;
    if (have.territory() == want.territory()) return e.id;
    if (!languageOnly) languageOnly = e.id;
  }
  return languageOnly;
}

// uiLanguages lists the user's languages in order of preference. The first one the table can map
// wins, so an unknown first choice falls through to the next; 1033 is used only when none maps.
int UserDefaultUILanguage() {
  const QStringList langs = QLocale::system().uiLanguages();
  for (const QString& l : langs) {
    const int id = LanguageIdFromTag(l);
    if (id) return id;
  }
  return kBuiltInLanguage;
}
