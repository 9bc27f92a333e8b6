#pragma once

#include "DocInfo.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPageSize>
#include <QRectF>
#include <QSizeF>
#include <QString>

class PdfEngine;
class PrintPreview;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPrinter;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

// "Print": printer, copies, pages, what prints with them, sizing and
// orientation, with a preview of each sheet. Every page goes to a printer
// as a picture the engine renders for printing; into a PDF file the pages
// themselves are placed on the sheets.
//
// The dialog lives for one print: the launcher runs it, then prints from its
// controls after it has closed. Everything here runs on the GUI thread; the
// preview's pictures are blocking engine calls, cached by page. The printers
// are listed once, as it opens, through PrintService.
//
// Implemented in PrintDialog.cpp (the dialog, its preview and the print run)
// and PrintDialog_layout.cpp (options, page lists and the sheet layout: plain
// computation that tests call directly).
class PrintDialog : public QDialog
{
    Q_OBJECT

public:
    // What to print and how. Defaults are those of a freshly parsed option
    // text; the dialog's own tile-scale box starts at 200.
    struct Options
    {
        int pages = 0;           // 0 all, 1 the current page, anything else the list in ranges
        QString ranges;          // the typed page list ("1-3, 5, 8-"), page labels allowed
        int sizing = 0;          // 0 fit, 1 actual size, 2 shrink, 3 several per sheet, 4 booklet, 5 poster
        int perSheet = 2;        // pages per sheet for sizing 3
        int tileScale = 100;     // poster scale, percent
        double overlapMm = 10.0; // overlap of neighbouring poster tiles
        int orientation = 0;     // 0 automatic, 1 portrait, 2 landscape
        bool markups = true;     // the page's annotations
        bool stampsOnly = false; // of those, stamps only
        bool fieldsOnly = false; // the form fields alone, without the page content
        int copies = 1;
    };

    // One page on a sheet, in points on the printable area (origin top left,
    // y down). It may reach beyond the area; drawing clips to it. page -1 is
    // a blank booklet slot, which nothing draws.
    struct Placement
    {
        int page = -1;
        QRectF rect;
    };

    // One sheet of paper (one side of it for a booklet).
    struct Sheet
    {
        QList<Placement> placements;
        QString label; // "Sheet 1", "Front 1", "Back 1", "Page 1, tile 2 of 4"
    };

    // Posters above this many sheets are refused: the layout gives none and
    // the print run says how many it would take.
    static constexpr qint64 maxPosterSheets = 10000;
    // The tile scale box's range, in percent, and the choices of pages per
    // sheet, as the dialog lists them.
    static constexpr int tileScaleLeast = 10;
    static constexpr int tileScaleMost = 2000;
    static QStringList perSheetChoices();

    // engine is not owned; document gives the pages, their sizes and labels.
    PrintDialog(PdfEngine* engine, const DocInfo& document, int currentPage, QWidget* parent = nullptr);
    ~PrintDialog() override;

    // The options the controls show, and the reverse (setting the page edit's
    // text this way does not check "Pages"). Values are held to the boxes'
    // ranges. Refreshes afterwards.
    Options options() const;
    void setOptions(const Options& options);

    // The options from their one-line text form, key=value parts joined by
    // "&" (sizing, pages, per, poster, orient, comments). Never fails; what
    // it does not understand keeps the default.
    static Options parseOptions(const QString& text);
    // Why text holds something the dialog has no control for: a part that
    // is no key=value of those keys, a sizing, a number of pages per sheet,
    // an orientation or a comments choice the dialog doesn't list, or a tile
    // scale outside its box's range. Empty when parseOptions reads every part
    // as given.
    static QString optionsRefusal(const QString& text);
    // The 0-based pages to print, in order, repeats kept. Empty when nothing
    // is selected or the typed list has a part that names no page. Labels
    // are matched (ignoring case) before page numbers.
    static QList<int> pagesToPrint(const Options& options, int pageCount, int currentPage,
                                   const QList<QString>& pageLabels);

    // The page scaled into cell and centred on it; without enlarge it is not
    // made larger, without shrink not smaller. The result may exceed the cell.
    static QRectF placePage(QSizeF page, QRectF cell, bool enlarge, bool shrink);
    // The sheets for the pages on a printable area of that size, in printing
    // order. None for an empty list, an unknown sizing or a poster of more
    // than maxPosterSheets sheets.
    static QList<Sheet> layoutSheets(const Options& options, const QList<int>& pages,
                                     const QList<QSizeF>& pageSizes, QSizeF printable);
    // The number of poster sheets the pages make, counted without laying
    // them out; 0 unless sizing is poster.
    static qint64 posterSheetCount(const Options& options, const QList<int>& pages,
                                   const QList<QSizeF>& pageSizes, QSizeF printable);
    // Whether the sheets are landscape: as the options say, else for
    // several per sheet when 2 or 6 go on a sheet, for a booklet, and for
    // the rest when the first page is wider than tall.
    static bool landscapeSheets(const Options& options, const QList<int>& pages,
                                const QList<QSizeF>& pageSizes);

