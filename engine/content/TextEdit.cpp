// TextEdit: finding the block again, the font test and the font choice.
#include "TextEdit.h"

#include "ArabicText.h"
#include "FontLookup.h"
#include "PdfEngine.h"
#include "syntax/Windows1252.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <array>

namespace {

// Finds a paragraph again on a freshly loaded page and settles which font can show its new text,
// then leaves the writing to layOutAndWrite. findBlock fills the page, the runs and the paragraph
// index that paragraph() and reference() read, so it has to answer Done before replaceText is
// called. replaceText compares old and new text part by part, collects the distinct letters of the
// changed parts and tests the document's own font against them; another font is looked for only
// when letters are missing. The choice ends up in m_textFont, the reasons in m_report and
// m_message. The free functions at the end clean text and break it into lines by measured width.
const QString editNotAsTyped = QStringLiteral("The edited text didn't come out as typed, so it was left as it was.");
const QString editBlockChanged = QStringLiteral("The text changed on the page; try again.");
const QString editNoFont = QStringLiteral("No font can show %1 here: neither %2 in the document nor an "
                                          "installed font that may be embedded. The text was left as it was.");
// Starts with a space because chooseFont appends it to the finished editNoFont sentence.
const QString editSkipped = QStringLiteral(" Skipped %1.");
// This reason and editCannotShow carry no full stop: tryStandardFont may put either inside
// editNoInstalledFamily as its %1.
const QString editSubsetReason =
    QStringLiteral("the document only holds the letters it already used from %1, and %2 wasn't among them");
const QString editCannotShow = QStringLiteral("%1 can't show %2");
const QString editNoInstalledFamily = QStringLiteral("%1, and the installed fonts have no %2 to embed instead");
const QString editNoEmbedding = QStringLiteral("%1 (its license doesn't allow embedding it in documents)");
const QString editViewOnly =
    QStringLiteral("%1 (its license allows embedding only for viewing and printing, not for text that is edited)");
const QString editBitmapsOnly = QStringLiteral("%1 (its license allows embedding only as pictures of the letters)");

// Font programs read back from PDFium for the letter test stop at this size.
constexpr size_t editMaxProgramBytes = 64 * 1024 * 1024;

QString editReadableName(const FontStyle& style)
{
    QString name = style.family;
    if (style.bold) {
        name += QStringLiteral(" Bold");
    }
    if (style.italic) {
        name += QStringLiteral(" Italic");
    }
    return name;
}

// Takes copies because it strips them. "TimesNewRoman Bold" and "Times New Roman Bold" count as
// the same name.
bool editSameIgnoringSpaces(QString a, QString b)
{
    a.remove(QLatin1Char(' '));
    b.remove(QLatin1Char(' '));
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString editLetters(const QList<char32_t>& letters)
{
    return QString::fromUcs4(letters.constData(), letters.size());
}

// Works per UTF-16 unit: the line feeds that join the parts pass as below 0x100, the euro sign
// passes through code page 1252, and a letter outside the Basic Multilingual Plane fails on its
// surrogates. Empty text passes.
bool editStandardFontShows(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        // Latin-1, and the characters code page 1252 puts at 0x80..0x9F: what the
        // standard fonts' encoding shows.
        return c.unicode() <= 0xFF || Windows1252::toByte(c.unicode(), Windows1252::Undefined::Refused);
    });
}

// The letter is among the UTF-16 units the document already shows (both
// halves of a letter outside the Basic Multilingual Plane).
bool editKnown(const QSet<char16_t>& known, char32_t letter)
{
    const QString units = QString::fromUcs4(&letter, 1);
    return std::all_of(units.cbegin(), units.cend(), [&](QChar c) { return known.contains(c.unicode()); });
}

// The raw font maps the letter to a real glyph with an outline.
bool editRawFontDraws(const QRawFont& raw, char32_t letter)
{
    // A default-constructed raw font is invalid, which is how the caller passes on a font program
    // it could not read; no letter counts as drawn then.
    if (!raw.isValid() || !raw.supportsCharacter(letter)) {
        return false;
    }
    const QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromUcs4(&letter, 1));
    // Glyph 0 is the font's "missing" glyph. An empty outline can be refused because white space
    // never gets into m_needed.
    return !glyphs.isEmpty() && glyphs.first() != 0 && !raw.pathForGlyph(glyphs.first()).isEmpty();
}

// The font program PDFium holds for an embedded font; empty when it gives none.
QByteArray editFontProgram(FPDF_FONT font)
{
    // Asks for the length first, with no buffer, then fills a buffer of exactly that size. A
    // length of zero or above the limit gives an empty result, as does a second call that reports
    // another length.
    size_t length = 0;
    if (!FPDFFont_GetFontData(font, nullptr, 0, &length) || length == 0 || length > editMaxProgramBytes) {
        return {};
    }
    QByteArray program(qsizetype(length), '\0');
    size_t written = 0;
    if (!FPDFFont_GetFontData(font, reinterpret_cast<unsigned char*>(program.data()), length, &written) ||
        written != length) {
        return {};
    }
    return program;
}

} // namespace

