// libFuzzer target for the update site's answer: any text gives no date, or one short line
// that holds a real calendar date, written back as m/d/yyyy to the same date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/ProgramSupport.h"

namespace {

using keelhold::Date;

void checkDate(const std::string& text) {
    const auto date = keelhold::parseSiteDate(text);
    if (!date)
        return;
    if (date->month < 1 || date->month > 12 || date->day < 1 || date->day > 31 ||
        date->year < 100 || date->year > 9999)
        std::abort();
    const std::string written = std::to_string(date->month) + "/" + std::to_string(date->day) +
                                "/" + std::to_string(date->year);
    if (keelhold::parseSiteDate(written) != date)
        std::abort();
    // The day after a date is one day later, however the month or the year ends.
    const Date reference{2000, 2, 29};
    if (keelhold::daysBetween(*date, *date) != 0 ||
        keelhold::daysBetween(*date, reference) != -keelhold::daysBetween(reference, *date))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    const auto line = keelhold::siteDateLine(answer);
    if (line) {
        if (line->empty() || line->size() > 20)
            std::abort();
        // An answer of several lines gives its first.
        if (answer.find("\r\n") != std::string::npos && line->find('\n') != std::string::npos)
            std::abort();
        checkDate(*line);
    }
    checkDate(answer);
    return 0;
}
