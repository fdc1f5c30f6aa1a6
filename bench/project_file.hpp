// A project file written from a manifest alone (findings only, no password), as the benchmarks
// that open hand-made projects need it.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "format/project_writer.hpp"

namespace pelvor::bench {

inline void write_project_file(const std::filesystem::path& file, const format::Manifest& manifest) {
    const auto bytes = format::seal_project(manifest, {}, false, false, std::nullopt);
    if (!bytes) throw std::runtime_error("cannot write the project");
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}

}  // namespace pelvor::bench
