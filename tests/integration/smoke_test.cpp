/*
 * Starts the test server with its defaults, checks that its configuration passes, that / serves a
 * page holding hello, and that a posted body is echoed back intact and read to end-of-stream.
 */
#include <gtest/gtest.h>

#include "harness/httpd.h"

namespace kestoval::test {
namespace {

TEST(Smoke, ModuleLoadsAndServes) {
    Httpd httpd;
    auto [status, output] = httpd.config_test();
    EXPECT_EQ(status, 0) << output;
    auto response = httpd.get("/");
    EXPECT_EQ(response.status, 200);
    EXPECT_NE(response.body.find("hello"), std::string::npos);
    auto echo = httpd.request("POST", "/t/echo", "abc");
    EXPECT_EQ(echo.body, "abc");
    EXPECT_EQ(echo.header("x-echo-eos"), "1");
}

}  // namespace
}  // namespace kestoval::test
