#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QPair>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <string>

class QPDF;
class QPDFObjectHandle;
class QPDFPageObjectHelper;

namespace QpdfTools {
class NewObjects;
}

// Redaction: marks written as /Redact annotations, and their application, which
// takes the text, pictures and drawings under the marks out of the page content
// (RedactorContent.h), the comments and fields under them off the pages, draws
// each mark's fill and overlay text, and takes the same words out of the places
// outside the pages.
//
// Everything here works on document bytes with qpdf and keeps no state between
// calls; it runs on the engine thread, inside engine jobs. The PDFium side (the
// words under the marks, the check after applying) lives in RedactionJobs.
//
// Coordinates are PDF page space (the page's default user space, y upwards)
// unless a note says otherwise. Rectangles are normalised: x() and y() are the
// left and lower edges, right() and bottom() the right and upper ones.
namespace Redactor {

// One redaction mark. The protect commands hand marks over in view points;
// PdfEngine::addRedactMarks turns them into page space before they are written.
// Read back, only page, rects, fill, name, contents and overlayText are filled.
struct Mark
{
    int page = 0;            // 0-based page index
    QList<QRectF> rects;     // the areas to redact, in the mark's order
    QColor fill = Qt::black; // painted over the area; invalid means no fill
    QString overlayText;     // written over the area, empty for none
    QColor textColor = Qt::white;
    double fontSize = 0; // points; 0 fits the text to each box
    bool repeat = false; // the text is repeated to fill the area
    int alignment = 1;   // 0 left, 1 centred, 2 right
    QString name;        // the annotation's /NM; empty makes a new one
    QString contents;    // the annotation's /Contents, empty for none
    QString author;      // the annotation's /T, empty for none
};

// What one application of the marks did.
struct Report
{
    int marks = 0;         // /Redact annotations applied
    int pages = 0;         // pages that held at least one of them
    int glyphs = 0;        // characters taken out of page content
    int images = 0;        // pictures painted over under a mark
    int imagesRemoved = 0; // pictures removed whole
    int inlineImages = 0;  // inline pictures cut out
    int shapes = 0;        // subpaths of drawings taken out
    int annots = 0;        // comments removed (under a mark, or free text holding a word)
    int fields = 0;        // form-field widgets removed under a mark
    int groups = 0;        // form XObjects replaced by changed copies
    int scrubbed = 0;      // places outside the page content that lost a word
    QStringList notes;     // sentences for the user
};

// Appends one /Redact annotation per mark to its page and writes the document;
// the names of the annotations written go to names, in the order of the marks.
// Marks off the document or without rectangles are skipped without a name.
// Empty bytes with the user's sentence in error when the bytes can't be read or
// written; empty bytes and no error when no mark was written.
QByteArray writeMarks(const QByteArray& pdf, const QByteArray& password, const QList<Mark>& marks,
                      QStringList* names, QString* error);

// Every /Redact annotation of the document, in page order and within a page in
// /Annots order. When reading fails part-way, the marks read so far come back
// and error (when given) gets the user's sentence.
QList<Mark> readMarks(const QByteArray& pdf, const QByteArray& password, QString* error = nullptr);

// The boxes of an annotation: one per complete group of eight /QuadPoints
// numbers, or the one box of its /Rect (null when that is no rectangle either).
QList<QRectF> annotRects(QPDFObjectHandle annot);

// A PDF colour array as a colour: no entries mean none (an invalid colour), one
// grey, three RGB, four CMYK; anything else, or no array, gives fallback.
QColor colorFromArray(QPDFObjectHandle array, const QColor& fallback);
// Entry index of the array as a colour component, clamped to 0..1; 0 when it is
// not a number.
double colorComponent(QPDFObjectHandle array, int index);

// The colour's red, green and blue, blank-separated, then a blank and op
// ("1 0 0 rg").
std::string colorOperator(const QColor& color, const char* op);
// The current UTC time as a PDF date, "D:yyyyMMddHHmmssZ".
std::string pdfDateNow();
// A new form XObject of made that outlines rects in red, half a point inside
// each; box is their bounding box, the form's origin.
QPDFObjectHandle markAppearance(QpdfTools::NewObjects& made, const QRectF& box, const QList<QRectF>& rects);

// Applies every /Redact annotation of the document (see the note at the top)
// and writes it. words are the texts that must not survive outside the pages
// either. report, when given, is filled on success only. overlayTexts, when
// given, receives per page index the number of text-showing instructions this
// run's overlays drew: they are the last ones of the page's content, and only
// they may stay under the marks (a document can wear the overlays' marked
// content around text of its own). Empty bytes with the reason in error on
// failure, "There are no redaction marks to apply." when the document has none.
// taken, when given, gets the places of the entries that left the pages'
// /Annots (AnnotsWatch). Never throws.
QByteArray applyMarks(const QByteArray& pdf, const QByteArray& password, const QStringList& words,
                      Report* report, QString* error, QMap<int, int>* overlayTexts = nullptr,
                      QList<QPair<int, int>>* taken = nullptr);

// Takes a widget annotation out of the form's field tree: out of its parent's
// /Kids (or the form's /Fields), and a parent left without kids the same way;
// each of them leaves the form's calculation order (/CO) too.
void removeFromFields(QPDF& qpdf, QPDFObjectHandle widget);

// The fill box and overlay text of one /Redact annotation over its boxes, as
// page content; fontName is the page's overlay font resource with its slash.
// The text of each box sits inside its own "/QuorvaleRedaction BMC" section, by
// which the check after applying knows it.
std::string overlayContent(QPDFObjectHandle annot, const QList<QRectF>& boxes, const std::string& fontName);
// text as a PDF literal string for a WinAnsi font: units below 32 and from 256
// on become "?", parentheses and backslashes are escaped.
std::string pdfLiteral(const QString& text);
// The page's content streams joined into one, decoded; empty without content.
std::string pageContent(QPDFPageObjectHelper page);

// Takes words out of the document outside the page content.
struct Scrubber
{
    QStringList words; // empty entries are ignored
    int count = 0;     // places changed so far

