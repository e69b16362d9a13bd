// The print manager and the designer on the offscreen platform: one print job
// per ticked member (printed to PDF files and read back with poppler), ticks
// cleared only for printed members, the preview's shape, and the designer's
// page fields, items, mouse handling, background and saving.

#include "competition/awards/award.h"
#include "competition/ciphers.h"
#include "competition/model.h"
#include "competition/ui/awardpreview.h"
#include "competition/ui/awardwizard.h"
#include "core/valuestore.h"
#include "eventfixture.h"
#include "qtprint.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace competition;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::TempStation;

namespace {

// Builds a template with a single item 200 tenths in from each side (width w - 400) and 500 from
// the top. The print tests expect that item to render as the member's name, so a PDF's whole text
// is just that name. The defaults give the portrait size, and swapping the arguments gives the
// wide one.
TAward certificate(int w = 2100, int h = 2970) {
  TAward a;
  a.aiPageWidth = w;
  a.aiPageHeight = h;
  TItemProperty name;
  name.FipLeft = 200;
  name.FipTop = 500;
  name.FipWidth = w - 400;
  name.FipHeight = 300;
  name.ipType = 1;
  name.ipFontName = QStringLiteral("DejaVu Sans");
  a.aiItems.push_back(name);
  return a;
}

QString pdfText(const QString& pdf) {
  // Passing "-" makes pdftotext write to standard output, and simplified() folds its line breaks
  // and padding so the result compares equal to a bare name.
  return QString::fromUtf8(runProcess(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out).simplified();
}

QString pdfTitle(const QString& pdf) {
  // Takes the document title from pdfinfo's "Title:" line: mid(6) drops that six-character label
  // and trimmed() removes the alignment spaces. An unreadable file or a missing line gives an
  // empty string.
  for (const QString& line : QString::fromUtf8(runProcess(QStringLiteral("pdfinfo"), {pdf}).out).split('\n'))
    if (line.startsWith(QLatin1String("Title:"))) return line.mid(6).trimmed();
  return QString();
}

// Closes a message box the window opened, returning its text.
QString takeMessageBox(QWidget* owner) {
  // Events are processed first so that a box opened by the last call exists as a child before the
  // search. Only the first box found is closed; with none the result is empty, which callers
  // compare against.
  QApplication::processEvents();
  for (QMessageBox* box : owner->findChildren<QMessageBox*>()) {
    const QString text = box->text();
    box->close();
    QApplication::processEvents();
    return text;
  }
  return QString();
}

// A certificate with a background and several kinds of item, for screenshots.
TAward showcase(int w, int h) {
  TAward a = certificate(w, h);
  // The background is a fifth of the page size and the scale below is 0.2, so it spans the whole
  // page: for 2100 x 2970 the image is 420 x 594.
  QImage bg(w / 5, h / 5, QImage::Format_RGB32);
  QPainter p(&bg);
  QLinearGradient g(0, 0, bg.width(), bg.height());
  g.setColorAt(0, QColor(255, 236, 179));
  g.setColorAt(1, QColor(255, 183, 77));
  p.fillRect(bg.rect(), g);
  p.setPen(QPen(QColor(121, 85, 72), 6));
  p.drawRect(bg.rect().adjusted(10, 10, -10, -10));
  p.end();
  a.aiBMP = bg;
  a.aiBackGroundScale = 0.2;
  // Each extra item copies the name item, so it keeps its left edge, width and font, and only
  // type, top, height, text and colour change. Only type 6 gets a non-zero colour.
  auto add = [&](int type, int top, int height, const QString& text = QString()) {
    TItemProperty it = a.aiItems.front();
    it.ipType = type;
    it.FipTop = top;
    it.FipHeight = height;
    it.ipText = text;
    it.ipColor = type == 6 ? 0x1A237E : 0;
    a.aiItems.push_back(it);
  };
  add(6, 150, 300, QStringLiteral("CERTIFICATE"));
  add(5, 900, 200);
  add(4, 1150, 150);
  add(2, 1350, 150);
  // Placed relative to the page height, so it sits 400 tenths above the bottom in both
  // orientations.
  add(8, h - 400, 120);
  return a;
}

// Saves a window's picture for review under $VARNABY_E2E_SHOTS (default /tmp/varnaby-shots).
void shot(QWidget& w, const QString& stem) {
  QString dir = qEnvironmentVariable("VARNABY_E2E_SHOTS");
  if (dir.isEmpty()) dir = QStringLiteral("/tmp/varnaby-shots");
  // mkpath creates the folder on first use. The save result is not checked, because these pictures
  // are only for review.
  QDir().mkpath(dir);
  w.grab().save(dir + QLatin1Char('/') + stem + QStringLiteral(".png"));
}

}  // namespace

class AwardPrintManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips the whole fixture when poppler-utils is absent, because the PDFs are read back with
    // its tools.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils missing";
    ASSERT_TRUE(SaveAwardFile(AwardTemplatesFolder() + "a_portrait.awt", certificate()));
    ASSERT_TRUE(SaveAwardFile(AwardTemplatesFolder() + "b_wide.awt", certificate(2970, 2100)));
    // Clearing the remembered choice makes the form pick its own default. The first test expects
    // that default to be a_portrait.awt and to be stored once chosen.
    ValueStore::instance().remove("AwardPreView-Template");
    ev = fixture::event();
    // Four members in the event's order Ann, Bob, Cid, Dan; the tests index them 0..3.
    for (const char* n : {"Ann", "Bob", "Cid", "Dan"}) members.push_back(fixture::addMember(*ev, n));
  }
  TempStation st;
  std::unique_ptr<TEvent> ev;
  std::vector<TMember*> members;
};

