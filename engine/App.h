#pragma once

// Process-wide switches of the running program.
namespace App {

// Marks a test run (render test, screenshot run). Set once by the program
// entry before any other thread exists, never cleared; read everywhere after.
void setTestMode(bool on);
bool testMode();

} // namespace App
