// The picture a file manager shows for a QVD or QVX file: a small grid of
// its first records, painted on a QImage so that no display is needed.
#pragma once

#include <QImage>

#include "FirstRecords.h"

namespace vyro::thumbnail {

// Sizes a thumbnail may have; a file manager asks for 128 to 1024.
constexpr int kMinSize = 16;
constexpr int kMaxSize = 2048;

// More of one text than this never shows in a thumbnail (the largest holds
// a few hundred characters in a row); the rest is not even read.
constexpr std::size_t kMaxTextBytes = 4096;
// A header longer than this (about ten thousand fields) gets no picture: the
// header parser would hold several copies of it, and a thumbnail must stay
// within a second and a few tens of megabytes.
constexpr std::int64_t kMaxHeaderBytes = std::int64_t{4} << 20;

// How many records a square thumbnail of Size pixels has room for.
int RowsThatFit(int Size);

// A Size x Size picture: the table name and record count as a caption, the
// field names as a header row, then the records with their numbers, as many
// columns as fit. Needs a QGuiApplication for its fonts.
QImage RenderThumbnail(const TFirstRecords& Table, int Size);

}  // namespace vyro::thumbnail
