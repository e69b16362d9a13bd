/*
 * Parses the built-in calibration text into every device record's reference, mixer and correction
 * tables, sets the acquisition rate and block pairs for a page mode, fills a page's bin tables and
 * answers the correction look-ups of the measuring code. LoadCalibration sets the acquisition
 * pairs first, then LoadCalibrationText cuts the text into "[...]" sections and
 * LoadDeviceCalibration reads each section into one slot of every record, readTableBlock copying a
 * table into all rows of that slot. GetCorrection turns the selected entry into a slot and
 * TableCorrection interpolates linearly between the two pairs FindBracket finds around the
 * frequency. The Magnum table is a separate 111-entry array filled from a JSON text.
 */
#include "devices/calibration.h"

#include "core/errors.h"
#include "core/format.h"
#include "core/log.h"
#include "core/valuestore.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "devices/systemversion.h"
#include "devices/tamsel_link.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>

namespace devices {

// These defaults are the configuration page's level-meter pair; SetAcquisitionParams overwrites
// all six values for measuring, and fillBins reads them afterwards.
int AcqSampleRate = 22050;
int AcqBlockSize = 256;
int WirelessSampleRate = 512;
int WirelessBlockSize = 512;
int LcdSampleRate = 512;
int LcdBlockSize = 512;

std::array<float, 111> MagnumTable{};

namespace {

// The calibration text is compiled in as one string literal; InternalCalibrationLines splits it
// into lines once.
const char kCalibrationText[] =
#include "devices/calibration_text.inc"
    ;

const char kMagnumText[] =
#include "devices/magnum_text.inc"
    ;

// Only the empty entry left by a final newline is dropped, so "a\nb\n" gives two lines while inner
// empty lines stay; a trailing "\r" stays on each line until withoutCR removes it.
QStringList splitLines(const char* text) {
  QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Numbers of the calibration text use "." and nothing else.
bool parseNumber(const QString& text, double* out) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The value of a "key=value" line loses the control characters at its ends.
QString stripControls(const QString& s) {
  // Only code points below 32 are cut from the two ends (tab, CR, LF ...); spaces are kept, and
  // parseNumber trims them later. For example "59.4\t" becomes "59.4".
  int b = 0;
  int e = int(s.size());
  while (b < e && s[b].unicode() < 32) ++b;
  while (e > b && s[e - 1].unicode() < 32) --e;
  return s.mid(b, e - b);
}

QString withoutCR(const QString& line) {
  return line.endsWith(QLatin1Char('\r')) ? line.left(line.size() - 1) : line;
}

// Bounds check shared by the look-ups: a row and slot outside the calibration grid give 0 or the
// fallback instead of an out-of-range index.
bool validCell(int row, int slot) { return row >= 0 && row < kCalRows && slot >= 0 && slot < kCalSlots; }

// Reads the pair lines of a table block starting at `first`; returns the
// index of the closing "}" line (or the section's size).
int readTableBlock(const QStringList& lines, int first, TRecDev& rec, int slot) {
  // Any run of tabs, spaces, commas or "=" separates the two numbers, so "100 -1.5", "100,-1.5"
  // and "100=-1.5" all give the words "100" and "-1.5". The expression is static and is compiled
  // only once.
  static const QRegularExpression separators(QStringLiteral("[\\t ,=]+"));
  TCorrectionPairs pairs;
  pairs.reserve(128);
  double lowest = 0;
  double highest = 0;
  bool overflowLogged = false;
  int i = first;
  for (; i < lines.size(); ++i) {
    const QString raw = withoutCR(lines[i]);
    // The closing line must be exactly "}" once its CR is removed; it is compared before trimming.
    if (raw == QLatin1String("}")) break;
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    // Once kMaxCorrectionPairs pairs are held, every further line is skipped but still scanned up
    // to "}", so the index returned still points at the closing line. The warning is logged only
    // once per table.
    if (int(pairs.size()) >= kMaxCorrectionPairs) {
      if (!overflowLogged) {
        LogFormat("LoadDeviceCalibration: more than %d pairs in one table, the rest is ignored",
                  {kMaxCorrectionPairs});
        overflowLogged = true;
      }
      continue;
    }
    const QStringList words = line.split(separators, Qt::SkipEmptyParts);
    const QString freqWord = words.value(0);
    const QString corrWord = words.value(1);
    TCorrectionPair p;
    // A missing or unreadable word becomes 0 and is logged, but the pair is still stored; "abc 2"
    // therefore stores Freq 0 with Correction 2.
    if (!parseNumber(freqWord, &p.Freq)) {
      p.Freq = 0;
      LogLine(QStringLiteral("Exception: freqValue=") + freqWord);
    }
    if (!parseNumber(corrWord, &p.Correction)) {
      p.Correction = 0;
      LogLine(QStringLiteral("Exception: correctionValue=") + corrWord);
    }
    // The range follows the smallest and largest Freq whatever the line order: frequencies 20, 10,
    // 40 give 10 ... 40.
    if (pairs.empty()) {
      lowest = highest = p.Freq;
    } else {
      lowest = std::min(lowest, p.Freq);
      highest = std::max(highest, p.Freq);
    }
    pairs.push_back(p);
  }
  pairs.shrink_to_fit();
  // The same table, its count and its range are copied into every row of the slot, as the loader
  // gives all rows the same values. An empty block stores count 0 and range {0, 0}.
  for (int r = 0; r < kCalRows; ++r) {
    rec.correctionPairsValue[size_t(r)][size_t(slot)] = pairs;
    rec.correctionPairsCounters[size_t(r)][size_t(slot)] = int32_t(pairs.size());
    rec.freqMinMaxValue[size_t(r)][size_t(slot)] = TFreqMinMax{lowest, highest};
  }
  // This is the "}" line, or lines.size() when no "}" follows; the caller's ++i then continues
  // after the block.
  return i;
}

// Name of a section header "[CLASS:NAME]": what follows the first ":",
// without the line's last character.
QString sectionName(const QString& header) {
  // The colon is looked up from the left and the last character (the "]") is dropped:
  // "[CLASS:ORMA_W1]" gives "ORMA_W1". A header ending right after the colon gives an empty name,
  // and a header without a colon also gives an empty name, which maps to slot 0.
  const int colon = header.indexOf(QLatin1Char(':'));
  if (colon < 0) return QString();
  return header.mid(colon + 1).chopped(header.size() > colon + 1 ? 1 : 0);
}

}  // namespace

const QStringList& InternalCalibrationLines() {
  // The function-local static is split on the first call only; later calls return the same list.
  static const QStringList lines = splitLines(kCalibrationText);
  return lines;
}

const QStringList& MagnumLines() {
  static const QStringList lines = splitLines(kMagnumText);
  return lines;
}

int CalibrationSlotOfName(const QString& sectionName) {
  static const char* const names[kCalSlots] = {"ORMA_U1",    "ORMA_U1_PRO", "ORMA_U2",    "ORMA_U3",
                                               "ORMA_L1",    "ORMA_W1",     "USB_1208LS", "TAMSEL_SPL",
                                               "TAMSEL_RTA", "TAMSEL_AC_DC"};
  for (int s = 0; s < kCalSlots; ++s)
    if (sectionName.compare(QLatin1String(names[s]), Qt::CaseInsensitive) == 0) return s;
  // An unknown or empty name falls back to slot 0, so such a section's values land in the ORMA_U1
  // slot.
  return 0;
}

CalibrationKeys CalibrationKeysOf(TUSBVersion generation) {
  switch (generation) {
    case uv1: return {QStringLiteral("REFERENCE_VALUE"), QStringLiteral("MIXER_VALUE"), QStringLiteral("CALIBRATION")};
    case uv2:
      return {QStringLiteral("REFERENCE_VALUE_V2"), QStringLiteral("MIXER_VALUE_V2"), QStringLiteral("CALIBRATION_V2")};
    case uv3:
      return {QStringLiteral("REFERENCE_VALUE_V3"), QStringLiteral("MIXER_VALUE_V3"), QStringLiteral("CALIBRATION_V3")};
    case uvTamsel: break;
  }
  // uvTamsel, and any other value not listed, gives three empty keys; LoadDeviceCalibration takes
  // the empty table key as its signal to read nothing.
  return {};
}

void LoadDeviceCalibration(const QStringList& lines, TRecDev& rec, int slot, const QString& winKey) {
  if (lines.isEmpty()) return;
  const QString header = withoutCR(lines.first());
  // A section whose first line is not a "[...:...]" header is ignored as a whole.
  if (!header.startsWith(QLatin1Char('[')) || !header.contains(QLatin1Char(':'))) return;
  if (slot < 0 || slot >= kCalSlots) return;
  const CalibrationKeys keys = CalibrationKeysOf(rec.USBVersion);
  if (keys.table.isEmpty()) return;  // a Tamsel USB interface reads nothing

  for (int i = 1; i < lines.size(); ++i) {
    const QString line = withoutCR(lines[i]);
    if (line.isEmpty()) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    // Without "=", the whole line is the key and the value is empty.
    const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
    const QString value = eq < 0 ? QString() : stripControls(line.mid(eq + 1));
    const int dot = key.indexOf(QLatin1Char('.'));
    // Dotted keys are read only for this system's prefix: with winKey "WIN8",
    // "WIN8.MIXER_VALUE=21" sets the mixer value of every row in the slot, while
    // "WIN10.MIXER_VALUE=..." is skipped. The name after the dot is compared case-sensitively,
    // unlike the table key.
    if (dot > 0) {
      // Per-system value: "WIN8.REFERENCE_VALUE=59.4".
      if (key.left(dot) != winKey) continue;
      const QString name = key.mid(dot + 1).left(255);
      TReferenceValue* target = nullptr;
      if (name == keys.reference)
        target = &rec.referenceValue;
      else if (name == keys.mixer)
        target = &rec.mixerValue;
      if (!target) continue;
      double v = 0;
      // An unreadable number skips only this key; the value already stored stays.
      if (!parseNumber(value, &v)) {
        LogFormat("LoadDeviceCalibration except=%d", {1});
        continue;
      }
      for (int r = 0; r < kCalRows; ++r) (*target)[size_t(r)][size_t(slot)] = v;
    } else if (key.compare(keys.table, Qt::CaseInsensitive) == 0 && line.contains(QLatin1String("={"))) {
      // i becomes the "}" line, so the loop's ++i steps past the block. A later block with the
      // same key replaces the tables of this one.
      i = readTableBlock(lines, i + 1, rec, slot);
    }
  }
}

void LoadCalibrationText(const QStringList& lines, RecDevListT& list, const QString& winKey) {
  int i = 0;
  while (i < lines.size() && !lines[i].startsWith(QLatin1Char('['))) ++i;
  while (i < lines.size()) {
    int end = i + 1;
    while (end < lines.size() && !lines[end].startsWith(QLatin1Char('['))) ++end;
    // A section runs from its "[" line up to, but not including, the next one; its header goes
    // along as the first line.
    const QStringList section = lines.mid(i, end - i);
    const int slot = CalibrationSlotOfName(sectionName(withoutCR(lines[i])));
    // Every record reads every section with the keys of its own generation, so one section can
    // give different values to records of different generations.
    for (auto& rec : list) LoadDeviceCalibration(section, *rec, slot, winKey);
    i = end;
  }
}

void SetAcquisitionParams(TPageMode mode) {
  const int model = GetDevMode();
  TamselSensorCounts sensors;
  const bool haveUnit = CurrentTamselSensorCounts(&sensors);
  // The fast machines use the 512-based pairs: on pmSPL an ORMA_U1 with a system major version
  // below 6 gets 32768 / 32768, and from version 6 on it gets 512 / 512.
  const bool fast = SystemMajorVersion() >= 6 || model == dmORMA_L1 || model == dmORMA_W1 ||
                    model == dmTERM_LAB || (model == dmTAMSEL && haveUnit && sensors.spl >= 1);
  switch (mode) {
    case pmSPL:
    case pmRealSPL:
    case pmWind:
      AcqSampleRate = fast ? 512 : 32768;
      AcqBlockSize = fast ? 512 : 32768;
      WirelessSampleRate = LcdSampleRate = 512;
      WirelessBlockSize = LcdBlockSize = 512;
      break;
    case pmAVG_BASSRIDE:
    case pmAllAroundSPL:
    case pmSubsonicSuicide:
      AcqSampleRate = fast ? 512 : 32768;
      AcqBlockSize = fast ? 256 : 16384;
      WirelessSampleRate = LcdSampleRate = 512;
      WirelessBlockSize = LcdBlockSize = 256;
      break;
    case pmRTA:
      // A Tamsel unit reporting no RTA sensor is read at 30000 samples per second, every other
      // device at 44100. These two RTA-style modes leave the wireless and serial pairs as they
      // were.
      AcqSampleRate = (model == dmTAMSEL && haveUnit && sensors.rta == 0) ? 30000 : 44100;
      AcqBlockSize = 16384;
      break;
    case pmSQL_LGAMES:
      AcqSampleRate = 44100;
      AcqBlockSize = 16384;
      break;
    case pmNone:
      AcqSampleRate = 512;
      AcqBlockSize = 512;
      break;
    // Any mode not listed (pmACDC, for example) leaves all six values unchanged.
    default:
      break;
  }
}

namespace {
bool modeIn(TPageMode m, std::initializer_list<TPageMode> set) {
  for (auto x : set)
    if (x == m) return true;
  return false;
}

// Builds block / 2 bins, bin i centred at i * rate / block Hz. Rate 512 with block 512 gives 1 Hz
// steps from 0 to 255 Hz; rate 32768 with block 16384 gives 2 Hz steps. Each bin takes
// GetCorrection for its row, and a block of 1 or less leaves the table untouched.
void fillBins(TCorrectionPairs* bins, TCorrectionPairs* hybrid, int rate, int block, bool mainPair, int row,
              TPageMode mode) {
  if (bins && block > 1) {
    bins->assign(size_t(block / 2), TCorrectionPair{});
    for (int i = 0; i < block / 2; ++i) {
      const double f = double(i) * rate / block;
      (*bins)[size_t(i)] = TCorrectionPair{f, GetCorrection(row, f, mode)};
    }
  }
  // The hybrid table exists only for the main pair: 8192 frequencies at 44100 / 16384 (about 2.69
  // Hz) steps. Only Freq is written; resize keeps the corrections of entries that already existed.
  if (hybrid && mainPair) {
    hybrid->resize(8192);
    for (int i = 0; i < 8192; ++i) (*hybrid)[size_t(i)].Freq = double(i) * 44100 / 16384;
  }
}
}  // namespace

void LoadCalibration(CalibrationPage* page) {
  LogLine(QStringLiteral("-> LoadCalibration"));
  try {
    // The acquisition pairs are set before the bins are built, because fillBins reads them, and
    // the text is loaded before the bins because GetCorrection reads its tables.
    SetAcquisitionParams(page ? page->activeMode : pmNone);
    LoadCalibrationText(InternalCalibrationLines(), RecDevList(), WindowsVersionKey());
    if (page) {
      const TPageMode mode = page->activeMode;
      const TDevMode model = DevModeOfCaption();
      // When no entry is chosen, DevModeOfCaption gives dmNONE and the channel-0 tables stay as
      // they were.
      if (model < dmNONE) {
        int rate = AcqSampleRate, block = AcqBlockSize;
        bool mainPair = true;
        // The serial and the Bluetooth meter use their own pair and have no hybrid table.
        if (model == dmORMA_L1) {
          rate = LcdSampleRate;
          block = LcdBlockSize;
          mainPair = false;
        } else if (model == dmORMA_W1) {
          rate = WirelessSampleRate;
          block = WirelessBlockSize;
          mainPair = false;
        }
        fillBins(page->accumFFTPairs[0], page->accumFFTHybrid[0], rate, block, mainPair, 0, mode);
      }
      const bool soundOrBoard =
          model == dmORMA_U1 || model == dmORMA_U1_PRO || model == dmORMA_U2 || model == dmORMA_U3 ||
          model == dmTERM_LAB || model == dmTAMSEL;
      // A second channel is filled only for the sound-card and board models, when the page has
      // more than one channel and is in one of the listed modes.
      if (page->channelCount > 1 && soundOrBoard &&
          modeIn(mode, {pmSPL, pmRTA, pmAVG_BASSRIDE, pmSQL_LGAMES, pmAllAroundSPL, pmSubsonicSuicide, pmACDC,
                        pmWind}))
        fillBins(page->accumFFTPairs[1], page->accumFFTHybrid[1], AcqSampleRate, AcqBlockSize, true, 1, mode);
      TamselSensorCounts sensors;
      const bool unit = model == dmTAMSEL && CurrentTamselSensorCounts(&sensors);
      // The largest of the three sensor counts decides the Tamsel channels: spl 3, rta 1, acdc 0
      // give 3, which fills channel 2 but not channel 3. Channel 3 also excludes pmAllAroundSPL.
      const int most = std::max({sensors.spl, sensors.rta, sensors.acdc});
      if (page->channelCount > 2 && unit && most > 2 &&
          modeIn(mode, {pmSPL, pmRTA, pmAVG_BASSRIDE, pmSQL_LGAMES, pmAllAroundSPL, pmSubsonicSuicide, pmWind}))
        fillBins(page->accumFFTPairs[2], page->accumFFTHybrid[2], AcqSampleRate, AcqBlockSize, true, 2, mode);
      if (page->channelCount > 3 && unit && most > 3 &&
          modeIn(mode, {pmSPL, pmRTA, pmAVG_BASSRIDE, pmSQL_LGAMES, pmSubsonicSuicide, pmWind}))
        fillBins(page->accumFFTPairs[3], page->accumFFTHybrid[3], AcqSampleRate, AcqBlockSize, true, 3, mode);
    }
  } catch (const std::exception& e) {
    // Any exception ends the loading at that point and is logged; the "<-" line is still written.
    LogFormat("LoadCalibration Except: %s, errorLevel=%d", {QString::fromUtf8(e.what()), 0});
  }
  LogLine(QStringLiteral("<- LoadCalibration"));
}

double GetReferenceValue(const TRecDev* rec, int slot, int row, TPageMode mode) {
  double result = 0;
  // A null record or an out-of-range row or slot gives 0.
  if (!rec || !validCell(row, slot)) return result;
  const auto& ref = rec->referenceValue;
  const double field0 = TextToFloat(DeviceInput::instance().referenceText(0), 0);
  const double field1 = TextToFloat(DeviceInput::instance().referenceText(1), 0);
  switch (slot) {
    case 3:
      // The ORMA_U3 slot adds the first reference field to the stored value: a field of "10" with
      // a stored 59.4 gives 69.4.
      result = field0 + ref[size_t(row)][3];
      break;
    case 6:
      // The board slot adds field 0 for row 0 and field 1 for row 1; any other row gives 0.
      if (row == 0) result = field0 + ref[0][6];
      if (row == 1) result = field1 + ref[1][6];
      break;
    case 7:
      if (mode == pmRTA || mode == pmSQL_LGAMES) {
        const QStringList texts = VisibleTamselRtaReferenceTexts();
        double v = 0;
        // In the RTA modes, a visible Tamsel text that is missing, not a number or 0 falls back to
        // the stored value of slot 8 (TAMSEL_RTA).
        if (row < texts.size() && ParseFloatText(texts[row].trimmed(), &v) && v != 0)
          result = v;
        else
          result = ref[size_t(row)][8];
      } else if (mode == pmACDC) {
        result = ref[size_t(row)][8];
      } else {
        result = ref[size_t(row)][7];
      }
      break;
    default:
      result = ref[size_t(row)][size_t(slot)];
  }
  return result;
}

double GetDevMixerValue(const TRecDev* rec, int slot) {
  // A null record or a bad slot is logged as a range error and gives the middle value 50.0. Only
  // row 0 is read, since the loader writes the same value into every row.
  if (!rec || !validCell(0, slot)) {
    LogException(QStringLiteral("ERangeError"),
                 rec ? QStringLiteral("slot %1 out of range").arg(slot) : QStringLiteral("no device"),
                 QStringLiteral(" GetDevMixerValue"));
    return 50.0;
  }
  return rec->mixerValue[0][size_t(slot)];
}

// This is a binary search over the first count pairs, whose Freq values must ascend, and it
// narrows [l, h] until the two are adjacent or x hits a Freq exactly. Frequencies 10, 20, 40, 80
// with x = 30 go: mid 20, so l = 1; mid 40, so h = 2; the two are adjacent, so the result is 20
// and 40. With no pairs, both results are zero pairs; with a single pair, both are that pair.
void FindBracket(const TCorrectionPairs& pairs, int count, double x, TCorrectionPair* lo, TCorrectionPair* hi) {
  int l = 0;
  int h = std::min(count, int(pairs.size())) - 1;
  if (h < 0) {
    *lo = *hi = TCorrectionPair{};
    return;
  }
  for (;;) {
    const int mid = l + (h - l) / 2;
    const double f = pairs[size_t(mid)].Freq;
    if (x < f && h - l > 1) {
      h = mid;
    } else if (x > f && h - l > 1) {
      l = mid;
    } else if (x == f) {
      *lo = *hi = pairs[size_t(mid)];
      return;
    } else {
      *lo = pairs[size_t(l)];
      *hi = pairs[size_t(h)];
      return;
    }
  }
}

double TableCorrection(const TRecDev& rec, int row, int slot, double x) {
  // An invalid cell or a NaN frequency gives no correction.
  if (!validCell(row, slot) || std::isnan(x)) return 0;
  const TCorrectionPairs& table = rec.correctionPairsValue[size_t(row)][size_t(slot)];
  const int n = std::min(int(rec.correctionPairsCounters[size_t(row)][size_t(slot)]), int(table.size()));
  if (n >= 2) {
    const TFreqMinMax range = rec.freqMinMaxValue[size_t(row)][size_t(slot)];
    // Outside the table's frequency range the correction is 0; nothing is extrapolated.
    if (x < range.Min || x > range.Max) return 0;
    TCorrectionPair lo, hi;
    FindBracket(table, n, x, &lo, &hi);
    if (lo.Freq == hi.Freq) return lo.Correction;
    // Linear interpolation: lo (20 Hz, -1 dB) and hi (40 Hz, 3 dB) at x = 30 give -1 + 10 * 4 / 20
    // = 1 dB.
    return lo.Correction + (x - lo.Freq) * (hi.Correction - lo.Correction) / (hi.Freq - lo.Freq);
  }
  if (n == 1) {
    // A one-pair table applies only at its own frequency: x is rounded and compared with Freq
    // exactly, so for Freq 50, 50.4 matches and 52 does not. The bound keeps the rounding within
    // range.
    if (!std::isfinite(x) || std::fabs(x) > 1e15) return 0;
    return double(RoundHalfEven(x)) == table[0].Freq ? table[0].Correction : 0;
  }
  return 0;
}

double GetCorrection(int row, double freq, std::optional<TPageMode> pageMode) {
  try {
    if (!pageMode) return 0;
    const TRecDev* rec = GetRecDev();
    if (!rec) return 0;
    // The entry's model number is used directly as the slot; a Tamsel unit switches to the RTA
    // slot 8 or the AC/DC slot 9 in those modes.
    int slot = DevModeOfCaption();
    if (slot == dmTAMSEL) {
      if (*pageMode == pmRTA) slot = 8;
      if (*pageMode == pmACDC) slot = 9;
    }
    return TableCorrection(*rec, row, slot, freq);
  } catch (const std::exception&) {
    return 0;
  }
}

bool LoadMagnumFromText(const QString& text) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
  // On a parse error, or a document that is not an object, the table keeps its previous values.
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    LogFormat("TfmMain.LoadMagnum except: %s",
              {err.error != QJsonParseError::NoError ? err.errorString() : QStringLiteral("not an object")});
    return false;
  }
  const QJsonObject obj = doc.object();
  // Every key "10" ... "120" is read, as a number or a numeric string; a missing key or any other
  // type stores 0, so a successful parse rewrites all 111 entries.
  for (int f = 10; f <= 120; ++f) {
    const QJsonValue v = obj.value(QString::number(f));
    double d = 0;
    if (v.isDouble())
      d = v.toDouble();
    else if (v.isString())
      d = TextToFloat(v.toString(), 0);
    MagnumTable[size_t(f - 10)] = float(d);
  }
  return true;
}

// The lines are joined with no separator; the JSON needs no line breaks between its tokens.
void LoadMagnum() { LoadMagnumFromText(MagnumLines().join(QString())); }

double MagnumCorrection(int freq) {
  if (freq < 10 || freq > 120) return 0;
  // Entries are indexed from 10 Hz: 45 Hz reads entry 35.
  return MagnumTable[size_t(freq - 10)];
}

bool OnMagnumChange(TPageMode pageMode, int itemIndex) {
  // On a pmCustom page the choice is not stored, but the return value still reports it.
  if (pageMode != pmCustom) ValueStore::instance().putInt(QStringLiteral("calibration-type"), itemIndex);
  return itemIndex == 1;
}

}  // namespace devices