TextEdit::TextEdit(FPDF_DOCUMENT doc, int pageIndex, const QHash<QString, QString>& storedNames)
    : m_doc(doc), m_pageIndex(pageIndex), m_storedNames(storedNames)
{
}

TextEdit::~TextEdit()
{
    release();
}

QString TextEdit::notAsTypedMessage()
{
    return editNotAsTyped;
}

// The report, the message and embeddedWhole() stay readable afterwards. reference() does not: it
// indexes m_runs, which is emptied here.
void TextEdit::release()
{
    // The fonts first: a reused copy lives on a page of its own, and text
    // objects of the edited page may use the loaded ones.
    m_font.reset();
    m_textFont = nullptr;
    m_newObjects.clear();
    m_movedObjects.clear();
    m_runs.clear();
    // Last, after the lists of object pointers, since those objects belong to this page.
    m_page.reset();
}

TextEdit::Status TextEdit::findBlock(const QList<int>& objects, const QString& blockText)
{
    m_page = loadPdfiumPage(m_doc, m_pageIndex);
    if (!m_page) {
        return Status::PageNotLoaded;
    }
    {
        PdfiumTextPage textPage(FPDFText_LoadPage(m_page.get()));
        m_runs = readRuns(m_page.get(), textPage.get(), m_storedNames);
    }
    m_paragraphs = groupRuns(m_runs, pageBoxCentre(m_page.get()));
    m_paragraphIndex = -1;
    for (qsizetype p = 0; p < m_paragraphs.size(); ++p) {
        QList<int> indices;
        for (int r : m_paragraphs.at(p).runs) {
            indices.append(m_runs.at(r).objectIndex);
        }
        // The paragraph keeps its runs in its own order, while the caller's list is ascending:
        // runs with objects 7 and 5 have to compare as 5, 7.
        std::sort(indices.begin(), indices.end());
        if (indices == objects) {
            m_paragraphIndex = int(p);
        }
    }
    // The index is tested first because paragraph() would otherwise look up position -1, and empty
    // runs are refused because reference() takes the first one. The text is compared too, since
    // after an edit the same indices can stand for other objects.
    if (m_paragraphIndex < 0 || paragraph().runs.isEmpty() || paragraph().text != blockText) {
        m_paragraphIndex = -1;
        m_message = editBlockChanged;
        return Status::BlockChanged;
    }
    return Status::Done;
}

TextEdit::Status TextEdit::replaceText(const QString& newText)
{
    const RunGeometry& r = reference();
    FPDF_FONT documentFont = FPDFTextObj_GetFont(r.object);

    const FontStyle style = parseFontStyle(r.fontName);
    m_report.originalFont = editReadableName(style);
    m_installedPath = findInstalledFont(style, &m_installedName);
    if (!m_installedPath.isEmpty() && editSameIgnoringSpaces(m_installedName, m_report.originalFont)) {
        m_report.originalFont = m_installedName;
    }
    // Blank text has no letters to judge a direction by, so the old paragraph's direction stays.
    m_rtl = newText.trimmed().isEmpty() ? paragraph().rtl : mostlyRightToLeft(newText);
    // Has to come before the letters are collected: it sets m_shaped, which the loop below reads.
    findChangedParts(newText);
    m_needed.clear();
    // Goes by whole code points, so a surrogate pair counts as one letter. "a b", a line feed and
    // "a" give just a and b.
    for (char32_t c : m_shaped.toUcs4()) {
        if (!QChar::isSpace(c) && !m_needed.contains(c)) {
            m_needed.append(c);
        }
    }

    Status status = Status::Done;
    const QList<char32_t> missing = lettersMissingFromDocumentFont(documentFont, &status);
    if (status == Status::Done) {
        // Also the case when no letters are needed, as when parts are only deleted: the document's
        // font stays.
        if (missing.isEmpty()) {
            m_textFont = documentFont;
            m_report.usedFont = m_report.originalFont;
        } else if (!chooseFont(missing)) {
            // Leaves before any layout; chooseFont has already set the message.
            return Status::NoFont;
        }
        status = layOutAndWrite();
    }
    if (status == Status::Failed) {
        m_message = editNotAsTyped;
    }
    return status;
}

