// Writes its arguments (without the program) and its pid as JSON to the file named by
// PELVOR_RECORD_ARGV, through a rename so that a reader never sees half a file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("PELVOR_RECORD_ARGV");
    if (out == nullptr) return 2;
    nlohmann::ordered_json record{{"pid", ::getpid()}, {"args", nlohmann::ordered_json::array()}};
    for (int i = 1; i < argc; ++i) record["args"].push_back(argv[i]);
    const std::string tmp = std::string(out) + ".part";
    std::ofstream(tmp) << record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return std::rename(tmp.c_str(), out) == 0 ? 0 : 1;
}
