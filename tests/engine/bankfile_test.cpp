// Bank files byte by byte, their round trips, damaged files, and the CSV exports.

#include "engine/banks/bankfile.h"
#include "engine/delay/delaymath.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace banks;

namespace {

// Each value becomes four bytes, least significant first, so expected files can be spelled out
// word by word.
QByteArray le32(std::initializer_list<uint32_t> values) {
  QByteArray b;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
  return b;
}
// memcpy takes each float's bit pattern as an integer and le32 lays it out, so expected data holds
// the exact float bits.
QByteArray f32(std::initializer_list<float> values) {
  QByteArray b;
  for (float f : values) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    b += le32({v});
  }
  return b;
}

std::array<std::unique_ptr<TBank>, 4> noBanks() { return {}; }
const std::array<std::vector<THybridValues>, 4> kNoPower{};

}  // namespace

TEST(BankFile, EmptySaveIsTheTwelveByteHeader) {
  // An empty save is three words: the file's magic word, the mode code (3 for RTA without a
  // hybrid, 12 for delay) and a directory size of 0.
  EXPECT_EQ(BuildSpectrumBankFile(pmRTA, hmNONE, noBanks(), kNoPower), le32({0x55AA0002u, 3, 0}));
  EXPECT_EQ(BuildDelayBankFile(TDelayBankSet{}), le32({0x55AA0003u, 12, 0}));
  TSpectrumBankSet set;
  uint32_t mode = 0;
  ASSERT_EQ(ReadSpectrumBankFile(le32({0x55AA0002u, 3, 0}), &set, &mode), TBankReadResult::Ok);
  EXPECT_EQ(mode, 3u);
  // Reading fills every slot with an empty bank instead of leaving it null.
  for (const auto& b : set.banks) {
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->bArray.empty());
  }
}

TEST(BankFile, SpectrumLayoutIsExact) {
  auto saved = noBanks();
  saved[1] = std::make_unique<TBank>(0);
  saved[1]->bArray = {1.0f, -2.5f};
  saved[1]->FSPLPeakArray = {120.5f};
  saved[1]->bOctaves[6] = {TOctaveItem{31.5f, 90.0f, 1.0f, 92.0f}};
  std::array<std::vector<THybridValues>, 4> power{};
  THybridValues h;
  h.Volt = 14.0f;
  h.Amp = 2.0f;
  h.Pow = 28.0f;
  h.Res = 7.0f;
  h.Kpd = 0.5f;
  h.PowEdIzm = true;
  h.showHyb = true;
  power[3] = {h};

  // SPL with the power hybrid: code 102; levels, peaks, seven octave arrays,
  // then the power values of every slot, with or without a bank.
  QByteArray dir, data;
  // Each directory entry is four words: the offset into the data area (its size before this
  // append), slot, kind and count. For example, slot 1's levels start at 0 because slot 0's entry
  // had no bytes, and its peaks start at 8, after two floats.
  auto entry = [&](uint32_t slot, uint32_t kind, uint32_t count, const QByteArray& bytes) {
    dir += le32({uint32_t(data.size()), slot, kind, count});
    data += bytes;
  };
  // Slot 0 gets a power entry of count 0 even without a bank, since this mode writes power for
  // every slot.
  entry(0, 0x400, 0, {});
  entry(1, 0x100, 2, f32({1.0f, -2.5f}));
  entry(1, 0x300, 1, f32({120.5f}));
  // Octave arrays are kind 0x200 with the fraction code. All seven are written in index order 2,
  // 3, 6, 9, 12, 24, 48, even when empty, so index 6 becomes 0x230.
  for (uint32_t code : {2u, 3u, 6u, 9u, 12u, 24u}) entry(1, 0x200 | code, 0, {});
  // The count is in items, not floats: one TOctaveItem is four floats.
  entry(1, 0x230, 1, f32({31.5f, 90.0f, 1.0f, 92.0f}));
  entry(1, 0x400, 0, {});
  entry(2, 0x400, 0, {});
  // A power record is five floats followed by one byte for each of its two flags, 22 bytes; that
  // is why 21 bytes count as cut in the damaged-file test.
  entry(3, 0x400, 1, f32({14, 2, 28, 7, 0.5f}) + QByteArray("\x01\x01", 2));
  // The header's third word is the directory size in bytes, 16 per entry.
  const QByteArray want = le32({0x55AA0002u, 102, uint32_t(dir.size())}) + dir + data;
  const QByteArray got = BuildSpectrumBankFile(pmSPL, hmSPL_PWR, saved, power);
  EXPECT_EQ(got.toHex().toStdString(), want.toHex().toStdString());

  // And back: fraction 48 fills index 6, the power record comes back whole.
  TSpectrumBankSet set;
  uint32_t mode = 0;
  ASSERT_EQ(ReadSpectrumBankFile(got, &set, &mode), TBankReadResult::Ok);
  EXPECT_EQ(mode, 102u);
  EXPECT_EQ(set.banks[1]->bArray, saved[1]->bArray);
  EXPECT_EQ(set.banks[1]->FSPLPeakArray, saved[1]->FSPLPeakArray);
  ASSERT_EQ(set.banks[1]->bOctaves[6].size(), 1u);
  EXPECT_EQ(set.banks[1]->bOctaves[6][0].oiAmpPeak, 92.0f);
  ASSERT_EQ(set.power[3].size(), 1u);
  EXPECT_EQ(std::memcmp(&set.power[3][0], &h, sizeof h), 0);
  // hasPower is set for slot 0 because its power entry exists, even with a count of 0.
  EXPECT_TRUE(set.hasPower[0]);
  EXPECT_TRUE(set.banks[0]->bArray.empty());
}

