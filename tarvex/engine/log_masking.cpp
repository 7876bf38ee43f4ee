/*
 * Keeps passwords out of the log in two stages. While a line runs, a fixed table of keyword and
 * parameter index decides what is masked on the spot. When the log is written, secretVariables
 * works out from the recorded variable dependencies which values a password reached, and
 * maskSecrets blanks known texts inside a message. The functions hold no state; callers supply the
 * upper-case keyword, the raw parameters and the dependency lists.
 */
#include "engine/log_masking.h"

#include <string.h>

namespace tarvex {
namespace {

struct SecretParam {
  std::string_view keyword;
  std::size_t index;
};

// Indexes count from 0 after the keyword, so 2 is the third parameter.
constexpr SecretParam kSecretParams[] = {
    {"NET_CONNECT", 2},
};

// A parameter as the script writes it: a comma inside it is escaped.
std::string asWritten(std::string_view param) {
  std::string out;
  for (const char c : param) {
    // Undoes what splitLineParts did: the parameter "a,b" is written "a\,b" again, so the echoed
    // line still splits the same way.
    if (c == ',') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

bool isSecretParam(std::string_view keyword, std::size_t index) {
  for (const SecretParam& entry : kSecretParams)
    if (entry.keyword == keyword && entry.index == index) return true;
  return false;
}

std::string echoedLine(std::string_view line, std::string_view upperKeyword, const StringList& rawParams) {
  bool secret = false;
  for (std::size_t i = 0; i < rawParams.size() && !secret; ++i) secret = isSecretParam(upperKeyword, i);
  if (!secret) return std::string(line);
  // The keyword is copied from the line and not from upperKeyword, which keeps the case the script
  // used.
  const std::size_t comma = line.find(',');
  std::string out(line.substr(0, comma));
  for (std::size_t i = 0; i < rawParams.size(); ++i) {
    out += ',';
    out += isSecretParam(upperKeyword, i) ? std::string(kMaskedText) : asWritten(rawParams[i]);
  }
  return out;
}

std::string maskSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    // The search resumes behind the inserted mask, so a secret made of asterisks cannot match the
    // mask and loop forever.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kMaskedText.size()))
      text.replace(at, secret.size(), kMaskedText);
  }
  return text;
}

std::vector<bool> secretVariables(std::size_t count, const std::vector<int>& seeds,
                                  const std::vector<std::vector<int>>& writtenFrom) {
  const auto valid = [count](int index) { return index >= 0 && static_cast<std::size_t>(index) < count; };
  // Back: what the seeds were built from, and what that was built from.
  std::vector<bool> parts(count, false);
  std::vector<int> work;
  for (int seed : seeds)
    if (valid(seed) && !parts[static_cast<std::size_t>(seed)]) {
      parts[static_cast<std::size_t>(seed)] = true;
      work.push_back(seed);
    }
  while (!work.empty()) {
    const auto target = static_cast<std::size_t>(work.back());
    work.pop_back();
    // writtenFrom may be shorter than count; a variable beyond its end has no recorded sources.
    if (target >= writtenFrom.size()) continue;
    for (int source : writtenFrom[target])
      if (valid(source) && !parts[static_cast<std::size_t>(source)]) {
        parts[static_cast<std::size_t>(source)] = true;
        work.push_back(source);
      }
  }
  // Forward: every variable built from one of those, until nothing changes.
  std::vector<bool> built = parts;
  // Repeats because a source can have a higher index than its target: if 1 is built from 2 and 2
  // from 3, flagging 3 reaches 2 in the first pass and 1 in the second.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t target = 0; target < writtenFrom.size() && target < count; ++target) {
      if (built[target]) continue;
      for (int source : writtenFrom[target])
        if (valid(source) && built[static_cast<std::size_t>(source)]) {
          built[target] = true;
          changed = true;
          break;
        }
    }
  }
  return built;
}

}  // namespace tarvex
