#pragma once
// The binary KY data file (".sdf"): the linearity file's layout with format
// 256, followed by eight KY values (in the order 1, 2, 3, 4, 8, 5, 6, 7) and
// four KY buffers, each as its point count (int32) and all of its points.
// The meaning of the values and buffers is the test's; they are stored as
// given. All four KY buffers must be set (an empty one is stored as count 0).
#include "profiles/OstrelRazezavLinearityFile.h"

class OstrelRazezavKYDataFile : public OstrelRazezavLinearityFile {
public:
    static constexpr int kyFormat = 256;
    // The KY value (1 to 8) stored at each of the eight positions.
    static constexpr std::array<int, 8> kyValueOrder = {1, 2, 3, 4, 8, 5, 6, 7};

    // Writes the file under `name` (".sdf" appended when its file name has no
    // '.'), or under the next free numbered name; 1 on success.
    int write(const std::string& name) override;

    std::array<DataBuffer*, 4> kyBuffer{}; // KY buffers 1 to 4, not owned
    std::array<double, 8> kyValue{};       // KY values 1 to 8
};
