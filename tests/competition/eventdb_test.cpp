// The event database file: the mapping of every attribute, the own and
// foreign files of the folder, damaged files, and saving from several
// windows.

#include "competition/ciphers.h"
#include "competition/eventdb.h"
#include "competition/xmldom.h"
#include "core/codepage.h"
#include "core/localisation.h"
#include "core/log.h"
#include "qtprint.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace competition;
using testing_support::readFile;
using testing_support::TempStation;
using testing_support::writeFile;

namespace {

QByteArray sealXml(const QString& xml) {
  return SealEventDb(EncodeCodePage(xml, CodePage::Windows1251,
                                    [](char32_t c) { return QStringLiteral("&#%1;").arg(quint32(c)).toLatin1(); }));
}

QString plainText(const QString& path) {
  QByteArray plain;
  QString error;
  EXPECT_TRUE(OpenEventDb(readFile(path), &plain, &error)) << error.toStdString();
  return DecodeCodePage(plain, CodePage::Windows1251);
}

QString folder() { return EventDbFolder(); }
QString ownFile() { return OwnEventDbPath(); }

// Wraps the body in the Windows-1251 declaration, a CRLF and the EventElements root, seals it, and
// writes it into the folder under the given name. ASSERT_TRUE inside a void helper only returns
// from the helper, so the calling test still runs on, marked as failed.
void writeDb(const QString& name, const QString& xmlBody) {
  QDir().mkpath(folder());
  ASSERT_TRUE(writeFile(QDir(folder()).filePath(name),
                        sealXml(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<EventElements>") + xmlBody +
                                QStringLiteral("</EventElements>"))));
}

// The league goes into the mode attribute, and extra is pasted in as raw attribute text. No
// argument is XML-escaped, so callers pass only plain text. The multi-argument arg() fills %1 to
// %5 in one pass, so a percent sign inside an argument is never substituted again.
QString eventXml(const QString& guid, const QString& caption, const QString& league, const QString& members,
                 const QString& extra = QStringLiteral("date=\"45000.5\"")) {
  return QStringLiteral("<EventElement GUID=\"%1\" caption=\"%2\" mode=\"%3\" %4>%5</EventElement>")
      .arg(guid, caption, league, extra, members);
}

// The class is always SPL. The measures argument is raw inner XML, and number defaults to "1".
QString memberXml(const QString& guid, const QString& name, const QString& measures = QString(), const QString& number = QStringLiteral("1")) {
  return QStringLiteral("<MemberElement GUID=\"%1\" caption=\"%2\" class=\"SPL\" number=\"%3\">%4</MemberElement>")
      .arg(guid, name, number, measures);
}

// Matches the caption exactly and case-sensitively, and returns the first hit or nullptr. Callers
// that might miss check it with ASSERT_NE before dereferencing.
TEvent* eventByCaption(EventDatabase& db, const QString& caption) {
  for (auto& e : db.events)
    if (e->Caption == caption) return e.get();
  return nullptr;
}

// An event with every field set to something that is not its default.
std::unique_ptr<TEvent> richEvent() {
  auto e = std::make_unique<TEvent>();
  e->GUID = QStringLiteral("{6F1D2A3B-0C4E-4F50-8A61-7B2C3D4E5F60}");
  e->CreateDate = 45000.123456789;
  // The quote, angle brackets and ampersand exercise XML escaping. The star has no Windows-1251
  // byte, so it must come out as a numeric reference.
  e->Caption = QStringLiteral("Кубок \"Север\" <1> & ★");
  e->LeagueName = QStringLiteral("Лига звука");
  e->LeagueMD5 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
  // The tab and newline must be written as &#9; and &#10;, because an XML reader turns raw
  // whitespace in an attribute into plain spaces.
  e->Referee = QStringLiteral("Иван\tПетров\nмл.");
  e->Locked = true;
  e->isThirdPlace = true;
  auto m = std::make_unique<TMember>();
  m->GUID = QStringLiteral("{A0000000-0000-0000-0000-000000000001}");
  m->sMemCaption = QStringLiteral("Пётр Сидоров");
  m->sOrder = QStringLiteral("12a");
  m->sMemClass = m->mClassName = QStringLiteral("SPL Street");
  m->sCarNumber = QStringLiteral("А 123 ВС");
  // Written to the file as measuring="1", but not restored on load (see the round-trip checks).
  m->bMeasChecked = true;
  m->Number = 7;
  m->Speakers = {1, 0, 2, 0, 0, 3};
  m->ConeArea = 0;
  m->ConeAreaCalcType = 1;
  // There are two standing entries, with only the first a winner, so the reload checks both order
  // and flag.
  m->SandList.push_back(std::make_unique<TSand>(3));
  m->SandList.back()->isWinner = true;
  m->SandList.push_back(std::make_unique<TSand>(2));
  // The two constructor arguments come back as levPos 4 and yPos 2.
  m->ElimList.push_back(std::make_unique<TElim>(4, 2));
  m->ElimList.back()->isWinnerElim = true;
  auto ms = std::make_unique<TMeasure>();
  ms->GUID = QStringLiteral("{B0000000-0000-0000-0000-000000000001}");
  ms->ResultPower = 141.25;
  ms->ResultFrequency = 45.5;
  // This value is stored as ResultFinal="3", as the attribute-order check below expects.
  ms->ResultFinal = rfOutOfFreq;
  ms->ResultMeasureTime = 30;
  ms->StandingLevel = 2;
  ms->Edizm = QStringLiteral("VA");
  ms->ResultPWRdata = QJsonObject{{QStringLiteral("PWR_Volt"), 12.5}};
  ms->CommonAttr = QJsonArray{QStringLiteral("RealSPL: SPL1=141.25dB")};
  ms->ResultAdditData = QJsonObject{{QStringLiteral("Channels"), 1}, {QStringLiteral("dc-w1"), 2500.5}};
  ms->ResultSqlData = QJsonObject{{QStringLiteral("SQL_LongAvg"), 98.5}};
  // The note holds a bar, double quotes and a non-Windows-1251 star, which exercises every escape
  // that JsonToAttr applies inside an attribute.
  ms->ResultSplData = QJsonObject{{QStringLiteral("SPL_Wind"), 120.25}, {QStringLiteral("note"), QStringLiteral("a|b \"q\" ★")}};
  ms->DatetimeOfMeasure = 45000.6;
  ms->FManualError = true;
  ms->FArbitrError = true;
  ms->Fictive = true;
  ms->CanDeleted = true;
  ms->RefereComment = QStringLiteral("повтор <разрешён>");
  // The log is kept only in memory. The save writes no LogStringElement, and the reload yields an
  // empty list.
  ms->Log = QStringList{QStringLiteral("not stored")};
  m->AddMeasure(std::move(ms));
  // Set after AddMeasure, so the saved Number is 5 whatever AddMeasure assigned.
  m->lstMeasures.back()->Number = 5;
  e->AddMember(std::move(m));
  return e;
}

}  // namespace

