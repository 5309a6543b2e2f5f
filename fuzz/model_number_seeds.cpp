// Writes the model-number case table's texts as the seed corpus of
// fuzz_model_number, one file each, so the seeds follow the table.
#include "database/ModelNumberCases.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: model_number_seeds FOLDER\n";
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    int index = 0;
    for (const modelnumbertest::Case& c : modelnumbertest::cases) {
        std::ofstream out(std::string(argv[1]) + "/case-" + std::to_string(index++), std::ios::binary);
        out.write(c.text.data(), static_cast<std::streamsize>(c.text.size()));
        if (!out) {
            std::cerr << "model_number_seeds: cannot write into " << argv[1] << "\n";
            return 1;
        }
    }
    return 0;
}
