// The catalogue's rules over records made by hand: recognising meters, the
// name mappings, the selector's captions, choosing a device, devsettings.ini
// and the reaction to device-change notices.

#include "core/events.h"
#include "core/startup.h"
#include "core/stationconfig.h"
#include "devices/btscan.h"
#include "devices/catalogue.h"
#include "devices/devicechange.h"
#include "devices/deviceinput.h"
#include "devices/known_devices.h"
#include "devices/systemversion.h"
#include "devices/ui/warnconfigchanged.h"
#include "platform/hotplug.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace devices;
using testing_support::LogCapture;
using testing_support::TempStation;

namespace {

// Each test starts from a blank catalogue. The records, the version key, the pending flag, the
// hooks and the minimal-level choices are global, so both SetUp and TearDown clear them.
class Catalogue : public ::testing::Test {
 protected:
  // An empty version key selects the rule where IsKnownDevice goes by the hardware identifier. The
  // empty choice list and empty text leave the minimal-level list blank until a pick fills it.
  void SetUp() override {
    ReleaseAllDevices();
    SetWindowsVersionKey(QString());
    SetDeviceChangePending(false);
    SetDeviceChangeHooks({});
    DeviceInput::instance().setMinimalLevelChoices({}, QString());
  }
  void TearDown() override {
    ReleaseAllDevices();
    SetDeviceChangeHooks({});
    SetDeviceChangePending(false);
  }
  // Builds a record with the model in its first two mode slots and appends it to RecDevList, which
  // owns it. The returned raw pointer stays valid until ReleaseAllDevices clears the list, so
  // tests set further fields through it before FillDeviceSelector.
  static TRecDev* add(TDevMode model, const QString& name = QString(), TUSBVersion g = uv1) {
    auto r = std::make_unique<TRecDev>();
    r->aMode[0] = r->aMode[1] = model;
    r->USBVersion = g;
    r->fullName = name;
    // A Tamsel unit gets its model in all four mode slots, not just the first two.
    if (model == dmTAMSEL) r->aMode = {dmTAMSEL, dmTAMSEL, dmTAMSEL, dmTAMSEL};
    TRecDev* p = r.get();
    RecDevList().push_back(std::move(r));
    return p;
  }
  TempStation station;
};

TEST_F(Catalogue, KnownUsbDevicesMatchFragmentsInEitherCase) {
  struct Case {
    const char* text;
    GenerationSet set;
    int row;
  };
  const Case cases[] = {
      {"USB\\VID_08BB&PID_2906&MI_00\\7&1", MeterGenerations(), 0},
      {"\\\\?\\usb#vid_08bb&pid_29c0#5&2", GenerationSet{}, 3},
      {"USB\\VID_08BB&PID_2900", MeterGenerations(), 5},
      {"USB\\VID_0483&PID_5740", MeterGenerations(), -1},  // the Tamsel interface is no meter
      {"USB\\VID_0483&PID_5740", GenerationSet{}, 6},
      {"USB\\VID_08BB&PID_29C6", GenerationSet{uv1}, -1},
      {"", GenerationSet{}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(IsKnownHardwareId(c.text, c.set), c.row) << c.text;
  // Names match as fragments regardless of case. The microphone name finds row 2, while "USB Audio
  // CODEC" without its trailing blank finds nothing.
  EXPECT_EQ(IsKnownName("Microphone (USB AUDIO  CODEC)", MeterGenerations()), 2);
  EXPECT_EQ(IsKnownName("USB Audio CODEC", MeterGenerations()), -1);  // the blank at the end counts
  EXPECT_EQ(UsbVersionOfHardwareId("USB\\VID_08BB&PID_29B0"), uv3);
  EXPECT_EQ(UsbVersionOfHardwareId("USB\\VID_0483&PID_5740"), uvTamsel);
  // An unknown identifier falls back to uv1 rather than failing.
  EXPECT_EQ(UsbVersionOfHardwareId("USB\\VID_1234&PID_5678"), uv1);
  // Current systems look at the hardware identifier, older ones at the name.
  EXPECT_TRUE(IsKnownDevice("Anything", "USB\\VID_14ED&PID_29B6"));
  // With the empty version key only the identifier counts, so a known name with no identifier is
  // rejected. The "WINXP" key flips this to the name rule, under which a known identifier with an
  // unknown name no longer matches.
  EXPECT_FALSE(IsKnownDevice("USB Audio CODEC ", ""));
  SetWindowsVersionKey("WINXP");
  EXPECT_TRUE(IsKnownDevice("USB Audio CODEC ", ""));
  EXPECT_FALSE(IsKnownDevice("Anything", "USB\\VID_14ED&PID_29B6"));
}

// The two mappings differ on unknown text: DevModeByName falls back to dmORMA_U1, while
// DevModeOfCaptionText answers dmNONE. A Tamsel unit's ShowName, here "Lane 2", is recognised by
// both, even with blanks and a serial number after it.
TEST_F(Catalogue, ModelOfADisplayNameOrCaption) {
  TRecDev* unit = add(dmTAMSEL);
  unit->ShowName = "Lane 2";
  struct Case {
    const char* text;
    TDevMode byName, ofCaption;
  };
  const Case cases[] = {
      {"Orma U1 (Pro) #2", dmORMA_U1_PRO, dmORMA_U1_PRO},
      {"orma u3 (pro)", dmORMA_U3, dmORMA_U3},
      {"##Orma U2 (Pro)#1", dmORMA_U2, dmNONE},  // leading separators are skipped only by the name mapping
      {"ORMA W1 #1", dmORMA_W1, dmORMA_W1},
      {"USB-1208LS #3", dmTERM_LAB, dmTERM_LAB},
      {"Tamsel", dmTAMSEL, dmTAMSEL},
      {"Lane 2    S/N:A17", dmTAMSEL, dmTAMSEL},
      {"Orma U1 (Pro) V2", dmORMA_U1_PRO, dmNONE},  // "V" cuts a name, not a caption
      {"\"Odd#Name\" #1", dmORMA_U1, dmNONE},
      {"Something else", dmORMA_U1, dmNONE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DevModeByName(c.text), c.byName) << c.text;
    EXPECT_EQ(DevModeOfCaptionText(c.text), c.ofCaption) << c.text;
  }
}

// Each USB meter record of a meter generation yields four entries, one per meter model, numbered
// because two such meters exist. Single boards stay unnumbered, while the two L1 displays are
// numbered.
TEST_F(Catalogue, SelectorCaptionsPerKind) {
  add(dmORMA_U1, "a", uv1);
  add(dmORMA_U1, "b", uv3);
  add(dmORMA_U1, "tamsel usb", uvTamsel);  // counted, but no entries
  add(dmTERM_LAB);
  add(dmORMA_L1);
  add(dmORMA_L1);
  add(dmORMA_W1);
  TRecDev* unit = add(dmTAMSEL);
  unit->ShowName = "Lane#2";
  unit->NumSer = "A17";
  FillDeviceSelector();
  EXPECT_EQ(DeviceInput::instance().captions(),
            (QStringList{"Orma U1 #1", "Orma U1 (Pro) #1", "Orma U2 (Pro) #1", "Orma U3 (Pro) #1", "Orma U1 #2",
                         "Orma U1 (Pro) #2", "Orma U2 (Pro) #2", "Orma U3 (Pro) #2", "USB-1208LS", "ORMA L1 #1",
                         "ORMA L1 #2", "ORMA W1", "Lane"}));  // a Tamsel entry is cut at its first "#"
  // Entries 4 to 7 belong to the second meter in list order, record "b", so entry 6 is its third
  // model.
  EXPECT_EQ(DeviceInput::instance().entries()[6].rec, RecDevList()[1].get());
  EXPECT_EQ(DeviceInput::instance().entries()[6].model, dmORMA_U2);
}

// Entries here are 0 to 3 for meter "a", 4 to 7 for meter "b", 8 for the board and 9 for the
// Tamsel unit. Each pick sets the current model and decides which reference fields show and which
// minimal-level list applies. It also writes the chosen model back into the record's first mode
// slot.
TEST_F(Catalogue, ChoosingAnEntry) {
  TRecDev* first = add(dmORMA_U1, "a");
  TRecDev* second = add(dmORMA_U1, "b");
  second->Index = 1;
  add(dmTERM_LAB);
  TRecDev* unit = add(dmTAMSEL);
  unit->ShowName = "Orma U3 (Pro)";  // a unit's own name must not make it a USB meter
  // This port number is what the battery request carries once the unit is picked.
  unit->portNum = 7;
  FillDeviceSelector();
  DeviceInput& in = DeviceInput::instance();
  StatusBarFeed& bar = StatusBarFeed::instance();
  QSignalSpy battery(&bar, &StatusBarFeed::tamselBatteryRequested);
  QSignalSpy chosen(&in, &DeviceInput::deviceChosen);
  struct Case {
    int index;
    int devMode;
    bool ref0, ref1;
    const char* firstLevel;
  };
  const Case cases[] = {
      {6, dmORMA_U2, false, false, "70"}, {3, dmORMA_U3, true, false, "70"}, {1, dmORMA_U1_PRO, false, false, "120"},
      {8, dmTERM_LAB, true, true, "120"}, {9, dmTAMSEL, false, false, "70"},
  };
  for (const Case& c : cases) {
    in.pick(c.index);
    EXPECT_EQ(GetDevMode(), c.devMode) << c.index;
    EXPECT_EQ(in.referenceVisible(0), c.ref0) << c.index;
    EXPECT_EQ(in.referenceVisible(1), c.ref1) << c.index;
    EXPECT_EQ(in.minimalLevelChoices().value(0), QString::fromLatin1(c.firstLevel)) << c.index;
    // The status bar's channel text mirrors the caption of the picked entry.
    EXPECT_EQ(bar.channelsText(), in.captions()[c.index]);
  }
  // One deviceChosen signal per pick in the table.
  EXPECT_EQ(chosen.count(), 5);
  EXPECT_EQ(second->aMode[0], dmORMA_U2);
  // Meter "a" was picked first as entry 3 and later as entry 1; the later pick wins its slot.
  EXPECT_EQ(first->aMode[0], dmORMA_U1_PRO);
  EXPECT_EQ(unit->aMode[0], dmTAMSEL);
  // The Tamsel unit shows its battery gauge and asks for the battery.
  EXPECT_EQ(bar.batteryGaugeWidth(), 100);
  EXPECT_EQ(bar.batteryGaugePosition(), 50);
  // Exactly one battery request came from the single Tamsel pick.
  ASSERT_EQ(battery.count(), 1);
  EXPECT_EQ(battery.at(0).at(0).toInt(), 7);
  EXPECT_TRUE(in.tamselGroupsVisible());
  // The minimal level keeps its text when the new choices have it.
  in.pick(8);
  in.setMinimalLevelText("130");
  in.pick(2);
  EXPECT_EQ(in.minimalLevelText(), "70");
  in.pick(0);
  EXPECT_EQ(in.minimalLevelText(), "120");
  in.setMinimalLevelText("none");
  in.pick(4);
  EXPECT_EQ(in.minimalLevelText(), "none");
  // Leaving the Tamsel unit hides its battery gauge and groups again.
  EXPECT_EQ(bar.batteryGaugeWidth(), 0);
  EXPECT_FALSE(in.tamselGroupsVisible());
  // Entry 4 is meter "b", so its Index and record become current.
  EXPECT_EQ(GetDevIndex(), 1);
  EXPECT_EQ(GetRecDev(), second);
  // Clearing the selection sets the mode to 255, the index to -1 and the current record to none.
  in.setItemIndex(-1);
  EXPECT_EQ(GetDevMode(), 255);
  EXPECT_EQ(GetDevIndex(), -1);
  EXPECT_EQ(GetRecDev(), nullptr);
}

// The file is checked as exact text. [ModeOfDevices] holds one model per record in list order,
// followed by one section per pass, record and mode slot. [conf] then holds the selected entry,
// both reference values and the minimal level.
TEST_F(Catalogue, SettingsFileAsWrittenAndReadBack) {
  add(dmORMA_U1, "a");
  TRecDev* daq = add(dmTERM_LAB);
  TRecDev* lcd = add(dmORMA_L1);
  daq->channelIndex0[2] = 5;
  daq->calFile0[2] = "board.cal";
  lcd->channelIndex1[3] = -4;
  lcd->calFile1[0] = "x y.cal";
  FillDeviceSelector();
  DeviceInput& in = DeviceInput::instance();
  in.pick(1);  // "Orma U1 (Pro)"
  in.setReferenceText(0, "12,5");
  in.setReferenceText(1, "junk");
  in.setMinimalLevelText("130");
  SaveDevSettings();
  QString expected = "[ModeOfDevices]\ndevice0=1\ndevice1=6\ndevice2=4\n";
  // Pass 0 writes channelIndex0 and calFile0, and pass 1 writes channelIndex1 and calFile1. 2
  // passes × 3 records × 4 slots give 24 sections, and only slots 0 to 3 are written, which is why
  // slot 7 later reads back as 0.
  for (int pass = 0; pass < 2; ++pass)
    for (int d = 0; d < 3; ++d)
      for (int i = 0; i < 4; ++i) {
        const TRecDev& r = *RecDevList()[d];
        const auto& index = pass == 0 ? r.channelIndex0 : r.channelIndex1;
        const auto& files = pass == 0 ? r.calFile0 : r.calFile1;
        expected += QStringLiteral("\n[channelNum.%1.devNum.%2.devMode.%3]\nchannelIndex.%3=%4\ncalFilename.%3=%5\n")
                        .arg(pass)
                        .arg(d)
                        .arg(i)
                        .arg(index[i])
                        .arg(files[i]);
      }
  // deviceNum is the picked entry; "12,5" is stored with a decimal point and "junk" as 0.
  expected += "\n[conf]\ndeviceNum=1\nrtalg.0=12.5\nrtalg.1=0\nMinLevelValue=130\n";
  EXPECT_EQ(QString::fromUtf8(testing_support::readFile(DevSettingsPath())), expected);

  // Reading it back after the state changed.
  daq->channelIndex0[2] = 0;
  daq->calFile0[2].clear();
  lcd->calFile1[0].clear();
  daq->channelIndex0[7] = 9;  // never written: comes back as 0
  in.pick(5);
  in.setReferenceText(0, "1");
  LogCapture log;
  // The changed selection, fields and reference are all overwritten from the file.
  LoadDevSettings();
  EXPECT_EQ(in.itemIndex(), 1);
  EXPECT_EQ(daq->channelIndex0[2], 5);
  EXPECT_EQ(daq->calFile0[2], "board.cal");
  EXPECT_EQ(daq->channelIndex0[7], 0);
  EXPECT_EQ(lcd->channelIndex1[3], -4);
  EXPECT_EQ(lcd->calFile1[0], "x y.cal");
  EXPECT_EQ(in.referenceText(0), "12.5");
  EXPECT_EQ(in.referenceText(1), "0");
  EXPECT_EQ(in.minimalLevelText(), "130");
  // The restored selection is logged under the combo's name.
  EXPECT_TRUE(log.contains("cbbDevice0.ItemIndex=1"));

  // A stored entry beyond the list leaves no selection and restores nothing else.
  testing_support::writeFile(DevSettingsPath(), "[conf]\ndeviceNum=7\nrtalg.0=99\nMinLevelValue=none\n");
  in.setReferenceText(0, "3");
  LoadDevSettings();
  EXPECT_EQ(in.itemIndex(), -1);
  EXPECT_EQ(in.referenceText(0), "3");
  EXPECT_EQ(in.minimalLevelText(), "130");
  EXPECT_EQ(daq->channelIndex0[2], 0);  // a missing file or key reads as the default
  // Nothing to save without devices: the file stays as it is.
  ReleaseAllDevices();
  SaveDevSettings();
  EXPECT_TRUE(testing_support::readFile(DevSettingsPath()).startsWith("[conf]\ndeviceNum=7"));
}

// The lambda returns "ok" or the first failure. After a good first save the disk is filled and a
// 5000-character minimal level makes the new content larger. The failed save must report and log
// the no-space error and leave the earlier file byte for byte.
TEST_F(Catalogue, SettingsFileOnAFullDiskIsKept) {
  add(dmORMA_U1, "a");
  FillDeviceSelector();
  DeviceInput::instance().pick(0);
  EXPECT_FULL_DISK_OK(testing_support::RunOnFullDisk(station.path(), [&]() -> std::string {
    QString error;
    if (!SaveDevSettings(&error)) return "first save: " + error.toStdString();
    const QByteArray before = testing_support::readFile(DevSettingsPath());
    testing_support::FillDisk(station.path());
    DeviceInput::instance().setMinimalLevelText(QString(5000, '1'));
    LogCapture log;
    if (SaveDevSettings(&error)) return "reported success";
    if (!error.endsWith(": No space left on device")) return "reason: " + error.toStdString();
    if (testing_support::readFile(DevSettingsPath()) != before) return "old file changed";
    if (!log.contains("No space left on device")) return "not logged";
    return "ok";
  }));
}

// While the Bluetooth step of a scan waits (user input still handled),
// saving is refused, and a device notice that arrives is not wiped by the
// scan's end: it stays pending and a second scan follows.
TEST_F(Catalogue, ScanRefusesSavingAndKeepsANoticeThatArrivesMeanwhile) {
  // These switches and the config are global, so the test restores the switches at the end.
  Switches().scanBluetooth = true;
  Switches().bNoMCCmode = true;
  Config().tamsel.wifi = false;  // no unit looked for on the network
  int scans = 0;
  bool savedDuringScan = true;
  QString why;
  // The first member runs during the Bluetooth step and reports no radios. On the first call it
  // tries to save and raises the pending flag, as a hot-plug notice would.
  SetBluetoothBackend({[&](QString*) {
                         if (++scans == 1) {
                           savedDuringScan = SaveDevSettings(&why);
                           SetDeviceChangePending(true);  // a hot-plug notice meanwhile
                         }
                         return std::vector<bluez::Radio>{};
                       },
                       nullptr, nullptr});
  EXPECT_FALSE(DeviceScanRunning());
  // UpdateDevList returns with the flag still pending and without a settings file, because the
  // save was refused.
  UpdateDevList(0);
  EXPECT_FALSE(savedDuringScan);
  EXPECT_TRUE(why.contains("scan is still running")) << why.toStdString();
  EXPECT_FALSE(QFile::exists(DevSettingsPath()));
  EXPECT_TRUE(DeviceChangePending());
  // The second scan runs later from the event loop, so events are pumped for up to 10 s; once it
  // has run the flag is clear.
  QElapsedTimer t;
  t.start();
  while (scans < 2 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(scans, 2);
  EXPECT_FALSE(DeviceChangePending());
  // The backend and startup switches outlive the test, so they are reset here.
  SetBluetoothBackend({});
  Switches() = StartupSwitches();
}

// The device-change notice cannot be closed with Esc while OK is disabled.
TEST_F(Catalogue, NoticeIgnoresEscUntilOkIsEnabled) {
  // With false, no count-down starts and OK stays disabled; finish enables it, and Esc then closes
  // the window.
  ui::TfmWarnConfigChanged notice;
  notice.showNotice("changed", 20, false);
  QTest::keyClick(&notice, Qt::Key_Escape);
  EXPECT_TRUE(notice.isVisible());
  notice.finish("changed");
  QTest::keyClick(&notice, Qt::Key_Escape);
  EXPECT_FALSE(notice.isVisible());
}

// Setting the flag: a port arrival, an interface removal in another class, an audio endpoint
// arrival, and a USB arrival with a known meter or Tamsel identifier. Leaving it clear: an unknown
// USB identifier, event 0x0007 and device type 2. Each accepted notice runs both hooks once, and
// every notice is logged with its event in decimal and as four hex digits.
TEST_F(Catalogue, DeviceChangeNotices) {
  using namespace platform;
  struct Case {
    uint32_t event, type;
    const char* guid;
    const char* name;
    bool pending;
  };
  const Case cases[] = {
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, "", "/dev/ttyUSB0", true},
      {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, "{4d36e978-e325-11ce-bfc1-08002be10318}", "x", true},
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, kAudioEndpointInterfaceClass, "", true},
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, kUsbDeviceInterfaceClass, "\\\\?\\usb#vid_08bb&pid_2906#1", true},
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, kUsbDeviceInterfaceClass, "\\\\?\\usb#vid_0483&pid_5740#1", true},
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, kUsbDeviceInterfaceClass, "\\\\?\\usb#vid_046d&pid_c52b#1", false},
      {0x0007, DBT_DEVTYP_PORT, "", "/dev/ttyUSB0", false},
      {DBT_DEVICEARRIVAL, 2, "", "vid_08bb&pid_2906", false},
  };
  int stops = 0, notices = 0;
  // The first hook counts stops and the second counts notices; TearDown removes both.
  SetDeviceChangeHooks({[&] { ++stops; }, [&] { ++notices; }});
  QSignalSpy changed(&StationEvents::instance(), &StationEvents::devicesChanged);
  for (const Case& c : cases) {
    SetDeviceChangePending(false);
    stops = notices = 0;
    LogCapture log;
    OnDevChange({c.event, c.type, QString::fromLatin1(c.guid), QString::fromLatin1(c.name)});
    EXPECT_EQ(DeviceChangePending(), c.pending) << c.name;
    EXPECT_EQ(stops, c.pending ? 1 : 0) << c.name;
    EXPECT_EQ(notices, c.pending ? 1 : 0) << c.name;
    EXPECT_TRUE(log.contains(QStringLiteral("event=%1 (0x%2)").arg(c.event).arg(c.event, 4, 16, QLatin1Char('0'))));
  }
  // devicesChanged fires once per accepted notice, five of the eight cases.
  EXPECT_EQ(changed.count(), 5);
}

