#pragma once

#include <QStringList>

// What a compressed copy is to do (the compress dialog fills it in, starting
// from these defaults).
struct CompressOptions
{
    double targetPpi = 150;    // resolution over-resolved pictures are brought down to
    double thresholdPpi = 225; // pictures shown above this resolution are brought down
    int jpegQuality = 75;      // of every JPEG written; the engine keeps it within 10..100
    bool convertLossless = false;   // also store non-JPEG pictures that need no scaling as JPEG
    bool recompressJpeg = false;    // also store JPEG pictures that need no scaling again
    // Scanned pages: pictures that cover most of a page are stored as JPEG at
    // jpegQuality, and brought down to targetPpi whenever they are sharper,
    // whatever thresholdPpi says (lossless ones however sharp, JPEG ones
    // when they are scaled).
    bool recompressScans = false;
    bool subsetFonts = true;        // cut embedded fonts down to the glyphs shown
    bool removeThumbnailsAndPieceInfo = true; // drop page thumbnails and /PieceInfo
    bool removeXmpMetadata = false; // drop the catalog's /Metadata stream
    bool objectStreams = true;      // write objects into object streams
    bool fastWebView = false;       // write a linearized file

    // The preset of a level of the compress dialog: 0 the smallest file
    // (96 ppi), 2 high quality (300 ppi), any other value balanced (150 ppi,
    // scanned pages recompressed). The clean-up fields keep their defaults.
    static CompressOptions forLevel(int level)
    {
        CompressOptions options;
        options.recompressScans = level != 0 && level != 2;
        if (level == 0) {
            options.targetPpi = 96;
            options.thresholdPpi = 144;
            options.jpegQuality = 60;
            options.convertLossless = true;
            options.recompressJpeg = true;
        } else if (level == 2) {
            options.targetPpi = 300;
            options.thresholdPpi = 450;
            options.jpegQuality = 85;
        }
        return options;
    }
};

// What a compressed copy did.
struct CompressReport
{
    qint64 originalSize = 0;       // bytes of the document before
    qint64 newSize = 0;            // bytes of the copy (originalSize when the input was kept)
    int picturesShrunk = 0;        // pictures replaced by a smaller JPEG
    int picturesKept = 0;          // pictures encoded again but left as they were
    qint64 pictureBytesBefore = 0; // stored lengths of the replaced pictures
    qint64 pictureBytesAfter = 0;  // JPEG lengths that replaced them
    int fontsSubset = 0;           // fonts cut down to their glyphs
    int extrasRemoved = 0;         // thumbnails, /PieceInfo and /Metadata entries removed
    // The font subsetting notes as one entry, then "already compact" when the
    // input was kept.
    QStringList notes;
};
