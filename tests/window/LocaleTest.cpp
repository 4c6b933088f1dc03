// Each run is in the locale it asks for: a run meant for an English system
// must not silently be a Chinese one. scripts/wine-run starts the tests in
// LUMVEX_LOCALE (Chinese when unset) and, when LUMVEX_USER_LOCALE is set,
// gives the user that locale of their own, whose code page the program's
// window thread takes.

#include "tests/window/AppUnderTest.h"
#include "tests/window/InProcessProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

struct LocaleCase {
    const char* locale;
    unsigned codePage;
};

const LocaleCase kLocales[] = {{"zh_CN.UTF-8", 936}, {"en_US.UTF-8", 1252}};

// 0 for a locale the tests do not know.
unsigned CodePageOf(const char* locale) {
    for (const LocaleCase& row : kLocales) {
        if (strcmp(row.locale, locale) == 0)
            return row.codePage;
    }
    return 0;
}

const char* Setting(const char* name, const char* unset) {
    const char* value = getenv(name);
    return value && value[0] ? value : unset;
}

} // namespace

TEST(LocaleTest, TheProgramRunsInTheCodePagesOfTheLocalesAskedFor) {
    const char* system = Setting("LUMVEX_LOCALE", "zh_CN.UTF-8");
    const char* user = Setting("LUMVEX_USER_LOCALE", system);
    ASSERT_NE(0u, CodePageOf(system)) << "no code page known for " << system;
    ASSERT_NE(0u, CodePageOf(user)) << "no code page known for " << user;

    AppUnderTest app;
    ASSERT_TRUE(app.Start()) << "the main dialog did not appear";
    ASSERT_TRUE(app.WaitUntilShown()) << "the main dialog was never shown";
    InProcessProbe probe(WindowsPath(LUMVEX_PROBE_HOOK_DLL), app.Folder());
    ProbeReport report = probe.Read(app.Dialog());
    ASSERT_TRUE(report.read) << "the hook did not run in the program";
    EXPECT_EQ(CodePageOf(system), report.ansiCodePage) << "system locale " << system;
    EXPECT_EQ(CodePageOf(user), report.threadCodePage) << "user locale " << user;
}
