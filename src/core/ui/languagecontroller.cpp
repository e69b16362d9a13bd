/*
 * Keeps one window's designed texts in step with the current language. attach makes a controller
 * as a child of the window; collect walks the window's named children and records a Target for
 * each translatable property, keeping the first non-empty text seen as its original. translate
 * then writes either those originals, for the built-in language, or the language's texts for the
 * window. The languageChanged connection runs translate again, and rescan runs collect again for
 * controls added later. read and write map the Caption, Hint and Items paths onto the Qt property
 * of each widget type, and tabOwner lets a plain page's Caption mean its tab label.
 */
#include "core/ui/languagecontroller.h"

#include "core/localisation.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

namespace {
// Builds an anchored, case-insensitive pattern in which every character other than '*' and '?' is
// escaped, so a '.' in a mask is literal; "cbb*.Text" matches "CBBMode.Text" but not
// "xcbbMode.Text".
QRegularExpression wildcard(const QString& mask) {
  QString rx;
  for (QChar c : mask) {
    if (c == QLatin1Char('*'))
      rx += QLatin1String(".*");
    else if (c == QLatin1Char('?'))
      rx += QLatin1Char('.');
    else
      rx += QRegularExpression::escape(QString(c));
  }
  return QRegularExpression(QRegularExpression::anchoredPattern(rx), QRegularExpression::CaseInsensitiveOption);
}

// QTabWidget keeps its pages in an internal stacked widget, so the tab widget is the page's
// grandparent; a result comes back only when indexOf finds the widget among its pages.
QTabWidget* tabOwner(QWidget* w, int* index) {
  // A page of a tab widget sits in its QStackedWidget.
  QWidget* stack = w->parentWidget();
  if (!stack) return nullptr;
  auto tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
  if (!tabs) return nullptr;
  *index = tabs->indexOf(w);
  return *index >= 0 ? tabs : nullptr;
}
}  // namespace

bool LanguageController::matchesMask(const QString& path, const QString& mask) {
  // Compiles the mask again on each call.
  return wildcard(mask).match(path).hasMatch();
}

LanguageController::LanguageController(QWidget* window, const QStringList& masks)
    : QObject(window), window_(window), windowName_(window->objectName()) {
  // of() finds the controller by this name.
  setObjectName(QStringLiteral("languageController"));
  for (const QString& m : masks) masks_.push_back(wildcard(m));
  // The connection is tied to this object and ends when the controller is destroyed.
  connect(&LanguageService::instance(), &LanguageService::languageChanged, this, [this] { translate(); });
}

LanguageController* LanguageController::attach(QWidget* window, const QStringList& ignoreMasks) {
  // A second attach returns the existing controller without collecting or translating again, and
  // ignores the new masks.
  if (auto existing = of(window)) return existing;
  auto c = new LanguageController(window, ignoreMasks);
  // Collecting must come before translating so the originals are captured before any translation
  // overwrites them.
  c->collect();
  c->translate();
  return c;
}

