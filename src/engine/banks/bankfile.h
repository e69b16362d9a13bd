#pragma once
// Bank files (".bank") and their CSV exports.
//
// Layout (integers unsigned 32-bit little-endian, singles IEEE 754 LE):
//   0   magic      0x55AA0002 spectrum banks, 0x55AA0003 delay banks
//   4   mode code  spectrum: the page's active mode (+100 for SPL with the
//                  power hybrid); delay: 12
//   8   D          directory size in bytes (16 per entry)
//   12  directory  entries of (data offset from the data area, slot 0..3, kind, count)
//   12+D data      the entries' data one after the other, in directory order
// Kinds: 0x100 level per bin (singles), 0x200|fraction an octave array
// (16-byte items), 0x300 peak SPL per bin (singles), 0x400 power values per
// plot point (22-byte records); delay files 1 and 2: channel 1 and 2 delays.
//
// Reading checks the whole file (magic, mode, directory size, every entry's
// slot, count and data span) into a separate result before a caller replaces
// anything, so a damaged file never leaves banks half-loaded.

#include "core/types.h"
#include "engine/enginestate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace banks {

constexpr uint32_t kSpectrumBankMagic = 0x55AA0002u;
constexpr uint32_t kDelayBankMagic = 0x55AA0003u;
constexpr uint32_t kDelayBankMode = 12;  // pmDelayFinder

enum TBankKind : uint32_t {
  bkLevels = 0x100,
  bkOctaves = 0x200,
  bkPeaks = 0x300,
  bkPower = 0x400,
  bkDelay1 = 1,
  bkDelay2 = 2,
};

// The mode code a page writes: its active mode, plus 100 for SPL with the
// power hybrid.
uint32_t BankModeCode(TPageMode activeMode, THybridMode hybrid);
// Whether a file's mode code loads on the page: exactly the code the page
// itself writes, so a page always loads what it saved (hybrid pages included)
// and an SPL+power file never loads on a plain SPL page or the other way round.
bool BankModeFits(uint32_t code, TPageMode activeMode, THybridMode hybrid);

// What a spectrum bank file holds.
struct TSpectrumBankSet {
  std::array<std::unique_ptr<TBank>, 4> banks;          // a slot with any entry has a bank
  std::array<std::vector<THybridValues>, 4> power;      // plot bank power values (0x400)
  std::array<bool, 4> hasPower{};                       // the file had a 0x400 entry for the slot
};

// Delay-finder banks: raw delays (samples) per band entry, per slot.
struct TDelayBankSet {
  std::array<std::vector<float>, 4> bank1;  // channel 1
  std::array<std::vector<float>, 4> bank2;  // channel 2
};

// Builds a spectrum bank file. `saved` are the channel's banks; `plotPower`
// the plot banks' power values (written for every slot when SPL with the
// power hybrid). Peak arrays are written in the modes that capture them
// (SPL, Real SPL, Wind) when not empty.
QByteArray BuildSpectrumBankFile(TPageMode activeMode, THybridMode hybrid,
                                 const std::array<std::unique_ptr<TBank>, 4>& saved,
                                 const std::array<std::vector<THybridValues>, 4>& plotPower);
QByteArray BuildDelayBankFile(const TDelayBankSet& set);

enum class TBankReadResult {
  Ok,
  UnknownFormat,     // wrong magic (CSTR_BANK_UNKNOWN_FORMAT)
  IncompatibleMode,  // mode code does not fit (CSTR_BANK_UNCOMPATIBLE_MODE)
  Damaged,           // sizes, counts or offsets do not fit the file
};

// Reads a spectrum bank file. `modeCode` gets the file's mode code; the
// caller checks it with BankModeFits (pass checkMode=false to read any).
TBankReadResult ReadSpectrumBankFile(const QByteArray& bytes, TSpectrumBankSet* out, uint32_t* modeCode,
                                     QString* why = nullptr);
TBankReadResult ReadDelayBankFile(const QByteArray& bytes, TDelayBankSet* out, QString* why = nullptr);

// ---- CSV exports ---------------------------------------------------------

// How the numbers of an export are written: "%f" (two decimals) with the
// user's decimal separator.
struct TCsvNumbers {
  QChar decimalPoint = QLatin1Char('.');
  QString fixed2(double v) const;
};
// The decimal separator of the user's locale.
QChar UserDecimalPoint();

struct TSpectrumExportContext {
  TPageMode activeMode = pmSPL;
  double referenceValue = 0;        // the channel's reference value, dB
  std::vector<double> binFreq;      // frequency of bin i (the channel's frequency table)
  double binWidth = 1;              // for bins beyond the table: i x binWidth
  int octaveFraction = 0;           // 0 linear; else 1, 3, 6, 9, 12 or 24
  std::array<std::vector<THybridValues>, 4> plotPower;  // plot banks' power values
};
// The export lines of a channel's banks (empty when there is nothing).
QStringList SpectrumBankCsv(const std::array<std::unique_ptr<TBank>, 4>& saved, const TSpectrumExportContext& ctx,
                            const TCsvNumbers& numbers);
// The delay banks' export: channel 1's banks in the unit `units` (TDelaySubMode).
QStringList DelayBankCsv(const TDelayBankSet& set, int units, const TCsvNumbers& numbers);
// The bytes of an export file: lines ended by CR LF.
QByteArray CsvBytes(const QStringList& lines);

}  // namespace banks
