/*
 * Builds three group boxes on a host widget and keeps them in step with the current Tamsel unit. A
 * TamselGroups object, parented to the host, owns the logic. The LAN fields write straight into
 * Config().tamsel as they change. The sensor, RTA and Wi-Fi fields are filled from the unit by
 * refresh() and are sent back through the Upload and Smart config buttons or stored in the
 * ValueStore. refresh() runs once at construction and again whenever the current unit or the
 * groups' visibility flag changes. The filling_ flag keeps its own edits from being stored as user
 * edits. The object registers two callbacks for the unit code while it lives.
 */
#include "devices/ui/tamselgroups.h"

#include "core/format.h"
#include "core/localisation.h"
#include "core/log.h"
#include "core/stationconfig.h"
#include "core/ui/msgbox.h"
#include "core/valuestore.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "devices/tamselunits.h"
#include "devices/ui/bonjourlistener.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace devices::ui {

namespace {
// A caption label with a name, so that language files can translate it.
QLabel* namedLabel(const char* text, const char* name, QWidget* parent) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}
}  // namespace

namespace {

// Builds the ValueStore key of a bus's RTA reference value; bus 1 has no suffix. For example, bus
// 1 gives "rta-reference-value" and bus 3 gives "rta-reference-value3".
QString RtaKey(int bus) {
  return bus == 1 ? QStringLiteral("rta-reference-value") : QStringLiteral("rta-reference-value%1").arg(bus);
}

// The progress notice of the Wi-Fi set-up: a text, and an OK button that
// stays disabled while the unit works.
class TamselNotice : public QDialog {
 public:
  // OK only accepts, and so hides, the dialog. The set-up handlers disable it while they call the
  // unit and enable it again when they are done.
  explicit TamselNotice(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmWarnConfigChanged"));
    setWindowTitle(QStringLiteral("Warning"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* v = new QVBoxLayout(this);
    text = new QLabel(this);
    text->setObjectName(QStringLiteral("lblText"));
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    v->addWidget(text);
    v->addWidget(ok, 0, Qt::AlignHCenter);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  }
  // The first text shows the dialog. Pumping events lets the new text be drawn before the caller's
  // next blocking unit call.
  void showText(const QString& t) {
    text->setText(t);
    if (!isVisible()) show();
    QApplication::processEvents();
  }
  QLabel* text;
  QPushButton* ok;
};

// Parented to the host as a QObject, so Qt deletes it together with the host. The widget pointers
// below belong to the group boxes, which are themselves children of the host.
class TamselGroups : public QObject {
 public:
  explicit TamselGroups(QWidget* host) : QObject(host), host_(host) {
    // The groups are appended below whatever the host's vertical layout already holds. A new
    // vertical layout is made only when the cast yields null.
    auto* layout = qobject_cast<QVBoxLayout*>(host->layout());
    if (!layout) layout = new QVBoxLayout(host);
    buildLan(layout);
    buildSettings(layout);
    buildWiFi(layout);
    // Both hooks capture `this`, which is why the destructor resets them to nullptr.
    SetTamselRtaReferenceProvider([this] { return visibleRtaTexts(); });
    SetTamselReconnectWarning([this] { MsgWarning(host_, CatalogueText(QStringLiteral("CSTR_SCAN_DEVICE_RECONNECT")), false); });
    connect(&TamselUnitsNotifier::instance(), &TamselUnitsNotifier::currentUnitChanged, this, [this] { refresh(); });
    connect(&DeviceInput::instance(), &DeviceInput::tamselGroupsVisibleChanged, this, [this] { refresh(); });
    // Initial fill. It must come after all three build steps, because refresh() touches
    // gbSettings, gbWiFi and every per-bus array.
    refresh();
  }
  ~TamselGroups() override {
    // Clears the hooks so the unit code can no longer call into a destroyed object.
    SetTamselRtaReferenceProvider(nullptr);
    SetTamselReconnectWarning(nullptr);
  }

 private:
  // --- LAN Config -----------------------------------------------------------
  void buildLan(QVBoxLayout* layout) {
    auto* gb = new QGroupBox(QStringLiteral("LAN Config"), host_);
    gb->setObjectName(QStringLiteral("gbTamsel"));
    auto* g = new QGridLayout(gb);
    chTamselWiFi = new QCheckBox(QStringLiteral("Enabled"), gb);
    chTamselWiFi->setObjectName(QStringLiteral("chTamselWiFi"));
    meTamselIP = new QLineEdit(gb);
    meTamselIP->setObjectName(QStringLiteral("meTamselIP"));
    meTamselIP->setInputMask(QStringLiteral("900.900.900.900;_"));
    meTamselPort = new QLineEdit(gb);
    meTamselPort->setObjectName(QStringLiteral("meTamselPort"));
    meTamselPort->setInputMask(QStringLiteral("90000;_"));
    auto* btnSearch = new QPushButton(QStringLiteral("Search"), gb);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    g->addWidget(chTamselWiFi, 0, 0, 1, 2);
    g->addWidget(namedLabel("IP:", "lblTamselIP", gb), 1, 0);
    g->addWidget(meTamselIP, 1, 1);
    g->addWidget(namedLabel("Port:", "lblTamselPort", gb), 2, 0);
    g->addWidget(meTamselPort, 2, 1);
    g->addWidget(btnSearch, 3, 1, Qt::AlignRight);
    layout->addWidget(gb);

    // The starting values come from the station config. The edit handlers are connected only
    // afterwards, so these setText calls do not write back.
    const TamselLanSettings& lan = Config().tamsel;
    chTamselWiFi->setChecked(lan.wifi);
    meTamselIP->setText(NormaliseIPv4Text(lan.ip));
    meTamselPort->setText(lan.port.trimmed());
    meTamselIP->setEnabled(lan.wifi);
    meTamselPort->setEnabled(lan.wifi);
    // clicked, unlike toggled, fires only on user clicks, so only the user's choice reaches
    // Config().tamsel.wifi.
    connect(chTamselWiFi, &QCheckBox::clicked, this, [this](bool on) {
      meTamselIP->setEnabled(on);
      meTamselPort->setEnabled(on);
      Config().tamsel.wifi = on;
    });
    connect(meTamselIP, &QLineEdit::textChanged, this, [](const QString& t) { Config().tamsel.ip = NormaliseIPv4Text(t); });
    connect(meTamselPort, &QLineEdit::textChanged, this, [](const QString& t) { Config().tamsel.port = t.trimmed(); });
    // When a unit is found, the two setText calls emit textChanged, so the handlers above store
    // the new IP and port in the config as well.
    connect(btnSearch, &QPushButton::clicked, this, [this] {
      QString ip, port;
      if (SearchTamselUnit(host_->window(), &ip, &port)) {
        meTamselIP->setText(ip);
        meTamselPort->setText(port);
      }
    });
  }

  // --- Tamsel Settings ------------------------------------------------------
  void buildSettings(QVBoxLayout* layout) {
    gbSettings = new QGroupBox(QStringLiteral("Tamsel Settings"), host_);
    gbSettings->setObjectName(QStringLiteral("gbTamselSettings"));
    auto* g = new QGridLayout(gbSettings);
    const char* captions[] = {"Device name:", "Serial Num:", "Version:", "WiFi:"};
    const char* names[] = {"lblTamselName", "lblTamselSerial", "lblTamselVersion", "lblTamselWiFi"};
    const char* captionNames[] = {"lblTamselNameCaption", "lblTamselSerialCaption", "lblTamselVersionCaption",
                                  "lblTamselWiFiCaption"};
    // Rows 0 to 3 hold a caption and an info label spanning columns 1 to 3. refresh() fills
    // info[0..3] in this order: name, serial, version, Wi-Fi flag.
    for (int i = 0; i < 4; ++i) {
      g->addWidget(namedLabel(captions[i], captionNames[i], gbSettings), i, 0);
      info[i] = new QLabel(gbSettings);
      info[i]->setObjectName(QString::fromLatin1(names[i]));
      g->addWidget(info[i], i, 1, 1, 3);
    }
    lblRta = new QLabel(QStringLiteral("RTA - Reference value"), gbSettings);
    lblRta->setObjectName(QStringLiteral("lblRTARefValue"));
    g->addWidget(lblRta, 4, 3);
    // Rows 5 to 8 hold one sensor bus each, with the type selector, the divider box and the RTA
    // reference. The selector's index is the unit's sensor type code (0 none, 1 SPL, 2 RTA, 3
    // AC/DC), both when refresh() sets it and when the upload reads it back.
    for (int b = 0; b < 4; ++b) {
      const int row = 5 + b;
      sensorCaption[b] = new QLabel(QStringLiteral("Sensor %1:").arg(b + 1), gbSettings);
      sensorCaption[b]->setObjectName(QStringLiteral("lblTamselSensor%1").arg(b + 1));
      sensor[b] = new QComboBox(gbSettings);
      sensor[b]->setObjectName(QStringLiteral("cbbTamselSensor%1Value").arg(b + 1));
      sensor[b]->addItems({QStringLiteral("none"), QStringLiteral("SPL"), QStringLiteral("RTA"), QStringLiteral("AC/DC")});
      div10[b] = new QCheckBox(QStringLiteral("10 mV/A"), gbSettings);
      div10[b]->setObjectName(QStringLiteral("chbAcdcDivider%1").arg(b + 1));
      div10[b]->setObjectName(QStringLiteral("chkACDCdiv10_%1").arg(b + 1));
      rtaRef[b] = new QComboBox(gbSettings);
      rtaRef[b]->setObjectName(QStringLiteral("cbbRTARefValue%1").arg(b + 1));
      rtaRef[b]->setEditable(true);
      rtaRef[b]->addItem(QStringLiteral("default"));
      g->addWidget(sensorCaption[b], row, 0);
      g->addWidget(sensor[b], row, 1);
      g->addWidget(div10[b], row, 2);
      g->addWidget(rtaRef[b], row, 3);
      const QString rk = RtaKey(b + 1);
      // Every edit is stored under the bus's key at once. The key is captured by value per bus,
      // and while refresh() fills the box filling_ suppresses the write.
      connect(rtaRef[b], &QComboBox::currentTextChanged, this, [this, rk](const QString& t) {
        if (!filling_) ValueStore::instance().putString(rk, t);
      });
    }
    auto* btn = new QPushButton(QStringLiteral("Upload"), gbSettings);
    btn->setObjectName(QStringLiteral("btnTamselUpdate"));
    g->addWidget(btn, 9, 1);
    layout->addWidget(gbSettings);
    connect(btn, &QPushButton::clicked, this, [this] { btnTamselUpdateClick(); });
  }

  // Sends the four sensor types to the current unit, but only when they differ from what the unit
  // reports. With no current unit it does nothing.
  void btnTamselUpdateClick() {
    TTamsel* unit = CurrentTamselUnit();
    if (!unit) return;
    bool allNone = true;
    for (auto* s : sensor) allNone = allNone && s->currentIndex() == 0;
    // The unit is never sent all four buses as none: in that case the first bus is switched to SPL
    // first, and that change is what gets compared and sent.
    if (allNone) sensor[0]->setCurrentIndex(1);
    int v[4];
    bool same = true;
    for (int b = 0; b < 4; ++b) {
      // A selector with no current item (-1) counts as none.
      v[b] = std::max(0, sensor[b]->currentIndex());
      // A bus the unit does not have (3 and 4 of a two-bus unit, reported as
      // -1) matches its hidden "none" selector.
      const int have = unit->Sensor(b + 1);
      // Example: a unit with SensorCount() 2 reports Sensor(3) as -1. Its hidden selector sits at
      // 0, so bus 3 still counts as unchanged.
      same = same && (v[b] == have || (b >= unit->SensorCount() && have < 0 && v[b] == 0));
    }
    // When nothing changed, neither the unit call nor the device-list update runs.
    if (same) return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // SetCfg blocks until the unit answers, so the busy cursor covers the wait.
    const bool ok = unit->SetCfg(v[0], v[1], v[2], v[3]);
    QApplication::restoreOverrideCursor();
    if (ok) {
      // Only a successful change triggers the device-list update; a failure only warns, and the
      // selectors keep the user's choices.
      devices::UpdateDevList(0);
    } else {
      ShowMessage(host_, MsgKind::Warning, CatalogueText(QStringLiteral("CSTR_TAMSEL_SET_CFG_ERROR")),
                  QStringLiteral("QUELMAR"));
    }
  }

  // Uses isHidden, not isVisible, so the result depends only on which boxes refresh() showed, not
  // on whether the page is on screen. The list has one entry per shown RTA box, in bus order.
  QStringList visibleRtaTexts() const {
    QStringList out;
    for (auto* r : rtaRef)
      if (!r->isHidden()) out << r->currentText();
    return out;
  }

  // --- Tamsel WiFi Config ---------------------------------------------------
  void buildWiFi(QVBoxLayout* layout) {
    gbWiFi = new QGroupBox(QStringLiteral("Tamsel WiFi Config"), host_);
    gbWiFi->setObjectName(QStringLiteral("gbTamselWiFi"));
    auto* g = new QGridLayout(gbWiFi);
    // The [&] capture is safe here because the lambda is used only inside this function.
    auto edit = [&](const char* name) {
      auto* e = new QLineEdit(gbWiFi);
      e->setObjectName(QString::fromLatin1(name));
      return e;
    };
    edSSID = edit("edSSID");
    edTamselPasswd = edit("edTamselPasswd");
    edTamselPasswd->setEchoMode(QLineEdit::Password);
    edTamselip = edit("edTamselip");
    edTamselgateway = edit("edTamselgateway");
    edTamselport = edit("edTamselport");
    chkTamselautoIP = new QCheckBox(QStringLiteral("Auto"), gbWiFi);
    chkTamselautoIP->setObjectName(QStringLiteral("chkTamselautoIP"));
    chkTamselautoIP->setChecked(true);
    lblWiFiState = new QLabel(gbWiFi);
    lblWiFiState->setObjectName(QStringLiteral("lblWiFiState"));
    lblWiFiState->setWordWrap(true);
    int r = 0;
    g->addWidget(namedLabel("Network SSID:", "lblSSID", gbWiFi), r, 0);
    g->addWidget(edSSID, r++, 1);
    g->addWidget(namedLabel("Password:", "lblTamselPasswd", gbWiFi), r, 0);
    g->addWidget(edTamselPasswd, r++, 1);
    g->addWidget(chkTamselautoIP, r++, 1);
    g->addWidget(namedLabel("IP:", "lblTamselWiFiIP", gbWiFi), r, 0);
    g->addWidget(edTamselip, r++, 1);
    g->addWidget(namedLabel("Gateway:", "lblTamselGateway", gbWiFi), r, 0);
    g->addWidget(edTamselgateway, r++, 1);
    g->addWidget(namedLabel("Port:", "lblTamselWiFiPort", gbWiFi), r, 0);
    g->addWidget(edTamselport, r++, 1);
    g->addWidget(lblWiFiState, r++, 0, 1, 2);
    auto* up = new QPushButton(QStringLiteral("Upload"), gbWiFi);
    up->setObjectName(QStringLiteral("btnWiFiUpload"));
    auto* smart = new QPushButton(QStringLiteral("Smart config"), gbWiFi);
    smart->setObjectName(QStringLiteral("btnSmartConfig"));
    g->addWidget(up, r, 0);
    g->addWidget(smart, r, 1);
    layout->addWidget(gbWiFi);
    connect(up, &QPushButton::clicked, this, [this] { btnWiFiUploadClick(); });
    connect(smart, &QPushButton::clicked, this, [this] { btnSmartConfigClick(); });
  }

  // Overwrites the user's IP and port fields with the values the unit reports.
  void showWiFiState(TTamsel* unit) {
    edTamselip->setText(unit->DeviceIP());
    edTamselport->setText(unit->DevicePort());
    lblWiFiState->setText(unit->WiFiState());
  }

  // Created on first use on the host's window. The QPointer clears if that window destroys the
  // notice, and a new notice is then made.
  TamselNotice* notice() {
    if (!notice_) notice_ = new TamselNotice(host_->window());
    return notice_;
  }

  // Checks the fields in order and stops at the first empty one with a warning. It then runs up to
  // three blocking unit steps, appending each step's result to one running text in the notice.
  void btnWiFiUploadClick() {
    const QString ssid = edSSID->text().trimmed();
    const QString pass = edTamselPasswd->text().trimmed();
    const QString ip = edTamselip->text().trimmed();
    const QString gw = edTamselgateway->text().trimmed();
    const QString port = edTamselport->text().trimmed();
    auto warn = [this](const char* key) {
      ShowMessage(host_, MsgKind::Warning, CatalogueText(QString::fromLatin1(key)), QStringLiteral("QUELMAR"));
    };
    // `return warn(...)` compiles because warn returns void, so each check warns and leaves in one
    // statement.
    if (ssid.isEmpty()) return warn("CSTR_TAMSEL_EMPTY_SSID");
    if (pass.isEmpty()) return warn("CSTR_TAMSEL_EMPTY_PASSWD");
    // A manual address needs both the IP and the gateway; with Auto checked, both fields may stay
    // empty.
    if (!chkTamselautoIP->isChecked() && (ip.isEmpty() || gw.isEmpty()))
      return warn("CSTR_TAMSEL_EMPTY_ADDRESs_OR_GATEWAY");
    if (port.isEmpty()) return warn("CSTR_TAMSEL_EMPTY_PORT");
    TTamsel* unit = CurrentTamselUnit();
    if (!unit) return;
    TamselNotice* n = notice();
    n->ok->setEnabled(false);
    QString text = QStringLiteral("Try set SSID/Password...");
    n->showText(text);
    // Each step appends " OK" or " Error" plus "\r" and shows the whole text again. Later steps
    // still run after an error.
    text += unit->SetAP(ssid, pass) ? QStringLiteral(" OK\r") : QStringLiteral(" Error\r");
    n->showText(text);
    // Without Auto, this step runs only when the typed IP differs from the unit's current one, and
    // it then sends the typed IP and gateway.
    if (chkTamselautoIP->isChecked() || ip != unit->DeviceIP()) {
      text += QStringLiteral("Try set Address/Gateway...");
      n->showText(text);
      const bool ok = chkTamselautoIP->isChecked()
                          ? unit->SetAddressGateWay(QStringLiteral("0.0.0.0"), QStringLiteral("0.0.0.0"))
                          : unit->SetAddressGateWay(ip, gw);
      text += ok ? QStringLiteral(" OK\r") : QStringLiteral(" Error\r");
      n->showText(text);
    }
    // The port is sent only when it differs from the unit's current port.
    if (port != unit->DevicePort()) {
      text += QStringLiteral("Try set Port...");
      n->showText(text);
      text += unit->SetPort(port) ? QStringLiteral(" OK\r") : QStringLiteral(" Error\r");
      n->showText(text);
    }
    // The address fields and state label are refilled only when InvalidateWifi() returns true. OK
    // is enabled again in either case.
    if (unit->InvalidateWifi()) showWiFiState(unit);
    n->ok->setEnabled(true);
  }

  // Runs the unit's smart config and streams each progress line into the notice. A std::exception
  // thrown anywhere in here is only logged.
  void btnSmartConfigClick() {
    try {
      TTamsel* unit = CurrentTamselUnit();
      if (!unit) return;
      TamselNotice* n = notice();
      // A notice that is already visible, for example from an upload, keeps its text and button
      // state until the first progress line arrives.
      if (!n->isVisible()) {
        n->ok->setEnabled(false);
        n->showText(QStringLiteral("Smart Config Started"));
      }
      // Lets the notice be drawn before SmartConfig blocks.
      QApplication::processEvents();
      if (unit->SmartConfig([n](const QString& line) { n->showText(line); }) && unit->InvalidateWifi())
        showWiFiState(unit);
      // The final summary replaces the progress lines.
      n->showText(unit->SmartConfigString());
      n->ok->setEnabled(true);
    } catch (const std::exception& e) {
      LogFormat("TfmMain.btnSmartConfigClick except: %s", {QString::fromUtf8(e.what())});
    }
  }

  // --- filling from the current unit ----------------------------------------
  void refresh() {
    // The settings group shows only when there is a current unit and the visibility flag is set.
    // The Wi-Fi group additionally needs a unit in tsmCOM mode that reports Wi-Fi.
    TTamsel* unit = CurrentTamselUnit();
    const bool show = unit && DeviceInput::instance().tamselGroupsVisible();
    gbSettings->setVisible(show);
    // The && short-circuits, so `unit` is not dereferenced when `show` is false because of a null
    // unit.
    gbWiFi->setVisible(show && unit->FTamselMode == tsmCOM && unit->WiFi());
    // With no unit the groups are hidden, and their widgets keep the previous unit's values.
    if (!unit) return;
    filling_ = true;
    info[0]->setText(unit->DeviceName());
    info[1]->setText(unit->SerialNum());
    info[2]->setText(unit->Version());
    info[3]->setText(unit->WiFi() ? QStringLiteral("+") : QStringLiteral("-"));
    // Buses 3 and 4 are shown only for units with more than two sensors; on other units their rows
    // stay hidden.
    const bool four = unit->SensorCount() > 2;
    int acdcSeen = 0;
    bool anyRta = false;
    for (int b = 0; b < 4; ++b) {
      const int type = unit->Sensor(b + 1);
      // Type codes outside 0 to 3, such as -1 for an absent bus, show as none.
      sensor[b]->setCurrentIndex(type >= 0 && type <= 3 ? type : 0);
      sensor[b]->setVisible(b < 2 || four);
      sensorCaption[b]->setVisible(b < 2 || four);
      const bool acdc = type == kSensorACDC && (b < 2 || four);
      div10[b]->setVisible(acdc);
      if (acdc) {
        ++acdcSeen;
        // Divider keys count AC/DC sensors, not bus numbers. Example: bus 1 SPL, bus 2 AC/DC, bus
        // 3 AC/DC gives bus 2 "acdc-divider-checked1" and bus 3 "acdc-divider-checked2".
        const QString key = QStringLiteral("acdc-divider-checked%1").arg(acdcSeen);
        const QJsonValue v = ValueStore::instance().object().value(key);
        // A missing or non-boolean stored value leaves the box as it was.
        if (v.isBool()) div10[b]->setChecked(v.toBool());
        // The k-th divider box belongs to the k-th AC/DC sensor.
        disconnect(div10[b], &QCheckBox::clicked, nullptr, nullptr);
        connect(div10[b], &QCheckBox::clicked, this, [key](bool on) { ValueStore::instance().putBool(key, on); });
      }
      const bool rta = type == kSensorRTA && (b < 2 || four);
      rtaRef[b]->setVisible(rta);
      anyRta = anyRta || rta;
      double value = 0;
      // When the stored text does not parse, 0 is shown. The text is shown with the "%.1f" format,
      // and filling_ keeps this setEditText from being written back.
      if (!ParseFloatText(soReadString(RtaKey(b + 1)), &value)) value = 0;
      rtaRef[b]->setEditText(Format("%.1f", {value}));
    }
    lblRta->setVisible(anyRta);
    // The address fields and state label are read from the unit only while the Wi-Fi group is
    // visible.
    if (gbWiFi->isVisible()) showWiFiState(unit);
    filling_ = false;
  }

  QWidget* host_;
  QCheckBox* chTamselWiFi = nullptr;
  QLineEdit* meTamselIP = nullptr;
  QLineEdit* meTamselPort = nullptr;
  QGroupBox* gbSettings = nullptr;
  // Device name, serial number, version and Wi-Fi flag, in that order.
  QLabel* info[4] = {};
  QLabel* sensorCaption[4] = {};
  QComboBox* sensor[4] = {};
  QCheckBox* div10[4] = {};
  // Editable, one per bus. refresh() shows only the boxes of RTA buses, and visibleRtaTexts()
  // reads only those.
  QComboBox* rtaRef[4] = {};
  QLabel* lblRta = nullptr;
  QGroupBox* gbWiFi = nullptr;
  QLineEdit *edSSID = nullptr, *edTamselPasswd = nullptr, *edTamselip = nullptr, *edTamselgateway = nullptr,
            *edTamselport = nullptr;
  QCheckBox* chkTamselautoIP = nullptr;
  QLabel* lblWiFiState = nullptr;
  // A guarded pointer, so a notice destroyed with its window is rebuilt by notice().
  QPointer<TamselNotice> notice_;
  // True only while refresh() sets widgets, so its programmatic changes are not stored as user
  // edits.
  bool filling_ = false;
};

}  // namespace

void BuildTamselGroups(QWidget* host) {
  // The object is parented to `host` and lives as long as it; a null host builds nothing.
  if (host) new TamselGroups(host);
}

}  // namespace devices::ui
