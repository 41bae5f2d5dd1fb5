#pragma once

#include "reading/interpretation/StaffGeometry.h"
#include "score/PageData.h"

#include <climits>
#include <cstdint>
#include <vector>

// Columns of a stave that every lookup of its geometry answers alike (GetStaffLineY and what is
// made of it: the rounded lines, the step rows plain and extended). A traced stave's line rows
// come from the nearest of its line-shape samples, and neighbouring samples mostly hold the same
// rows; an evenly laid stave's rows are those of every column. The sweeps that ask for a column's
// rows over and over ask once per class instead.
class StaveColumnClasses {
public:
    // Made once the stave's lines have been asked for (which builds its shapes): -1 for every column
    // when the shapes are not there to compare.
    void Make(const TStaveRecord* staves, int32_t n)
    {
        classes_.clear();
        even_ = false;
        if (!staves || n < 0)
            return;
        const TStaveRecord& r = staves[n];
        left_ = r.left;
        const int32_t lines = r.lineCount;
        if (StaffLinesEvenlySpaced() || n >= PageStaffEntries || lines < 1 || lines > StaffShapeLines ||
            r.right <= r.left) {
            even_ = true;
            return;
        }
        if (!ReadingPageData.shapesValid[n])
            return;
        step_ = double(r.right - r.left) * (1.0 / StaffShapeSamples);
        classes_.resize(StaffShapeSamples);
        const auto& shapes = ReadingPageData.lineShapes[n];
        int32_t id = 0;
        classes_[0] = 0;
        for (int32_t k = 1; k < StaffShapeSamples; ++k) {
            bool same = true;
            for (int32_t j = 0; j < lines && same; ++j)
                same = shapes[j][k] == shapes[j][k - 1];
            id += same ? 0 : 1;
            classes_[size_t(k)] = id;
        }
        count_ = id + 1;
    }
    // The class of column x (the line lookup's own choice of sample), -1 when not known.
    int32_t of(int32_t x) const
    {
        if (even_)
            return 0;
        if (classes_.empty())
            return -1;
        const double at = double(x - left_) / step_ + 0.5;
        const int32_t k = at >= StaffShapeSamples ? StaffShapeSamples - 1 : at < 0 ? 0 : int32_t(at);
        return classes_[size_t(k)];
    }
    // How many classes there are (0 when not known).
    int32_t count() const { return even_ ? 1 : classes_.empty() ? 0 : count_; }

private:
    std::vector<int32_t> classes_;
    double step_ = 1.0;
    int32_t left_ = 0, count_ = 0;
    bool even_ = false;
};

// A stave's line rows as GetStaffStepYExtended gives them (steps 11, 13, ...), each kept for its
// class of columns once asked for: the slur seeds ask for the rows under every sample they trace.
class StaveLineRows {
public:
    StaveLineRows(const TStaveRecord* staves, int32_t count, int32_t n) : staves_(staves), count_(count), n_(n) {}
    int32_t row(int32_t j, int32_t x)
    {
        if (!made_) {
            // The first row asked for builds the stave's shapes, which the classes compare.
            const int32_t y = lookup(j, x);
            classes_.Make(staves_, n_);
            kept_.assign(size_t(classes_.count()) * kKeptLines, kUnknown);
            made_ = true;
            if (const int32_t c = classes_.of(x); c >= 0 && j >= 0 && j < kKeptLines)
                kept_[size_t(c) * kKeptLines + size_t(j)] = y;
            return y;
        }
        const int32_t c = classes_.of(x);
        if (c < 0 || j < 0 || j >= kKeptLines)
            return lookup(j, x);
        int32_t& y = kept_[size_t(c) * kKeptLines + size_t(j)];
        if (y == kUnknown)
            y = lookup(j, x);
        return y;
    }

private:
    static constexpr int32_t kKeptLines = StaffShapeLines, kUnknown = INT32_MIN;
    int32_t lookup(int32_t j, int32_t x) const { return GetStaffStepYExtended(staves_, count_, n_, x, 11 + 2 * j); }
    const TStaveRecord* staves_;
    int32_t count_, n_;
    StaveColumnClasses classes_;
    std::vector<int32_t> kept_;
    bool made_ = false;
};
