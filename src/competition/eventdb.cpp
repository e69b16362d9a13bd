/*
 * Stores competition events as one enciphered XML document per station file, and merges the files
 * of other stations in the same folder into one in-memory EventDatabase. Loading reads the
 * station's own file first, creating an empty one when it is absent, then every other readable
 * "*.db" file. A foreign file's members join an event with the same caption and league, or its
 * events are added as read-only events. Before a foreign file is read again, everything it brought
 * is dropped, and files whose members rode on its events are reread. TEvent::SaveToXML and
 * LoadFromXML map events, members, speakers, brackets and measurements to elements and attributes,
 * with floats and JSON in fixed text forms. Saving writes only the own file: it rereads that file,
 * keeps what other windows changed or added, and three-way merges events both sides changed,
 * against base texts recorded at load or at the last save.
 */
#include "competition/eventdb.h"

#include "competition/ciphers.h"
#include "competition/xmldom.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/inifile.h"
#include "core/jsonwriter.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/safefile.h"
#include "core/stationdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace competition {

namespace {

// Element names of the stored document. Readers compare child names with these exactly and skip
// any other child, so a renamed element is ignored on load.
const QString kRoot = QStringLiteral("EventElements");
const QString kEvent = QStringLiteral("EventElement");
const QString kMember = QStringLiteral("MemberElement");
const QString kSpeakers = QStringLiteral("SpeakersElement");
const QString kStanding = QStringLiteral("StandingElement");
const QString kElimination = QStringLiteral("EliminationElement");
const QString kMeasure = QStringLiteral("MeasureElement");
const QString kLogString = QStringLiteral("LogStringElement");

// Files over 256 MB (268,435,456 bytes) are refused before they are read into memory.
constexpr qint64 kMaxDbFileSize = 256LL * 1024 * 1024;

// Every SaveDb increments this, whether it succeeds or not. Each database compares it with the
// value it remembered at load in IsStale, so any save in the process marks loaded copies as stale.
std::atomic<quint64> g_saveGeneration{1};

// Text attributes lose surrounding blanks (and control characters) on reading.
QString trimText(const QString& s) {
  // Trims from both ends every character with a code up to 0x20 (space and the C0 controls). For
  // example, "\t 12 \n" gives "12", and a string made only of such characters gives an empty
  // string.
  qsizetype b = 0, e = s.size();
  while (b < e && s.at(b).unicode() <= 0x20) ++b;
  while (e > b && s.at(e - 1).unicode() <= 0x20) --e;
  return s.mid(b, e - b);
}

QString textAttr(const XmlElement& e, const QString& name, const QString& def = QString()) {
  // A missing attribute gives def untouched. A present but blank attribute gives an empty string,
  // not def.
  return e.hasAttribute(name) ? trimText(e.attribute(name)) : def;
}

bool parseInt(const QString& text, int* out) {
  const QString t = trimText(text);
  bool ok = false;
  const qlonglong v = t.toLongLong(&ok, 10);
  // Only decimal text that fits in 32 bits is accepted. "2147483648" and "12abc" both fail and
  // leave *out untouched. Parsing as 64-bit first is what lets the range check catch values just
  // past the 32-bit limits.
  if (!ok || v < INT32_MIN || v > INT32_MAX) return false;
  *out = int(v);
  return true;
}

// An integer that must parse (the event fails otherwise).
int strictIntAttr(const XmlElement& e, const QString& name, int def) {
  // A missing attribute gives def. Present but unparsable text throws with the conversion error
  // class, which LoadFromXML catches and turns into a failed load.
  if (!e.hasAttribute(name)) return def;
  int v = 0;
  if (!parseInt(e.attribute(name), &v))
    throw EVarnabyError(QStringLiteral("'%1' is not a valid integer value").arg(e.attribute(name)), "EConvertError");
  return v;
}

// An integer that falls back to its default.
int intAttr(const XmlElement& e, const QString& name, int def) {
  int v = 0;
  // Missing and unparsable text both fall back to def, so a bad value here never fails the event.
  return e.hasAttribute(name) && parseInt(e.attribute(name), &v) ? v : def;
}

bool boolAttr(const XmlElement& e, const QString& name, bool def) {
  // Only "1" and "0", after trimming, are read. "true", "yes" or a missing attribute give def.
  const QString v = trimText(e.attribute(name));
  if (v == QLatin1String("1")) return true;
  if (v == QLatin1String("0")) return false;
  return def;
}

double strictFloatAttr(const XmlElement& e, const QString& name, double def) {
  // Works like strictIntAttr but goes through ParseStoredFloat, so the "NAN" and "INF" words
  // written by StoredFloatText read back.
  if (!e.hasAttribute(name)) return def;
  double v = 0;
  if (!ParseStoredFloat(e.attribute(name), &v))
    throw EVarnabyError(QStringLiteral("'%1' is not a valid floating point value").arg(e.attribute(name)), "EConvertError");
  return v;
}

QString boolText(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// completeBaseName keeps everything before the last dot, so "north.station.db" gives
// "north.station". This name marks a foreign file's contributions in Subdivision texts.
QString baseName(const QString& fileName) { return QFileInfo(fileName).completeBaseName(); }

}  // namespace

// ---------------------------------------------------------------- values

QString StoredFloatText(double v) {
  // NaN, the infinities and zero get fixed words that ParseStoredFloat reads back. Other values
  // are written with 15 significant digits, so 45000.5 is written as "45000.5".
  if (std::isnan(v)) return QStringLiteral("NAN");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  // Negative zero also compares equal to 0 here and is written as "0".
  if (v == 0) return QStringLiteral("0");
  QString t = QString::number(v, 'g', 15);
  const qsizetype e = t.indexOf(QLatin1Char('e'));
  if (e < 0) return t;
  // Exponent as "E" with its sign only when negative and no leading zeros.
  QString mant = t.left(e);
  QString exp = t.mid(e + 1);
  QString sign;
  if (exp.startsWith(QLatin1Char('-'))) sign = QStringLiteral("-");
  if (exp.startsWith(QLatin1Char('-')) || exp.startsWith(QLatin1Char('+'))) exp.remove(0, 1);
  while (exp.size() > 1 && exp.startsWith(QLatin1Char('0'))) exp.remove(0, 1);
  return mant + QLatin1Char('E') + sign + exp;
}

bool ParseStoredFloat(const QString& text, double* out) {
  // The comparison ignores case after trimming, so "nan", " Inf " and "+inf" are accepted. Any
  // other text goes to ParseFloatText in its upper-cased form.
  const QString t = trimText(text).toUpper();
  if (t == QLatin1String("NAN")) {
    *out = std::nan("");
    return true;
  }
  if (t == QLatin1String("INF") || t == QLatin1String("+INF")) {
    *out = INFINITY;
    return true;
  }
  if (t == QLatin1String("-INF")) {
    *out = -INFINITY;
    return true;
  }
  return ParseFloatText(t, out);
}

QString JsonToAttr(const JsonField& v) {
  // An absent value gives an empty attribute text, which JsonFromAttr reads back as undefined.
  if (!HasJson(v)) return QString();
  JsonStyle style;
  style.escapeNonAscii = false;
  QString t = JsonToText(v, style);
  // A '|' can only stand inside a JSON string here: escape it so that it is
  // not taken for a quote when the text is read back.
  t.replace(QLatin1Char('|'), QLatin1String("\\u007c"));
  t.replace(QLatin1Char('"'), QLatin1Char('|'));
  return t;
}

JsonField JsonFromAttr(const QString& text) {
  QString t = trimText(text);
  // Only an object or an array at the top level is returned. Empty text, a scalar, or text that
  // fails to parse all give undefined, and the parse error is discarded.
  if (t.isEmpty()) return QJsonValue(QJsonValue::Undefined);
  t.replace(QLatin1Char('|'), QLatin1Char('"'));
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(t.toUtf8(), &err);
  if (doc.isObject()) return doc.object();
  if (doc.isArray()) return doc.array();
  return QJsonValue(QJsonValue::Undefined);
}

// ---------------------------------------------------------------- places and rows

QString EventDbFolder() { return QDir::cleanPath(StationDir::file(QStringLiteral("eventmode"))); }

QString OwnEventDbPath(const QString& folder) {
  // An empty folder means the default event folder. The file name is always kOwnEventDbName.
  return QDir(folder.isEmpty() ? EventDbFolder() : folder).filePath(QString::fromLatin1(kOwnEventDbName));
}

QString StationSubdivision() {
  // The fallback runs from the setting to the host name to the fixed word "Station", trimming
  // each, so the result is never empty.
  QString s = SettingLoad(QStringLiteral("Settings"), QStringLiteral("StationSubdivision"), QString()).trimmed();
  if (s.isEmpty()) s = QSysInfo::machineHostName().trimmed();
  if (s.isEmpty()) s = QStringLiteral("Station");
  return s;
}

QString EventListDate(TDateTime t) {
  const QDateTime dt = FromDateTime(t);
  if (!dt.isValid()) return QString();
  // The C locale keeps English month abbreviations whatever the user's locale. The format is
  // day-month-year followed by 24-hour time. An invalid time gives an empty string.
  return QLocale::c().toString(dt, QStringLiteral("dd-MMM-yyyy hh:mm"));
}

EventListRow EventRowOf(const TEvent& e) {
  return EventListRow{EventListDate(e.CreateDate), e.Caption, e.LeagueName, e.Referee, e.Subdivision};
}

// ---------------------------------------------------------------- TEvent <-> XML

void TEvent::SaveToXML(XmlElement& root) const {
  // Appends exactly one event element to root. rememberLoadedState and WriteEventDbFile rely on
  // that when they take holder's front child.
  XmlElement& ev = root.appendChild(kEvent);
  ev.setAttribute(QStringLiteral("GUID"), GUID);
  ev.setAttribute(QStringLiteral("date"), StoredFloatText(CreateDate));
  ev.setAttribute(QStringLiteral("caption"), Caption);
  ev.setAttribute(QStringLiteral("mode"), LeagueName);
  ev.setAttribute(QStringLiteral("league_md5"), LeagueMD5);
  ev.setAttribute(QStringLiteral("locked"), boolText(Locked));
  ev.setAttribute(QStringLiteral("referee"), Referee);
  ev.setAttribute(QStringLiteral("third_comp"), boolText(isThirdPlace));

  for (const auto& mp : MemberList) {
    const TMember& m = *mp;
    // Members read from another station's file, or from a read-only load, are foreign and are
    // never written back. A save therefore never copies other stations' members into the own file.
    if (m.Foreign) continue;
    XmlElement& me = ev.appendChild(kMember);
    me.setAttribute(QStringLiteral("GUID"), m.GUID);
    me.setAttribute(QStringLiteral("caption"), m.sMemCaption);
    me.setAttribute(QStringLiteral("MemberOrder"), m.sOrder);
    me.setAttribute(QStringLiteral("class"), m.sMemClass);
    me.setAttribute(QStringLiteral("CarNumber"), m.sCarNumber);
    me.setAttribute(QStringLiteral("measuring"), boolText(m.bMeasChecked));
    me.setAttribute(QStringLiteral("number"), QString::number(m.Number));

    XmlElement& sp = me.appendChild(kSpeakers);
    // Exactly six counts, Count1..Count6, matching the six that LoadFromXML reads.
    for (int i = 0; i < 6; ++i) sp.setAttribute(QStringLiteral("Count%1").arg(i + 1), QString::number(m.Speakers[size_t(i)]));
    sp.setAttribute(QStringLiteral("ConeArea"), QString::number(m.ConeArea));
    sp.setAttribute(QStringLiteral("ConeAreaCalcType"), QString::number(m.ConeAreaCalcType));

    // Speakers, standing and elimination elements carry no GUID, so MergeElement treats them
    // together as one unkeyed block of the member.
    for (const auto& s : m.SandList) {
      XmlElement& se = me.appendChild(kStanding);
      se.setAttribute(QStringLiteral("Position"), QString::number(s->Pos));
      se.setAttribute(QStringLiteral("IsWinner"), boolText(s->isWinner));
    }
    for (const auto& el : m.ElimList) {
      XmlElement& ee = me.appendChild(kElimination);
      ee.setAttribute(QStringLiteral("yPosition"), QString::number(el->yPos));
      ee.setAttribute(QStringLiteral("levPosition"), QString::number(el->levPos));
      ee.setAttribute(QStringLiteral("IsWinnerElim"), boolText(el->isWinnerElim));
    }
    for (const auto& msp : m.lstMeasures) {
      const TMeasure& ms = *msp;
      XmlElement& x = me.appendChild(kMeasure);
      x.setAttribute(QStringLiteral("GUID"), ms.GUID);
      x.setAttribute(QStringLiteral("Number"), QString::number(ms.Number));
      x.setAttribute(QStringLiteral("ResultPower"), StoredFloatText(ms.ResultPower));
      x.setAttribute(QStringLiteral("ResultFrequency"), StoredFloatText(ms.ResultFrequency));
      // Stored as the enum's integer. LoadFromXML rejects anything outside 0..kResultFinalCount-1.
      x.setAttribute(QStringLiteral("ResultFinal"), QString::number(int(ms.ResultFinal)));
      x.setAttribute(QStringLiteral("ResultMeasureTime"), QString::number(ms.ResultMeasureTime));
      x.setAttribute(QStringLiteral("StandingLevel"), QString::number(ms.StandingLevel));
      x.setAttribute(QStringLiteral("Edizm"), ms.Edizm);
      // JSON attributes are omitted when absent, so they read back as undefined.
      if (HasJson(ms.ResultPWRdata)) x.setAttribute(QStringLiteral("ResultPWRdata"), JsonToAttr(ms.ResultPWRdata));
      if (HasJson(ms.CommonAttr)) x.setAttribute(QStringLiteral("CommonAttr"), JsonToAttr(ms.CommonAttr));
      if (HasJson(ms.ResultAdditData)) x.setAttribute(QStringLiteral("AdditionData"), JsonToAttr(ms.ResultAdditData));
      if (HasJson(ms.ResultSqlData)) x.setAttribute(QStringLiteral("ResultSQLdata"), JsonToAttr(ms.ResultSqlData));
      if (HasJson(ms.ResultSplData)) x.setAttribute(QStringLiteral("ResultSPLdata"), JsonToAttr(ms.ResultSplData));
      x.setAttribute(QStringLiteral("DatetimeOfMeasure"), StoredFloatText(ms.DatetimeOfMeasure));
      x.setAttribute(QStringLiteral("Manual"), boolText(ms.FManualError));
      x.setAttribute(QStringLiteral("Arbitr"), boolText(ms.FArbitrError));
      x.setAttribute(QStringLiteral("Fictive"), boolText(ms.Fictive));
      x.setAttribute(QStringLiteral("CanDeleted"), boolText(ms.CanDeleted));
      x.setAttribute(QStringLiteral("RefereComment"), ms.RefereComment);
    }
  }
}

// With foreign true, the event's own attributes are left alone and only members are appended. Any
// exception (a strict attribute, a bad final state) makes the call return false. Members read
// before that point stay added to the event, and foreign callers then drop the whole source.
bool TEvent::LoadFromXML(const XmlElement& ev, bool readWrite, bool foreign, QString* error, const QString& sourceFile) {
  const QString nullGuid = QString::fromLatin1(kNullGuid);
  // Track the member and log line being read, so that the log entry and error message say where
  // reading stopped.
  QString memGuid;
  QString lastLog;
  try {
    if (!foreign) {
      GUID = textAttr(ev, QStringLiteral("GUID"), nullGuid);
      isThirdPlace = boolAttr(ev, QStringLiteral("third_comp"), false);
      Caption = textAttr(ev, QStringLiteral("caption"));
      LeagueName = textAttr(ev, QStringLiteral("mode"));
      LeagueMD5 = textAttr(ev, QStringLiteral("league_md5"));
      Locked = boolAttr(ev, QStringLiteral("locked"), false);
      ReadOnly = !readWrite;
      Referee = textAttr(ev, QStringLiteral("referee"));
      double d = 0;
      // The date is read leniently: unreadable text gives 0 instead of failing the event, unlike
      // the measurement floats.
      CreateDate = ParseStoredFloat(ev.attribute(QStringLiteral("date"), QStringLiteral("0")), &d) ? d : 0;
    }

    for (const auto& mc : ev.children()) {
      if (mc->name() != kMember) continue;
      const XmlElement& me = *mc;
      auto mem = std::make_unique<TMember>();
      TMember* m = mem.get();
      m->setRating(0);
      m->GUID = textAttr(me, QStringLiteral("GUID"), nullGuid);
      memGuid = m->GUID;
      m->bVis = false;
      m->cAction = 1;
      m->sMemCaption = textAttr(me, QStringLiteral("caption"));
      m->mClassName = textAttr(me, QStringLiteral("class"));
      m->sCarNumber = textAttr(me, QStringLiteral("CarNumber"));
      m->sOrder = textAttr(me, QStringLiteral("MemberOrder"));
      m->sMemClass = m->mClassName;
      m->Number = strictIntAttr(me, QStringLiteral("number"), 0);
      // Foreign members are skipped by SaveToXML.
      m->Foreign = foreign || !readWrite;
      // Only read-only loads record the source file. dropSource and guestSources find those
      // members again through it, case-insensitively.
      m->SourceFile = readWrite ? QString() : sourceFile;
      // Ownership moves into the event's list, but the pointee stays where it is, so m stays valid
      // for the rest of the loop.
      AddMember(std::move(mem));

      if (const XmlElement* sp = me.firstChild(kSpeakers)) {
        for (int i = 0; i < 6; ++i) m->Speakers[size_t(i)] = intAttr(*sp, QStringLiteral("Count%1").arg(i + 1), 0);
        m->ConeArea = intAttr(*sp, QStringLiteral("ConeArea"), 0);
        m->ConeAreaCalcType = intAttr(*sp, QStringLiteral("ConeAreaCalcType"), 0);
      }
      // Runs even when there is no speakers element, with the counts as the member was
      // constructed.
      m->SetSpeakers();

      // Holds the newest finite measurement time of this member for AddGlobalMember, and stays 0
      // when there are none.
      TDateTime latest = 0;
      for (const auto& cc : me.children()) {
        const XmlElement& c = *cc;
        if (c.name() == kStanding) {
          auto s = std::make_unique<TSand>(intAttr(c, QStringLiteral("Position"), 1));
          s->isWinner = boolAttr(c, QStringLiteral("IsWinner"), false);
          m->SandList.push_back(std::move(s));
        } else if (c.name() == kElimination) {
          // TElim takes the level first and y second, while the attributes are written y first.
          // The argument order matters here.
          auto el = std::make_unique<TElim>(intAttr(c, QStringLiteral("levPosition"), 1), intAttr(c, QStringLiteral("yPosition"), 1));
          el->isWinnerElim = boolAttr(c, QStringLiteral("IsWinnerElim"), false);
          m->ElimList.push_back(std::move(el));
        } else if (c.name() == kMeasure) {
          auto ms = std::make_unique<TMeasure>();
          ms->GUID = textAttr(c, QStringLiteral("GUID"), nullGuid);
          ms->Number = strictIntAttr(c, QStringLiteral("Number"), 0);
          ms->ResultPower = strictFloatAttr(c, QStringLiteral("ResultPower"), 0);
          ms->ResultFrequency = strictFloatAttr(c, QStringLiteral("ResultFrequency"), 0);
          const int final = strictIntAttr(c, QStringLiteral("ResultFinal"), 0);
          // Keeps a stored number from becoming an out-of-range enum value.
          if (final < 0 || final >= kResultFinalCount)
            throw EVarnabyError(QStringLiteral("%1 is not a valid final state").arg(final), "ERangeError");
          ms->ResultFinal = TResultFinal(final);
          ms->ResultMeasureTime = intAttr(c, QStringLiteral("ResultMeasureTime"), 0);
          ms->StandingLevel = intAttr(c, QStringLiteral("StandingLevel"), 0);
          ms->Edizm = textAttr(c, QStringLiteral("Edizm"), QStringLiteral("dB"));
          ms->ResultPWRdata = JsonFromAttr(c.attribute(QStringLiteral("ResultPWRdata")));
          ms->CommonAttr = JsonFromAttr(c.attribute(QStringLiteral("CommonAttr")));
          ms->ResultAdditData = JsonFromAttr(c.attribute(QStringLiteral("AdditionData")));
          ms->ResultSqlData = JsonFromAttr(c.attribute(QStringLiteral("ResultSQLdata")));
          ms->ResultSplData = JsonFromAttr(c.attribute(QStringLiteral("ResultSPLdata")));
          ms->DatetimeOfMeasure = strictFloatAttr(c, QStringLiteral("DatetimeOfMeasure"), 0);
          // Errors from the flag setters are swallowed. The measurement still loads with whichever
          // flags were set before the throw.
          try {
            ms->setManualError(boolAttr(c, QStringLiteral("Manual"), false));
            ms->setArbitrError(boolAttr(c, QStringLiteral("Arbitr"), false));
          } catch (...) {
          }
          ms->Fictive = boolAttr(c, QStringLiteral("Fictive"), false);
          ms->CanDeleted = boolAttr(c, QStringLiteral("CanDeleted"), false);
          ms->RefereComment = textAttr(c, QStringLiteral("RefereComment"));
          // Log lines are child elements, each holding a "value" attribute, appended in document
          // order.
          for (const auto& lc : c.children()) {
            if (lc->name() != kLogString) continue;
            lastLog = textAttr(*lc, QStringLiteral("value"));
            ms->Log.append(lastLog);
          }
          // NaN and infinite times, which StoredFloatText can write, never count as the latest.
          if (std::isfinite(ms->DatetimeOfMeasure) && ms->DatetimeOfMeasure > latest) latest = ms->DatetimeOfMeasure;
          m->lstMeasures.push_back(std::move(ms));
        }
      }
      PrepareMeasures(m);
      AddGlobalMember(m->GUID, m->sMemCaption, m->mClassName, m->sCarNumber, latest);
    }
    // Member ranks are computed once, after every member is in.
    ReCalcMembersRate();
    return true;
  } catch (const std::exception& e) {
    // The log entry gives the exception class, message, event GUID, last member GUID and last log
    // line. The caller's error names the caption and, once a member was reached, that member's
    // GUID.
    const QString cls = ExceptionClassName(e);
    const QString msg = QString::fromUtf8(e.what());
    LogLine(QStringLiteral("Exception: %1 %2 TEvent.LoadFromXML GUID=%3 mem.GUID=%4 LogString=%5")
                .arg(cls, msg, GUID, memGuid, lastLog));
    if (error) {
      *error = memGuid.isEmpty() ? QStringLiteral("event \"%1\": %2").arg(Caption, msg)
                                 : QStringLiteral("event \"%1\", member %2: %3").arg(Caption, memGuid, msg);
    }
    return false;
  }
}

// ---------------------------------------------------------------- documents

QByteArray EventDbDocument(const std::vector<const TEvent*>& events) {
  // The document is not enciphered here. LoadEventDatabase seals it with SealEventDb to create an
  // empty own file.
  XmlElement root(kRoot);
  for (const TEvent* e : events) e->SaveToXML(root);
  return XmlDocumentBytes(root, CodePage::Windows1251, QStringLiteral("windows-1251"));
}

namespace {

// Deciphers and parses the bytes of one database file.
std::unique_ptr<XmlElement> parseDbBytes(const QByteArray& bytes, const QString& path, QString* error) {
  QByteArray plain;
  QString why;
  // Three checks run in order: deciphering, XML parsing, then the root element's name. Each
  // failure fills *error with the file name and returns null, so error must not be null.
  if (!OpenEventDb(bytes, &plain, &why)) {
    *error = QStringLiteral("%1 cannot be deciphered: %2").arg(QFileInfo(path).fileName(), why);
    return nullptr;
  }
  auto root = ParseXmlDocument(plain, &why);
  if (!root) {
    LogLine(QStringLiteral(" XMLDoc.LoadFromStream is False FileName=%1").arg(QDir::toNativeSeparators(path)));
    *error = QStringLiteral("%1 does not hold a readable event list (%2)").arg(QFileInfo(path).fileName(), why);
    return nullptr;
  }
  if (root->name() != kRoot) {
    *error = QStringLiteral("%1 does not hold an event list (root element \"%2\")").arg(QFileInfo(path).fileName(), root->name());
    return nullptr;
  }
  return root;
}

bool readBytes(const QString& path, QByteArray* bytes, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot open %1: %2").arg(QDir::toNativeSeparators(path), f.errorString());
    return false;
  }
  // The size is checked before readAll, so an oversized file is never loaded into memory.
  if (f.size() > kMaxDbFileSize) {
    *error = QStringLiteral("%1 is larger than %2 MB").arg(QDir::toNativeSeparators(path)).arg(kMaxDbFileSize >> 20);
    return false;
  }
  *bytes = f.readAll();
  return true;
}

// Reads, deciphers and parses one database file.
std::unique_ptr<XmlElement> readDbFile(const QString& path, QString* error) {
  QByteArray bytes;
  if (!readBytes(path, &bytes, error)) return nullptr;
  return parseDbBytes(bytes, path, error);
}

// Drops everything that came from one foreign file: its events, the members
// it added to other events and its name in their source texts.
void dropSource(EventDatabase& db, const QString& fileName) {
  // ", name" is the same text loadOne appends to Subdivision when this file's members join an
  // event.
  const QString suffix = QStringLiteral(", ") + baseName(fileName);
  // Walks backwards because RemoveEvent erases from db.events during the loop.
  for (size_t i = db.events.size(); i-- > 0;) {
    TEvent* e = db.events[i].get();
    // Events the file created are removed whole, together with any members other foreign files had
    // added to them. guestSources finds those files beforehand.
    if (e->FShortFileName.compare(fileName, Qt::CaseInsensitive) == 0) {
      db.RemoveEvent(e);
      continue;
    }
    auto& ml = e->MemberList;
    const size_t before = ml.size();
    ml.erase(std::remove_if(ml.begin(), ml.end(),
                            [&](const auto& m) { return m->SourceFile.compare(fileName, Qt::CaseInsensitive) == 0; }),
             ml.end());
    // Ranks are recomputed only when members were actually removed.
    if (ml.size() != before) e->ReCalcMembersRate();
    const qsizetype at = e->Subdivision.indexOf(suffix, 0, Qt::CaseInsensitive);
    // The suffix is removed only when it is a whole entry, followed by the end of the text or a
    // comma. With "east.db", "Own, east, eastern" loses the ", east" that is followed by ',' and
    // becomes "Own, eastern".
    if (at >= 0 && (at + suffix.size() == e->Subdivision.size() || e->Subdivision.at(at + suffix.size()) == QLatin1Char(',')))
      e->Subdivision.remove(at, suffix.size());
  }
}

// The other foreign files whose members joined an event that fileName
// brought: dropping that event takes their members along, so they are read
// again after fileName.
QStringList guestSources(const EventDatabase& db, const QString& fileName) {
  // Each other source appears once (compared case-insensitively), in the order first seen.
  QStringList out;
  for (const auto& e : db.events) {
    if (e->FShortFileName.compare(fileName, Qt::CaseInsensitive) != 0) continue;
    for (const auto& m : e->MemberList)
      if (!m->SourceFile.isEmpty() && m->SourceFile.compare(fileName, Qt::CaseInsensitive) != 0 &&
          !out.contains(m->SourceFile, Qt::CaseInsensitive))
        out << m->SourceFile;
  }
  return out;
}

enum class FileResult { Loaded, Skipped, Failed };

FileResult loadOne(const QByteArray* data, const QString& path, EventDatabase& db, bool own);

// Loading a file; for a foreign file first dropping what it brought before,
// then reading again the files whose members were dropped with its events
// (each file at most once per load, so two files that hold each other's
// members end).
FileResult loadData(const QByteArray* data, const QString& path, EventDatabase& db, bool own) {
  // The own file is never dropped first, so it skips the reload bookkeeping.
  if (own) return loadOne(data, path, db, true);
  // Files loaded during the current outermost foreign load, shared across the recursion. Only the
  // outermost call clears it.
  static thread_local QStringList reloading;
  const QString fileName = QFileInfo(path).fileName();
  // Guests must be collected before loadOne drops this file's events, because dropping also
  // removes the members that name them.
  const QStringList guests = guestSources(db, fileName);
  const bool outer = reloading.isEmpty();
  reloading << fileName;
  const FileResult r = loadOne(data, path, db, false);
  for (const QString& g : guests) {
    // Files already loaded in this round are skipped. If A's event holds B's members and B's event
    // holds A's, loading A rereads B, and B's guest A is skipped.
    if (reloading.contains(g, Qt::CaseInsensitive)) continue;
    // Guests are looked for in the folder of path. One that no longer exists stays dropped.
    const QString other = QFileInfo(path).dir().filePath(g);
    // Rereads come from disk, and their results are ignored.
    if (QFileInfo::exists(other)) loadData(nullptr, other, db, false);
  }
  if (outer) reloading.clear();
  return r;
}

FileResult loadOne(const QByteArray* data, const QString& path, EventDatabase& db, bool own) {
  const QString fileName = QFileInfo(path).fileName();
  // Dropping first means loading the same foreign file twice does not duplicate its members.
  if (!own) dropSource(db, fileName);

  QString error;
  std::unique_ptr<XmlElement> root;
  QByteArray bytes;
  // Bytes supplied by the caller are parsed as given. Otherwise the file is read, and a read
  // failure leaves data null, so root stays null with error set.
  if (!data && readBytes(path, &bytes, &error)) data = &bytes;
  if (data) root = parseDbBytes(*data, path, &error);
  if (!root) {
    // An unreadable own file sets db.problem and fails the whole load. An unreadable foreign file
    // only adds a warning.
    if (own) {
      db.problem = QStringLiteral("The event database %1 cannot be read: %2. It is kept unchanged and nothing is saved "
                                  "until it is repaired or set aside.")
                       .arg(QDir::toNativeSeparators(path), error);
      LogLine(db.problem);
      return FileResult::Failed;
    }
    const QString w = QStringLiteral("The database file %1 of another station was skipped: %2").arg(fileName, error);
    LogLine(w);
    db.warnings.append(w);
    return FileResult::Skipped;
  }

  const QString subdivision = StationSubdivision();
  // The station subdivision for the own file, or the foreign file's base name.
  const QString sourceName = own ? subdivision : baseName(fileName);
  for (const auto& ec : root->children()) {
    if (ec->name() != kEvent) continue;
    const XmlElement& el = *ec;
    // Events with no GUID are skipped entirely.
    if (trimText(el.attribute(QStringLiteral("GUID"))).isEmpty()) continue;
    const QString caption = trimText(el.attribute(QStringLiteral("caption")));
    const QString league = trimText(el.attribute(QStringLiteral("mode")));

    // Another station's members of an event held here join that event. The
    // own file never merges: each of its events stays whole and writable.
    TEvent* found = nullptr;
    // The first event with the same caption and league, compared case-insensitively, receives the
    // members. It may be an own event or one brought by an earlier foreign file.
    if (!own) {
      for (const auto& e : db.events) {
        if (e->Caption.compare(caption, Qt::CaseInsensitive) == 0 && e->LeagueName.compare(league, Qt::CaseInsensitive) == 0) {
          found = e.get();
          break;
        }
      }
    }
    if (found) {
      // Called with readWrite false and foreign true, so only members are read, each marked
      // foreign with its SourceFile set. On failure, everything this file brought is dropped,
      // including its earlier events.
      if (!found->LoadFromXML(el, own, true, &error, fileName)) {
        dropSource(db, fileName);
        const QString w = QStringLiteral("The database file %1 of another station was skipped: %2").arg(fileName, error);
        db.warnings.append(w);
        return FileResult::Skipped;
      }
      // dropSource later removes this same ", name" entry.
      found->Subdivision += QStringLiteral(", ") + sourceName;
      continue;
    }

    auto ev = std::make_unique<TEvent>();
    // Foreign events carry their file name, which dropSource matches.
    ev->FShortFileName = own ? subdivision : fileName;
    // The event is added before it is loaded, so a failing foreign file's dropSource removes it
    // too. A failing own file leaves the partly read event in db and fails the load.
    TEvent* e = db.AddEvent(std::move(ev));
    if (!e->LoadFromXML(el, own, false, &error, fileName)) {
      if (own) {
        db.problem = QStringLiteral("The event database %1 cannot be loaded: %2. It is kept unchanged and nothing is "
                                    "saved until it is repaired or set aside.")
                         .arg(QDir::toNativeSeparators(path), error);
        return FileResult::Failed;
      }
      dropSource(db, fileName);
      const QString w = QStringLiteral("The database file %1 of another station was skipped: %2").arg(fileName, error);
      LogLine(w);
      db.warnings.append(w);
      return FileResult::Skipped;
    }
    if (own) {
      // Two events under one GUID would become one at the first save (the
      // save matches events by GUID): the later one gets a GUID of its own,
      // derived from the old one so that every window picks the same.
      const QString old = e->GUID;
      // The loop renames until no other event shares the GUID. Each candidate is a version-5 UUID
      // from a fixed namespace and "old#n", with n counting up from 2. Because the value is
      // derived rather than random, every window loading the same file picks the same new GUID.
      for (int n = 2; std::any_of(db.events.begin(), db.events.end(), [&](const auto& o) { return o.get() != e && o->GUID == e->GUID; });
           ++n)
        e->GUID = QUuid::createUuidV5(QUuid(QStringLiteral("{5B3C8F0E-3D8A-4C61-9F2B-7E1D0A6C4B21}")),
                                      QStringLiteral("%1#%2").arg(old).arg(n))
                      .toString(QUuid::WithBraces)
                      .toUpper();
      if (e->GUID != old) {
        LogLine(QStringLiteral("The event database %1 holds another event with GUID %2; the event \"%3\" now has GUID %4.")
                    .arg(QDir::toNativeSeparators(path), old, e->Caption, e->GUID));
        // rememberLoadedState skips GUIDs in this set, so the first save writes the renamed event
        // whole, as new.
        db.guidsNotOnDisk.insert(e->GUID);
      }
    }
    QString sub = own ? e->FShortFileName : baseName(e->FShortFileName);
    // Locked events get the catalogue's locked text appended, after a space when there is text
    // before it.
    if (e->Locked) {
      if (!sub.isEmpty()) sub += QLatin1Char(' ');
      sub += CatalogueText(QStringLiteral("CSTR_EVENT_LOCKED"));
    }
    e->Subdivision = sub;
    // Every event added in turn becomes current, so the last one added ends up selected.
    db.currentRow = db.IndexOf(e);
    db.SelectedEvent = e;
  }
  return FileResult::Loaded;
}

FileResult loadFile(const QString& path, EventDatabase& db, bool own) { return loadData(nullptr, path, db, own); }

bool sameFile(const QString& a, const QString& b) {
  // Absolute paths are compared exactly, so a difference in letter case counts as a different
  // file.
  return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

// ---------------------------------------------------------------- EventDatabase

namespace {
// Every constructed EventDatabase, added by the constructor and removed by the destructor, so
// SaveAllEventDatabases can reach them all.
std::vector<EventDatabase*>& liveCopies() {
  static std::vector<EventDatabase*> list;
  return list;
}
}  // namespace

EventDatabase::EventDatabase(const QString& folder) : folder_(folder.isEmpty() ? EventDbFolder() : QDir::cleanPath(folder)) {
  liveCopies().push_back(this);
}

EventDatabase::~EventDatabase() {
  auto& l = liveCopies();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

bool SaveAllEventDatabases(QString* error) {
  QStringList problems;
  // Loops over a copy, so changes to the registry during a save do not invalidate the iteration.
  // Unloaded databases are skipped, and each loaded one is tried even after an earlier failure.
  for (EventDatabase* db : std::vector<EventDatabase*>(liveCopies())) {
    if (!db->DbLoaded) continue;
    QString why;
    if (!SaveDb(*db, &why)) problems << why;
  }
  // Problems are joined one per line. The call succeeds only when every save did.
  if (error) *error = problems.join(QLatin1Char('\n'));
  return problems.isEmpty();
}

std::vector<EventListRow> EventDatabase::rows() const {
  std::vector<EventListRow> out;
  out.reserve(events.size());
  for (const auto& e : events) out.push_back(EventRowOf(*e));
  return out;
}

// generation_ is set only by rememberLoadedState, so any SaveDb after this copy's load, including
// its own saves, makes it stale.
bool EventDatabase::IsStale() const { return generation_ != g_saveGeneration.load(); }

TEvent* EventDatabase::AddEvent(std::unique_ptr<TEvent> e) {
  events.push_back(std::move(e));
  return events.back().get();
}

int EventDatabase::IndexOf(const TEvent* e) const {
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].get() == e) return int(i);
  }
  return -1;
}