    // The printable area the preview assumes: the chosen printer's default
    // paper as listed when the dialog opened (612 x 792 for a printer that
    // names none; the system's default paper for the PDF file) less 18-point
    // margins. Sets the
    // preview's paper to that paper.
    QSizeF printableSize(bool landscape);
    // Sheets of the current options on a US Letter area less its margins
    // (576 x 756), whatever printer and orientation are chosen.
    int sheetCount() const;
    // Whether the current options select any page.
    bool hasPages() const;

    // Prints every sheet on printer: into a file of its own, which is read
    // back (PDFium with the sheet count, qpdf) before it is handed to the
    // printer's queue or moved over the printer's output file. An output file
    // is checked as a save checks its target (a pipe, a device, a folder, a
    // read-only file and a file a document open in the engine reads from
    // are refused before anything is printed) and stays as it was on any
    // failure. False with the sentence in *error: "No pages to print.", "The
    // printer could not be started.", the poster refusal, the target's
    // refusal, a print that did not read back, or the queue's refusal; false
    // without a sentence when the user cancels (the job is aborted and
    // nothing is handed on).
    bool print(QPrinter* printer, QString* error);

    // Recomputes the pages and sheets and updates the labels and preview.
    void refresh();
    // Selects the printer of that name; nothing when the box has none.
    void setPrinterName(const QString& name);
    // The printer chosen in the printer box: a name the system lists, or
    // pdfFileTarget.
    QString printerName() const;
    // Whether the pages go into a PDF file rather than to a printer.
    bool printsToPdfFile() const;
    // The paper of the PDF file: the system's default paper (Letter where
    // the measures are American, A4 elsewhere).
    static QPageSize pdfFilePaper();

    // The last entry of the printer box: a PDF file the user names, which
    // holds the pages themselves placed on the sheets (text and fonts stay).
    // It is chosen when the system lists no printer.
    static const QString pdfFileTarget;
    // Whether a print into a file places the pages themselves (the PDF-file
    // target); off, it holds the pictures a printer gets, as tests of those
    // pictures need.
    bool placesPagesInFiles = true;
    void setCurrentSheet(int sheet);
    // The preview's picture of a page at scale (held to 0.2..2.0), reused
    // while it is at least 0.7 of the width needed.
    QImage previewImage(int page, double scale);

    // The controls, for the tests and the scripted steps.
    QComboBox* printerBox;
    QLabel* noPrinterLabel; // shown only when no printer is listed, saying why
    QSpinBox* copiesBox;
    QRadioButton* allButton;
    QRadioButton* currentButton;
    QRadioButton* rangeButton;
    QLineEdit* pageEdit;
    QComboBox* sizingBox;
    QStackedWidget* sizingStack;
    QComboBox* perSheetBox;
    QSpinBox* tileScaleBox;
    QDoubleSpinBox* overlapBox;
    QComboBox* orientationBox;
    QComboBox* commentsBox;
    PrintPreview* preview;
    QLabel* sheetLabel;
    QLabel* hintLabel;

    int currentSheet() const { return m_currentSheet; }

private:
    void buildSettings(QWidget* column);
    QWidget* buildPreviewColumn();
    void connectControls();
    // The page list and sheets of the current options on the preview's area.
    QList<Sheet> currentSheets(QList<int>* pages);
    // The preview's drawer: the current sheet into the printable rectangle.
    void drawSheet(QPainter& painter, const QRectF& printable);
    // How painting the sheets ended.
    enum class PrintRun
    {
        painted,
        notStarted, // the printer did not begin
        unfinished, // the printer did not end the job
        cancelled,  // by the user, in the progress dialog
    };
    // Paints the sheets on printer, behind a progress dialog with Cancel.
    PrintRun paintSheets(QPrinter* printer, const Options& o, const QList<Sheet>& sheets, QSizeF printable);
    // Writes the sheets into file (made by prepareFileTarget) with the pages
    // themselves placed on them; painted, else unfinished with the reason.
    PrintRun writePlacedSheets(QPrinter* printer, const Options& o, const QList<Sheet>& sheets, const QString& file,
                               QString* reason);
    // Checks the output file target and makes the empty file beside it that
    // the print goes into (*written), to be moved over *replaced (the file
    // target leads to). Empty when it may go ahead; else the sentence, and
    // nothing was made.
    QString prepareFileTarget(const QString& target, QString* replaced, QString* written);

    PdfEngine* m_engine;
    DocInfo m_document;
    int m_currentPage;
    int m_currentSheet = 0;
    QHash<int, QImage> m_previewImages;
    QHash<QString, QSizeF> m_printerPapers; // each listed printer's default paper, in points
};
