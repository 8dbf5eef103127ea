// PEM files and PKCS #12 data without a usable certificate.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/certificate_posix.h"
#include "platform/certificate_store.h"
#include "platform/error.h"
#include "tests/unit/support/test_certificate_posix.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct OpenSslDeleter {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
  void operator()(PKCS12* pkcs12) const noexcept { PKCS12_free(pkcs12); }
  void operator()(STACK_OF(PKCS7) * parts) const noexcept { sk_PKCS7_free(parts); }
  void operator()(STACK_OF(X509) * certificates) const noexcept { sk_X509_free(certificates); }
};
template <class Type>
using Owned = std::unique_ptr<Type, OpenSslDeleter>;

std::string NewPem() {
  return kyd_test::SelfSignedPem(EVP_EC_gen("P-256"));
}

std::string TextOf(BIO* bio) {
  char* bytes = nullptr;
  const long size = BIO_get_mem_data(bio, &bytes);
  return {bytes, static_cast<std::size_t>(size)};
}

Bytes BytesOf(PKCS12* pkcs12) {
  const Owned<BIO> bio(BIO_new(BIO_s_mem()));
  i2d_PKCS12_bio(bio.get(), pkcs12);
  const std::string text = TextOf(bio.get());
  return {text.begin(), text.end()};
}

platform::X509Pointer CertificateIn(const std::string& pem) {
  const Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return platform::X509Pointer(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// The same file with its key protected by a password.
std::string WithLockedKey(const std::string& pem) {
  const Owned<BIO> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  const platform::KeyPointer key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
  const Owned<BIO> out(BIO_new(BIO_s_mem()));
  PEM_write_bio_PKCS8PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(), "secret", 6, nullptr,
                                nullptr);
  return pem.substr(0, pem.find("-----BEGIN PRIVATE KEY")) + TextOf(out.get());
}

TEST(PemStore, ReadsAFileOfOneMebibyteButNoLargerFile) {
  const std::string pem = NewPem();
  constexpr std::size_t kLongest = std::size_t{1} << 20U;
  std::string filled = std::string(kLongest - pem.size() - 1, '#') + "\n" + pem;
  EXPECT_NE(kyd_test::UserWithCertificate(filled).Context(), nullptr);
  filled.insert(0, "#");
  EXPECT_EQ(kyd_test::UserWithCertificate(filled).Context(), nullptr);
}

TEST(PemStore, NeverAsksForAPassword) {
  const std::string pem = NewPem();
  EXPECT_NE(kyd_test::UserWithCertificate(pem).Context(), nullptr);
  EXPECT_EQ(kyd_test::UserWithCertificate(WithLockedKey(pem)).Context(), nullptr);
}

TEST(PemStore, RejectsTheKeyOfAnotherCertificate) {
  const std::string pem = NewPem();
  const std::size_t key = pem.find("-----BEGIN PRIVATE KEY");
  const std::string other = NewPem();
  const std::string mixed = pem.substr(0, key) + other.substr(other.find("-----BEGIN PRIVATE KEY"));
  EXPECT_EQ(kyd_test::UserWithCertificate(mixed).Context(), nullptr);
}

TEST(Pfx, WithoutACertificateIsAnEmptyStore) {
  const Owned<STACK_OF(PKCS7)> nothing(sk_PKCS7_new_null());
  const Owned<PKCS12> pkcs12(PKCS12_init(NID_pkcs7_data));
  ASSERT_EQ(PKCS12_pack_authsafes(pkcs12.get(), nothing.get()), 1);
  ASSERT_EQ(PKCS12_set_mac(pkcs12.get(), nullptr, 0, nullptr, 0, 1, EVP_sha256()), 1);
  const platform::CertificateStore store = platform::ImportPfx(BytesOf(pkcs12.get()));
  ASSERT_TRUE(store.IsValid());
  platform::SetLastError(0);
  EXPECT_FALSE(platform::FindFirstCertificate(store).IsValid());
  EXPECT_EQ(platform::LastError(), platform::kErrorCertificateNotFound);
}

// A certificate with its key, encrypted with the empty password.
Owned<PKCS12> Encrypted(int kind, int certificate_kind, int rounds, int mac_rounds) {
  const std::string pem = NewPem();
  const Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  const platform::KeyPointer key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  return Owned<PKCS12>(PKCS12_create("", nullptr, key.get(), CertificateIn(pem).get(), nullptr,
                                     kind, certificate_kind, rounds, mac_rounds, 0));
}

void ExpectRefused(const Bytes& bytes) {
  platform::SetLastError(0);
  EXPECT_FALSE(platform::ImportPfx(bytes).IsValid());
  EXPECT_EQ(platform::LastError(), platform::kErrorBadEncoding);
}

// The same with another iteration count in every place where the blob has one of this encoding.
Bytes WithRounds(Bytes bytes, const Bytes& from, const Bytes& to) {
  EXPECT_EQ(from.size(), to.size());
  auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  EXPECT_NE(at, bytes.end());
  for (; at != bytes.end(); at = std::search(at, bytes.end(), from.begin(), from.end())) {
    std::copy(to.begin(), to.end(), at);
  }
  return bytes;
}

TEST(Pfx, IsImportedWithManyIterations) {
  for (const int kind : {NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_aes_256_cbc}) {
    const platform::CertificateStore store =
        platform::ImportPfx(BytesOf(Encrypted(kind, kind, 40'000, 40'000).get()));
    ASSERT_TRUE(store.IsValid());
    EXPECT_TRUE(platform::FindFirstCertificate(store).IsValid());
  }
}

TEST(Pfx, WithTooManyIterationsIsRefused) {
  // Three-byte integers: 40000 and 8388607.
  const Bytes usual{0x02, 0x03, 0x00, 0x9C, 0x40};
  const Bytes most{0x02, 0x03, 0x7F, 0xFF, 0xFF};
  for (const int kind : {NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_aes_256_cbc}) {
    ExpectRefused(WithRounds(BytesOf(Encrypted(kind, kind, 40'000, 1).get()), usual, most));
    ExpectRefused(WithRounds(BytesOf(Encrypted(kind, kind, 1, 40'000).get()), usual, most));
    // Only the key is encrypted, and no MAC is verified before it is decrypted.
    ExpectRefused(WithRounds(BytesOf(Encrypted(kind, -1, 40'000, -1).get()), usual, most));
  }
}

TEST(Pfx, WithoutAKeyStillReturnsItsCertificate) {
  const platform::X509Pointer certificate = CertificateIn(NewPem());
  const Owned<STACK_OF(X509)> others(sk_X509_new_null());
  sk_X509_push(others.get(), certificate.get());
  const Owned<PKCS12> pkcs12(
      PKCS12_create(nullptr, nullptr, nullptr, nullptr, others.get(), -1, -1, 0, 0, 0));
  ASSERT_NE(pkcs12, nullptr);
  const platform::CertificateStore store = platform::ImportPfx(BytesOf(pkcs12.get()));
  ASSERT_TRUE(store.IsValid());
  const platform::CertificateContext first = platform::FindFirstCertificate(store);
  ASSERT_TRUE(first.IsValid());
  const platform::CertificateWithKey& found = platform::CertificateOf(first.Get());
  EXPECT_EQ(X509_cmp(found.certificate.get(), certificate.get()), 0);
  EXPECT_EQ(found.key, nullptr);
}

}  // namespace
