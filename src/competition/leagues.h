#pragma once
// Leagues: the league files ("*.league") of the league folder, loaded into
// the station's league list at start-up and whenever the configuration page
// is left.
//
// A league file is IDEA-CBC enciphered text in the ANSI code page: a JSON
// document followed by the signature "MD5:" and 32 hexadecimal digits (see
// docs/file-formats.md).

#include "core/types.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace competition {

// The code page that stands for the ANSI code page in league files.
constexpr const char* kLeagueCodePageName = "windows-1251";

class TCustomClass {
 public:
  QString FGUID;
  QString Caption;
  TPageMode Mode = pmSPL;
  THybridMode HybridMode = hmNONE;
  QJsonObject soClassParams;

  std::unique_ptr<TCustomClass> clone() const { return std::make_unique<TCustomClass>(*this); }
};

class TLeagueItem {
 public:
  int liID = 0;
  std::optional<QByteArray> liContacts;  // ANSI text, lines separated by CR LF
  std::optional<QByteArray> liLogo;      // a BMP image
  QString liMD5;
  QString liFileName;
  QString liPassword;  // digest of the password, empty when there is none
  QString liReferee;
  QString liCaption;
  std::vector<std::unique_ptr<TCustomClass>> liAllClassesList;

  // The contact text decoded from the ANSI code page.
  QString ContactsText() const;
  bool IsPowerLeague() const;
};

// ---------------------------------------------------------------- the list

// Entry points of the main window. LoadLeagues rebuilds the list from
// `leagueFolder` (not its sub-folders) and returns how many loaded; each
// league gets the next number of a counter that only grows during the run.
int LoadLeagues(const QString& leagueFolder);
void ClearLeagues();
const std::vector<std::unique_ptr<TLeagueItem>>& Leagues();
TLeagueItem* LeagueById(int liID);
// Looks a league up by caption and signature (both ignoring case).
TLeagueItem* FindLeague(const QString& caption, const QString& md5);
TLeagueItem* FindLeagueByCaption(const QString& caption);
// Loads a file as a new list entry with the next number. With `replaceId`
// the entry takes that league's place in the list (the old entry is freed);
// otherwise it is appended. Returns nullptr when the file does not load
// (logged as LoadLeagues logs).
TLeagueItem* AddLeagueFromFile(const QString& path, int replaceId = 0);
// Deletes a league's file and drops it from the list.
bool DeleteLeague(int liID, QString* error = nullptr);

// The league root ("leagues" in the station directory) and the folder the
// stored "league-folder" value names: the root, or its sub-folder of that
// name when it exists ("leagues", "default" and empty mean the root).
QString LeagueRootFolder();
QString LeagueFolderFor(const QString& storedValue);
// The names of the root's sub-folders, for the league-folder box (after "default").
QStringList LeagueSubfolders();

// ---------------------------------------------------------------- one file

// Reads, checks and parses one league file; raises EVarnabyError with the
// reason ("В файле лиги нет подписи", "В файле лиги не верная подпись", ...).
std::unique_ptr<TLeagueItem> LoadLeagueFile(const QString& path);
// The same from the file's bytes (`path` only fills liFileName).
std::unique_ptr<TLeagueItem> ParseLeagueBytes(const QByteArray& fileBytes, const QString& path);
// The league described by a league JSON object (no signature involved);
// raises EVarnabyError for a class without a valid mode.
std::unique_ptr<TLeagueItem> LeagueFromJson(const QJsonObject& o);
// The plain text of a league file's bytes (no checks).
QString DecipherLeagueText(const QByteArray& fileBytes);

constexpr const char* kNoSignatureMessage = "В файле лиги нет подписи";
constexpr const char* kBadSignatureMessage = "В файле лиги не верная подпись";

// The signature digits of a JSON text (MD5 over its UTF-16LE bytes followed
// by LeagueSignatureSuffix), upper case.
QString LeagueSignatureOf(const QString& jsonText);
// The stored digest of a password (trimmed, salted), upper case.
QString LeaguePasswordDigest(const QString& password);
// Whether `entered` is the league's password (a league without one accepts anything).
bool LeaguePasswordMatches(const TLeagueItem& league, const QString& entered);

// ---------------------------------------------------------------- writing

// What the league editor saves.
struct LeagueDraft {
  QString caption;
  QString passwordDigest;  // empty: no password (see LeaguePasswordDigest)
  QString referee;
  QString contacts;        // plain text; line breaks are stored as CR LF
  std::vector<std::unique_ptr<TCustomClass>> classes;
  std::optional<QByteArray> logoBmp;  // a 96 x 96, 32-bit BMP (see LogoToBmp)
};

// What the editor starts from when it opens a league (classes copied).
LeagueDraft DraftFromLeague(const TLeagueItem& league);
// The JSON text of a league, indented, every non-ASCII character escaped.
QString LeagueJsonText(const LeagueDraft& draft);
// The whole file: JSON, signature, enciphered.
QByteArray LeagueFileBytes(const LeagueDraft& draft);

// Writes a league. `fileName` is the file of the league being edited, or
// empty for a new league or a copy, which is written into `leagueFolder` as
// the caption (cleaned for use as a file name) with ".league", never over
// another league's file ("Caption (2).league" and so on). A `fileName`
// outside `leagueFolder` is refused. Returns the path written, or empty with
// the reason; errors are logged as "Exception: ... SaveLeague".
QString SaveLeague(const LeagueDraft& draft, const QString& fileName, const QString& leagueFolder, QString* error = nullptr);

// A league caption as a file name: no path separators, no characters that
// file systems refuse, no reserved device names, never empty.
QString LeagueFileBaseName(const QString& caption);

// Logos: the league stores the view as shown, 96 x 96 pixels, as a 32-bit BMP.
QByteArray LogoToBmp(const QImage& image96);
// Decodes a stored logo. Refused (null image) when the bytes are larger than
// kMaxLogoBytes or the header announces more than kMaxLogoSide pixels a side,
// before anything is decoded.
QImage DecodeLeagueLogo(const QByteArray& bytes);
constexpr qsizetype kMaxLogoBytes = 4 * 1024 * 1024;
constexpr int kMaxLogoSide = 1024;

// ---------------------------------------------------------------- classes

// Tamsel sensors that some classes need.
struct TamselSensors {
  int splSensors = 0;
  int acdcSensors = 0;
};

// The index of the first class of `league` usable with the device, or -1.
// `deviceName` is the device box text ("Tamsel" for the Tamsel unit); text
// from "S/N:" on is ignored.
int FindCompatibleClass(const TLeagueItem& league, const QString& deviceName, TDevMode deviceMode,
                        const TamselSensors& sensors = {});
// Members of the two classes may be measured at the same time.
bool ClassesCompatible(const TCustomClass& a, const TCustomClass& b);

}  // namespace competition
