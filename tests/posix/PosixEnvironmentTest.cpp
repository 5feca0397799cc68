// Environment variables and the executable's own description on POSIX.
#include <cstdlib>

#include <gtest/gtest.h>

#include "services/ExecutableInfo.h"
#include "platform/posix/PosixEnvironment.h"
#include "platform/posix/PosixFileSystem.h"

namespace keelhold {
namespace {

// The lengths sit on either side of 255 and 32767. The first and last characters differ from the
// filler, so a value cut short or shifted fails the comparison.
TEST(PosixEnvironment, ValuesOfAnyLengthAndUnsetVariables) {
    PosixEnvironment env;
    for (const size_t length : {0u, 254u, 255u, 300u, 32767u, 40000u}) {
        std::string value(length, 'v');
        if (length)
            value.front() = 'A', value.back() = 'Z';
        ASSERT_EQ(::setenv("KEELHOLD_TEST_VALUE", value.c_str(), 1), 0);
        EXPECT_EQ(env.get("KEELHOLD_TEST_VALUE"), value) << length;
    }
    ::unsetenv("KEELHOLD_TEST_VALUE");
    EXPECT_EQ(env.get("KEELHOLD_TEST_VALUE"), std::nullopt);
    // An unset name, an empty name and a name containing "=" all give `nullopt`. In particular,
    // "KEELHOLD_TEST_A=x" must not match the variable KEELHOLD_TEST_A whose value is "x".
    EXPECT_EQ(env.get(""), std::nullopt);
    ::setenv("KEELHOLD_TEST_A", "x", 1);
    EXPECT_EQ(env.get("KEELHOLD_TEST_A=x"), std::nullopt);
    ::unsetenv("KEELHOLD_TEST_A");
}

// `folder` must be in the core's backslash form, which is why it holds no "/" and is joined with
// "\\" before the existence check.
TEST(PosixExecutableInfo, NamesTheRunningProgram) {
    const ExecutableInfo info = currentExecutable();
    EXPECT_EQ(info.baseName, "test_posix");
    EXPECT_EQ(info.folder.find('/'), std::string::npos);
    EXPECT_TRUE(PosixFileSystem().exists(info.folder + "\\test_posix"));
    // A sum above 0 means at least one version part is non-zero.
    EXPECT_GT(info.version.major + info.version.minor + info.version.revision, 0);
}

} // namespace
} // namespace keelhold
