#include <gtest/gtest.h>

#include "crypto/auth_proof.hpp"
#include "support/hex.hpp"
#include "crypto/share_credentials.hpp"
#include "crypto/share_keys.hpp"

namespace pondrel::crypto {
namespace {

using test::to_hex;

// Expected digests come from `printf '%s' 'NAME:PASSWORD' | sha256sum`.
TEST(GroupKey, MatchesSha256OfNameColonPassword) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> password;
    std::string_view sha256;
  };
  const Case cases[] = {
      {"office", std::nullopt, "197daf11be3c3aa6e1773a0d00a321d04306d1bdcbe80d00236463f5685ea19d"},
      {"office", "", "197daf11be3c3aa6e1773a0d00a321d04306d1bdcbe80d00236463f5685ea19d"},
      {"office", "secret", "3791357991be5a91a28ee0baafc4292b1c173189c2748931dfc95bed3dc5c3ce"},
      // Plain concatenation: the colon can move between name and password.
      {"a:b", "c", "b0ee04f880c4ff4261479e2e7822b7410aee4c7159f4185ad5b0d88a312b495e"},
      {"a", "b:c", "b0ee04f880c4ff4261479e2e7822b7410aee4c7159f4185ad5b0d88a312b495e"},
      // No trimming, no case folding.
      {"office ", std::nullopt, "d9ae9f4a08160c0cc7f351ecf4aeee4f1be37d4a40d32042ef1e69149dfb1fa5"},
      {"Office", std::nullopt, "749720aad1daf3c5dfeda1d87555ff876bfdf6adf1f8530d3dab94249bde5d45"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(hash_share_credentials(c.name, c.password).bytes), c.sha256)
        << c.name << " / " << (c.password ? *c.password : "<none>");
  }
}

TEST(FrameKey, IsSha256OfTheTwoLabelsAndNeverChanges) {
  // printf '%s' 'pondrel.peer-linkhandshake/1' | sha256sum
  EXPECT_EQ(to_hex(derive_frame_key().bytes),
            "26bdd52102c18800dda9f4274d47ee77f4f29c773e2525a2125445e88c720564");
  EXPECT_EQ(derive_frame_key(), derive_frame_key());
}

// Expected proofs come from Python's hmac module:
//   hmac.new(sha256(b"office:secret"), b"pondrel auth proof v1" + role + client + server, sha256)
TEST(AuthProof, VectorsAndBinding) {
  const Key group = hash_share_credentials("office", "secret");
  const HelloPrefix client{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  const HelloPrefix server{0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22};

  EXPECT_EQ(to_hex(auth_proof(group, AuthRole::Client, client, server)),
            "a246dddb7178d623e3635fdb75a01afed0b3000aa42ee510189b84ac0c8aafa6");
  EXPECT_EQ(to_hex(auth_proof(group, AuthRole::Bulk, client, server)),
            "c3e73e46f9a30597143a6549b9b6939063683b12343a6f22edbff3fc14fb82c5");
  EXPECT_EQ(to_hex(auth_proof(group, AuthRole::Client, server, client)),
            "c965106b091920169b0a3588c5fddb091d8571a396ad3c8de4a975da26198c8d");

  const AuthProof proof = auth_proof(group, AuthRole::Client, client, server);
  EXPECT_TRUE(verify_auth_proof(group, AuthRole::Client, client, server, proof));
  // Never the group key itself, and refused under any other binding.
  EXPECT_NE(to_hex(proof), to_hex(group.bytes));
  EXPECT_FALSE(verify_auth_proof(group, AuthRole::Bulk, client, server, proof));
  HelloPrefix other_server = server;
  other_server[7] ^= 1;
  EXPECT_FALSE(verify_auth_proof(group, AuthRole::Client, client, other_server, proof));
  EXPECT_FALSE(verify_auth_proof(hash_share_credentials("office", "Secret"), AuthRole::Client,
                                 client, server, proof));
  AuthProof flipped = proof;
  flipped[31] ^= 0x80;
  EXPECT_FALSE(verify_auth_proof(group, AuthRole::Client, client, server, flipped));
}

TEST(ShareCredentialsStore, GivesNothingForABlankShareName) {
  ShareCredentialsStore store(ShareCredentials::make("  \t", std::nullopt));
  EXPECT_FALSE(store.current_share_credentials());

  store.replace(ShareCredentials::make("office", "secret"));
  auto cur = store.current_share_credentials();
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->share_name, "office");
  EXPECT_EQ(cur->password, "secret");
  EXPECT_EQ(store.snapshot().group_key, hash_share_credentials("office", "secret"));
}

}  // namespace
}  // namespace pondrel::crypto
