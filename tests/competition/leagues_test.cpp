// League files: the cipher, the signature, loading the list, writing a league,
// choosing a class for a device, passwords, logos and the key settings.

#include "competition/ciphers.h"
#include "competition/classparams.h"
#include "competition/eventdb.h"
#include "competition/formatkeys.h"
#include "competition/leagues.h"
#include "competition/ui/passworddialog.h"
#include "core/codepage.h"
#include "core/inifile.h"
#include "core/localisation.h"
#include "core/ui/msgbox.h"
#include "qtprint.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace competition;
using testing_support::LogCapture;
using testing_support::readFile;
using testing_support::TempStation;
using testing_support::writeFile;

namespace {

// Tests league files: the cipher's length and tail behaviour, signatures and parse errors, saving
// and reloading, file naming inside the league folder, a full disk, loading the league list,
// choosing a class for a device, passwords and their window, logo checks, the key settings, and
// the class-parameter defaults and checks. The helpers build classes and device lists, a sample
// draft shared by several tests, and league bytes enciphered the way a file stores them:
// Windows-1251 text passed through LeagueEncrypt. loadError turns the exception thrown by
// ParseLeagueBytes into its message, and returns an empty string when parsing succeeds. Most tests
// start with a TempStation, so folders and settings belong to a temporary station.
std::unique_ptr<TCustomClass> makeClass(const QString& caption, TPageMode mode, THybridMode hybrid, const QJsonObject& params,
                                        const QString& guid = QString()) {
  auto c = std::make_unique<TCustomClass>();
  c->Caption = caption;
  c->Mode = mode;
  c->HybridMode = hybrid;
  c->soClassParams = params;
  // Without a given GUID, one is made from the caption's hash modulo 10^12, padded to 12 decimal
  // digits; a hash of 42 gives "{C0000000-0000-0000-0000-000000000042}", and the same caption
  // gives the same GUID within one run.
  c->FGUID = guid.isEmpty() ? QStringLiteral("{C0000000-0000-0000-0000-%1}").arg(qHash(caption) % 1000000000000ULL, 12, 10, QLatin1Char('0')) : guid;
  return c;
}

QJsonObject devices(std::initializer_list<const char*> names) {
  QJsonArray a;
  for (const char* n : names) a.append(QString::fromUtf8(n));
  // The resulting params object holds only device-list, which is all the class-choice tests need.
  return QJsonObject{{QStringLiteral("device-list"), a}};
}

LeagueDraft sampleDraft() {
  LeagueDraft d;
  // The caption and referee carry surrounding spaces, and the contacts mix \n and \r\n line ends,
  // so saving must trim the first two and normalise the third.
  d.caption = QStringLiteral("  Лига «Звук»  ");
  d.passwordDigest = LeaguePasswordDigest(QStringLiteral("секрет"));
  d.referee = QStringLiteral(" Сергей ");
  d.contacts = QStringLiteral("Тел. 123\nemail: a@b.c\r\nг. Казань");
  QJsonObject p = DefaultClassParams(pmSPL, hmSPL_PWR);
  // class-target-coeff is stored as the string "0.5", and the reload must return it unchanged.
  p.insert(QStringLiteral("class-target-coeff"), QStringLiteral("0.5"));
  d.classes.push_back(makeClass(QStringLiteral("SPL ≤ 2 кВт"), pmSPL, hmSPL_PWR, p));
  d.classes.push_back(makeClass(QStringLiteral("Wind"), pmWind, hmWIND_SPL, DefaultClassParams(pmWind, hmWIND_SPL)));
  QImage logo(96, 96, QImage::Format_ARGB32);
  logo.fill(QColor(10, 20, 30));
  // The logo is a 96 by 96 ARGB image filled with one colour, converted to BMP bytes as a league
  // stores them.
  d.logoBmp = LogoToBmp(logo);
  return d;
}

QByteArray encipherText(const QString& text) { return LeagueEncrypt(EncodeCodePage(text, CodePage::Windows1251)); }

QString loadError(const QByteArray& bytes) {
  try {
    // The file name is fixed, because only the error message is of interest here.
    ParseLeagueBytes(bytes, QStringLiteral("x.league"));
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return QString();
}

}  // namespace

TEST(LeagueFile, CipherKeepsLengthAndTheTailRule) {
  TempStation station;
  // The lengths sit around the 8-byte block size: empty, a tail only, exactly one or two blocks,
  // and blocks plus a tail.
  for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 100}) {
    QByteArray plain(n, '\0');
    for (int i = 0; i < n; ++i) plain[i] = char('a' + i % 26);
    const QByteArray c = LeagueEncrypt(plain);
    // Enciphering adds no padding; the output is as long as the input, including zero bytes.
    EXPECT_EQ(c.size(), n);
    EXPECT_EQ(LeagueDecrypt(c), plain);
    if (n % 8 != 0) {  // the tail is a plain XOR: one changed byte there changes one byte only
      QByteArray p2 = plain;
      // XOR-ing the last plain byte with 0x5A must change exactly that byte of the cipher text, by
      // the same 0x5A.
      p2[n - 1] = char(p2[n - 1] ^ 0x5A);
      QByteArray c2 = LeagueEncrypt(p2);
      EXPECT_EQ(c2.left(n - 1), c.left(n - 1));
      EXPECT_EQ(char(c2[n - 1] ^ c[n - 1]), char(0x5A));
    }
    if (n >= 16) {  // chained: a change in block 0 changes every later block
      QByteArray p2 = plain;
      p2[0] = 'Z';
      // Changing only the first byte must change the text from the second block on, compared from
      // byte 8 to the end.
      EXPECT_NE(LeagueEncrypt(p2).right(n - 8), c.right(n - 8));
    }
  }
}

