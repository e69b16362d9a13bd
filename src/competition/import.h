#pragma once
// Taking a list of competitors from a ";"-separated file into an event.
//
// The first record is a header; every further record is name; class; car
// number (more fields are ignored, fewer than three skip the record). A field
// may be enclosed in double quotes, with "" for a quote inside and line
// breaks kept. The file may be UTF-8 (with or without a byte-order mark) or
// windows-1251 (the ANSI code page of the station's files).
//
// A record whose class is not offered falls back to the first offered class
// and is counted. A record is a counterpart (not added) when a member of the
// event has the same trimmed name and class, or the same non-empty trimmed
// car number (both ignoring case). Locked events and events of other
// stations are refused.

#include "competition/leagues.h"
#include "competition/model.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace competition {

// Text of the file: UTF-8 when it has the mark or decodes cleanly, else windows-1251.
QString DecodeImportText(const QByteArray& bytes);
// The records of the text, each split into fields.
std::vector<QStringList> ParseImportRecords(const QString& text);

struct ImportCounts {
  int processed = 0;
  int added = 0;
  int counterparts = 0;
  int unknownClass = 0;
};

// The classes members may be added to (FillAddMembersClassList): the
// league's classes, or only its pmACDC classes in a power league.
QStringList AddMembersClassList(const TLeagueItem& league);
// Position of a class in the league ignoring case, -1 when not there
// (0 without a league).
int GetClassIndexByName(const TLeagueItem* league, const QString& cname);

// Adds the members of `records` (the header first) to `event`. Nothing is
// counted or added when there are fewer than two records.
ImportCounts ImportMemberRecords(TEvent& event, const TLeagueItem* league, const QStringList& classList,
                                 const std::vector<QStringList>& records);

// Why an import into `event` is refused (locked, or another station's
// event), or empty when it may run.
QString ImportRefusal(const TEvent& event);

// Reads the file and imports it; false with the reason when the event is
// refused or the file cannot be read (nothing is changed then).
bool ImportMembersFromFile(TEvent& event, const TLeagueItem& league, const QString& path, ImportCounts* counts,
                           QString* error = nullptr);

// The four result lines ("Lines processed: 4", ...), catalogue texts.
QStringList ImportReportLines(const ImportCounts& c);

}  // namespace competition
