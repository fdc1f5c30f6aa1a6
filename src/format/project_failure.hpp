// Why a whole project file could not be written or read: a container error, or a file's own
// failure already worded for the user ("could not read the file: ...").
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "format/container_error.hpp"

namespace pelvor::format {

struct ProjectFailure {
    std::variant<ContainerError, std::string> cause;
    // While a project is written: the blob that could not be read again, or read back other
    // than before.
    std::optional<std::uint32_t> changed_blob;

    ProjectFailure(ContainerError error) : cause(error) {}        // NOLINT: converts on purpose
    ProjectFailure(std::string text) : cause(std::move(text)) {}  // NOLINT

    const ContainerError* container() const { return std::get_if<ContainerError>(&cause); }
    std::string message() const {
        if (auto* e = container()) return container_error_message(*e);
        return std::get<std::string>(cause);
    }
};

// Takes the next bytes of a stream; an error text stops the stream.
using ChunkSink = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;

}  // namespace pelvor::format
