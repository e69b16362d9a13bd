// Member lists of any content: decoding, splitting into records and
// importing must never crash, and every imported name must come back
// unchanged through the CSV export (quoting and parsing agree).

#include "competition/export.h"
#include "competition/import.h"
#include "competition/resultmodes.h"
#include "core/log.h"

#include <cstdlib>

using namespace competition;

// Decodes any bytes as import text, splits them into records and imports them into a fresh event
// against a league built once with classes "SPL" and "SQL". The event is then exported as CSV and
// parsed back the same way, and each member's caption and class must reappear in columns 1 and 2,
// or the run aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    SetLogSink([](const QString&) {});
    return true;
  }();
  (void)init;
  static TLeagueItem league = [] {
    TLeagueItem l;
    for (const char* name : {"SPL", "SQL"}) {
      auto c = std::make_unique<TCustomClass>();
      c->Caption = QString::fromLatin1(name);
      l.liAllClassesList.push_back(std::move(c));
    }
    return l;
  }();
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const std::vector<QStringList> records = ParseImportRecords(DecodeImportText(bytes));
  TEvent event;
  const ImportCounts c = ImportMemberRecords(event, &league, AddMembersClassList(league), records);
  // Each processed record must be either added or counted as a counterpart, and only added records
  // become members.
  if (c.added + c.counterparts != c.processed || c.added != int(event.MemberList.size())) std::abort();

  ShowResults(event, rmBest, 0, smNameAsc);
  const QByteArray file = ExportFileBytes(ExportMemberList(event, rmBest, ExportFormat::Csv));
  const std::vector<QStringList> back = ParseImportRecords(DecodeImportText(file));
  // The export reads back as four leading records, then one per member in MemberList order.
  if (back.size() != event.MemberList.size() + 4) std::abort();
  for (size_t i = 0; i < event.MemberList.size(); ++i) {
    const QStringList& row = back[i + 4];
    if (row.size() < 3 || row[1] != event.MemberList[i]->sMemCaption || row[2] != event.MemberList[i]->sMemClass) std::abort();
  }
  return 0;
}