TEST_F(AwardPrintManager, ThreeTickedMembersGiveThreeJobsAndLoseTheirTicks) {
  TformAwardPreView form;
  form.CurEvent = ev.get();
  // Listed out of order: printing follows the event's order.
  form.ticked = {members[3], members[0], members[2]};
  std::vector<TMember*> printed;
  form.onPrinted = [&](TMember* m) { printed.push_back(m); };
  // Replaces the print dialog: it checks that the portrait template set a portrait page, then
  // sends the output to a PDF file instead of a printer.
  form.printDialog = [&](QPrinter& p) {
    EXPECT_EQ(p.pageLayout().orientation(), QPageLayout::Portrait);
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(st.file("cert.pdf"));
    return true;
  };
  form.cbbTemplatesSelect();
  form.show();
  // The window is 15 pixels wider than the preview in both orientations (400 to 415 here, 799 to
  // 815 for the wide template).
  EXPECT_EQ(form.previewImage().size(), QSize(400, 565));
  EXPECT_EQ(form.width(), 415);
  EXPECT_EQ(ValueStore::instance().object().value("AwardPreView-Template").toString(), QStringLiteral("a_portrait.awt"));
  form.btnPrintAwardClick();
  EXPECT_EQ(form.lastError(), QString());
  // The ticked order was 3, 0, 2; printing and the callback follow the event's order 0, 2, 3.
  EXPECT_EQ(printed, (std::vector<TMember*>{members[0], members[2], members[3]}));
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // One job per member: the first writes the given name and later ones get -2 and -3 suffixes. No
  // fourth file appears because Bob was not ticked.
  const std::pair<const char*, const char*> jobs[] = {{"cert.pdf", "Ann"}, {"cert-2.pdf", "Cid"}, {"cert-3.pdf", "Dan"}};
  for (const auto& [file, name] : jobs) {
    EXPECT_EQ(pdfTitle(st.file(file)), QStringLiteral("Member Award")) << file;
    EXPECT_EQ(pdfText(st.file(file)), QString::fromLatin1(name)) << file;
  }
  EXPECT_FALSE(QFile::exists(st.file("cert-4.pdf")));
}

