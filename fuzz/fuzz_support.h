// Shared by the fuzz targets: a fixed key pair (1024 bits, so that private operations stay quick;
// made for fuzzing only) and a check that aborts, so that a broken invariant is a finding.
#ifndef CRYPTUTIL_FUZZ_SUPPORT_H
#define CRYPTUTIL_FUZZ_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (false)

namespace fuzz {

inline const std::string kPrivateKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIICdwIBADANBgkqhkiG9w0BAQEFAASCAmEwggJdAgEAAoGBAMAEbr/H/9y5AJ0M\n"
    "JwMQsGn4c4n8WSOqb2Pn9nu/bMf9IJoNF0M+K5zq2oZ9ADu+9/IifklpHlFZ4FAF\n"
    "ZCHhm2VGbjXGvCENTc3PEMUtBqX5AH9i38Lo9dsuZNqqbWFgIxihaNQkHjvHkJhg\n"
    "ntCv7Iz1huwWN2RtjuGG9t9zOwbJAgMBAAECgYEAo1bh8ugp4dPKDs4YnYXj27FK\n"
    "b5WnKizAZqcayHe1DIZp5kG+iSfop6osS/0nZqtzdZkb/kyaSq9+nfOIEz48FbdN\n"
    "1ZxTpYfso6QcV4N+oHo4B/LT7x5TJNgGHq7HTubGMPiwg3F3Ke1Cqwioa3bn+9fB\n"
    "DqNwQQUL7Rz3VaVAidUCQQDuz73SQSBTUqZneAAyr9KRyIqZMIfL7wLXyGlReE0H\n"
    "RoY+UATQGDdhALMP4VkA5wh5UixNRtldXoDi5Pa0yrWbAkEAzdZ6S9LtPW5iHC6n\n"
    "hoX+u+8q34iohFBJ9lb7E31MYOIoKSE2b/Qz9nWN/NUyzn4+HSNbf2rc84DAL/ao\n"
    "SHzNawJBALcXows+T1BSv634fP5feuu2ezyzzol2OBHEX6rMtxHq6iWAKBB7YIoI\n"
    "hUCZnyln+EE71SdyOFizidFrhhJakB0CQENKl6aMKTTJDlfqRKgszA9CbACx222O\n"
    "Fe/rlZ9UehC+PqTbj8Ff01ECM03xoO9yw/mgonvwQpV0hN/pQjCYZEsCQG0KtY6E\n"
    "qyX+v6myZLF54nQnHOYR77OWg9Zkn2+F3NV+oX/uwQ36nyqO4RsRmxoZ19zOKAZ5\n"
    "ndC3/rPQqVt0ow8=\n"
    "-----END PRIVATE KEY-----\n";

inline const std::string kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDABG6/x//cuQCdDCcDELBp+HOJ\n"
    "/Fkjqm9j5/Z7v2zH/SCaDRdDPiuc6tqGfQA7vvfyIn5JaR5RWeBQBWQh4ZtlRm41\n"
    "xrwhDU3NzxDFLQal+QB/Yt/C6PXbLmTaqm1hYCMYoWjUJB47x5CYYJ7Qr+yM9Ybs\n"
    "FjdkbY7hhvbfczsGyQIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

inline const unsigned char kAesKey[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

inline std::string Bytes(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz

#endif