// Saves one rich event, checks the exact text the file holds, then loads it into a fresh database
// and compares field by field.
TEST(EventDb, EveryAttributeSurvivesSaveAndLoad) {
  TempStation station;
  EventDatabase db;
  // On an empty station the load creates the own file, and it must succeed before SaveDb will
  // write anything.
  ASSERT_TRUE(LoadEventDatabase(db)) << db.problem.toStdString();
  db.AddEvent(richEvent());
  ASSERT_TRUE(SaveDb(db));

  const QString text = plainText(ownFile());
  EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<EventElements>\r\n")));
  // The quote, angle brackets and ampersand become entities, and the star (code point 9733)
  // becomes a numeric reference through sealXml's rule.
  EXPECT_TRUE(text.contains(QStringLiteral("caption=\"Кубок &quot;Север&quot; &lt;1&gt; &amp; &#9733;\"")));
  EXPECT_TRUE(text.contains(QStringLiteral("referee=\"Иван&#9;Петров&#10;мл.\"")));
  // Double quotes inside the JSON are turned into bars, so the attribute needs no &quot;. For
  // example, {"PWR_Volt":12.5} becomes {|PWR_Volt|:12.5}.
  EXPECT_TRUE(text.contains(QStringLiteral("ResultPWRdata=\"{|PWR_Volt|:12.5}\"")));
  EXPECT_TRUE(text.contains(QStringLiteral("|note|:|a\\u007cb \\|q\\| &#9733;|")));
  EXPECT_TRUE(text.contains(QStringLiteral("measuring=\"1\"")));
  EXPECT_FALSE(text.contains(QStringLiteral("LogStringElement")));
  // Fixes the attribute order of MeasureElement. It also requires the element to be self-closing,
  // because no log children are written.
  static const QRegularExpression order(QStringLiteral(
      "<MeasureElement GUID=\"[^\"]*\" Number=\"5\" ResultPower=\"141.25\" ResultFrequency=\"45.5\" ResultFinal=\"3\" "
      "ResultMeasureTime=\"30\" StandingLevel=\"2\" Edizm=\"VA\" ResultPWRdata=\"[^\"]*\" CommonAttr=\"[^\"]*\" "
      "AdditionData=\"[^\"]*\" ResultSQLdata=\"[^\"]*\" ResultSPLdata=\"[^\"]*\" DatetimeOfMeasure=\"45000.6\" Manual=\"1\" "
      "Arbitr=\"1\" Fictive=\"1\" CanDeleted=\"1\" RefereComment=\"[^\"]*\"/>"));
  EXPECT_TRUE(order.match(text).hasMatch()) << text.toStdString();
  // Inside a member, the children come in this order: speakers, each standing entry in turn,
  // elimination, then the measures.
  static const QRegularExpression children(QStringLiteral("<SpeakersElement [^>]*/>\\s*<StandingElement [^>]*/>\\s*<StandingElement "
                                                          "[^>]*/>\\s*<EliminationElement [^>]*/>\\s*<MeasureElement"));
  EXPECT_TRUE(children.match(text).hasMatch());

  EventDatabase back;
  ASSERT_TRUE(LoadEventDatabase(back));
  ASSERT_EQ(back.events.size(), 1u);
  // A second copy serves as the expected value, because the first was moved into the database.
  const auto want = richEvent();
  const TEvent& e = *back.events[0];
  EXPECT_EQ(e.GUID, want->GUID);
  EXPECT_DOUBLE_EQ(e.CreateDate, want->CreateDate);
  EXPECT_EQ(e.Caption, want->Caption);
  EXPECT_EQ(e.LeagueName, want->LeagueName);
  EXPECT_EQ(e.LeagueMD5, want->LeagueMD5);
  EXPECT_EQ(e.Referee, want->Referee);
  EXPECT_TRUE(e.Locked);
  EXPECT_TRUE(e.isThirdPlace);
  EXPECT_FALSE(e.ReadOnly);
  // An own-file event takes the station subdivision as its short file name. Because it is locked,
  // its Subdivision gets a space and the localised locked text appended.
  EXPECT_EQ(e.FShortFileName, StationSubdivision());
  EXPECT_EQ(e.Subdivision, StationSubdivision() + QLatin1Char(' ') + CatalogueText(QStringLiteral("CSTR_EVENT_LOCKED")));
  ASSERT_EQ(e.MemberList.size(), 1u);
  const TMember& m = *e.MemberList[0];
  const TMember& wm = *want->MemberList[0];
  EXPECT_EQ(m.GUID, wm.GUID);
  EXPECT_EQ(m.sMemCaption, wm.sMemCaption);
  EXPECT_EQ(m.sOrder, wm.sOrder);
  EXPECT_EQ(m.sMemClass, wm.sMemClass);
  EXPECT_EQ(m.mClassName, wm.mClassName);
  EXPECT_EQ(m.sCarNumber, wm.sCarNumber);
  EXPECT_FALSE(m.bMeasChecked);  // the tick is not restored
  EXPECT_EQ(m.cAction, 1);
  EXPECT_FALSE(m.Foreign);
  EXPECT_EQ(m.Number, 7);
  EXPECT_EQ(m.Speakers, wm.Speakers);
  EXPECT_EQ(m.ConeAreaCalcType, 1);
  // sSpeakers is filled from the speakers element on load. It stays empty when the element is
  // absent (see ReaderRulesForElementsAndAttributes).
  EXPECT_FALSE(m.sSpeakers.isEmpty());
  ASSERT_EQ(m.SandList.size(), 2u);
  EXPECT_EQ(m.SandList[0]->Pos, 3);
  EXPECT_TRUE(m.SandList[0]->isWinner);
  EXPECT_EQ(m.SandList[1]->Pos, 2);
  EXPECT_FALSE(m.SandList[1]->isWinner);
  ASSERT_EQ(m.ElimList.size(), 1u);
  EXPECT_EQ(m.ElimList[0]->levPos, 4);
  EXPECT_EQ(m.ElimList[0]->yPos, 2);
  EXPECT_TRUE(m.ElimList[0]->isWinnerElim);
  ASSERT_EQ(m.lstMeasures.size(), 1u);
  const TMeasure& ms = *m.lstMeasures[0];
  const TMeasure& wms = *wm.lstMeasures[0];
  EXPECT_EQ(ms.GUID, wms.GUID);
  EXPECT_EQ(ms.Number, 5);
  EXPECT_EQ(ms.ResultPower, 141.25);
  EXPECT_EQ(ms.ResultFrequency, 45.5);
  EXPECT_EQ(ms.ResultFinal, rfOutOfFreq);
  EXPECT_EQ(ms.ResultMeasureTime, 30);
  EXPECT_EQ(ms.StandingLevel, 2);
  EXPECT_EQ(ms.Edizm, QStringLiteral("VA"));
  EXPECT_EQ(ms.ResultPWRdata, wms.ResultPWRdata);
  EXPECT_EQ(ms.CommonAttr, wms.CommonAttr);
  EXPECT_EQ(ms.ResultAdditData, wms.ResultAdditData);
  EXPECT_EQ(ms.ResultSqlData, wms.ResultSqlData);
  EXPECT_EQ(ms.ResultSplData, wms.ResultSplData);
  EXPECT_DOUBLE_EQ(ms.DatetimeOfMeasure, 45000.6);
  EXPECT_TRUE(ms.FManualError);
  EXPECT_TRUE(ms.FArbitrError);
  EXPECT_TRUE(ms.Fictive);
  EXPECT_TRUE(ms.CanDeleted);
  EXPECT_EQ(ms.RefereComment, wms.RefereComment);
  // Matches the absent LogStringElement checked in the text above.
  EXPECT_TRUE(ms.Log.isEmpty());
}

