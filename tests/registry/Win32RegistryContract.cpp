// The registry contract run against the Windows registry itself (under Wine in the tests).
#ifdef _WIN32
#include "platform/win32/Win32Registry.h"
#include "tests/registry/RegistryContract.h"

namespace keelhold::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Windows, RegistryContract,
                         ::testing::Values(BackendFactory{
                             "Win32Registry", [] { return std::make_shared<Win32Registry>(); }}),
                         backendName);

} // namespace
} // namespace keelhold::test
#endif