TEST_F(AwardPrintManager, AJobThatCannotStartIsReportedAndTicksStay) {
  // Every tick is set beforehand so the test can show that none is cleared when the first job
  // fails.
  for (TMember* m : members) m->bMeasChecked = true;
  TformAwardPreView form;
  form.CurEvent = ev.get();
  form.ticked = {members[0], members[1]};
  form.printDialog = [&](QPrinter& p) {
    p.setOutputFormat(QPrinter::PdfFormat);
    // A folder that does not exist makes the PDF output fail to open, so the first job cannot
    // start.
    p.setOutputFileName(st.file("no/such/folder/cert.pdf"));
    return true;
  };
  form.cbbTemplatesSelect();
  form.show();
  form.btnPrintAwardClick();
  EXPECT_TRUE(form.lastError().contains("could not start")) << form.lastError().toStdString();
  // The report names Ann, the first ticked member in event order, and the dialog is not accepted.
  EXPECT_TRUE(takeMessageBox(&form).contains("Ann"));
  EXPECT_TRUE(members[0]->bMeasChecked);
  EXPECT_TRUE(members[1]->bMeasChecked);
  EXPECT_NE(form.result(), QDialog::Accepted);
}

TEST_F(AwardPrintManager, WideTemplateWideWindowAndNoTickedMembers) {
  // The stored choice is honoured, so the wide template loads instead of the default.
  ValueStore::instance().putString("AwardPreView-Template", "b_wide.awt");
  TformAwardPreView form;
  form.CurEvent = ev.get();
  form.cbbTemplatesSelect();
  form.show();
  EXPECT_EQ(form.previewImage().size(), QSize(799, 565));
  EXPECT_EQ(form.width(), 815);
  // With nothing ticked, the form opens a message box on show and disables printing.
  EXPECT_EQ(takeMessageBox(&form), QStringLiteral("Not selected members to print"));
  EXPECT_FALSE(form.findChild<QPushButton*>("btnPrintAward")->isEnabled());
  // Without a member shown the preview shows the placeholder.
  QPrinter printer;
  // PreparePrint alone sets the page orientation from the template, and the wide template gives
  // landscape.
  form.PreparePrint(printer);
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
}

TEST_F(AwardPrintManager, PortraitAndLandscapePreviewsForReview) {
  ASSERT_TRUE(SaveAwardFile(AwardTemplatesFolder() + "c_show.awt", showcase(2100, 2970)));
  ASSERT_TRUE(SaveAwardFile(AwardTemplatesFolder() + "d_show_wide.awt", showcase(2970, 2100)));
  // Bob gets a result and a rating so that the showcase items showing them have something to draw.
  members[1]->MaxResult = 148.25;
  members[1]->setRating(1);
  for (const char* name : {"c_show.awt", "d_show_wide.awt"}) {
    ValueStore::instance().putString("AwardPreView-Template", name);
    TformAwardPreView form;
    form.CurEvent = ev.get();
    form.ticked = {members[1]};
    form.cbbTemplatesSelect();
    form.show();
    QApplication::processEvents();
    const QImage img = form.previewImage();
    // The background shows and the member's name is drawn over it.
    EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() - 30).red(), 255) << name;
    // section('.', 0, 0) strips the extension, giving names such as awards-preview-c_show.
    shot(form, QStringLiteral("awards-preview-") + QString::fromLatin1(name).section('.', 0, 0));
  }
}

TEST(AwardWizard, PageFormatsAndSizeFields) {
  TempStation st;
  TfrmAwardWizard w;
  auto* format = w.findChild<QComboBox*>("cbbPageFormat");
  auto* landscape = w.findChild<QCheckBox*>("chkLandscape");
  auto* width = w.findChild<QLineEdit*>("ePageWidth");
  struct Case {
    int format;
    bool landscape;
    int w, h;
    bool fieldsEnabled;
  };
  // Each case sets landscape first, then the format index, and expects the resulting page size and
  // whether the size fields can be edited. Index 1 with landscape swaps 2159 x 2794 to 2794 x
  // 2159. Index 2 enables the fields and keeps 2100 x 2970 even with landscape ticked.
  const Case cases[] = {{1, false, 2159, 2794, false}, {1, true, 2794, 2159, false}, {0, true, 2970, 2100, false},
                        {2, true, 2100, 2970, true}};
  for (const Case& c : cases) {
    landscape->setChecked(c.landscape);
    format->setCurrentIndex(c.format);
    EXPECT_EQ(w.award().aiPageWidth, c.w) << c.format << c.landscape;
    EXPECT_EQ(w.award().aiPageHeight, c.h) << c.format << c.landscape;
    EXPECT_EQ(width->isEnabled(), c.fieldsEnabled);
  }
  // Text, zero, negative and fractional widths are rejected when the field is left: the text
  // reverts to the current width 2100 and the award is unchanged.
  for (const char* bad : {"abc", "0", "-5", "12.5"}) {
    width->setText(bad);
    w.ePageWidthExit();
    EXPECT_EQ(width->text(), QStringLiteral("2100")) << bad;
    EXPECT_EQ(w.award().aiPageWidth, 2100);
  }
  // A positive whole number is accepted.
  width->setText("1500");
  w.ePageWidthExit();
  EXPECT_EQ(w.award().aiPageWidth, 1500);
}