TEST(EventDb, ValueEncodings) {
  struct FloatCase {
    double v;
    const char* text;
  };
  // Up to 15 significant digits are written. 1/3 comes out as fifteen threes, and exponents use a
  // capital E with no plus sign or padding: 1.5e20 gives "1.5E20" and 1e-7 gives "1E-7".
  const FloatCase floats[] = {{0, "0"}, {45000.5, "45000.5"}, {-1, "-1"}, {0.1, "0.1"}, {1.0 / 3, "0.333333333333333"},
                              {1.5e20, "1.5E20"}, {1e-7, "1E-7"}, {141.25, "141.25"}};
  for (const auto& c : floats) {
    EXPECT_EQ(StoredFloatText(c.v), QString::fromLatin1(c.text));
    double back = 0;
    EXPECT_TRUE(ParseStoredFloat(StoredFloatText(c.v), &back));
    // The tolerance is relative, 1e-14 of the value, so zero must come back exactly. For 1/3 the
    // 15-digit text is off by about 3e-16, well inside it.
    EXPECT_NEAR(back, c.v, std::fabs(c.v) * 1e-14);
  }
  // Parsing is looser than writing. It trims spaces, accepts a decimal comma and reads NAN, but it
  // rejects text that is not a number.
  double v = 0;
  EXPECT_TRUE(ParseStoredFloat(QStringLiteral(" 141,25 "), &v));  // older stations under a comma locale
  EXPECT_EQ(v, 141.25);
  EXPECT_TRUE(ParseStoredFloat(QStringLiteral("NAN"), &v));
  EXPECT_TRUE(std::isnan(v));
  EXPECT_FALSE(ParseStoredFloat(QStringLiteral("abc"), &v));

  struct JsonCase {
    QJsonValue v;
    const char* attr;
  };
  const JsonCase json[] = {
      {QJsonObject{{QStringLiteral("PWR_Volt"), 12.5}}, "{|PWR_Volt|:12.5}"},
      {QJsonObject{{QStringLiteral("s"), QStringLiteral("a|b")}}, "{|s|:|a\\u007cb|}"},
      {QJsonObject{{QStringLiteral("s"), QStringLiteral("say \"hi\"")}}, "{|s|:|say \\|hi\\||}"},
      {QJsonArray{QStringLiteral("x"), 1}, "[|x|,1]"},
      {QJsonObject{}, "{}"},
      {QJsonValue(), ""},
  };
  for (const auto& c : json) {
    EXPECT_EQ(JsonToAttr(c.v), QString::fromLatin1(c.attr));
    if (HasJson(c.v)) {
      EXPECT_EQ(JsonFromAttr(JsonToAttr(c.v)), c.v) << c.attr;
    }
  }
  // Both an empty attribute and a cut-off one read back as a value without JSON, and no error is
  // reported.
  EXPECT_FALSE(HasJson(JsonFromAttr(QString())));
  EXPECT_FALSE(HasJson(JsonFromAttr(QStringLiteral("{|broken"))));
}

