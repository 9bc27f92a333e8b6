// QpdfTools: reading and writing link annotations over a document's bytes.
#include "links/QpdfToolsLinks.h"

#include "program/AppData.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"
#include "save/QpdfToolsUpdate.h"
#include "syntax/PdfNumber.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QMap>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QString linksLog = QStringLiteral("qpdf.log");

// The number of an object when it is a finite number.
bool linksNumber(QPDFObjectHandle object, double* value)
{
    // A missing key reads as a null object, so an absent entry fails here just like one of the
    // wrong type. *value is written only on success, which lets callers preset a default and
    // ignore the result.
    if (!object.isNumber()) {
        return false;
    }
    const double number = object.getNumericValue();
    if (!std::isfinite(number)) {
        return false;
    }
    *value = number;
    return true;
}

// The /Subtype alone decides. The dictionary test comes first because an /Annots array can hold
// nulls or other objects that have no keys to ask for.
bool linksIsLink(QPDFObjectHandle annot)
{
    return annot.isDictionary() && QpdfTools::nameValue(annot.getKey("/Subtype")) == QLatin1String("/Link");
}

// The link dictionary at annotIndex of the page, or an uninitialised handle
// when the page or the position holds none.
QPDFObjectHandle linksAt(const std::vector<QPDFObjectHandle>& pages, int page, int annotIndex)
{
    // The sign of page is tested before the cast: a negative number turned into size_t would
    // become a huge one.
    if (page < 0 || size_t(page) >= pages.size() || annotIndex < 0) {
        return {};
    }
    QPDFObjectHandle pageDict = pages.at(size_t(page));
    QPDFObjectHandle annots = pageDict.getKey("/Annots");
    if (!annots.isArray() || annotIndex >= annots.getArrayNItems()) {
        return {};
    }
    // The handle shares the object with the document, so keys set through it change the document
    // itself. updateLink and setLinkRect rely on that.
    QPDFObjectHandle annot = annots.getArrayItem(annotIndex);
    return linksIsLink(annot) ? annot : QPDFObjectHandle();
}

// The width in /BS wins over the third number of /Border, and 1 stands when neither gives a finite
// number. A /BS without /W next to /Border [0 0 2] gives 2, and /Border [0 0 0] alone gives 0,
// which callers take as no visible border.
double linksBorderWidth(QPDFObjectHandle annot)
{
    double width = 1;
    QPDFObjectHandle style = annot.getKey("/BS");
    if (style.isDictionary() && linksNumber(style.getKey("/W"), &width)) {
        return width;
    }
    QPDFObjectHandle border = annot.getKey("/Border");
    if (border.isArray() && border.getArrayNItems() > 2 && linksNumber(border.getArrayItem(2), &width)) {
        return width;
    }
    return 1;
}

// The path of a file action's /F: a string, or the /UF (else /F) of a /Filespec
// dictionary.
QString linksFileOf(QPDFObjectHandle action)
{
    QPDFObjectHandle file = action.getKey("/F");
    if (file.isString()) {
        return QpdfTools::textValue(file);
    }
    if (file.isDictionary()) {
        QPDFObjectHandle unicode = file.getKey("/UF");
        // When neither entry is a string, textValue is still asked, with whatever /F holds.
        return QpdfTools::textValue(unicode.isString() ? unicode : file.getKey("/F"));
    }
    return {};
}

// Sets out.action to 2 for a web address and 3 for a file, the same numbers linksAction writes
// from. With any other action type, or no /A at all, out keeps what the caller had put there.
void linksReadAction(QPDFObjectHandle annot, LinkInfo& out)
{
    QPDFObjectHandle action = annot.getKey("/A");
    if (!action.isDictionary()) {
        return;
    }
    const QString type = QpdfTools::nameValue(action.getKey("/S"));
    if (type == QLatin1String("/URI")) {
        out.action = 2;
        QPDFObjectHandle uri = action.getKey("/URI");
        // Latin-1 gives one character per byte, so no byte is lost and linksUriBytes can turn the
        // text back into the same bytes. A /URI that is not a string gives an empty address.
        out.uri =
            uri.isString() ? QString::fromLatin1(QByteArray::fromStdString(uri.getStringValue())) : QString();
    } else if (type == QLatin1String("/GoToR") || type == QLatin1String("/Launch")) {
        // Both types become 3, and linksAction writes 3 as /GoToR: a /Launch link that is read and
        // then passed to updateLink comes out as /GoToR.
        out.action = 3;
        out.file = linksFileOf(action);
    }
}

