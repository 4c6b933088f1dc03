#include "toolkit/CWinApp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const wchar_t* path;
    const wchar_t* name;
};

// The application's name captions the message boxes; renaming the
// executable renames it.
TEST(AppNameFromPath, IsTheFileNameWithoutFolderAndExtension) {
    const NameCase cases[] = {
        {L"C:\\Program Files\\Lumvex\\Lumvex_Demo.exe", L"Lumvex_Demo"},
        {L"C:\\Lumvex\\Renamed.exe", L"Renamed"},
        {L"C:\\dotted.folder\\plain", L"plain"},
        {L"Z:/tmp/run/tool.v2.exe", L"tool.v2"},
        {L"C:drive-relative.exe", L"drive-relative"},
        {L"\\\\server\\share\\读卡程序.exe", L"读卡程序"},
        {L"bare.exe", L"bare"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(std::wstring(c.name), AppNameFromPath(c.path).c_str());
    }
}

struct ArgumentsCase {
    const wchar_t* commandLine;
    const wchar_t* arguments;
};

// A restarted instance gets these back, so the program name must not be
// among them and no argument may be lost.
TEST(CommandLineArguments, SkipsOnlyTheProgramName) {
    const ArgumentsCase cases[] = {
        {L"app.exe", L""},
        {L"app.exe /a b", L"/a b"},
        {L"app.exe \t  -x", L"-x"},
        {L"\"C:\\Program Files\\app.exe\" /a \"b c\"", L"/a \"b c\""},
        {L"\"C:\\Program Files\\app.exe\"", L""},
        {L"\"C:\\x y\\app.exe\"/z", L"/z"},
        {L"C:\\dir\\app.exe\t/t", L"/t"},
        {L"", L""},
    };
    for (const ArgumentsCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "command line " << testing::PrintToString(std::wstring(c.commandLine)));
        EXPECT_EQ(std::wstring(c.arguments), std::wstring(CommandLineArguments(c.commandLine)));
    }
}

struct RestartCase {
    const wchar_t* commandLine;
    const wchar_t* registered;
};

// A restarted instance is started with what was registered; registering its
// arguments again must give the same, or every restart would lengthen them
// until registration fails.
TEST(RestartArguments, AreTheOriginalArgumentsAndTheMarkerOnce) {
    const RestartCase cases[] = {
        {L"app.exe", L"/RestartByRestartManager"},
        {L"app.exe /a \"b c\"", L"/a \"b c\" /RestartByRestartManager"},
        {L"\"C:\\x y\\app.exe\" /RestartByRestartManager", L"/RestartByRestartManager"},
        {L"app.exe /a /RestartByRestartManager", L"/a /RestartByRestartManager"},
        {L"app.exe /a\t/RestartByRestartManager", L"/a\t/RestartByRestartManager"},
        // Not the marker: part of another argument.
        {L"app.exe /a/RestartByRestartManager",
         L"/a/RestartByRestartManager /RestartByRestartManager"},
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "command line " << testing::PrintToString(std::wstring(c.commandLine)));
        EXPECT_EQ(std::wstring(c.registered), RestartArguments(c.commandLine).c_str());
    }
}

TEST(RestartArguments, StayTheSameOverRepeatedRestarts) {
    const std::wstring first = RestartArguments(L"\"C:\\app.exe\" /a \"b c\"").c_str();
    std::wstring commandLine = L"\"C:\\app.exe\" " + first;
    for (int restart = 1; restart <= 5; restart++) {
        SCOPED_TRACE(testing::Message() << "restart " << restart);
        std::wstring registered = RestartArguments(commandLine.c_str()).c_str();
        EXPECT_EQ(first, registered);
        commandLine = L"\"C:\\app.exe\" " + registered;
    }
}

} // namespace