TEST(EventDb, MissingFolderAndFileAreCreated) {
  TempStation station;
  // A fresh station has no event folder yet.
  EXPECT_FALSE(QFileInfo::exists(folder()));
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  EXPECT_TRUE(db.DbLoaded);
  EXPECT_TRUE(db.events.empty());
  EXPECT_EQ(db.SelectedEvent, nullptr);
  // The new file holds a self-closed root, with a CRLF after the declaration and after the root.
  EXPECT_EQ(plainText(ownFile()), QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<EventElements/>\r\n"));
}

TEST(EventDb, ReaderRulesForElementsAndAttributes) {
  TempStation station;
  // The first event has an empty GUID, so it is dropped together with its member. The second
  // event's GUID and caption are padded with spaces, which the reader trims.
  writeDb(QStringLiteral("eventmode.db"),
          eventXml(QString(), QStringLiteral("no guid"), QStringLiteral("L"), memberXml(QStringLiteral("{M0}"), QStringLiteral("x"))) +
              eventXml(QStringLiteral("  {E1}  "), QStringLiteral("  padded  "), QStringLiteral("L"),
                       QStringLiteral("<MemberElement GUID=\"{M1}\" caption=\" Ann \" class=\" Pro \" measuring=\"1\" number=\"2\">"
                                      "<StandingElement/><EliminationElement IsWinnerElim=\"yes\"/>"
                                      "<MeasureElement Number=\"1\" ResultPower=\"120,5\" ResultFinal=\"1\" Manual=\"x\" Arbitr=\"1\">"
                                      "<LogStringElement value=\" one \"/><LogStringElement value=\"two\"/></MeasureElement>"
                                      "</MemberElement>"),
                       QStringLiteral("date=\"garbage\" locked=\"2\"")));
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db)) << db.problem.toStdString();
  ASSERT_EQ(db.events.size(), 1u);  // an empty GUID is skipped
  const TEvent& e = *db.events[0];
  EXPECT_EQ(e.GUID, QStringLiteral("{E1}"));
  EXPECT_EQ(e.Caption, QStringLiteral("padded"));
  EXPECT_EQ(e.CreateDate, 0);  // unreadable date
  EXPECT_FALSE(e.Locked);      // neither "1" nor "0": default
  // After a load the first event is selected, with row 0.
  EXPECT_EQ(db.SelectedEvent, db.events[0].get());
  EXPECT_EQ(db.currentRow, 0);
  const TMember& m = *e.MemberList[0];
  EXPECT_EQ(m.sMemCaption, QStringLiteral("Ann"));
  // mClassName comes from the trimmed class attribute.
  EXPECT_EQ(m.mClassName, QStringLiteral("Pro"));
  EXPECT_FALSE(m.bMeasChecked);
  EXPECT_EQ(m.Speakers, (std::array<int, 6>{}));  // no SpeakersElement
  EXPECT_TRUE(m.sSpeakers.isEmpty());
  EXPECT_EQ(m.SandList[0]->Pos, 1);
  EXPECT_EQ(m.ElimList[0]->yPos, 1);
  EXPECT_FALSE(m.ElimList[0]->isWinnerElim);
  const TMeasure& ms = *m.lstMeasures[0];
  EXPECT_EQ(ms.ResultPower, 120.5);
  // A measure without a GUID attribute gets kNullGuid.
  EXPECT_EQ(ms.GUID, QString::fromLatin1(kNullGuid));
  // A missing unit reads as dB.
  EXPECT_EQ(ms.Edizm, QStringLiteral("dB"));
  EXPECT_FALSE(ms.FManualError);
  EXPECT_TRUE(ms.FArbitrError);
  EXPECT_EQ(ms.Log, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
  EXPECT_EQ(m.MeasureCountProperty(), 0);  // stopped early
  EXPECT_EQ(e.MemberList[0]->Rating(), -1);

  // rows() gives one row per event. A date of 0 prints as day zero of the format at midnight.
  const auto rows = db.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].date, QStringLiteral("30-Dec-1899 00:00"));
  EXPECT_EQ(rows[0].subdivision, StationSubdivision());
  // The fractional part of the day value is the time of day: 0.75 gives 18:00.
  EXPECT_EQ(EventListDate(45000.75), QStringLiteral("15-Mar-2023 18:00"));
}

TEST(EventDb, ForeignFilesJoinAndAreNeverWritten) {
  TempStation station;
  // The foreign Lane2.db holds "CUP"/"league", which differs from the own event only in case, and
  // "Theirs", which matches nothing.
  writeDb(QStringLiteral("eventmode.db"),
          eventXml(QStringLiteral("{E1}"), QStringLiteral("Cup"), QStringLiteral("League"), memberXml(QStringLiteral("{M1}"), QStringLiteral("Own"))));
  writeDb(QStringLiteral("Lane2.db"),
          eventXml(QStringLiteral("{X1}"), QStringLiteral("CUP"), QStringLiteral("league"), memberXml(QStringLiteral("{F1}"), QStringLiteral("Guest"))) +
              eventXml(QStringLiteral("{X2}"), QStringLiteral("Theirs"), QStringLiteral("League"), memberXml(QStringLiteral("{F2}"), QStringLiteral("Other")),
                       QStringLiteral("locked=\"1\" date=\"1\"")));
  // The foreign file's bytes are kept to show below that saving never rewrites it.
  const QByteArray foreignBytes = readFile(QDir(folder()).filePath(QStringLiteral("Lane2.db")));

  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  // The foreign Cup joins the own event, because caption and league match ignoring case. Theirs
  // stays a separate event, giving two in all.
  ASSERT_EQ(db.events.size(), 2u);
  TEvent* own = eventByCaption(db, QStringLiteral("Cup"));
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->ReadOnly);
  ASSERT_EQ(own->MemberList.size(), 2u);
  // Only the member brought by Lane2.db is marked Foreign.
  for (const auto& m : own->MemberList) EXPECT_EQ(m->Foreign, m->GUID == QStringLiteral("{F1}"));
  // A joined event lists the station's own subdivision, then each foreign file's name without .db,
  // separated by a comma and a space.
  EXPECT_EQ(own->Subdivision, StationSubdivision() + QStringLiteral(", Lane2"));
  // The class lookup ignores case, because "spl" finds the SPL member.
  EXPECT_EQ(own->GetMembersByClass(QStringLiteral("spl")).size(), 1u);  // foreign members are not measured here
  TEvent* theirs = eventByCaption(db, QStringLiteral("Theirs"));
  ASSERT_NE(theirs, nullptr);
  EXPECT_TRUE(theirs->ReadOnly);
  EXPECT_TRUE(theirs->MemberList[0]->Foreign);
  EXPECT_EQ(theirs->FShortFileName, QStringLiteral("Lane2.db"));
  // A foreign-only locked event names its file, then the localised locked text.
  EXPECT_EQ(theirs->Subdivision, QStringLiteral("Lane2 ") + CatalogueText(QStringLiteral("CSTR_EVENT_LOCKED")));

  // Loading the file again replaces what it brought.
  ASSERT_TRUE(LoadEventDbFile(QDir(folder()).filePath(QStringLiteral("Lane2.db")), db));
  // The counts and Subdivision are unchanged after the reload, so nothing is duplicated.
  own = eventByCaption(db, QStringLiteral("Cup"));
  EXPECT_EQ(own->MemberList.size(), 2u);
  EXPECT_EQ(own->Subdivision, StationSubdivision() + QStringLiteral(", Lane2"));
  EXPECT_EQ(db.events.size(), 2u);

  // Only own members and own events reach the own file. Foreign members and foreign events are
  // left out, and the foreign file stays byte for byte.
  ASSERT_TRUE(SaveDb(db));
  const QString text = plainText(ownFile());
  EXPECT_TRUE(text.contains(QStringLiteral("{M1}")));
  EXPECT_FALSE(text.contains(QStringLiteral("{F1}")));
  EXPECT_FALSE(text.contains(QStringLiteral("Theirs")));
  EXPECT_EQ(readFile(QDir(folder()).filePath(QStringLiteral("Lane2.db"))), foreignBytes);
}

