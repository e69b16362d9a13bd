/*
 * Checks IniFile: each write reaches the disk at once, and reads ignore the case of section and
 * key and fall back to their defaults. It also checks that a full disk leaves the old file and
 * reports the system's reason, that Windows-style files are read and changes made by another
 * writer are seen, and that beginUpdate and endUpdate batch writes. StartupSwitches' command-line
 * parsing is checked in the same file.
 */
#include "core/inifile.h"
#include "core/startup.h"
#include "support/testsupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace testing_support;

TEST(IniFile, WritesEachChangeAtOnceAndReadsBack) {
  TempStation st;
  const QString path = st.file("x.ini");
  {
    IniFile ini(path);
    // The padded address is stored verbatim, inner spaces included.
    EXPECT_TRUE(ini.writeString("Settings", "tamsel_ip", "192.168.  1.  1"));
    EXPECT_TRUE(ini.writeInteger("Settings", "WindowState", 2));
    // Booleans are written as 0 or 1. Sections appear in the order they were first written,
    // separated by an empty line.
    EXPECT_TRUE(ini.writeBool("Settings", "tamsel_wifi", false));
    EXPECT_TRUE(ini.writeFloat("conf", "rtalg.0", 177.8));
    EXPECT_TRUE(ini.writeString("Hybrid-2", "Mode", "PWR"));
    // Already on disk, without waiting for the object to go.
    EXPECT_EQ(readFile(path),
              "[Settings]\ntamsel_ip=192.168.  1.  1\nWindowState=2\ntamsel_wifi=0\n\n[conf]\nrtalg.0=177.8\n\n[Hybrid-2]\nMode=PWR\n");
  }
  IniFile ini(path);
  // Section and key are matched without regard to case.
  EXPECT_EQ(ini.readString("SETTINGS", "Tamsel_IP"), "192.168.  1.  1");
  EXPECT_EQ(ini.readInteger("Settings", "WindowState", 0), 2);
  EXPECT_FALSE(ini.readBool("Settings", "tamsel_wifi", true));
  EXPECT_DOUBLE_EQ(ini.readFloat("conf", "rtalg.0", 0), 177.8);
  EXPECT_EQ(ini.readInteger("Settings", "missing", -1), -1);
  EXPECT_EQ(ini.readString("nosection", "k", "def"), "def");
  // Only x.ini remains: no temporary or backup file is left beside it after the writes.
  EXPECT_EQ(QDir(st.path()).entryList(QDir::Files), QStringList{"x.ini"});
}

// settings.ini on a full disk: the write reports the system's reason and the
// old file stays as it was (a plain save used to rename an empty file over it).
TEST(IniFile, FullDiskKeepsTheOldFile) {
  TempStation st;
  // The lambda returns "ok" or the name of the step that failed.
  EXPECT_FULL_DISK_OK(RunOnFullDisk(st.path(), [&]() -> std::string {
    IniFile ini(SettingsIniPath());
    // Fifty keys give the file some content to protect before the disk is filled.
    for (int i = 0; i < 50; ++i)
      if (!ini.writeString("Settings", QStringLiteral("key%1").arg(i), "value")) return "first save failed";
    const QByteArray before = readFile(SettingsIniPath());
    FillDisk(st.path());
    LogCapture log;
    // A 5000-character value cannot fit once the disk is full, so this write must fail.
    if (ini.writeString("Settings", "tamsel_ip", QString(5000, 'x'))) return "reported success";
    if (ini.lastError() != "No space left on device") return "reason: " + ini.lastError().toStdString();
    if (readFile(SettingsIniPath()) != before) return "old file changed";
    // The reason must also reach the log, captured here by LogCapture.
    if (!log.contains("No space left on device")) return "not logged";
    return "ok";
  }));
}

TEST(IniFile, ReadsWindowsFilesAndSeesChangesByOthers) {
  TempStation st;
  const QString path = st.file("w.ini");
  // CRLF endings, spaces around '=', a comma as decimal separator, a ';' comment and a line
  // without '=' must all be tolerated.
  writeFile(path, "\xEF\xBB\xBF[conf]\r\ndeviceNum = 3\r\nrtalg.1=12,5\r\n; note\r\nbad line\r\n");
  IniFile ini(path);
  EXPECT_EQ(ini.readInteger("conf", "deviceNum", -1), 3);
  EXPECT_DOUBLE_EQ(ini.readFloat("conf", "rtalg.1", 0), 12.5);
  IniFile other(path);
  other.writeInteger("conf", "deviceNum", 4);
  // A second IniFile writing the same path is seen by the first on its next read, so reads do not
  // come from a stale copy.
  EXPECT_EQ(ini.readInteger("conf", "deviceNum", -1), 4);
  // Between beginUpdate and endUpdate, writes stay in memory, as a fresh IniFile on the path
  // shows. endUpdate writes them out and reports success.
  ini.beginUpdate();
  ini.writeString("a", "b", "c");
  EXPECT_FALSE(IniFile(path).hasSection("a"));  // batched until endUpdate
  EXPECT_TRUE(ini.endUpdate());
  EXPECT_TRUE(IniFile(path).hasSection("a"));
}

TEST(StartupSwitches, CommandLineRules) {
  struct Case {
    QStringList args;
    bool noMc, rbr, avgMax;
    int speed;
  };
  // Switches match without case, and cps followed by a speed sets the wireless port speed. A bare
  // cps, cps12345, or a list of five arguments keeps 115200.
  const Case cases[] = {
      {{"-nomc", "CPS9600", "x", "averagingmaxpz"}, true, false, true, 9600},
      {{"-NOMC", "a", "b", "c", "d"}, false, false, false, 115200},  // five arguments: all ignored
      {{"cps"}, false, false, false, 115200},
      {{"cps12345"}, false, false, false, 115200},
      {{"-RbrMode", "cps256000"}, false, true, false, 256000},
  };
  for (const Case& c : cases) {
    StartupSwitches s;
    s.parseCommandLine(c.args);
    EXPECT_EQ(s.bNoMCCmode, c.noMc) << c.args.join(' ').toStdString();
    EXPECT_EQ(s.bRBRMode, c.rbr);
    EXPECT_EQ(s.wirelessAveragingMaxP, c.avgMax);
    EXPECT_EQ(s.wirelessPortSpeed, c.speed);
  }
  StartupSwitches s;
  // The size 999 is refused and the earlier 1024 stays.
  s.setBluetoothFFTSize(1024);
  s.setBluetoothFFTSize(999);
  EXPECT_EQ(s.bluetoothFFTSize, 1024);
}
