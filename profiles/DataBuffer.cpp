// A series of samples in fixed blocks, with its statistics and searches.
#include "profiles/DataBuffer.h"

#include "core/LanguageManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Called only by closeBlock, when no spare block is left.
std::unique_ptr<double[]> newBlock() {
    // Not zeroed: every point is written before it counts.
    return std::make_unique_for_overwrite<double[]>(DataBuffer::blockSize);
}

// Both tests include equality, so a point equal to value matches for either setting of below.
bool matches(double point, double value, int below) {
    return below != 0 ? point <= value : point >= value;
}

} // namespace

// The first block is value-initialised (zeroed), unlike the blocks that newBlock makes.
DataBuffer::DataBuffer() : current(std::make_unique<double[]>(blockSize)) {}

DataBuffer::~DataBuffer() = default;

// Only the block pointer moves into fullBlocks, so stored points are never copied. Spare blocks
// are reused last-in, first-out.
void DataBuffer::closeBlock() {
    fullBlocks.push_back(std::move(current));
    if (spareBlocks.empty()) {
        current = newBlock();
    } else {
        current = std::move(spareBlocks.back());
        spareBlocks.pop_back();
    }
    fill = 0;
}

void DataBuffer::putArray(const double* values, int count) {
    reset();
    if (values == nullptr || count < 1) {
        return;
    }
    // Example: a count of 2500 gives two whole blocks and a rest of 452, so fill is 452 and
    // getCount is 2 * 1024 + 452 = 2500. A count of exactly 2048 leaves the rest at 0, and the
    // memcpy below copies nothing.
    const int whole = count / blockSize;
    for (int b = 0; b < whole; ++b) {
        std::memcpy(current.get(), values + static_cast<std::size_t>(b) * blockSize,
                    sizeof(double) * blockSize);
        closeBlock();
    }
    const int rest = count % blockSize;
    std::memcpy(current.get(), values + static_cast<std::size_t>(whole) * blockSize, sizeof(double) * rest);
    fill = rest;
}

double DataBuffer::at(int k) const {
    if (k < 0 || k >= getCount()) {
        return 0.0;
    }
    // Example: with one full block, k = 1500 gives block 1, which is not below the full-block
    // count of 1, so the point is current[476].
    const auto block = static_cast<std::size_t>(k / blockSize);
    return block < fullBlocks.size() ? fullBlocks[block][k % blockSize] : current[k % blockSize];
}

std::vector<double> DataBuffer::getDataAsArray() const {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(getCount()));
    for (const auto& block : fullBlocks) {
        out.insert(out.end(), block.get(), block.get() + blockSize);
    }
    out.insert(out.end(), current.get(), current.get() + fill);
    return out;
}

void DataBuffer::reset() {
    for (auto& block : fullBlocks) {
        spareBlocks.push_back(std::move(block));
    }
    fullBlocks.clear();
    fill = 0;
    std::fill_n(current.get(), blockSize, 0.0);
}

void DataBuffer::getName(std::string& out) const {
    out.clear();
    if (stringID != noStringID) {
        loadString(stringID, out);
    }
}