// TBank(3) gives three levels, which every page keeps. The peaks survive a save and read only on
// the SPL, real SPL and wind pages.
TEST(BankFile, PeaksAreSavedInThePeakModesOnly) {
  auto saved = noBanks();
  saved[0] = std::make_unique<TBank>(3);
  saved[0]->FSPLPeakArray = {1, 2, 3};
  struct Case {
    TPageMode mode;
    bool peaks;
  } cases[] = {{pmSPL, true}, {pmRealSPL, true}, {pmWind, true}, {pmRTA, false}, {pmAVG_BASSRIDE, false}};
  for (const Case& c : cases) {
    TSpectrumBankSet set;
    ASSERT_EQ(ReadSpectrumBankFile(BuildSpectrumBankFile(c.mode, hmNONE, saved, kNoPower), &set, nullptr),
              TBankReadResult::Ok);
    EXPECT_EQ(!set.banks[0]->FSPLPeakArray.empty(), c.peaks) << c.mode;
    EXPECT_EQ(set.banks[0]->bArray.size(), 3u);
  }
}

// A stored code must match both page and hybrid. SPL with and without the power hybrid get
// different codes (102 and 2), while RTA keeps 3 with either, so 3 fits RTA but not SPL.
TEST(BankFile, ModeCodeFitsOnlyTheSamePage) {
  struct Case {
    TPageMode mode;
    THybridMode hybrid;
    uint32_t code;
  } pages[] = {{pmSPL, hmSPL_PWR, 102}, {pmSPL, hmNONE, 2},  {pmRTA, hmNONE, 3},
               {pmRTA, hmRTA_PWR, 3},   {pmWind, hmNONE, 13}, {pmRealSPL, hmNONE, 6}};
  for (const Case& p : pages) {
    EXPECT_EQ(BankModeCode(p.mode, p.hybrid), p.code);
    EXPECT_TRUE(BankModeFits(p.code, p.mode, p.hybrid));
  }
  EXPECT_FALSE(BankModeFits(102, pmSPL, hmNONE));
  EXPECT_FALSE(BankModeFits(2, pmSPL, hmSPL_PWR));
  EXPECT_FALSE(BankModeFits(3, pmSPL, hmNONE));
  EXPECT_FALSE(BankModeFits(103, pmRTA, hmNONE));
}

