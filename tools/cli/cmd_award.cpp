// varnaby-cli award: award templates without the designer.
//
//   award make OUT.awt --from PLAIN.json [--background PICTURE]
//   award dump FILE.awt
//   award render FILE.awt --pdf OUT.pdf [--db DB --event E] [--member NAME]...
//
// See docs/awards.md.

#include "cli.h"

#include "competition/awards/award.h"
#include "competition/awards/awardpaint.h"
#include "competition/eventdb.h"
#include "competition/model.h"
#include "core/jsonwriter.h"
#include "core/safefile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

using namespace competition;

namespace {

// JSON-quotes a string, leaving non-ASCII characters as they are instead of escaping them.
QString q(const QString& s) {
  JsonStyle style;
  style.escapeNonAscii = false;
  return JsonQuote(s, style);
}

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Every value of a repeatable option, in the order given.
QStringList allValues(const QStringList& args, const QString& name) {
  // Reads the raw words because Args::value returns only the last occurrence. Both forms are
  // accepted, and scanning stops at "--". Example: {"--member","Ann","--member=Bo"} gives [Ann,
  // Bo].
  QStringList r;
  const QString flag = QStringLiteral("--") + name;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--")) break;
    if (args[i] == flag && i + 1 < args.size()) r << args[++i];
    else if (args[i].startsWith(flag + QLatin1Char('='))) r << args[i].mid(flag.size() + 1);
  }
  return r;
}

// The picture decoder follows the extension, as the designer's does.
bool readPicture(const QString& path, QImage* img, QString* error) {
  // The format comes from the extension alone: bmp, jpg or jpeg, and everything else is read as
  // PNG.
  const QString ext = QFileInfo(path).suffix().toLower();
  const QByteArray format = ext == QLatin1String("bmp") ? "bmp"
                            : (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) ? "jpg"
                                                                                              : "png";
  QImageReader r(path, format);
  const QSize size = r.size();
  // The size comes from the header before decoding. An invalid size skips this check and leaves
  // the error to read(). The product is taken in qint64 so large dimensions cannot overflow int.
  if (size.isValid() && qint64(size.width()) * size.height() > kAwardMaxPicturePixels) {
    *error = QStringLiteral("%1: the picture is too large").arg(path);
    return false;
  }
  *img = r.read();
  if (img->isNull()) {
    *error = QStringLiteral("%1: %2").arg(path, r.errorString());
    return false;
  }
  return true;
}

// positional[0] is "make" and positional[1] is the output file.
int runMake(const cli::Args& a) {
  const QStringList pos = a.positional();
  if (pos.size() != 2 || !a.has(QStringLiteral("from")))
    return cli::fail(QStringLiteral("usage: award make OUT.awt --from PLAIN.json [--background PICTURE]"), 2);
  const QString out = pos[1];
  const QString from = a.value(QStringLiteral("from"));
  QFile f(from);
  if (!f.open(QIODevice::ReadOnly)) return cli::fail(QStringLiteral("cannot read %1: %2").arg(from, f.errorString()));
  QJsonParseError perr;
  // At most 16 MiB is read. A longer file is cut short and then fails to parse as JSON.
  const QJsonDocument doc = QJsonDocument::fromJson(f.read(16 * 1024 * 1024), &perr);
  if (perr.error != QJsonParseError::NoError || !doc.isObject())
    return cli::fail(QStringLiteral("%1 is not a JSON object").arg(from));
  QJsonObject plain = doc.object();
  if (plain.contains(QLatin1String("JPG")))
    return cli::fail(QStringLiteral("%1 holds \"JPG\"; give the picture with --background").arg(from));

  TAward award;
  QString why;
  // The object is serialized again and handed to ParseAwardText. The background placement keys are
  // read from plain below, and only when --background is given.
  if (!ParseAwardText(QJsonDocument(plain).toJson(QJsonDocument::Compact), &award, &why))
    return cli::fail(QStringLiteral("%1: %2").arg(from, why));
  if (a.has(QStringLiteral("background"))) {
    if (!readPicture(a.value(QStringLiteral("background")), &award.aiBMP, &why)) return cli::fail(why);
    award.aiBmpLeft = plain.value(QLatin1String("BmpLeft")).toInt(0);
    award.aiBmpTop = plain.value(QLatin1String("BmpTop")).toInt(0);
    const QJsonValue sc = plain.value(QLatin1String("BmpScale"));
    // Without a scale the picture covers the page, as when the designer adds it.
    award.aiBackGroundScale = sc.isDouble() && sc.toDouble() > 0
                                  ? std::clamp(sc.toDouble(), kAwardMinBmpScale, kAwardMaxBmpScale)
                                  : CoverScale(award.aiBMP, award.aiPageWidth, award.aiPageHeight);
  }
  if (!SaveAwardFile(out, award, &why)) return cli::fail(QStringLiteral("cannot write %1: %2").arg(out, why));
  cli::out(QStringLiteral("{\"written\":%1}").arg(q(out)));
  return 0;
}

