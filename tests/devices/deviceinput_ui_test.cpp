// The "Device Input" group and the notice window, on the offscreen platform.

#include "devices/catalogue.h"
#include "devices/devicechange.h"
#include "devices/deviceinput.h"
#include "devices/ui/deviceinputgroup.h"
#include "devices/ui/warnconfigchanged.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "uiwait.h"

#include <gtest/gtest.h>

using namespace devices;

namespace {

// The group is built into a shown host so isVisibleTo reflects what the selector decides, and its
// widgets are found by object name. The host is destroyed before the records are released.
class DeviceInputGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseAllDevices();
    host = std::make_unique<QWidget>();
    group = ui::BuildDeviceInputGroup(host.get());
    host->show();
  }
  void TearDown() override {
    host.reset();
    ReleaseAllDevices();
  }
  template <class T>
  T* child(const char* name) {
    return host->findChild<T*>(QString::fromLatin1(name));
  }
  // A record with only its first mode slot set is enough for the selector.
  static void add(TDevMode m) {
    auto r = std::make_unique<TRecDev>();
    r->aMode[0] = m;
    RecDevList().push_back(std::move(r));
  }
  testing_support::TempStation station;
  std::unique_ptr<QWidget> host;
  QGroupBox* group = nullptr;
};

// One meter and the board give 5 entries, none chosen at first.
TEST_F(DeviceInputGroup, WidgetsFollowTheSelectorAndReportEdits) {
  EXPECT_EQ(group->title(), "Device Input");
  auto* cbbDevice = child<QComboBox>("cbbDevice");
  auto* edt0 = child<QLineEdit>("edtRTALG0");
  auto* edt1 = child<QLineEdit>("edtRTALG1");
  auto* cbbMin = child<QComboBox>("cbbMinimalLevel");
  ASSERT_TRUE(cbbDevice && edt0 && edt1 && cbbMin && child<QPushButton>("btnUpdateDevList"));
  EXPECT_EQ(child<QLabel>("lblRTALG1")->text(), "Reference Value, dB (Channel 2)");
  EXPECT_EQ(cbbDevice->placeholderText(), "Select device");
  add(dmORMA_U1);
  add(dmTERM_LAB);
  FillDeviceSelector();
  ASSERT_EQ(cbbDevice->count(), 5);
  EXPECT_EQ(cbbDevice->itemText(4), "USB-1208LS");
  EXPECT_EQ(cbbDevice->currentIndex(), -1);
  // The user picks the board: both reference fields show, the board's levels fill the list.
  cbbDevice->setCurrentIndex(4);
  emit cbbDevice->activated(4);
  EXPECT_EQ(DeviceInput::instance().itemIndex(), 4);
  EXPECT_TRUE(edt0->isVisibleTo(host.get()));
  EXPECT_TRUE(edt1->isVisibleTo(host.get()));
  EXPECT_EQ(cbbMin->count(), 3);
  EXPECT_EQ(cbbMin->currentText(), "120");
  edt1->clear();
  QTest::keyClicks(edt1, "130,5");
  // The model keeps the typed text as entered, comma included.
  EXPECT_EQ(DeviceInput::instance().referenceText(1), "130,5");
  cbbMin->setCurrentIndex(1);
  emit cbbMin->textActivated(cbbMin->currentText());
  EXPECT_EQ(DeviceInput::instance().minimalLevelText(), "130");
  // The Orma U3 entry: only the first field.
  DeviceInput::instance().pick(3);
  EXPECT_EQ(cbbDevice->currentIndex(), 3);
  EXPECT_TRUE(edt0->isVisibleTo(host.get()));
  EXPECT_FALSE(edt1->isVisibleTo(host.get()));
  EXPECT_EQ(cbbMin->currentText(), "70");
  // Settings read into the model show in the fields.
  DeviceInput::instance().setReferenceText(0, "177.8");
  EXPECT_EQ(edt0->text(), "177.8");
}

// WarnConfigChanged returns one shared window. The notice hook opens it with a 5 s count-down only
// while it is hidden, so a second AfterDeviceChange runs the stop hook again without restarting
// the count-down.
TEST(WarnConfigChanged, CountsDownThenOkOpensTheConfiguration) {
  int opened = 0, stopped = 0;
  ui::TfmWarnConfigChanged* w = ui::WarnConfigChanged();
  w->setOkAction([&] { ++opened; });
  SetDeviceChangeHooks({[&] { ++stopped; }, [w] {
                          if (!w->isVisible()) w->showNotice("Hardware configuration has changed!", 5, true);
                        }});
  SetDeviceChangePending(true);
  AfterDeviceChange();
  EXPECT_EQ(stopped, 1);
  ASSERT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Warning");
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(w->okButton()->isEnabled());
  // While disabled, OK shows the seconds left.
  EXPECT_EQ(w->okButton()->text(), "OK [5]");
  ASSERT_TRUE(waitUntil([&] { return w->okButton()->isEnabled(); }));
  EXPECT_EQ(w->okButton()->text(), "OK");
  // Already visible: a second change does not open it again.
  AfterDeviceChange();
  EXPECT_TRUE(w->okButton()->isEnabled());
  EXPECT_EQ(stopped, 2);
  // Clicking OK hides the window and runs the OK action once.
  QTest::mouseClick(w->okButton(), Qt::LeftButton);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(opened, 1);
  // Without a count-down OK waits for finish().
  w->showNotice("Smart Config Started", 30, false);
  QTest::qWait(50);
  EXPECT_FALSE(w->okButton()->isEnabled());
  w->finish("done");
  EXPECT_TRUE(w->okButton()->isEnabled());
  EXPECT_EQ(w->text(), "done");
  w->close();
  // Hooks and the pending flag are global, so they are cleared here.
  SetDeviceChangeHooks({});
  SetDeviceChangePending(false);
}

}  // namespace
