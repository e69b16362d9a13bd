#include "devices/mccdevices.h"
#include "devices/scan_steps.h"

#include "core/inifile.h"
#include "fakedaq.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QLibrary>

#include <string>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// The control side of the fake library, from the same loaded copy the
// station uses.
struct FakeDaq {
  QLibrary lib{QStringLiteral(FAKEDAQ_PATH)};
  decltype(&FakeDaqScript) script = nullptr;
  decltype(&FakeDaqAdvance) advance = nullptr;
  decltype(&FakeDaqGetInfo) getInfo = nullptr;
  FakeDaq() {
    EXPECT_TRUE(lib.load()) << lib.errorString().toStdString();
    script = reinterpret_cast<decltype(script)>(lib.resolve("FakeDaqScript"));
    advance = reinterpret_cast<decltype(advance)>(lib.resolve("FakeDaqAdvance"));
    getInfo = reinterpret_cast<decltype(getInfo)>(lib.resolve("FakeDaqGetInfo"));
    EXPECT_TRUE(script && advance && getInfo);
    if (script) script("");  // every test starts from a clean library
  }
  FakeDaqInfo info() const {
    FakeDaqInfo i{};
    getInfo(&i);
    return i;
  }
};

const char* kTwoBoards =
    "board 0 122 USB-1208LS\n"
    "board 1 99 PCI-OTHER\n"  // a type that is not taken
    "board 2 45 USB-1208LS\n"
    "board 3 122 BROKEN\n"
    "type-error 3\n"
    "board 4 122 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\n";  // longer than the name buffer

// Drains the transfer buffer.
std::vector<uint16_t> take(TMCCDevices& m) {
  std::vector<uint16_t> v;
  while (m.DataCount() > 0) v.push_back(m.GetData());
  return v;
}

// The samples the fake board took as numbers first .. first+n-1.
std::vector<uint16_t> run(int64_t first, int n) {
  std::vector<uint16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<uint16_t>((first + i) & 0xFFFF));
  return v;
}

}  // namespace

TEST(MccLibrary, LibraryPathIsJoinedAsAPath) {
  const QString lib = QString::fromLatin1(kMccLibraryFileName);
  QTemporaryDir tmp;
  const QString folder = tmp.path();
  struct Case {
    QString setting;
    QString file;  // empty: refused
  };
  const Case cases[] = {
      {QString(), QString()},
      {QStringLiteral("   "), QString()},
      {QStringLiteral("relative/dir"), QString()},
      {QStringLiteral("libcbw.so"), QString()},
      {folder, folder + QLatin1Char('/') + lib},  // no trailing separator: not "…/<folder>libcbw.so"
      {folder + QLatin1Char('/'), folder + QLatin1Char('/') + lib},
      {QStringLiteral("/opt/mcc/custom.so"), QStringLiteral("/opt/mcc/custom.so")},
  };
  for (const Case& c : cases) EXPECT_EQ(MccLibraryFileFromSetting(c.setting), c.file) << c.setting.toStdString();
}

TEST(MccLibrary, ScanStepsFollowTheSetting) {
  FakeDaq fake;
  fake.script(kTwoBoards);
  TempStation station;
  LogCapture log;

  // No setting: no DAQ entry, nothing said.
  ReleaseMCCDevices();
  EXPECT_FALSE(devices::DaqLibraryLoaded());
  EXPECT_TRUE(devices::DaqRescanBoards().empty());

  // The folder form: the library's file name is joined to it.
  QTemporaryDir dir;
  ASSERT_TRUE(QFile::link(QStringLiteral(FAKEDAQ_PATH), dir.filePath(QString::fromLatin1(kMccLibraryFileName))));
  SettingSave(QString::fromLatin1(kMccSettingsSection), QString::fromLatin1(kMccSettingsKey), dir.path());
  ReleaseMCCDevices();
  ASSERT_TRUE(devices::DaqLibraryLoaded());
  EXPECT_FLOAT_EQ(fake.info().revision, 6.1f);
  const std::vector<devices::DaqBoard> boards = devices::DaqRescanBoards();
  ASSERT_EQ(boards.size(), 3u);
  EXPECT_EQ(boards[0].boardNum, 0);
  EXPECT_EQ(boards[0].name, QStringLiteral("USB-1208LS"));
  EXPECT_EQ(boards[1].boardNum, 2);
  EXPECT_EQ(boards[2].boardNum, 4);
  EXPECT_EQ(boards[2].name, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));  // 26 bytes, cut safely

  // A library that refuses the revision lists nothing; so does a missing file.
  fake.script("revision-error 30\nboard 0 122 USB-1208LS\n");
  ReleaseMCCDevices();
  EXPECT_FALSE(devices::DaqLibraryLoaded());
  EXPECT_TRUE(devices::DaqRescanBoards().empty());
  SettingSave(QString::fromLatin1(kMccSettingsSection), QString::fromLatin1(kMccSettingsKey),
              dir.filePath(QStringLiteral("missing.so")));
  ReleaseMCCDevices();
  EXPECT_FALSE(devices::DaqLibraryLoaded());
  ReleaseMCCDevices();
}

