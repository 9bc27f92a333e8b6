#pragma once

#include "OfficeLines.h"
#include "OfficeWriter.h"

#include <QList>
#include <QRectF>
#include <QString>

// The Word writer: every page becomes a section of its own, with the page's
// size and margins taken from where its content stands. Text blocks become
// flowing paragraphs in their fonts, sizes, colours, alignment and direction
// (blocks that continue each other along a line, a word in another style,
// one paragraph of several runs); gaps become space before paragraphs and
// horizontal positions left indents; single-line paragraphs side by side
// become one paragraph with tab stops, and such rows that follow each other
// and line up column by column become a table.
// Pictures become inline pictures of their own, or, with keepDrawings, the
// page rendered without its text lies behind the text. A page whose text would
// not fit is written instead with every block in a frame at its place.
//
// The body text stays in memory until finish; media go into the package as
// soon as they are made.
class DocxWriter : public OfficeExport::Writer
{
public:
    explicit DocxWriter(bool keepDrawings);

    // Lays the page out and appends it as a new section; never fails (a
    // picture whose media entry fails is left out).
    bool addPage(const OfficeExport::Page& page) override;
    // Writes the package's parts in their order and closes it; false at the
    // first part that fails.
    bool finish() override;

    // The run properties of a block: resolved font, weight and slant, size
    // (0 or less counts as 11), colour (black when invalid), direction.
    // *halfPoints, when given, receives the size in half-points.
    QString runProperties(const TextBlock& block, int* halfPoints);
    // A right indent in twips that leaves the block's width plus 0.6 x size
    // of room, so that lines break about where they broke on the page.
    static int rightIndent(const TextBlock& block, int indent, double available, double size);

private:
    // What the writer needs to know of a block's font.
    struct RunStyle
    {
        QString family; // as resolved, unescaped
        bool bold = false;
        bool italic = false;
        double size = 11;
        int halfPoints = 22;
        QString properties; // the w:rPr element
    };
    RunStyle runStyle(const TextBlock& block);

    QString backgroundParagraph(const OfficeExport::Page& page);
    QString pictureParagraph(const OfficeExport::PlacedPicture& picture, int spaceBefore, int indent,
                             double available);
    QString blockParagraph(const OfficeExport::JoinedBlock& block, int spaceBefore, int indent, double available,
                           double* height);
    QString rowParagraph(const QList<OfficeExport::JoinedBlock>& row, int spaceBefore, int indent, double left,
                         double contentRight, double* height);
    // Rows that line up column by column as a table without borders: every
    // cell's text starts (or, set flush right, ends) where it stood, each row
    // at the distance it stood from the next; the first row's cells take
    // spaceBefore. A paragraph of a point follows the table.
    QString tableXml(const QList<QList<OfficeExport::JoinedBlock>>& table, int spaceBefore, double left,
                     double* height);
    // The runs of a paragraph's pieces, each in its own style; line feeds
    // become line breaks, or blanks when inLine.
    QString pieceRuns(const OfficeExport::JoinedBlock& block, bool inLine);
    // A list item's runs: its mark, a tab, then the item's text.
    QString listItemRuns(const OfficeExport::JoinedBlock& item);
    QString framedPage(const OfficeExport::Page& page);
    // Stores data as the next media file; false when its entry failed (its
    // number stays used). *name is "image<n>.<format>", *id its relationship.
    bool storeMedia(const QByteArray& data, bool jpeg, int* number, QString* name, QString* id);

    QString body;           // the content of w:body without the last section's properties
    QString relationships;  // the media's Relationship elements
    QString pendingSection; // the w:sectPr of the last page added
    int mediaCount = 0;     // media numbers used, 1, 2, ... in the order they were made
    bool keepDrawings = false;
};