// The bytes of a web address: its characters as the bytes they were read
// from (Latin-1, one byte each), so that an address read from a document is
// written back unchanged; an address with characters beyond Latin-1, which
// only typing gives, as UTF-8.
QByteArray linksUriBytes(const QString& uri)
{
    // The choice is made for the whole address, not per character. With U+00E9 as its only special
    // character, that one is written as the byte E9; add a U+20AC and everything is UTF-8, so
    // U+00E9 becomes C3 A9.
    const bool latin1 = std::all_of(uri.cbegin(), uri.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    return latin1 ? uri.toLatin1() : uri.toUtf8();
}

// Page space has y growing upwards, so after normalizing, top() is the smaller y and the array
// runs lower left, upper right. A rectangle spanned from (10, 50) to (5, 20) gives 5 20 10 50.
QPDFObjectHandle linksRectArray(const QRectF& rect)
{
    const QRectF r = rect.normalized();
    return QPDFObjectHandle::newArray({QpdfTools::realNumber(r.left(), 2), QpdfTools::realNumber(r.top(), 2),
                                       QpdfTools::realNumber(r.right(), 2),
                                       QpdfTools::realNumber(r.bottom(), 2)});
}

// The action dictionary of link, or an uninitialised handle for a link that
// does nothing.
QPDFObjectHandle linksAction(const LinkInfo& link, const std::vector<QPDFObjectHandle>& pages)
{
    // A go-to link whose target page is not in the document matches none of the branches and ends
    // as a link without an action.
    if (link.action == 1 && link.targetPage >= 0 && size_t(link.targetPage) < pages.size()) {
        QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /GoTo >>");
        action.replaceKey("/D",
                          QpdfTools::destinationArray(pages.at(size_t(link.targetPage)), link.targetTop));
        return action;
    }
    if (link.action == 2) {
        QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /URI >>");
        action.replaceKey("/URI", QPDFObjectHandle::newString(linksUriBytes(link.uri.trimmed()).toStdString()));
        return action;
    }
    if (link.action == 3) {
        QPDFObjectHandle action = QPDFObjectHandle::parse("<< /S /GoToR >>");
        action.replaceKey("/F", QPDFObjectHandle::newString(QpdfTools::encodeText(link.file).toStdString()));
        // A destination in another file names its page by a zero-based number, as there is no page
        // object here to refer to. A negative targetPage becomes 0, the first page.
        action.replaceKey(
            "/D", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(std::max(link.targetPage, 0)),
                                              QPDFObjectHandle::newName("/Fit")}));
        action.replaceKey("/NewWindow", QPDFObjectHandle::newBool(true));
        return action;
    }
    return {};
}

// The objects a change of annot, listed on page, writes anew: the page, its
// list when that is an object of its own, and the annotation when it is one.
void linksChanged(std::vector<QPDFObjectHandle>& changed, QPDFObjectHandle page, QPDFObjectHandle annot = {})
{
    changed.push_back(page);
    // Read at the time of the call, so call this after the edit: addLink may just have given the
    // page its /Annots. A list stored directly in the page is covered by the page pushed before
    // it.
    changed.push_back(page.getKey("/Annots"));
    if (annot.isInitialized()) {
        changed.push_back(annot);
    }
}

// What a change of links did besides telling whether it changed anything.
struct LinksEdit
{
    QPDF& qpdf;
    QpdfTools::NewObjects made;
    // Holds only objects that were in the document already. linksTransform adds the ones in made
    // itself, so a change need not list what it created.
    std::vector<QPDFObjectHandle> changed;
};

using LinksChange = std::function<bool(LinksEdit&, const std::vector<QPDFObjectHandle>& pages)>;

