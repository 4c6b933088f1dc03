// The settings: origins as browsers send them, the command line, the
// settings file, which wins, and the texts derived from the one table.

#include "serve/core/ServeSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ServeSettingsTest, OriginsAsBrowsersSendThem) {
    struct Case {
        const char* origin;
        bool accepted;
    };
    const Case cases[] = {
        {"https://desk.example", true},
        {"http://localhost:8080", true},
        {"https://desk.example:8443", true},
        {"http://127.0.0.1:5000", true},
        {"http://[::1]:5000", true},
        {"https://a-b.c1.example", true},
        {"https://desk.example/", false},
        {"https://desk.example/app", false},
        {"https://desk.example:443", false},
        {"http://desk.example:80", false},
        {"https://desk.example:0", false},
        {"https://desk.example:65536", false},
        {"https://desk.example:08443", false},
        {"https://desk.example:", false},
        {"https://DESK.example", false},
        {"https://*.example", false},
        {"*", false},
        {"null", false},
        {"", false},
        {"https://", false},
        {"ftp://desk.example", false},
        {"HTTPS://desk.example", false},
        {"https://user@desk.example", false},
        {"https://desk..example", false},
        {"https://-desk.example", false},
        {"https://desk.example.", false},
        {"https://desk example", false},
        {"https://[::1", false},
        {"https://[fe80::1%25eth0]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(IsBrowserOrigin(c.origin), c.accepted);
    }
}

