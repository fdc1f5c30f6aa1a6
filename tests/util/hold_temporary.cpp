// A writer of a temporary file in a process of its own: `pelvor_hold_temporary FOLDER` starts a
// file in FOLDER as the program writes any file, says "ready <process id>" on its output, and
// holds the file until its input ends; then the file goes again.
#include <unistd.h>

#include <cstdio>

#include "util/folder_fd.hpp"
#include "util/staged_file.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto folder = pelvor::util::open_folder(argv[1]);
    if (!folder) return 3;
    auto file = pelvor::util::StagedFile::create(folder->get());
    if (!file || !file->write(std::string_view("half a photo"))) return 4;
    std::printf("ready %ld\n", static_cast<long>(::getpid()));
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
