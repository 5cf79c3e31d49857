#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/rules.h"

namespace kestoval {
namespace {

TEST(RuleMatch, Cases) {
    struct Case {
        const char* subject;
        const char* entry;
        bool want;
    } cases[] = {
        // A "*" + ending pattern matches the ending in any case, only at the end.
        {"/var/www/data/DB.MDB", "*.mdb", true},
        {"/var/www/data/db.mdb.bak", "*.mdb", false},
        // A plain entry must equal the whole subject, apart from ASCII case.
        {"/ADMIN", "/admin", true},
        {"/admin/", "/admin", false},
        {"/admin", "/admin/", false},
        {"x/admin", "/admin", false},
        // '?' takes exactly one byte.
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abbc", "a?c", false},
        {"a\xb0" "c", "a?c", true},
        // '*' takes any run, the empty one too.
        {"", "*", true},
        {"ab", "a*b", true},
        {"axxxb", "a*b", true},
        {"axxxbc", "a*b", false},
        {"aab", "*ab", true},
        {"xaxbxab", "*a*b", true},
        {"abcabd", "*ab?", true},
        {"abcab", "*ab?", false},
        {"a", "**a**", true},
        // The run after the last '*' holds the subject's end; it may not
        // share bytes with the run before the first '*'.
        {"WWW.Example.COM", "*.example.com", true},
        {"example.com", "*.example.com", false},
        {"abcd", "ab*cd", true},
        {"abcd", "abc*bcd", false},
        {"abcbcd", "abc*bcd", true},
        {"xab", "*a?", true},
        {"b", "*ab", false},
        // '[' and '\' are ordinary bytes.
        {"[abc]", "[abc]", true},
        {"a", "[abc]", false},
        {"b", "*[abc]*", false},
        {"x[abc]y", "*[abc]*", true},
        {"a\\xyz", "a\\*", true},
        {"a*", "a\\*", false},
        // Only ASCII letters fold: GBK bytes compare as they are.
        {"\xc1", "\xe1", false},
        {"\xd6\xd0\xce\xc4", "*\xd6\xd0*", true},
        // Built-in trojan patterns.
        {"<?php eval($_POST[cmd]);?>", "*<?*php*eval*(*$_POST*[*]*)*?>*", true},
        {"<?PHP EVAL($_post[cmd])?>", "*<?*php*eval*(*$_POST*[*]*)*?>*", true},
        {"<?php echo 1;?>", "*<?*php*eval*(*$_POST*[*]*)*?>*", false},
        {"/show.php?id=1%20union%20select%201", "*union*select*", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RuleMatch(c.subject, c.entry), c.want) << '"' << c.subject << "\" vs \"" << c.entry << '"';
    }
}

TEST(RuleMatch, PathologicalPatternsStayFast) {
    const std::string subject(100 * 1024, 'a');
    std::string many_stars;
    for (int i = 0; i < 60; ++i) many_stars += "*a";
    many_stars += "*b";
    // The worst case for one backtrack point: a long literal after a star.
    const std::string long_tail = "*" + std::string(200, 'a') + "b";

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WildcardMatch(subject, many_stars));
    EXPECT_FALSE(WildcardMatch(subject, long_tail));
    EXPECT_TRUE(WildcardMatch(subject + "b", long_tail));
    EXPECT_TRUE(WildcardMatch(subject, many_stars.substr(0, many_stars.size() - 2)));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(1));
}

}  // namespace
}  // namespace kestoval