TEST(MccLibrary, BoardCountQuery) {
  FakeDaq fake;
  TMCCDevices m{QStringLiteral(FAKEDAQ_PATH)};
  ASSERT_TRUE(m.Loaded());
  struct Case {
    const char* script;
    std::vector<int> boards;
  };
  const Case cases[] = {
      {"board 0 122 A\nboard 1 122 B\n", {0, 1}},
      {"board 0 122 A\nboard 1 122 B\ncount 0\n", {0}},  // the count itself is looked at
      {"board 0 122 A\ncount-error 5\n", {}},
      {"board 0 122 A\ncount -1\n", {}},
      {"board 7 45 A\ncount 2147483647\n", {7}},  // nonsense count: bounded, still finds the board
  };
  for (const Case& c : cases) {
    fake.script(c.script);
    EXPECT_EQ(m.ReScan(), !c.boards.empty()) << c.script;
    std::vector<int> got;
    for (const TMCCDevInfo& d : m.mccDevList()) got.push_back(d.diNumber);
    EXPECT_EQ(got, c.boards) << c.script;
  }
}

TEST(MccScan, FillsFollowTheRingInPiecesThatFitTheTransferBuffer) {
  FakeDaq fake;
  fake.script("board 1 122 USB-1208LS\n");
  TMCCDevices m{QStringLiteral(FAKEDAQ_PATH)};
  ASSERT_TRUE(m.StartMeasure(512, 2, 1));
  FakeDaqInfo i = fake.info();
  EXPECT_EQ(i.board, 1);
  EXPECT_EQ(i.lowChan, 0);
  EXPECT_EQ(i.highChan, 1);
  EXPECT_EQ(i.count, 1024);  // one second of two channels
  EXPECT_EQ(i.rate, 512);
  EXPECT_EQ(i.gain, 0);
  EXPECT_EQ(i.options, 3);
  m.StopMeasure();
  EXPECT_EQ(fake.info().liveBuffers, 0);

  // One channel at 3000 samples per second: a ring of 3000. Each fill takes
  // everything new, across the end of the ring too (the tail, then from
  // position 0). The clock stands still: the index tells everything here.
  m.SetClockForTest([] { return int64_t(0); });
  ASSERT_TRUE(m.StartMeasure(3000, 1, 1));
  EXPECT_EQ(m.FillBuffer(1), 0);  // nothing taken yet (index negative)
  struct Step {
    int advance;
    int expected;  // FillBuffer's result
  };
  const Step steps[] = {
      {300, 300}, {0, 0},    // same index as last time: 0, transfer left as it was
      {1600, 1600}, {0, 0},  // more than the old 1024-sample transfer, in one fill
      {1500, 1500},          // wrapped: tail 1900..2999, then 0..399
      {0, 0},
  };
  std::vector<uint16_t> got;
  for (const Step& s : steps) {
    fake.advance(s.advance);
    const int n = m.FillBuffer(1);
    EXPECT_EQ(n, s.expected);
    if (n > 0) {
      EXPECT_EQ(m.DataCount(), n);
      const auto piece = take(m);
      got.insert(got.end(), piece.begin(), piece.end());
    }
  }
  EXPECT_EQ(got, run(0, 3400));
  EXPECT_EQ(m.GetData(), 0);  // nothing left: no read past the transfer
  EXPECT_EQ(m.DataCount(), 0);
  EXPECT_EQ(m.OverrunCount(), 0);
  m.StopMeasure();
}

