// The picture a file manager shows for a QVD or QVX file: a small grid of
// its first records, painted on a QImage so that no display is needed.
#pragma once

#include <QImage>

#include "FirstRecords.h"

namespace vyro::thumbnail {

// Sizes a thumbnail may have; a file manager asks for 128 to 1024.
constexpr int kMinSize = 16;
constexpr int kMaxSize = 2048;

// How many records a square thumbnail of Size pixels has room for.
int RowsThatFit(int Size);

// A Size x Size picture: the table name and record count as a caption, the
// field names as a header row, then the records with their numbers, as many
// columns as fit. Needs a QGuiApplication for its fonts.
QImage RenderThumbnail(const TFirstRecords& Table, int Size);

}  // namespace vyro::thumbnail
