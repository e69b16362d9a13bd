// Renders the application icon (SVG) to the PNG sizes of the hicolor icon
// theme at build time, so that desktops without an SVG loader, and the
// window icon compiled into the station, get crisp pictures.
//
//   varnaby-iconrender <icon.svg> <size> <out.png>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  QTextStream err(stderr);
  bool ok = false;
  const int size = args.size() == 4 ? args.at(2).toInt(&ok) : 0;
  if (!ok || size <= 0 || size > 4096) {
    err << "usage: varnaby-iconrender <icon.svg> <size> <out.png>\n";
    return 2;
  }
  QImageReader reader(args.at(1), "svg");
  reader.setScaledSize(QSize(size, size));
  QImage image = reader.read();
  if (image.isNull()) {
    err << "varnaby-iconrender: " << args.at(1) << ": " << reader.errorString() << "\n";
    return 1;
  }
  image = image.convertToFormat(QImage::Format_ARGB32);
  if (!image.save(args.at(3), "png")) {
    err << "varnaby-iconrender: cannot write " << args.at(3) << "\n";
    return 1;
  }
  return 0;
}
