/*
 * Turns the real-time clock into local calendar parts using arithmetic only, with a UTC offset
 * that prepare() reads once, and formats the parts with FixedText. The offset stays as it was at
 * the last prepare(), so a daylight-saving change applies only after the next call. Before the
 * first call the offset is 0 and times are UTC.
 */
#include "platform/LocalTime.h"

#include <atomic>
#include <ctime>

namespace Platform {
namespace {

std::atomic<long> s_utcOffsetSeconds{0};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long days, int *year, int *month, int *day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The month index counts from March: 0 to 9 map to March to December, and 10 and 11 to January
    // and February of the next year, hence the +1 below. For day 0: dayOfEra 135080, yearOfEra
    // 369, dayOfYear 306, monthIndex 10, giving 1970-01-01.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

} // namespace

void LocalTime::prepare()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        s_utcOffsetSeconds.store(local.tm_gmtoff, std::memory_order_relaxed);
}

LocalTime::Parts LocalTime::now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const long long seconds = static_cast<long long>(ts.tv_sec) + s_utcOffsetSeconds.load(std::memory_order_relaxed);
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Times before 1970 give a negative remainder. One second before gives days -1 and rest 86399,
    // which is 23:59:59 of the day before.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    Parts parts;
    civilFromDays(days, &parts.year, &parts.month, &parts.day);
    parts.hour = static_cast<int>(rest / 3600);
    parts.minute = static_cast<int>(rest / 60 % 60);
    parts.second = static_cast<int>(rest % 60);
    parts.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return parts;
}

void LocalTime::appendLogStamp(FixedText<64> &out, const Parts &when)
{
    out.appendDecimal(when.year, 4).appendChar('-').appendDecimal(when.month, 2).appendChar('-');
    out.appendDecimal(when.day, 2).appendChar(' ').appendDecimal(when.hour, 2).appendChar(':');
    out.appendDecimal(when.minute, 2).appendChar(':').appendDecimal(when.second, 2).appendChar('.');
    out.appendDecimal(when.millisecond, 3);
}

void LocalTime::appendFileStamp(FixedText<64> &out, const Parts &when)
{
    out.appendDecimal(when.year, 4).appendDecimal(when.month, 2).appendDecimal(when.day, 2).appendChar('_');
    out.appendDecimal(when.hour, 2).appendDecimal(when.minute, 2).appendDecimal(when.second, 2).appendChar('_');
    out.appendDecimal(when.millisecond, 3);
}

} // namespace Platform