// The JSON is built as text so the keys keep this fixed order. The font name and text are quoted
// with q.
QString itemJson(const TItemProperty& it) {
  return QStringLiteral("{\"Left\":%1,\"Top\":%2,\"Width\":%3,\"Height\":%4,\"ItemType\":%5,\"FontColor\":%6,"
                        "\"FontSize\":%7,\"FontName\":%8,\"ItemText\":%9}")
      .arg(it.FipLeft).arg(it.FipTop).arg(it.FipWidth).arg(it.FipHeight).arg(it.ipType).arg(it.ipColor)
      .arg(it.ipFontSize).arg(q(it.ipFontName), q(it.ipText));
}

int runDump(const cli::Args& a) {
  const QStringList pos = a.positional();
  if (pos.size() != 2) return cli::fail(QStringLiteral("usage: award dump FILE.awt"), 2);
  TAward award;
  QString why;
  // positional[1] is the template. The background is reported only by its pixel size, or null when
  // the template has none.
  if (!award.Create(pos[1], &why)) return cli::fail(QStringLiteral("%1: %2").arg(pos[1], why));
  QStringList items;
  for (const TItemProperty& it : award.aiItems) items << itemJson(it);
  const QString background = award.hasBackground() ? QStringLiteral("{\"width\":%1,\"height\":%2}")
                                                         .arg(award.aiBMP.width()).arg(award.aiBMP.height())
                                                   : QStringLiteral("null");
  cli::out(QStringLiteral("{\"BmpLeft\":%1,\"BmpTop\":%2,\"BmpScale\":%3,\"PageWidth\":%4,\"PageHeight\":%5,"
                          "\"PrintBackGround\":%6,\"Landscape\":%7,\"PageFormat\":%8,\"Items\":[%9],")
               .arg(award.aiBmpLeft).arg(award.aiBmpTop).arg(JsonToText(QJsonValue(award.aiBackGroundScale)))
               .arg(award.aiPageWidth).arg(award.aiPageHeight)
               .arg(boolText(award.aiPrintBackground), boolText(award.aiLandscape))
               .arg(award.aiPageFormat).arg(items.join(QLatin1Char(','))) +
           QStringLiteral("\"background\":%1}").arg(background));
  return 0;
}


