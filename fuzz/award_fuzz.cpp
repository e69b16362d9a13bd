// Award templates of any content: deciphering, the JSON, the background chain
// (Base64, UTF-16, windows-1251, inflation with its cap, JPEG) and the size
// guards must never crash, and a template that loads must save and load again
// with the same page and items.
//
// First byte % 3 == 0: the rest is a whole file; 1: the rest is the plain
// JSON text; 2: the rest is a zlib stream put into "JPG" of a small template.

#include "competition/awards/award.h"
#include "competition/awards/awardpaint.h"
#include "core/log.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

using namespace competition;

// fontconfig keeps what it loads for the life of the process (patterns,
// language sets, per-size caches): not ours to free, so the leak checker is
// told to look past it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    SetLogSink([](const QString&) {});
    // Text layout needs fonts, which come with a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "award_fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return true;
  }();
  (void)init;
  if (size < 1) return 0;
  const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  TAward award;
  bool ok = false;
  switch (data[0] % 3) {
    case 0: ok = ReadAwardBytes(rest, &award, nullptr); break;
    case 1: ok = ParseAwardText(rest, &award, nullptr); break;
    default:
      ok = ParseAwardText("{\"JPG\":\"" + AwardBytesToText(rest).toLatin1() + "\",\"BmpScale\":0.5,\"Items\":[{}]}",
                          &award, nullptr);
  }
  if (!ok) return 0;
  // Drawing a loaded template on a small canvas must stay within it.
  // The font name is pinned: every invented family name would otherwise sit
  // in fontconfig's cache for good, which the leak checker reports.
  QImage canvas(64, 90, QImage::Format_RGB32);
  {
    TAward drawn = award;
    for (auto& item : drawn.aiItems) item.ipFontName = QStringLiteral("DejaVu Sans");
    QPainter p(&canvas);
    DrawAwardPage(p, drawn, 64.0 / drawn.aiPageWidth, 90.0 / drawn.aiPageHeight, true, {});
  }
  TAward again;
  if (!ReadAwardBytes(AwardFileBytes(award), &again, nullptr)) std::abort();  // what we write must load
  if (again.aiItems.size() != award.aiItems.size() || again.aiPageWidth != award.aiPageWidth ||
      again.aiPageHeight != award.aiPageHeight || again.hasBackground() != award.hasBackground())
    std::abort();
  for (size_t i = 0; i < award.aiItems.size(); ++i)
    if (again.aiItems[i].DecMmRect() != award.aiItems[i].DecMmRect() || again.aiItems[i].ipText != award.aiItems[i].ipText)
      std::abort();
  return 0;
}
