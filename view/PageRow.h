#pragma once

// One group of pages a page view shows side by side; top and bottom in
// content pixels.
struct PageRow
{
    int firstPage = 0;
    int count = 1; // 1 or 2
    double top = 0;
    double bottom = 0;
};