// Reloading one foreign file drops only what that file brought: members that
// a second foreign file added to one of its events stay.
TEST(EventDb, ReloadingAForeignFileKeepsTheMembersOfAnother) {
  TempStation station;
  // Both foreign files hold an "Open" event in league L. No own file exists, so both join into a
  // single event.
  writeDb(QStringLiteral("A.db"), eventXml(QStringLiteral("{XA}"), QStringLiteral("Open"), QStringLiteral("L"),
                                           memberXml(QStringLiteral("{MA}"), QStringLiteral("From A"))));
  writeDb(QStringLiteral("B.db"), eventXml(QStringLiteral("{XB}"), QStringLiteral("Open"), QStringLiteral("L"),
                                           memberXml(QStringLiteral("{MB}"), QStringLiteral("From B"))));
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  ASSERT_EQ(db.events.size(), 1u);
  // The GUIDs are sorted so the check does not depend on the order in which files were merged.
  auto guids = [&] {
    QStringList g;
    for (const auto& m : eventByCaption(db, QStringLiteral("Open"))->MemberList) g << m->GUID;
    g.sort();
    return g;
  };
  ASSERT_EQ(guids(), (QStringList{QStringLiteral("{MA}"), QStringLiteral("{MB}")}));
  ASSERT_TRUE(LoadEventDbFile(QDir(folder()).filePath(QStringLiteral("A.db")), db));
  ASSERT_EQ(db.events.size(), 1u);
  EXPECT_EQ(guids(), (QStringList{QStringLiteral("{MA}"), QStringLiteral("{MB}")}));
  // The joined event names both contributing files, in the order A, B.
  EXPECT_EQ(eventByCaption(db, QStringLiteral("Open"))->Subdivision, QStringLiteral("A, B"));
  ASSERT_TRUE(LoadEventDbFile(QDir(folder()).filePath(QStringLiteral("B.db")), db));
  EXPECT_EQ(guids(), (QStringList{QStringLiteral("{MA}"), QStringLiteral("{MB}")}));
}

// Two events of the own file under one GUID: both are kept, the second with a
// new GUID (logged), and both reach the file at the next save.
TEST(EventDb, TwoOwnEventsWithOneGuidAreBothSaved) {
  TempStation station;
  writeDb(QStringLiteral("eventmode.db"),
          eventXml(QStringLiteral("{E1}"), QStringLiteral("First"), QStringLiteral("L"), memberXml(QStringLiteral("{M1}"), QStringLiteral("A"))) +
              eventXml(QStringLiteral("{E1}"), QStringLiteral("Second"), QStringLiteral("L"), memberXml(QStringLiteral("{M2}"), QStringLiteral("B"))));
  // The capture must exist before the load to record the renaming message.
  testing_support::LogCapture log;
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  ASSERT_EQ(db.events.size(), 2u);
  const QString second = eventByCaption(db, QStringLiteral("Second"))->GUID;
  EXPECT_EQ(eventByCaption(db, QStringLiteral("First"))->GUID, QStringLiteral("{E1}"));
  EXPECT_NE(second, QStringLiteral("{E1}"));
  EXPECT_TRUE(log.contains(QStringLiteral("\"Second\" now has GUID ") + second));
  EventDatabase other;  // a second window derives the same GUID
  ASSERT_TRUE(LoadEventDatabase(other));
  EXPECT_EQ(eventByCaption(other, QStringLiteral("Second"))->GUID, second);

  // Both members are written, and the renamed GUID persists into the next load.
  ASSERT_TRUE(SaveDb(db));
  const QString text = plainText(ownFile());
  EXPECT_TRUE(text.contains(QStringLiteral("{M1}")));
  EXPECT_TRUE(text.contains(QStringLiteral("{M2}")));
  EventDatabase again;
  ASSERT_TRUE(LoadEventDatabase(again));
  EXPECT_EQ(again.events.size(), 2u);
  EXPECT_EQ(eventByCaption(again, QStringLiteral("Second"))->GUID, second);
}

// Own events with captions and leagues equal ignoring case are not joined as foreign ones are.
// Each keeps its single, non-foreign member, and both reach the file.
TEST(EventDb, OwnEventsWithTheSameCaptionStayWhole) {
  TempStation station;
  writeDb(QStringLiteral("eventmode.db"),
          eventXml(QStringLiteral("{E1}"), QStringLiteral("Cup"), QStringLiteral("League"), memberXml(QStringLiteral("{M1}"), QStringLiteral("A"))) +
              eventXml(QStringLiteral("{E2}"), QStringLiteral("cup"), QStringLiteral("LEAGUE"), memberXml(QStringLiteral("{M2}"), QStringLiteral("B"))));
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  ASSERT_EQ(db.events.size(), 2u);
  for (const auto& e : db.events) {
    ASSERT_EQ(e->MemberList.size(), 1u);
    EXPECT_FALSE(e->MemberList[0]->Foreign);
  }
  ASSERT_TRUE(SaveDb(db));
  const QString text = plainText(ownFile());
  EXPECT_TRUE(text.contains(QStringLiteral("{M1}")));
  EXPECT_TRUE(text.contains(QStringLiteral("{M2}")));
}

