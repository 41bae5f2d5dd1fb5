// Pages whose read report is pending, by page-list index, in the order the reports arose: stave
// finding appends to it, page commands walk it, deleting a page renumbers it.
#pragma once

#include <cstdint>

constexpr int32_t kPendingReportLimit = 400;
struct PendingReportList {
    int32_t count = 0;
    int32_t indices[kPendingReportLimit] = {};
    void reset() { count = 0; }
};
extern PendingReportList PendingReportPages;