void EventDatabase::RemoveEvent(TEvent* e) {
  const int i = IndexOf(e);
  if (i < 0) return;
  // Clears the selection only if it pointed at the removed event.
  if (SelectedEvent == e) SelectedEvent = nullptr;
  events.erase(events.begin() + i);
  // currentRow is clamped to the last row, and becomes -1 when no events remain.
  if (currentRow >= int(events.size())) currentRow = int(events.size()) - 1;
}

void EventDatabase::Clear() {
  // Resets everything a load fills in; the folder is kept.
  events.clear();
  currentRow = -1;
  SelectedEvent = nullptr;
  DbLoaded = false;
  problem.clear();
  warnings.clear();
  baseText_.clear();
  baseElem_.clear();
  knownGuids_.clear();
  guidsNotOnDisk.clear();
}

void EventDatabase::rememberLoadedState() {
  // Records, per writable event, its text and a copy of its element as written now. These are the
  // bases the next save compares against and merges from.
  generation_ = g_saveGeneration.load();
  baseText_.clear();
  baseElem_.clear();
  knownGuids_.clear();
  for (const auto& e : events) {
    // Read-only events and renamed GUIDs get no base.
    if (e->ReadOnly || guidsNotOnDisk.contains(e->GUID)) continue;
    XmlElement holder(kRoot);
    e->SaveToXML(holder);
    baseText_.insert(e->GUID, XmlElementText(*holder.children().front()));
    baseElem_.insert(e->GUID, std::shared_ptr<XmlElement>(holder.children().front()->clone()));
    knownGuids_.insert(e->GUID);
  }
}

