#pragma once
// Award templates (".awt"): a page of text items over an optional background
// picture, printed once per placed member of an event.
//
// The file is the league cipher (no signature) around one JSON object written
// without indentation, every non-ASCII character as \uXXXX, keys in a fixed
// order. The background travels in "JPG" as JPEG (quality 75), zlib-deflated,
// those bytes read as windows-1251 text (one character per byte; the
// undefined byte 0x98 stands for U+0098 so every byte survives), and that
// text's UTF-16LE bytes in Base64. See docs/file-formats.md.
//
// Templates are outside input: a file from another station or a mail may be
// damaged or hostile, so every size is checked before it is used (see the
// limits below) and a file that does not read loads nothing and says why.

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

namespace competition {

class TEvent;
class TMember;

// Limits on what a template may ask for.
constexpr qint64 kAwardMaxInflated = 64ll * 1024 * 1024;  // the inflated "JPG" stream
constexpr int kAwardMaxPageSize = 50000;                   // 5 m in tenths of a millimetre
constexpr int kAwardMaxItems = 10000;
constexpr int kAwardMaxFontSize = 1000;                    // points
constexpr double kAwardMinBmpScale = 1e-3;                 // picture pixels per tenth of a mm
constexpr double kAwardMaxBmpScale = 1e3;
constexpr qint64 kAwardMaxPicturePixels = 100ll * 1000 * 1000;

// Page formats of the designer's "Page Format" box.
enum TAwardPageFormat { apfA4 = 0, apfLetter = 1, apfCustom = 2 };

// The item types and their names in the designer's list (index = ipType).
constexpr int kAwardItemTypeCount = 12;
QString AwardItemTypeName(int type);

// One text item; coordinates in tenths of a millimetre from the page's top left.
struct TItemProperty {
  int FipLeft = 0;
  int FipTop = 0;
  int FipWidth = 100;
  int FipHeight = 100;
  int ipFontSize = 0;           // points; 0 or below: fitted to the rectangle
  int ipType = -1;              // -1: none chosen
  std::uint32_t ipColor = 0;    // Windows colour, red in the low byte
  QString ipFontName = QStringLiteral("Arial");
  QString ipText;               // the fixed text of a "Custom string" item

  QRect DecMmRect() const { return QRect(FipLeft, FipTop, FipWidth, FipHeight); }
  // The placeholder the designer and the test print show.
  QString Text() const;
};

// A whole template, as loaded for printing and as the designer edits it.
struct TAward {
  QString aiFileName;
  QImage aiBMP;                 // null: no background
  int aiBmpLeft = 0;
  int aiBmpTop = 0;
  double aiBackGroundScale = 1; // picture pixels per tenth of a millimetre
  int aiPageWidth = 2100;
  int aiPageHeight = 2970;
  bool aiPrintBackground = false;
  bool aiLandscape = false;
  int aiPageFormat = apfA4;
  std::vector<TItemProperty> aiItems;

  bool hasBackground() const { return !aiBMP.isNull(); }
  // Reads a template file; on failure the award is left as it was and
  // *error says why.
  bool Create(const QString& fileName, QString* error = nullptr);
};

// The plain JSON text of a template (before enciphering). The background is
// re-encoded as JPEG of quality 75.
QByteArray AwardPlainText(const TAward& award);
// The whole file.
QByteArray AwardFileBytes(const TAward& award);
// Parses plain JSON text / a whole file. Missing or mistyped keys take the
// readers' defaults; sizes out of range are refused (page) or clamped
// (items, scale). On failure *out is untouched.
bool ParseAwardText(const QByteArray& plain, TAward* out, QString* error);
bool ReadAwardBytes(const QByteArray& file, TAward* out, QString* error);
// Writes through a temporary file and a rename; the old file survives a failure.
bool SaveAwardFile(const QString& path, const TAward& award, QString* error = nullptr);

// The "JPG" chain in both directions. Decoding refuses a stream that inflates
// beyond kAwardMaxInflated or a picture larger than kAwardMaxPicturePixels.
QString EncodeAwardPicture(const QImage& picture);
bool DecodeAwardPicture(const QString& jpgText, QImage* picture, QString* error);
// The same chain's middle steps, exposed for tests of exact bytes.
QString AwardBytesToText(const QByteArray& deflated);
bool AwardTextToBytes(const QString& text, QByteArray* deflated, QString* error);

// The background's scale that makes a picture cover the page.
double CoverScale(const QImage& picture, int pageWidth, int pageHeight);

// The printed value of an item for a member of an event (either may be null:
// values that need them then print the placeholder).
QString AwardItemValue(const TItemProperty& item, const TEvent* event, const TMember* member);

// The templates folder of the station ("<station>/templates/", made if missing).
QString AwardTemplatesFolder();

}  // namespace competition
