// Charsets through MultiByteToWideChar / WideCharToMultiByte into the ANSI code page, with
// '?' for what the ANSI code page cannot hold (the test prefix runs with code page 1252).
#include "platform/charset_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using mdcore::Win32Converter;

class Win32Charset : public testing::Test {
protected:
    void SetUp() override
    {
        if (GetACP() != 1252)
            GTEST_SKIP() << "expectations are for ANSI code page 1252";
    }
    static std::string ToAnsi(const char *charset, const std::string &bytes)
    {
        std::string out;
        EXPECT_TRUE(Win32Converter().ToAnsi(charset, bytes, out)) << charset;
        return out;
    }
};

TEST(Win32CharsetNames, MapToCodePages)
{
    EXPECT_EQ(mdcore::CodePageForCharset("UTF-8"), 65001u);
    EXPECT_EQ(mdcore::CodePageForCharset("iso-8859-2"), 28592u);
    EXPECT_EQ(mdcore::CodePageForCharset("KOI8-R"), 20866u);
    EXPECT_EQ(mdcore::CodePageForCharset("Windows-1252"), 1252u);
    EXPECT_EQ(mdcore::CodePageForCharset("x-cp1251"), 1251u);
    EXPECT_EQ(mdcore::CodePageForCharset("cp850"), 850u);
    EXPECT_EQ(mdcore::CodePageForCharset("us-ascii"), 20127u);
    EXPECT_EQ(mdcore::CodePageForCharset("x-no-such-charset"), 0u);
    EXPECT_EQ(mdcore::CodePageForCharset(""), 0u);
    std::string out = "kept";
    EXPECT_FALSE(Win32Converter().ToAnsi("x-no-such-charset", "abc", out));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(Win32Converter().ToAnsi("iso-8859-2", "", out)); // a known charset
    EXPECT_EQ(out, "kept");
}

TEST_F(Win32Charset, WhatAnsiHoldsIsKeptTheRestIsVisible)
{
    // ISO-8859-2 "Łódź": ó exists in Windows-1252, Ł and ź do not (and are not best-fitted).
    EXPECT_EQ(ToAnsi("iso-8859-2", "\xA3\xF3"
                                   "d\xBC"),
              "?\xF3"
              "d?");
    // KOI8-R "Привет, мир!": no Cyrillic in Windows-1252.
    EXPECT_EQ(ToAnsi("koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2!"), "??????, ???"
                                                                           "!");
    EXPECT_EQ(ToAnsi("utf-8", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x98\x83"), "caf\xE9 \x80 ?");
    EXPECT_EQ(ToAnsi("windows-1250", "\x8A"
                                     "koda"),
              "\x8A"
              "koda"); // Š is in both
    EXPECT_EQ(ToAnsi("iso-8859-1", "\xE9t\xE9"), "\xE9t\xE9");
}

TEST_F(Win32Charset, HeadersDecodeThroughThePlatform)
{
    const mdcore::TextConverter &conv = Win32Converter();
    EXPECT_EQ(mdcore::DecodeHeaderText("=?koi8-r?q?=F0=D2=C9=D7=C5=D4?= Ivan", conv),
              "?????? Ivan");
    EXPECT_EQ(mdcore::DecodeHeaderText("=?ISO-8859-2?Q?=A3=F3d=BC?=", conv), "?\xF3"
                                                                             "d?");
    mdcore::Envelope env =
        mdcore::ParseEnvelope("From: =?iso-8859-2?q?Pawe=B3?= <p@example.pl>\r\n"
                              "Subject: =?utf-8?B?Q2Fmw6k=?= \xC3\xA0 la carte\r\n\r\n",
                              conv);
    EXPECT_EQ(env.author, "Pawe?");
    EXPECT_EQ(env.subject, "Caf\xE9 \xE0 la carte");
}

TEST_F(Win32Charset, AnsiToUtf8)
{
    std::string out;
    Win32Converter().AnsiToUtf8("caf\xE9 \x80", out);
    EXPECT_EQ(out, "caf\xC3\xA9 \xE2\x82\xAC");
}

} // namespace

namespace {

class Win32CharsetPlanes : public testing::Test {
protected:
    void SetUp() override
    {
        if (GetACP() != 1252)
            GTEST_SKIP() << "expectations are for ANSI code page 1252";
    }
};

TEST_F(Win32CharsetPlanes, ACharacterBeyondTheBasicPlaneIsOneReplacement)
{
    std::string out;
    // U+1F600 (an emoji) and U+10348 in UTF-8, then U+1F600 in UTF-7 and as an encoded word.
    ASSERT_TRUE(Win32Converter().ToAnsi("utf-8",
                                        "a\xF0\x9F\x98\x80"
                                        "b\xF0\x90\x8D\x88"
                                        "c",
                                        out));
    EXPECT_EQ("a?b?c", out);
    EXPECT_EQ("Hi ? there",
              mdcore::DecodeHeaderText("Hi =?UTF-8?B?8J+YgA==?= there", Win32Converter()));
    // A lone surrogate is one character too.
    out.clear();
    ASSERT_TRUE(Win32Converter().ToAnsi("utf-7", "x+2D0-y", out));
    EXPECT_EQ("x?y", out);
}

} // namespace