TEST(LeagueFile, SignatureAndParseErrors) {
  TempStation station;
  const QString json = QStringLiteral("{\"league-caption\": \"Cup\", \"league-classes\": []}");
  // A valid league text is the JSON followed directly by "MD5:" and the digits computed over that
  // JSON.
  const QString sig = QStringLiteral("MD5:") + LeagueSignatureOf(json);
  const QString noSig = QString::fromUtf8(kNoSignatureMessage);
  const QString badSig = QString::fromUtf8(kBadSignatureMessage);
  QString lastChanged = json + sig;
  lastChanged[lastChanged.size() - 1] = lastChanged.back() == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
  QString bodyChanged = json + sig;
  // The body changes from "Cup" to "Cap" while the old signature stays, so the digits no longer
  // fit the text.
  bodyChanged.replace(QStringLiteral("Cup"), QStringLiteral("Cap"));
  // signedJson gives any text a valid signature, so the cases after it reach JSON and class errors
  // instead of stopping at the signature.
  auto signedJson = [](const QString& j) { return j + QStringLiteral("MD5:") + LeagueSignatureOf(j); };
  struct Case {
    const char* what;
    QByteArray bytes;
    QString error;  // empty: loads
  };
  // Lower-case signature digits are accepted; plain, wrongly keyed, empty and too-short input all
  // report the missing signature; classes in messages are numbered from 1, as in "class 1
  // (\"X\")".
  const Case cases[] = {
      {"valid", encipherText(json + sig), QString()},
      {"signature digits in lower case", encipherText(json + sig.toLower()), QString()},
      {"last character changed", encipherText(lastChanged), badSig},
      {"text changed", encipherText(bodyChanged), badSig},
      {"signature removed", encipherText(json), noSig},
      {"shorter than a signature", encipherText(QStringLiteral("MD5:1234")), noSig},
      {"empty file", QByteArray(), noSig},
      {"plain text, not enciphered", EncodeCodePage(json + sig, CodePage::Windows1251), noSig},
      {"enciphered with another key", LeagueEncrypt(EncodeCodePage(json + sig, CodePage::Windows1251), QByteArray(16, 'k')), noSig},
      {"not JSON", encipherText(signedJson(QStringLiteral("{oops"))), QStringLiteral("the league text is not JSON")},
      {"JSON but no object", encipherText(signedJson(QStringLiteral("[1,2]"))), QStringLiteral("the league text is not a JSON object")},
      {"class with an unknown mode",
       encipherText(signedJson(QStringLiteral("{\"league-classes\": [{\"class-caption\": \"X\", \"class-mode\": 99}]}"))),
       QStringLiteral("class 1 (\"X\") has no valid class-mode")},
      {"class with a mode that is no class mode",
       encipherText(signedJson(QStringLiteral("{\"league-classes\": [{\"class-mode\": 0}]}"))), QStringLiteral("no valid class-mode")},
      {"class with a huge hybrid mode",
       encipherText(signedJson(QStringLiteral("{\"league-classes\": [{\"class-mode\": 2, \"class-hybrid-mode\": 1e300}]}"))),
       QStringLiteral("no valid class-hybrid-mode")},
  };
  for (const Case& c : cases) {
    const QString err = loadError(c.bytes);
    if (c.error.isEmpty()) {
      EXPECT_TRUE(err.isEmpty()) << c.what << ": " << err.toStdString();
    } else {
      // The check uses contains, so a message may carry more text around the expected part.
      EXPECT_TRUE(err.contains(c.error)) << c.what << ": " << err.toStdString();
    }
  }
  auto league = ParseLeagueBytes(encipherText(json + sig.toLower()), QStringLiteral("p.league"));
  // liMD5 holds the computed digits as 32 upper-case characters, even when the file wrote them in
  // lower case.
  EXPECT_EQ(league->liMD5, LeagueSignatureOf(json));  // the computed digits, upper case
  EXPECT_EQ(league->liMD5, league->liMD5.toUpper());
  EXPECT_EQ(league->liMD5.size(), 32);
  EXPECT_EQ(league->liFileName, QStringLiteral("p.league"));
  // A league without league-logo has no logo value at all, not an empty one.
  EXPECT_FALSE(league->liLogo.has_value());
  auto hybridDefault = ParseLeagueBytes(encipherText(signedJson(QStringLiteral("{\"league-classes\": [{\"class-mode\": 2}]}"))), QString());
  EXPECT_EQ(hybridDefault->liAllClassesList[0]->HybridMode, hmSPL_PWR);  // missing hybrid reads as 1
}

TEST(LeagueFile, SaveLoadsBackWithEveryField) {
  TempStation station;
  const QString folder = LeagueRootFolder();
  const LeagueDraft d = sampleDraft();
  QString error;
  // An empty existing path means a new file; the error string receives the reason when the save
  // fails.
  const QString path = SaveLeague(d, QString(), folder, &error);
  ASSERT_FALSE(path.isEmpty()) << error.toStdString();
  // The file name comes from the caption after trimming, Cyrillic letters and guillemets included.
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Лига «Звук».league"));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});  // no temporary left

  const QString text = DecipherLeagueText(readFile(path));
  for (QChar c : text) ASSERT_LT(c.unicode(), 0x80) << "the plain text is ASCII";
  const QStringList keys{QStringLiteral("\"league-caption\""), QStringLiteral("\"league-password\""), QStringLiteral("\"league-referee\""),
                         QStringLiteral("\"league-contacts\""), QStringLiteral("\"league-classes\""), QStringLiteral("\"league-logo\"")};
  // Each key must appear after the previous one; starting from -1 lets the first key sit at offset
  // 0, while a missing key gives -1 and fails.
  qsizetype at = -1;
  for (const QString& k : keys) {
    const qsizetype p = text.indexOf(k);
    EXPECT_GT(p, at) << k.toStdString();
    at = p;
  }
  // The second class is written with "class-order": 1, so order counts from 0.
  EXPECT_TRUE(text.contains(QStringLiteral("\"class-order\": 1")));
  EXPECT_TRUE(text.contains(QStringLiteral("\\u041b\\u0438\\u0433\\u0430")));  // "Лига"

  auto l = LoadLeagueFile(path);
  EXPECT_EQ(l->liCaption, QStringLiteral("Лига «Звук»"));
  EXPECT_EQ(l->liReferee, QStringLiteral("Сергей"));
  EXPECT_EQ(l->liPassword, LeaguePasswordDigest(QStringLiteral("секрет")));
  // Loaded contacts use \r\n for every line end, whatever the draft used.
  EXPECT_EQ(l->ContactsText(), QStringLiteral("Тел. 123\r\nemail: a@b.c\r\nг. Казань"));
  ASSERT_TRUE(l->liLogo.has_value());
  // The logo comes back as exactly the saved bytes.
  EXPECT_EQ(*l->liLogo, *d.logoBmp);
  ASSERT_EQ(l->liAllClassesList.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const TCustomClass& a = *l->liAllClassesList[i];
    const TCustomClass& b = *d.classes[i];
    EXPECT_EQ(a.Caption, b.Caption);
    EXPECT_EQ(a.Mode, b.Mode);
    EXPECT_EQ(a.HybridMode, b.HybridMode);
    EXPECT_EQ(a.soClassParams, b.soClassParams);
    EXPECT_EQ(a.FGUID, b.FGUID);
  }
  // Saving the league again without a change gives the same signature.
  EXPECT_EQ(LeagueFileBytes(DraftFromLeague(*l)), readFile(path));
}

