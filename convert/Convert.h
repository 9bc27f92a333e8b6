#pragma once

#include "pictures/PicturePage.h"

#include "ProcessGroup.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

// The creation back end: what a PDF can be made from, how each kind of source
// becomes one, and the outside programs that do it. Free functions and plain
// records; every function may be called from the GUI thread and from the
// creation job's thread. The extension lists are built once, on first use.
namespace Convert {

// The kind of a creation source. Values outside 1..9 count as Unknown.
enum Kind {
    Unknown = 0,
    Pdf = 1,
    Picture = 2,
    TextFile = 3,
    HtmlFile = 4, // local pages, web archives and SVG drawings
    WebPage = 5,  // a web address
    WordDocument = 6,
    ExcelWorkbook = 7,
    PowerPointPresentation = 8,
    OpenDocumentFile = 9,
};

// The settings of one creation run.
struct Options
{
    bool fitPaper = true;                  // pictures fitted on the paper, else pages of their own size
    QSizeF paper;                          // points; empty or invalid stands for defaultPaper()
    QString textFont = QStringLiteral("Consolas"); // text files; empty also means "Consolas"
    double textSize = 10;                  // points, used clamped to 4..72
    bool fileScripts = false;              // local HTML files may run their scripts
    bool webScripts = true;                // web addresses may run their scripts
    int office = 0;                        // Office files: 2 LibreOffice, any other value automatic
    int timeout = 300;                     // seconds for one converter run (Chromium at most 180)
};

// Sorting sources (by their address form and suffix only; nothing here
// touches the file system).

// "http://" or "https://" at the very start, in any letter case; the text is
// not trimmed.
bool isWebAddress(const QString& text);
// A web address is a web page; anything else is sorted by its lower-case
// suffix (the part after the last dot of the file name). The path need not
// exist.
Kind kindOf(const QString& pathOrAddress);
// "PDF", "Picture", ..., "Unknown" for anything outside 1..9.
QString kindName(Kind kind);
// A web address unchanged; otherwise the file name without its folder.
QString sourceName(const QString& pathOrAddress);
// "Left out:" and the lines (sources with their reasons, "name: reason"),
// each on a line of its own; empty for no lines.
QString leftOutText(const QStringList& lines);

// Lower-case suffixes without the dot; no suffix is in two lists.
const QStringList& pictureExtensions();
const QStringList& textExtensions();
const QStringList& webExtensions();
const QStringList& wordExtensions();
const QStringList& excelExtensions();
const QStringList& powerPointExtensions();
const QStringList& openDocumentExtensions();

// "*.a *.b": each extension as a pattern, joined with one blank.
QString filterPatterns(const QStringList& extensions);
// The filter of the open dialogs that add sources.
QString openFilter();
// The Office program (0 Word, 1 Excel, 2 PowerPoint) for an OpenDocument
// suffix given in lower case: odt, ods and odp only. False for any other
// suffix, leaving *officeKind alone.
bool officeKindOf(const QString& suffix, int* officeKind);

// Letter (612 x 792 points) where the system locale measures in the US
// system, A4 (595.276 x 841.89) everywhere else.
QSizeF defaultPaper();
// "letter", "legal" or "a4" in any letter case; anything else is the default.
QSizeF paperFromName(const QString& name);
// The file opens, is longer than 64 bytes and begins with "%PDF-". Every PDF
// a converter makes is checked with it.
bool isPdfFile(const QString& path);

// Text and picture pages, made by the program itself.

// Lays the text file out in a fixed font on the options' paper and writes it
// to outPdf. Text without a byte-order mark that is not valid UTF-8 is read
// as windows-1252. Only a regular file of at most maxTextBytes is read. Stops
// (stopRequested may be empty) before the layout and between pages, with
// stoppedSentence and no file at outPdf. False with the sentence in *error
// (required).
bool textToPdf(const QString& source, const QString& outPdf, const Options& options, QString* error,
               const std::function<bool()>& stopRequested = {});
// The largest text file or local web page made into a PDF: the whole file is
// read, decoded and laid out in memory.
inline constexpr qint64 maxTextBytes = 67108864;
// The sentence of a run that ended at a stop request.
inline const QString stoppedSentence = QStringLiteral("Stopped.");
// The sentence of a converter (%1) that crashed.
inline const QString crashedSentence = QStringLiteral("%1 stopped unexpectedly.");
// The log of creation runs and their converters.
inline const QString logName = QStringLiteral("create.log");
// Whether a local source may be handed to a reader or a converter: false,
// with the sentence in *reason, for a folder, pipe, socket or device (links
// followed), which is refused without being opened. A web address, and a
// file that is not there (its reader says so), pass.
bool isReadableSource(const QString& source, QString* reason);

// TIFF files and anything Qt's readers cannot read go through the picture
// reader (WinImaging), which knows every frame and its resolution.
bool needsWinImaging(const QString& path);
// The frames to place: every frame of such files; 1 for other pictures (an
// animation gives its first frame). 0 or less with the sentence in *error.
int pictureCount(const QString& path, QString* error);
// Reads frame number frame (0-based). A JPEG file is kept as its bytes, with
// its stored size, its Exif orientation as flags and its JFIF density; a file
// of more than WinImaging::maxAllocationMiB is refused unread. Like
// decodePicture, it refuses a picture whose stated size is above
// WinImaging::maxPixels before reading it ("Picture %1 is too large (%2 x %3
// pixels).").
bool readPicture(const QString& path, int frame, PicturePage* out, QString* error);
// The same frame as decoded pixels, never as bytes (the upright picture;
// flags 0); pictures that are grey throughout become 8-bit grey.
bool decodePicture(const QString& path, int frame, PicturePage* out, QString* error);
// The resolution in the JFIF header of JPEG data, in dots per inch; 0 and 0
// when there is none.
void jfifDensity(const QByteArray& jpeg, double* dpiX, double* dpiY);

// Outside programs.

// Runs program with the arguments, never through a shell, in a process group
// of its own: stop, the time limit and the end of every run kill the whole
// group, so nothing the program started outlives the call. Polls every
// 200 ms; stopRequested may be empty. True when the program ran to its end
// with exit code 0. Otherwise false with one sentence in *error (required),
// naming the program as name: the last line of the program's own standard
// error for a non-zero exit code (ChildOutputTail: only its last kilobytes
// are ever held, they go to the log, and *standardError gets them), "Stopped."
// for a stop request, and so on. *ended (when
// given) tells whether the process had to be killed, *signalled (when given)
// whether it died by a signal otherwise (ProcessGroup::endedBySignal).
// The program and all it starts are kept to confinement.
bool runProcess(const QString& program, const QStringList& arguments, int seconds,
                const std::function<bool()>& stopRequested, const QString& name, QString* error,
                QByteArray* standardError, bool* ended, bool* signalled = nullptr,
                const ProcessGroup::Confinement& confinement = {});
// The sentence of a run that passed its limit, in seconds below 120 s and in
// whole minutes from there.
QString timeLimitSentence(const QString& name, int seconds);

// Chromium (which prints web pages headlessly): "chromium" on the search path,
// else /usr/bin/chromium; empty when neither is there.
QString findEdge();
// LibreOffice: "soffice" on the search path, else
// /usr/lib/libreoffice/program/soffice; empty when neither is there.
QString findLibreOffice();

// The converter that would make this source ("Quorvale", "Chromium",
// "LibreOffice" or an Office program's name), or empty with the reason in
// *why (when given).
QString checkConverter(Kind kind, const QString& source, const Options& options, QString* why);
// Makes outPdf from a source that is not a PDF and not a picture, with the
// converter checkConverter names, using workFolder (the caller's; it removes
// it) for what the converters need. The output only counts when it is a PDF.
// Blocks for the length of the outside program. False with the sentence in
// *error (required); *converterUsed (when given) receives the converter's
// name once one was found.
bool convertFile(const QString& source, Kind kind, const Options& options, const QString& outPdf,
                 const QString& workFolder, const std::function<bool()>& stopRequested, QString* error,
                 QString* converterUsed);
// How the copy of a local web page treats the page's own scripts.
enum class PageScripts { Blocked, Allowed };
// A copy of a local web page in workFolder ("inert-" + its base name +
// ".html") that loads only the files of the page's folder (and below it) and
// data: URLs: no frames, plug-ins or fetches, no other local file. A content
// security policy says so, with a base element for the relative links, both
// inserted after a leading doctype or else at the start. The copy is the page
// decoded as the browser reads it (byte-order mark, else its declared
// charset) and written as UTF-8 behind a byte-order mark, without the page's
// own charset declarations. Scripts run only when
// allowed, and then only the page's own and those of its folder. Web archives
// are printed as they are and give their own path. Only a regular file of at
// most maxTextBytes is read. Empty with the sentence in *error on failure.
// The browser run also keeps such a page off the network.
QString pageCopy(const QString& source, const QString& workFolder, PageScripts scripts, QString* error);
// Whether the browser printing a local page (folder: the page's own; copy:
// the copy it prints) may load url: data: URLs, the copy, and local files
// that really lie in folder or below it (links followed). Nothing else: no
// other file, no network address, no other scheme.
bool localPageAllows(const QString& folder, const QString& copy, const QString& url);
// pageCopy with the scripts blocked.
QString scriptFreeCopy(const QString& source, const QString& workFolder, QString* error);
// Runs the Office conversion child (program, started with "--office-to-pdf")
// for source, an Office or OpenDocument file, and cleans up after a child it
// had to stop: the Office processes it recorded, or else new ones of ours.
// name is the converter's name in the sentences.
bool runOfficeChild(const QString& program, const QString& source, const QString& outPdf, int seconds,
                    const std::function<bool()>& stopRequested, const QString& name, QString* error);

} // namespace Convert
