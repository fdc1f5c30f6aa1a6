/*
 * Checks the user-facing text that container_error_message builds for each kind of ContainerError,
 * including the numbers and problem texts some kinds carry. It also checks that only the
 * wrong-password kind ever mentions a password.
 */
#include "format/container_error.hpp"

#include <gtest/gtest.h>

namespace pelvor::format {
namespace {

TEST(ContainerErrorTest, EveryKindHasItsExactMessage) {
    const struct {
        ContainerError error;
        const char* message;
    } cases[] = {
        {ContainerError::not_project(), "not a Pelvor project file"},
        {ContainerError::newer_format(2),
         "this project was made by a newer Pelvor (format 2, this build reads up to 1)"},
        {ContainerError::newer_format(0),
         "this project was made by a newer Pelvor (format 0, this build reads up to 1)"},
        {ContainerError::malformed_header(problem::kUndecodable),
         "the project header is malformed: undecodable"},
        {ContainerError::malformed_data(problem::kTrailingData),
         "the project data is malformed: trailing data after the last blob"},
        {ContainerError::wrong_password(), "wrong password, or the file has been altered"},
        {ContainerError::damaged(), "the file is damaged and cannot be trusted"},
        {ContainerError::unsafe_path(), "the project names a file path that is not safe to use"},
        {ContainerError::too_large(2000000),
         "the file declares more data than is plausible (limit 2000000 bytes)"},
        {ContainerError::too_large(2199023255552),
         "the file declares more data than is plausible (limit 2199023255552 bytes)"},
        {ContainerError::unreadable(), "the project data could not be read"},
    };
    // Whole strings are compared, so any change to wording, punctuation or number formatting fails
    // here; 2199023255552 must print in full.
    for (const auto& c : cases) EXPECT_EQ(container_error_message(c.error), c.message);
}

TEST(ContainerErrorTest, OnlyTheWrongPasswordMessageSaysPassword) {
    using K = ContainerError::Kind;
    // Walks every kind by casting the integers 0 through Unreadable, so this relies on the kinds
    // being numbered contiguously from 0 with Unreadable last; a kind placed after Unreadable
    // would go untested.
    for (int k = 0; k <= static_cast<int>(K::Unreadable); ++k) {
        ContainerError e;
        e.kind = static_cast<K>(k);
        // Every kind gets the same problem, so kinds that append their problem text are checked
        // with that text included. Even then, only WrongPassword's message may contain the word.
        e.problem = problem::kKdfFailed;
        const bool says = container_error_message(e).find("password") != std::string::npos;
        // Streaming k names the failing kind by its number in the test output.
        EXPECT_EQ(says, e.kind == K::WrongPassword) << k;
    }
}

}  // namespace
}  // namespace pelvor::format
