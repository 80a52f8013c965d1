#include "remote/platform/VKTimeText.h"

#include <cstdio>
#include <ctime>
#include <limits>

int UnixTimeToText(char* pszText, size_t cbText, int64_t t)
{
    if (pszText == nullptr)
        cbText = 0;
    tm utc{};
    const bool representable = t >= static_cast<int64_t>(std::numeric_limits<time_t>::min()) &&
                               t <= static_cast<int64_t>(std::numeric_limits<time_t>::max());
    const time_t tt = static_cast<time_t>(t);
    if (!representable || gmtime_r(&tt, &utc) == nullptr)
        return std::snprintf(pszText, cbText, "%s", "<error>");
    // The year is widened first: tm_year may be close enough to INT_MAX that adding 1900
    // would overflow an int.
    const long long year = static_cast<long long>(utc.tm_year) + 1900;
    return std::snprintf(pszText, cbText, "%04lld-%02d-%02d %02d:%02d:%02d", year, utc.tm_mon + 1, utc.tm_mday,
                         utc.tm_hour, utc.tm_min, utc.tm_sec);
}
