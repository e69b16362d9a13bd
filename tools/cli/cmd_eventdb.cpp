// varnaby-cli eventdb: the event database file by hand.
//
//   eventdb decrypt FILE         the XML text, as UTF-8
//   eventdb encrypt XMLFILE OUT  a database from UTF-8 XML
//   eventdb check FILE           load through the station's loader, list what is inside
//   eventdb resave IN OUT        load through the model and save through the model

#include "cli.h"

#include "competition/ciphers.h"
#include "competition/eventdb.h"
#include "competition/xmldom.h"
#include "core/codepage.h"
#include "core/jsonwriter.h"
#include "core/safefile.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdio>

using namespace competition;

namespace {

// Reads the whole file in one go; a file that cannot be opened gives a message with Qt's error
// text.
bool readAll(const QString& path, QByteArray* out, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
    return false;
  }
  *out = f.readAll();
  return true;
}

// Writes through core::WriteFileAtomically and passes its reason into the message.
bool writeAll(const QString& path, const QByteArray& bytes, QString* error) {
  QString why;
  if (!core::WriteFileAtomically(path, bytes, &why)) {
    *error = QStringLiteral("cannot write %1: %2").arg(path, why);
    return false;
  }
  return true;
}

// Same JSON quoting as the other commands: non-ASCII characters stay as they are.
QString q(const QString& s) {
  JsonStyle style;
  style.escapeNonAscii = false;
  return JsonQuote(s, style);
}

// Takes exactly one file; opening failures name the file in the message.
int decrypt(const QStringList& a) {
  if (a.size() != 1) return cli::fail(QStringLiteral("usage: eventdb decrypt FILE"), 2);
  QByteArray file, plain;
  QString error;
  if (!readAll(a[0], &file, &error)) return cli::fail(error);
  if (!OpenEventDb(file, &plain, &error)) return cli::fail(QStringLiteral("%1: %2").arg(a[0], error));
  // The text as it is stored (line ends included), so that encrypt gives the
  // same file back.
  const QByteArray utf8 = DecodeCodePage(plain, CodePage::Windows1251).toUtf8();
  // Written straight to stdout with fwrite and flushed, so the decoded bytes go out exactly as
  // produced.
  std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
  std::fflush(stdout);
  return 0;
}

int encrypt(const QStringList& a) {
  if (a.size() != 2) return cli::fail(QStringLiteral("usage: eventdb encrypt XMLFILE OUT"), 2);
  QByteArray utf8;
  QString error;
  if (!readAll(a[0], &utf8, &error)) return cli::fail(error);
  // A UTF-8 byte order mark is dropped before decoding, so it does not end up in front of the XML
  // declaration.
  if (utf8.startsWith("\xEF\xBB\xBF")) utf8.remove(0, 3);
  QString text = QString::fromUtf8(utf8);
  // The stored text is windows-1251 and says so.
  static const QRegularExpression decl(QStringLiteral("^<\\?xml[^?]*\\?>"));
  const QString wanted = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>");
  const auto m = decl.match(text);
  // An existing declaration keeps its other attributes with only the encoding value replaced, e.g.
  // encoding="UTF-8" becomes encoding="windows-1251"; a declaration without an encoding attribute
  // is replaced whole.
  if (m.hasMatch()) {
    static const QRegularExpression enc(QStringLiteral("encoding\\s*=\\s*[\"'][^\"']*[\"']"));
    QString d = m.captured(0);
    if (enc.match(d).hasMatch()) {
      d.replace(enc, QStringLiteral("encoding=\"windows-1251\""));
    } else {
      d = wanted;
    }
    text.replace(0, m.capturedLength(0), d);
  } else {
    // Text with no declaration gets one in front, followed by CRLF.
    text.prepend(wanted + QStringLiteral("\r\n"));
  }
  // Characters windows-1251 cannot hold become decimal character references; for example U+4E2D is
  // written as "&#20013;".
  const QByteArray bytes = EncodeCodePage(text, CodePage::Windows1251,
                                          [](char32_t c) { return QStringLiteral("&#%1;").arg(quint32(c)).toLatin1(); });
  // The encoded bytes must parse as XML before anything is written, so a broken input never
  // produces a sealed file.
  if (!ParseXmlDocument(bytes, &error)) return cli::fail(QStringLiteral("%1 is not a readable XML document: %2").arg(a[0], error));
  if (!writeAll(a[1], SealEventDb(bytes), &error)) return cli::fail(error);
  return 0;
}