TEST(AwardWizard, AddMoveResizeSaveAndReopen) {
  TempStation st;
  TfrmAwardWizard w;
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(w.statusText(), QStringLiteral("Mode: Select"));
  EXPECT_FALSE(w.findChild<QGroupBox*>("grpItemProperty")->isVisible());
  // At 0.25, one pixel is 4 tenths of a millimetre, so the pixel coordinates below times 4 give
  // the item rectangles.
  w.FZoom = 0.25;  // 4 tenths of a millimetre per pixel

  // A rubber band 100 x 40 pixels at (50, 60).
  w.btnAddItemClick();
  EXPECT_EQ(w.statusText(), QStringLiteral("Mode: Add object"));
  w.PaintBoxMouseDown({50, 60});
  w.PaintBoxMouseMove({150, 100}, true);
  w.PaintBoxMouseUp({150, 100});
  ASSERT_EQ(w.award().aiItems.size(), 1u);
  // (50,60) to (150,100) is 100 x 40 pixels; times 4 this gives left 200, top 240 and a size of
  // 400 x 160.
  EXPECT_EQ(w.award().aiItems[0].DecMmRect(), QRect(200, 240, 400, 160));
  EXPECT_EQ(w.SelectedItem, 0);
  // Adding an item returns to Select mode with the new item selected and its property fields
  // shown.
  EXPECT_EQ(w.PaintMode, pntmdSelect);
  EXPECT_TRUE(w.findChild<QGroupBox*>("grpItemProperty")->isVisible());
  EXPECT_EQ(w.findChild<QLineEdit*>("eWidth")->text(), QStringLiteral("400"));

  // A click without a band gives the small default size.
  w.btnAddItemClick();
  w.PaintBoxMouseDown({300, 300});
  w.PaintBoxMouseUp({302, 301});
  // A 2 x 1 pixel drag counts as a click: the item starts at (300,300) x 4 = (1200,1200) with the
  // default size 400 x 200.
  EXPECT_EQ(w.award().aiItems[1].DecMmRect(), QRect(1200, 1200, 400, 200));

  // Handles of the first item (screen rectangle 50,60 .. 150,100).
  w.PaintBoxMouseDown({100, 80});  // selects it (inside)
  w.PaintBoxMouseUp({100, 80});
  ASSERT_EQ(w.SelectedItem, 0);
  struct Drag {
    QPoint from, to;
    QRect expected;
  };
  // Each drag starts from the rectangle left by the one before. Inside: +10,+5 pixels moves it by
  // +40,+20 to (240,260). Left edge at pixel 60, dragged 10 left: left becomes 200 and the width
  // grows to 440, so the right edge stays at 640. Pixel 165 is 5 past the right edge (160) and
  // still grabs it: +10 gives width 480. Bottom edge at pixel 105 (260 + 160 = 420 tenths): +10
  // gives height 200.
  const Drag drags[] = {
      {{100, 80}, {110, 85}, QRect(240, 260, 400, 160)},   // inside: moves
      {{60, 80}, {50, 80}, QRect(200, 260, 440, 160)},     // left edge: right edge stays
      {{165, 80}, {175, 80}, QRect(200, 260, 480, 160)},   // right edge
      {{100, 105}, {100, 115}, QRect(200, 260, 480, 200)}, // bottom edge
  };
  for (const Drag& d : drags) {
    w.PaintBoxMouseDown(d.from);
    w.PaintBoxMouseMove(d.to, true);
    w.PaintBoxMouseUp(d.to);
    EXPECT_EQ(w.award().aiItems[0].DecMmRect(), d.expected) << d.from.x() << "," << d.from.y();
  }
  // The property fields follow the drags, so the left field ends at 200.
  EXPECT_EQ(w.findChild<QLineEdit*>("eLeft")->text(), QStringLiteral("200"));

  // Custom text makes a custom-string item; Auto font size is 0.
  auto* custom = w.findChild<QLineEdit*>("eCustomText");
  // Setting the text changes item 0 to type 6 and stores the text at once, with no separate apply
  // step.
  custom->setText("Winner");
  EXPECT_EQ(w.award().aiItems[0].ipType, 6);
  EXPECT_EQ(w.award().aiItems[0].ipText, QStringLiteral("Winner"));
  w.findChild<QComboBox*>("cbbFontSize")->setCurrentText("48");
  EXPECT_EQ(w.award().aiItems[0].ipFontSize, 48);

  // Background: covers the page, Shift+wheel changes the scale by 0.01.
  QImage bg(420, 600, QImage::Format_RGB32);
  bg.fill(Qt::yellow);
  ASSERT_TRUE(bg.save(st.file("bg.bmp")));
  ASSERT_TRUE(w.AddBackGround(st.file("bg.bmp")));
  EXPECT_DOUBLE_EQ(w.award().aiBackGroundScale, 0.2);
  EXPECT_EQ(w.statusText(), QStringLiteral("For background scaling use \"Shift + MouseWheel\""));
  // One wheel step at 0.01 gives 0.21. It is compared with a tolerance because the sum is a
  // floating-point value.
  w.ShiftWheel(1);
  EXPECT_NEAR(w.award().aiBackGroundScale, 0.21, 1e-9);

  // Delete the second item, save, and reopen after another template.
  w.PaintBoxMouseDown({350, 320});
  w.PaintBoxMouseUp({350, 320});
  ASSERT_EQ(w.SelectedItem, 1);
  w.btnDeleteItemClick();
  const QString path = st.file("templates/mine.awt");
  ASSERT_TRUE(w.SaveTo(path));
  // The saved bytes are parsed back, and they are also kept so the failed save below can be
  // compared against them.
  const QByteArray saved = readFile(path);
  TAward back;
  ASSERT_TRUE(ReadAwardBytes(saved, &back, nullptr));
  // The background keeps its pixel size and the wheel-changed scale, and only item 0 remains after
  // the delete.
  EXPECT_EQ(back.aiBMP.size(), QSize(420, 600));
  EXPECT_NEAR(back.aiBackGroundScale, 0.21, 1e-9);
  EXPECT_EQ(back.aiItems.size(), 1u);
  EXPECT_TRUE(back.hasBackground());

  // A template without a background opened after this one shows none.
  ASSERT_TRUE(SaveAwardFile(st.file("plain.awt"), certificate()));
  // Loading replaces the award and clears the selection to -1; the earlier background does not
  // carry over.
  ASSERT_TRUE(w.LoadFile(st.file("plain.awt")));
  EXPECT_FALSE(w.award().hasBackground());
  EXPECT_EQ(w.SelectedItem, -1);

  // A damaged file loads nothing and says why; a failed save keeps the old file.
  ASSERT_TRUE(testing_support::writeFile(st.file("bad.awt"), QByteArray(64, 'z')));
  EXPECT_FALSE(w.LoadFile(st.file("bad.awt")));
  EXPECT_FALSE(takeMessageBox(&w).isEmpty());
  EXPECT_EQ(w.award().aiItems.size(), 1u);
  // Saving into a missing folder fails with a message, and mine.awt stays byte for byte as it was
  // saved.
  EXPECT_FALSE(w.SaveTo(st.file("missing/dir/x.awt")));
  EXPECT_FALSE(takeMessageBox(&w).isEmpty());
  EXPECT_EQ(readFile(path), saved);
}