// ---------------------------------------------------------------- loading

bool LoadEventDbFileAs(const QString& path, EventDatabase& db, bool own) {
  // Only a failure of the own file counts; a skipped foreign file still returns true.
  return loadFile(path, db, own) != FileResult::Failed;
}

bool LoadEventDbData(const QByteArray& fileBytes, const QString& fileName, EventDatabase& db, bool own) {
  return loadData(&fileBytes, fileName, db, own) != FileResult::Failed;
}

bool LoadEventDbFile(const QString& path, EventDatabase& db) {
  // Any file named kOwnEventDbName, compared case-insensitively and in any folder, is loaded as
  // own.
  const bool own = QFileInfo(path).fileName().compare(QString::fromLatin1(kOwnEventDbName), Qt::CaseInsensitive) == 0;
  return LoadEventDbFileAs(path, db, own);
}

bool LoadEventDatabase(EventDatabase& db) {
  // Clear comes first, so a failed load leaves DbLoaded false and SaveDb refuses to write over the
  // damaged file.
  db.Clear();
  const QString folder = db.folder();
  const QString own = db.ownPath();
  if (!QDir().mkpath(folder)) {
    db.problem = QStringLiteral("The event database folder %1 cannot be created.").arg(QDir::toNativeSeparators(folder));
    LogLine(db.problem);
    return false;
  }
  if (!QFileInfo::exists(own)) {
    // A missing own file is created as an empty sealed event list, then read like any other.
    const QByteArray empty = SealEventDb(EventDbDocument({}));
    QString why;
    if (!core::WriteFileAtomically(own, empty, &why)) {
      db.problem = QStringLiteral("The event database %1 cannot be created: %2").arg(QDir::toNativeSeparators(own), why);
      LogLine(db.problem);
      return false;
    }
  }
  if (loadFile(own, db, true) == FileResult::Failed) return false;

  // Foreign files load in name order. That order decides which event receives members when a
  // caption and league repeat.
  const QStringList files = QDir(folder).entryList({QStringLiteral("*.db")}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& name : files) {
    if (name.compare(QString::fromLatin1(kOwnEventDbName), Qt::CaseInsensitive) == 0) continue;
    loadFile(QDir(folder).filePath(name), db, false);
  }
  // Falls back to the first event when loading left nothing selected.
  if (db.SelectedEvent == nullptr && !db.events.empty()) {
    db.currentRow = 0;
    db.SelectedEvent = db.events.front().get();
  }
  db.DbLoaded = true;
  // Runs only after a complete load, so the bases match the merged state in memory.
  db.rememberLoadedState();
  return true;
}