TEST(LeagueFile, SavingStaysInTheFolderAndReplacesNoOtherLeague) {
  TempStation station;
  const QString folder = LeagueRootFolder();
  struct NameCase {
    const char* caption;
    const char* file;
  };
  const NameCase names[] = {{"A/B:C*?\"<>|\\D", "ABCD"}, {"../../evil", "evil"}, {"  CON ", "_CON"}, {"nul.txt", "_nul.txt"},
                            {"...", "league"}, {"Cup. ", "Cup"}, {"\t", "league"}};
  // The name cases show the rules: forbidden characters and path parts are dropped, reserved
  // device names get a leading underscore, a name left empty becomes "league", and trailing dots
  // and spaces go.
  for (const auto& c : names) EXPECT_EQ(LeagueFileBaseName(QString::fromUtf8(c.caption)), QString::fromUtf8(c.file)) << c.caption;

  LeagueDraft d = sampleDraft();
  // A caption with "../" must still produce a file inside the league folder, named Cup.league.
  d.caption = QStringLiteral("../Cup");
  const QString first = SaveLeague(d, QString(), folder);
  ASSERT_EQ(first, QDir(folder).filePath(QStringLiteral("Cup.league")));
  const QByteArray firstBytes = readFile(first);
  d.referee = QStringLiteral("Another");
  const QString copy = SaveLeague(d, QString(), folder);  // "Save as copy" with the same caption
  // A second new league with the same caption gets " (2)" added instead of replacing the first.
  EXPECT_EQ(copy, QDir(folder).filePath(QStringLiteral("Cup (2).league")));
  EXPECT_EQ(readFile(first), firstBytes);
  const QString edited = SaveLeague(d, first, folder);  // editing replaces its own file
  EXPECT_EQ(edited, first);
  EXPECT_EQ(LoadLeagueFile(first)->liReferee, QStringLiteral("Another"));

  QString error;
  LogCapture log;
  const QString outside = QDir(station.path()).filePath(QStringLiteral("elsewhere.league"));
  // An existing path outside the league folder is refused: nothing is written, the error says why
  // and the refusal is logged under SaveLeague.
  EXPECT_TRUE(SaveLeague(d, outside, folder, &error).isEmpty());
  EXPECT_FALSE(QFile::exists(outside));
  EXPECT_TRUE(error.contains(QStringLiteral("not inside the league folder")));
  EXPECT_TRUE(log.contains(QStringLiteral("SaveLeague")));
  // A path that climbs out of the folder with ".." is refused as well.
  EXPECT_TRUE(SaveLeague(d, QDir(folder).filePath(QStringLiteral("../x.league")), folder, &error).isEmpty());
  QDir(folder).mkpath(QStringLiteral("sub"));
  EXPECT_FALSE(SaveLeague(d, QDir(folder).filePath(QStringLiteral("sub/y.league")), folder, &error).isEmpty());  // a sub-folder is fine
}

TEST(LeagueFile, FullDiskKeepsTheOldLeague) {
  TempStation station;
  // The lambda runs on a full disk and returns "ok" or the reason it failed.
  EXPECT_FULL_DISK_OK(testing_support::RunOnFullDisk(station.path(), [&]() -> std::string {
    const QString folder = LeagueRootFolder();
    QDir().mkpath(folder);
    LeagueDraft d = sampleDraft();
    // The draft is saved without a logo.
    d.logoBmp.reset();
    const QString file = SaveLeague(d, QString(), folder);
    if (file.isEmpty()) return "first save failed";
    const QByteArray before = readFile(file);
    testing_support::FillDisk(station.path());
    d.referee = QStringLiteral("Another");
    QString error;
    // Once the disk is full, replacing the league must fail and report the system's no-space
    // message.
    if (!SaveLeague(d, file, folder, &error).isEmpty()) return "reported success";
    if (!error.endsWith(QStringLiteral(": No space left on device"))) return "reason: " + error.toStdString();
    // The failed save must leave the earlier file's bytes unchanged.
    if (readFile(file) != before) return "old file changed";
    return "ok";
  }));
}

