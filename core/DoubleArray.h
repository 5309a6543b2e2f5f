#pragma once
// An ordered, growable array of doubles, each element in its own heap cell.
#include "core/CObject.h"

#include <memory>
#include <vector>

class DoubleArray : public CObject {
public:
    DoubleArray() = default;
    DoubleArray(const DoubleArray& other);
    DoubleArray& operator=(const DoubleArray& other);
    ~DoubleArray() override = default;

    void add(double value);
    // Below the count: overwrite; otherwise grow to index + 1 (new cells 0.0).
    void setAt(int index, double value);
    // Copies the element; leaves `out` unchanged for an index out of range.
    void getAt(int index, double& out) const;
    void removeAt(int index);
    // Clears, then appends `count` zeros.
    void setSize(int count);
    int getCount() const;
    void clear();
    void cleanUp();

private:
    std::vector<std::unique_ptr<double>> cells_;
};
