// Redactor: taking redacted words out of the places outside the page content.
#include "security/Redactor.h"

#include "qpdf/QpdfTools.h"
#include "security/RedactorFonts.h"

#include <QRegularExpression>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <new>
#include <set>

namespace {

// Put in place of each match. The length of the match doesn't carry over, so the result doesn't
// tell how long the word was.
const QString scrubReplacement = QStringLiteral("[redacted]");

// Bounds on what a document can make the visitors walk.
constexpr int scrubMaxOutlineChain = 100000;
constexpr int scrubMaxOutlineDepth = 64;
// Checked with a greater-than, so fields at depths 0 to 64 are handled and deeper ones are left
// alone.
constexpr int scrubMaxFieldDepth = 64;
// Arrays use up a level as well as elements. Where each element keeps its kids in a /K array, one
// nesting step costs two levels, so 200 covers about 100 nested elements.
constexpr int scrubMaxStructureDepth = 200;

// Marks an indirect object as handled; false when it was handled before.
// Direct objects are handled every time they are reached.
bool scrubFirstVisit(QPDFObjectHandle object, std::set<QPDFObjGen>& handled)
{
    // Direct objects share the id 0 0, so putting them in the set would make the second one look
    // handled.
    return !object.isIndirect() || handled.insert(object.getObjGen()).second;
}

// The value under key, or null when object is no dictionary.
QPDFObjectHandle scrubKey(QPDFObjectHandle object, const std::string& key)
{
    return object.isDictionary() ? object.getKey(key) : QPDFObjectHandle::newNull();
}

// Only tests, changing nothing. It matches inside longer words, so "art" is found in "Party".
// Empty words are skipped because every text contains the empty string.
bool scrubHoldsWord(const QString& text, const QStringList& words)
{
    for (const QString& word : words) {
        if (!word.isEmpty() && text.contains(word, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// One pass over a document's strings outside the page content. The visitors change values through
// the shared Scrubber, which adds up the count, and the report may be null. The document and the
// scrubber are held by reference and must outlive the walk.
class ScrubWalk
{
public:
    ScrubWalk(QPDF& qpdf, Redactor::Scrubber& scrubber, Redactor::Report* report)
        : m_qpdf(qpdf), m_scrubber(scrubber), m_report(report)
    {
    }

    // The annotations must come before the form fields: a changed widget sets m_needAppearances,
    // which scrubFields writes into the form at its end.
    void run()
    {
        QPDFObjectHandle root = m_qpdf.getRoot();
        scrubInfo();
        scrubMetadata(root);
        visitOutline(scrubKey(root.getKey("/Outlines"), "/First"), 0);
        scrubAnnotations();
        scrubFields(root.getKey("/AcroForm"));
        visitStructure(scrubKey(root.getKey("/StructTreeRoot"), "/K"), 0);
        QPDFObjectHandle names = root.getKey("/Names");
        if (m_report && scrubKey(names, "/EmbeddedFiles").isDictionary()) {
            m_report->notes.append(
                QStringLiteral("The document has attached files; what is inside them wasn't "
                               "searched. Sanitize the document to remove them."));
        }
    }

private:
    void scrubInfo()
    {
        QPDFObjectHandle info = m_qpdf.getTrailer().getKey("/Info");
        if (!info.isDictionary()) {
            return;
        }
        // Goes over whatever keys are there, custom ones included. getKeys returns a set of its
        // own, so replacing values doesn't disturb the loop.
        for (const std::string& key : info.getKeys()) {
            m_scrubber.scrub(info, key);
        }
    }

    void scrubMetadata(QPDFObjectHandle root)
    {
        QPDFObjectHandle metadata = root.getKey("/Metadata");
        if (!metadata.isStream()) {
            return;
        }
        try {
            const std::string data = Redactor::streamData(metadata, qpdf_dl_generalized);
            QString text = QString::fromUtf8(data.data(), qsizetype(data.size()));
            // XMP is XML, where a word with "&" or "<" stands in escaped form, so the escaped
            // spellings are searched too.
            if (m_scrubber.replaceWords(text, true)) {
                // The new data is plain text, so the null filter and parameters clear the entries
                // that described the old encoding.
                metadata.replaceStreamData(text.toUtf8().toStdString(), QPDFObjectHandle::newNull(),
                                           QPDFObjectHandle::newNull());
                ++m_scrubber.count;
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // Metadata that can't be decoded can't be searched, so it goes whole instead of
            // staying unchecked, and counts as one replacement.
            root.removeKey("/Metadata");
            ++m_scrubber.count;
        }
    }

    // Siblings are followed in the loop and only children by recursion, so a long flat list of
    // bookmarks doesn't deepen the stack.
    void visitOutline(QPDFObjectHandle item, int depth)
    {
        for (int chain = 0; item.isDictionary() && chain < scrubMaxOutlineChain; ++chain) {
            // An item met before ends the chain, which cuts loops through /Next or /First.
            if (!scrubFirstVisit(item, m_outlines)) {
                return;
            }
            m_scrubber.scrub(item, "/Title");
            if (depth < scrubMaxOutlineDepth) {
                visitOutline(item.getKey("/First"), depth + 1);
            }
            item = item.getKey("/Next");
        }
    }

    void scrubAnnotations()
    {
        for (QPDFObjectHandle page : m_qpdf.getAllPages()) {
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (!annots.isArray()) {
                continue;
            }
            // Runs backwards so that erasing an entry doesn't shift the ones still to be visited.
            for (int i = annots.getArrayNItems() - 1; i >= 0; --i) {
                QPDFObjectHandle annot = annots.getArrayItem(i);
                if (!annot.isDictionary()) {
                    continue;
                }
                // A free text annotation shows its text on the page, so one that holds a word is
                // removed whole instead of having its strings replaced.
                if (annot.getKey("/Subtype").isNameAndEquals("/FreeText") &&
                    scrubHoldsWord(QpdfTools::textValue(annot.getKey("/Contents")), m_scrubber.words)) {
                    annots.eraseItem(i);
                    ++m_scrubber.count;
                    if (m_report) {
                        ++m_report->annots;
                    }
                    continue;
                }
                bool changed = false;
                for (const char* key : {"/Contents", "/T", "/Subj", "/RC", "/TU", "/V", "/DV"}) {
                    // scrub stands before the "||" so that it runs for each key, even after an
                    // earlier one changed.
                    changed = m_scrubber.scrub(annot, key) || changed;
                }
                if (changed && annot.getKey("/Subtype").isNameAndEquals("/Widget")) {
                    // The stored appearance may still draw the old value. Without it the viewer
                    // has to build a new one, which /NeedAppearances asks for.
                    annot.removeKey("/AP");
                    m_needAppearances = true;
                }
            }
        }
    }

    void scrubFields(QPDFObjectHandle form)
    {
        if (!form.isDictionary()) {
            return;
        }
        QPDFObjectHandle fields = form.getKey("/Fields");
        if (fields.isArray()) {
            for (QPDFObjectHandle field : fields.aitems()) {
                visitField(field, 0);
            }
        }
        // Tested after the fields are visited, since they can set the flag too.
        if (m_needAppearances) {
            form.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
        }
    }

    void visitField(QPDFObjectHandle node, int depth)
    {
        if (!node.isDictionary() || depth > scrubMaxFieldDepth || !scrubFirstVisit(node, m_fields)) {
            return;
        }
        bool changed = false;
        for (const char* key : {"/V", "/DV", "/TU", "/T"}) {
            changed = m_scrubber.scrub(node, key) || changed;
        }
        if (changed) {
            node.removeKey("/AP");
            m_needAppearances = true;
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            for (QPDFObjectHandle kid : kids.aitems()) {
                visitField(kid, depth + 1);
            }
        }
    }

    // /K may hold one element, an array or a number. Numbers end at the dictionary test; arrays
    // aren't entered in the visited set, so only the depth limit stops a loop made of arrays
    // alone.
    void visitStructure(QPDFObjectHandle node, int depth)
    {
        if (depth > scrubMaxStructureDepth) {
            return;
        }
        if (node.isArray()) {
            for (QPDFObjectHandle item : node.aitems()) {
                visitStructure(item, depth + 1);
            }
            return;
        }
        if (!node.isDictionary() || !scrubFirstVisit(node, m_structure)) {
            return;
        }
        for (const char* key : {"/Alt", "/ActualText", "/E", "/T"}) {
            m_scrubber.scrub(node, key);
        }
        visitStructure(node.getKey("/K"), depth + 1);
    }

    QPDF& m_qpdf;
    Redactor::Scrubber& m_scrubber;
    Redactor::Report* m_report;
    bool m_needAppearances = false;
    std::set<QPDFObjGen> m_outlines;
    std::set<QPDFObjGen> m_fields;
    std::set<QPDFObjGen> m_structure;
};

} // namespace

namespace Redactor {

// Compiles both patterns on first use and again when the word list differs from the one they were
// built for, so words may change between calls.
const QRegularExpression& Scrubber::expression(bool escaped) const
{
    if (m_compiledFor != words || m_plain.pattern().isEmpty()) {
        QStringList plain;
        QStringList withEscaped;
        for (const QString& word : words) {
            if (word.isEmpty()) {
                continue;
            }
            plain.append(QRegularExpression::escape(word));
            withEscaped.append(plain.constLast());
            // For "R&D" the escaped pattern finds both "R&D" and "R&amp;D", the plain one only
            // "R&D".
            if (word.toHtmlEscaped() != word) {
                withEscaped.append(QRegularExpression::escape(word.toHtmlEscaped()));
            }
        }
        // Alternatives in list order: at each place the first word that fits wins.
        m_plain = QRegularExpression(plain.join(QLatin1Char('|')), QRegularExpression::CaseInsensitiveOption);
        m_escaped =
            QRegularExpression(withEscaped.join(QLatin1Char('|')), QRegularExpression::CaseInsensitiveOption);
        m_compiledFor = words;
    }
    return escaped ? m_escaped : m_plain;
}

bool Scrubber::replaceWords(QString& text, bool escaped) const
{
    // Without a non-empty word the pattern would be empty and match at every position, filling the
    // text with replacements.
    if (std::none_of(words.cbegin(), words.cend(), [](const QString& w) { return !w.isEmpty(); })) {
        return false;
    }
    // One pass over the text: every place is replaced once, and "[redacted]"
    // itself is never searched for a word.
    const QRegularExpression& any = expression(escaped);
    if (!any.match(text).hasMatch()) {
        return false;
    }
    text.replace(any, scrubReplacement);
    return true;
}

// Handles string values only and counts changed strings, not matches: "Bob met bob" with the word
// "Bob" becomes "[redacted] met [redacted]" and adds one. False means the entry is as it was.
bool Scrubber::scrub(QPDFObjectHandle dict, const std::string& key)
{
    if (!dict.isDictionary()) {
        return false;
    }
    QPDFObjectHandle value = dict.getKey(key);
    if (!value.isString()) {
        return false;
    }
    QString text = QpdfTools::textValue(value);
    if (!replaceWords(text)) {
        return false;
    }
    dict.replaceKey(key, QPDFObjectHandle::newUnicodeString(text.toStdString()));
    ++count;
    return true;
}

// Adds to scrubber.count without resetting it. With no non-empty word it returns before the walk,
// so neither the document nor the report changes.
void scrubDocument(QPDF& qpdf, Scrubber& scrubber, Report* report)
{
    const bool anyWord = std::any_of(scrubber.words.cbegin(), scrubber.words.cend(),
                                     [](const QString& w) { return !w.isEmpty(); });
    if (!anyWord) {
        return;
    }
    ScrubWalk(qpdf, scrubber, report).run();
}

} // namespace Redactor
