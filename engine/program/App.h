#pragma once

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

} // namespace App
