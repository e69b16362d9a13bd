/*
 * Reads a competitor file into an event. DecodeImportText picks UTF-8 or windows-1251,
 * ParseImportRecords splits the text into records of ";"-separated fields, and ImportMemberRecords
 * adds each new competitor while counting processed, added, duplicate and unknown-class records.
 * ImportMembersFromFile chains these after ImportRefusal and the size limit, and ImportReportLines
 * turns the counts into catalogue texts.
 */
#include "competition/import.h"

#include "core/codepage.h"
#include "core/localisation.h"

#include <QFile>
#include <QStringDecoder>

namespace competition {

namespace {
// A member list is a few hundred lines; anything far larger is not one.
constexpr qint64 kMaxImportBytes = 16 * 1024 * 1024;
}  // namespace

QString DecodeImportText(const QByteArray& bytes) {
  // With the mark, the rest is taken as UTF-8 even when it holds invalid sequences.
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  // A stateless decoder runs over the whole buffer; any invalid sequence sets hasError, and the
  // bytes are then reread as windows-1251.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  return DecodeCodePage(bytes, CodePage::Windows1251);
}

std::vector<QStringList> ParseImportRecords(const QString& text) {
  std::vector<QStringList> records;
  QStringList fields;
  QString field;
  bool quoted = false;      // inside a quoted part
  bool anything = false;    // the record has begun
  const qsizetype n = text.size();
  auto endField = [&] {
    fields << field;
    field.clear();
  };
  auto endRecord = [&] {
    endField();
    records.push_back(fields);
    fields.clear();
    anything = false;
  };
  // Works as a state machine, one character at a time: inside quotes only '"' is special, with ""
  // giving one quote; outside, ";" ends a field and CR, LF or CR LF ends a record. Example:
  // a;"b;""c""" followed by LF gives the record {a, b;"c"}.
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (quoted) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
          field += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    // A quote opens a quoted part only at the start of a field; anywhere else it stays as a
    // literal character.
    if (c == QLatin1Char('"') && field.isEmpty()) {
      quoted = true;
      anything = true;
    } else if (c == QLatin1Char(';')) {
      endField();
      anything = true;
    } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
      // An empty line still ends a record, of one empty field, which ImportMemberRecords skips
      // because it has fewer than three fields.
      endRecord();
    } else {
      field += c;
      anything = true;
    }
  }
  // A last record without a line break is kept; after a final line break nothing is pending, so no
  // empty record is added.
  if (anything || !field.isEmpty() || !fields.isEmpty()) endRecord();
  return records;
}

QStringList AddMembersClassList(const TLeagueItem& league) {
  QStringList all;
  QStringList power;
  for (const auto& c : league.liAllClassesList) {
    all << c->Caption;
    if (c->Mode == pmACDC) power << c->Caption;
  }
  // Example: a league with classes A, B (pmACDC) and C offers only B; with no pmACDC class all
  // three are offered.
  return power.isEmpty() ? all : power;
}

int GetClassIndexByName(const TLeagueItem* league, const QString& cname) {
  // Without a league every class maps to index 0.
  if (!league) return 0;
  for (size_t i = 0; i < league->liAllClassesList.size(); ++i) {
    if (league->liAllClassesList[i]->Caption.compare(cname, Qt::CaseInsensitive) == 0) return int(i);
  }
  return -1;
}