TEST(LeagueFile, LoadingTheListNumbersEveryLeague) {
  TempStation station;
  const QString folder = LeagueRootFolder();
  LeagueDraft d = sampleDraft();
  ASSERT_FALSE(SaveLeague(d, QString(), folder).isEmpty());
  ASSERT_FALSE(SaveLeague(d, QString(), folder).isEmpty());  // same caption, second file
  // The folder also holds a .league file that is no league, a .txt file and a sub-folder with a
  // third league.
  ASSERT_TRUE(writeFile(QDir(folder).filePath(QStringLiteral("broken.league")), QByteArray("not a league")));
  ASSERT_TRUE(writeFile(QDir(folder).filePath(QStringLiteral("notes.txt")), QByteArray("x")));
  QDir(folder).mkpath(QStringLiteral("Regional"));
  ASSERT_FALSE(SaveLeague(d, QString(), QDir(folder).filePath(QStringLiteral("Regional"))).isEmpty());

  LogCapture log;
  // Only the two valid leagues in the root folder count: the broken file is skipped with one
  // LoadLeagues log entry, and the sub-folder is not searched.
  ASSERT_EQ(LoadLeagues(folder), 2);
  EXPECT_EQ(log.count(QStringLiteral("LoadLeagues")), 1);
  EXPECT_TRUE(log.contains(QString::fromUtf8(kNoSignatureMessage)));
  const int id1 = Leagues()[0]->liID, id2 = Leagues()[1]->liID;
  // Two leagues with the same caption still get different IDs, and LeagueById finds each one.
  EXPECT_NE(id1, id2);
  EXPECT_EQ(Leagues()[0]->liCaption, Leagues()[1]->liCaption);
  EXPECT_EQ(LeagueById(id2), Leagues()[1].get());
  // FindLeague matches the caption without regard to case and the digest given in lower case.
  EXPECT_EQ(FindLeague(QStringLiteral("лига «звук»"), Leagues()[0]->liMD5.toLower()), Leagues()[0].get());

  // Loading the Regional folder replaces the list with its one league, whose ID is above every
  // earlier one.
  ASSERT_EQ(LoadLeagues(LeagueFolderFor(QStringLiteral("Regional"))), 1);
  EXPECT_GT(Leagues()[0]->liID, id2);  // the counter only grows during the run
  EXPECT_EQ(LeagueSubfolders(), QStringList{QStringLiteral("Regional")});
  // "default", unknown names and names that climb out all resolve to the root league folder.
  EXPECT_EQ(LeagueFolderFor(QStringLiteral("default")), folder);
  EXPECT_EQ(LeagueFolderFor(QStringLiteral("gone")), folder);
  EXPECT_EQ(LeagueFolderFor(QStringLiteral("../..")), folder);

  // Adding a file again under an existing ID replaces that entry, so the list still holds one
  // league.
  TLeagueItem* replaced = AddLeagueFromFile(Leagues()[0]->liFileName, Leagues()[0]->liID);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(Leagues().size(), 1u);
  const int id = replaced->liID;
  QString error;
  // Deleting the league removes both the list entry and its file from disk.
  ASSERT_TRUE(DeleteLeague(id, &error));
  EXPECT_TRUE(Leagues().empty());
  EXPECT_TRUE(QDir(QDir(folder).filePath(QStringLiteral("Regional"))).entryList({QStringLiteral("*.league")}).isEmpty());
  // Leagues() is shared state, so it is emptied before later tests run.
  ClearLeagues();
}

