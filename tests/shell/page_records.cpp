// Writes the page's record declarations (page_records.hpp) to the file named, unless it already
// holds them: `cmake --build <build folder> --target page_records`.
#include "shell/page_records.hpp"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pelvor_page_records <page/src/records.ts>\n";
        return 2;
    }
    const std::string text = pelvor::test::page_records_source();
    std::stringstream now;
    if (std::ifstream in(argv[1]); in) now << in.rdbuf();
    if (now.str() == text) return 0;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    std::cout << "wrote " << argv[1] << "\n";
    return 0;
}
