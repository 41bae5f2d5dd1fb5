/*
 * Holds the one shared list of pages whose reports are pending.
 */
#include "pages/PendingReports.h"

PendingReportList PendingReportPages;