// Loads the file through the same loader as the event command and prints everything as one JSON
// line: events, their members and each member's measures.
int check(const QStringList& a) {
  if (a.size() != 1) return cli::fail(QStringLiteral("usage: eventdb check FILE"), 2);
  if (!QFile::exists(a[0])) return cli::fail(QStringLiteral("%1 does not exist").arg(a[0]));
  EventDatabase db;
  if (!LoadEventDbFileAs(a[0], db, true)) return cli::fail(db.problem);
  QString out = QStringLiteral("{\"events\":[");
  for (size_t i = 0; i < db.events.size(); ++i) {
    const TEvent& e = *db.events[i];
    if (i) out += QLatin1Char(',');
    out += QStringLiteral("{\"guid\":%1,\"caption\":%2,\"league\":%3,\"locked\":%4,\"members\":[")
               .arg(q(e.GUID), q(e.Caption), q(e.LeagueName), e.Locked ? QStringLiteral("true") : QStringLiteral("false"));
    for (size_t k = 0; k < e.MemberList.size(); ++k) {
      const TMember& m = *e.MemberList[k];
      if (k) out += QLatin1Char(',');
      out += QStringLiteral("{\"guid\":%1,\"caption\":%2,\"class\":%3,\"carNumber\":%4,\"measures\":[")
                 .arg(q(m.GUID), q(m.sMemCaption), q(m.mClassName), q(m.sCarNumber));
      for (size_t j = 0; j < m.lstMeasures.size(); ++j) {
        const TMeasure& ms = *m.lstMeasures[j];
        if (j) out += QLatin1Char(',');
        out += QStringLiteral("{\"guid\":%1,\"number\":%2,\"power\":%3,\"frequency\":%4,\"final\":%5}")
                   .arg(q(ms.GUID))
                   .arg(ms.Number)
                   .arg(JsonToText(QJsonValue(ms.ResultPower)), JsonToText(QJsonValue(ms.ResultFrequency)))
                   .arg(int(ms.ResultFinal));
      }
      out += QStringLiteral("]}");
    }
    out += QStringLiteral("]}");
  }
  out += QStringLiteral("]}");
  cli::out(out);
  return 0;
}

// Loads the input through the model and writes it out again through the model; the output is not
// compared with the input.
int resave(const QStringList& a) {
  if (a.size() != 2) return cli::fail(QStringLiteral("usage: eventdb resave IN OUT"), 2);
  if (!QFile::exists(a[0])) return cli::fail(QStringLiteral("%1 does not exist").arg(a[0]));
  EventDatabase db;
  if (!LoadEventDbFileAs(a[0], db, true)) return cli::fail(db.problem);
  QString error;
  if (!WriteEventDbFile(a[1], db, &error)) return cli::fail(QStringLiteral("cannot write %1: %2").arg(a[1], error));
  return 0;
}

int run(const QStringList& args) {
  // Unknown or missing subcommands print the usage with exit code 2.
  const QString sub = args.value(0);
  const QStringList rest = args.mid(1);
  if (sub == QLatin1String("decrypt")) return decrypt(rest);
  if (sub == QLatin1String("encrypt")) return encrypt(rest);
  if (sub == QLatin1String("check")) return check(rest);
  if (sub == QLatin1String("resave")) return resave(rest);
  return cli::fail(QStringLiteral("usage: eventdb decrypt FILE | encrypt XMLFILE OUT | check FILE | resave IN OUT"), 2);
}

}  // namespace

static CliCommand cmdEventDb("eventdb", "read, write and check the event database file (decrypt, encrypt, check, resave)", run);
