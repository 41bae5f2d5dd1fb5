/*
 * Runs the dialog directly on the session's printer, so what is chosen there stays with it, and
 * passes the page range to the session separately.
 */
#include "QtPrintPanel.h"

#include "desktop/DialogLauncher.h"
#include "platform/PrintManager.h"

#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

namespace {
bool RunQtPrintPanel(PrintSession* session, int pageCount)
{
    auto* printer = static_cast<QPrinter*>(PrintSession_Printer(session));
    if (!printer) return false;
    QPrintDialog dialog(printer);
    // A count of 0 still gives the valid range 1 to 1.
    dialog.setMinMax(1, std::max(pageCount, 1));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    ReturnKeyboardWhenDone(&dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Without an explicit range the session gets 1 to 0xFFFFFFFF, an end no page count exceeds.
    if (printer->printRange() == QPrinter::PageRange)
        PrintSession_SetPageRange(session, static_cast<std::uint32_t>(printer->fromPage()),
                                  static_cast<std::uint32_t>(printer->toPage()));
    else
        PrintSession_SetPageRange(session, 1, 0xFFFFFFFFu);
    return true;
}
}

void InstallQtPrintPanel() { InstallPrintPanel(RunQtPrintPanel); }
