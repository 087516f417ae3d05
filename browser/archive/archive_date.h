// Times in web archives, as whole seconds since 1970 in UTC: WARC-Date's ISO 8601 form
// ("2024-05-01T10:00:00Z", a fraction of a second allowed and dropped) and the 14-digit
// timestamps of CDXJ indexes and replay URLs ("20240501100000"; a shorter one names the start of
// its year, month, day, hour or minute).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace browser::archive {

// False for anything else, and for dates outside the years 1000 to 9999.
bool ParseIsoDate(std::string_view text, int64_t* seconds);
bool ParseTimestamp14(std::string_view text, int64_t* seconds);
// Either form.
bool ParseArchiveDate(std::string_view text, int64_t* seconds);

std::string IsoDate(int64_t seconds);      // "2024-05-01T10:00:00Z"
std::string Timestamp14(int64_t seconds);  // "20240501100000"

}  // namespace browser::archive
