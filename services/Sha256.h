// SHA-256 (FIPS 180-4) of a byte string, as lowercase hexadecimal: the digest the ledger keeps
// of what Keelhold wrote.
#pragma once
#include <string>
#include <string_view>

namespace keelhold {

std::string sha256Hex(std::string_view bytes);

} // namespace keelhold
