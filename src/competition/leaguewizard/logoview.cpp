/*
 * Reads a logo picture, works out the size it is drawn at in the 96 x 96 view for the chosen
 * scaling mode, resamples it with the chosen GraphicsMagick filter and centres it on a white view.
 * ReadLogoPicture yields an ARGB32 image or a null one with a reason. ComposeLogoView calls
 * LogoDrawSize and then ResampleLogo, first cropping to the visible centre when the drawn size is
 * over four view sides. GraphicsMagick is initialised once, on the first call that really
 * resamples. Both name lists follow the order of their enums.
 */
#include "competition/leaguewizard/logoview.h"

#include <Magick++.h>

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace competition {

// Entry i names LogoScaleMode value i.
QStringList LogoScaleModeNames() {
  return {QStringLiteral("Normal"), QStringLiteral("Stretch"), QStringLiteral("Scaling"), QStringLiteral("Resize"),
          QStringLiteral("Optimal"), QStringLiteral("Optimal Scaling")};
}

// Entry i names LogoFilter value i.
QStringList LogoFilterNames() {
  return {QStringLiteral("Pixel"), QStringLiteral("Line"), QStringLiteral("Spline"), QStringLiteral("Lanzosh"), QStringLiteral("Mitchell")};
}

bool LogoScaleUsesSlider(LogoScaleMode mode) { return mode == LogoScaleMode::Scaling || mode == LogoScaleMode::OptimalScaling; }

QImage ReadLogoPicture(const QString& path, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return QImage();
  };
  // A missing path or a directory is refused with a fixed message before any reader is made.
  if (!QFileInfo(path).isFile()) return fail(QStringLiteral("File not exists."));
  QImageReader reader(path);
  // The file's stored orientation is applied, so the view shows the picture turned as the file
  // says.
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  // The size from the header refuses an oversized picture without decoding it; when the format
  // gives no size, the check after decoding catches it.
  if (size.isValid() && (size.width() > kMaxLogoPictureSide || size.height() > kMaxLogoPictureSide))
    return fail(QStringLiteral("The picture is larger than %1 x %1 pixels.").arg(kMaxLogoPictureSide));
  QImage img = reader.read();
  if (img.isNull()) return fail(reader.errorString());
  if (img.width() > kMaxLogoPictureSide || img.height() > kMaxLogoPictureSide)
    return fail(QStringLiteral("The picture is larger than %1 x %1 pixels.").arg(kMaxLogoPictureSide));
  // Everything after this works on ARGB32 only.
  return img.convertToFormat(QImage::Format_ARGB32);
}

QSize LogoDrawSize(QSize picture, LogoScaleMode mode, double scale) {
  // An empty picture gives an empty size, which ComposeLogoView treats as nothing to draw.
  if (picture.isEmpty()) return {};
  const QSize view(kLogoViewSide, kLogoViewSide);
  const bool fits = picture.width() <= view.width() && picture.height() <= view.height();
  // Each side is rounded on its own, so 200 x 50 at scale 0.3 gives 60 x 15. A negative scale
  // gives zero sides, and so an empty size.
  auto scaled = [&](double f) {
    return QSize(std::max(0, int(std::lround(picture.width() * f))), std::max(0, int(std::lround(picture.height() * f))));
  };
  switch (mode) {
    case LogoScaleMode::Normal: return picture;
    case LogoScaleMode::Stretch: return view;
    case LogoScaleMode::Scaling: return scaled(scale);
    // The picture is fitted to the view keeping its aspect ratio, in either direction: 200 x 50
    // becomes 96 x 24 and 40 x 20 grows to 96 x 48.
    case LogoScaleMode::Resize: return picture.scaled(view, Qt::KeepAspectRatio);
    // Optimal only ever shrinks. A picture that already fits keeps its own size.
    case LogoScaleMode::Optimal: return fits ? picture : picture.scaled(view, Qt::KeepAspectRatio);
    case LogoScaleMode::OptimalScaling: return fits ? scaled(scale) : picture.scaled(view, Qt::KeepAspectRatio);
  }
  return picture;
}

