/*
 * Keeps per-device level offsets in the "LevelOffsets" section of devsettings.ini. Each key is
 * keyPrefix (model, escaped identity, generation) followed by channel, family and capture-gain
 * policy. Every look-up or write opens the file afresh through IniFile. StartLevelOffset joins
 * LevelFamilyOfMode, DeviceIdentity and FindLevelOffset to give the value Start adds.
 * StoredLevelOffsets reads keys back by the same prefix.
 */
#include "devices/leveloffsets.h"

#include "core/format.h"
#include "core/inifile.h"
#include "core/log.h"
#include "devices/catalogue.h"
#include "devices/known_devices.h"

#include <cmath>

namespace devices {

namespace {

// An INI key cannot hold "=", brackets, the field separator "|", "%" itself,
// control characters or blanks at its ends; those are written as %XX.
QString escaped(const QString& text) {
  QString out;
  // Escaping works on UTF-8 bytes, so a non-ASCII character turns into several %XX groups. A blank
  // becomes "%20" and '=' becomes "%3D", upper-cased after the hex formatting.
  for (const char ch : text.toUtf8()) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = c > 0x20 && c < 0x7f && c != '=' && c != '[' && c != ']' && c != '|' && c != '%' && c != ';';
    if (plain)
      out += QLatin1Char(char(c));
    else
      out += QStringLiteral("%%1").arg(int(c), 2, 16, QLatin1Char('0')).toUpper();
  }
  return out;
}

// The trailing '|' lets StoredLevelOffsets split what follows the prefix into exactly three
// fields.
QString keyPrefix(TDevMode model, const QString& identity, TUSBVersion generation) {
  return DevModeName(model) + QLatin1Char('|') + escaped(identity) + QLatin1Char('|') + UsbVersionName(generation) +
         QLatin1Char('|');
}

}  // namespace

QString LevelOffsetSection() { return QStringLiteral("LevelOffsets"); }

// For modes not listed, false is returned and *family is left untouched.
bool LevelFamilyOfMode(TPageMode mode, TLevelFamily* family) {
  switch (mode) {
    case pmSPL:
    case pmAVG_BASSRIDE:
    case pmRealSPL:
    case pmAllAroundSPL:
    case pmSubsonicSuicide:
    case pmWind:
      *family = TLevelFamily::Spl;
      return true;
    case pmRTA:
    case pmSQL_LGAMES:
      *family = TLevelFamily::Rta;
      return true;
    default:
      return false;
  }
}

QString LevelFamilyName(TLevelFamily family) {
  return family == TLevelFamily::Rta ? QStringLiteral("rta") : QStringLiteral("spl");
}

bool LevelFamilyFromName(const QString& text, TLevelFamily* family) {
  // Surrounding blanks and case are ignored, so " RTA " is accepted.
  const QString t = text.trimmed().toLower();
  if (t == QLatin1String("spl")) {
    *family = TLevelFamily::Spl;
    return true;
  }
  if (t == QLatin1String("rta")) {
    *family = TLevelFamily::Rta;
    return true;
  }
  return false;
}

QString DeviceIdentity(const TRecDev& rec, TDevMode model) {
  switch (model) {
    case dmORMA_U1:
    case dmORMA_U1_PRO:
    case dmORMA_U2:
    case dmORMA_U3:
      return rec.DSGuid;
    case dmORMA_L1:
    case dmORMA_W1:
      return rec.portName;
    case dmTERM_LAB:
      // An empty Signature gives an empty identity, which makes the key invalid, so nothing is
      // stored for such a board.
      return rec.Signature.isEmpty() ? QString() : rec.Signature + QStringLiteral("#%1").arg(rec.portNum);
    case dmTAMSEL:
      // A non-blank serial number wins; otherwise the trimmed ShowName is used.
      return !rec.NumSer.trimmed().isEmpty() ? rec.NumSer.trimmed() : rec.ShowName.trimmed();
    default:
      return QString();
  }
}

QString TLevelOffsetKey::text() const {
  // Model dmORMA_L1, identity "COM3", uv1, channel 2, Rta gives DevModeName's text, then
  // "|COM3|uv1|ch2|rta|" and the policy name.
  return keyPrefix(model, identity, generation) + QStringLiteral("ch%1|").arg(channel) + LevelFamilyName(family) +
         QLatin1Char('|') + CaptureGainName(policy);
}

