/*
 * Turns a channel's spectrum banks and the delay finder's banks into bank-file bytes, reads such
 * bytes back, and writes banks as CSV lines. Writer collects 16-byte directory entries and a data
 * area side by side, and `file` puts the 12-byte header ahead of both. Each reader first runs
 * readDirectory, then checks every entry it will use against the data area, builds a fresh set and
 * moves it into `*out` only on success. The CSV exports format numbers through TCsvNumbers, and
 * CsvBytes joins the lines.
 */
#include "engine/banks/bankfile.h"

#include "core/format.h"
#include "engine/delay/delaymath.h"

#include <QLocale>

#include <cstring>

namespace banks {

namespace {

// Appends v low byte first: 0x55AA0002 becomes the bytes 02 00 AA 55.
void put32(QByteArray& b, uint32_t v) {
  const char c[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  b.append(c, 4);
}

// Does no bounds check. Every caller first makes sure four bytes exist at `at`: readDirectory
// through its size tests, and the data reads through spanFits.
uint32_t get32(const QByteArray& b, qint64 at) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Singles, octave items and power records are written field by field in
// little-endian order, whatever the machine.
void putFloat(QByteArray& b, float f) {
  // memcpy copies the float's bit pattern unchanged, so the value is written bit for bit rather
  // than converted.
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, v);
}
float getFloat(const QByteArray& b, qint64 at) {
  const uint32_t v = get32(b, at);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Each entry's offset is the data area's size before its bytes are appended. Offsets therefore
// count from the start of the data area, and data follows directory order.
struct Writer {
  QByteArray dir, data;
  void entry(uint32_t slot, uint32_t kind, uint32_t count, const QByteArray& bytes) {
    put32(dir, uint32_t(data.size()));
    put32(dir, slot);
    put32(dir, kind);
    put32(dir, count);
    data.append(bytes);
  }
  // The header is magic, mode and directory size, 12 bytes in all. This matches readDirectory's
  // dataStart of 12 + D.
  QByteArray file(uint32_t magic, uint32_t mode) const {
    QByteArray out;
    put32(out, magic);
    put32(out, mode);
    put32(out, uint32_t(dir.size()));
    out.append(dir);
    out.append(data);
    return out;
  }
};

// Four bytes per single, so the directory count is the number of values, not bytes.
QByteArray singles(const std::vector<float>& v) {
  QByteArray b;
  b.reserve(int(v.size() * 4));
  for (float f : v) putFloat(b, f);
  return b;
}

// Writes 16 bytes per item in field order, the same order ReadSpectrumBankFile rebuilds them in.
QByteArray octaveItems(const TOctaveArray& a) {
  QByteArray b;
  b.reserve(int(a.size() * 16));
  for (const TOctaveItem& it : a) {
    putFloat(b, it.oiFreq);
    putFloat(b, it.oiAmpOrig);
    putFloat(b, it.oiSQLOctaveCorrection);
    putFloat(b, it.oiAmpPeak);
  }
  return b;
}

// Each record is 22 bytes: five singles, then one byte each for PowEdIzm and showHyb, written as 1
// or 0.
QByteArray powerRecords(const std::vector<THybridValues>& v) {
  QByteArray b;
  b.reserve(int(v.size() * 22));
  for (const THybridValues& h : v) {
    putFloat(b, h.Volt);
    putFloat(b, h.Amp);
    putFloat(b, h.Pow);
    putFloat(b, h.Res);
    putFloat(b, h.Kpd);
    b.append(char(h.PowEdIzm ? 1 : 0));
    b.append(char(h.showHyb ? 1 : 0));
  }
  return b;
}

// Mirrors one 16-byte directory entry, with its fields in file order.
struct Entry {
  uint32_t offset, slot, kind, count;
};

// Fills `why` only when the caller passed one. Callers drop the false and return their own result
// code.
bool fail(QString* why, const QString& text) {
  if (why) *why = text;
  return false;
}

// Checks the header and the directory; `entries` gets the directory and
// `dataStart` the first byte of the data area.
TBankReadResult readDirectory(const QByteArray& bytes, uint32_t magic, uint32_t* mode, std::vector<Entry>* entries,
                              qint64* dataStart, QString* why) {
  // The magic is tested first, so a short file with the right magic is Damaged, not UnknownFormat.
  const qint64 size = bytes.size();
  if (size < 4 || get32(bytes, 0) != magic) {
    fail(why, QStringLiteral("not a bank file of this kind (magic)"));
    return TBankReadResult::UnknownFormat;
  }
  if (size < 12) {
    fail(why, QStringLiteral("the header is cut short"));
    return TBankReadResult::Damaged;
  }
  *mode = get32(bytes, 4);
  const uint32_t d = get32(bytes, 8);
  // D must be whole entries and fit after the header. With a 44-byte file, D = 32 fits and leaves
  // an empty data area, while D = 48 is Damaged.
  if (d % 16 != 0 || qint64(d) > size - 12) {
    fail(why, QStringLiteral("the directory size %1 does not fit the file").arg(d));
    return TBankReadResult::Damaged;
  }
  *dataStart = 12 + qint64(d);
  entries->clear();
  entries->reserve(d / 16);
  for (qint64 at = 12; at < *dataStart; at += 16)
    entries->push_back(Entry{get32(bytes, at), get32(bytes, at + 4), get32(bytes, at + 8), get32(bytes, at + 12)});
  return TBankReadResult::Ok;
}

// True when `count` elements of `elem` bytes at `offset` lie inside the data area.
bool spanFits(const Entry& e, qint64 elem, qint64 dataSize) {
  const qint64 bytes = qint64(e.count) * elem;  // at most 2^32 x 22: no overflow in 64 bits
  // The test subtracts rather than adds, so offset + bytes is never formed. With dataSize 100,
  // offset 96 and 4-byte elements, a count of 1 fits (4 <= 4) but a count of 2 does not.
  return qint64(e.offset) <= dataSize && bytes <= dataSize - qint64(e.offset);
}

// Formats the kind as hex, e.g. 0x218 for a 1/24-octave array.
QString kindText(uint32_t kind) { return QStringLiteral("0x%1").arg(kind, 0, 16); }

}  // namespace

uint32_t BankModeCode(TPageMode activeMode, THybridMode hybrid) {
  // The hybrid only matters on an SPL page. Every other mode writes its plain mode value.
  return uint32_t(activeMode) + ((activeMode == pmSPL && hybrid == hmSPL_PWR) ? 100u : 0u);
}

bool BankModeFits(uint32_t code, TPageMode activeMode, THybridMode hybrid) {
  return code == BankModeCode(activeMode, hybrid);
}

QByteArray BuildSpectrumBankFile(TPageMode activeMode, THybridMode hybrid,
                                 const std::array<std::unique_ptr<TBank>, 4>& saved,
                                 const std::array<std::vector<THybridValues>, 4>& plotPower) {
  Writer w;
  for (uint32_t slot = 0; slot < 4; ++slot) {
    if (const TBank* bank = saved[slot].get()) {
      w.entry(slot, bkLevels, uint32_t(bank->bArray.size()), singles(bank->bArray));
      // Real SPL holds peaks too; they are kept with the banks like SPL's.
      if (IsPeakBinMode(activeMode) && !bank->FSPLPeakArray.empty())
        w.entry(slot, bkPeaks, uint32_t(bank->FSPLPeakArray.size()), singles(bank->FSPLPeakArray));
      // All seven fractions get an entry, with a count of 0 when that array is empty. The kind
      // carries the fraction in its low byte (0x218 for 24).
      for (size_t k = 0; k < OctaveFractions.size(); ++k)
        w.entry(slot, bkOctaves | uint32_t(OctaveFractions[k]), uint32_t(bank->bOctaves[k].size()),
                octaveItems(bank->bOctaves[k]));
    }
    // Power records are written for all four slots, including slots without a saved bank.
    if (activeMode == pmSPL && hybrid == hmSPL_PWR)
      w.entry(slot, bkPower, uint32_t(plotPower[slot].size()), powerRecords(plotPower[slot]));
  }
  return w.file(kSpectrumBankMagic, BankModeCode(activeMode, hybrid));
}

QByteArray BuildDelayBankFile(const TDelayBankSet& set) {
  Writer w;
  for (uint32_t slot = 0; slot < 4; ++slot)
    if (!set.bank1[slot].empty()) w.entry(slot, bkDelay1, uint32_t(set.bank1[slot].size()), singles(set.bank1[slot]));
  for (uint32_t slot = 0; slot < 4; ++slot)
    if (!set.bank2[slot].empty()) w.entry(slot, bkDelay2, uint32_t(set.bank2[slot].size()), singles(set.bank2[slot]));
  return w.file(kDelayBankMagic, kDelayBankMode);
}

TBankReadResult ReadSpectrumBankFile(const QByteArray& bytes, TSpectrumBankSet* out, uint32_t* modeCode, QString* why) {
  std::vector<Entry> entries;
  qint64 dataStart = 0;
  uint32_t mode = 0;
  const TBankReadResult r = readDirectory(bytes, kSpectrumBankMagic, &mode, &entries, &dataStart, why);
  // `modeCode` is set even when the read fails later. It stays 0 if the magic is wrong or the
  // header is short.
  if (modeCode) *modeCode = mode;
  if (r != TBankReadResult::Ok) return r;
  const qint64 dataSize = bytes.size() - dataStart;
  // Everything is checked before anything is read.
  for (const Entry& e : entries) {
    if (e.slot > 3) {
      fail(why, QStringLiteral("an entry names slot %1").arg(e.slot));
      return TBankReadResult::Damaged;
    }
    qint64 elem = 0;
    // The high nibble picks the kind family; the low byte holds the octave fraction. Delay kinds 1
    // and 2 mask to 0 and fall to default.
    switch (e.kind & 0xF00) {
      case bkLevels:
      case bkPeaks:
        elem = 4;
        break;
      case bkOctaves:
        elem = 16;
        break;
      case bkPower:
        elem = 22;
        break;
      default:
        break;  // unknown kinds are skipped
    }
    // Unknown kinds skip the span test but still pass the slot test above.
    if (elem > 0 && !spanFits(e, elem, dataSize)) {
      fail(why, QStringLiteral("entry %1 of slot %2 (%3 values at %4) runs past the end of the file")
                    .arg(kindText(e.kind)).arg(e.slot).arg(e.count).arg(e.offset));
      return TBankReadResult::Damaged;
    }
  }
  TSpectrumBankSet set;
  for (const Entry& e : entries) {
    auto& bank = set.banks[e.slot];
    // A slot gets a bank on its first entry of any kind, power and unknown kinds included.
    if (!bank) bank = std::make_unique<TBank>(0);
    const qint64 at = dataStart + qint64(e.offset);
    switch (e.kind & 0xF00) {
      case bkLevels:
      case bkPeaks: {
        // A repeated entry for the same slot and kind replaces the earlier values, because the
        // vector is resized and refilled.
        std::vector<float>& v = (e.kind & 0xF00) == bkLevels ? bank->bArray : bank->FSPLPeakArray;
        v.resize(e.count);
        for (uint32_t i = 0; i < e.count; ++i) v[i] = getFloat(bytes, at + 4 * qint64(i));
        break;
      }
      case bkOctaves: {
        // An unknown fraction code goes into the whole-octave array.
        const int k = std::max(0, OctaveFractionIndex(int(e.kind & 0xFF)));
        TOctaveArray& a = bank->bOctaves[size_t(k)];
        a.resize(e.count);
        for (uint32_t i = 0; i < e.count; ++i) {
          const qint64 p = at + 16 * qint64(i);
          a[i] = TOctaveItem{getFloat(bytes, p), getFloat(bytes, p + 4), getFloat(bytes, p + 8), getFloat(bytes, p + 12)};
        }
        break;
      }
      case bkPower: {
        auto& v = set.power[e.slot];
        v.resize(e.count);
        for (uint32_t i = 0; i < e.count; ++i) {
          const qint64 p = at + 22 * qint64(i);
          THybridValues h;
          h.Volt = getFloat(bytes, p);
          h.Amp = getFloat(bytes, p + 4);
          h.Pow = getFloat(bytes, p + 8);
          h.Res = getFloat(bytes, p + 12);
          h.Kpd = getFloat(bytes, p + 16);
          h.PowEdIzm = bytes[int(p + 20)] != 0;
          h.showHyb = bytes[int(p + 21)] != 0;
          v[i] = h;
        }
        set.hasPower[e.slot] = true;
        break;
      }
      default:
        break;
    }
  }
  // Slots without entries get empty banks.
  for (auto& bank : set.banks)
    if (!bank) bank = std::make_unique<TBank>(0);
  *out = std::move(set);
  return TBankReadResult::Ok;
}

TBankReadResult ReadDelayBankFile(const QByteArray& bytes, TDelayBankSet* out, QString* why) {
  std::vector<Entry> entries;
  qint64 dataStart = 0;
  uint32_t mode = 0;
  TBankReadResult r = readDirectory(bytes, kDelayBankMagic, &mode, &entries, &dataStart, why);
  if (r != TBankReadResult::Ok) return r;
  // The mode is checked only after the header and directory are found sound.
  if (mode != kDelayBankMode) {
    fail(why, QStringLiteral("mode code %1 is not the delay finder's").arg(mode));
    return TBankReadResult::IncompatibleMode;
  }
  const qint64 dataSize = bytes.size() - dataStart;
  for (const Entry& e : entries) {
    // Entries of other kinds are ignored, slot included.
    if (e.kind != bkDelay1 && e.kind != bkDelay2) continue;
    if (e.slot > 3) {
      fail(why, QStringLiteral("an entry names slot %1").arg(e.slot));
      return TBankReadResult::Damaged;
    }
    if (!spanFits(e, 4, dataSize)) {
      fail(why, QStringLiteral("entry %1 of slot %2 runs past the end of the file").arg(e.kind).arg(e.slot));
      return TBankReadResult::Damaged;
    }
  }
  TDelayBankSet set;
  for (const Entry& e : entries) {
    if (e.kind != bkDelay1 && e.kind != bkDelay2) continue;
    std::vector<float>& v = e.kind == bkDelay1 ? set.bank1[e.slot] : set.bank2[e.slot];
    v.resize(e.count);
    const qint64 at = dataStart + qint64(e.offset);
    for (uint32_t i = 0; i < e.count; ++i) v[i] = getFloat(bytes, at + 4 * qint64(i));
  }
  *out = std::move(set);
  return TBankReadResult::Ok;
}

// ---- CSV ----------------------------------------------------------------------

QString TCsvNumbers::fixed2(double v) const {
  // Any '.' in the two-decimal text is replaced with the chosen separator.
  QString s = FloatToText(v, 2);
  if (decimalPoint != QLatin1Char('.')) s.replace(QLatin1Char('.'), decimalPoint);
  return s;
}

QChar UserDecimalPoint() {
  const QString p = QLocale::system().decimalPoint();
  // An empty locale separator falls back to '.'.
  return p.isEmpty() ? QLatin1Char('.') : p.at(0);
}

QStringList SpectrumBankCsv(const std::array<std::unique_ptr<TBank>, 4>& saved, const TSpectrumExportContext& ctx,
                            const TCsvNumbers& n) {
  QStringList lines;
  auto freqOf = [&](size_t i) { return i < ctx.binFreq.size() ? ctx.binFreq[i] : double(i) * ctx.binWidth; };
  // Fraction 1 maps to index 0, the whole-octave array. 0 or an unlisted fraction such as 5 (k =
  // -1) takes the linear export below.
  const int k = ctx.octaveFraction == 1 ? 0 : OctaveFractionIndex(ctx.octaveFraction);
  if (ctx.octaveFraction != 0 && k >= 0) {
    const QString text = QStringLiteral("1/%1").arg(ctx.octaveFraction);
    for (int slot = 0; slot < 4; ++slot) {
      const TBank* bank = saved[size_t(slot)].get();
      if (!bank || bank->bOctaves[size_t(k)].empty()) continue;
      const TOctaveArray& a = bank->bOctaves[size_t(k)];
      lines << Format("BANK-(Octave %s);%d;%d", {text, slot, int(a.size())});
      for (const TOctaveItem& it : a)
        lines << n.fixed2(it.oiFreq) + QLatin1Char(';') + n.fixed2(ctx.referenceValue + it.oiAmpPeak);
    }
    return lines;
  }
  // Only SPL and Wind pages with a non-empty peak array export peaks; every other case exports
  // bArray.
  const bool peakModes = ctx.activeMode == pmSPL || ctx.activeMode == pmWind;
  for (int slot = 0; slot < 4; ++slot) {
    const TBank* bank = saved[size_t(slot)].get();
    if (!bank) continue;
    if (peakModes && !bank->FSPLPeakArray.empty()) {
      // The count is capped at 121, and rows run from bin 10. With 200 peaks the header says 120
      // and there are 111 rows, for bins 10 to 120.
      const int count = std::min<int>(int(bank->FSPLPeakArray.size()), 121);
      lines << Format("BANK-linear(Peak);%d;%d", {slot, count - 1});
      const auto& power = ctx.plotPower[size_t(slot)];
      QString columns = QStringLiteral("Freq, Hz; Spl, dB;");
      // Whether the extra columns appear depends on the first power record alone.
      if (!power.empty() && power[0].showHyb)
        columns += QStringLiteral("U, V;I, A;P, ") + (power[0].PowEdIzm ? QStringLiteral("W") : QStringLiteral("VA")) +
                   QStringLiteral(";R, Ohm; Kpd, dB%");
      lines << columns;
      for (int i = 10; i < count; ++i) {
        const double peak = bank->FSPLPeakArray[size_t(i)];
        // Negative peaks are written as 0.
        QString row = n.fixed2(freqOf(size_t(i))) + QLatin1Char(';') + n.fixed2(peak < 0 ? 0.0 : peak);
        // Power record i - 10 belongs to bin i, so record 0 pairs with bin 10.
        if (size_t(i - 10) < power.size() && power[size_t(i - 10)].showHyb) {
          const THybridValues& h = power[size_t(i - 10)];
          for (float v : {h.Volt, h.Amp, h.Pow, h.Res, h.Kpd}) row += QLatin1Char(';') + n.fixed2(v);
        }
        lines << row;
      }
    } else {
      lines << Format("BANK-linear;%d;%d", {slot, int(bank->bArray.size())});
      for (size_t i = 0; i < bank->bArray.size(); ++i)
        lines << n.fixed2(freqOf(i)) + QLatin1Char(';') + n.fixed2(ctx.referenceValue + bank->bArray[i]);
    }
  }
  return lines;
}

QStringList DelayBankCsv(const TDelayBankSet& set, int units, const TCsvNumbers& n) {
  QStringList lines;
  for (int slot = 0; slot < 4; ++slot) {
    const std::vector<float>& v = set.bank1[size_t(slot)];
    if (v.empty()) continue;
    lines << Format("BANK-delay;%d;%d", {slot, int(v.size())});
    for (size_t j = 0; j < v.size(); ++j) {
      // The frequency comes from the band index j, and the delay is converted to the requested
      // unit. Only bank1, channel 1, is exported.
      const float freq = float(delay::BandFrequency(int(j)));
      lines << n.fixed2(freq) + QLatin1Char(';') + n.fixed2(delay::DelayUnitValue(units, v[j], int(j)));
    }
  }
  return lines;
}

QByteArray CsvBytes(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) {
    out += l.toUtf8();
    // Every line, the last included, ends with CR LF; an empty list gives empty bytes.
    out += "\r\n";
  }
  return out;
}

}  // namespace banks
