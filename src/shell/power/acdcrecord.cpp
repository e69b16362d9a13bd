#include "shell/power/acdcrecord.h"

#include "engine/power/powerclass.h"

#include <QJsonObject>

competition::AcdcResult AcdcResultOf(int pwrParam, const std::vector<TAcdcShown>& channels, int measureTime,
                                     bool stoppedByHand) {
  competition::AcdcResult r;
  const int type = GetTypeOfMeasre(pwrParam);
  // Efficiency is read on the DC side of the pair: channel 2 when the class
  // makes channel 1 the AC one.
  size_t measuring = 0;
  if (type == 3 && pwrParam % 10 >= 2 && channels.size() > 1) measuring = 1;
  const TAcdcShown none;
  const TAcdcShown& m = measuring < channels.size() ? channels[measuring] : none;
  switch (type) {
    case 0: r.ResultPower = m.dcPower; break;
    case 1: r.ResultPower = m.acActive; break;
    case 2: r.ResultPower = m.acApparent; break;
    default: r.ResultPower = m.kpd; break;
  }
  r.ResultFrequency = (type == 1 || type == 2) ? m.acHz : 0;
  r.Edizm = PowerResultUnit(type);
  r.stoppedByHand = stoppedByHand;
  r.ResultMeasureTime = measureTime;

  QJsonObject add;
  add.insert(QStringLiteral("Channels"), int(channels.size()));
  for (size_t i = 0; i < channels.size(); ++i) {
    const TAcdcShown& c = channels[i];
    const QString k = QString::number(i + 1);
    add.insert(QStringLiteral("Mode") + k, c.ac ? 1 : 2);
    auto put = [&](const char* name, double v) { add.insert(QLatin1String(name) + k, v); };
    if (c.ac) {
      // "ac-w" is the apparent power and "ac-va" the active one: the names
      // are kept as stored measurements and result sheets read them.
      put("ac-w", c.acApparent);
      put("ac-va", c.acActive);
      put("ac-powk", c.acPowerK);
      put("ac-v", c.acVolts);
      put("ac-a", c.acAmperes);
      put("ac-ohm", c.acOhm);
      put("ac-hz", c.acHz);
      put("ac-thd", c.acThd);
    } else {
      put("dc-w", c.dcPower);
      put("dc-v", c.dcVolts);
      put("dc-a", c.dcAmperes);
    }
  }
  r.ResultAdditData = add;
  return r;
}
