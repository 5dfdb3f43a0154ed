// Every family leaves OpenSSL's per-thread error queue as the caller had it: a host that uses
// OpenSSL for TLS on the same thread classifies its own failures by that queue.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <functional>
#include <string>
#include <vector>

#include "cryptutil/util.h"
#include "test_support.h"

namespace {

using testing_support::U;

// Pushes an entry of the host's own: any failure of the crypto library's (here a PEM read that
// finds no key), as every one of them has.
unsigned long PushHostEntry() {
    BIO* bio = BIO_new_mem_buf("host", 4);
    PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return ERR_peek_last_error();
}

TEST(ErrorQueue, LeftAsTheCallerHadIt) {
    const auto& keys = testing_support::RsaKeys(2048);
    const auto& other = testing_support::RsaKeys(2048, 1);
    std::string aes = testing_support::RandomBytes(32, 7), text, wrapped;
    ASSERT_GT(EncryptMessage("m", U(aes), 32, &text), 0);
    ASSERT_EQ(EncryptKeyV2(U(aes), 32, keys.publicKey, &wrapped), 256);
    const std::string sig = createRSASignature(keys.pkcs1, "data"), ec = testing_support::EcPublicKey();
    unsigned char out[256];
    std::string s;
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"encrypt", [&] { EncryptMessage("m", U(aes), 32, &s); }},
        {"encrypt, bad key", [&] { EncryptMessage("m", U(aes), 7, &s); }},
        {"decrypt", [&] { DecryptMessage(text, U(aes), 32, &s); }},
        {"decrypt, garbage", [&] { DecryptMessage("AAAAAAAAAAAAAAAAAAAAAA==", U(aes), 32, &s); }},
        {"wrap", [&] { EncryptKeyV2(U(aes), 32, keys.publicKey, &s); }},
        {"wrap, unreadable key", [&] { EncryptKeyV2(U(aes), 32, "-----BEGIN PUBLIC KEY-----\nAAAA\n", &s); }},
        {"wrap, EC key", [&] { EncryptKeyV2(U(aes), 32, ec, &s); }},
        {"unwrap", [&] { DecryptKeyV2(wrapped, keys.pkcs8, out); }},
        {"unwrap, OAEP check fails", [&] { DecryptKeyV2(wrapped, other.pkcs1, out); }},
        {"unwrap, encrypted key", [&] { DecryptKeyV2(wrapped, keys.encryptedPkcs8, out); }},
        {"sign", [&] { createRSASignature(keys.pkcs8, "data"); }},
        {"sign, not PEM", [&] { createRSASignature("-----BEGIN RSA PRIVATE KEY-----\n", "data"); }},
        {"verify", [&] { verifyRSASignature(keys.publicKey, sig, "data"); }},
        {"verify, bad signature", [&] { verifyRSASignature(other.publicKey, sig, "data"); }},
        {"random", [&] { GetRandomBytes(U(aes), 32); }},
        {"hash", [&] { hashData("data", out); }},
    };
    // Nothing added to an empty queue; a host queue of up to 13 entries (OpenSSL keeps 15) stays
    // whole and in order: a successful unwrap pushes and clears two entries of its own, which a
    // fuller queue would lose its oldest to.
    for (const auto& [name, call] : calls) {
        ERR_clear_error();
        call();
        EXPECT_EQ(ERR_peek_error(), 0UL) << name << ": entries added to an empty queue";
        std::vector<unsigned long> host;
        for (int i = 0; i < 13; ++i) host.push_back(PushHostEntry());
        ASSERT_NE(host.back(), 0UL);
        call();
        std::vector<unsigned long> after;
        while (const unsigned long e = ERR_get_error()) after.push_back(e);
        EXPECT_EQ(after, host) << name << ": the host's 13 entries";
    }
}

}  // namespace
