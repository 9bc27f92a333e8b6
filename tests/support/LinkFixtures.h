#pragma once

#include <QByteArray>
#include <QStringList>

class QPDF;

// Documents whose links lead to their pages in every way a file can say so,
// and the links of a document read back with their target pages.
namespace LinkFixtures {

// Three pages whose first has a link of each kind: to its third page
// explicitly, to its second by the name tree's "chapter", to its third by the
// catalog's /part in a go-to action.
QByteArray linkedPages();

// Every link of the document (each annotation that is a dictionary) as
// "p<page> <destination> → p<target>", the destination written as it stands
// when named, "?" for a target found on no page.
QStringList linkTargets(QPDF& pdf);

// The document's named destinations: the name tree's as "(name)", then the
// catalog's /Dests as "/name".
QStringList destinationNames(QPDF& pdf);

} // namespace LinkFixtures
