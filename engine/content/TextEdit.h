#pragma once

#include "content/FontLookup.h"
#include "content/PdfFonts.h"
#include "content/TextEditReport.h"
#include "content/TextModel.h"
#include "pdfium/Pdfium.h"
#include "pdfium/PdfiumHandle.h"

#include <QList>
#include <QString>
#include <QStringList>

// One in-place edit of a paragraph: finds the block the editor was opened on
// again, decides which font can honestly show the new text (the document's
// own only when it really holds every letter, else an installed font that may
// be embedded, else a standard font for Latin text), lays the new lines out
// where the old ones stood, replaces the old text objects and reads the new
// ones back. Engine thread only, inside the edit's job.
//
// The caller takes the document's bytes between findBlock and replaceText:
// replaceText changes the page only when it answers Done or Failed, and after
// Failed the caller puts those bytes back. The page and every font and page
// the edit holds must be released (release() or the destructor) before the
// document is reloaded.
class TextEdit
{
public:
    enum class Status {
        Done,          // the step succeeded
        PageNotLoaded, // findBlock: the page does not load
        BlockChanged,  // findBlock: no paragraph with those objects and that text
        NoFont,        // replaceText: no font fits; the page was not touched
        Failed,        // replaceText: writing or reading back failed; the page is half done
    };

    // storedNames: the document's subset font names (PdfEngine::subsetFontNames).
    TextEdit(FPDF_DOCUMENT doc, int pageIndex, const QHash<QString, QString>& storedNames = {});
    ~TextEdit();
    TextEdit(const TextEdit&) = delete;
    TextEdit& operator=(const TextEdit&) = delete;

    // Loads the page, reads and groups its runs and finds the paragraph whose
    // object indices, sorted, are objects (the last of several) and whose text
    // is blockText.
    Status findBlock(const QList<int>& objects, const QString& blockText);
    // Replaces the found paragraph's text by newText (already cleaned with
    // cleanTypedText). Done: the page shows the new text and its content was
    // generated.
    Status replaceText(const QString& newText);
    // Closes the page and releases the fonts and pages the edit holds.
    void release();

    // The page the edit works on; null before findBlock and after release.
    FPDF_PAGE page() const { return m_page.get(); }
    const TextEditReport& report() const { return m_report; }
    // The sentence of a NoFont or Failed answer.
    QString message() const { return m_message; }
    // The sentence of a Failed answer: the page did not come out as typed.
    static QString notAsTypedMessage();
    // The PostScript name of the installed font chosen (loaded whole or an
    // earlier whole copy reused); empty when none was.
    QString embeddedWhole() const { return m_embeddedWhole; }

private:
    const TextParagraph& paragraph() const { return m_paragraphs.at(m_paragraphIndex); }
    const RunGeometry& reference() const { return m_runs.at(paragraph().runs.first()); }

    // The font test: the needed letters the document's font cannot show;
    // Failed in *status when a probe could not be taken off the page again.
    QList<char32_t> lettersMissingFromDocumentFont(FPDF_FONT font, Status* status);
    QList<char32_t> lettersProbedMissing(FPDF_FONT font, Status* status);
    // The font choice once the document's font fell short; false when no font fits.
    bool chooseFont(const QList<char32_t>& missing);
    // tryWindowsFont: an installed font (found through fontconfig) as the edit's font.
    bool tryInstalledFont(const QString& path, const QString& name);
    bool tryStandardFont(const FontStyle& style, bool familyInstalled);

    // Which parts of the paragraph (its text split at line feeds) the new
    // text keeps at its start and end; the ones between are laid out again.
    void findChangedParts(const QString& newText);

    // Layout, writing and read-back (TextEdit_layout.cpp).
    Status layOutAndWrite();
    // Writes a new line as a text object on baseline y; old is the line whose
    // place it takes (its start and width), null for a line added below.
    bool writeLine(const QString& line, double y, const TextLine* old, double least, double greatest);
    // Moves the kept lines from index first on down by distance.
    bool moveLinesDown(int first, double distance);
    // The moved objects and the new lines from index added on: whether one
    // runs into visible text that is not the paragraph's own, whether one
    // passes the page's edge.
    bool runsIntoOtherText(int added) const;
    bool passesPageEdge(int added) const;
    bool removeOldObjects(int firstLine, int endLine);
    bool readsBackAsTyped(const QStringList& lines);

    FPDF_DOCUMENT m_doc = nullptr;
    int m_pageIndex = 0;
    QHash<QString, QString> m_storedNames;
    PdfiumPage m_page;
    QList<RunGeometry> m_runs;
    QList<TextParagraph> m_paragraphs;
    int m_paragraphIndex = -1;

    int m_keptBefore = 0;        // parts kept as they stand at the start
    int m_keptAfter = 0;         // and at the end
    QStringList m_changedParts;  // the new parts between them, Arabic in presentation forms
    QString m_shaped;            // those parts joined by line feeds
    bool m_rtl = false;
    QList<char32_t> m_needed;    // distinct letters of m_shaped, white space left out
    QString m_installedPath;     // the installed file of the block's own family; empty when none
    QString m_installedName;
    NewTextFont m_font;          // the installed or standard font chosen
    FPDF_FONT m_textFont = nullptr; // the font the new lines are written in
    QList<FPDF_PAGEOBJECT> m_newObjects;
    QList<FPDF_PAGEOBJECT> m_movedObjects; // kept objects moved down below grown lines

    TextEditReport m_report;
    QString m_message;
    QString m_embeddedWhole;
};

// Typed text as the edit takes it: "\r\n" and lone "\r" become "\n", then
// removeControlKeepNewline. Any thread.
QString cleanTypedText(const QString& typed);

// Removes every control character (Unicode category Cc) but the line feed.
void removeControlKeepNewline(QString& text);

// Removes every control (Cc) and format (Cf) character.
void removeControlAndFormat(QString& text);

// The text broken into lines no wider than maxWidth at size (textWidth in
// font): at every line feed (empty parts stay, as empty lines), and between
// words separated by spaces where the next word would pass maxWidth. A word
// wider than maxWidth stays whole on a line of its own.
QStringList splitLines(FPDF_FONT font, const QString& text, double size, double maxWidth);