// Opens the bytes, runs change on the document and its pages, and appends
// the objects it changed and made as an update when change says it changed
// something. qpdf failures are reported under label.
QByteArray linksTransform(const QByteArray& pdf, const QByteArray& password, QString* error,
                          const QString& label, const LinksChange& change)
{
    // Opening, changing and writing all stay inside this block, because the public transforms
    // built on it must not let an exception out.
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        const std::vector<QPDFObjectHandle> pages = QpdfTools::allPages(qpdf);
        LinksEdit edit{qpdf, QpdfTools::NewObjects(qpdf), {}};
        // *error is left untouched here. That is how a caller tells "nothing to do" from a
        // failure, since both return empty bytes.
        if (!change(edit, pages)) {
            return {};
        }
        // Has to follow change, since made fills up only while change runs.
        edit.changed.insert(edit.changed.end(), edit.made.made().begin(), edit.made.made().end());
        return QpdfTools::writeUpdate(qpdf, pdf, edit.changed);
    } catch (const std::exception& e) {
        return QpdfTools::transformFailed(error, label, e);
    }
}

} // namespace

bool QpdfTools::readLink(const QByteArray& pdf, const QByteArray& password, int page, int annotIndex,
                         LinkInfo& out)
{
    try {
        QPDF qpdf;
        openPdf(qpdf, pdf, password);
        QPDFObjectHandle annot = linksAt(allPages(qpdf), page, annotIndex);
        if (!annot.isInitialized()) {
            return false;
        }
        // A width of 0 is reported as border off with borderWidth 1, so out never carries a width
        // of zero or less. For /Border [0 0 0] that means border false, borderWidth 1.
        const double width = linksBorderWidth(annot);
        out.border = width > 0;
        out.borderWidth = width > 0 ? width : 1;
        QPDFObjectHandle style = annot.getKey("/BS");
        out.dashed = style.isDictionary() && nameValue(style.getKey("/S")) == QLatin1String("/D");

        QPDFObjectHandle color = annot.getKey("/C");
        double rgb[3] = {0, 0, 0};
        // All three components must read before out.color is touched, so a half-readable colour
        // leaves the caller's value. Grey and CMYK arrays, with one or four entries, are passed
        // over too. Components are clamped: 1.2 counts as 1.
        if (color.isArray() && color.getArrayNItems() == 3 && linksNumber(color.getArrayItem(0), &rgb[0]) &&
            linksNumber(color.getArrayItem(1), &rgb[1]) && linksNumber(color.getArrayItem(2), &rgb[2])) {
            out.color =
                QColor::fromRgbF(float(std::clamp(rgb[0], 0.0, 1.0)), float(std::clamp(rgb[1], 0.0, 1.0)),
                                 float(std::clamp(rgb[2], 0.0, 1.0)));
        }

        // Names come with their slash, so a mode such as "/I" has two characters and the letter is
        // the second. A missing or unknown mode leaves out.highlight alone.
        const QString mode = nameValue(annot.getKey("/H"));
        if (mode.size() == 2 && highlightIndex(mode.at(1)) >= 0) {
            out.highlight = mode.at(1);
        }
        linksReadAction(annot, out);
        return true;
    } catch (const std::exception&) {
        // The link stays as PDFium listed it; the caller asked for extras only.
        return false;
    }
}

QByteArray QpdfTools::addLink(const QByteArray& pdf, const QByteArray& password, const LinkInfo& link,
                              QString* error)
{
    return linksTransform(pdf, password, error, QStringLiteral("addLink"),
                          [&](LinksEdit& edit, const std::vector<QPDFObjectHandle>& pages) {
                              if (link.page < 0 || size_t(link.page) >= pages.size()) {
                                  return false;
                              }
                              QPDFObjectHandle page = pages.at(size_t(link.page));
                              // Made an object of its own while still empty, then filled through
                              // the handle. Both the appearance and the page's list then belong to
                              // one and the same annotation object.
                              QPDFObjectHandle annot = edit.made.make(QPDFObjectHandle::newDictionary());
                              writeLinkAnnot(edit.made, annot, link, pages);
                              // Set here and not in writeLinkAnnot, so updateLink leaves the /P of
                              // an existing link as it is.
                              annot.replaceKey("/P", page);
                              QPDFObjectHandle annots = annotsArray(page);
                              // Appending at the end keeps the annotIndex of the page's other
                              // annotations valid.
                              annots.appendItem(annot);
                              // The annotation is not passed on, since it is already among the
                              // made objects.
                              linksChanged(edit.changed, page);
                              return true;
                          });
}

