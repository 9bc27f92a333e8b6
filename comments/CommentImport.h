#pragma once

#include "annotations/AnnotSpec.h"

#include <QList>
#include <QString>

// Comments read from a comment file, made again the way the comment tools
// make them, so that an imported line, polygon, caret, text box, stamp or
// attachment looks and behaves like one placed here. Free functions without
// engine, settings or widgets, like the Marks builders they call.
namespace CommentImport {

// The imported descriptions rebuilt, in input order. Kinds this program draws
// itself are rebuilt with the Marks builders in the style the comment gives
// (its colour, else red; its width, else 1; its author) and keep the
// comment's name, author, dates, reply link, state, flags, and its contents
// and subject when those are not empty; everything else is added as the file
// describes it, without an own kind. Replies other than "Group" ones come back
// hidden.
QList<AnnotSpec> rebuild(const QList<AnnotSpec>& imported);

// The label of an imported stamp without a picture or appearance, from its
// icon name: the part after the last "#", without a leading "SB", "SH" or "D"
// before a capital, with a blank between a lower-case letter and a capital,
// in capitals; contents when nothing is left, else "STAMP".
QString stampLabel(const QString& iconName, const QString& contents);

} // namespace CommentImport