// MessageFromUdev turns a udev record into the notice form OnDevChange takes. A usb_device product
// "8bb/2906/100" becomes an upper-case, zero-padded VID_08BB&PID_2906 in a Windows-style path that
// carries the kernel name. A tty removal keeps its node as name, and a sound card maps to the
// audio endpoint class.
TEST(Udev, KernelEventsBecomeNotices) {
  using namespace platform;
  const auto usb = MessageFromUdev({"add", "usb", "usb_device", "1-2", "/dev/bus/usb/001/005", "8bb/2906/100"});
  ASSERT_TRUE(usb);
  EXPECT_EQ(usb->event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(usb->devType, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_TRUE(usb->name.startsWith("\\\\?\\USB#VID_08BB&PID_2906#1-2#"));
  const auto tty = MessageFromUdev({"remove", "tty", "", "ttyACM0", "/dev/ttyACM0", ""});
  ASSERT_TRUE(tty);
  EXPECT_EQ(tty->event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(tty->devType, DBT_DEVTYP_PORT);
  EXPECT_EQ(tty->name, "/dev/ttyACM0");
  const auto card = MessageFromUdev({"add", "sound", "", "card2", "", ""});
  ASSERT_TRUE(card);
  EXPECT_EQ(card->classGuid, kAudioEndpointInterfaceClass);
  // A "change" action, a ttyS node, a PCM node and a usb_interface produce no notice.
  EXPECT_FALSE(MessageFromUdev({"change", "usb", "usb_device", "1-2", "", "8bb/2906/100"}));
  EXPECT_FALSE(MessageFromUdev({"add", "tty", "", "ttyS0", "/dev/ttyS0", ""}));
  EXPECT_FALSE(MessageFromUdev({"add", "sound", "", "pcmC1D0c", "/dev/snd/pcmC1D0c", ""}));
  EXPECT_FALSE(MessageFromUdev({"add", "usb", "usb_interface", "1-2:1.0", "", ""}));
}

}  // namespace
