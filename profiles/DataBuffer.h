#pragma once
// A recorded series of samples (a reference position, a sensor output, a
// current) with the statistics and searches that tests need.
//
// Points are stored in blocks of 1024 doubles that are allocated one at a time
// and never move once written, so recording at an instrument's rate never
// copies what was already stored. Whole-buffer operations work on a copy and
// write the result back with putArray. A reset keeps the emptied blocks for the
// next recording (a profile resets its buffers at every run), so repeated runs
// record into memory the system has already handed out; they are freed with the
// buffer.
//
// Counts, starts, windows and indices from callers are checked: nothing here
// reads or writes outside the stored points, whatever the arguments.
#include "core/CObject.h"
#include "core/Types.h"

#include <memory>
#include <string>
#include <vector>

class DataBuffer : public CObject {
public:
    static constexpr int blockSize = 1024;
    // The string ID of a buffer without a name.
    static constexpr unsigned noStringID = static_cast<unsigned>(-1);

    DataBuffer();
    ~DataBuffer() override;
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    // Appends one point.
    void putPoint(double value) {
        current[fill] = value;
        if (++fill == blockSize) {
            closeBlock();
        }
    }
    // Replaces the contents with `count` values (empty for a count below 1 or
    // no values).
    void putArray(const double* values, int count);
    int getCount() const { return static_cast<int>(fullBlocks.size()) * blockSize + fill; }
    // Point k (0 <= k < getCount()); 0.0 outside.
    double at(int k) const;
    // A copy of all points; empty when the buffer is.
    std::vector<double> getDataAsArray() const;
    // Empties the buffer (its name stays); the blocks are kept for reuse.
    void reset();

    void setStringID(unsigned id) { stringID = id; }
    unsigned getStringID() const { return stringID; }
    // The text of the string resource naming the buffer; empty when there is none.
    void getName(std::string& out) const;

    // Arithmetic mean; 0.0 when empty.
    double calcAverage() const;
    // Population standard deviation times `factor`; 0.0 for fewer than 2 points.
    double calcStdDeviation(int factor) const;
    // Smooths every inner point to the mean of three: the mean of up to h
    // points before it, the mean of up to h points after it, and itself, all
    // from the old values (h = half the window, rounded up). The end points
    // stay; a window below 1 or fewer than 3 points change nothing.
    void calcRunningAverage(int window);
    void addConstant(double constant);
    // Replaces the contents with 0.0, 1.0, ..., count - 1.
    void createOrdinalArray(int count);

    // First index k >= start whose point is <= value (below != 0) or >= value
    // (below == 0); -1 when there is none, the buffer is empty or start is at
    // or past the end. A negative start searches from the first point.
    int findIndexForward(double value, int below, int start) const;
    // The same, searching from index count - 1 - start down to 0; sets
    // countFromEnd to count - 1 - index, or to 0 when nothing is found. A
    // negative start searches from the last point.
    int findIndexReverse(double value, int below, int& countFromEnd, int start) const;
    // Largest point and the index of its first occurrence (0.0 and 0 when empty).
    double findMaximum(int* index) const;
    // Smallest of the first min(limit, count) points and the index of its
    // first occurrence; point 0 for a limit of 1 or less (0.0 and 0 when empty).
    double findMinimum(int* index, int limit) const;
    // 1 unless the first point is greater than the last (1 when empty).
    int isOrderedLowToHigh() const;
    // Drops every point whose index is listed, keeping the order of the rest;
    // indices at or past the end are ignored.
    void removePoints(const CDWordArray* indices);
    void reversePoints();

private:
    void closeBlock();

    std::vector<std::unique_ptr<double[]>> fullBlocks;  // oldest first
    std::vector<std::unique_ptr<double[]>> spareBlocks; // emptied by reset, reused before new ones
    int fill = 0;                                       // points in the current block
    unsigned stringID = noStringID;
    std::unique_ptr<double[]> current; // blockSize doubles
};
