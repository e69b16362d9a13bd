#pragma once
// The station's own pictures for the scoreboards: the black logo shown by the
// empty windowed scoreboard and the semi-transparent watermark under a main
// field's value. Drawn once on first use and kept for the whole run.

#include <QImage>

const QImage& StationLogoPicture();
const QImage& StationWatermarkPicture();