TEST(EventDb, DamagedFilesAreReportedAndKept) {
  const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><EventElements>");
  const QString tail = QStringLiteral("</EventElements>");
  // Overwrites the start of a good sealed file so that, as the case name says, the stored length
  // goes beyond the ciphertext.
  QByteArray longLength = sealXml(head + tail);
  longLength[0] = char(0xFF);
  longLength[1] = char(0x7F);
  // Sealed with a different key than the default one the reader uses.
  QByteArray otherKey = SealEventDb(QByteArray("<EventElements/>"), QByteArray("0000000000000000"));
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  // The cases run from envelope faults (size, blocks, length, key) to XML faults (not XML, wrong
  // root, truncated) to field faults. Unlike the lenient date and flag attributes, a non-integer
  // number, an unknown final state or an unreadable result rejects the whole file.
  const Case cases[] = {
      {"shorter than its header", QByteArray("\x10\x00\x00", 3)},
      {"empty", QByteArray()},
      {"not whole blocks", sealXml(head + tail) + QByteArray("xyz")},
      {"length beyond the ciphertext", longLength},
      {"another key", otherKey},
      {"not XML", SealEventDb(QByteArray("hello, world"))},
      {"another root", sealXml(QStringLiteral("<Other/>"))},
      {"non-integer measure number",
       sealXml(head + eventXml(QStringLiteral("{E}"), QStringLiteral("C"), QStringLiteral("L"),
                              memberXml(QStringLiteral("{M}"), QStringLiteral("A"), QStringLiteral("<MeasureElement Number=\"abc\"/>"))) +
               tail)},
      {"non-integer member number",
       sealXml(head + eventXml(QStringLiteral("{E}"), QStringLiteral("C"), QStringLiteral("L"),
                              memberXml(QStringLiteral("{M}"), QStringLiteral("A"), QString(), QStringLiteral("1.5"))) +
               tail)},
      {"unknown final state",
       sealXml(head + eventXml(QStringLiteral("{E}"), QStringLiteral("C"), QStringLiteral("L"),
                              memberXml(QStringLiteral("{M}"), QStringLiteral("A"), QStringLiteral("<MeasureElement ResultFinal=\"9\"/>"))) +
               tail)},
      {"unreadable result",
       sealXml(head + eventXml(QStringLiteral("{E}"), QStringLiteral("C"), QStringLiteral("L"),
                              memberXml(QStringLiteral("{M}"), QStringLiteral("A"), QStringLiteral("<MeasureElement ResultPower=\"1.2.3\"/>"))) +
               tail)},
      {"cut in the middle", sealXml(head + QStringLiteral("<EventElement GUID=\"{E}\" caption=\"C\"><MemberEl"))},
  };
  for (const Case& c : cases) {
    // Labels every failure with the case name, because both blocks share the assertions.
    SCOPED_TRACE(c.what);
    {  // as the station's own file: not loaded, not saved, not touched
      TempStation station;
      QDir().mkpath(folder());
      ASSERT_TRUE(writeFile(ownFile(), c.bytes));
      EventDatabase db;
      // A damaged own file fails the load and leaves DbLoaded false with a problem text. SaveDb
      // then refuses with a reason, so an empty database can never overwrite the damaged bytes.
      EXPECT_FALSE(LoadEventDatabase(db));
      EXPECT_FALSE(db.DbLoaded);
      EXPECT_FALSE(db.problem.isEmpty());
      QString why;
      EXPECT_FALSE(SaveDb(db, &why));
      EXPECT_FALSE(why.isEmpty());
      EXPECT_EQ(readFile(ownFile()), c.bytes);
    }
    {  // as another station's file: skipped with a warning, the own file still saves
      TempStation station;
      writeDb(QStringLiteral("eventmode.db"),
              eventXml(QStringLiteral("{E1}"), QStringLiteral("C"), QStringLiteral("L"), memberXml(QStringLiteral("{M1}"), QStringLiteral("A"))));
      const QString foreign = QDir(folder()).filePath(QStringLiteral("Lane9.db"));
      ASSERT_TRUE(writeFile(foreign, c.bytes));
      EventDatabase db;
      ASSERT_TRUE(LoadEventDatabase(db));
      // Exactly one warning is expected, and it names the damaged file.
      ASSERT_EQ(db.warnings.size(), 1);
      EXPECT_TRUE(db.warnings[0].contains(QStringLiteral("Lane9.db")));
      ASSERT_EQ(db.events.size(), 1u);
      EXPECT_EQ(db.events[0]->MemberList.size(), 1u);  // nothing of the damaged file stays
      // The subdivision lacks Lane9, because the damaged file joined nothing.
      EXPECT_EQ(db.events[0]->Subdivision, StationSubdivision());
      EXPECT_TRUE(SaveDb(db));
      EXPECT_EQ(readFile(foreign), c.bytes);
    }
  }
}

TEST(EventDb, DamagedOwnFileCanBeSetAside) {
  TempStation station;
  QDir().mkpath(folder());
  const QByteArray junk("\x01\x02\x03\x04garbage-not-a-database");
  ASSERT_TRUE(writeFile(ownFile(), junk));
  EventDatabase db;
  ASSERT_FALSE(LoadEventDatabase(db));
  // Moves the damaged file aside and returns its new path. The name does not end in .db, so the
  // next load does not pick it up as a foreign file and raises no warning.
  const QString aside = SetAsideDamagedEventDb();
  ASSERT_FALSE(aside.isEmpty());
  EXPECT_FALSE(aside.endsWith(QStringLiteral(".db")));
  EXPECT_EQ(readFile(aside), junk);
  ASSERT_TRUE(LoadEventDatabase(db));  // a new database; the old bytes stay beside it
  EXPECT_TRUE(db.warnings.isEmpty());
  EXPECT_TRUE(db.events.empty());
}

