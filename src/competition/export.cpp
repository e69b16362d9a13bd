/*
 * Builds the exports of an event as lists of text lines, either HTML or semicolon-separated CSV,
 * and turns them into file bytes. The member list asks MemberListColumns which optional columns to
 * show, then writes one row per member through ExportMemberRow; each measurement is rendered by
 * ExportMeasureHtml or ExportMeasureText. The bracket export picks the members of one class and
 * sizes the grid with BracketSize and BracketLevels. In HTML, BracketPairAtRow decides which grid
 * cells hold a pair; in CSV, PutCsvField drops each entry at a line and field position. The
 * finished lines go to ExportFileBytes or WriteExportFile, and ExportDoneText builds the closing
 * message.
 */
#include "competition/export.h"

#include "competition/bracket.h"
#include "core/format.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/safefile.h"

#include <QDir>

namespace competition {

namespace {

QString label(const char* key) { return CatalogueText(QString::fromLatin1(key)); }

QString html(const QString& s) { return s.toHtmlEscaped(); }

// A CSV field as RFC 4180 writes it: quoted only when it must be.
QString csv(const QString& s) {
  if (!s.contains(QLatin1Char(';')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\r')) &&
      !s.contains(QLatin1Char('\n')))
    return s;
  QString q = s;
  q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

QString fmt(const char* pattern, std::initializer_list<FmtArg> args) { return Format(pattern, args); }

// An invalid creation date yields an empty cell, not an error.
QString eventDate(const TEvent& e) {
  const QDateTime dt = FromDateTime(e.CreateDate);
  return dt.isValid() ? dt.toString(QStringLiteral("dd-MM-yyyy")) : QString();
}

// A position only when the member has one (-1 and 0 mean none).
QString ratingText(const TMember& m) { return m.FRating > 0 ? QString::number(m.FRating) : QString(); }

// Only measurements at StandingLevel 0 or -1 appear in the member list; measurements at every
// other level are skipped by both row writers.
bool shownInList(const TMeasure& m) { return m.StandingLevel == 0 || m.StandingLevel == -1; }

// The secondary quantity: the first of power, SQL, AC/DC and SPL the
// measurement holds, empty when none.
QString secondaryText(const TMeasure& m) {
  QJsonObject holder;
  QString t;
  if (JsonObjectOf(m.ResultPWRdata, &holder)) {
    FormatPwrResult(m.ResultPWRdata, t, false);
    return QStringLiteral("PWR:") + t;
  }
  if (JsonObjectOf(m.ResultSqlData, &holder)) {
    FormatSqlResult(m.ResultSqlData, t, false);
    return QStringLiteral("SQL:") + t;
  }
  if (JsonObjectOf(m.ResultAdditData, &holder)) {
    FormatAcdcResult(m.ResultAdditData, t);
    return t;
  }
  if (JsonObjectOf(m.ResultSplData, &holder)) {
    FormatWindResult(m.ResultSplData, t, false);
    return QStringLiteral("SPL:") + t;
  }
  return QString();
}

// Runs the same four checks as secondaryText without formatting anything, so the two must be
// changed together.
bool hasSecondary(const TMeasure& m) {
  QJsonObject holder;
  return JsonObjectOf(m.ResultPWRdata, &holder) || JsonObjectOf(m.ResultSqlData, &holder) ||
         JsonObjectOf(m.ResultAdditData, &holder) || JsonObjectOf(m.ResultSplData, &holder);
}

const char* kHead = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>";
const char* kTable = "<table cellspacing=\"0\" border=\"1\" cellpadding=\"3\" style=\"border-collapse: collapse\">";

}  // namespace

QString StripFileNameChars(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (QStringLiteral("\"*/:<>?\\|").contains(c)) continue;
    out += c;
  }
  return out;
}

// Joins the time, formatted as yyyy-MM-dd hh-mm, the stripped league name and the stripped caption
// with hyphens. No extension is added here; ExportFileName adds it.
QString ProposedExportName(const TEvent& event, const QDateTime& when) {
  return fmt("%s-%s-%s", {when.toString(QStringLiteral("yyyy-MM-dd hh-mm")), StripFileNameChars(event.LeagueName),
                          StripFileNameChars(event.Caption)});
}

// The case-insensitive test keeps "list.CSV" as it is, while "list" becomes "list.csv".
QString ExportFileName(const QString& chosen, ExportFormat format) {
  const QString ext = format == ExportFormat::Html ? QStringLiteral(".html") : QStringLiteral(".csv");
  if (chosen.endsWith(ext, Qt::CaseInsensitive)) return chosen;
  return chosen + ext;
}

// Round r has its pairs on rows 2^r-1, then every 2^(r+1) rows. Round 0 gives rows 0, 2, 4 → pairs
// 0, 1, 2. Round 1 gives rows 1, 5 → pairs 0, 1, and row 3 gives -1. The limit of 29 keeps the
// shifts within int.
int BracketPairAtRow(int round, int row) {
  if (round < 0 || round > 29 || row < 0) return -1;
  const int first = (1 << round) - 1;
  const int step = 1 << (round + 1);
  if (row < first || (row - first) % step != 0) return -1;
  return (row - first) / step;
}

// A null measure writes a placeholder cell. A breaking result or a manual error writes no cell at
// all. Results that are not normal are coloured orange, and the frequency appears only when it is
// above 0.
void ExportMeasureHtml(QStringList& lines, const TMeasure* m) {
  if (!m) {
    lines << QStringLiteral("<td>_____</td>");
    return;
  }
  if (m->ResultFinal == rfBreaking || m->FManualError) return;
  const QString s = m->ResultFinal == rfNormal ? QString() : QStringLiteral(" style=\"color:orange;\"");
  QJsonObject holder;
  if (JsonObjectOf(m->ResultAdditData, &holder)) {
    lines << QStringLiteral("<td><table cellspacing=\"0\" cellpadding=\"0\" width=\"200px\">");
  } else {
    lines << QStringLiteral("<td><table cellspacing=\"0\" cellpadding=\"0\">");
  }
  if (m->ResultFrequency > 0) {
    lines << fmt("<tr><td%s>%f %s (%f Hz)</td></tr>", {s, m->ResultPower, html(m->Edizm), m->ResultFrequency});
  } else {
    lines << fmt("<tr><td%s>%f %s</td></tr>", {s, m->ResultPower, html(m->Edizm)});
  }
  if (hasSecondary(*m)) {
    lines << fmt("<tr%s><td style=\"border-top: 1px solid #bbb\">%s</td></tr>", {s, html(secondaryText(*m))});
  }
  lines << QStringLiteral("</table></td>");
}

// Follows the same rules as ExportMeasureHtml. Two trailing spaces separate the parts inside one
// CSV field.
QString ExportMeasureText(const TMeasure* m) {
  if (!m) return QStringLiteral("_____");
  if (m->ResultFinal == rfBreaking || m->FManualError) return QString();
  QString t = m->ResultFrequency > 0 ? fmt("%f %s (%f Hz)  ", {m->ResultPower, m->Edizm, m->ResultFrequency})
                                     : fmt("%f %s  ", {m->ResultPower, m->Edizm});
  if (hasSecondary(*m)) t += secondaryText(*m) + QStringLiteral("  ");
  return t;
}

namespace {
// Positions of the separators of a CSV line outside quoted fields.
QList<int> separators(const QString& line) {
  QList<int> at;
  bool quoted = false;
  for (int i = 0; i < line.size(); ++i) {
    const QChar c = line.at(i);
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
    } else if (c == QLatin1Char(';') && !quoted) {
      at << i;
    }
  }
  return at;
}
}  // namespace

// Field k is the text just before separator k. Missing lines and separators are appended first: an
// empty line with field 2 becomes ";;;" and then ";;X;". Text already in that field stays after
// the inserted text, and callers pass csv()-quoted text so a ';' cannot shift later fields.
void PutCsvField(QStringList& lines, int line, int field, const QString& text) {
  if (line < 0 || field < 0) return;
  while (lines.size() <= line) lines << QString();
  QString& l = lines[line];
  QList<int> at = separators(l);
  while (at.size() < field + 1) {
    l += QLatin1Char(';');
    at << l.size() - 1;
  }
  l.insert(at.at(field), text);
}

// The "(Win)" mark needs SandList to reach `level`. The round's measurement is number level+1. Any
// std::exception is logged and swallowed, so one bad member leaves only his fields empty.
void ExportStandMemCsv(QStringList& lines, const TMember* member, int line, int level, int firstField) {
  if (!member) return;
  try {
    const bool winner = int(member->SandList.size()) > level && level >= 0 && member->SandList[size_t(level)]->isWinner;
    PutCsvField(lines, line, firstField, csv(member->sMemCaption + (winner ? QStringLiteral("(Win)") : QString())));
    PutCsvField(lines, line, firstField + 1, csv(ExportMeasureText(FindMes(member, level + 1))));
  } catch (const std::exception& e) {
    LogFormat("TeventModeLog.ExportStandMemCsv except: %s", {QString::fromUtf8(e.what())});
  }
}

// The speaker column appears when any member has a rate above 0. The unit suffix comes from the
// last such member in list order.
ExportColumns MemberListColumns(const TEvent& event, TResultMode mode) {
  ExportColumns c;
  c.mode = mode;
  for (const auto& m : event.MemberList) {
    if (m->SpeakerRate() > 0) {
      c.speaker = true;
      c.speakerSuffix = m->ConeAreaCalcType != 0 ? QStringLiteral("(Metric)") : QStringLiteral("(Imp)");
    }
  }
  return c;
}

namespace {
// A member without a rate gets a single space, not an empty field.
QString speakerCell(const TMember& m) {
  const int r = m.SpeakerRate();
  return r > 0 ? QString::number(r) : QStringLiteral(" ");
}
QString modeLabel(TResultMode mode) {
  return label(mode == rmAverage ? "CSTR_EXPORT_AVERAGE" : "CSTR_EXPORT_SUMMATION");
}
}  // namespace

// The cells are written in the same order as the headers of ExportMemberList: rating, name,
// optional speaker, optional mode result, class, then the shown measurements. Changing one order
// without the other misaligns the columns.
void ExportMemberRow(QStringList& lines, const TMember& member, const ExportColumns& columns, ExportFormat format) {
  const bool modeColumn = ResultModeUsesCount(columns.mode);
  if (format == ExportFormat::Html) {
    lines << fmt("<tr><td>%s</td><td>%s</td>", {ratingText(member), html(member.sMemCaption)});
    if (columns.speaker) lines << fmt("<td>%s</td>", {speakerCell(member)});
    if (modeColumn) lines << fmt("<td>%s</td>", {member.sResultFinal});
    lines << fmt("<td>%s</td>", {html(member.sMemClass)});
    for (const auto& m : member.lstMeasures) {
      if (shownInList(*m)) ExportMeasureHtml(lines, m.get());
    }
    lines << QStringLiteral("</tr>");
    return;
  }
  QString l = fmt("%s;%s;", {ratingText(member), csv(member.sMemCaption)});
  if (columns.speaker) l += fmt("%s;", {speakerCell(member)});
  if (modeColumn) l += fmt("%s;", {csv(member.sResultFinal)});
  l += fmt("%s;", {csv(member.sMemClass)});
  for (const auto& m : member.lstMeasures) {
    if (shownInList(*m)) l += csv(ExportMeasureText(m.get())) + QLatin1Char(';');
  }
  lines << l;
}

// HTML first writes a separate small table of league, event name and date, then the member table.
// CSV writes those as two lines plus a blank line. Its header line has no trailing ';' although
// each member row ends with one.
QStringList ExportMemberList(const TEvent& event, TResultMode mode, ExportFormat format) {
  const ExportColumns columns = MemberListColumns(event, mode);
  const bool modeColumn = ResultModeUsesCount(mode);
  const QString league = label("CSTR_EXPORT_CAPTION_LEAGUE");
  const QString name = label("CSTR_EXPORT_CAPTION_EVENT_NAME");
  const QString date = label("CSTR_EXPORT_CAPTION_EVENT_DATE");
  QStringList lines;
  if (format == ExportFormat::Html) {
    lines << QString::fromLatin1(kHead) << QString::fromLatin1(kTable);
    lines << fmt("<tr><th>%s</th>", {html(league)}) << fmt("<th>%s</th>", {html(name)}) << fmt("<th>%s</th></tr>", {html(date)});
    lines << fmt("<tr><td>%s</td>", {html(event.LeagueName)}) << fmt("<td>%s</td>", {html(event.Caption)})
          << fmt("<td>%s</td></tr></table><br />", {html(eventDate(event))});
    lines << QString::fromLatin1(kTable) + fmt("<tr><th>%s</th>", {html(label("CSTR_EXPORT_RATING"))});
    lines << fmt("<th>%s</th>", {html(label("CSTR_EXPORT_FIO"))});
    if (columns.speaker) lines << fmt("<th>%s%s</th>", {html(label("CSTR_EXPORT_SPEAKER_AREA")), columns.speakerSuffix});
    if (modeColumn) lines << fmt("<th>%s</th>", {html(modeLabel(mode))});
    lines << fmt("<th>%s</th>", {html(label("CSTR_EXPORT_CLASS"))});
    lines << fmt("<th>%s</th></tr>", {html(label("CSTR_EXPORT_RESULTS"))});
    for (const auto& m : event.MemberList) ExportMemberRow(lines, *m, columns, format);
    lines << QStringLiteral("</table></body></html>");
    return lines;
  }
  lines << fmt("%s;%s;%s", {csv(league), csv(name), csv(date)});
  lines << fmt("%s;%s;%s", {csv(event.LeagueName), csv(event.Caption), csv(eventDate(event))});
  lines << QString();
  QString h = fmt("%s;%s;", {csv(label("CSTR_EXPORT_RATING")), csv(label("CSTR_EXPORT_FIO"))});
  if (columns.speaker) h += fmt("%s;", {csv(label("CSTR_EXPORT_SPEAKER_AREA") + columns.speakerSuffix)});
  if (modeColumn) h += fmt("%s;", {csv(modeLabel(mode))});
  h += fmt("%s;%s", {csv(label("CSTR_EXPORT_CLASS")), csv(label("CSTR_EXPORT_RESULTS"))});
  lines << h;
  for (const auto& m : event.MemberList) ExportMemberRow(lines, *m, columns, format);
  return lines;
}

// Class names are compared ignoring case but without trimming. With fewer than two members only
// the heading is written.
QStringList ExportBracket(const TEvent& event, const QString& className, ExportFormat format) {
  std::vector<TMember*> members;
  for (const auto& m : event.MemberList) {
    if (m->mClassName.compare(className, Qt::CaseInsensitive) == 0) members.push_back(m.get());
  }
  const int n = int(members.size());
  const int N = BracketSize(n, HighestLevel1Slot(members));
  const int L = BracketLevels(N);
  const QString league = label("CSTR_EXPORT_CAPTION_LEAGUE");
  const QString name = label("CSTR_EXPORT_CAPTION_EVENT_NAME");
  const QString date = label("CSTR_EXPORT_CAPTION_EVENT_DATE");
  const QString cls = label("CSTR_EXPORT_CLASS");
  QStringList lines;
  if (format == ExportFormat::Html) {
    lines << QString::fromLatin1(kHead) << QString::fromLatin1(kTable);
    lines << fmt("<tr><th>%s</th>", {html(league)}) << fmt("<th>%s</th>", {html(name)}) << fmt("<th>%s</th>", {html(date)})
          << fmt("<th>%s</th></tr>", {html(cls)});
    lines << fmt("<tr><td>%s</td>", {html(event.LeagueName)}) << fmt("<td>%s</td>", {html(event.Caption)})
          << fmt("<td>%s</td>", {html(eventDate(event))}) << fmt("<td>%s</td></tr></table><br />", {html(className)});
    lines << QStringLiteral("<table cellspacing=\"0\" border=\"0\" cellpadding=\"3\" style=\"border-collapse: collapse\">");
    if (n > 1) {
      // Every cell is closed explicitly: "<td />" is not an empty cell to a
      // browser, it opens one that swallows what follows.
      for (int r = 0; r < N; ++r) {
        lines << QStringLiteral("<tr>");
        for (int c = 0; c < 2 * L; ++c) {
          if (c % 2 != 0) {
            lines << QStringLiteral("<td width=\"50\"></td>");
            continue;
          }
          const int s = c / 2;
          const int k = BracketPairAtRow(s, r);
          if (k < 0) {
            lines << QStringLiteral("<td></td>");
            continue;
          }
          lines << QStringLiteral("<td>") + QString::fromLatin1(kTable);
          for (int side = 1; side <= 2; ++side) {
            // Sides 1 and 2 are slots 2k+1 and 2k+2 of round s, and each member's measurement for
            // that round is number s+1.
            const TMember* m = FindStandElem(members, s, 2 * k + side);
            if (!m) continue;
            const bool won = m->SandList[size_t(s)]->isWinner;
            lines << fmt("<tr><td%s>%s</td>", {won ? QStringLiteral(" style=\"color:green;\"") : QString(), html(m->sMemCaption)});
            ExportMeasureHtml(lines, FindMes(m, s + 1));
            lines << QStringLiteral("</tr>");
          }
          lines << QStringLiteral("</table></td>");
        }
        lines << QStringLiteral("</tr>");
      }
      lines << QStringLiteral("<tr height=\"50\"></tr>");
    }
    lines << QStringLiteral("</table></body></html>");
    return lines;
  }
  lines << fmt("%s;%s;%s;%s", {csv(league), csv(name), csv(date), csv(cls)});
  lines << fmt("%s;%s;%s;%s", {csv(event.LeagueName), csv(event.Caption), csv(eventDate(event)), csv(className)});
  lines << QString();
  if (n > 1) {
    for (int s = 0; s < L; ++s) {
      // Round s has N >> (s+1) pairs, so a bracket of 8 has 4, 2 and 1.
      const int pairs = N >> (s + 1);
      for (int k = 0; k < pairs; ++k) {
        const int r = (1 << s) - 1 + k * (1 << (s + 1));
        ExportStandMemCsv(lines, FindStandElem(members, s, 2 * k + 1), 2 * r + 3, s, 3 * s);
        ExportStandMemCsv(lines, FindStandElem(members, s, 2 * k + 2), 2 * r + 4, s, 3 * s);
      }
    }
  }
  return lines;
}

QByteArray ExportFileBytes(const QStringList& lines) {
  // The bytes start with the UTF-8 byte order mark, and every line, the last included, ends with
  // CRLF.
  QByteArray out("\xEF\xBB\xBF");
  for (const QString& l : lines) {
    out += l.toUtf8();
    out += "\r\n";
  }
  return out;
}

// Returns the writer's result, and any failure text arrives through `error`.
bool WriteExportFile(const QString& path, const QStringList& lines, QString* error) {
  return core::WriteFileAtomically(path, ExportFileBytes(lines), error);
}

// The path is shown with the platform's native separators after the catalogue text and a space.
QString ExportDoneText(const QString& path) {
  return CatalogueText(QStringLiteral("CSTR_EXPORT_DONE")) + QLatin1Char(' ') + QDir::toNativeSeparators(path);
}

}  // namespace competition
