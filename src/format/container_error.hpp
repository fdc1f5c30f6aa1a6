// The one error type of the project container, and its user messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelvor::format {

struct ContainerError {
    // The kind selects the message and decides which of the other fields mean anything; fields a
    // kind does not use keep their defaults.
    enum class Kind : std::uint8_t {
        NotProject,
        NewerFormat,
        MalformedHeader,
        MalformedData,
        WrongPassword,
        Damaged,
        UnsafePath,
        TooLarge,
        Unreadable,
    };

    // Defaults to NotProject, so a value-initialized error reads as "not a Pelvor project file".
    Kind kind = Kind::NotProject;
    std::uint16_t found = 0;      // NewerFormat
    std::uint16_t supported = 0;  // NewerFormat
    // Starts as the empty literal rather than null, because operator== and the message both read
    // it as a string.
    const char* problem = "";     // MalformedHeader, MalformedData: always one of the literals below
    std::uint64_t limit = 0;      // TooLarge

    // The factories fill fields in declaration order (kind, found, supported, problem, limit) and
    // leave the rest at their defaults.
    static ContainerError not_project() { return {Kind::NotProject}; }
    // Always reports 1 as the newest format this build reads.
    static ContainerError newer_format(std::uint16_t found) { return {Kind::NewerFormat, found, 1}; }
    static ContainerError malformed_header(const char* problem) {
        return {Kind::MalformedHeader, 0, 0, problem};
    }
    static ContainerError malformed_data(const char* problem) { return {Kind::MalformedData, 0, 0, problem}; }
    static ContainerError wrong_password() { return {Kind::WrongPassword}; }
    static ContainerError damaged() { return {Kind::Damaged}; }
    static ContainerError unsafe_path() { return {Kind::UnsafePath}; }
    static ContainerError too_large(std::uint64_t limit) { return {Kind::TooLarge, 0, 0, "", limit}; }
    static ContainerError unreadable() { return {Kind::Unreadable}; }

    // Compares problem by its text, not its pointer, so equal texts stored at different addresses
    // still match.
    friend bool operator==(const ContainerError& a, const ContainerError& b) {
        return a.kind == b.kind && a.found == b.found && a.supported == b.supported && a.limit == b.limit &&
               std::string_view(a.problem) == std::string_view(b.problem);
    }
};

// Gives a message for every Kind, and a generic one for any other value.
std::string container_error_message(const ContainerError& error);

// The fixed problem texts.
namespace problem {
// These texts follow "the project header is malformed: " or "the project data is malformed: " in
// the user message.
inline constexpr const char* kHeaderLength = "implausible header length";
inline constexpr const char* kTruncatedHeader = "truncated before the header ends";
inline constexpr const char* kUndecodable = "undecodable";
inline constexpr const char* kUnknownFlag = "unknown flag";
inline constexpr const char* kKdfOnPlain = "key derivation on a plain container";
inline constexpr const char* kUnknownKdf = "unknown key derivation";
inline constexpr const char* kMemoryCost = "implausible memory cost";
inline constexpr const char* kTimeCost = "implausible time or parallelism cost";
inline constexpr const char* kNoKdf = "encrypted with no key derivation";
inline constexpr const char* kFrameLength = "implausible frame length";
inline constexpr const char* kManifestPastBody = "manifest longer than the body holding it";
inline constexpr const char* kKdfFailed = "key derivation failed";

inline constexpr const char* kSealedLength = "the sealed body is not the length the header declares";
inline constexpr const char* kBodyLength = "the body is not the length the header declares";
inline constexpr const char* kTruncatedLength = "truncated where a length was expected";
inline constexpr const char* kManifestLength = "manifest length disagrees with the header";
inline constexpr const char* kPastEnd = "a declared length runs past the end";
inline constexpr const char* kOffsetOverflow = "offset overflows";
inline constexpr const char* kTrailingData = "trailing data after the last blob";
}  // namespace problem

// Plausibility limits a file's declared sizes must pass.
inline constexpr std::uint64_t kManifestLimit = 268435456;  // stored manifest, 256 MiB
inline constexpr std::uint64_t kBlobLimit = 2000000;        // blob count
inline constexpr std::uint64_t kBodyLimit = 2199023255552;  // plaintext body, 2 TiB

}  // namespace pelvor::format