// At 44 100 samples a second on two channels a 50 ms poll finds 4410 new
// samples: every one of them is handed out, poll after poll.
TEST(MccScan, FastScansLoseNoSample) {
  FakeDaq fake;
  fake.script("board 0 122 USB-1208LS\n");
  TMCCDevices m{QStringLiteral(FAKEDAQ_PATH)};
  int64_t us = 0;
  m.SetClockForTest([&] { return us; });
  ASSERT_TRUE(m.StartMeasure(44100, 2, 0));
  std::vector<uint16_t> got;
  for (int poll = 0; poll < 40; ++poll) {
    fake.advance(4410);
    us += 50000;
    EXPECT_EQ(m.FillBuffer(2), 4410) << poll;
    const auto piece = take(m);
    got.insert(got.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(got, run(0, 4410 * 40));
  EXPECT_EQ(m.OverrunCount(), 0);
  m.StopMeasure();
}

TEST(MccScan, AnOverrunIsReportedAndNeverHandedOutAsNewSamples) {
  FakeDaq fake;
  fake.script("board 0 122 USB-1208LS\n");
  TMCCDevices m{QStringLiteral(FAKEDAQ_PATH)};
  LogCapture log;
  // The board's progress and the clock move together: one ring a second.
  int64_t us = 0;
  m.SetClockForTest([&] { return us; });
  int channels = 1;
  auto board = [&](int samples) {
    fake.advance(samples);
    us += int64_t(samples) * 1000000 / (512 * channels);
  };
  struct Case {
    const char* name;
    int channels;
    int before;  // samples read before the stall (odd: the reader waits for channel 1)
    int lapBy;   // samples the board takes beyond a whole ring
    int lost;
  };
  const Case cases[] = {
      {"lapped by ten", 1, 100, 10, 512 + 10},
      {"exactly one lap: index back where it was", 1, 100, 0, 512},
      {"two channels", 2, 100, 6, 1024 + 6},
      {"two channels, the reader between channel 0 and 1", 2, 101, 7, 1024 + 6},
      {"more than two laps", 1, 100, 1100, 512 + 1100},
  };
  for (const Case& c : cases) {
    channels = c.channels;
    ASSERT_TRUE(m.StartMeasure(512, c.channels, 0)) << c.name;
    const int ring = 512 * c.channels;
    board(c.before);
    ASSERT_EQ(m.FillBuffer(c.channels), c.before) << c.name;
    take(m);
    board(ring + c.lapBy);
    EXPECT_EQ(m.FillBuffer(c.channels), -1) << c.name;
    EXPECT_EQ(m.OverrunCount(), 1) << c.name;
    EXPECT_EQ(m.LostSamples(), c.lost) << c.name;
    EXPECT_EQ(m.DataCount(), 0) << c.name;
    // Reading resumes with the newest samples, at the channel the reader
    // expects next (sample k of the board is channel k mod channels).
    board(40);
    const int n = m.FillBuffer(c.channels);
    const auto piece = take(m);
    ASSERT_EQ(int(piece.size()), n) << c.name;
    ASSERT_GE(n, 40) << c.name;
    EXPECT_EQ(piece.back(), uint16_t(c.before + ring + c.lapBy + 39)) << c.name;
    EXPECT_EQ(piece.front() % c.channels, c.before % c.channels) << c.name;
    m.StopMeasure();
  }
  EXPECT_EQ(log.count(QStringLiteral("MCC.FillBuffer overrun")), 5);

  // Whatever the library's CurCount means (a running total, a fixed 0, the
  // ring position), wraps of rings of 512 and 1024 are no overruns.
  for (const char* count : {"", "count-fixed\n", "count-index\n"}) {
    for (int ch : {1, 2}) {
      fake.script((std::string("board 0 122 USB-1208LS\n") + count).c_str());
      channels = ch;
      ASSERT_TRUE(m.StartMeasure(512, ch, 0));
      std::vector<uint16_t> got;
      for (int poll = 0; poll < 60; ++poll) {
        board(ch * 100 + 3);
        EXPECT_GT(m.FillBuffer(ch), 0) << count << ch;
        const auto piece = take(m);
        got.insert(got.end(), piece.begin(), piece.end());
      }
      EXPECT_EQ(got, run(0, 60 * (ch * 100 + 3))) << count << ch;
      EXPECT_EQ(m.OverrunCount(), 0) << count << ch;
      m.StopMeasure();
    }
  }
}

TEST(MccScan, FailuresAndRefusals) {
  FakeDaq fake;
  LogCapture log;
  TMCCDevices m{QStringLiteral(FAKEDAQ_PATH)};
  ASSERT_TRUE(m.Loaded());

  // No scan started: the fill fails instead of writing into nothing.
  EXPECT_EQ(m.FillBuffer(1), -1);

  struct Fill {
    const char* script;
    const char* logged;
  };
  const Fill fills[] = {
      {"status-error 7\n", "MCC.FillBuffer except: cbGetStatus except: 7"},
      {"idle\n", "MCC.FillBuffer except: MCCDevices.cbGetStatus: mccStatus = IDLE"},
  };
  for (const Fill& f : fills) {
    fake.script(f.script);
    ASSERT_TRUE(m.StartMeasure(512, 1, 0));
    fake.advance(10);
    EXPECT_EQ(m.FillBuffer(1), -1) << f.script;
    EXPECT_TRUE(log.contains(QString::fromLatin1(f.logged))) << f.script;
    m.StopMeasure();
  }

  // Refused starts say why and free what they took, and a later stop is harmless.
  const char* refusals[] = {"alloc-fail\n", "ainscan-error 16\n"};
  for (const char* r : refusals) {
    fake.script(r);
    EXPECT_FALSE(m.StartMeasure(512, 1, 0)) << r;
    EXPECT_FALSE(m.LastError().isEmpty()) << r;
    EXPECT_EQ(fake.info().liveBuffers, 0) << r;
    m.StopMeasure();
    EXPECT_EQ(fake.info().liveBuffers, 0) << r;
    EXPECT_EQ(m.FillBuffer(1), -1) << r;
  }
  fake.script("");
  EXPECT_FALSE(m.StartMeasure(0, 1, 0));
  EXPECT_FALSE(m.StartMeasure(512, 0, 0));
  EXPECT_FALSE(m.StartMeasure(1 << 30, 4, 0));  // the ring's size would not fit

  // A refused stop is logged and the ring stays the board's (a running scan
  // must not write into freed memory); no new scan starts over it; the next
  // stop that succeeds frees it.
  fake.script("stop-error 5 2\n");
  ASSERT_TRUE(m.StartMeasure(512, 1, 0));
  EXPECT_EQ(fake.info().liveBuffers, 1);
  m.StopMeasure();
  EXPECT_TRUE(log.contains(QStringLiteral("MCCDevices.cbStopBackground error: 5")));
  EXPECT_EQ(fake.info().liveBuffers, 1);
  EXPECT_FALSE(m.Running());
  EXPECT_EQ(m.FillBuffer(1), -1);
  EXPECT_FALSE(m.StartMeasure(512, 1, 0));  // the stop is tried again and refused again
  EXPECT_TRUE(m.LastError().contains(QStringLiteral("did not stop")));
  EXPECT_EQ(fake.info().liveBuffers, 1);
  m.StopMeasure();
  EXPECT_EQ(fake.info().liveBuffers, 0);

  // A second start without a stop does not leak the first ring.
  fake.script("");
  ASSERT_TRUE(m.StartMeasure(512, 1, 0));
  ASSERT_TRUE(m.StartMeasure(512, 2, 0));
  EXPECT_EQ(fake.info().liveBuffers, 1);
  m.StopMeasure();
  EXPECT_EQ(fake.info().liveBuffers, 0);
}

TEST(MccCli, DaqListNamesTheBoardsAsTheSelectorDoes) {
  TempStation station;
  QTemporaryDir dir;
  struct Case {
    const char* script;
    QStringList captions;
  };
  const Case cases[] = {
      {kTwoBoards, {QStringLiteral("USB-1208LS #1"), QStringLiteral("USB-1208LS #2"), QStringLiteral("USB-1208LS #3")}},
      {"board 0 122 USB-1208LS\nboard 1 45 USB-1208LS\n", {QStringLiteral("USB-1208LS #1"), QStringLiteral("USB-1208LS #2")}},
      {"board 3 122 USB-1208LS\n", {QStringLiteral("USB-1208LS")}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const QString script = dir.filePath(QStringLiteral("script.txt"));
    ASSERT_TRUE(writeFile(script, c.script));
    const ProcResult r = runProcess(binPath(QStringLiteral("varnaby-cli")),
                                    {QStringLiteral("daq"), QStringLiteral("list"), QStringLiteral("--library"),
                                     QStringLiteral(FAKEDAQ_PATH)},
                                    {QStringLiteral("FAKEDAQ_SCRIPT=") + script, QStringLiteral("VARNABY_HOME=") + station.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList captions;
    for (const QByteArray& line : r.out.split('\n')) {
      if (line.isEmpty()) continue;
      const int at = line.indexOf("\"caption\":\"");
      ASSERT_GE(at, 0) << line.toStdString();
      const int from = at + 11;
      captions << QString::fromUtf8(line.mid(from, line.indexOf('"', from) - from));
    }
    EXPECT_EQ(captions, c.captions) << c.script;
  }
  const ProcResult missing = runProcess(binPath(QStringLiteral("varnaby-cli")),
                                        {QStringLiteral("daq"), QStringLiteral("list"), QStringLiteral("--library"),
                                         dir.filePath(QStringLiteral("nothing-here"))},
                                        {QStringLiteral("VARNABY_HOME=") + station.path()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.contains("could not be used")) << missing.err.toStdString();
}