QByteArray QpdfTools::updateLink(const QByteArray& pdf, const QByteArray& password, const LinkInfo& link,
                                 QString* error)
{
    return linksTransform(pdf, password, error, QStringLiteral("updateLink"),
                          [&](LinksEdit& edit, const std::vector<QPDFObjectHandle>& pages) {
                              QPDFObjectHandle annot = linksAt(pages, link.page, link.annotIndex);
                              if (!annot.isInitialized()) {
                                  return false;
                              }
                              // The dictionary is changed where it stands, so the link keeps its
                              // position in /Annots and with it its annotIndex.
                              writeLinkAnnot(edit.made, annot, link, pages);
                              // The page number needs no further check: linksAt returns a link
                              // only for a page that exists.
                              linksChanged(edit.changed, pages.at(size_t(link.page)), annot);
                              return true;
                          });
}

QByteArray QpdfTools::setLinkRect(const QByteArray& pdf, const QByteArray& password, int page, int annotIndex,
                                  const QRectF& rect, QString* error)
{
    return linksTransform(pdf, password, error, QStringLiteral("setLinkRect"),
                          [&](LinksEdit& edit, const std::vector<QPDFObjectHandle>& pages) {
                              QPDFObjectHandle annot = linksAt(pages, page, annotIndex);
                              if (!annot.isInitialized()) {
                                  return false;
                              }
                              annot.replaceKey("/Rect", linksRectArray(rect));
                              // /QuadPoints gives the active area in page coordinates. Left
                              // behind, it would still describe the old place after the rectangle
                              // moved.
                              annot.removeKey("/QuadPoints");
                              // A border drawn at the old size would be
                              // stretched to the new one (a link without a
                              // colour draws none and keeps what it has).
                              QPDFObjectHandle color = annot.getKey("/C");
                              if (linksBorderWidth(annot) > 0 && color.isArray() &&
                                  color.getArrayNItems() == 3) {
                                  // Needs the new /Rect in place already, because the size of the
                                  // drawing is read back from the dictionary.
                                  writeLinkAppearance(edit.made, annot);
                              }
                              linksChanged(edit.changed, pages.at(size_t(page)), annot);
                              return true;
                          });
}

QByteArray QpdfTools::deleteLinks(const QByteArray& pdf, const QByteArray& password,
                                  const QList<std::pair<int, int>>& links, QString* error)
{
    // Pages ascending; on each page the positions from the last, so that a
    // removal never shifts a position still to come.
    QMap<int, QList<int>> byPage;
    for (const auto& [page, index] : links) {
        QList<int>& positions = byPage[page];
        // A position listed twice would be erased twice, and the second time it would hit the
        // annotation that moved into the gap. (0, 2), (0, 5), (0, 2) leaves positions 2 and 5 for
        // page 0.
        if (!positions.contains(index)) {
            positions.append(index);
        }
    }
    return linksTransform(pdf, password, error, QStringLiteral("deleteLinks"),
                          [&](LinksEdit& edit, const std::vector<QPDFObjectHandle>& pages) {
                              int removed = 0;
                              for (auto it = byPage.begin(); it != byPage.end(); ++it) {
                                  if (it.key() < 0 || size_t(it.key()) >= pages.size()) {
                                      continue;
                                  }
                                  QPDFObjectHandle page = pages.at(size_t(it.key()));
                                  QPDFObjectHandle annots = page.getKey("/Annots");
                                  if (!annots.isArray()) {
                                      continue;
                                  }
                                  // With positions 1 and 3, erasing 3 first leaves 1 where it was;
                                  // the other way round, the old 3 would have slid to 2.
                                  std::sort(it->begin(), it->end(), std::greater<int>());
                                  for (int index : *it) {
                                      // Checked against the array as it is now, after earlier
                                      // removals. A position past the end or holding another kind
                                      // of annotation is skipped without stopping the rest.
                                      if (index < 0 || index >= annots.getArrayNItems() ||
                                          !linksIsLink(annots.getArrayItem(index))) {
                                          continue;
                                      }
                                      annots.eraseItem(index);
                                      ++removed;
                                  }
                                  linksChanged(edit.changed, page);
                              }
                              // Stale positions alone make this false, and the document is then
                              // not written at all.
                              return removed > 0;
                          });
}