// ---------------------------------------------------------------- saving

namespace {

// The GUID that identifies a member or measurement child, empty for the
// children that have none (speakers, bracket slots).
QString childKey(const XmlElement& c) {
  // Only member and measurement elements are keyed. Speakers, standing and elimination elements
  // come out empty.
  if (c.name() != kMember && c.name() != kMeasure) return QString();
  return trimText(c.attribute(QStringLiteral("GUID")));
}

QString textOf(const std::vector<const XmlElement*>& list) {
  QString t;
  // The serialised texts are concatenated, so whole unkeyed blocks can be compared at once.
  for (const XmlElement* e : list) t += XmlElementText(*e);
  return t;
}

}  // namespace

// Three-way merge of one element (event or member): `ours` is this copy,
// `base` what this copy last read or wrote, `theirs` what the file holds now.
std::unique_ptr<XmlElement> MergeElement(const XmlElement& ours, const XmlElement& base, const XmlElement& theirs) {
  auto out = std::make_unique<XmlElement>(ours.name());
  // Attributes: ours where this copy changed them, else the file's.
  QStringList names;
  // Attribute order: the file's attributes first, then those only ours has.
  for (const auto& a : theirs.attributes()) names << a.first;
  for (const auto& a : ours.attributes())
    if (!names.contains(a.first)) names << a.first;
  for (const QString& n : names) {
    // An attribute counts as changed here when its presence or value differs from base. Then ours
    // wins, including a removal; otherwise the file's value or absence wins. Example: base caption
    // "A", theirs "B" gives "B" when ours is still "A", and "C" when ours is "C".
    const bool oursChanged = ours.hasAttribute(n) != base.hasAttribute(n) || ours.attribute(n) != base.attribute(n);
    const XmlElement& from = oursChanged ? ours : theirs;
    if (from.hasAttribute(n)) out->setAttribute(n, from.attribute(n));
  }

  // Children without a GUID (speakers, bracket slots) go as one block: ours
  // when this copy changed it, else the file's.
  auto plain = [](const XmlElement& e) {
    std::vector<const XmlElement*> v;
    for (const auto& c : e.children())
      if (childKey(*c).isEmpty()) v.push_back(c.get());
    return v;
  };
  const auto oursPlain = plain(ours), basePlain = plain(base), theirsPlain = plain(theirs);
  // The block is compared by text, so a change in any one entry takes all of ours and discards the
  // other window's changes to that block. Unkeyed children come first in the result, whatever
  // their original order.
  for (const XmlElement* c : textOf(oursPlain) != textOf(basePlain) ? oursPlain : theirsPlain) out->appendChild(c->clone());

  // Children with a GUID: matched by it.
  auto keyed = [](const XmlElement& e) {
    QHash<QString, const XmlElement*> h;
    for (const auto& c : e.children()) {
      const QString k = childKey(*c);
      // When a GUID repeats, the first child holding it is used.
      if (!k.isEmpty() && !h.contains(k)) h.insert(k, c.get());
    }
    return h;
  };
  const auto baseKeyed = keyed(base), theirsKeyed = keyed(theirs);
  QSet<QString> done;
  for (const auto& c : ours.children()) {
    const QString k = childKey(*c);
    // Only the first child of each GUID in ours is considered; later duplicates are left out.
    if (k.isEmpty() || done.contains(k)) continue;
    done.insert(k);
    const XmlElement* b = baseKeyed.value(k);
    const XmlElement* t = theirsKeyed.value(k);
    // A child with no base is new here and counts as changed.
    const bool oursChanged = !b || XmlElementText(*c) != XmlElementText(*b);
    if (!t) {
      // Gone from the file: another window removed it, unless it is new here
      // or this copy changed it since.
      if (oursChanged) out->appendChild(c->clone());
      continue;
    }
    // Three cases: unchanged here takes the file's version; both sides changed merges recursively
    // (a member merges its measurements this way); only ours changed takes ours.
    if (!oursChanged) {
      out->appendChild(t->clone());
    } else if (b && XmlElementText(*t) != XmlElementText(*b)) {
      out->appendChild(MergeElement(*c, *b, *t));
    } else {
      out->appendChild(c->clone());
    }
  }
  // Added by another window; what this copy removed stays removed unless the
  // other window changed it meanwhile.
  for (const auto& c : theirs.children()) {
    const QString k = childKey(*c);
    if (k.isEmpty() || done.contains(k)) continue;
    done.insert(k);
    const XmlElement* b = baseKeyed.value(k);
    // A child only in the file is kept when it is new or changed since base. One unchanged since
    // base was removed here, and stays removed.
    if (!b || XmlElementText(*c) != XmlElementText(*b)) out->appendChild(c->clone());
  }
  return out;
}