LanguageController* LanguageController::of(QWidget* window) {
  // Only a direct child with the controller's name counts.
  return window ? window->findChild<LanguageController*>(QStringLiteral("languageController"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

bool LanguageController::isIgnored(const QString& path) const {
  for (const auto& rx : masks_)
    if (rx.match(path).hasMatch()) return true;
  return false;
}

void LanguageController::collect() {
  // Targets are rebuilt on each call but originals are not, so a control already known keeps its
  // first captured text rather than its current translated one.
  targets_.clear();
  // Only texts a designer gave are translated: a control that was empty when
  // the window was built shows data (a device name, a measured value), and
  // translating or restoring it would wipe that data.
  auto add = [this](QObject* o, const QString& name, const char* prop) {
    const QString path = name + QLatin1Char('.') + QLatin1String(prop);
    if (isIgnored(path)) return;
    Target t{o, path, QString::fromLatin1(prop)};
    if (!originals_.contains(path)) {
      const QString designed = read(t);
      // A property that starts out empty becomes neither an original nor a target.
      if (designed.isEmpty()) return;
      originals_.insert(path, designed);
    }
    targets_.push_back(t);
  };
  if (!window_) return;
  add(window_, windowName_, "Caption");
  // The search is recursive and so reaches controls inside group boxes and tab pages.
  QList<QObject*> all = window_->findChildren<QObject*>();
  for (QObject* o : all) {
    const QString name = o->objectName();
    // Unnamed objects cannot be addressed by a path, and the "qt_" prefix marks Qt's internal
    // children.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    if (qobject_cast<QAbstractButton*>(o) || qobject_cast<QLabel*>(o) || qobject_cast<QGroupBox*>(o) ||
        qobject_cast<QAction*>(o) || qobject_cast<QMenu*>(o)) {
      add(o, name, "Caption");
      add(o, name, "Hint");
    } else if (qobject_cast<QComboBox*>(o)) {
      add(o, name, "Items");
      add(o, name, "Hint");
    } else if (auto w = qobject_cast<QWidget*>(o)) {
      // Input fields hold the user's data: only their tool-tips are texts.
      int idx = -1;
      // A plain widget has a Caption only as a tab page, where it stands for the tab label.
      if (tabOwner(w, &idx)) add(o, name, "Caption");
      add(o, name, "Hint");
    }
  }
}

void LanguageController::rescan() {
  collect();
  translate();
}

QString LanguageController::read(const Target& t) const {
  QObject* o = t.obj;
  if (!o) return QString();
  if (t.prop == QLatin1String("Hint")) {
    if (auto a = qobject_cast<QAction*>(o)) return a->toolTip();
    if (auto w = qobject_cast<QWidget*>(o)) return w->toolTip();
    return QString();
  }
  if (t.prop == QLatin1String("Items")) {
    auto cb = qobject_cast<QComboBox*>(o);
    QStringList items;
    // A target that is not a combo box yields an empty text.
    for (int i = 0; cb && i < cb->count(); ++i) items << cb->itemText(i);
    return items.join(QLatin1Char('\n'));
  }
  // Caption
  if (o == window_.data()) return window_->windowTitle();
  if (auto b = qobject_cast<QAbstractButton*>(o)) return b->text();
  if (auto l = qobject_cast<QLabel*>(o)) return l->text();
  if (auto g = qobject_cast<QGroupBox*>(o)) return g->title();
  if (auto a = qobject_cast<QAction*>(o)) return a->text();
  if (auto m = qobject_cast<QMenu*>(o)) return m->title();
  if (auto w = qobject_cast<QWidget*>(o)) {
    int idx = -1;
    if (auto tabs = tabOwner(w, &idx)) return tabs->tabText(idx);
  }
  return QString();
}

void LanguageController::write(const Target& t, const QString& value) {
  QObject* o = t.obj;
  if (!o) return;
  if (t.prop == QLatin1String("Hint")) {
    if (auto a = qobject_cast<QAction*>(o))
      a->setToolTip(value);
    else if (auto w = qobject_cast<QWidget*>(o))
      w->setToolTip(value);
    return;
  }
  if (t.prop == QLatin1String("Items")) {
    auto cb = qobject_cast<QComboBox*>(o);
    if (!cb) return;
    // Entries are stored one per line, so "Low\nHigh" is two entries.
    const QStringList items = value.split(QLatin1Char('\n'));
    // Only a list that still has its designed entries is relabelled; one
    // refilled since holds other things. Texts are replaced in place so that
    // the selection and item data survive.
    if (cb->count() != items.size()) return;
    for (int i = 0; i < cb->count(); ++i) cb->setItemText(i, items.at(i));
    return;
  }
  // Uses the same type order as read, so a path writes the same property it was read from.
  if (o == window_.data()) {
    window_->setWindowTitle(value);
  } else if (auto b = qobject_cast<QAbstractButton*>(o)) {
    b->setText(value);
  } else if (auto l = qobject_cast<QLabel*>(o)) {
    l->setText(value);
  } else if (auto g = qobject_cast<QGroupBox*>(o)) {
    g->setTitle(value);
  } else if (auto a = qobject_cast<QAction*>(o)) {
    a->setText(value);
  } else if (auto m = qobject_cast<QMenu*>(o)) {
    m->setTitle(value);
  } else if (auto w = qobject_cast<QWidget*>(o)) {
    int idx = -1;
    if (auto tabs = tabOwner(w, &idx)) tabs->setTabText(idx, value);
  }
}

void LanguageController::translate() {
  if (!window_) return;
  // The built-in language restores the captured originals; any other language uses the texts found
  // for this window's name.
  const bool builtIn = LanguageService::instance().IsBuiltIn();
  const QHash<QString, QString> texts = builtIn ? QHash<QString, QString>() : LanguageService::instance().WindowTexts(windowName_);
  for (const Target& t : targets_) {
    // A control deleted since collect leaves a null pointer and is skipped.
    if (!t.obj) continue;
    if (builtIn) {
      const auto it = originals_.constFind(t.path);
      if (it != originals_.constEnd()) write(t, it.value());
    } else {
      const auto it = texts.constFind(t.path);
      if (it != texts.constEnd()) write(t, it.value());  // untranslated paths keep their text
    }
  }
}

// Window names are compared exactly and case-sensitively; an unknown window gets no masks, so none
// of its paths is ignored.
QStringList IgnoreMasksFor(const QString& w) {
  static const QStringList mainMasks = {"*.ButtonSkin", "*.SkinData.*", "btn1*", "cbb*.Text", "cbbTamselSensor?Value*",
                                        "memoCalibrations*", "sSkinManager*", "sSkinProvider*", "StatusBar*"};
  static const QStringList eventMasks = {"*SkinData.SkinSection", "img32Logo*", "lblCarNumber.Caption",
                                         "lblMemberOrder.Caption", "lblRate*", "txtMember_*"};
  // These four windows share the main window's masks.
  if (w == QLatin1String("TfmMain") || w == QLatin1String("TfmDesign") || w == QLatin1String("TfrmPeakCounter") ||
      w == QLatin1String("TFrameTarget"))
    return mainMasks;
  if (w == QLatin1String("TfmEventModeLog") || w == QLatin1String("TForm1")) return eventMasks;
  if (w == QLatin1String("TfmCustomWizard")) return {"*._hf.*", "*.SkinData.*", "*ResamplerClassName", "cbb*.Text"};
  if (w == QLatin1String("TframeDelayFinder"))
    return {"*.SkinSection", "cbb*.Text", "panelChannelDelayDifference.Caption", "panelGroupDelay*.Caption",
            "panelWave*.Caption"};
  if (w == QLatin1String("TfrmAwardWizard"))
    return {"*.SkinData.*", "btnAddItem.Caption", "btnSelect.Caption", "btnZoomIn.Caption", "btnZoomOut.Caption",
            "OpenPictureDialog1.Filter", "tbTools.Caption", "ToolButton1.Caption", "ToolButton2.Caption"};
  if (w == QLatin1String("TfrmPrintAvards")) return {"*.SkinData.*", "btnPrint.Caption", "ToolBar.Caption"};
  if (w == QLatin1String("TfmMemberDetail")) return {"*.SkinData.*", "lblMemberName.Caption"};
  if (w == QLatin1String("TfmEventEdit") || w == QLatin1String("TfmStatistics") || w == QLatin1String("TformAwardPreView"))
    return {"*.SkinData.*"};
  if (w == QLatin1String("TFormAddMember") || w == QLatin1String("TfmEventWizard") || w == QLatin1String("TfrmDetail") ||
      w == QLatin1String("TfrmPwrSettings"))
    return {"*.SkinSection"};
  return {};
}