QImage ResampleLogo(const QImage& picture, QSize size, LogoFilter filter) {
  // A null picture or an empty target gives a null image, which ComposeLogoView shows as a plain
  // white view.
  if (picture.isNull() || size.isEmpty()) return QImage();
  const QImage src = picture.convertToFormat(QImage::Format_ARGB32);
  // When no resampling is needed the filter has no effect.
  if (src.size() == size) return src;
  static std::once_flag once;
  // call_once runs InitializeMagick a single time, even when several threads get here together.
  std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
  // Qt's ARGB32 is B, G, R, A in memory on little-endian machines; rows are
  // handed over one by one because a scan line may be padded.
  QByteArray packed;
  packed.reserve(qsizetype(src.width()) * src.height() * 4);
  for (int y = 0; y < src.height(); ++y)
    packed.append(reinterpret_cast<const char*>(src.constScanLine(y)), qsizetype(src.width()) * 4);
  QImage out(size, QImage::Format_ARGB32);
  try {
    Magick::Image img(unsigned(src.width()), unsigned(src.height()), "BGRA", Magick::CharPixel, packed.constData());
    switch (filter) {
      case LogoFilter::Pixel: img.filterType(Magick::BoxFilter); break;
      case LogoFilter::Line: img.filterType(Magick::TriangleFilter); break;
      case LogoFilter::Spline: img.filterType(Magick::CubicFilter); break;
      case LogoFilter::Lanczos: img.filterType(Magick::LanczosFilter); break;
      case LogoFilter::Mitchell: img.filterType(Magick::MitchellFilter); break;
    }
    Magick::Geometry g(unsigned(size.width()), unsigned(size.height()));
    g.aspect(true);  // exactly this size
    img.resize(g);
    // The row copy below assumes exactly size.width() x size.height() pixels, so any other result
    // is refused as a null image.
    if (int(img.columns()) != size.width() || int(img.rows()) != size.height()) return QImage();
    // The packed result is copied row by row into out, because out's scan lines may be padded.
    QByteArray result(qsizetype(size.width()) * size.height() * 4, '\0');
    img.write(0, 0, unsigned(size.width()), unsigned(size.height()), "BGRA", Magick::CharPixel, result.data());
    for (int y = 0; y < size.height(); ++y)
      memcpy(out.scanLine(y), result.constData() + qsizetype(y) * size.width() * 4, size_t(size.width()) * 4);
  } catch (const std::exception&) {
    // Any GraphicsMagick exception gives a null image, so the view stays white.
    return QImage();
  }
  return out;
}

QImage ComposeLogoView(const QImage& picture, LogoScaleMode mode, LogoFilter filter, double scale) {
  QImage view(kLogoViewSide, kLogoViewSide, QImage::Format_ARGB32);
  // Transparent parts of the picture are drawn over this white.
  view.fill(Qt::white);
  if (picture.isNull()) return view;
  const QSize size = LogoDrawSize(picture.size(), mode, scale);
  if (size.isEmpty()) return view;
  // Only what can show is resampled: a picture drawn far larger than the view
  // is cut to the part that lands on it first.
  QImage drawn;
  // Example: a 1000 x 1000 picture at scale 2 draws at 2000 x 2000. Then fx = 2 and cw = ceil(100
  // / 2) = 50, so the centre 50 x 50 block from (475, 475) is resampled to 100 x 100 and placed at
  // (-2, -2), two pixels beyond each edge.
  if (size.width() > 4 * kLogoViewSide || size.height() > 4 * kLogoViewSide) {
    const double fx = double(size.width()) / picture.width(), fy = double(size.height()) / picture.height();
    const int cw = std::min(picture.width(), int(std::ceil((kLogoViewSide + 4) / fx)));
    const int chh = std::min(picture.height(), int(std::ceil((kLogoViewSide + 4) / fy)));
    const QImage part = picture.copy((picture.width() - cw) / 2, (picture.height() - chh) / 2, cw, chh);
    drawn = ResampleLogo(part, QSize(std::max(1, int(std::lround(cw * fx))), std::max(1, int(std::lround(chh * fy)))), filter);
  } else {
    drawn = ResampleLogo(picture, size, filter);
  }
  if (drawn.isNull()) return view;
  QPainter p(&view);
  // Halves are integers, so an odd difference leaves the extra pixel right or below: 60 x 15 lands
  // at (18, 40). A larger image gets negative offsets and is clipped by the painter.
  p.drawImage(QPoint((kLogoViewSide - drawn.width()) / 2, (kLogoViewSide - drawn.height()) / 2), drawn);
  p.end();
  return view;
}

}  // namespace competition
