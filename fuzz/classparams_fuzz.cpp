// Class parameters of any content (the "class-params" object of a league
// class): reading, defaults and the editor's checks must never crash, for
// every class mode and hybrid quantity.

#include "competition/classparams.h"
#include "core/log.h"

#include <QJsonDocument>

#include <cstdlib>

using namespace competition;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    SetLogSink([](const QString&) {});
    return true;
  }();
  (void)init;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  const QJsonObject params = doc.object();
  static const TPageMode modes[] = {pmSPL, pmRTA, pmAVG_BASSRIDE, pmSQL_LGAMES, pmRealSPL, pmAllAroundSPL, pmSubsonicSuicide, pmACDC, pmWind};
  for (TPageMode mode : modes) {
    for (int h = 0; h < kHybridModeCount; ++h) {
      const THybridMode hybrid = THybridMode(h);
      (void)CheckClassParams(mode, hybrid, params);
      for (const QString& key : ClassParamKeys(mode, hybrid)) (void)ClassParamValue(params, key, mode, hybrid);
      for (auto it = params.begin(); it != params.end(); ++it) (void)ClassParamValue(params, it.key(), mode, hybrid);
      // A new class of the editor is always accepted once its SQL range is chosen.
      QJsonObject d = DefaultClassParams(mode, hybrid);
      if (!d.contains(QStringLiteral("sql-freq-range")) && ClassParamKeys(mode, hybrid).contains(QStringLiteral("sql-freq-range")))
        d.insert(QStringLiteral("sql-freq-range"), QJsonObject{{QStringLiteral("min-freq"), 20}, {QStringLiteral("max-freq"), 200}});
      if (!CheckClassParams(mode, hybrid, d).ok()) std::abort();
    }
  }
  return 0;
}
