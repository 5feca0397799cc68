// The update check's page reader, backed by the HTTP page reader of the network subsystem.
#pragma once
#include "net/urlDownload.h"
#include "support/ProgramSupport.h"

namespace keelhold {

class UrlPageReader final : public PageReader {
public:
    UrlPageReader(modNetSocket& service, EventPump& pump, Clock& clock,
                  urlDownload::Timing timing = {})
        : reader_(service, pump, clock, timing) {}
    std::string ReadUrl(const std::string& url) override { return reader_.ReadUrl(url); }

private:
    urlDownload reader_;
};

} // namespace keelhold
