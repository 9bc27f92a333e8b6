#pragma once

#include "TextBlock.h"
#include "pdfium/Pdfium.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <optional>

// The page text model: reads a page's text objects through PDFium's
// page-object interface and groups them into lines and paragraphs in each
// run's own writing direction, so that turned and skewed text groups like
// horizontal text. Engine thread only (everything here reads PDFium handles);
// nothing is kept between calls.
//
// Positions along and across a baseline are in page units (points). A run
// index is a position in the list readRuns returns, not an object index.

// The reading of one usable text object along its baseline.
struct RunGeometry
{
    FPDF_PAGEOBJECT object = nullptr;
    int objectIndex = -1;
    QString text;
    QString fontName;
    double rawSize = 0; // the font size stored with the object
    double size = 0;    // rawSize x hypot(c, d)
    FS_MATRIX matrix{1, 0, 0, 1, 0, 0};
    double dirX = 1; // unit baseline direction (a, b) / hypot(a, b)
    double dirY = 0;
    double normalX = 0; // (-dirY, dirX)
    double normalY = 1;
    double start = 0;     // the origin's position along the baseline
    double end = 0;       // start + advance x hypot(a, b)
    double baseline = 0;  // the origin's position across the baseline
    double minExtent = 0; // the object's bounds projected on the direction
    double maxExtent = 0;
    int renderMode = 0;
    QColor fillColor;
    QRectF bounds; // view points
};

// One line of the grouping: run indices in the order they were taken.
struct TextLine
{
    QList<int> runs;
    double start = 0;
    double end = 0;
    double baseline = 0;
    QString text;
};

struct TextParagraph
{
    QList<TextLine> lines;
    QList<int> runs; // every run of every line, line by line
    QString text;
    // The text as the page breaks it: U+2028 (line separator) where text
    // joins two lines with a space.
    QString pageText;
    // For each line, the part of text (split at its line feeds) it shows.
    QList<int> partOfLine;
    bool rtl = false;
    int alignment = 0; // 0 left, 1 centre, 2 right
};

// Every text object of the page whose matrix has a horizontal and a vertical
// scale, in object-list order. Font names are as the document stores them,
// with the subset tags that storedNames (PdfEngine::subsetFontNames) gives
// back to the fonts PDFium drops them from.
QList<RunGeometry> readRuns(FPDF_PAGE page, FPDF_TEXTPAGE textPage,
                            const QHash<QString, QString>& storedNames = {});

// Lines and paragraphs of the runs; pageCentre (page space) decides whether a
// single line is centred.
QList<TextParagraph> groupRuns(const QList<RunGeometry>& runs, QPointF pageCentre);

// The page's crop box, else its media box, with its corners as the page
// stores them (page space); false when the page has neither.
bool pageBox(FPDF_PAGE page, QRectF* box);

// How wide the lines of a paragraph of the page's runs may be when it is
// written again, along its first run's baseline in page units: a paragraph
// of several lines keeps its widest line; a single line may grow to the
// margin that mirrors its own (or as far as other text of its direction
// reaches); never less than 4 times the font size. An edit wraps there, and
// the editor over the paragraph with it.
double paragraphWrapWidth(FPDF_PAGE page, const QList<RunGeometry>& runs, const TextParagraph& paragraph);

// The centre of pageBox, else of the page as PDFium measures it; page space.
QPointF pageBoxCentre(FPDF_PAGE page);

// The affine map from the page's space to its view points, sampled from
// PdfEngine::pageToView at (0, 0), (1000, 0) and (0, 1000); its inverse maps
// view points back to page space.
QTransform pageViewTransform(FPDF_PAGE page);

// PDFium's base font name, UTF-8 up to its terminating zero; empty when it
// has none.
QString baseFontName(FPDF_FONT font);

// Whether a line opens a list item: a bullet or dash, or a number (one to
// three digits), a letter or a roman numeral (up to six letters of one case)
// with "." or ")", or in brackets, then an ASCII blank. Text that is not
// whole UTF-16 opens none.
bool startsListItem(QStringView text);
// Whether a line begins with a label ("Phone:", "Date of birth:"): at most
// three words split by ASCII blanks, the first with a letter, before a colon
// that ends the line or a blank follows. Text that is not whole UTF-16 has
// none.
bool beginsWithLabel(QStringView line);

// At least 8 characters with '+' at index 6 ("ABCDEF+Arial").
bool isSubsetFontName(const QString& name);

// Same font name, fill colour, render mode and direction (within 0.01), and
// for visible text sizes within 0.1.
bool sameTextStyle(const RunGeometry& a, const RunGeometry& b);

// The public records of a page: every run, and every paragraph with text as a
// block of page pageIndex.
QList<TextRun> textRunsOf(FPDF_PAGE page, FPDF_TEXTPAGE textPage,
                          const QHash<QString, QString>& storedNames = {});
QList<TextBlock> textBlocksOf(FPDF_PAGE page, FPDF_TEXTPAGE textPage, int pageIndex,
                              const QHash<QString, QString>& storedNames = {});
// The blocks of page pageIndex of doc, its page and text page loaded for the
// call (by the engine and by the page-text child alike); none when the page
// doesn't load.
std::optional<QList<TextBlock>> textBlocksOfPage(FPDF_DOCUMENT doc, int pageIndex,
                                                 const QHash<QString, QString>& storedNames);
