// The "League Wizard" window: the logo view as stored, a failed save that
// keeps the window open, and the class tab driven through its controls.

#include "competition/leaguewizard/logoview.h"
#include "competition/ui/leaguewizard.h"
#include "core/ui/msgbox.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace competition;
using testing_support::TempStation;

namespace {

struct Boxes {
  QStringList shown;
  Boxes() {
    SetMessageInterceptor([this](MsgKind, const QString& title, const QString& text) {
      shown << title + QStringLiteral(": ") + text;
      return mrOk;
    });
  }
  ~Boxes() { SetMessageInterceptor(nullptr); }
};

// A 48 x 24 picture: left half red, right half blue, a green pixel at (0, 0).
QImage samplePicture() {
  QImage img(48, 24, QImage::Format_ARGB32);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 48; ++x) img.setPixel(x, y, x < 24 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  img.setPixel(0, 0, qRgb(0, 255, 0));
  return img;
}

}  // namespace

TEST(LogoView, ScalingMethodsAndFilters) {
  const QImage pic = samplePicture();
  struct Case {
    LogoScaleMode mode;
    double scale;
    QSize size;
  };
  const std::vector<Case> cases = {
      {LogoScaleMode::Normal, 0.3, {48, 24}},  {LogoScaleMode::Stretch, 0.3, {96, 96}}, {LogoScaleMode::Scaling, 0.5, {24, 12}},
      {LogoScaleMode::Resize, 0.3, {96, 48}},  {LogoScaleMode::Optimal, 0.3, {48, 24}}, {LogoScaleMode::OptimalScaling, 1.5, {72, 36}},
      {LogoScaleMode::Scaling, 0.0, {0, 0}},
  };
  for (const auto& k : cases) EXPECT_EQ(LogoDrawSize(pic.size(), k.mode, k.scale), k.size) << int(k.mode);
  // A picture larger than the view: "Optimal" fits it, "Optimal Scaling" too, whatever the scale.
  EXPECT_EQ(LogoDrawSize({400, 200}, LogoScaleMode::Optimal, 1), QSize(96, 48));
  EXPECT_EQ(LogoDrawSize({400, 200}, LogoScaleMode::OptimalScaling, 0.1), QSize(96, 48));

  // The view is white with the picture centred.
  const QImage normal = ComposeLogoView(pic, LogoScaleMode::Normal, LogoFilter::Pixel, 1);
  EXPECT_EQ(normal.size(), QSize(96, 96));
  EXPECT_EQ(normal.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(normal.pixel(24, 36), qRgb(0, 255, 0));
  EXPECT_EQ(normal.pixel(30, 40), qRgb(255, 0, 0));
  EXPECT_EQ(normal.pixel(70, 40), qRgb(0, 0, 255));
  // Enlarged twice: the box filter keeps hard edges, Lanczos and Mitchell blend across them.
  const QImage pixel = ComposeLogoView(pic, LogoScaleMode::Stretch, LogoFilter::Pixel, 1);
  const QImage lanczos = ComposeLogoView(pic, LogoScaleMode::Stretch, LogoFilter::Lanczos, 1);
  const QImage mitchell = ComposeLogoView(pic, LogoScaleMode::Stretch, LogoFilter::Mitchell, 1);
  EXPECT_EQ(pixel.pixel(47, 50), qRgb(255, 0, 0));
  EXPECT_EQ(pixel.pixel(48, 50), qRgb(0, 0, 255));
  EXPECT_NE(lanczos.pixel(47, 50), qRgb(255, 0, 0));
  EXPECT_NE(lanczos, mitchell);
  // Stored as shown: the BMP decodes to the view's pixels.
  EXPECT_EQ(DecodeLeagueLogo(LogoToBmp(lanczos)).convertToFormat(QImage::Format_ARGB32), lanczos);
}

TEST(LeagueWizardWindow, LogoFileAndAFailedSave) {
  TempStation st;
  Boxes boxes;
  TfmCustomWizard w;
  w.prepareNew();
  w.show();
  // A picture file that does not exist.
  EXPECT_FALSE(w.loadLogoFile(st.file(QStringLiteral("none.png"))));
  EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("Error: File not exists.")});
  ASSERT_TRUE(samplePicture().save(st.file(QStringLiteral("logo.png"))));
  ASSERT_TRUE(w.loadLogoFile(st.file(QStringLiteral("logo.png"))));
  EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("imgLogo"))->isVisible());
  EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lblScale"))->text(), QStringLiteral("Scale: 0.25"));
  ASSERT_TRUE(w.model().logoBmp.has_value());
  EXPECT_EQ(DecodeLeagueLogo(*w.model().logoBmp).convertToFormat(QImage::Format_ARGB32), w.logoView());

  // The password is masked until "Show password" is ticked.
  auto* pw = w.findChild<QLineEdit*>(QStringLiteral("edtPassword"));
  EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
  w.findChild<QCheckBox*>(QStringLiteral("chkShowPassword"))->setChecked(true);
  EXPECT_EQ(pw->echoMode(), QLineEdit::Normal);

  // An empty caption is refused and the window stays.
  boxes.shown.clear();
  w.findChild<QPushButton*>(QStringLiteral("btnFinish"))->click();
  EXPECT_EQ(boxes.shown, QStringList{QStringLiteral("QUELMAR: League caption is  not defined")});
  EXPECT_TRUE(w.isVisible());

  // Compose a class through the controls.
  w.findChild<QLineEdit*>(QStringLiteral("edtCustom_Caption"))->setText(QStringLiteral("Winter Cup"));
  w.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
  w.findChild<QListWidget*>(QStringLiteral("lstCustom_MeasureMode"))->setCurrentRow(0);
  EXPECT_TRUE(w.findChild<QGroupBox*>(QStringLiteral("pPeakCounter"))->isVisible());
  EXPECT_FALSE(w.findChild<QGroupBox*>(QStringLiteral("pWind"))->isVisible());
  EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("btnCustom_UpdateClass"))->isEnabled());
  auto* cap = w.findChild<QLineEdit*>(QStringLiteral("edtCustom_ClassCaption"));
  cap->setText(QStringLiteral("Street"));
  w.findChild<QPushButton*>(QStringLiteral("btnCustom_AddClass"))->click();
  EXPECT_EQ(w.findChild<QTreeWidget*>(QStringLiteral("lstCustom_Classes"))->topLevelItemCount(), 1);
  EXPECT_EQ(w.findChild<QTreeWidget*>(QStringLiteral("lstCustom_Classes"))->topLevelItem(0)->text(2), QStringLiteral("SPL"));

  // The league folder cannot be made (its parent is a file): the reason is
  // shown, nothing closes, nothing entered is lost.
  ASSERT_TRUE(testing_support::writeFile(st.file(QStringLiteral("blocker")), "x"));
  w.setLeagueFolder(st.file(QStringLiteral("blocker/leagues")));
  boxes.shown.clear();
  w.findChild<QPushButton*>(QStringLiteral("btnFinish"))->click();
  ASSERT_EQ(boxes.shown.size(), 1);
  EXPECT_TRUE(boxes.shown[0].contains(QStringLiteral("cannot create the league folder"))) << boxes.shown[0].toStdString();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.model().Classes().size(), 1u);
  EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("edtCustom_Caption"))->text(), QStringLiteral("Winter Cup"));

  // With a usable folder the window closes as saved.
  w.setLeagueFolder(st.file(QStringLiteral("leagues")));
  w.findChild<QPushButton*>(QStringLiteral("btnFinish"))->click();
  EXPECT_EQ(w.result(), TfmCustomWizard::wrOk);
  EXPECT_FALSE(w.isVisible());
  const auto league = LoadLeagueFile(w.savedPath());
  EXPECT_EQ(league->liCaption, QStringLiteral("Winter Cup"));
  ASSERT_TRUE(league->liLogo.has_value());
  EXPECT_EQ(DecodeLeagueLogo(*league->liLogo).convertToFormat(QImage::Format_ARGB32), w.logoView());
}
