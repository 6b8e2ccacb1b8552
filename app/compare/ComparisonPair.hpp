#pragma once

#include <QImage>
#include <QUuid>

#include "app/compare/LoupeSource.hpp"

namespace zendry {

// An original and its copy as the comparison shows them: two preview pictures (one pixel per point)
// and where their full-resolution crops come from. Every pair built gets a new id, by which the
// comparison keys the crops it keeps.
struct ComparisonPair {
    QUuid id = QUuid::createUuid();
    QImage original;
    QImage compressed;
    LoupeSource originalSource;
    LoupeSource compressedSource;

    // The original's upright pixel size: the size of the whole picture for fitting, loupe and crops.
    SizeD pixelSize() const { return originalSource.orientedSize(); }
};

}  // namespace zendry