// Counts equal parts from the start, then from the end. Old parts A, B, C and new parts A, X, C
// keep one at each end and leave X to be laid out. Blank new text keeps nothing and has no changed
// parts, so the whole paragraph is replaced by nothing.
void TextEdit::findChangedParts(const QString& newText)
{
    const QStringList oldParts = paragraph().text.split(QLatin1Char('\n'));
    const QStringList newParts = newText.split(QLatin1Char('\n'));
    m_keptBefore = 0;
    m_keptAfter = 0;
    if (!newText.trimmed().isEmpty()) {
        const qsizetype shorter = std::min(oldParts.size(), newParts.size());
        while (m_keptBefore < shorter && oldParts.at(m_keptBefore) == newParts.at(m_keptBefore)) {
            ++m_keptBefore;
        }
        // Stops short of the parts already kept at the start, so none counts twice. Going from A,
        // A to a single A, the start takes 1 and the end may take 1 - 1 = 0.
        while (m_keptAfter < shorter - m_keptBefore &&
               oldParts.at(oldParts.size() - 1 - m_keptAfter) == newParts.at(newParts.size() - 1 - m_keptAfter)) {
            ++m_keptAfter;
        }
    }
    m_changedParts.clear();
    if (!newText.trimmed().isEmpty()) {
        for (qsizetype i = m_keptBefore; i < newParts.size() - m_keptAfter; ++i) {
            const QString& part = newParts.at(i);
            // Shaped here so that the font test and the layout see the presentation forms that
            // will be written, not the typed base letters.
            m_changedParts.append(hasArabic(part) ? shapeArabic(part) : part);
        }
    }
    m_shaped = m_changedParts.join(QLatin1Char('\n'));
}

QList<char32_t> TextEdit::lettersMissingFromDocumentFont(FPDF_FONT font, Status* status)
{
    // With no font to test, every needed letter counts as missing, which sends replaceText on to
    // chooseFont.
    if (!font) {
        return m_needed;
    }
    QList<char32_t> missing;
    if (FPDFFont_GetIsEmbedded(font) == 1) {
        const QSet<char16_t> known = lettersShownWithFont(m_doc, fontKey(font));
        // A raw font needs the GUI application's font support; without one
        // the program counts as unreadable.
        QRawFont raw;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            const QByteArray program = editFontProgram(font);
            if (!program.isEmpty()) {
                raw.loadFromData(program, 12, QFont::PreferDefaultHinting);
            }
        }
        for (char32_t c : m_needed) {
            // Either proof is enough: the document already shows the letter with this font, or the
            // font program has an outline for it.
            if (!editKnown(known, c) && !editRawFontDraws(raw, c)) {
                missing.append(c);
            }
        }
    }
    // The probe changes the page for a moment, so it runs only when the first test found nothing
    // missing. A font that is not embedded skips that test and is judged by the probe alone.
    if (missing.isEmpty() && !m_needed.isEmpty()) {
        missing = lettersProbedMissing(font, status);
    }
    return missing;
}

// Writes every needed letter in the font into a probe object on the page and
// reads it back: a letter that does not come back is one the font's encoding
// cannot write.
QList<char32_t> TextEdit::lettersProbedMissing(FPDF_FONT font, Status* status)
{
    const RunGeometry& r = reference();
    FPDF_PAGEOBJECT probe = FPDFPageObj_CreateTextObj(m_doc, font, float(r.rawSize));
    if (!probe) {
        return m_needed;
    }
    const QString letters = editLetters(m_needed);
    if (!FPDFText_SetText(probe, reinterpret_cast<FPDF_WIDESTRING>(letters.utf16())) ||
        !FPDFPage_InsertObject(m_page.get(), probe)) {
        FPDFPageObj_Destroy(probe);
        return m_needed;
    }
    QString got;
    {
        // Loaded after the insertion so that it includes the probe, and closed at the end of this
        // scope, before the probe is removed and destroyed. If it does not load, the text read is
        // empty and every letter counts as missing.
        PdfiumTextPage textPage(FPDFText_LoadPage(m_page.get()));
        got = textPage ? textObjectText(probe, textPage.get()) : QString();
    }
    if (!FPDFPage_RemoveObject(m_page.get(), probe)) {
        // The page still holds the probe: only putting the document back
        // takes it off again.
        *status = Status::Failed;
        return m_needed;
    }
    // Removing the object from the page hands it back to the caller, who has to free it.
    FPDFPageObj_Destroy(probe);
    QList<char32_t> missing;
    for (char32_t c : m_needed) {
        if (!got.contains(QString::fromUcs4(&c, 1))) {
            missing.append(c);
        }
    }
    return missing;
}

