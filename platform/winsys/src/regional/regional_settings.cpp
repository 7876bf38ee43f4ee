// Reading the current user's regional settings from the registry.
#include "winsys/regional.h"

namespace winsys {
namespace {

// The text of a string value, or nothing when it is missing, empty or not text.
std::optional<std::string> stringValue(Registry& registry, HKEY key, std::string_view name) {
  RegValue value;
  // Every failure counts as a missing value, so the caller keeps its default for that setting
  // alone.
  if (registry.queryValue(key, name, &value) != ERROR_SUCCESS) return std::nullopt;
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return std::nullopt;
  std::string text = regValueAsString(value);
  if (text.empty()) return std::nullopt;
  return text;
}

// "1" puts the day first and "2" the year; everything else, "0" included, puts the month first.
std::string shortDateFromOrder(std::string_view order, const std::string& separator) {
  if (order == "1") return "dd" + separator + "MM" + separator + "yyyy";
  if (order == "2") return "yyyy" + separator + "MM" + separator + "dd";
  return "MM" + separator + "dd" + separator + "yyyy";
}

// The 12-hour clock with a leading zero and ":" gives "hh:mm:ss tt"; the designator is added for
// that clock only.
std::string longTimeFromClock(bool twentyFourHours, bool leadingZero, const std::string& separator) {
  std::string hours = twentyFourHours ? (leadingZero ? "HH" : "H") : (leadingZero ? "hh" : "h");
  std::string picture = hours + separator + "mm" + separator + "ss";
  if (!twentyFourHours) picture += " tt";
  return picture;
}

}  // namespace

RegionalSettings readRegionalSettings(Registry& registry) {
  RegionalSettings settings;
  HKEY raw = 0;
  // Without the key the defaults of RegionalSettings are returned unchanged.
  if (registry.openKey(HKEY_CURRENT_USER, kInternationalKey, KEY_READ, &raw) != ERROR_SUCCESS) return settings;
  RegKey key(registry, raw);
  auto read = [&](std::string_view name) { return stringValue(registry, key.get(), name); };

  // The separators are read first because the pictures below may be built from them: "." with an
  // iDate of "1" gives "dd.MM.yyyy".
  if (auto separator = read("sDate")) settings.dateSeparator = *separator;
  if (auto separator = read("sTime")) settings.timeSeparator = *separator;
  if (auto am = read("s1159")) settings.amDesignator = *am;
  if (auto pm = read("s2359")) settings.pmDesignator = *pm;
  if (auto decimal = read("sDecimal")) settings.decimalSeparator = *decimal;

  // A complete picture wins and keeps its own separators; iDate is looked at only when there is
  // none.
  if (auto picture = read("sShortDate")) {
    settings.shortDateFormat = *picture;
  } else if (auto order = read("iDate")) {
    settings.shortDateFormat = shortDateFromOrder(*order, settings.dateSeparator);
  } else {
    // The picture is built even without iDate, so that it uses the separator just read: "-" gives
    // "MM-dd-yyyy".
    settings.shortDateFormat = shortDateFromOrder("0", settings.dateSeparator);
  }

  if (auto picture = read("sTimeFormat")) {
    settings.longTimeFormat = *picture;
  } else {
    const auto clock = read("iTime");
    const auto leadingZero = read("iTLZero");
    // Without iTime the 24-hour clock of the defaults stays.
    const bool twentyFour = !clock || *clock != "0";
    // Without iTLZero the leading zero follows the clock: "HH:mm:ss" for 24 hours, "h:mm:ss tt"
    // for 12.
    const bool zero = leadingZero ? *leadingZero != "0" : twentyFour;
    settings.longTimeFormat = longTimeFromClock(twentyFour, zero, settings.timeSeparator);
  }
  return settings;
}

}  // namespace winsys
