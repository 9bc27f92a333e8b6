#pragma once

#include "CommentSummary.h"

class QWidget;

namespace CommentSummary {

// Asks for the summary's layout, order and pages in the modal dialog
// "Summarize comments", starting from *options. Accepting writes all three
// fields and returns true; cancelling or closing leaves *options untouched.
// Built anew on each call. GUI thread only.
bool askOptions(QWidget* parent, Options* options);

} // namespace CommentSummary
