#pragma once

#include <QDateTime>
#include <QString>

// Reading the dates a PDF stores (comments' /M and /CreationDate, signing
// times): one reading for every place that shows or sorts them. Any thread.
namespace PdfDate {

// A PDF date ("D:YYYYMMDDHHmmSS" followed by "Z", "+HH'mm'" or "-HH'mm'", any
// tail left out; white space around it is dropped) in local time. Parts the
// text stops before take their defaults (January, the 1st, midnight), so
// "D:2024" is 1 January 2024; a time without a zone is local time. Invalid
// for a year that is not four digits, a month, day or time that holds
// anything but digits, and an impossible date, time or offset.
QDateTime parse(const QString& text);

} // namespace PdfDate
