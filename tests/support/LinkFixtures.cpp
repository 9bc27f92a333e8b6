/*
 * Builds a PDF with qpdf whose links take different routes to a page, and reduces a document's
 * links and named destinations to lines of text. A page is identified by its object number, which
 * linkTargets maps to its position counted from 1. Named destinations live in two places, the name
 * tree under /Names and the dictionary /Dests in the catalog, and both readers check that each is
 * a dictionary before looking inside. The readers take an open QPDF, so they work on other
 * documents as well as on the one built here.
 */
#include "LinkFixtures.h"

#include "TestPdf.h"
#include "TestQpdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <map>
#include <string>
#include <vector>

QByteArray LinkFixtures::linkedPages()
{
    TestQpdf source(TestPdf::pages(3));
    QPDF& pdf = source.qpdf();
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    QPDFObjectHandle second = pages.at(1).getObjectHandle();
    QPDFObjectHandle third = pages.at(2).getObjectHandle();
    // The page handle is indirect, so the array holds a reference to the page rather than a copy;
    // linkTargets needs that reference to find the page number.
    const auto dest = [](QPDFObjectHandle page) {
        return QPDFObjectHandle::newArray({page, QPDFObjectHandle::newName("/Fit")});
    };
    QPDFObjectHandle root = pdf.getRoot();
    root.replaceKey("/Dests", QPDFObjectHandle::parse("<< >>"));
    root.getKey("/Dests").replaceKey("/part", dest(third));
    // A name tree's /Names array alternates keys and values, so index 1 is the value of "chapter".
    // The nulls hold places until the page reference, which the parsed text can't name, is put in.
    QPDFObjectHandle tree = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Names [ (chapter) null ] >>"));
    // This destination is wrapped in a dictionary under /D, while /part above is a bare array, so
    // a reader has to handle both forms.
    tree.getKey("/Names").setArrayItem(1, QPDFObjectHandle::parse("<< /D null >>"));
    tree.getKey("/Names").getArrayItem(1).replaceKey("/D", dest(second));
    root.replaceKey("/Names", QPDFObjectHandle::parse("<< >>"));
    root.getKey("/Names").replaceKey("/Dests", tree);
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    // y is the lower edge and the box is 20 high: "700" gives /Rect [72 700 200 720]. The links
    // stand 50 apart, so they don't overlap.
    const auto link = [&pdf](const char* y) {
        return pdf.makeIndirectObject(QPDFObjectHandle::parse(
            QStringLiteral("<< /Type /Annot /Subtype /Link /Rect [72 %1 200 %2] /Border [0 0 0] >>")
                .arg(QLatin1String(y)).arg(QString::number(QByteArray(y).toInt() + 20)).toStdString()));
    };
    QPDFObjectHandle explicitLink = link("700");
    explicitLink.replaceKey("/Dest", dest(third));
    QPDFObjectHandle namedLink = link("650");
    namedLink.replaceKey("/Dest", QPDFObjectHandle::newString("chapter"));
    QPDFObjectHandle actionLink = link("600");
    actionLink.replaceKey("/A", QPDFObjectHandle::parse("<< /S /GoTo /D /part >>"));
    // linkTargets reports links in the order of this array: "p1 → p3", "p1 (chapter) → p2", "p1
    // /part → p3".
    annots.appendItem(explicitLink);
    annots.appendItem(namedLink);
    annots.appendItem(actionLink);
    QPDFObjectHandle first = pages.at(0).getObjectHandle();
    first.replaceKey("/Annots", annots);
    return TestPdf::written(pdf);
}

QStringList LinkFixtures::linkTargets(QPDF& pdf)
{
    std::map<QPDFObjGen, int> numbers;
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    for (const QPDFPageObjectHelper& page : pages) {
        // The size is read before the insertion, so the first page gets 1.
        numbers.emplace(page.getObjectHandle().getObjGen(), int(numbers.size()) + 1);
    }
    QPDFObjectHandle root = pdf.getRoot();
    std::map<std::string, QPDFObjectHandle> strings;
    if (root.getKey("/Names").isDictionary() && root.getKey("/Names").getKey("/Dests").isDictionary()) {
        for (const auto& [key, value] : QPDFNameTreeObjectHelper(root.getKey("/Names").getKey("/Dests"), pdf)) {
            strings.emplace(key, value);
        }
    }
    // Follows a destination down to its page: (chapter) is looked up in the tree, gives a
    // dictionary, whose /D gives the array, whose first item is page 2, hence "p2". An unknown
    // name becomes null and ends as "?".
    const auto target = [&](QPDFObjectHandle dest) {
        if (dest.isString()) {
            const auto found = strings.find(dest.getStringValue());
            dest = found == strings.end() ? QPDFObjectHandle::newNull() : found->second;
        } else if (dest.isName()) {
            dest = root.getKey("/Dests").isDictionary() ? root.getKey("/Dests").getKey(dest.getName())
                                                        : QPDFObjectHandle::newNull();
        }
        if (dest.isDictionary()) {
            dest = dest.getKey("/D");
        }
        const QPDFObjectHandle page = dest.isArray() && dest.getArrayNItems() > 0 ? dest.getArrayItem(0)
                                                                                   : QPDFObjectHandle::newNull();
        // Only a reference has an object number to look up; a page given as a plain integer yields
        // "?".
        const auto found = page.isIndirect() ? numbers.find(page.getObjGen()) : numbers.end();
        return found == numbers.end() ? QStringLiteral("?") : QStringLiteral("p%1").arg(found->second);
    };
    QStringList lines;
    for (const QPDFPageObjectHelper& helper : pages) {
        QPDFObjectHandle page = helper.getObjectHandle();
        for (QPDFObjectHandle annot : page.getKey("/Annots").aitems()) {
            if (!annot.isDictionary()) {
                continue;
            }
            // /Dest wins when an annotation has both it and an action.
            QPDFObjectHandle dest = annot.hasKey("/Dest") ? annot.getKey("/Dest") : annot.getKey("/A").getKey("/D");
            const QString name = dest.isArray() ? QString() : QString::fromStdString(dest.unparse()) + ' ';
            // Name and target are filled in together, so a "%3" inside a name is not taken for a
            // place marker.
            lines.append(QStringLiteral("p%1 %2\u2192 %3")
                             .arg(numbers.at(page.getObjGen()))
                             .arg(name, target(dest)));
        }
    }
    return lines;
}


QStringList LinkFixtures::destinationNames(QPDF& pdf)
{
    QStringList names;
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle tree = root.getKey("/Names").isDictionary() ? root.getKey("/Names").getKey("/Dests")
                                                                 : QPDFObjectHandle::newNull();
    if (tree.isDictionary()) {
        for (const auto& [key, value] : QPDFNameTreeObjectHelper(tree, pdf)) {
            names.append(QStringLiteral("(%1)").arg(QString::fromStdString(key)));
        }
    }
    if (root.getKey("/Dests").isDictionary()) {
        // The keys come sorted and keep their leading slash, so linkedPages gives "(chapter)",
        // then "/part".
        for (const std::string& key : root.getKey("/Dests").getKeys()) {
            names.append(QString::fromStdString(key));
        }
    }
    return names;
}
