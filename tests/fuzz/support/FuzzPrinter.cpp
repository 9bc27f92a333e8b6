// The virtual printer's own code as the print server's target has it: only
// the error text that the spooler's set-up steps use, which the target never
// takes (it installs nothing); the agent and its hand-off stay out.
#include "system/PdfPrinter.h"

#include <cstring>

QString PdfPrinter::windowsError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
