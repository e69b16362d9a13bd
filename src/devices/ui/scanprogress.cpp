/*
 * Creates, once per process, a non-modal, always-on-top dialog holding one label, and ties it to
 * the scan signals of DeviceInput. On scanStarted it fills the caption and text from the
 * catalogue, shows the dialog, sets the wait cursor and pumps events once. On scanFinished it
 * restores the cursor and hides the dialog.
 */
#include "devices/ui/scanprogress.h"

#include "core/localisation.h"
#include "devices/deviceinput.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace devices::ui {

void InstallScanProgress(QWidget* owner) {
  // The QPointer turns null once the dialog is destroyed, for example together with `owner`, so a
  // later call builds and connects a new one. While the dialog lives, further calls return at
  // once, so the signals are never connected twice.
  static QPointer<QDialog> notice;
  if (notice) return;
  notice = new QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  notice->setObjectName(QStringLiteral("TfmScanning"));
  notice->setModal(false);
  auto* layout = new QVBoxLayout(notice);
  auto* text = new QLabel(notice);
  text->setObjectName(QStringLiteral("lblScanning"));
  layout->addWidget(text);
  QDialog* dlg = notice;
  DeviceInput& in = DeviceInput::instance();
  // The dialog is the context object, so both connections end when it is destroyed.
  QObject::connect(&in, &DeviceInput::scanStarted, dlg, [dlg, text] {
    dlg->setWindowTitle(CatalogueText(QStringLiteral("CSTR_SCANNING_CAPTION")));
    text->setText(CatalogueText(QStringLiteral("CSTR_SCANNING")));
    dlg->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Once, so that the notice is drawn before the scan blocks.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  QObject::connect(&in, &DeviceInput::scanFinished, dlg, [dlg] {
    QApplication::restoreOverrideCursor();
    dlg->hide();
  });
}

}  // namespace devices::ui