double DataBuffer::calcAverage() const {
    const int n = getCount();
    if (n == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (const auto& block : fullBlocks) {
        for (int i = 0; i < blockSize; ++i) {
            sum += block[i];
        }
    }
    for (int i = 0; i < fill; ++i) {
        sum += current[i];
    }
    return sum / n;
}

double DataBuffer::calcStdDeviation(int factor) const {
    const int n = getCount();
    if (n < 2) {
        return 0.0;
    }
    const double mean = calcAverage();
    double squares = 0.0;
    auto add = [&](const double* points, int count) {
        for (int i = 0; i < count; ++i) {
            const double d = points[i] - mean;
            squares += d * d;
        }
    };
    for (const auto& block : fullBlocks) {
        add(block.get(), blockSize);
    }
    add(current.get(), fill);
    // The sum of squares is divided by n, not n - 1. Example: the points 1 and 3 give a mean of 2
    // and a deviation of 1, which is then multiplied by factor.
    return std::sqrt(squares / n) * factor;
}

void DataBuffer::calcRunningAverage(int window) {
    const int n = getCount();
    if (window < 1 || n < 3) {
        return;
    }
    // (window + 1) / 2 for odd windows, window / 2 for even ones, without overflow.
    const int h = window / 2 + window % 2;
    // The neighbours are read from this unsmoothed copy, so a point smoothed earlier does not
    // affect the later ones.
    const std::vector<double> old = getDataAsArray();
    std::vector<double> smoothed = old;
    // Because the loop stops one point short of each end, before and after are both at least 1 and
    // the divisions below never divide by zero. Example: for the points 0, 3, 6, 9, 12 and window
    // 5 (h = 3), i = 1 gives (0/1 + 27/3 + 3) / 3 = 4.
    for (int i = 1; i < n - 1; ++i) {
        const int before = std::min(i, h);
        const int after = std::min(n - 1 - i, h);
        double left = 0.0;
        for (int k = i - 1; k >= i - before; --k) {
            left += old[static_cast<std::size_t>(k)];
        }
        double right = 0.0;
        for (int k = i + 1; k <= i + after; ++k) {
            right += old[static_cast<std::size_t>(k)];
        }
        smoothed[static_cast<std::size_t>(i)] =
            (left / before + right / after + old[static_cast<std::size_t>(i)]) / 3.0;
    }
    putArray(smoothed.data(), n);
}

void DataBuffer::addConstant(double constant) {
    for (auto& block : fullBlocks) {
        for (int i = 0; i < blockSize; ++i) {
            block[i] += constant;
        }
    }
    for (int i = 0; i < fill; ++i) {
        current[i] += constant;
    }
}

void DataBuffer::createOrdinalArray(int count) {
    reset();
    for (int i = 0; i < count; ++i) {
        putPoint(static_cast<double>(i));
    }
}

int DataBuffer::findIndexForward(double value, int below, int start) const {
    const int n = getCount();
    if (n == 0 || start >= n) {
        return -1;
    }
    for (int k = std::max(start, 0); k < n; ++k) {
        if (matches(at(k), value, below)) {
            return k;
        }
    }
    return -1;
}

int DataBuffer::findIndexReverse(double value, int below, int& countFromEnd, int start) const {
    countFromEnd = 0;
    const int n = getCount();
    if (n == 0 || start >= n) {
        return -1;
    }
    // Example: for n = 10 and start = 2, the search begins at index 7.
    for (int k = n - 1 - std::max(start, 0); k >= 0; --k) {
        if (matches(at(k), value, below)) {
            countFromEnd = n - 1 - k;
            return k;
        }
    }
    return -1;
}

double DataBuffer::findMaximum(int* index) const {
    const int n = getCount();
    double best = n > 0 ? at(0) : 0.0;
    int bestIndex = 0;
    for (int k = 1; k < n; ++k) {
        // The comparison is strict, so a later equal value does not replace the first occurrence.
        if (at(k) > best) {
            best = at(k);
            bestIndex = k;
        }
    }
    if (index != nullptr) {
        *index = bestIndex;
    }
    return best;
}

double DataBuffer::findMinimum(int* index, int limit) const {
    const int n = std::min(getCount(), limit);
    // The search starts from point 0 whatever the limit. Example: limit 3 over 5, 2, 1, 0 gives 1
    // at index 2.
    double best = getCount() > 0 ? at(0) : 0.0;
    int bestIndex = 0;
    for (int k = 1; k < n; ++k) {
        if (at(k) < best) {
            best = at(k);
            bestIndex = k;
        }
    }
    if (index != nullptr) {
        *index = bestIndex;
    }
    return best;
}

int DataBuffer::isOrderedLowToHigh() const {
    const int n = getCount();
    // Only the two end points are compared: 1, 5, 0 gives 0 and 0, 5, 1 gives 1.
    return n > 0 && at(0) > at(n - 1) ? 0 : 1;
}

void DataBuffer::removePoints(const CDWordArray* indices) {
    const int n = getCount();
    if (indices == nullptr || indices->empty() || n == 0) {
        return;
    }
    // Marking flags rather than erasing one index at a time means a repeated index drops its point
    // only once.
    std::vector<bool> drop(static_cast<std::size_t>(n), false);
    bool any = false;
    for (std::uint32_t index : *indices) {
        if (index < static_cast<std::uint32_t>(n)) {
            drop[index] = true;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    const std::vector<double> old = getDataAsArray();
    std::vector<double> kept;
    kept.reserve(old.size());
    for (std::size_t k = 0; k < old.size(); ++k) {
        if (!drop[k]) {
            kept.push_back(old[k]);
        }
    }
    putArray(kept.data(), static_cast<int>(kept.size()));
}

void DataBuffer::reversePoints() {
    const int n = getCount();
    if (n < 2) {
        return;
    }
    std::vector<double> points = getDataAsArray();
    std::reverse(points.begin(), points.end());
    putArray(points.data(), n);
}