// Takes the raw words as well, because a repeated --member needs every value.
int runRender(const cli::Args& a, const QStringList& raw) {
  const QStringList pos = a.positional();
  if (pos.size() != 2 || !a.has(QStringLiteral("pdf")))
    return cli::fail(QStringLiteral("usage: award render FILE.awt --pdf OUT.pdf [--db DB --event E] [--member NAME]..."), 2);
  const QStringList memberNames = allValues(raw, QStringLiteral("member"));
  // --db and --event must be given together or not at all, and --member needs both.
  const bool withDb = a.has(QStringLiteral("db")) || a.has(QStringLiteral("event"));
  if (withDb && !(a.has(QStringLiteral("db")) && a.has(QStringLiteral("event"))))
    return cli::fail(QStringLiteral("--db and --event go together"), 2);
  if (!memberNames.isEmpty() && !withDb) return cli::fail(QStringLiteral("--member needs --db and --event"), 2);

  TAward award;
  QString why;
  if (!award.Create(pos[1], &why)) return cli::fail(QStringLiteral("%1: %2").arg(pos[1], why));

  EventDatabase db;
  TEvent* event = nullptr;
  std::vector<const TMember*> members;
  if (withDb) {
    const QString path = a.value(QStringLiteral("db"));
    if (!QFileInfo(path).isFile()) return cli::fail(QStringLiteral("%1 does not exist").arg(path));
    if (!LoadEventDbFileAs(QFileInfo(path).absoluteFilePath(), db, true)) return cli::fail(db.problem);
    event = cli::FindEventByName(db, a.value(QStringLiteral("event")), &why);
    if (!event) return cli::fail(why);
    for (const QString& name : memberNames) {
      const TMember* found = nullptr;
      // A member matches by caption or GUID, ignoring case, and the first match wins. An unmatched
      // name stops the command before any PDF is written.
      for (const auto& m : event->MemberList)
        if (m->sMemCaption.compare(name, Qt::CaseInsensitive) == 0 || m->GUID.compare(name, Qt::CaseInsensitive) == 0) {
          found = m.get();
          break;
        }
      if (!found) return cli::fail(QStringLiteral("no member %1 in %2").arg(name, event->Caption));
      members.push_back(found);
    }
  }
  // With no member, one page is printed with an empty value callback, which gives the
  // placeholders.
  if (members.empty()) members.push_back(nullptr);  // the test print: placeholders

  // The PDF is built in memory, and the block scope destroys the writer and buffer first. The
  // bytes go to WriteFileAtomically only after painting ends, so a failure while painting writes
  // nothing.
  QByteArray pdf;
  {
    QBuffer buf(&pdf);
    buf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buf);
    writer.setCreator(QStringLiteral("Varnaby"));
    writer.setTitle(members.front() ? QStringLiteral("Member Award") : QStringLiteral("Test Award"));
    writer.setResolution(600);
    // Page dimensions are in tenths of a millimetre: 2100 x 2970 gives 210 x 297 mm.
    const QPageSize size(QSizeF(award.aiPageWidth / 10.0, award.aiPageHeight / 10.0), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF()));
    QPainter p;
    if (!p.begin(&writer)) return cli::fail(QStringLiteral("cannot start the PDF"));
    // sx and sy turn template units into device pixels at 600 dpi. For example, 210 mm is about
    // 4961 pixels, so a width of 2100 gives sx ≈ 2.36.
    const double sx = double(writer.width()) / award.aiPageWidth;
    const double sy = double(writer.height()) / award.aiPageHeight;
    bool first = true;
    for (const TMember* m : members) {
      // A new page is started before each member except the first, so the page count equals
      // members.size().
      if (!first) writer.newPage();
      first = false;
      if (m)
        DrawAwardPage(p, award, sx, sy, award.aiPrintBackground,
                      [&](const TItemProperty& it) { return AwardItemValue(it, event, m); });
      else
        DrawAwardPage(p, award, sx, sy, award.aiPrintBackground, {});
    }
    p.end();
  }
  const QString out = a.value(QStringLiteral("pdf"));
  if (!core::WriteFileAtomically(out, pdf, &why)) return cli::fail(QStringLiteral("cannot write %1: %2").arg(out, why));
  cli::out(QStringLiteral("{\"pages\":%1}").arg(members.size()));
  return 0;
}

int run(const QStringList& args) {
  const cli::Args a(args);
  // award is declared, so Args reads its options as declared. Only the parse error is checked here
  // before the first positional word picks the action.
  if (!a.error().isEmpty()) return cli::fail(a.error(), 2);
  const QStringList pos = a.positional();
  const QString action = pos.value(0);
  if (action == QLatin1String("make")) return runMake(a);
  if (action == QLatin1String("dump")) return runDump(a);
  if (action == QLatin1String("render")) return runRender(a, args);
  return cli::fail(QStringLiteral("award: make, dump or render"), 2);
}

}  // namespace

// The declaration makes the parser read each of these as taking a value. This object and cmdAward
// fill the same registry entry.
static CliOptions opts("award", "award make|dump|render FILE.awt [options]",
                       {{"from", "PLAIN.json", "make: the template's keys as plain JSON"},
                        {"background", "PICTURE", "make: a JPEG, PNG or BMP background"},
                        {"pdf", "OUT.pdf", "render: the PDF to write"},
                        {"db", "DB", "render: the event database"},
                        {"event", "E", "render: the event (GUID or caption)"},
                        {"member", "NAME", "render: a member to print (repeatable)"}},
                       {"make", "dump", "render"});
static CliCommand cmdAward("award", "make, dump and render award templates (make, dump, render)", run);