ImportCounts ImportMemberRecords(TEvent& event, const TLeagueItem* league, const QStringList& classList,
                                 const std::vector<QStringList>& records) {
  ImportCounts c;
  // Record 0 is the header and is never imported.
  if (records.size() < 2) return c;
  for (size_t r = 1; r < records.size(); ++r) {
    const QStringList& f = records[r];
    if (f.size() < 3) continue;
    QString cls;
    for (const QString& k : classList) {
      if (k.compare(f[1], Qt::CaseInsensitive) == 0) {
        cls = k;
        break;
      }
    }
    if (cls.isNull()) {
      // With no offered class, a record with an unknown class is dropped and not counted at all.
      if (classList.isEmpty()) continue;
      // Class names match ignoring case, and cls takes the list's spelling; an unknown class lands
      // in the first offered class.
      cls = classList.first();
      ++c.unknownClass;
    }
    ++c.processed;
    // Names and car numbers are compared trimmed on both sides: a blank
    // left by a spreadsheet must not let the same competitor in twice.
    const QString name = f[0].trimmed();
    const QString car = f[2].trimmed();
    bool counterpart = false;
    // Stops at the first existing member that matches on name plus class, or on car number alone.
    // Members added earlier from the same file are already in the list, so repeats within one file
    // count as counterparts too. An empty car number in the file never matches, since only
    // non-empty member numbers are compared.
    for (const auto& m : event.MemberList) {
      if (m->sMemCaption.trimmed().compare(name, Qt::CaseInsensitive) == 0 &&
          m->mClassName.trimmed().compare(cls, Qt::CaseInsensitive) == 0) {
        counterpart = true;
      } else {
        const QString mc = m->sCarNumber.trimmed();
        if (!mc.isEmpty() && mc.compare(car, Qt::CaseInsensitive) == 0) counterpart = true;
      }
      if (counterpart) break;
    }
    if (counterpart) {
      ++c.counterparts;
      continue;
    }
    auto mem = std::make_unique<TMember>();
    // The global member registry gets the fields as read, untrimmed, while the event member below
    // stores the trimmed name and car number.
    AddGlobalMember(mem->GUID, f[0], f[1], f[2], DateTimeNow());
    mem->setRating(0);
    mem->setMeasureCountProperty(0);
    mem->sMemCaption = name;
    mem->mClassName = cls;
    mem->sMemClass = cls;
    mem->sCarNumber = car;
    mem->sCount = QStringLiteral("0");
    mem->cAction = 1;
    mem->classIndex = GetClassIndexByName(league, cls);
    mem->bVis = true;
    TMember* m = event.AddMember(std::move(mem));
    // Number is the size of MemberList once AddMember returns; for example, when AddMember grows a
    // list of 5 members to 6, the new member gets 6 and sOrder "6".
    m->Number = int(event.MemberList.size());
    m->sOrder = QString::number(m->Number);
    ++c.added;
  }
  return c;
}

QString ImportRefusal(const TEvent& event) {
  if (event.Locked) return QStringLiteral("the event \"%1\" is locked").arg(event.Caption);
  if (event.ReadOnly) return QStringLiteral("the event \"%1\" belongs to another station").arg(event.Caption);
  return QString();
}

bool ImportMembersFromFile(TEvent& event, const TLeagueItem& league, const QString& path, ImportCounts* counts,
                           QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  const QString refusal = ImportRefusal(event);
  if (!refusal.isEmpty()) return fail(refusal);
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
  // The size is checked before reading, and the read itself stops at kMaxImportBytes + 1 bytes.
  if (f.size() > kMaxImportBytes) return fail(QStringLiteral("%1 is too large for a member list").arg(path));
  const QByteArray bytes = f.read(kMaxImportBytes + 1);
  if (f.error() != QFileDevice::NoError) return fail(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
  // Any error from here on is a parse matter, not a failure: malformed records are only skipped or
  // counted.
  const ImportCounts c = ImportMemberRecords(event, &league, AddMembersClassList(league), ParseImportRecords(DecodeImportText(bytes)));
  if (counts) *counts = c;
  return true;
}

QStringList ImportReportLines(const ImportCounts& c) {
  // Each line is the catalogue label, a space and the count.
  return {CatalogueText(QStringLiteral("CSTR_IMPORT_RES_1")) + QLatin1Char(' ') + QString::number(c.processed),
          CatalogueText(QStringLiteral("CSTR_IMPORT_RES_2")) + QLatin1Char(' ') + QString::number(c.added),
          CatalogueText(QStringLiteral("CSTR_IMPORT_RES_3")) + QLatin1Char(' ') + QString::number(c.counterparts),
          CatalogueText(QStringLiteral("CSTR_IMPORT_RES_4")) + QLatin1Char(' ') + QString::number(c.unknownClass)};
}

}  // namespace competition
