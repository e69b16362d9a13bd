#pragma once
// The league logo as the editor shows it: a picture placed on a white
// 96 x 96 view with one of six scaling methods, a scale and a resampling
// filter. What the view shows is what the league stores (see LogoToBmp).
//
// Resampling is done by GraphicsMagick (docs/league-editor.md lists how each
// method and filter maps to it); pictures are decoded with Qt's codecs.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace competition {

// "Scaling Method" entries, in list order.
enum class LogoScaleMode { Normal, Stretch, Scaling, Resize, Optimal, OptimalScaling };
// "Smoothing" entries, in list order.
enum class LogoFilter { Pixel, Line, Spline, Lanczos, Mitchell };

QStringList LogoScaleModeNames();  // "Normal", "Stretch", "Scaling", "Resize", "Optimal", "Optimal Scaling"
QStringList LogoFilterNames();     // "Pixel", "Line", "Spline", "Lanzosh", "Mitchell"
// The slider counts only for "Scaling" and "Optimal Scaling".
bool LogoScaleUsesSlider(LogoScaleMode mode);

constexpr int kLogoViewSide = 96;
// Pictures larger than this a side are refused before decoding.
constexpr int kMaxLogoPictureSide = 8192;

// Reads a picture file (JPEG, PNG, BMP, ...). Returns a null image with the
// reason when the file is missing ("File not exists."), too large or not a
// picture.
QImage ReadLogoPicture(const QString& path, QString* error = nullptr);

// The size the picture is drawn at in the view.
QSize LogoDrawSize(QSize picture, LogoScaleMode mode, double scale);
// The picture resampled to `size` with the filter (GraphicsMagick).
QImage ResampleLogo(const QImage& picture, QSize size, LogoFilter filter);
// The 96 x 96 view: white, the picture centred at its drawn size (cropped
// when larger). A null picture gives a white view.
QImage ComposeLogoView(const QImage& picture, LogoScaleMode mode, LogoFilter filter, double scale);

}  // namespace competition