TLevelOffsetKey LevelOffsetKeyFor(const TRecDev& rec, TDevMode model, int channel, TLevelFamily family,
                                  TCaptureGain policy) {
  TLevelOffsetKey k;
  k.model = model;
  k.identity = DeviceIdentity(rec, model);
  k.generation = rec.USBVersion;
  k.channel = channel;
  k.family = family;
  k.policy = policy;
  return k;
}

bool FindLevelOffset(const TLevelOffsetKey& key, double* offset) {
  if (!key.valid()) return false;
  const IniFile ini(DevSettingsPath());
  const QString name = key.text();
  // Checking hasKey first separates an absent key (a silent false) from unparsable text (logged
  // below).
  if (!ini.hasKey(LevelOffsetSection(), name)) return false;
  const QString text = ini.readString(LevelOffsetSection(), name);
  double v = 0;
  // Infinite or NaN text is rejected, so it can never reach a reference value.
  if (!ParseFloatText(text, &v) || !std::isfinite(v)) {
    LogLine(QStringLiteral("LevelOffsets: \"%1\" holds \"%2\", not a number; ignored").arg(name, text));
    return false;
  }
  *offset = v;
  return true;
}

bool StoreLevelOffset(const TLevelOffsetKey& key, double offset, QString* error) {
  if (!key.valid() || !std::isfinite(offset)) {
    if (error) *error = QStringLiteral("the device cannot be identified");
    return false;
  }
  IniFile ini(DevSettingsPath());
  // The offset is stored as two-decimal text, so a later FindLevelOffset returns that text's value
  // rather than the exact double passed in.
  if (!ini.writeString(LevelOffsetSection(), key.text(), FloatToText(offset, 2))) {
    if (error) *error = ini.lastError();
    return false;
  }
  LogLine(QStringLiteral("LevelOffsets: %1=%2").arg(key.text(), FloatToText(offset, 2)));
  return true;
}

bool ResetLevelOffset(const TLevelOffsetKey& key, QString* error) {
  if (!key.valid()) {
    if (error) *error = QStringLiteral("the device cannot be identified");
    return false;
  }
  IniFile ini(DevSettingsPath());
  // A missing key already means no offset, so resetting it counts as success.
  if (!ini.hasKey(LevelOffsetSection(), key.text())) return true;
  if (!ini.deleteKey(LevelOffsetSection(), key.text())) {
    if (error) *error = ini.lastError();
    return false;
  }
  LogLine(QStringLiteral("LevelOffsets: %1 removed").arg(key.text()));
  return true;
}

double StartLevelOffset(const TRecDev* rec, TDevMode model, int row, TPageMode mode) {
  TLevelFamily family;
  if (!rec || !LevelFamilyOfMode(mode, &family)) return 0;
  double v = 0;
  // row is 0-based: row 0 reads channel 1, and row 4 makes channel 5, an invalid key, giving 0.
  return FindLevelOffset(LevelOffsetKeyFor(*rec, model, row + 1, family, CaptureGainPolicy()), &v) ? v : 0;
}

std::vector<TStoredLevelOffset> StoredLevelOffsets(const TRecDev& rec, TDevMode model) {
  std::vector<TStoredLevelOffset> out;
  const QString identity = DeviceIdentity(rec, model);
  if (identity.isEmpty()) return out;
  const IniFile ini(DevSettingsPath());
  const QString prefix = keyPrefix(model, identity, rec.USBVersion);
  for (const QString& k : ini.keys(LevelOffsetSection())) {
    // The prefix match ignores case, but the "ch" test below does not.
    if (!k.startsWith(prefix, Qt::CaseInsensitive)) continue;
    const QStringList rest = k.mid(prefix.size()).split(QLatin1Char('|'));
    TStoredLevelOffset o;
    bool ok = false;
    // Keys that do not split into "chN", family and policy are skipped; "ch2|rta|…" gives channel
    // 2.
    if (rest.size() != 3 || !rest[0].startsWith(QLatin1String("ch"))) continue;
    o.channel = rest[0].mid(2).toInt(&ok);
    if (!ok || !LevelFamilyFromName(rest[1], &o.family) || !CaptureGainFromName(rest[2], &o.policy)) continue;
    // Unparsable values are skipped here without logging, unlike in FindLevelOffset.
    if (!ParseFloatText(ini.readString(LevelOffsetSection(), k), &o.offset) || !std::isfinite(o.offset)) continue;
    out.push_back(o);
  }
  return out;
}

}  // namespace devices
