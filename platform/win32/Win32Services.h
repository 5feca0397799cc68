// The service manager through EnumServicesStatusExW, QueryServiceConfigW and
// ChangeServiceConfigW, as plain facts.
#pragma once
#include <map>
#include <string>

#include "services/ServiceControl.h"

namespace keelhold {

class Win32Services final : public ServiceControl {
  public:
    ServiceListing list() override;
    int32_t setStartType(const std::string& name, uint32_t startType) override;

  private:
    bool ofWindows(const std::wstring& program);
    // Whether a program outside the Windows folder is signed by the system's publisher, by
    // path: a signature is read once per program for the life of the adapter.
    std::map<std::wstring, bool> signedByWindows_;
};

// The program a service's command line starts: the quoted part, else up to ".exe", else up
// to the first blank; "%SystemRoot%", "\SystemRoot\" and "system32\" forms made whole.
std::wstring serviceProgramPath(const std::wstring& binaryPath);

} // namespace keelhold
