#pragma once
// Windows language identifiers (LANGID) and their names. Language files and
// settings.ini carry these numbers, so the station keeps its own table rather
// than depending on the platform's locale database.

#include <QList>
#include <QString>

// "English (United States)" for 1033: the English name of the language, its
// script where the identifier names one ("Serbian (Latin, Serbia)") and the
// region, so that no two identifiers look the same; the identifier in
// decimal when the table has no entry for it.
QString LanguageDisplayName(int langId);
// Every identifier the table knows.
QList<int> KnownLanguageIds();
// BCP-47 tag of an identifier ("ru-RU" for 1049); empty when unknown.
QString LanguageTag(int langId);
// The identifier of a BCP-47 tag or locale name ("ru-RU", "ru_RU", "ru");
// 0 when unknown. A bare language picks its primary region.
int LanguageIdFromTag(const QString& tag);
// The user's interface language as an identifier (1033 when unknown).
int UserDefaultUILanguage();

constexpr int kBuiltInLanguage = 1033;
