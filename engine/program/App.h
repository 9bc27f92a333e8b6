#pragma once

#include <QList>
#include <QString>

// Process-wide switches of the running program.
namespace App {

// Marks a test run (render test, screenshot run). Set once by the program
// entry before any other thread exists, never cleared; read everywhere after.
void setTestMode(bool on);
bool testMode();

// Page labels name pages (page views, thumbnails, the page field) instead of
// their numbers. The main window keeps it equal to the setting
// "pageDisplay/useLogicalPageNumbers" whenever preferences are applied. GUI
// thread only.
extern bool useLogicalPageNumbers;

// How a page is named to the user: its label while labels name pages and the
// page has a non-empty one, else its number counted from 1. GUI thread only.
QString pageName(const QList<QString>& labels, int page);
// Whether labels name the pages of a document with these labels. A label
// says nothing of where its page lies, so wherever a page is named so, its
// place is given beside the label ("5 (2 of 3)"). GUI thread only.
bool labelsNamePages(const QList<QString>& labels);

} // namespace App
