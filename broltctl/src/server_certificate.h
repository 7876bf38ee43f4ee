// The service's TLS identity on a machine: a key and a self-signed
// certificate made the first time remote access is on, kept in
// <state>/broltctl/tls/ (folder 0700, files 0600: the service's alone) and
// used again at every start. Callers pin the certificate at their first
// login (see the credential store), so it must stay the same: a damaged or
// unreadable pair is an error, never silently replaced.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace broltctl {

struct ServerCertificateFiles {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path key;          // PEM, PKCS#8
  bool made = false;                  // made by this call
};

// Makes the pair when neither file exists (an EC P-256 key, a certificate
// for `commonName` valid for twenty years); with both present, uses them.
// Nothing, and `error`, when only one exists or the pair cannot be written.
std::optional<ServerCertificateFiles> ensureServerCertificate(const std::filesystem::path& folder,
                                                              const std::string& commonName, std::string* error);

}  // namespace broltctl
