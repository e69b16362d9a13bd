// A class of a league file taken into the league editor: whatever its
// parameters hold, filling the panels, the user's choices and building the
// parameters again must never crash, and what the editor accepts must pass
// the parameter check a page applies.
//
// The first byte picks the mode and the hybrid quantity, the second a few
// user actions; the rest is the "class-params" JSON.

#include "competition/classparams.h"
#include "competition/leaguewizard/classcomposer.h"
#include "core/log.h"

#include <QJsonDocument>

#include <cstdlib>

using namespace competition;

namespace {
const TPageMode kModes[] = {pmSPL, pmRTA, pmAVG_BASSRIDE, pmSQL_LGAMES, pmRealSPL, pmAllAroundSPL, pmSubsonicSuicide, pmACDC, pmWind};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    SetLogSink([](const QString&) {});
    return true;
  }();
  (void)init;
  if (size < 2) return 0;
  TCustomClass cls;
  cls.Mode = kModes[(data[0] & 0x0F) % 9];
  cls.HybridMode = THybridMode((data[0] >> 4) % kHybridModeCount);
  cls.soClassParams = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2))).object();
  TClassComposer c;
  c.TakeClass(cls);
  const uint8_t acts = data[1];
  if (acts & 1) c.Choose(QStringLiteral("cbbChannelsCount"), acts >> 5);
  if (acts & 2) c.Choose(QStringLiteral("cbbPowerMode1"), (acts >> 4) % 3);
  if (acts & 4) c.Choose(QStringLiteral("cbbSQLminAmp"), acts >> 3);
  if (acts & 8) {
    c.SelectRule(acts >> 6);
    c.DeleteRule();
    c.AddRule();
  }
  if (acts & 16) c.Leave(QStringLiteral("cbbPCMaxDur"));
  QJsonObject out;
  if (c.BuildParams(&out).isEmpty() && !CheckClassParams(c.Mode(), c.HybridMode(), out).ok()) std::abort();
  return 0;
}