    // Replaces every word in the string under key of dict by "[redacted]",
    // case-insensitively, and counts the place; true when it changed. Anything
    // that is not a string under a dictionary stays.
    bool scrub(QPDFObjectHandle dict, const std::string& key);
    // text with every word replaced, in one pass so that a replacement is never
    // searched again; true when anything was replaced. escaped also looks for
    // the words as HTML/XML escapes them.
    bool replaceWords(QString& text, bool escaped = false) const;

private:
    // The expression of the words (plain, and with their escaped forms),
    // compiled once for the words it was made for.
    const QRegularExpression& expression(bool escaped) const;
    mutable QStringList m_compiledFor;
    mutable QRegularExpression m_plain;
    mutable QRegularExpression m_escaped;
};

// Which kinds of hidden information sanitizing removes; all by default.
struct SanitizeOptions
{
    bool metadata = true;    // the document information and every /Metadata (XMP)
    bool attachments = true; // embedded files, file-attachment comments, the catalog's /AF
    bool bookmarks = true;   // the outline
    bool comments = true;    // every annotation but links, widgets and redaction marks
    bool fields = true;      // the form, flattened so that what it shows stays
    bool hiddenText = true;  // text in render mode 3 (drawn neither filled nor stroked)
    bool layers = true;      // layers hidden by default, and what lies on them
    bool links = true;       // link annotations, actions and document JavaScript
    bool deleted = true;     // content wholly outside the visible area of its page
    bool thumbs = true;      // page thumbnails and private application data
};

// What sanitizing found (a survey) or removed: one line per kind, in a fixed
// order and wording that the protect dialogs file under their switches.
struct SanitizeReport
{
    QStringList lines;
};

// Removes what options name and writes the whole document anew, which leaves
// out earlier revisions and everything nothing refers to any more, whatever
// the switches. report, when given, gets the lines once everything is counted
// (also when writing then fails). Empty bytes with the reason in error on
// failure, and when nothing was removed (the refusal "Nothing hidden was
// found." or the unread pages; writing anew counts only for a file with an
// update appended). Never throws. Engine thread, inside a qpdf transform. taken,
// when given, gets the places of the entries that left the pages' /Annots
// (AnnotsWatch).
QByteArray sanitize(const QByteArray& pdf, const QByteArray& password, const SanitizeOptions& options,
                    SanitizeReport* report, QString* error, QList<QPair<int, int>>* taken = nullptr);
// What sanitizing with every switch on would remove, counted by the same steps
// without changing anything; an empty report when the bytes can't be read
// (error then says why).
SanitizeReport sanitizeSurvey(const QByteArray& pdf, const QByteArray& password, QString* error);

// Scrubs the document information, the XMP metadata, bookmarks, comments,
// widgets and fields and the structure tree's alternate texts; removes free-text
// comments that hold a word. Attached files are not searched: report gets a note
// when there are some. Nothing happens for an empty word list.
void scrubDocument(QPDF& qpdf, Scrubber& scrubber, Report* report);

} // namespace Redactor
