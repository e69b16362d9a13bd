// Importing a member list: records, encodings, class fallback, counterparts
// and the refusal of locked and foreign events.

#include "competition/import.h"
#include "eventfixture.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

using namespace competition;
using namespace fixture;
using testing_support::TempStation;
using testing_support::writeFile;

namespace {

// Builds a league whose classes keep the given order, so the first pair becomes the class that
// unknown names fall back to.
std::unique_ptr<TLeagueItem> league(std::initializer_list<std::pair<const char*, TPageMode>> classes) {
  auto l = std::make_unique<TLeagueItem>();
  l->liCaption = "L";
  for (const auto& [name, mode] : classes) {
    auto c = std::make_unique<TCustomClass>();
    c->Caption = QString::fromUtf8(name);
    c->Mode = mode;
    l->liAllClassesList.push_back(std::move(c));
  }
  return l;
}

// Flattens every member into "caption/class/car" joined by "|", so one string comparison checks
// order, untrimmed captions and empty car numbers together.
QString names(const TEvent& e) {
  QStringList out;
  for (const auto& m : e.MemberList) out << m->sMemCaption + "/" + m->mClassName + "/" + m->sCarNumber;
  return out.join('|');
}

}  // namespace

TEST(Import, RecordsWithQuotesAndLineBreaks) {
  // Record 0 is the header; the quoted field keeps its semicolon, its doubled quotes collapse to
  // one and its CRLF stays inside, while the blank line yields a single empty field.
  const auto r = ParseImportRecords("Name;Class;Car\r\n\"Smith; \"\"J\"\"\r\nJr\";SPL;9\nshort;line\r\n\r\nA;B;C;D");
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[1], QStringList({"Smith; \"J\"\r\nJr", "SPL", "9"}));
  EXPECT_EQ(r[2], QStringList({"short", "line"}));
  EXPECT_EQ(r[3], QStringList({""}));
  EXPECT_EQ(r[4], QStringList({"A", "B", "C", "D"}));
}

TEST(Import, EncodingsAreRecognised) {
  const QString ivan = QString::fromUtf8("Иван");
  // A leading UTF-8 byte-order mark is dropped, so the result matches the plain UTF-8 case.
  EXPECT_EQ(DecodeImportText("\xEF\xBB\xBF" + ivan.toUtf8()), ivan);
  EXPECT_EQ(DecodeImportText(ivan.toUtf8()), ivan);
  EXPECT_EQ(DecodeImportText(QByteArray("\xC8\xE2\xE0\xED")), ivan);  // windows-1251
}

TEST(Import, ClassFallbackCounterpartsAndASecondRun) {
  auto l = league({{"SPL", pmSPL}, {"SQL", pmSQL_LGAMES}});
  auto e = event();
  TMember* old = addMember(*e, "Ann", "SPL", "7");
  old->sMemCaption = " Ann ";
  const auto records = ParseImportRecords(
      "Name;Class;Car\n"
      "Bob;sql; 12 \n"      // class matched ignoring case; car number trimmed
      "Cy;Drag;\n"          // unknown class: the first class, counted
      " ann ;SPL;\n"        // same name and class as a member: counterpart
      "Dan;SQL; 7\n"        // same car number: counterpart
      "x;y\n");             // short: skipped, not counted
  // Four of the five data lines have at least three fields and count as processed; the two-field
  // line is ignored entirely.
  const ImportCounts c = ImportMemberRecords(*e, l.get(), AddMembersClassList(*l), records);
  EXPECT_EQ(c.processed, 4);
  EXPECT_EQ(c.added, 2);
  EXPECT_EQ(c.counterparts, 2);
  EXPECT_EQ(c.unknownClass, 1);
  // The existing member keeps its padded caption, so matching trims and ignores case without
  // rewriting stored names; Cy lands in SPL, the first class, with an empty car.
  EXPECT_EQ(names(*e), " Ann /SPL/7|Bob/SQL/12|Cy/SPL/");
  const TMember& bob = *e->MemberList[1];
  // Bob is the second member, so both his number and his order string are 2.
  EXPECT_EQ(bob.Number, 2);
  EXPECT_EQ(bob.sOrder, "2");
  EXPECT_EQ(bob.classIndex, 1);
  EXPECT_EQ(bob.cAction, 1);
  EXPECT_EQ(bob.sCount, "0");

  // Rerunning the same records makes all four counterparts, yet the Drag fallback is still counted
  // because class resolution happens before the duplicate check.
  const ImportCounts again = ImportMemberRecords(*e, l.get(), AddMembersClassList(*l), records);
  EXPECT_EQ(again.processed, 4);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.counterparts, 4);
  EXPECT_EQ(ImportReportLines(again), QStringList({"Lines processed: 4", "Lines added: 0", "Counterparts excluded: 4",
                                                   "Competitors with a unknown class: 1"}));
}

TEST(Import, PowerLeagueOffersOnlyItsPowerClasses) {
  auto l = league({{"SPL", pmSPL}, {"Amp 1", pmACDC}, {"Amp 2", pmACDC}});
  // Only the pmACDC classes are offered, so "SPL" is unknown and falls back to "Amp 1", while "amp
  // 2" matches ignoring case.
  EXPECT_EQ(AddMembersClassList(*l), QStringList({"Amp 1", "Amp 2"}));
  auto e = event();
  const ImportCounts c = ImportMemberRecords(*e, l.get(), AddMembersClassList(*l), ParseImportRecords("h\nA;SPL;1\nB;amp 2;2"));
  EXPECT_EQ(c.unknownClass, 1);
  EXPECT_EQ(names(*e), "A/Amp 1/1|B/Amp 2/2");
  // No class to offer: every record is skipped.
  auto empty = league({});
  // With an empty class list there is no fallback, so nothing is processed.
  EXPECT_EQ(ImportMemberRecords(*e, empty.get(), {}, ParseImportRecords("h\nC;SPL;3")).processed, 0);
  // A single line is only a header.
  EXPECT_EQ(ImportMemberRecords(*e, l.get(), AddMembersClassList(*l), ParseImportRecords("A;SPL;9")).processed, 0);
}

TEST(Import, LockedAndForeignEventsAreRefused) {
  TempStation st;
  auto l = league({{"SPL", pmSPL}});
  const QString path = st.file("list.csv");
  ASSERT_TRUE(writeFile(path, "h\nA;SPL;1\n"));
  // Pass 0 sets Locked and pass 1 sets ReadOnly, each on a fresh event.
  for (int kind = 0; kind < 2; ++kind) {
    auto e = event();
    (kind == 0 ? e->Locked : e->ReadOnly) = true;
    ImportCounts c;
    QString error;
    // A refusal must return false, fill the error text and leave the member list empty.
    EXPECT_FALSE(ImportMembersFromFile(*e, *l, path, &c, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(e->MemberList.empty());
  }
  auto e = event();
  ImportCounts c;
  // The error pointer may be omitted, and an unflagged event imports the one data line.
  ASSERT_TRUE(ImportMembersFromFile(*e, *l, path, &c));
  EXPECT_EQ(c.added, 1);
}