// Works only from the keys of annot, not from a LinkInfo, so it serves both a freshly written link
// and an old one that merely got a new rectangle.
void QpdfTools::writeLinkAppearance(NewObjects& made, QPDFObjectHandle annot)
{
    const double width = linksBorderWidth(annot);
    QPDFObjectHandle rectArray = annot.getKey("/Rect");
    double corners[4] = {0, 0, 0, 0};
    bool haveRect = rectArray.isArray() && rectArray.getArrayNItems() == 4;
    // Stops at the first corner that is not a finite number, and haveRect then stays false.
    for (int i = 0; haveRect && i < 4; ++i) {
        haveRect = linksNumber(rectArray.getArrayItem(i), &corners[i]);
    }
    // /Rect may name any two opposite corners, so they are put in order before width and height
    // are used.
    const QRectF rect = QRectF(QPointF(corners[0], corners[1]), QPointF(corners[2], corners[3])).normalized();
    // The old appearance is removed, not kept: viewers prefer it to the border keys, so it would
    // go on showing a border that is gone.
    if (!(width > 0) || !haveRect || rect.isEmpty()) {
        annot.removeKey("/AP");
        return;
    }
    double rgb[3] = {0, 0, 0};
    QPDFObjectHandle color = annot.getKey("/C");
    // Without a three-part /C the components stay 0 and the border is drawn black.
    for (int i = 0; i < 3 && color.isArray() && color.getArrayNItems() == 3; ++i) {
        linksNumber(color.getArrayItem(i), &rgb[i]);
    }
    QPDFObjectHandle style = annot.getKey("/BS");
    const bool dashed = style.isDictionary() && nameValue(style.getKey("/S")) == QLatin1String("/D");
    // The line runs inside the rectangle: half its width in from each side.
    const auto number = [](double value) { return PdfNumber::text(value, 2, PdfNumber::Zeros::Kept); };
    QByteArray content = "q " + number(std::clamp(rgb[0], 0.0, 1.0)) + ' ' + number(std::clamp(rgb[1], 0.0, 1.0)) +
                         ' ' + number(std::clamp(rgb[2], 0.0, 1.0)) + " RG " + number(width) + " w ";
    if (dashed) {
        // The same dash length of 3 that writeLinkAnnot puts into /BS, so the drawing and the
        // dictionary agree.
        content += "[3] 0 d ";
    }
    // A stroke spreads half its width to each side of its path. For width 2 on a 100 by 20 link
    // the path starts at 1, 1 and measures 98 by 18, so the ink ends exactly at the edges. A
    // border wider than the link gives a size of 0 instead of a negative one.
    content += number(width / 2) + ' ' + number(width / 2) + ' ' + number(std::max(rect.width() - width, 0.0)) +
               ' ' + number(std::max(rect.height() - width, 0.0)) + " re S Q\n";
    QPDFObjectHandle form = QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /Resources << >> >>");
    // The box starts at 0, 0 and has the size of /Rect, so a viewer places the form on the link
    // without scaling it. The content above therefore uses coordinates relative to the link's
    // corner.
    form.replaceKey("/BBox", QPDFObjectHandle::newArray({realNumber(0, 2), realNumber(0, 2),
                                                         realNumber(rect.width(), 2),
                                                         realNumber(rect.height(), 2)}));
    QPDFObjectHandle appearance = QPDFObjectHandle::newDictionary();
    appearance.replaceKey("/N", made.makeStream(form, content));
    // Replaces the whole /AP, so rollover and pressed appearances of an older drawing go as well.
    annot.replaceKey("/AP", appearance);
}