TEST(BankFile, DamagedFilesAreRefusedWhole) {
  auto saved = noBanks();
  saved[0] = std::make_unique<TBank>(4);
  const QByteArray good = BuildSpectrumBankFile(pmRTA, hmNONE, saved, kNoPower);  // 8 entries
  // Each case trips one check: a header under 12 bytes, a directory size that is not a multiple of
  // 16 or runs past the file, a slot above 3, a count whose byte size overflows, an offset past
  // the end, and a power entry one byte short of its 22.
  struct Case {
    const char* name;
    QByteArray bytes;
    TBankReadResult want;
  } cases[] = {
      {"empty", QByteArray(), TBankReadResult::UnknownFormat},
      {"delay magic", le32({0x55AA0003u, 12, 0}), TBankReadResult::UnknownFormat},
      {"header cut", good.left(10), TBankReadResult::Damaged},
      {"directory not whole entries", le32({0x55AA0002u, 3, 8}) + QByteArray(8, 0), TBankReadResult::Damaged},
      {"directory past the end", le32({0x55AA0002u, 3, 160}) + QByteArray(16, 0), TBankReadResult::Damaged},
      {"data cut", good.left(good.size() - 1), TBankReadResult::Damaged},
      {"slot 4", le32({0x55AA0002u, 3, 16, 0, 4, 0x100, 0}), TBankReadResult::Damaged},
      {"count overflows", le32({0x55AA0002u, 3, 16, 0, 0, 0x100, 0xFFFFFFFFu}), TBankReadResult::Damaged},
      {"offset past the end", le32({0x55AA0002u, 3, 16, 0xFFFFFFF0u, 0, 0x100, 1}) + f32({1}), TBankReadResult::Damaged},
      {"power records cut", le32({0x55AA0002u, 102, 16, 0, 0, 0x400, 1}) + QByteArray(21, 0), TBankReadResult::Damaged},
  };
  // Every refusal must fill why and leave the set as it was. A delay file's magic word gives
  // UnknownFormat, not Damaged.
  for (const Case& c : cases) {
    TSpectrumBankSet set;
    set.banks[2] = std::make_unique<TBank>(7);  // must survive a refused read
    QString why;
    EXPECT_EQ(ReadSpectrumBankFile(c.bytes, &set, nullptr, &why), c.want) << c.name;
    ASSERT_TRUE(set.banks[2]) << c.name;
    EXPECT_EQ(set.banks[2]->bArray.size(), 7u) << c.name;
    EXPECT_FALSE(why.isEmpty()) << c.name;
  }
  // Unknown kinds are skipped, an unknown fraction lands in the whole-octave array.
  const QByteArray odd = le32({0x55AA0002u, 3, 32, 0, 2, 0x999, 1000, 0, 2, 0x207, 1}) + f32({50, 1, 1, 60});
  TSpectrumBankSet set;
  ASSERT_EQ(ReadSpectrumBankFile(odd, &set, nullptr), TBankReadResult::Ok);
  ASSERT_EQ(set.banks[2]->bOctaves[0].size(), 1u);
  EXPECT_EQ(set.banks[2]->bOctaves[0][0].oiAmpPeak, 60.0f);
}

TEST(BankFile, DelayBanksRoundTripAndKeepChannelTwoEmpty) {
  TDelayBankSet one;
  one.bank1[0] = std::vector<float>(500, 3.0f);
  one.bank1[2] = std::vector<float>(500, 7.0f);
  const QByteArray bytes = BuildDelayBankFile(one);
  // Only bank1's two filled slots get entries, kind 1 with 500 values each. The second offset,
  // 2000, is 500 floats of 4 bytes.
  const QByteArray head = le32({0x55AA0003u, 12, 32, 0, 0, 1, 500, 2000, 2, 1, 500});
  EXPECT_EQ(bytes.left(head.size()), head);
  EXPECT_EQ(bytes.size(), head.size() + 4000);
  TDelayBankSet back;
  ASSERT_EQ(ReadDelayBankFile(bytes, &back), TBankReadResult::Ok);
  EXPECT_EQ(back.bank1, one.bank1);
  for (const auto& b : back.bank2) EXPECT_TRUE(b.empty());

  TDelayBankSet two = one;
  two.bank2[1] = std::vector<float>(500, 1.0f);
  ASSERT_EQ(ReadDelayBankFile(BuildDelayBankFile(two), &back), TBankReadResult::Ok);
  EXPECT_EQ(back.bank2, two.bank2);

  TDelayBankSet keep = two;
  // A delay magic word with mode 13 gives IncompatibleMode, the spectrum magic word gives
  // UnknownFormat, and a file four bytes short gives Damaged. None of the three alters keep.
  EXPECT_EQ(ReadDelayBankFile(le32({0x55AA0003u, 13, 0}), &keep), TBankReadResult::IncompatibleMode);
  EXPECT_EQ(ReadDelayBankFile(le32({0x55AA0002u, 12, 0}), &keep), TBankReadResult::UnknownFormat);
  EXPECT_EQ(ReadDelayBankFile(bytes.left(bytes.size() - 4), &keep), TBankReadResult::Damaged);
  EXPECT_EQ(keep.bank2, two.bank2);
}

