#pragma once
// Publishing an event's results: the member list with every member's results,
// or the bracket of one class, as an HTML page or a ";"-separated text file.
//
// Files are UTF-8 with a byte-order mark, every line ended by CR LF; labels
// come from the message catalogue. Names, captions, league and class names
// are HTML-escaped in HTML; a CSV field holding ";", a double quote or a line
// break is quoted (RFC 4180), so the import reads it back. Numbers always
// use ".".
//
// The line builders return the file's lines; WriteExportFile writes them
// through the station's atomic saver. The member list shows the members in
// the event's current order with the results already computed (ShowResults).

#include "competition/model.h"
#include "competition/resultmodes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace competition {

enum class ExportFormat { Html, Csv };

// Drops '"', '*', '/', ':', '<', '>', '?', '\' and '|'; keeps everything else.
QString StripFileNameChars(const QString& text);
// The name the save dialog proposes: "yyyy-MM-dd hh-mm" of `when`, "-",
// the league name, "-", the caption (both through StripFileNameChars).
QString ProposedExportName(const TEvent& event, const QDateTime& when);
// The chosen name with ".html" or ".csv", unless it already ends with that
// extension (ignoring case).
QString ExportFileName(const QString& chosen, ExportFormat format);

// The pair of bracket round `round` (from 0) drawn in row `row` (from 0):
// row = 2^round - 1 + k * 2^(round + 1) gives k; any other row -1.
int BracketPairAtRow(int round, int row);

// One result cell of the HTML member list or bracket (appended as lines);
// `m` may be nullptr ("_____"). A measurement stopped early or marked as a
// manual error leaves no cell at all.
void ExportMeasureHtml(QStringList& lines, const TMeasure* m);
// The CSV result text: "_____" for none, empty when stopped early or a
// manual error.
QString ExportMeasureText(const TMeasure* m);

// Puts `text` at the end of field `field` of line `line`, adding empty lines
// and ";" as needed (every such line ends with ";"). Quoted fields are
// skipped over when counting separators.
void PutCsvField(QStringList& lines, int line, int field, const QString& text);
// One bracket member's two cells at `level` (0-based round): his name, with
// "(Win)" when he won that pair, in field `firstField` and his result there
// in the next field of line `line`.
void ExportStandMemCsv(QStringList& lines, const TMember* member, int line, int level, int firstField);

// The columns the member list has, decided from all members.
struct ExportColumns {
  bool speaker = false;
  QString speakerSuffix;  // "(Metric)" or "(Imp)"
  TResultMode mode = rmBest;
};
ExportColumns MemberListColumns(const TEvent& event, TResultMode mode);
// One member's row (HTML: several lines; CSV: one line).
void ExportMemberRow(QStringList& lines, const TMember& member, const ExportColumns& columns, ExportFormat format);

QStringList ExportMemberList(const TEvent& event, TResultMode mode, ExportFormat format);
// The members of the event whose class is `className` (ignoring case), in
// list order, as the bracket holds them.
QStringList ExportBracket(const TEvent& event, const QString& className, ExportFormat format);

// BOM, then every line followed by CR LF.
QByteArray ExportFileBytes(const QStringList& lines);
// Writes through a temporary file and rename; on failure the old file stays
// and `error` holds the reason.
bool WriteExportFile(const QString& path, const QStringList& lines, QString* error = nullptr);

// The text shown when an export is written: "Event saved to file", a blank and the path.
QString ExportDoneText(const QString& path);

}  // namespace competition