void QpdfTools::writeLinkAnnot(NewObjects& made, QPDFObjectHandle annot, const LinkInfo& link,
                               const std::vector<QPDFObjectHandle>& pages)
{
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
    annot.replaceKey("/Rect", linksRectArray(link.rect));
    // Replaces all earlier flags with the print flag alone.
    annot.replaceKey("/F", QPDFObjectHandle::newInteger(4));

    // A visible border is never thinner than half a point.
    const QPDFObjectHandle width =
        QpdfTools::realNumber(link.border ? std::max(link.borderWidth, 0.5) : 0.0, 2);
    // The width goes into both /Border and /BS, so a reader that knows only one of them sees the
    // same border. A borderWidth of 0.2 is written as 0.5, and a link without a border as 0, which
    // linksBorderWidth reads back as invisible.
    annot.replaceKey("/Border", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                            QPDFObjectHandle::newInteger(0), width}));
    QPDFObjectHandle style = QPDFObjectHandle::newDictionary();
    style.replaceKey("/W", width);
    if (link.dashed) {
        style.replaceKey("/S", QPDFObjectHandle::newName("/D"));
        style.replaceKey("/D", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(3)}));
    } else {
        style.replaceKey("/S", QPDFObjectHandle::newName("/S"));
    }
    annot.replaceKey("/BS", style);
    annot.replaceKey("/C", QPDFObjectHandle::newArray({QpdfTools::realNumber(link.color.redF(), 2),
                                                       QpdfTools::realNumber(link.color.greenF(), 2),
                                                       QpdfTools::realNumber(link.color.blueF(), 2)}));
    // Any letter outside "NIOP" is written as I, so /H is always a valid mode.
    const QChar mode = highlightIndex(link.highlight) >= 0 ? link.highlight : QLatin1Char('I');
    annot.replaceKey("/H", QPDFObjectHandle::newName("/" + QString(mode).toStdString()));

    // Must come after /Rect, /BS and /C are set, since it reads all three back from annot.
    writeLinkAppearance(made, annot);

    // A link may carry /Dest or /A, not both. An old /Dest goes even when no action follows, or
    // the link would still jump.
    annot.removeKey("/Dest");
    QPDFObjectHandle action = linksAction(link, pages);
    if (action.isInitialized()) {
        annot.replaceKey("/A", action);
    } else {
        // Without this, a link changed to do nothing would keep its former action.
        annot.removeKey("/A");
    }
}

QPDFObjectHandle QpdfTools::destinationArray(QPDFObjectHandle page, double top)
{
    if (top >= 0) {
        // On a page turned a quarter either way, the top of the view is a
        // place along the page's x axis: the destination's left.
        const bool sideways = pageRotation(page) / 90 % 2 == 1;
        QPDFObjectHandle at = QpdfTools::realNumber(top, 2);
        // A null tells the viewer to keep its current value, so the zoom never changes. With top
        // 700, an upright page gets [page /XYZ null 700 null]; one turned 270 degrees (270 / 90 =
        // 3, odd) gets [page /XYZ 700 null null].
        return QPDFObjectHandle::newArray({page, QPDFObjectHandle::newName("/XYZ"),
                                           sideways ? at : QPDFObjectHandle::newNull(),
                                           sideways ? QPDFObjectHandle::newNull() : at, QPDFObjectHandle::newNull()});
    }
    return QPDFObjectHandle::newArray({page, QPDFObjectHandle::newName("/Fit")});
}

QPDFObjectHandle QpdfTools::annotsArray(QPDFObjectHandle page)
{
    if (!page.getKey("/Annots").isArray()) {
        page.replaceKey("/Annots", QPDFObjectHandle::newArray());
    }
    // Returns the page's own array, not a copy, so appending to it changes the page.
    return page.getKey("/Annots");
}

// Positions in the result are the zero-based page numbers used by LinkInfo and OutlineItem.
std::vector<QPDFObjectHandle> QpdfTools::allPages(QPDF& qpdf)
{
    std::vector<QPDFObjectHandle> pages;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
        pages.push_back(page.getObjectHandle());
    }
    return pages;
}

// Case matters: 'O' gives 2, 'o' gives -1. Callers mostly use the sign, as a test for a valid
// mode.
int QpdfTools::highlightIndex(QChar letter)
{
    return int(QStringLiteral("NIOP").indexOf(letter));
}

QByteArray QpdfTools::transformFailed(QString* error, const QString& label, const std::exception& e)
{
    // Runs before error is looked at, so the failure is logged even when the caller passed no
    // error string.
    const QString sentence =
        QpdfFailure::logged(linksLog, label + QStringLiteral(" failed"), e, QStringLiteral("nothing was changed"));
    if (error) {
        *error = sentence;
    }
    return {};
}