TEST(LeagueFile, CompatibleClassForADevice) {
  TLeagueItem spl;
  spl.liAllClassesList.push_back(makeClass(QStringLiteral("no list"), pmSPL, hmNONE, QJsonObject{}));
  spl.liAllClassesList.push_back(makeClass(QStringLiteral("all around"), pmAllAroundSPL, hmNONE, devices({"Tamsel"})));
  spl.liAllClassesList.push_back(makeClass(QStringLiteral("u1"), pmSPL, hmNONE, devices({"ORMA L1", "Orma U1"})));
  spl.liAllClassesList.push_back(makeClass(QStringLiteral("tamsel"), pmSPL, hmNONE, devices({"Tamsel"})));
  TLeagueItem power;
  power.liAllClassesList.push_back(makeClass(QStringLiteral("spl"), pmSPL, hmNONE, devices({"Tamsel", "Orma U1"})));
  power.liAllClassesList.push_back(makeClass(QStringLiteral("acdc"), pmACDC, hmNONE, devices({"Tamsel"})));
  struct Case {
    const TLeagueItem* league;
    const char* device;
    TDevMode mode;
    TamselSensors sensors;
    int expected;
  };
  // A class without a device list is never chosen in these cases. A Tamsel with two SPL sensors
  // gets the plain SPL class (3), and with three it gets the all-around class (1). In the power
  // league an Orma U1 gets no class, although class 0 lists it.
  const Case cases[] = {
      {&spl, "Orma U1 (Pro) S/N:1234", dmORMA_U1_PRO, {}, 2},
      {&spl, "orma l1", dmORMA_L1, {}, 2},
      {&spl, "Orma U3 (Pro)", dmORMA_U3, {}, -1},
      {&spl, "Tamsel", dmTAMSEL, {2, 0}, 3},  // all around needs more than two SPL sensors
      {&spl, "Tamsel", dmTAMSEL, {3, 0}, 1},
      {&power, "Tamsel", dmTAMSEL, {4, 1}, 1},  // a power league offers only its power classes
      {&power, "Tamsel", dmTAMSEL, {4, 0}, -1},
      {&power, "Orma U1", dmORMA_U1, {}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindCompatibleClass(*c.league, QString::fromUtf8(c.device), c.mode, c.sensors), c.expected) << c.device;

  const QJsonObject base = DefaultClassParams(pmSPL, hmNONE);
  QJsonObject decimals = base;
  decimals.insert(QStringLiteral("decimals"), 1);
  QJsonObject reordered;
  // QJsonObject keeps its keys sorted, so inserting them in reverse gives an equal object; the
  // check shows key order has no effect.
  for (auto it = base.end(); it != base.begin();) {
    --it;
    reordered.insert(it.key(), it.value());
  }
  const auto a = makeClass(QStringLiteral("a"), pmSPL, hmNONE, base);
  // Classes are compatible when mode, hybrid mode and parameters are equal; the different captions
  // "a" and "b" do not matter, while one extra parameter does.
  EXPECT_TRUE(ClassesCompatible(*a, *makeClass(QStringLiteral("b"), pmSPL, hmNONE, reordered)));
  EXPECT_FALSE(ClassesCompatible(*a, *makeClass(QStringLiteral("b"), pmSPL, hmSPL_SQL, base)));
  EXPECT_FALSE(ClassesCompatible(*a, *makeClass(QStringLiteral("b"), pmSPL, hmNONE, decimals)));
  EXPECT_FALSE(ClassesCompatible(*a, *makeClass(QStringLiteral("b"), pmAVG_BASSRIDE, hmNONE, base)));
}

TEST(LeagueFile, PasswordsAndTheirWindow) {
  TempStation station;
  TLeagueItem open;
  // An empty password means the league is open to any entry.
  EXPECT_TRUE(LeaguePasswordMatches(open, QStringLiteral("anything")));
  QString entered = QStringLiteral("x");
  EXPECT_TRUE(CheckLeaguePassword(nullptr, open, &entered));  // no window for a league without a password
  // A league without a password clears the entered text.
  EXPECT_TRUE(entered.isEmpty());

  TLeagueItem locked;
  // The digest is stored in lower case, yet it still matches; the digest ignores spaces around the
  // password, while letter case in the password itself counts.
  locked.liPassword = LeaguePasswordDigest(QStringLiteral(" Secret ")).toLower();
  EXPECT_EQ(LeaguePasswordDigest(QStringLiteral("Secret")), LeaguePasswordDigest(QStringLiteral("  Secret\t")));
  EXPECT_TRUE(LeaguePasswordMatches(locked, QStringLiteral("Secret ")));
  EXPECT_FALSE(LeaguePasswordMatches(locked, QStringLiteral("secret")));

  QStringList boxes;
  // The interceptor records each message box as "title: text" and answers mrOk, so no real box
  // appears.
  SetMessageInterceptor([&](MsgKind, const QString& title, const QString& text) {
    boxes << title + QStringLiteral(": ") + text;
    return mrOk;
  });
  // The user types a wrong password, then the right one.
  QStringList answers{QStringLiteral("wrong"), QStringLiteral("  Secret ")};
  // CheckLeaguePassword runs the dialog modally, so answers come from timer callbacks; each
  // callback retries every 10 ms until the dialog is the active modal widget, fills in the next
  // answer and, while answers remain, schedules the next one.
  std::function<void()> answer = [&] {
    auto* dlg = qobject_cast<TfmLeaguePassword*>(QApplication::activeModalWidget());
    if (!dlg) {
      QTimer::singleShot(10, answer);
      return;
    }
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Authentication"));
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("edtPassword"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    edit->setText(answers.takeFirst());
    dlg->accept();
    if (!answers.isEmpty()) QTimer::singleShot(10, answer);
  };
  QTimer::singleShot(10, answer);
  // The wrong answer shows exactly one "Invalid password" box and asks again; the second answer is
  // accepted.
  EXPECT_TRUE(CheckLeaguePassword(nullptr, locked, &entered));
  // The entered password is returned trimmed of its spaces.
  EXPECT_EQ(entered, QStringLiteral("Secret"));
  EXPECT_EQ(boxes, QStringList{QStringLiteral("QUELMAR: Invalid password")});

  std::function<void()> cancel = [&] {
    auto* dlg = qobject_cast<TfmLeaguePassword*>(QApplication::activeModalWidget());
    if (!dlg) {
      QTimer::singleShot(10, cancel);
      return;
    }
    // Rejecting the dialog makes CheckLeaguePassword return false.
    dlg->reject();
  };
  QTimer::singleShot(10, cancel);
  EXPECT_FALSE(CheckLeaguePassword(nullptr, locked, &entered));
}

TEST(LeagueFile, LogosAreCheckedBeforeDecoding) {
  QImage img(96, 96, QImage::Format_ARGB32);
  img.fill(QColor(200, 100, 50));
  img.setPixelColor(0, 0, QColor(1, 2, 3));
  const QByteArray bmp = LogoToBmp(img);
  // A 14-byte file header, a 40-byte info header and 96 × 96 × 4 = 36864 pixel bytes give 36918
  // bytes.
  EXPECT_EQ(bmp.size(), 14 + 40 + 96 * 96 * 4);
  EXPECT_TRUE(bmp.startsWith("BM"));
  // Bytes 28 and 29 hold the bits per pixel in little-endian order.
  EXPECT_EQ(bmp.mid(28, 2), QByteArray("\x20\x00", 2));  // 32 bits per pixel
  const QImage back = DecodeLeagueLogo(bmp);
  ASSERT_EQ(back.size(), QSize(96, 96));
  EXPECT_EQ(back.pixelColor(0, 0).rgb(), QColor(1, 2, 3).rgb());  // rows stored bottom-up
  EXPECT_EQ(back.pixelColor(50, 50).rgb(), QColor(200, 100, 50).rgb());

  QByteArray huge = bmp;
  // The width field at offset 18 is rewritten while the pixel data stays the same, and the decoder
  // must refuse the file.
  huge[18] = char(0x40);  // width 0x1F40 = 8000
  huge[19] = char(0x1F);
  EXPECT_TRUE(DecodeLeagueLogo(huge).isNull());
  // Data longer than kMaxLogoBytes is refused, as is a file of only the two magic bytes.
  EXPECT_TRUE(DecodeLeagueLogo(bmp + QByteArray(kMaxLogoBytes, '\0')).isNull());
  EXPECT_TRUE(DecodeLeagueLogo(QByteArray("BM")).isNull());
  // Any image, here 200 by 50, is scaled to 96 by 96, so the BMP size stays the same.
  EXPECT_EQ(LogoToBmp(QImage(200, 50, QImage::Format_RGB32)).size(), bmp.size());  // always 96 x 96
}

TEST(LeagueFile, KeysAreSettingsAndNeverLogged) {
  TempStation station;
  const QString dbKey = QStringLiteral("0123456789ABCDEF");
  const QString leagueKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
  const QString suffix = QStringLiteral("OtherSalt12");
  // With nothing in the settings, the built-in key is used.
  EXPECT_EQ(EventDbKey(), BuiltInEventDbKey());
  // This league is made under the built-in keys, before the settings change.
  const QByteArray builtInLeague = LeagueFileBytes(sampleDraft());

  LogCapture log;
  IniFile ini(SettingsIniPath());
  ini.writeString(QStringLiteral("Formats"), QStringLiteral("EventDbKey"), dbKey);
  ini.writeString(QStringLiteral("Formats"), QStringLiteral("LeagueFileKey"), leagueKey);
  ini.writeString(QStringLiteral("Formats"), QStringLiteral("LeagueSignatureSuffix"), suffix);
  EXPECT_EQ(EventDbKey(), dbKey);
  EXPECT_EQ(LeagueFileKey(), leagueKey);
  EXPECT_EQ(LeagueSignatureSuffix(), suffix);

  // A league of the built-in keys does not load under other keys, and back.
  EXPECT_FALSE(loadError(builtInLeague).isEmpty());
  const QByteArray custom = LeagueFileBytes(sampleDraft());
  EXPECT_TRUE(loadError(custom).isEmpty());
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  QByteArray plain;
  // The database file at OwnEventDbPath must open with the key from the settings.
  EXPECT_TRUE(OpenEventDb(readFile(OwnEventDbPath()), dbKey.toLatin1(), &plain, nullptr));

  // A key that cannot be used ("short") falls back to the built-in one and is logged under the
  // setting's name.
  ini.writeString(QStringLiteral("Formats"), QStringLiteral("EventDbKey"), QStringLiteral("short"));
  EXPECT_EQ(EventDbKey(), BuiltInEventDbKey());
  EXPECT_TRUE(log.contains(QStringLiteral("EventDbKey")));
  // No log line may hold any configured or built-in key or suffix.
  for (const QString& line : log.lines()) {
    for (const QString& secret : {dbKey, leagueKey, suffix, BuiltInEventDbKey(), BuiltInLeagueFileKey(), BuiltInLeagueSignatureSuffix()})
      EXPECT_FALSE(line.contains(secret)) << line.toStdString();
  }
}

TEST(ClassParams, DefaultsByMode) {
  TempStation station;
  const QJsonObject spl = DefaultClassParams(pmSPL, hmNONE);
  // The device list is compared as an ordered array, so both its order and its contents are fixed.
  EXPECT_EQ(spl.value(QStringLiteral("device-list")).toArray(),
            QJsonArray::fromStringList({QStringLiteral("Orma U1"), QStringLiteral("Orma U1 (Pro)"), QStringLiteral("Orma U3 (Pro)"),
                                        QStringLiteral("ORMA L1"), QStringLiteral("ORMA W1"), QStringLiteral("USB-1208LS"),
                                        QStringLiteral("Tamsel")}));
  EXPECT_EQ(DefaultClassParams(pmSQL_LGAMES, hmNONE).value(QStringLiteral("device-list")).toArray(),
            QJsonArray::fromStringList({QStringLiteral("Orma U3 (Pro)"), QStringLiteral("Orma U2 (Pro)"), QStringLiteral("Tamsel")}));
  EXPECT_EQ(DefaultClassParams(pmACDC, hmNONE).value(QStringLiteral("device-list")).toArray(),
            QJsonArray::fromStringList({QStringLiteral("Tamsel")}));

  struct Case {
    TPageMode mode;
    THybridMode hybrid;
    const char* key;
    QJsonValue value;  // undefined: not written for the class
  };
  // QJsonObject::value returns Undefined for a missing key, so this value means the default leaves
  // that key out for the class.
  const QJsonValue none(QJsonValue::Undefined);
  const Case cases[] = {
      {pmSPL, hmNONE, "frequency-limit-value", 0},
      {pmRealSPL, hmNONE, "frequency-limit-value", 60},
      {pmAllAroundSPL, hmNONE, "frequency-limit-value", 60},
      {pmSubsonicSuicide, hmNONE, "frequency-limit-value", 32},
      {pmRealSPL, hmNONE, "allow-two-channels", 0},
      {pmAllAroundSPL, hmNONE, "allow-two-channels", 1},
      {pmRealSPL, hmNONE, "peak-hold-index", 2},
      {pmSPL, hmNONE, "class-peak-counter-maxdur", 2},
      {pmSPL, hmNONE, "class-target-freq", QStringLiteral("none")},
      {pmAVG_BASSRIDE, hmNONE, "avg-avail-amplitudes", QJsonObject{{QStringLiteral("min-freq"), 0}, {QStringLiteral("max-freq"), 199.99}}},
      {pmAllAroundSPL, hmNONE, "avg-avail-amplitudes", QJsonObject{{QStringLiteral("min-freq"), 10}, {QStringLiteral("max-freq"), 180}}},
      {pmSQL_LGAMES, hmNONE, "sql-spectrum-mode", 2},
      {pmSPL, hmSPL_SQL, "sql-spectrum-mode", 0},
      {pmSQL_LGAMES, hmNONE, "sql-avail-amplitudes", QJsonObject{{QStringLiteral("min-freq"), 0}, {QStringLiteral("max-freq"), 199.99}}},
      {pmSQL_LGAMES, hmNONE, "sql-freq-range", QJsonObject{{QStringLiteral("min-freq"), 10}, {QStringLiteral("max-freq"), 22000}}},
      {pmRealSPL, hmNONE, "realspl-minimal-spl", 135},
      {pmWind, hmNONE, "wind-coefficient", QStringLiteral("1")},
      {pmACDC, hmNONE, "pwr-thd-4", QStringLiteral("1")},
      {pmACDC, hmNONE, "pwr-noise-reduce", 0},
      {pmSPL, hmNONE, "pwr-noise-reduce", none},
      {pmRTA, hmNONE, "allow-two-channels", none},
      {pmRTA, hmNONE, "peak-hold-index", 0},
      {pmWind, hmNONE, "power-limit", none},
      {pmSPL, hmNONE, "power-limit", -1},
      {pmRTA, hmRTA_PWR, "power-limit-min", -1},
  };
  for (const Case& c : cases) {
    const QJsonObject d = DefaultClassParams(c.mode, c.hybrid);
    // Each case sets one key for one mode and hybrid mode; for example, power-limit is -1 for SPL
    // and absent for Wind.
    EXPECT_EQ(d.value(QString::fromLatin1(c.key)), c.value) << c.key << " mode " << c.mode;
  }
  const QJsonObject rta = DefaultClassParams(pmRTA, hmNONE).value(QStringLiteral("rta-show-points")).toObject();
  EXPECT_EQ(rta.value(QStringLiteral("mode")).toString(), QStringLiteral("PEAK"));
  EXPECT_EQ(rta.value(QStringLiteral("min-freq")).toInt(), 10);
  EXPECT_EQ(rta.value(QStringLiteral("max-freq")).toInt(), 22000);
  EXPECT_EQ(rta.value(QStringLiteral("rta-ejections-array")).toArray().size(), 3);
  // The RTA spectrum mode inside rta-show-points defaults to the same value as the top-level
  // sql-spectrum-mode.
  EXPECT_EQ(rta.value(QStringLiteral("rta-spectrum-mode")), DefaultClassParams(pmRTA, hmNONE).value(QStringLiteral("sql-spectrum-mode")));
  EXPECT_EQ(rta.value(QStringLiteral("rta-averaging")).toInt(), 1);
  EXPECT_EQ(rta.value(QStringLiteral("rta-points-max-score")).toInt(), 100);

  // Fixed values win over the file; missing keys give the default.
  const QJsonObject stored{{QStringLiteral("peak-hold-index"), 0}, {QStringLiteral("allow-two-channels"), 3}};
  // For RealSPL the fixed peak-hold-index 2 wins over the stored 0, and all-around's fixed 1 wins
  // over the stored 3; plain SPL returns the stored 3, and a missing realspl-freq-indent gives its
  // default, 10.
  EXPECT_EQ(ClassParamValue(stored, QStringLiteral("peak-hold-index"), pmRealSPL, hmNONE).toInt(), 2);
  EXPECT_EQ(ClassParamValue(stored, QStringLiteral("allow-two-channels"), pmAllAroundSPL, hmNONE).toInt(), 1);
  EXPECT_EQ(ClassParamValue(stored, QStringLiteral("allow-two-channels"), pmSPL, hmNONE).toInt(), 3);
  EXPECT_EQ(ClassParamValue(stored, QStringLiteral("realspl-freq-indent"), pmRealSPL, hmNONE).toInt(), 10);

  const QStringList wind = ClassParamKeys(pmWind, hmNONE);
  // The keys come in the editor's order, with wind-coefficient before peak-hold-index.
  EXPECT_LT(wind.indexOf(QStringLiteral("wind-coefficient")), wind.indexOf(QStringLiteral("peak-hold-index")));  // the editor's order
  // SPL with the power hybrid lists the power-limits group exactly once.
  EXPECT_EQ(ClassParamGroups(pmSPL, hmSPL_PWR).count(QStringLiteral("power-limits")), 1);
}

// Every kind of class made from the defaults passes the class check, also
// with "POINTS" shown on an RTA class.
TEST(ClassParams, DefaultsPassTheCheckForEveryKind) {
  TempStation station;
  struct Kind {
    TPageMode mode;
    THybridMode hybrid;
  };
  const Kind kinds[] = {{pmSPL, hmNONE},        {pmRTA, hmNONE},          {pmAVG_BASSRIDE, hmNONE},   {pmSQL_LGAMES, hmNONE},
                        {pmRealSPL, hmNONE},    {pmAllAroundSPL, hmNONE}, {pmSubsonicSuicide, hmNONE}, {pmACDC, hmNONE},
                        {pmWind, hmNONE},       {pmSPL, hmSPL_PWR},       {pmSPL, hmSPL_SQL},         {pmSPL, hmSPL_RTA},
                        {pmWind, hmWIND_SPL},   {pmRTA, hmRTA_PWR},       {pmSQL_LGAMES, hmSQL_PWR}};
  for (const Kind& k : kinds) {
    const QJsonObject d = DefaultClassParams(k.mode, k.hybrid);
    const ClassParamProblem p = CheckClassParams(k.mode, k.hybrid, d);
    EXPECT_TRUE(p.ok()) << "mode " << k.mode << " hybrid " << k.hybrid << ": " << p.key.toStdString() << " " << p.message.toStdString();
    // An empty parameter object also passes for every kind.
    EXPECT_TRUE(CheckClassParams(k.mode, k.hybrid, QJsonObject{}).ok()) << "mode " << k.mode << " hybrid " << k.hybrid;
  }
  QJsonObject rta = DefaultClassParams(pmRTA, hmNONE);
  QJsonObject points = rta.value(QStringLiteral("rta-show-points")).toObject();
  // Switching the default RTA display to POINTS, with the default ejection rows, still passes.
  points.insert(QStringLiteral("mode"), QStringLiteral("POINTS"));
  rta.insert(QStringLiteral("rta-show-points"), points);
  EXPECT_TRUE(CheckClassParams(pmRTA, hmNONE, rta).ok());
}

TEST(ClassParams, RejectionsInTheEditorsOrder) {
  TempStation station;
  struct Case {
    TPageMode mode;
    THybridMode hybrid;
    std::vector<std::pair<const char*, QJsonValue>> set;
    const char* message;  // empty: accepted
  };
  const QJsonObject sqlRange{{QStringLiteral("min-freq"), 20}, {QStringLiteral("max-freq"), 200}};
  auto amps = [](double lo, double hi) { return QJsonObject{{QStringLiteral("min-freq"), lo}, {QStringLiteral("max-freq"), hi}}; };
  // The rta helper leaves out min-freq or max-freq when the bound given is negative.
  auto rta = [](const char* mode, QJsonArray rows, QJsonValue spectrum, int lo, int hi) {
    QJsonObject o{{QStringLiteral("mode"), QString::fromLatin1(mode)}, {QStringLiteral("rta-ejections-array"), rows},
                  {QStringLiteral("rta-spectrum-mode"), spectrum}};
    if (lo >= 0) o.insert(QStringLiteral("min-freq"), lo);
    if (hi >= 0) o.insert(QStringLiteral("max-freq"), hi);
    return o;
  };
  const QJsonArray goodRows = DefaultEjectionsArray();
  QJsonArray zeroRow = goodRows;
  // The second row gets a substraction of 0 and the first row a text value; both are refused with
  // "Wrong values".
  zeroRow.replace(1, QJsonObject{{QStringLiteral("rta-ejection"), 4}, {QStringLiteral("rta-substraction"), 0}});
  QJsonArray textRow = goodRows;
  textRow.replace(0, QJsonObject{{QStringLiteral("rta-ejection"), QStringLiteral("x")}, {QStringLiteral("rta-substraction"), 3}});
  // Each case starts from the mode's defaults and overrides only the listed keys. A period of 600
  // is accepted and 601 refused. When two keys are wrong, the key earlier in the editor's order is
  // reported.
  const Case cases[] = {
      {pmSPL, hmNONE, {}, ""},
      {pmSPL, hmNONE, {{"measure-period", 601}}, "Wrong measure period"},
      {pmSPL, hmNONE, {{"measure-period", 600}}, ""},
      {pmSPL, hmNONE, {{"device-list", QJsonArray()}}, "Empty device list"},
      {pmSPL, hmNONE, {{"measure-period", 900}, {"device-list", QJsonArray()}}, "Wrong measure period"},  // first in order
      {pmSPL, hmNONE, {{"frequency-limit-value", 121}}, "Wrong frequency limit"},
      {pmSPL, hmNONE, {{"frequency-limit-value", -10}}, "Wrong frequency limit"},
      {pmSPL, hmNONE, {{"class-peak-counter-count", QStringLiteral("two")}}, "'two' is not a valid integer value"},
      {pmSPL, hmNONE, {{"class-peak-counter-level", 120.5}}, "'120.5' is not a valid integer value"},
      {pmSPL, hmNONE, {{"class-peak-counter-level", QStringLiteral("130")}}, ""},
      {pmAVG_BASSRIDE, hmNONE, {{"avg-period", 21}}, "Wrong AVG period value"},
      {pmAVG_BASSRIDE, hmNONE, {{"avg-period", 0}}, "Wrong AVG period value"},
      {pmAVG_BASSRIDE, hmNONE, {{"avg-avail-amplitudes", amps(120, 120)}}, "Minimal frequency lower then maximun frequency"},
      {pmSubsonicSuicide, hmNONE, {{"avg-avail-amplitudes", amps(-1, 120)}}, "Minimal frequency lower then maximun frequency"},
      {pmAVG_BASSRIDE, hmNONE, {{"avg-avail-amplitudes", amps(0, 99.99)}}, ""},
      {pmSQL_LGAMES, hmNONE, {}, ""},  // the range starts as the whole frequency list
      {pmSQL_LGAMES, hmNONE, {{"sql-freq-range", QJsonValue(QJsonValue::Null)}}, "Minimal frequency lower then maximun frequency"},
      {pmSQL_LGAMES, hmNONE, {{"sql-freq-range", sqlRange}}, ""},
      {pmSQL_LGAMES, hmNONE, {{"sql-freq-range", sqlRange}, {"sql-spectrum-mode", -1}}, "Spectrum mode not defined"},
      {pmSQL_LGAMES, hmNONE, {{"sql-freq-range", amps(200, 20)}}, "Minimal frequency lower then maximun frequency"},
      {pmSQL_LGAMES, hmNONE, {{"sql-freq-range", sqlRange}, {"sql-avail-amplitudes", amps(100, 90)}},
       "Minimal frequency lower then maximun frequency"},
      {pmSPL, hmSPL_SQL, {{"sql-freq-range", sqlRange}}, ""},
      {pmSPL, hmSPL_SQL, {{"sql-freq-range", sqlRange}, {"sql-spectrum-mode", 6}}, "Spectrum mode not defined"},  // six entries
      {pmRTA, hmNONE, {}, ""},
      {pmRTA, hmNONE, {{"rta-show-points", rta("POINTS", QJsonArray(), 2, 20, 200)}}, "Empty ejections array"},
      {pmRTA, hmNONE, {{"rta-show-points", rta("POINTS", zeroRow, 2, 20, 200)}}, "Wrong values"},
      {pmRTA, hmNONE, {{"rta-show-points", rta("POINTS", textRow, 2, 20, 200)}}, "Wrong values"},
      {pmRTA, hmNONE, {{"rta-show-points", rta("PEAK", QJsonArray(), QJsonValue(), 20, 200)}}, "Spectrum mode not defined"},
      {pmRTA, hmNONE, {{"rta-show-points", rta("AVERAGE_AMP", QJsonArray(), 0, 200, 20)}}, "Minimal frequency lower then maximun frequency"},
      {pmRTA, hmNONE, {{"rta-show-points", rta("INTEGRAL_AVERAGE", QJsonArray(), 0, 20, -1)}}, "Minimal frequency lower then maximun frequency"},
      {pmRTA, hmNONE, {{"rta-show-points", rta("THD", QJsonArray(), 0, -1, -1)}}, ""},
      {pmRTA, hmNONE, {{"sql-spectrum-mode", 8}}, "Spectrum mode not defined"},
      {pmACDC, hmNONE, {}, ""},
  };
  for (const Case& c : cases) {
    QJsonObject p = DefaultClassParams(c.mode, c.hybrid);
    // insert replaces an existing default, so each case changes only the keys it lists.
    for (const auto& [k, v] : c.set) p.insert(QString::fromLatin1(k), v);
    const ClassParamProblem r = CheckClassParams(c.mode, c.hybrid, p);
    EXPECT_EQ(r.message, QString::fromUtf8(c.message)) << "mode " << c.mode << " " << (c.set.empty() ? "" : c.set[0].first);
    // A case is accepted exactly when its expected message is empty.
    EXPECT_EQ(r.ok(), *c.message == 0);
    // Messages that start with a quote, the integer-value messages, are not checked for a
    // catalogue key; every other message must have a key starting with CSTR_.
    if (!r.ok() && !r.message.startsWith(QLatin1Char('\''))) {
      EXPECT_TRUE(r.catalogueKey.startsWith(QLatin1String("CSTR_"))) << r.message.toStdString();
    }
  }
}