TEST(BankCsv, PeakExportOfA512PointSpectrum) {
  auto saved = noBanks();
  saved[2] = std::make_unique<TBank>(512);
  saved[2]->FSPLPeakArray.assign(512, 130.25f);
  saved[2]->FSPLPeakArray[11] = -3.0f;
  TSpectrumExportContext ctx;
  ctx.activeMode = pmSPL;
  ctx.binWidth = 1;
  const QStringList lines = SpectrumBankCsv(saved, ctx, TCsvNumbers{});
  // With binWidth 1, index i is i Hz, and rows run from 10 to 120 Hz, 111 in all.
  ASSERT_EQ(lines.size(), 2 + 111);
  EXPECT_EQ(lines[0], "BANK-linear(Peak);2;120");
  EXPECT_EQ(lines[1], "Freq, Hz; Spl, dB;");
  EXPECT_EQ(lines[2], "10.00;130.25");
  // Index 11 holds -3 and is written as 0.00, so negative peaks come out as zero.
  EXPECT_EQ(lines[3], "11.00;0.00");
  EXPECT_EQ(lines.last(), "120.00;130.25");

  // With power values the columns grow; the user's decimal separator is used.
  ctx.plotPower[2].assign(200, THybridValues{});
  for (auto& h : ctx.plotPower[2]) {
    h.showHyb = true;
    h.Volt = 12.5f;
    h.Kpd = 1;
  }
  const QStringList comma = SpectrumBankCsv(saved, ctx, TCsvNumbers{QLatin1Char(',')});
  // The records here are value-initialised, so PowEdIzm is false and the header reads "P, VA".
  EXPECT_EQ(comma[1], "Freq, Hz; Spl, dB;U, V;I, A;P, VA;R, Ohm; Kpd, dB%");
  EXPECT_EQ(comma[2], "10,00;130,25;12,50;0,00;0,00;0,00;1,00");
}

TEST(BankCsv, LinearOctaveAndDelayExports) {
  auto saved = noBanks();
  saved[0] = std::make_unique<TBank>(0);
  saved[0]->bArray = {-10.0f, -20.0f, -30.5f};
  saved[0]->bOctaves[1] = {TOctaveItem{31.25f, 1, 1, -40}, TOctaveItem{62.5f, 1, 1, -35}};
  TSpectrumExportContext ctx;
  ctx.activeMode = pmRTA;
  ctx.referenceValue = 100;
  ctx.binFreq = {0, 2.69};
  ctx.binWidth = 2.69;
  EXPECT_EQ(SpectrumBankCsv(saved, ctx, TCsvNumbers{}),
            (QStringList{"BANK-linear;0;3", "0.00;90.00", "2.69;80.00", "5.38;69.50"}));
  // Fraction 3 picks bOctaves[1]. Each band's fourth value plus the reference gives its level: -40
  // + 100 = 60.
  ctx.octaveFraction = 3;
  EXPECT_EQ(SpectrumBankCsv(saved, ctx, TCsvNumbers{}),
            (QStringList{"BANK-(Octave 1/3);0;2", "31.25;60.00", "62.50;65.00"}));
  ctx.octaveFraction = 24;  // no bands of that fraction: nothing to write
  EXPECT_TRUE(SpectrumBankCsv(saved, ctx, TCsvNumbers{}).isEmpty());

  TDelayBankSet d;
  d.bank1[3] = std::vector<float>(500, 10.0f);
  d.bank2[0] = std::vector<float>(500, 99.0f);  // channel 2 is not exported
  // Only slot 3 of bank1 holds data, and it is written as 500 rows under one header.
  const QStringList lines = DelayBankCsv(d, delay::dsmMilliseconds, TCsvNumbers{QLatin1Char(',')});
  ASSERT_EQ(lines.size(), 501);
  EXPECT_EQ(lines[0], "BANK-delay;3;500");
  EXPECT_EQ(lines[1], "16,38;0,31");
  EXPECT_EQ(lines[2], "49,15;0,31");
  // CsvBytes ends every line with CRLF, the last one included.
  EXPECT_EQ(CsvBytes({"a", "b"}), QByteArray("a\r\nb\r\n"));
}
