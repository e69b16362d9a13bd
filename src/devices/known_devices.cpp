/*
 * Decides whether a USB endpoint is a known meter, and of which generation, by matching
 * hardware-identifier fragments or endpoint names against the seven rows of KnownUsbDevices. The
 * rows are walked in order and the first match wins. It also maps display texts and selector
 * captions to a TDevMode by cutting out a word and comparing it with DevModeDisplayName, then with
 * the names of Tamsel records in RecDevList. When nothing matches, the look-ups fall back to uv1,
 * dmORMA_U1 or dmNONE.
 */
#include "devices/known_devices.h"

#include "devices/catalogue.h"
#include "devices/systemversion.h"
#include "platform/audio_endpoints.h"

#include <QStringList>

namespace devices {

// Names are exact: "USB Audio CODEC " ends in a blank, "USB AUDIO  CODEC"
// has two inner blanks; the endpoint-name look-up compares them as they stand.
const std::array<KnownUsbDevice, 7> KnownUsbDevices = {{
    {"Vid_08bb&Pid_2906", "USB Audio CODEC ", uv1},
    {"Vid_14ed&Pid_29b6", "Shure Digital", uv1},
    {"Vid_08BB&Pid_29C6", "USB AUDIO  CODEC", uv2},
    {"Vid_08BB&Pid_29C0", "USB AUDIO  CODEC", uv2},
    {"Vid_08BB&Pid_29B0", "USB Audio CODEC ", uv3},
    {"VID_08BB&PID_2900", "USB Audio CODEC ", uv3},
    {"Vid_0483&Pid_5740", "Tamsel ACDC", uvTamsel},
}};

// uvTamsel is left out, so IsKnownDevice never takes the Tamsel serial interface for a meter.
GenerationSet MeterGenerations() { return GenerationSet{uv1, uv2, uv3}; }

namespace {
template <class Field>
int firstRow(const QString& text, GenerationSet set, Field field) {
  // Both the text and each field are upper-cased, so this is a case-insensitive substring test.
  // For example, "Vid_08bb&Pid_2906" becomes "VID_08BB&PID_2906" and is found inside any
  // identifier that contains it.
  const QString upper = text.toUpper();
  for (int i = 0; i < int(KnownUsbDevices.size()); ++i) {
    const KnownUsbDevice& row = KnownUsbDevices[size_t(i)];
    // A default-constructed set has no bits and accepts every row.
    if (!set.accepts(row.generation)) continue;
    if (upper.contains(QString::fromLatin1(field(row)).toUpper())) return i;
  }
  return -1;
}
}  // namespace

int IsKnownHardwareId(const QString& text, GenerationSet set) {
  return firstRow(text, set, [](const KnownUsbDevice& r) { return r.hardwareIdFragment; });
}

int IsKnownName(const QString& text, GenerationSet set) {
  return firstRow(text, set, [](const KnownUsbDevice& r) { return r.endpointName; });
}

TUSBVersion UsbVersionOfHardwareId(const QString& text) {
  // The empty set searches all seven rows, so a Tamsel identifier yields uvTamsel here rather than
  // uv1.
  const int row = IsKnownHardwareId(text, GenerationSet{});
  return row < 0 ? uv1 : KnownUsbDevices[size_t(row)].generation;
}

bool IsKnownDevice(const QString& fullName, const QString& signature) {
  // On systems from 6.0 on the signature is matched against identifier fragments; before that,
  // fullName is matched against endpoint names.
  if (SystemAtLeastVista()) return IsKnownHardwareId(signature, MeterGenerations()) >= 0;
  return IsKnownName(fullName, MeterGenerations()) >= 0;
}

TUSBVersion DetectDevVer(const QString& endpointName) {
  // The present capture devices stand for the sound-device class; a device
  // whose location (its endpoint name) equals the name, ignoring case, offers
  // its hardware identifier.
  std::vector<platform::AudioEndpoint> endpoints;
  platform::EnumCaptureEndpoints(endpoints);
  for (const auto& ep : endpoints) {
    // Only this test ignores case. The name test below compares endpointName with the table
    // exactly, so "USB AUDIO CODEC" with a single inner blank matches no row and gives uv1.
    if (ep.description.compare(endpointName, Qt::CaseInsensitive) != 0) continue;
    for (const auto& row : KnownUsbDevices) {
      // Three rows share "USB Audio CODEC " (one uv1, two uv3), so the hardware-identifier
      // fragment decides between them.
      if (endpointName == QString::fromLatin1(row.endpointName) &&
          ep.hardwareId.contains(QString::fromLatin1(row.hardwareIdFragment), Qt::CaseInsensitive))
        return row.generation;
    }
  }
  return uv1;
}

QString DevModeDisplayName(TDevMode m) {
  static const char* const names[] = {"Orma U1",    "Orma U1 (Pro)", "Orma U2 (Pro)", "Orma U3 (Pro)",
                                      "ORMA L1",    "ORMA W1",       "USB-1208LS",    "Tamsel"};
  // names has eight entries; negative values and values from dmNONE on give an empty string
  // instead of indexing past the array.
  if (m < 0 || m >= dmNONE) return QString();
  return QString::fromLatin1(names[m]);
}

namespace {
// The word cut out of a display text, with anything from "S/N:" on removed.
QString cutSerial(QString word) {
  word = word.trimmed();
  // "Orma U1 S/N:1234" becomes "Orma U1"; a text without "S/N:" is only trimmed.
  const int sn = word.indexOf(QLatin1String("S/N:"));
  if (sn >= 0) word = word.left(sn).trimmed();
  return word;
}

TDevMode modeOfWord(const QString& word, TDevMode fallback) {
  // Display names are tried first, ignoring case; only then are Tamsel records matched by
  // ShowName.
  for (int m = 0; m < dmNONE; ++m)
    if (word.compare(DevModeDisplayName(TDevMode(m)), Qt::CaseInsensitive) == 0) return TDevMode(m);
  for (const auto& rec : RecDevList())
    if (rec->aMode[0] == dmTAMSEL && rec->ShowName.compare(word, Qt::CaseInsensitive) == 0) return dmTAMSEL;
  return fallback;
}
}  // namespace

TDevMode DevModeByName(const QString& text) {
  // First word between the separators "#" and "V" (upper case only).
  int start = 0;
  while (start < text.size() && (text[start] == QLatin1Char('#') || text[start] == QLatin1Char('V'))) ++start;
  int end = start;
  while (end < text.size() && text[end] != QLatin1Char('#') && text[end] != QLatin1Char('V')) ++end;
  return modeOfWord(cutSerial(text.mid(start, end - start)), dmORMA_U1);
}

TDevMode DevModeOfCaptionText(const QString& caption) {
  // quoted flips at each double quote, so a '#' inside quotes does not cut. "Orma U2 (Pro) #3" is
  // cut at index 14 and gives dmORMA_U2.
  bool quoted = false;
  int cut = int(caption.size());
  for (int i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('"')) {
      quoted = !quoted;
    } else if (caption[i] == QLatin1Char('#') && !quoted) {
      cut = i;
      break;
    }
  }
  return modeOfWord(cutSerial(caption.left(cut)), dmNONE);
}

QString UsbVersionName(TUSBVersion v) {
  switch (v) {
    case uv1: return QStringLiteral("uv1");
    case uv2: return QStringLiteral("uv2");
    case uv3: return QStringLiteral("uv3");
    case uvTamsel: return QStringLiteral("uvTamsel");
  }
  // A value outside the four named generations is written as its number.
  return QString::number(int(v));
}

}  // namespace devices