// Tries the block's own family among the installed fonts, then a standard font, then Arial and
// Segoe UI in the same bold and italic. Each installed font is tested against all of m_needed, not
// just the missing letters, because the new lines are set in one font.
bool TextEdit::chooseFont(const QList<char32_t>& missing)
{
    const RunGeometry& r = reference();
    m_report.fontChanged = true;
    m_report.missingLetters = unshapeArabic(editLetters(missing));
    const QString reason = (isSubsetFontName(r.fontName) ? editSubsetReason : editCannotShow)
                               .arg(m_report.originalFont, m_report.missingLetters);
    // Set before the attempts, because tryStandardFont may wrap this sentence in a longer one.
    m_report.fontSource = reason;
    const FontStyle style = parseFontStyle(r.fontName);

    bool chosen = !m_installedPath.isEmpty() && tryInstalledFont(m_installedPath, m_installedName);
    if (!chosen) {
        chosen = tryStandardFont(style, !m_installedPath.isEmpty());
    }
    for (const char* family : {"Arial", "Segoe UI"}) {
        if (chosen) {
            break;
        }
        QString name;
        const QString path =
            findInstalledFont(FontStyle{QString::fromLatin1(family), style.bold, style.italic}, &name);
        // The block's own file has already been tried and turned down; a second try could list its
        // licence sentence twice.
        if (!path.isEmpty() && path.compare(m_installedPath, Qt::CaseInsensitive) != 0) {
            chosen = tryInstalledFont(path, name);
        }
    }
    if (chosen) {
        m_textFont = m_font.font;
        return true;
    }
    m_message = editNoFont.arg(m_report.missingLetters, m_report.originalFont);
    if (!m_report.skipped.isEmpty()) {
        m_message += editSkipped.arg(m_report.skipped.join(QStringLiteral("; ")));
    }
    return false;
}

bool TextEdit::tryInstalledFont(const QString& path, const QString& name)
{
    int permission = 0;
    const InstalledFontUse use =
        useInstalledFont(m_doc, m_page.get(), m_pageIndex, path, name, m_needed, &permission, &m_font);
    // Only a licence refusal leaves a sentence in the report; any other failure just moves on to
    // the next candidate.
    if (use == InstalledFontUse::Restricted) {
        const QString& sentence = permission == 1 ? editNoEmbedding : permission == 2 ? editViewOnly : editBitmapsOnly;
        m_report.skipped.append(sentence.arg(name));
    }
    if (use != InstalledFontUse::Used) {
        return false;
    }
    m_report.usedFont = name;
    m_report.alreadyEmbedded = m_font.reused;
    m_report.addedBytes = m_font.addedBytes;
    m_embeddedWhole = m_font.postScriptName;
    m_report.subsetOnSave = !PdfEngine::hasMadeSignature(m_doc);
    return true;
}

bool TextEdit::tryStandardFont(const FontStyle& style, bool familyInstalled)
{
    if (!editStandardFontShows(m_shaped)) {
        return false;
    }
    const QByteArray standard = standardFontFor(style);
    FPDF_FONT font = FPDFText_LoadStandardFont(m_doc, standard.constData());
    if (!font) {
        return false;
    }
    // Clears what an earlier attempt with an installed font may have left before the standard font
    // takes its place.
    m_font.reset();
    m_font.font = font;
    m_font.loadedHere = true;
    m_font.name = QString::fromLatin1(standard);
    m_report.usedFont = m_font.name;
    if (!familyInstalled) {
        // Extends the reason chooseFont stored: "Foo can't show é" becomes "Foo can't show é, and
        // the installed fonts have no Foo to embed instead".
        m_report.fontSource = editNoInstalledFamily.arg(m_report.fontSource, style.family);
    }
    return true;
}

QString cleanTypedText(const QString& typed)
{
    QString text = typed;
    // Pairs go first, or "\r\n" would turn into two line feeds. Both replacements precede the
    // removal, which would drop a lone "\r" as a control character and run two lines together.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    removeControlKeepNewline(text);
    return text;
}

void removeControlKeepNewline(QString& text)
{
    // Tabs go as well and leave no space behind: "a", a tab and "b" become "ab".
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control && c != QLatin1Char('\n'); });
}

// Goes by code points because some format characters lie outside the Basic Multilingual Plane,
// where a single QChar only shows a surrogate. Line feeds are removed too, as are zero-width
// joiners.
void removeControlAndFormat(QString& text)
{
    QList<char32_t> kept;
    for (char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category != QChar::Other_Control && category != QChar::Other_Format) {
            kept.append(c);
        }
    }
    text = editLetters(kept);
}

QStringList splitLines(FPDF_FONT font, const QString& text, double size, double maxWidth)
{
    QStringList lines;
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        QString line;
        // Skipping empty parts folds runs of spaces and drops those at either end: "a  b " gives
        // "a b". A part with no words still adds its empty line below.
        for (const QString& word : part.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // The 0.01 absorbs rounding in the measured width: at a maxWidth of 100, a candidate
            // of 100.005 stays and one of 100.02 breaks. The first word of a line is taken
            // unmeasured, so a word that is too wide never leaves an empty line before it.
            if (!line.isEmpty() && maxWidth + 0.01 < textWidth(font, candidate, size)) {
                lines.append(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        lines.append(line);
    }
    return lines;
}