bool WriteEventDbFile(const QString& path, EventDatabase& db, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  try {
    // What another window saved meanwhile (only for the own file).
    std::unique_ptr<XmlElement> disk;
    // Merging happens only when writing the loaded own file that exists. Any other path gets the
    // in-memory events as they are.
    const bool merge = db.DbLoaded && sameFile(path, db.ownPath()) && QFileInfo::exists(path);
    if (merge) {
      QString why;
      disk = readDbFile(path, &why);
      // An unreadable file on disk is never replaced by this copy's view.
      if (!disk) return fail(QStringLiteral("the event database on disk cannot be read (%1); it is not replaced").arg(why));
    }
    QHash<QString, const XmlElement*> diskByGuid;
    if (disk) {
      for (const auto& c : disk->children()) {
        if (c->name() != kEvent) continue;
        const QString g = trimText(c->attribute(QStringLiteral("GUID")));
        // The first event of each GUID in the file is used.
        if (!g.isEmpty() && !diskByGuid.contains(g)) diskByGuid.insert(g, c.get());
      }
    }

    XmlElement root(kRoot);
    QHash<QString, QString> written;
    QHash<QString, std::shared_ptr<XmlElement>> writtenElem;
    QSet<QString> ours;
    for (const auto& e : db.events) {
      // Read-only events, those a foreign file brought as its own, are never written.
      if (e->ReadOnly) continue;
      XmlElement holder(kRoot);
      e->SaveToXML(holder);
      const QString text = XmlElementText(*holder.children().front());
      ours.insert(e->GUID);
      const auto base = db.baseText_.constFind(e->GUID);
      const auto onDisk = diskByGuid.constFind(e->GUID);
      // An unchanged event that another window removed from the file is left out, though it stays
      // in memory.
      if (disk && base != db.baseText_.constEnd() && *base == text) {
        // Unchanged in this copy: keep what the file holds now, which may be
        // a newer save of another window, or nothing when another window
        // removed the event.
        if (onDisk != diskByGuid.constEnd()) root.appendChild((*onDisk)->clone());
      } else {
        const auto baseElem = db.baseElem_.constFind(e->GUID);
        // The file's copy in the form this program writes, so that only real
        // changes differ from the base (an older writer may order or omit
        // attributes).
        std::unique_ptr<XmlElement> theirs;
        // theirs is built only when both a file copy and a base element exist. The file's event is
        // reloaded into a scratch TEvent and written again, so both sides compare in one form. If
        // that reload fails, theirs stays null and ours is written whole.
        if (disk && onDisk != diskByGuid.constEnd() && baseElem != db.baseElem_.constEnd()) {
          TEvent probe;
          XmlElement canon(kRoot);
          if (probe.LoadFromXML(**onDisk, true, false)) {
            probe.SaveToXML(canon);
            theirs = canon.children().front()->clone();
          }
        }
        // A merge happens only when the file's event changed since base. A new event, or one the
        // file left unchanged, is written as this copy has it.
        if (theirs && XmlElementText(*theirs) != XmlElementText(**baseElem)) {
          // Both this copy and another window changed the event since this
          // copy last read or wrote it: keep both sides' changes.
          root.appendChild(MergeElement(*holder.children().front(), **baseElem, *theirs));
        } else {
          root.appendChild(holder.children().front()->clone());
        }
        // The new bases are collected here but applied only after the file is written.
        written.insert(e->GUID, text);
        writtenElem.insert(e->GUID, std::shared_ptr<XmlElement>(holder.children().front()->clone()));
      }
    }
    // Events this copy never knew were saved by another window and are kept. Known events that are
    // no longer in memory are left out, so a removal here removes them from the file.
    if (disk) {
      for (const auto& c : disk->children()) {
        if (c->name() != kEvent) continue;
        const QString g = trimText(c->attribute(QStringLiteral("GUID")));
        if (g.isEmpty() || ours.contains(g) || db.knownGuids_.contains(g)) continue;
        root.appendChild(c->clone());  // saved by another window after this copy was loaded
      }
    }

    // Same encoding and sealing that loading expects.
    const QByteArray bytes = SealEventDb(XmlDocumentBytes(root, CodePage::Windows1251, QStringLiteral("windows-1251")));
    QString why;
    if (!core::WriteFileAtomically(path, bytes, &why)) return fail(why);

    // On success, bases advance only for the events written from memory. Events kept unchanged
    // from disk keep their old base. The renamed GUIDs are now on disk, so their set is cleared.
    if (db.DbLoaded && sameFile(path, db.ownPath())) {
      for (auto it = written.cbegin(); it != written.cend(); ++it) db.baseText_.insert(it.key(), it.value());
      for (auto it = writtenElem.cbegin(); it != writtenElem.cend(); ++it) db.baseElem_.insert(it.key(), it.value());
      for (const QString& g : ours) db.knownGuids_.insert(g);
      db.guidsNotOnDisk.clear();
    }
    return true;
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
}

bool SaveDb(EventDatabase& db, QString* error) {
  // Refuses to save until a load succeeded, passing on the load problem when there is one.
  if (!db.DbLoaded) {
    if (error) *error = db.problem.isEmpty() ? QStringLiteral("the event database is not loaded") : db.problem;
    return false;
  }
  LogLine(QStringLiteral("SaveDb..."));
  QString why;
  // The folder is recreated if it has gone, before the own file is written.
  bool ok = QDir().mkpath(db.folder());
  if (!ok) why = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(db.folder()));
  if (ok) ok = WriteEventDbFile(db.ownPath(), db, &why);
  LogLine(ok ? QStringLiteral("SaveDb OK") : QStringLiteral("SaveDb failed"));
  if (!ok) {
    LogLine(QStringLiteral("SaveDb: %1").arg(why));
    if (error) *error = QStringLiteral("The event database could not be saved: %1").arg(why);
  }
  // Incremented even when the save failed, so every loaded copy reports stale afterwards.
  ++g_saveGeneration;
  return ok;
}

QString SetAsideDamagedEventDb(const QString& folder, QString* error) {
  const QString own = OwnEventDbPath(folder);
  // The own file's path gets ".damaged-" plus the local time to the second, in yyyyMMdd-hhmmss
  // form.
  const QString target =
      own + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
  QFile f(own);
  // Returns the new path, or an empty string with the rename error in *error.
  if (!f.rename(target)) {
    if (error) *error = f.errorString();
    return QString();
  }
  LogLine(QStringLiteral("The damaged event database was set aside as %1").arg(QDir::toNativeSeparators(target)));
  return target;
}

}  // namespace competition
