// varnaby-cli bank dump / export on real files.

#include "engine/banks/bankfile.h"

#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace banks;
using testing_support::binPath;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::writeFile;

namespace {

// Writes an SPL bank with the power hybrid into dir and returns its path. Only slot 1 holds a bank
// (16 levels, 13 peaks of 140.5, one band in octave array 1) and three power records, so the other
// slots cover the empty cases. EXPECT_TRUE is used because gtest's ASSERT macros only work in
// functions that return void.
QString spectrumFile(const QTemporaryDir& dir) {
  std::array<std::unique_ptr<TBank>, 4> saved;
  saved[1] = std::make_unique<TBank>(0);
  saved[1]->bArray = std::vector<float>(16, -20.0f);
  saved[1]->FSPLPeakArray = std::vector<float>(13, 140.5f);
  saved[1]->bOctaves[1] = {TOctaveItem{31.25f, 1, 1, 5.5f}};
  std::array<std::vector<THybridValues>, 4> power;
  THybridValues h;
  h.Volt = 14.25f;
  h.showHyb = true;
  h.PowEdIzm = true;
  power[1] = std::vector<THybridValues>(3, h);
  const QString path = dir.filePath("spl.bank");
  EXPECT_TRUE(writeFile(path, BuildSpectrumBankFile(pmSPL, hmSPL_PWR, saved, power)));
  return path;
}

}  // namespace

TEST(BankCli, DumpShowsTheContent) {
  QTemporaryDir dir;
  const auto r = runProcess(binPath("varnaby-cli"), {"bank", "dump", spectrumFile(dir)});
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  const QJsonObject o = QJsonDocument::fromJson(r.out).object();
  EXPECT_EQ(o.value("kind").toString(), "spectrum");
  // 102 is the code BankModeCode gives for pmSPL with hmSPL_PWR.
  EXPECT_EQ(o.value("mode").toInt(), 102);
  const QJsonArray slotList = o.value("slots").toArray();
  ASSERT_EQ(slotList.size(), 4);
  const QJsonObject s1 = slotList[1].toObject();
  EXPECT_EQ(s1.value("levels").toArray().size(), 16);
  EXPECT_EQ(s1.value("peaks").toArray()[0].toDouble(), 140.5);
  // The band saved in bOctaves[1] is dumped under the key "3", so octave arrays are keyed by their
  // fraction code and not by their index. Element 3 of the band is its fourth TOctaveItem value,
  // 5.5.
  EXPECT_EQ(s1.value("octaves").toObject().value("3").toArray()[0].toArray()[3].toDouble(), 5.5);
  EXPECT_EQ(s1.value("power").toArray()[2].toObject().value("Volt").toDouble(), 14.25);
  // Slot 0 has no bank, yet it is still listed, with empty levels.
  EXPECT_TRUE(slotList[0].toObject().value("levels").toArray().isEmpty());

  TDelayBankSet d;
  d.bank1[2] = {1.5f, 2.0f};
  const QString delayPath = dir.filePath("d.bank");
  ASSERT_TRUE(writeFile(delayPath, BuildDelayBankFile(d)));
  const auto rd = runProcess(binPath("varnaby-cli"), {"bank", "dump", delayPath});
  ASSERT_EQ(rd.exitCode, 0);
  // The whole output is compared: compact JSON, all four slots present even when empty, and 2.0f
  // printed as 2.
  EXPECT_EQ(rd.out.trimmed(),
            "{\"kind\":\"delay\",\"mode\":12,\"slots\":[{\"slot\":0,\"delay1\":[],\"delay2\":[]},"
            "{\"slot\":1,\"delay1\":[],\"delay2\":[]},{\"slot\":2,\"delay1\":[1.5,2],\"delay2\":[]},"
            "{\"slot\":3,\"delay1\":[],\"delay2\":[]}]}");
}

TEST(BankCli, ExportWritesTheCsvWithTheUsersSeparator) {
  QTemporaryDir dir;
  const QString out = dir.filePath("spl.csv");
  // The German locale in the child's environment makes the CSV use a comma as the decimal
  // separator, while fields stay separated by semicolons.
  const auto r = runProcess(binPath("varnaby-cli"), {"bank", "export", spectrumFile(dir), "--csv", out},
                            {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"});
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  const QByteArray csv = readFile(out);
  // Slot 0 has no bank and still gets a header with count 0. Slot 1's power records add the five
  // power columns, and they set PowEdIzm, whereas the library test's value-initialised records
  // give "P, VA".
  EXPECT_TRUE(csv.startsWith("BANK-linear;0;0\r\nBANK-linear(Peak);1;12\r\n"
                             "Freq, Hz; Spl, dB;U, V;I, A;P, W;R, Ohm; Kpd, dB%\r\n"
                             "10,00;140,50;14,25;0,00;0,00;0,00;0,00\r\n"))
      << csv.left(200).constData();
  // Slots 2 and 3 have neither bank nor power, so each is only a header line, ending in CRLF like
  // every line.
  EXPECT_TRUE(csv.endsWith("BANK-linear;2;0\r\nBANK-linear;3;0\r\n"));

  TDelayBankSet d;
  d.bank1[0] = std::vector<float>(500, 10.0f);
  const QString delayPath = dir.filePath("d.bank");
  ASSERT_TRUE(writeFile(delayPath, BuildDelayBankFile(d)));
  // With the C locale the separator is a dot, and --units m changes the value column: the same
  // delay value of 10 reads 0,31 in the library test's millisecond export and 0.10 here.
  const auto rd = runProcess(binPath("varnaby-cli"),
                             {"bank", "export", delayPath, "--csv", out, "--units", "m"}, {"LC_ALL=C", "LANG=C"});
  ASSERT_EQ(rd.exitCode, 0) << rd.err.constData();
  EXPECT_TRUE(readFile(out).startsWith("BANK-delay;0;500\r\n16.38;0.10\r\n49.15;0.10\r\n"));
}

// Exit code 1 marks a file that cannot be read and 2 a bad command line. Every failure writes
// exactly one line to stderr and nothing to stdout.
TEST(BankCli, BadFilesAndArgumentsFailWithOneLine) {
  QTemporaryDir dir;
  const QString good = spectrumFile(dir);
  const QString damaged = dir.filePath("damaged.bank");
  // The first 40 bytes keep the header but cut the directory short, so the file is refused.
  ASSERT_TRUE(writeFile(damaged, readFile(good).left(40)));
  const QString out = dir.filePath("x.csv");
  // The CSV target already holds "old", so the final check can tell whether any refused export
  // touched it.
  ASSERT_TRUE(writeFile(out, "old"));
  struct Case {
    QStringList args;
    int code;
  } cases[] = {
      {{"bank", "dump", damaged}, 1},
      {{"bank", "dump", dir.filePath("missing.bank")}, 1},
      {{"bank", "export", damaged, "--csv", out}, 1},
      {{"bank", "export", good}, 2},
      {{"bank", "export", good, "--csv", out, "--octave", "5"}, 2},
      {{"bank", "export", good, "--csv", out, "--units", "feet"}, 2},
      {{"bank", "dump"}, 2},
      {{"bank", "frobnicate", good}, 2},
      {{"bank", "dump", good, "--bogus"}, 2},
  };
  for (const Case& c : cases) {
    const auto r = runProcess(binPath("varnaby-cli"), c.args);
    EXPECT_EQ(r.exitCode, c.code) << c.args.join(' ').toStdString();
    EXPECT_EQ(r.err.count('\n'), 1) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
  EXPECT_EQ(readFile(out), "old");  // a refused export leaves the old file alone
}