// https anywhere, plain http on this PC only, unless the owner takes the risk.
TEST(ServeSettingsTest, PlainHttpOnTheNetworkIsRefused) {
    struct Case {
        const char* origin;
        bool insecure; // plain http to a host on the network
    };
    const Case cases[] = {
        {"https://desk.example", false},    {"https://desk.example:8443", false},
        {"https://192.168.1.10", false},    {"http://localhost", false},
        {"http://localhost:8080", false},   {"http://127.0.0.1", false},
        {"http://127.0.0.1:5000", false},   {"http://[::1]", false},
        {"http://[::1]:5000", false},       {"http://desk.example", true},
        {"http://desk.example:8080", true}, {"http://192.168.1.10", true},
        {"http://127.0.0.2", true},         {"http://sub.localhost", true},
        {"http://localhost.example", true}, {"http://[::2]:5000", true},
        {"http://[fe80::1]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(IsInsecureHttpOrigin(c.origin), c.insecure);
        std::string error;
        EXPECT_EQ(CheckOrigin(c.origin, false, error), !c.insecure);
        if (c.insecure) {
            EXPECT_EQ(error, std::string("allow-origin ") + c.origin +
                                 " refused: a plain-http site on the network can have script put "
                                 "into its pages by anyone on the way to it (a public Wi-Fi, a "
                                 "router), and that script would read every card placed; use "
                                 "https, or set allow-insecure-http-origins = yes to take that "
                                 "risk");
        }
        EXPECT_TRUE(CheckOrigin(c.origin, true, error)) << error;
    }
    // What is no origin stays refused, whatever the setting.
    std::string error;
    EXPECT_FALSE(CheckOrigin("http://desk.example/", true, error));
    EXPECT_EQ(error, "allow-origin takes an origin as browsers send it, scheme://host[:port] with "
                     "no path or trailing slash, not \"http://desk.example/\"");
}

TEST(ServeSettingsTest, InsecureOriginsNeedTheSettingWhereverEitherIsGiven) {
    struct Case {
        const char* name;
        std::vector<SettingValue> file;
        std::vector<SettingValue> command;
        bool accepted;
    };
    const SettingValue plain = {"allow-origin", "http://desk.example"};
    const SettingValue yes = {"allow-insecure-http-origins", "yes"};
    const SettingValue no = {"allow-insecure-http-origins", "no"};
    const Case cases[] = {
        {"plain http alone", {plain}, {}, false},
        {"on the command line alone", {}, {plain}, false},
        {"allowed in the file", {yes, plain}, {}, true},
        {"allowed after the origin", {plain, yes}, {}, true},
        {"file's origin, command line's yes", {plain}, {yes}, true},
        {"command line's origin, file's yes", {yes}, {plain}, true},
        {"file's yes, command line's no", {yes, plain}, {no}, false},
        {"https needs nothing", {{"allow-origin", "https://desk.example"}}, {no}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeSettings settings;
        std::string error;
        ASSERT_TRUE(BuildSettings(c.file, c.command, settings, error)) << error;
        EXPECT_EQ(CheckOrigins(settings, error), c.accepted) << error;
    }
    ServeSettings settings;
    std::string error;
    EXPECT_FALSE(BuildSettings({}, {{"allow-insecure-http-origins", "maybe"}}, settings, error));
    EXPECT_EQ(error, "allow-insecure-http-origins takes yes or no, not \"maybe\"");
}

TEST(ServeSettingsTest, EachInsecureOriginIsWarnedOf) {
    ServeSettings settings;
    std::string error;
    ASSERT_TRUE(BuildSettings({},
                              {{"allow-insecure-http-origins", "yes"},
                               {"allow-origin", "https://desk.example"},
                               {"allow-origin", "http://desk.example"},
                               {"allow-origin", "http://localhost:8080"},
                               {"allow-origin", "http://10.0.0.7:8080"}},
                              settings, error))
        << error;
    ASSERT_TRUE(CheckOrigins(settings, error)) << error;
    EXPECT_EQ(OriginWarnings(settings),
              "Warning: allow-origin http://desk.example is plain http on the network: anyone on "
              "the way to that site can put script into its pages that reads every card placed.\n"
              "Warning: allow-origin http://10.0.0.7:8080 is plain http on the network: anyone on "
              "the way to that site can put script into its pages that reads every card placed.\n");
    std::string summary = DescribeSettings(settings);
    EXPECT_NE(summary.find("  allow-origin         https://desk.example\n"), std::string::npos);
    EXPECT_NE(summary.find("  allow-origin         http://desk.example  (plain http on the "
                           "network: insecure)\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("  allow-origin         http://localhost:8080\n"), std::string::npos);
    EXPECT_NE(summary.find("  allow-insecure-http-origins yes\n"), std::string::npos) << summary;

    ServeSettings secure;
    secure.allowedOrigins = {"https://desk.example", "http://127.0.0.1:5000"};
    EXPECT_EQ(OriginWarnings(secure), "");
    EXPECT_NE(DescribeSettings(secure).find("  allow-insecure-http-origins no\n"),
              std::string::npos);
}

TEST(ServeSettingsTest, CommandLine) {
    CommandLine command;
    std::string error;
    ASSERT_TRUE(
        ParseCommandLine({"--port", "8123", "--allow-origin", "https://a.example", "--allow-origin",
                          "https://b.example", "--settings", "x.conf", "--library-timeout", "3"},
                         command, error))
        << error;
    EXPECT_EQ(command.settingsFile, "x.conf");
    std::vector<SettingValue> expected = {{"port", "8123"},
                                          {"allow-origin", "https://a.example"},
                                          {"allow-origin", "https://b.example"},
                                          {"library-timeout", "3"}};
    EXPECT_EQ(command.settings, expected);
    ServeSettings settings;
    ASSERT_TRUE(BuildSettings({}, command.settings, settings, error)) << error;
    EXPECT_EQ(settings.port, 8123u);
    EXPECT_EQ(settings.libraryTimeout, 3u);
    EXPECT_EQ(settings.allowedOrigins,
              (std::vector<std::string>{"https://a.example", "https://b.example"}));
}

TEST(ServeSettingsTest, WrongArguments) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown argument \"--bogus\""},
        {{"port", "1"}, "unknown argument \"port\""},
        {{"--port"}, "--port needs a value"},
        {{"--port", ""}, "--port needs a value"},
        {{"--settings", "a", "--settings", "b"}, "--settings may be given once"},
        {{"--install", "--uninstall"}, "--install and --uninstall may not be given together"},
        {{"--install", "--port", "5"},
         "--install and --uninstall take no settings: the service started at logon reads "
         "Lumvex_Serve.settings beside the program"},
        {{"--service", "--logon"},
         "--install, --uninstall, --service, --logon, --write-settings and --remove-data "
         "exclude each other"},
        {{"--write-settings", "a", "--service"},
         "--install, --uninstall, --service, --logon, --write-settings and --remove-data "
         "exclude each other"},
        {{"--write-settings", ""}, "--write-settings takes one file"},
        {{"--write-settings", "a", "--settings", "b"},
         "--write-settings writes the file it names: --settings does not go with it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CommandLine command;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(c.args, command, error));
        EXPECT_EQ(error, c.error);
    }
}

// The installer passes its properties whether given or not, the origins as
// one space-separated list: an empty value is no setting, a list is several.
TEST(ServeSettingsTest, WriteSettingsTakesThePackagesProperties) {
    struct Case {
        std::vector<std::string> args;
        std::vector<SettingValue> settings;
    };
    const Case cases[] = {
        {{"--write-settings", "f", "--port", "", "--allow-origin", ""}, {}},
        {{"--write-settings", "f", "--port", "8123", "--allow-origin", "https://a.example"},
         {{"port", "8123"}, {"allow-origin", "https://a.example"}}},
        {{"--write-settings", "f", "--allow-origin", " https://a.example  http://localhost:8080 "},
         {{"allow-origin", "https://a.example"}, {"allow-origin", "http://localhost:8080"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        CommandLine command;
        std::string error;
        ASSERT_TRUE(ParseCommandLine(c.args, command, error)) << error;
        EXPECT_EQ(command.writeSettings, "f");
        EXPECT_EQ(command.settings, c.settings);
    }
}

TEST(ServeSettingsTest, WrongValues) {
    struct Case {
        SettingValue setting;
        const char* error;
    };
    const Case cases[] = {
        {{"port", "0"}, "port takes a whole number from 1 to 65535, not \"0\""},
        {{"port", "65536"}, "port takes a whole number from 1 to 65535, not \"65536\""},
        {{"port", "-1"}, "port takes a whole number from 1 to 65535, not \"-1\""},
        {{"port", "80x"}, "port takes a whole number from 1 to 65535, not \"80x\""},
        {{"port", "0080"}, "port takes a whole number from 1 to 65535, not \"0080\""},
        {{"wait-max", "31"}, "wait-max takes a whole number from 0 to 30, not \"31\""},
        {{"allow-origin", "*"},
         "allow-origin takes an origin as browsers send it, scheme://host[:port] with no path "
         "or trailing slash, not \"*\""},
        {{"allow-origin", "https://a.example/"},
         "allow-origin takes an origin as browsers send it, scheme://host[:port] with no path "
         "or trailing slash, not \"https://a.example/\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ServeSettings settings;
        std::string error;
        EXPECT_FALSE(BuildSettings({}, {c.setting}, settings, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(ServeSettingsTest, SettingsFileAndCommandLineWins) {
    std::vector<SettingValue> file;
    std::string error;
    ASSERT_TRUE(ParseSettingsText("\xEF\xBB\xBF# the front desk\r\n"
                                  "port = 8123\r\n"
                                  "\r\n"
                                  "  allow-origin=https://a.example  \r\n"
                                  "allow-origin = https://b.example\n"
                                  "queue-length = 2\n"
                                  "work-folder = C:\\读卡\n",
                                  file, error))
        << error;
    ServeSettings fromFile;
    ASSERT_TRUE(BuildSettings(file, {}, fromFile, error)) << error;
    EXPECT_EQ(fromFile.port, 8123u);
    EXPECT_EQ(fromFile.queueLength, 2u);
    EXPECT_EQ(fromFile.workFolder, "C:\\读卡");
    EXPECT_EQ(fromFile.allowedOrigins,
              (std::vector<std::string>{"https://a.example", "https://b.example"}));

    ServeSettings both;
    ASSERT_TRUE(
        BuildSettings(file, {{"port", "9000"}, {"allow-origin", "https://c.example"}}, both, error))
        << error;
    EXPECT_EQ(both.port, 9000u);
    EXPECT_EQ(both.queueLength, 2u);
    EXPECT_EQ(both.allowedOrigins, std::vector<std::string>{"https://c.example"});
}

TEST(ServeSettingsTest, SettingsFileErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"port = 1\nport 2\n", "line 2: not a setting (name = value)"},
        {"colour = red\n", "line 1: not a setting (name = value)"},
        {"= 5\n", "line 1: not a setting (name = value)"},
        {"settings = other.conf\n", "line 1: not a setting (name = value)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<SettingValue> file;
        std::string error;
        EXPECT_FALSE(ParseSettingsText(c.text, file, error));
        EXPECT_EQ(error, c.error);
    }
    std::vector<SettingValue> file;
    std::string error;
    ASSERT_TRUE(ParseSettingsText("port = 0\n", file, error));
    ServeSettings settings;
    EXPECT_FALSE(BuildSettings(file, {}, settings, error));
    EXPECT_EQ(error, "settings file: port takes a whole number from 1 to 65535, not \"0\"");
}

TEST(ServeSettingsTest, UsageAndSummaryNameEverySetting) {
    std::string usage = UsageText();
    ServeSettings settings;
    std::string summary = DescribeSettings(settings);
    for (const SettingInfo& info : kSettings) {
        SCOPED_TRACE(info.name);
        EXPECT_NE(usage.find(std::string("--") + info.name), std::string::npos);
        EXPECT_NE(summary.find(std::string("  ") + info.name), std::string::npos);
    }
    EXPECT_NE(usage.find("--port N\n      the port on 127.0.0.1 to listen on (default 47300)"),
              std::string::npos)
        << usage;
    EXPECT_NE(summary.find("(none: every browser page is refused)"), std::string::npos);
}

} // namespace
