/*
 * Finds or makes the PEM key and self-signed certificate that identify the service over TLS. A
 * pair already on disk is handed back by path without being opened, and half a pair is refused.
 * Otherwise key and certificate are built in memory, signed, encoded as PEM text and only then
 * written, so a failure before the writes leaves neither file behind. The key, the certificate and
 * the BIOs are held by unique_ptr with the deleters below, which lets the early returns skip
 * cleanup.
 */
#include "server_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <memory>

#include "winsys/atomic_file.h"

namespace broltctl {
namespace {

namespace fs = std::filesystem;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// The pointer BIO_get_mem_data gives belongs to the BIO, so the text is copied to outlive it.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

std::optional<ServerCertificateFiles> ensureServerCertificate(const fs::path& folder, const std::string& commonName,
                                                              std::string* error) {
  ServerCertificateFiles files{folder / "server-certificate.pem", folder / "server-key.pem", false};
  std::error_code ec;
  const bool haveCertificate = fs::exists(files.certificate, ec);
  const bool haveKey = fs::exists(files.key, ec);
  if (haveCertificate && haveKey) return files;
  if (haveCertificate != haveKey) {
    *error = "the service's TLS identity in " + folder.string() + " is incomplete (" +
             (haveKey ? files.certificate : files.key).filename().string() +
             " is missing); remove the other file to have a new identity made (callers that pinned the old "
             "certificate must then remove their pin)";
    return std::nullopt;
  }
  fs::create_directories(folder, ec);
  // create_directories leaves an existing folder's mode alone and gives a new one a mode cut by
  // the umask, so 0700 is set explicitly before the key goes in.
  if (ec || ::chmod(folder.c_str(), 0700) != 0) {
    *error = "cannot make " + folder.string() + ": " + (ec ? ec.message() : "cannot set its mode");
    return std::nullopt;
  }

  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, CertificateFree> certificate(X509_new());
  if (!key || !certificate) {
    *error = "cannot make a key for the service's TLS identity";
    return std::nullopt;
  }
  // The field holds the version less one: 2 means X.509 v3.
  X509_set_version(certificate.get(), 2);
  unsigned char serial[16];
  EVP_Q_digest(nullptr, "SHA256", nullptr, commonName.data(), commonName.size(), serial, nullptr);
  BIGNUM* number = BN_bin2bn(serial, 15, nullptr);  // 120 bits: positive and within 20 bytes
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  // Valid from an hour ago, so that a caller whose clock runs a little behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 20L * 365 * 24 * 3600);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME* name = X509_get_subject_name(certificate.get());
  const std::string cn = commonName.empty() ? std::string("control service") : commonName.substr(0, 64);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Issuer equals subject, as for any self-signed certificate. The name is copied here, so its CN
  // entry must already be in place.
  X509_set_issuer_name(certificate.get(), name);
  // The signature covers the fields set above, so signing comes after them.
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
    *error = "cannot sign the service's certificate";
    return std::nullopt;
  }
  std::unique_ptr<BIO, BioFree> keyPem(BIO_new(BIO_s_mem())), certificatePem(BIO_new(BIO_s_mem()));
  if (!keyPem || !certificatePem ||
      PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(certificatePem.get(), certificate.get()) != 1) {
    *error = "cannot encode the service's TLS identity";
    return std::nullopt;
  }
  // The key first: a certificate without its key is refused above, a key
  // without its certificate likewise, and neither is half written.
  if (auto rc = winsys::replaceFileAtomically(files.key, bioText(keyPem.get()), 0600)) {
    *error = "cannot write " + files.key.string() + ": " + winsys::win32ErrorText(rc);
    return std::nullopt;
  }
  if (auto rc = winsys::replaceFileAtomically(files.certificate, bioText(certificatePem.get()), 0600)) {
    // A key left alone would make later calls refuse the folder as incomplete instead of trying
    // again.
    fs::remove(files.key, ec);
    *error = "cannot write " + files.certificate.string() + ": " + winsys::win32ErrorText(rc);
    return std::nullopt;
  }
  files.made = true;
  return files;
}

}  // namespace broltctl