TEST(EventDb, SavesLeaveNoTemporaryFilesAndIgnoreStrays) {
  TempStation station;
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  db.AddEvent(richEvent());
  ASSERT_TRUE(SaveDb(db));
  // A second save over an existing file must also leave no temporary file behind.
  ASSERT_TRUE(SaveDb(db));
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("eventmode.db")});
  // A temporary file left by a crash is not another station's database.
  ASSERT_TRUE(writeFile(ownFile() + QStringLiteral(".Xa1b2C"), QByteArray("partial")));
  EventDatabase again;
  ASSERT_TRUE(LoadEventDatabase(again));
  EXPECT_TRUE(again.warnings.isEmpty());
  EXPECT_EQ(again.events.size(), 1u);
}

// A full disk must not cost a competition its results: the save fails with
// the system's reason and the database on disk stays byte for byte.
TEST(EventDb, FullDiskKeepsTheSavedDatabase) {
  TempStation station;
  // The lambda returns "ok" or a short reason for the first check that fails.
  EXPECT_FULL_DISK_OK(testing_support::RunOnFullDisk(station.path(), [&]() -> std::string {
    EventDatabase db;
    if (!LoadEventDatabase(db)) return "load failed";
    db.AddEvent(richEvent());
    QString why;
    if (!SaveDb(db, &why)) return "first save: " + why.toStdString();
    // The saved bytes must survive the failed save below.
    const QByteArray before = readFile(ownFile());
    testing_support::FillDisk(station.path());
    // Lengthens the file by 3000 characters so this save has to write more than the first one did.
    db.events.front()->Referee = QString(3000, QLatin1Char('r'));
    testing_support::LogCapture log;
    if (SaveDb(db, &why)) return "reported success";
    // The reason must carry the system's error text.
    if (!why.contains(QStringLiteral("No space left on device"))) return "reason: " + why.toStdString();
    if (readFile(ownFile()) != before) return "old file changed";
    // The log must show the failure and must not claim success.
    if (!log.contains(QStringLiteral("SaveDb failed")) || log.contains(QStringLiteral("SaveDb OK"))) return "log";
    return "ok";
  }));
}

// The command line on a full disk: exit code 1, the reason on standard error,
// the file untouched.
TEST(EventDb, CommandLineResaveOnAFullDiskFails) {
  TempStation station;
  EventDatabase db;
  ASSERT_TRUE(LoadEventDatabase(db));
  db.AddEvent(richEvent());
  ASSERT_TRUE(SaveDb(db));
  // The temporary directory serves as the mount point that the helper fills.
  QTemporaryDir mnt;
  const QString src = ownFile();
  // The first command copies the saved file in. The second resaves it in place, keeps the CLI's
  // exit code, prints "same" when the file still equals the source, and exits with that code.
  const auto r = testing_support::RunCommandOnFullDisk(
      mnt.path(), QStringLiteral("cp \"$SRC\" \"$MNT/eventmode.db\""),
      QStringLiteral("\"$CLI\" eventdb resave \"$MNT/eventmode.db\" \"$MNT/eventmode.db\"; rc=$?\n"
                     "cmp -s \"$MNT/eventmode.db\" \"$SRC\" && echo same; exit $rc"),
      {QStringLiteral("SRC=") + src, QStringLiteral("CLI=") + testing_support::binPath(QStringLiteral("varnaby-cli"))});
  if (r.exitCode == 125) GTEST_SKIP() << "full-disk check: " << r.out.toStdString();
  EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("No space left on device")) << r.err.toStdString();
  // Only "same" on standard output shows the file is unchanged.
  EXPECT_EQ(r.out.trimmed(), QByteArray("same"));
}

TEST(EventDb, TwoWindowsDoNotLoseEachOthersChanges) {
  TempStation station;
  writeDb(QStringLiteral("eventmode.db"),
          eventXml(QStringLiteral("{E1}"), QStringLiteral("One"), QStringLiteral("L"), memberXml(QStringLiteral("{M1}"), QStringLiteral("A"))) +
              eventXml(QStringLiteral("{E2}"), QStringLiteral("Two"), QStringLiteral("L"), memberXml(QStringLiteral("{M2}"), QStringLiteral("B"))) +
              eventXml(QStringLiteral("{E3}"), QStringLiteral("Three"), QStringLiteral("L"), QString()));
  // Both windows load the same file, so each holds its own copy.
  EventDatabase a, b;
  ASSERT_TRUE(LoadEventDatabase(a));
  ASSERT_TRUE(LoadEventDatabase(b));
  // A copy is not stale right after loading.
  EXPECT_FALSE(a.IsStale());

  // Window A adds a member to event One and removes event Three.
  auto m = std::make_unique<TMember>();
  m->GUID = QStringLiteral("{NEW-A}");
  eventByCaption(a, QStringLiteral("One"))->AddMember(std::move(m));
  a.RemoveEvent(eventByCaption(a, QStringLiteral("Three")));
  ASSERT_TRUE(SaveDb(a));
  // Once A has saved, B's copy is stale.
  EXPECT_TRUE(b.IsStale());

  // Window B, loaded before, locks event Two and starts a new event.
  eventByCaption(b, QStringLiteral("Two"))->Locked = true;
  auto ev = std::make_unique<TEvent>();
  ev->Caption = QStringLiteral("Four");
  b.AddEvent(std::move(ev));
  // B's save must merge into what A wrote: A's new member stays, and Three is not brought back
  // even though B still holds it.
  ASSERT_TRUE(SaveDb(b));

  // Window A saves again without touching Two or Four.
  ASSERT_TRUE(SaveDb(a));

  EventDatabase c;
  ASSERT_TRUE(LoadEventDatabase(c));
  ASSERT_NE(eventByCaption(c, QStringLiteral("One")), nullptr);
  EXPECT_EQ(eventByCaption(c, QStringLiteral("One"))->MemberList.size(), 2u);
  ASSERT_NE(eventByCaption(c, QStringLiteral("Two")), nullptr);
  EXPECT_TRUE(eventByCaption(c, QStringLiteral("Two"))->Locked);
  EXPECT_EQ(eventByCaption(c, QStringLiteral("Three")), nullptr);
  EXPECT_NE(eventByCaption(c, QStringLiteral("Four")), nullptr);
  // One, Two and Four remain; Three is gone.
  EXPECT_EQ(c.events.size(), 3u);

  // Closing the station saves every open copy; a copy that did not load is left alone.
  eventByCaption(a, QStringLiteral("One"))->Referee = QStringLiteral("from A");
  eventByCaption(c, QStringLiteral("Four"))->Referee = QStringLiteral("from C");
  // This database is built on a path that was never loaded. SaveAllEventDatabases must skip it and
  // create no file there.
  EventDatabase broken(QDir(station.path()).filePath(QStringLiteral("missing/../other")));
  QString error;
  // A and C both save, and each merges its own change, so both referees reach the file.
  EXPECT_TRUE(SaveAllEventDatabases(&error)) << error.toStdString();
  EventDatabase d;
  ASSERT_TRUE(LoadEventDatabase(d));
  EXPECT_EQ(eventByCaption(d, QStringLiteral("One"))->Referee, QStringLiteral("from A"));
  EXPECT_EQ(eventByCaption(d, QStringLiteral("Four"))->Referee, QStringLiteral("from C"));
  EXPECT_FALSE(QFileInfo::exists(broken.ownPath()));
}

