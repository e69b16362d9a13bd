/*
 * Builds the "Device Input" group as a view of the DeviceInput singleton. Widgets are filled from
 * the model, model signals refresh them, and user actions call back into the model. Each refresh
 * of a combo box runs under a QSignalBlocker, so refilling it is not taken for a user's pick. The
 * group also installs the scan progress display on the host's window and is added to the host's
 * layout.
 */
#include "devices/ui/deviceinputgroup.h"

#include "core/localisation.h"
#include "core/log.h"
#include "devices/catalogue.h"
#include "devices/deviceinput.h"
#include "devices/ui/scanprogress.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace devices::ui {

namespace {

// An itemIndex of -1 leaves no entry current, so the placeholder text shows.
void showEntries(QComboBox* box) {
  const DeviceInput& in = DeviceInput::instance();
  const QSignalBlocker block(box);
  box->clear();
  box->addItems(in.captions());
  box->setCurrentIndex(in.itemIndex());
}

void showSelection(QComboBox* box) {
  const QSignalBlocker block(box);
  box->setCurrentIndex(DeviceInput::instance().itemIndex());
}

void showMinimalLevels(QComboBox* box) {
  const DeviceInput& in = DeviceInput::instance();
  const QSignalBlocker block(box);
  box->clear();
  box->addItems(in.minimalLevelChoices());
  // indexOf gives -1 when the model's text is not among the choices, which leaves no choice
  // selected.
  box->setCurrentIndex(in.minimalLevelChoices().indexOf(in.minimalLevelText()));
}

}  // namespace

QGroupBox* BuildDeviceInputGroup(QWidget* host) {
  // A layout is created when the host has none, so the addWidget at the end always has one.
  if (!host->layout()) new QVBoxLayout(host);
  DeviceInput& in = DeviceInput::instance();

  auto* group = new QGroupBox(QStringLiteral("Device Input"), host);
  group->setObjectName(QStringLiteral("grpDeviceInput"));
  auto* form = new QFormLayout(group);

  auto* row = new QHBoxLayout();
  auto* cbbDevice = new QComboBox(group);
  cbbDevice->setObjectName(QStringLiteral("cbbDevice"));
  cbbDevice->setMinimumWidth(240);
  cbbDevice->setPlaceholderText(CatalogueText(QStringLiteral("CSTR_SELECT_DEVICE")));
  auto* btnUpdate = new QPushButton(QStringLiteral("Update"), group);
  btnUpdate->setObjectName(QStringLiteral("btnUpdateDevList"));
  row->addWidget(cbbDevice, 1);
  row->addWidget(btnUpdate);
  auto* lblDevice = new QLabel(QStringLiteral("Device"), group);
  lblDevice->setObjectName(QStringLiteral("lblDevice"));
  // The list reports its caption, so a screen reader (and a test driving
  // the window) finds it as "Device".
  lblDevice->setBuddy(cbbDevice);
  cbbDevice->setAccessibleName(lblDevice->text());
  form->addRow(lblDevice, row);

  // The showReference lambda copies these pointer arrays by value, so it stays usable after this
  // function returns.
  QLabel* lblRef[2];
  QLineEdit* edtRef[2];
  const char* refCaptions[2] = {"Reference Value, dB", "Reference Value, dB (Channel 2)"};
  for (int i = 0; i < 2; ++i) {
    lblRef[i] = new QLabel(QString::fromLatin1(refCaptions[i]), group);
    lblRef[i]->setObjectName(QStringLiteral("lblRTALG%1").arg(i));
    edtRef[i] = new QLineEdit(in.referenceText(i), group);
    edtRef[i]->setObjectName(QStringLiteral("edtRTALG%1").arg(i));
    form->addRow(lblRef[i], edtRef[i]);
  }

  auto* lblMin = new QLabel(QStringLiteral("Minimal level, dB"), group);
  lblMin->setObjectName(QStringLiteral("lblMinimalLevel"));
  auto* cbbMinimalLevel = new QComboBox(group);
  cbbMinimalLevel->setObjectName(QStringLiteral("cbbMinimalLevel"));
  form->addRow(lblMin, cbbMinimalLevel);

  auto showReference = [=] {
    const DeviceInput& d = DeviceInput::instance();
    for (int i = 0; i < 2; ++i) {
      // Text is set only when it differs: after the user's own edit the texts are already equal,
      // and setText would move the cursor.
      if (edtRef[i]->text() != d.referenceText(i)) edtRef[i]->setText(d.referenceText(i));
      lblRef[i]->setVisible(d.referenceVisible(i));
      edtRef[i]->setVisible(d.referenceVisible(i));
    }
  };

  // The model speaks to the widgets ...
  QObject::connect(&in, &DeviceInput::entriesChanged, cbbDevice, [cbbDevice] { showEntries(cbbDevice); });
  QObject::connect(&in, &DeviceInput::itemIndexChanged, cbbDevice, [cbbDevice] { showSelection(cbbDevice); });
  QObject::connect(&in, &DeviceInput::referenceChanged, group, showReference);
  QObject::connect(&in, &DeviceInput::minimalLevelChanged, cbbMinimalLevel,
                   [cbbMinimalLevel] { showMinimalLevels(cbbMinimalLevel); });
  // ... and the user to the model.
  QObject::connect(cbbDevice, &QComboBox::activated, cbbDevice, [](int index) { DeviceInput::instance().pick(index); });
  // A screen reader (or any assistive tool) picks an entry by selecting it
  // in the closed list; with the list open the click or Enter decides, as
  // for everyone else.
  QObject::connect(cbbDevice->view()->selectionModel(), &QItemSelectionModel::selectionChanged, cbbDevice,
                   [cbbDevice] {
                     if (cbbDevice->view()->isVisible()) return;
                     const QModelIndexList rows = cbbDevice->view()->selectionModel()->selectedRows();
                     if (rows.size() != 1) return;
                     const int row = rows.first().row();
                     // The row is compared with the model's index because a refresh also changes
                     // this selection; without the check the refresh would call pick again.
                     if (row != DeviceInput::instance().itemIndex()) DeviceInput::instance().pick(row);
                   });
  QObject::connect(btnUpdate, &QPushButton::clicked, btnUpdate, [] {
    try {
      // Exceptions from the scan are logged here and do not leave the slot.
      UpdateDevList(0);
    } catch (const std::exception& e) {
      LogException(e, QStringLiteral(" btnUpdateDevListClick"));
    }
  });
  for (int i = 0; i < 2; ++i)
    QObject::connect(edtRef[i], &QLineEdit::textEdited, edtRef[i],
                     [i](const QString& t) { DeviceInput::instance().setReferenceText(i, t); });
  QObject::connect(cbbMinimalLevel, &QComboBox::textActivated, cbbMinimalLevel,
                   [](const QString& t) { DeviceInput::instance().setMinimalLevelText(t); });

  // The widgets are filled once from the model's current state; the connections above handle later
  // changes.
  showEntries(cbbDevice);
  showReference();
  showMinimalLevels(cbbMinimalLevel);
  // The scan progress display is installed on the top-level window of the host, not on the group.
  InstallScanProgress(host->window());
  host->layout()->addWidget(group);
  return group;
}

}  // namespace devices::ui
