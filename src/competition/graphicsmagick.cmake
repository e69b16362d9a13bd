# League logos are resampled with GraphicsMagick's Magick++ (box, linear,
# spline, Lanczos and Mitchell filters).
pkg_check_modules(GRAPHICSMAGICKPP REQUIRED IMPORTED_TARGET GLOBAL GraphicsMagick++)
target_link_libraries(varnaby_competition PUBLIC PkgConfig::GRAPHICSMAGICKPP)
