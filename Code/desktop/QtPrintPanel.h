// The print panel of the desktop: QPrintDialog on the print session's printer, with the page range
// of the score.
#pragma once

void InstallQtPrintPanel();
