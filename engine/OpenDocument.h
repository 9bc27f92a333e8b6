#pragma once

// The engine's record of one open document. Only engine jobs touch it, and a
// pointer to it is valid only inside the job that looked it up: opening and
// closing documents move the records.
struct OpenDocument
{
    int docId = 0;
};
