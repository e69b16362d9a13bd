// League files of any content: deciphering, the signature, the JSON and the
// classes must never crash, and a league that loads must save and load again
// with the same classes.
//
// First byte odd: the rest is a whole league file. Even: the rest is the JSON
// text, signed and enciphered here so that the parser is reached.

#include "competition/ciphers.h"
#include "competition/leagues.h"
#include "core/codepage.h"
#include "core/log.h"

#include <cstdlib>

using namespace competition;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    SetLogSink([](const QString&) {});
    return true;
  }();
  (void)init;
  if (size < 1) return 0;
  const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  QByteArray file = rest;
  if (!(data[0] & 1)) {
    const QString json = DecodeCodePage(rest, CodePage::Windows1251);
    file = LeagueEncrypt(EncodeCodePage(json + QStringLiteral("MD5:") + LeagueSignatureOf(json), CodePage::Windows1251));
  }
  std::unique_ptr<TLeagueItem> league;
  try {
    league = ParseLeagueBytes(file, QStringLiteral("f.league"));
  } catch (const std::exception&) {
    return 0;
  }
  (void)league->ContactsText();
  if (league->liLogo) (void)DecodeLeagueLogo(*league->liLogo);
  (void)FindCompatibleClass(*league, QStringLiteral("Tamsel S/N:1"), dmTAMSEL, TamselSensors{3, 1});
  (void)FindCompatibleClass(*league, QStringLiteral("Orma U1"), dmORMA_U1);
  for (const auto& a : league->liAllClassesList)
    for (const auto& b : league->liAllClassesList) (void)ClassesCompatible(*a, *b);

  std::unique_ptr<TLeagueItem> again;
  try {
    again = ParseLeagueBytes(LeagueFileBytes(DraftFromLeague(*league)), QStringLiteral("g.league"));
  } catch (const std::exception&) {
    std::abort();  // what the station writes must load
  }
  if (again->liAllClassesList.size() != league->liAllClassesList.size()) std::abort();
  for (size_t i = 0; i < again->liAllClassesList.size(); ++i) {
    if (again->liAllClassesList[i]->soClassParams != league->liAllClassesList[i]->soClassParams) std::abort();
  }
  return 0;
}
