/*
 * Holds each double in its own heap cell owned by a unique_ptr, so copying has to build new cells.
 * The copy constructor copies every cell's value into a fresh cell. Assignment builds a full copy
 * first and then swaps it in, so the target stays as it was if an allocation throws.
 */
#include "core/DoubleArray.h"

DoubleArray::DoubleArray(const DoubleArray& other) : CObject(other) {
    cells_.reserve(other.cells_.size());
    for (const auto& cell : other.cells_) {
        cells_.push_back(std::make_unique<double>(*cell));
    }
}

DoubleArray& DoubleArray::operator=(const DoubleArray& other) {
    if (this != &other) {
        DoubleArray copy(other);
        cells_.swap(copy.cells_);
    }
    return *this;
}

void DoubleArray::add(double value) {
    cells_.push_back(std::make_unique<double>(value));
}

// Negative indices are ignored; on an empty array, setAt(2, 5.0) appends three zero cells and then
// sets the last one to 5.0.
void DoubleArray::setAt(int index, double value) {
    if (index < 0) {
        return;
    }
    auto i = static_cast<std::size_t>(index);
    while (cells_.size() <= i) {
        cells_.push_back(std::make_unique<double>(0.0));
    }
    *cells_[i] = value;
}

void DoubleArray::getAt(int index, double& out) const {
    if (index >= 0 && static_cast<std::size_t>(index) < cells_.size()) {
        out = *cells_[static_cast<std::size_t>(index)];
    }
}

void DoubleArray::removeAt(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < cells_.size()) {
        cells_.erase(cells_.begin() + index);
    }
}

// A count of zero or less leaves the array empty.
void DoubleArray::setSize(int count) {
    clear();
    for (int i = 0; i < count; ++i) {
        add(0.0);
    }
}

int DoubleArray::getCount() const {
    return static_cast<int>(cells_.size());
}

void DoubleArray::clear() {
    cells_.clear();
}

// Frees only the vector's spare capacity; the cells themselves are freed as soon as they are
// removed.
void DoubleArray::cleanUp() {
    cells_.shrink_to_fit();
}
