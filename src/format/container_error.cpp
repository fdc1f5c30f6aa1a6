/*
 * Turns a ContainerError into the user message for its kind, adding the format numbers, problem
 * text or limit that the kind carries.
 */
#include "format/container_error.hpp"

namespace pelvor::format {

std::string container_error_message(const ContainerError& error) {
    using K = ContainerError::Kind;
    switch (error.kind) {
        case K::NotProject:
            return "not a Pelvor project file";
        case K::NewerFormat:
            return "this project was made by a newer Pelvor (format " + std::to_string(error.found) +
                   ", this build reads up to " + std::to_string(error.supported) + ")";
        case K::MalformedHeader:
            return std::string("the project header is malformed: ") + error.problem;
        case K::MalformedData:
            return std::string("the project data is malformed: ") + error.problem;
        case K::WrongPassword:
            return "wrong password, or the file has been altered";
        case K::Damaged:
            return "the file is damaged and cannot be trusted";
        case K::UnsafePath:
            return "the project names a file path that is not safe to use";
        case K::TooLarge:
            return "the file declares more data than is plausible (limit " + std::to_string(error.limit) +
                   " bytes)";
        case K::Unreadable:
            return "the project data could not be read";
    }
    // Reached only when the kind holds a value outside the enumerators, which no case of the
    // switch matches.
    return "the project data could not be read";
}

}  // namespace pelvor::format
