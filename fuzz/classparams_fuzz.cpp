// Class parameters of any content (the "class-params" object of a league
// class): reading, defaults and the editor's checks must never crash, for
// every class mode and hybrid quantity.
//
// The first byte picks the mode and the hybrid quantity; the rest is the JSON.

#include "competition/classparams.h"
#include "core/log.h"

#include <QJsonDocument>

#include <cstdlib>

using namespace competition;

namespace {
const TPageMode kModes[] = {pmSPL, pmRTA, pmAVG_BASSRIDE, pmSQL_LGAMES, pmRealSPL, pmAllAroundSPL, pmSubsonicSuicide, pmACDC, pmWind};

// A new class of the editor is accepted once its SQL range is chosen.
bool defaultsAccepted() {
  for (TPageMode mode : kModes) {
    for (int h = 0; h < kHybridModeCount; ++h) {
      QJsonObject d = DefaultClassParams(mode, THybridMode(h));
      if (ClassParamKeys(mode, THybridMode(h)).contains(QStringLiteral("sql-freq-range")))
        d.insert(QStringLiteral("sql-freq-range"), QJsonObject{{QStringLiteral("min-freq"), 20}, {QStringLiteral("max-freq"), 200}});
      if (!CheckClassParams(mode, THybridMode(h), d).ok()) return false;
    }
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    SetLogSink([](const QString&) {});
    if (!defaultsAccepted()) std::abort();
    return true;
  }();
  (void)init;
  if (size < 1) return 0;
  const TPageMode mode = kModes[(data[0] & 0x0F) % 9];
  const THybridMode hybrid = THybridMode((data[0] >> 4) % kHybridModeCount);
  const QJsonObject params =
      QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1))).object();
  (void)CheckClassParams(mode, hybrid, params);
  for (const QString& key : ClassParamKeys(mode, hybrid)) (void)ClassParamValue(params, key, mode, hybrid);
  for (auto it = params.begin(); it != params.end(); ++it) (void)ClassParamValue(params, it.key(), mode, hybrid);
  return 0;
}
