#include "proxy-auth-basic.h"

#include <gtest/gtest.h>

#include <string>

#include "growbuf.h"
#include "plat.h"
#include "strutil.h"

namespace {

class ProxyAuthBasic : public testing::Test {
 protected:
  void SetUp() override {
    plat_init();
    growbuf_init(&out_, 1024, 1024);
    st_ = proxy_auth{};
  }
  void TearDown() override { growbuf_free(&out_); }
  std::string text() const { return std::string(reinterpret_cast<const char*>(out_.data), out_.len); }

  growbuf out_{};
  proxy_auth st_{};
};

TEST_F(ProxyAuthBasic, Rfc7617ExampleAppendedAfterEarlierHeaders) {
  growbuf_append(&out_, "CONNECT h:443 HTTP/1.1\r\n", 0xffffffff);
  st_.user = "Aladdin";
  st_.password = "open sesame";
  ASSERT_EQ(proxy_auth_basic_header(&st_, &out_), 0);
  EXPECT_EQ(text(), "CONNECT h:443 HTTP/1.1\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
}

TEST_F(ProxyAuthBasic, LongestCredentialsRoundTrip) {
  std::string user(63, 'u'), password(63, 'p');
  user[0] = '\xe9';  // bytes above 127 are sent as they are
  st_.user = user.c_str();
  st_.password = password.c_str();
  ASSERT_EQ(proxy_auth_basic_header(&st_, &out_), 0);
  std::string line = text();
  const std::string prefix = "Proxy-Authorization: Basic ";
  ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0);
  ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
  std::string coded = line.substr(prefix.size(), line.size() - prefix.size() - 2);
  char back[200];
  int32_t n = strutil_base64_decode(back, sizeof back, coded.c_str());
  EXPECT_EQ(std::string(back, n > 0 ? n : 0), user + ":" + password);
}

TEST_F(ProxyAuthBasic, RefusedCredentialsWriteNothing) {
  const std::string u64(64, 'u'), p63(63, 'p');
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {
      {u64.c_str(), p63.c_str()},  // 127 characters together
      {"user\r\nX-Evil: 1", "pw"},
      {"user", "pw\n"},
      {nullptr, "pw"},
      {"user", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user ? c.user : "(null)");
    st_.user = c.user;
    st_.password = c.password;
    EXPECT_EQ(proxy_auth_basic_header(&st_, &out_), -1);
    EXPECT_EQ(out_.len, 0);
  }
}

TEST_F(ProxyAuthBasic, ParseRealm) {
  struct Case {
    const char* challenge;
    int rc;
    const char* realm;
  } cases[] = {
      {"realm=\"Corporate proxy\"", 0, "Corporate proxy"},
      {"REALM=plain, charset=\"UTF-8\"", 0, "plain"},
      {"charset=\"UTF-8\"", 0, ""},  // a new challenge replaces the old realm
      {"realm=\"a\r\nb\"", -1, "before"},
  };
  std::string longest = "realm=\"" + std::string(127, 'r') + "\"";
  std::string too_long = "realm=\"" + std::string(128, 'r') + "\"";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    strcpy(st_.basic_realm, "before");
    EXPECT_EQ(proxy_auth_basic_parse(&st_, c.challenge), c.rc);
    EXPECT_STREQ(st_.basic_realm, c.realm);
  }
  EXPECT_EQ(proxy_auth_basic_parse(&st_, longest.c_str()), 0);
  EXPECT_EQ(std::string(st_.basic_realm), std::string(127, 'r'));
  EXPECT_EQ(proxy_auth_basic_parse(&st_, too_long.c_str()), -1);
  EXPECT_EQ(std::string(st_.basic_realm), std::string(127, 'r'));
}

}  // namespace
