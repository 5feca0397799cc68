// The service manager as plain facts: each Win32 service's name, program and start type, and
// the one change the guard makes to a service (its start type).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace keelhold {

// Start types as the service manager numbers them.
inline constexpr uint32_t kServiceBootStart = 0;
inline constexpr uint32_t kServiceSystemStart = 1;
inline constexpr uint32_t kServiceAutoStart = 2;
inline constexpr uint32_t kServiceDemandStart = 3;
inline constexpr uint32_t kServiceDisabled = 4;

// The service manager's answers for a service that is gone or being deleted.
inline constexpr int32_t kErrorServiceDoesNotExist = 1060;
inline constexpr int32_t kErrorServiceMarkedForDelete = 1072;

struct ServiceFacts {
    std::string name;
    std::string displayName;
    std::string binaryPath; // the command line the manager starts, as configured
    uint32_t startType = kServiceDemandStart;
    // Part of Windows: its program lies in the Windows folder or is signed by the operating
    // system's publisher. Such a service is never a newcomer.
    bool ofWindows = false;
};

struct ServiceListing {
    int32_t code = 0; // the system's error code when the manager could not be listed
    std::string error;
    std::vector<ServiceFacts> services;
};

class ServiceControl {
  public:
    virtual ~ServiceControl() = default;
    virtual ServiceListing list() = 0;
    // 0, or the system's error code (5 without the rights, 1060 for a service that is gone).
    virtual int32_t setStartType(const std::string& name, uint32_t startType) = 0;
};

} // namespace keelhold
