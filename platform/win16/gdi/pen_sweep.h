// A wide pen swept along an outline, gathered row by row.
//
// Stamping a pen of width w at every point of an outline costs the outline's length times w
// rows. Here the stamps' union is found a row at a time. The outline is given as chains monotone
// in x and y (an ellipse's quadrants), whose points on each row form one run. On a row y, the
// pen's shapes centred on one chain's points form one run of pixels (the chain's neighbouring
// points touch, and every row of the shape holds its centre column): from the least
// x0(y') + left(y - y') to the greatest x1(y') + right(y - y') over the chain's rows y' within
// the pen's reach, x0 and x1 the ends of row y''s points. Each end is a minimum of a value per
// chain row plus an edge of the pen's shape; that edge is the ceiling of its convex hull, so the
// minimum is the ceiling of the minimum over the hull, and that the lower envelope of the hull's
// copies placed at the chain's rows gives for all rows at once (two copies of a convex function
// cross once). A step's body adds a few pixels beyond the shapes at its two ends (at the sides of
// a diagonal step): those are added where they fall. The cost follows the chains' rows near the
// clip and the clip's rows, not the pen's width times the outline.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/win16/gdi/raster.h"

namespace win16::gdi {

struct PenProfile;

// Pixels [x0, x1) of one row.
struct RowRun {
    int32_t x0, x1;
};

class PenSweep {
public:
    // Starts over for a pen `width` (2 or more) pixels wide, painting within `bounds` (DC
    // coordinates). False for a width whose shape lacks what the sweep relies on (none is known
    // to): the caller then strokes the outline point by point.
    bool Start(int32_t width, const IRect& bounds);

    // The rows whose points' shapes can reach the bounds: [ReachTop(), ReachBottom()).
    int32_t ReachTop() const;
    int32_t ReachBottom() const;

    // A chain of the rows firstRow, firstRow + 1, ..., row i holding points x0[i] to x1[i]
    // (inclusive); each row's points touch the next row's, and x runs one way along the chain.
    void AddChain(int32_t firstRow, const int32_t* x0, const int32_t* x1, size_t rows);
    // A step of the outline from (x, y) to its neighbour (x + dx, y + dy), dx and dy in -1..1,
    // both of them points of the chains.
    void AddStep(int32_t x, int32_t y, int32_t dx, int32_t dy);

    // Gathers what was added into each row's runs.
    void Finish();
    // Row y's runs of pen pixels inside the bounds, ascending and apart (after Finish).
    std::span<const RowRun> Row(int32_t y) const;
    // Whether the pen covers every pixel of the bounds (after Finish).
    bool CoversBounds() const {
        return rowStart_.size() > 1 && coveredRows_ == rowStart_.size() - 1;
    }

private:
    struct Piece {  // a run added to a row, before the rows are gathered
        int32_t y, x0, x1;
    };
    void Add(int32_t y, int32_t x0, int32_t x1);

    const PenProfile* profile_ = nullptr;
    int32_t width_ = 0;
    IRect bounds_;
    std::vector<Piece> pieces_;
    std::vector<Piece> sorted_;
    std::vector<RowRun> runs_;
    std::vector<uint32_t>
        rowStart_;  // runs of row bounds.top + i: [rowStart_[i], rowStart_[i + 1])
    size_t coveredRows_ = 0;
    std::vector<int32_t> ends_[2];  // per chain: each end's value on each row, scratch
    std::vector<int32_t> offsets_;
};

}  // namespace win16::gdi
