#pragma once

// A caret position: before character charIndex of the page; INT_MAX stands
// for the end of the page. Page -1: not set.
struct TextPos
{
    int page = -1;
    int charIndex = 0;
};