TEST(EventDb, TwoWindowsChangingOneEventMergePerMemberAndMeasurement) {
  TempStation station;
  // A starts with one stored measure, S1.
  const QString measure = QStringLiteral("<MeasureElement GUID=\"{S1}\" Number=\"1\" ResultPower=\"120\"/>");
  writeDb(QStringLiteral("eventmode.db"),
          eventXml(QStringLiteral("{E1}"), QStringLiteral("Cup"), QStringLiteral("L"),
                   memberXml(QStringLiteral("{M1}"), QStringLiteral("A"), measure) +
                       memberXml(QStringLiteral("{M2}"), QStringLiteral("B"), QString(), QStringLiteral("2")) +
                       memberXml(QStringLiteral("{M3}"), QStringLiteral("C"), QString(), QStringLiteral("3"))));
  EventDatabase eventWindow, allEvents;
  ASSERT_TRUE(LoadEventDatabase(eventWindow));
  ASSERT_TRUE(LoadEventDatabase(allEvents));
  // Finds a member of Cup by GUID, or returns nullptr.
  auto member = [](EventDatabase& db, const QString& guid) -> TMember* {
    for (auto& m : eventByCaption(db, QStringLiteral("Cup"))->MemberList)
      if (m->GUID == guid) return m.get();
    return nullptr;
  };

  // The event window records a measurement of A, renames the referee and
  // removes C.
  auto ms = std::make_unique<TMeasure>();
  ms->ResultPower = 131.5;
  // AddMeasure returns the added measure. Its GUID is kept to find that measure after merging.
  const QString recorded = member(eventWindow, QStringLiteral("{M1}"))->AddMeasure(std::move(ms))->GUID;
  eventByCaption(eventWindow, QStringLiteral("Cup"))->Referee = QStringLiteral("Ivanov");
  auto& list = eventByCaption(eventWindow, QStringLiteral("Cup"))->MemberList;
  // The erase-remove idiom drops C straight from the list.
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& m) { return m->GUID == QStringLiteral("{M3}"); }),
             list.end());
  // The first save writes A's new measure, the referee and C's removal.
  ASSERT_TRUE(SaveDb(eventWindow));

  // The All Events window, loaded before, adds a member, edits B and marks
  // A's first measurement as a manual error.
  auto added = std::make_unique<TMember>();
  added->GUID = QStringLiteral("{M4}");
  added->sMemCaption = QStringLiteral("D");
  eventByCaption(allEvents, QStringLiteral("Cup"))->AddMember(std::move(added));
  member(allEvents, QStringLiteral("{M2}"))->sCarNumber = QStringLiteral("X 123");
  member(allEvents, QStringLiteral("{M1}"))->lstMeasures.front()->SetMError(true);
  // allEvents loaded before that save. Its save must keep those changes while adding D, B's car
  // number and S1's manual-error flag.
  ASSERT_TRUE(SaveDb(allEvents));
  // And the event window saves once more after another measurement of B.
  auto ms2 = std::make_unique<TMeasure>();
  ms2->ResultPower = 118;
  member(eventWindow, QStringLiteral("{M2}"))->AddMeasure(std::move(ms2));
  // The event window's copy is now behind. Its save must keep D, the car number and the flag.
  ASSERT_TRUE(SaveDb(eventWindow));

  EventDatabase check;
  ASSERT_TRUE(LoadEventDatabase(check));
  TEvent* e = eventByCaption(check, QStringLiteral("Cup"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Referee, QStringLiteral("Ivanov"));
  ASSERT_NE(member(check, QStringLiteral("{M1}")), nullptr);
  const TMember* a = member(check, QStringLiteral("{M1}"));
  // S1 comes first with its flag; the recorded measure follows.
  ASSERT_EQ(a->lstMeasures.size(), 2u);
  EXPECT_TRUE(a->lstMeasures[0]->ManualError());
  EXPECT_EQ(a->lstMeasures[1]->GUID, recorded);
  EXPECT_DOUBLE_EQ(a->lstMeasures[1]->ResultPower, 131.5);
  const TMember* b = member(check, QStringLiteral("{M2}"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->sCarNumber, QStringLiteral("X 123"));
  // B's car number from one window and B's new measure from the other merge.
  EXPECT_EQ(b->lstMeasures.size(), 1u);
  // C stays removed, and D added by the other window is present.
  EXPECT_EQ(member(check, QStringLiteral("{M3}")), nullptr);
  EXPECT_NE(member(check, QStringLiteral("{M4}")), nullptr);
}
