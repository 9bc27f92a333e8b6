#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// Page marks: headers and footers, watermarks, backgrounds and Bates numbers
// drawn on chosen pages of a document.
//
// Each mark is one content stream per page, tagged with private keys
// (/QuorvalePageMark with the kind, /QuorvaleMarkLayer, /QuorvaleMarkSettings
// holding the options as compact JSON), so that a later run finds, replaces,
// removes and reads it back. A page's own content is enclosed in two wrap
// streams ("q" and "Q") while it has marks, so that content leaving the
// graphics state changed cannot move the marks drawn after it. All text is real
// text in a standard PDF font; a line the font's encoding cannot hold is drawn
// as filled shapes and reported.
//
// Everything here is value code without shared state: the byte operations run
// inside engine jobs, and on the GUI thread when several files are numbered one
// after another. The options JSON is a stored format: keep its keys and the way
// missing or bad values read back.
namespace PageMarks {

enum Kind : int {
    Header = 0,     // up to six text boxes at the top and bottom of a page
    Watermark = 1,  // one text or picture, turned and fitted, in front or behind
    Background = 2, // a fill of the whole page or a picture, behind the content
    Bates = 3,      // one running number per page in one of the six boxes
};

// "Header", "Watermark", "Background" or "Bates"; "Header" for any other value.
QString kindName(Kind kind);

// Everything that describes one mark. Lengths are points; positions are in mark
// space: the page as displayed, origin top left, y downwards. Fields a kind does
// not use are kept and stored all the same.
struct Options
{
    Kind kind = Header;
    QString pages;                              // page range text (parsePageRange); blank: every page
    int subset = 0;                             // 0 all pages of the range, 1 odd page numbers, 2 even
    QString font = QStringLiteral("Helvetica"); // base-font name of a standard PDF font
    double size = 10.0;                         // text size
    QColor color = QColor(0, 0, 0);             // text colour; red, green and blue only
    std::array<QString, 3> headers;             // left, centre, right; line feeds start new lines
    std::array<QString, 3> footers;
    int firstNumber = 1;                             // what <<page>> shows on the document's first page
    QString dateFormat = QStringLiteral("M/d/yyyy"); // Qt date format of <<date>>
    double marginTop = 36.0;                         // first header baseline 0.75 × size below it
    double marginBottom = 36.0;                      // last footer baseline 0.22 × size above it
    double marginLeft = 72.0;                        // where left boxes begin
    double marginRight = 72.0;                       // where right boxes end, from the right edge
    QString batesPrefix;
    QString batesSuffix;
    int batesDigits = 6;                 // least digits, used within 1..15
    qint64 batesStart = 1;               // the number of the first page numbered
    int batesBox = 5;                    // 0..2 header left, centre, right; 3..5 footer; clamped
    bool useImage = false;               // watermark and background: the picture instead
    QString text;                        // watermark text
    QString imagePath;                   // the picture's file name, without its folder (see pictureFileName)
    // The picture file chosen for this run, the only file apply reads; empty:
    // the picture the document's mark of this kind already holds. Never stored.
    QString pictureFile;
    double scale = 50.0;                 // picture size in percent (watermark 1..400, background 1..100)
    double rotation = 45.0;              // watermark angle, degrees counter-clockwise
    double opacity = 0.5;                // below 0.999 the mark is drawn transparent
    bool behind = false;                 // watermark behind the content
    int vAlign = 1;                      // 0 top, 1 middle, 2 bottom (others: middle)
    int hAlign = 1;                      // 0 left, 1 centre, 2 right (others: centre)
    double offsetX = 0.0;                // to the right
    double offsetY = 0.0;                // downwards
    QColor fill = QColor(255, 250, 230); // background fill without a picture

    // The record under its 35 keys; colours as "#rrggbb" in lower case, the
    // picture by its file name only, so that no saved file shows the user's
    // folders.
    QJsonObject toJson() const;
    // A record read back: missing keys and values of the wrong type keep their
    // defaults (texts: empty); integers only when whole and within int; colours
    // as Qt colour names, text naming no colour giving an invalid colour, which
    // draws black; a stored picture path as its file name only (it is never
    // opened). Nothing else is checked.
    static Options fromJson(const QJsonObject& json);
};

// The last part of a path, after its last "/" or "\\": what a mark stores and
// shows of its picture. Text only, nothing is looked up.
QString pictureFileName(const QString& path);

// What drawing a mark produced.
struct Result
{
    QByteArray pdf;        // the new document; empty on failure
    int pages = 0;         // pages that received the mark
    qint64 nextNumber = 0; // the Bates number after the last one used (batesStart otherwise)
    QStringList missing;   // each distinct line drawn as shapes, in the order first met
    QList<int> runsOff;    // 0-based pages whose mark text reaches past an edge, ascending
    QString error;         // why nothing was written
    bool stopped = false;  // ended by the caller before it was done; nothing written
};

// batesPrefix, the number padded with zeros to batesDigits (taken into 1..15),
// batesSuffix. A longer number is written whole; a negative one keeps its sign
// in front of the zeros.
QString batesText(const Options& options, qint64 number);

// The zero-based pages that a range text names ("1-3, 6", "8-", "-2", "-"),
// ascending and each once, below pageCount; subset 1 keeps odd page numbers and
// 2 even ones, by the page's place in the document. Blank text names every
// page. ok, when given, is true only when every part was understood and the
// result is not empty; a part that fails chooses nothing, the others still do.
QList<int> parsePageRange(const QString& text, int subset, int pageCount, bool* ok);

// Draws the mark on the chosen pages of pdf and answers the new bytes.
// fileName is what <<file>> shows. A picture mark reads options.pictureFile
// through the checked reader, or, when none is given, reuses the picture of
// the document's mark of the kind. Never throws: failures come back in error
// with empty pdf ("Those pages aren't in the document.", the reader's
// sentence, "The picture couldn't be read.", "This document's mark holds no
// picture: choose one." or the PDF library's text, which also goes to
// "qpdf.log"). goOn, when given, is asked before each page and before the
// writing: false ends the run there with stopped set and nothing written.
Result apply(const QByteArray& pdf, const QByteArray& password, const Options& options,
             const QString& fileName, const std::function<bool()>& goOn = {});

// The kinds of mark the document has, in order of first appearance (by page,
// then by place in the page's content). A failure ends the scan with what was
// found. Never throws.
QList<Kind> listKinds(const QByteArray& pdf, const QByteArray& password);

// Reads the settings of the document's first mark of kind into *options and
// sets its kind; settings that are not a JSON object read as the defaults, and
// a mark without settings leaves *options as it was apart from the kind. False,
// with *options untouched, when there is no such mark. Never throws.
bool readOptions(const QByteArray& pdf, const QByteArray& password, Kind kind, Options* options);

// The document without its marks of kind (and with new wraps where other marks
// remain). Empty with *error left empty when it has none; empty with the
// user's sentence in *error on failure, the library's text in "qpdf.log".
// Never throws.
QByteArray removeMarks(const QByteArray& pdf, const QByteArray& password, Kind kind, QString* error);

} // namespace PageMarks
