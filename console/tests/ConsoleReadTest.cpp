// Lumvex_Read.exe run for real under Wine beside the simulated library: its
// standard output parsed by a strict JSON parser and compared with what the
// window tests expect the dialog to show for the same card.

#include "console/GbkUtf8.h"
#include "console/tests/ReaderRun.h"
#include "tests/common/ExpectedCards.h"
#include "tests/common/StoredZip.h"
#include "tests/common/TempFolder.h"
#include "tests/common/TestText.h"

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>

// Ordered: the fields and getters come in call order.
using json = nlohmann::ordered_json;

namespace {

// The JSON names integrators rely on, written out here rather than taken
// from the program's table: renaming one breaks its readers.
const std::map<ReaderEntry, const char*> kFieldOf = {
    {ReaderEntry::GetCardType, "card_type"},
    {ReaderEntry::GetBmpPath, "photo_path"},
    {ReaderEntry::GetName, "name"},
    {ReaderEntry::GetSex, "sex_code"},
    {ReaderEntry::GetFolk, "nation_code"},
    {ReaderEntry::GetSexGB, "sex"},
    {ReaderEntry::GetFolkGB, "nation"},
    {ReaderEntry::GetBirth, "birth_date"},
    {ReaderEntry::GetAddr, "address"},
    {ReaderEntry::GetIDNum, "id_number"},
    {ReaderEntry::GetDep, "issuing_authority"},
    {ReaderEntry::GetBegin, "valid_from"},
    {ReaderEntry::GetEnd, "valid_until"},
    {ReaderEntry::GetNewAddr, "new_address"},
    {ReaderEntry::FID_GetEnName, "english_name"},
    {ReaderEntry::FID_GetChName, "name"},
    {ReaderEntry::FID_GetNationality, "nation_code"},
    {ReaderEntry::FID_GetChNationality, "nation"},
    {ReaderEntry::FID_GetSex, "sex_code"},
    {ReaderEntry::FID_GetSexGB, "sex"},
    {ReaderEntry::FID_GetBirth, "birth_date"},
    {ReaderEntry::FID_GetIDNum, "id_number"},
    {ReaderEntry::FID_GetDep, "issuing_authority"},
    {ReaderEntry::FID_GetBegin, "valid_from"},
    {ReaderEntry::FID_GetEnd, "valid_until"},
    {ReaderEntry::FID_GetVersion, "card_version"},
    {ReaderEntry::FID_GetAuthDep, "authority_code"},
    {ReaderEntry::FID_GetOldVerRele, "related_item"},
    {ReaderEntry::FID_GetIDNumOld, "old_id_number"},
    {ReaderEntry::GID_GetName, "name"},
    {ReaderEntry::GID_GetSex, "sex_code"},
    {ReaderEntry::GID_GetSexGB, "sex"},
    {ReaderEntry::GID_GetBirth, "birth_date"},
    {ReaderEntry::GID_GetAddr, "address"},
    {ReaderEntry::GID_GetIDNum, "id_number"},
    {ReaderEntry::GID_GetDep, "issuing_authority"},
    {ReaderEntry::GID_GetBegin, "valid_from"},
    {ReaderEntry::GID_GetEnd, "valid_until"},
    {ReaderEntry::GID_GetPassPortId, "pass_number"},
    {ReaderEntry::GID_SignCount, "issue_count"},
};

struct KindRow {
    const char* card;
    const char* kind;
    int code;
};
const KindRow kKinds[] = {
    {"resident", "resident_id", 62171},
    {"fingerprint", "resident_id_fingerprint", 62172},
    {"foreign", "foreign_permanent_resident", 62173},
    {"permit", "hmt_residence_permit", 62174},
};

const KindRow& KindOf(const char* card) {
    for (const KindRow& row : kKinds) {
        if (strcmp(row.card, card) == 0)
            return row;
    }
    return kKinds[0];
}

// The typed values each sample card gives a form, written out from the
// simulator's cards (sim/SampleCards.cpp) rather than computed.
json ExpectedCardValues(const char* card) {
    json values = {{"kind", KindOf(card).kind}};
    if (strcmp(card, "resident") == 0) {
        values.update({{"name", Utf8("李明轩")},
                       {"english_name", nullptr},
                       {"sex", "male"},
                       {"sex_code", "1"},
                       {"ethnic_group", Utf8("汉")},
                       {"ethnic_group_code", "01"},
                       {"nationality", nullptr},
                       {"birth_date", "1987-04-22"},
                       {"address", Utf8("北京市海淀区学院路37号院5号楼2单元301室")},
                       {"id_number", "110108198704220318"},
                       {"issuing_authority", Utf8("北京市公安局海淀分局")},
                       {"valid_from", "2015-06-10"},
                       {"valid_until", "2035-06-10"},
                       {"long_term", false},
                       {"pass_number", nullptr},
                       {"issue_count", nullptr}});
    } else if (strcmp(card, "fingerprint") == 0) {
        values.update({{"name", Utf8("王秀兰")},
                       {"english_name", nullptr},
                       {"sex", "female"},
                       {"sex_code", "2"},
                       {"ethnic_group", Utf8("壮")},
                       {"ethnic_group_code", "08"},
                       {"nationality", nullptr},
                       {"birth_date", "1958-09-12"},
                       {"address", Utf8("广西壮族自治区南宁市青秀区民族大道100号")},
                       {"id_number", "450103195809120025"},
                       {"issuing_authority", Utf8("南宁市公安局青秀分局")},
                       {"valid_from", "2016-03-01"},
                       {"valid_until", nullptr},
                       {"long_term", true},
                       {"pass_number", nullptr},
                       {"issue_count", nullptr}});
    } else if (strcmp(card, "foreign") == 0) {
        values.update({{"name", Utf8("郝诺拉")},
                       {"english_name", "HARTLEY NORA ELIZABETH"},
                       {"sex", "female"},
                       {"sex_code", "2"},
                       {"ethnic_group", nullptr},
                       {"ethnic_group_code", nullptr},
                       {"nationality", "CAN"},
                       {"birth_date", "1985-03-14"},
                       {"address", nullptr},
                       {"id_number", "931124198503140024"},
                       {"issuing_authority", Utf8("中华人民共和国国家移民管理局")},
                       {"valid_from", "2023-06-01"},
                       {"valid_until", "2033-05-31"},
                       {"long_term", false},
                       {"pass_number", nullptr},
                       {"issue_count", nullptr}});
    } else {
        values.update({{"name", Utf8("陈嘉欣")},
                       {"english_name", nullptr},
                       {"sex", "female"},
                       {"sex_code", "2"},
                       {"ethnic_group", nullptr},
                       {"ethnic_group_code", nullptr},
                       {"nationality", nullptr},
                       {"birth_date", "1992-06-07"},
                       {"address", Utf8("广东省深圳市福田区福华三路168号")},
                       {"id_number", "810000199206070349"},
                       {"issuing_authority", Utf8("深圳市公安局")},
                       {"valid_from", "2024-09-15"},
                       {"valid_until", "2029-09-15"},
                       {"long_term", false},
                       {"pass_number", "H60318472"},
                       {"issue_count", 1}});
    }
    return values;
}

// Base64 decoded by the system's own decoder, not ours.
std::vector<unsigned char> FromBase64(const std::string& text) {
    if (text.empty())
        return {};
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              nullptr, &size, nullptr, nullptr)) {
        ADD_FAILURE() << "not base64: " << text.substr(0, 80);
        return {};
    }
    std::vector<unsigned char> bytes(size);
    CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                         bytes.data(), &size, nullptr, nullptr);
    bytes.resize(size);
    return bytes;
}

// The whole output is UTF-8 by the system's strict decoder too.
bool IsStrictUtf8(const std::string& bytes) {
    return bytes.empty() || !WideFrom(CP_UTF8, bytes, MB_ERR_INVALID_CHARS).empty();
}

std::vector<std::string> FieldNames(const json& fields) {
    std::vector<std::string> names;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        names.push_back(it.key());
    return names;
}

// The fields a kind carries, in call order: the two every kind reads, then
// those of the window tests' dump.
std::vector<std::string> ExpectedFieldNames(const ExpectedCard& card) {
    std::vector<std::string> names = {"card_type", "photo_path"};
    for (const DumpLine& line : card.dump)
        names.push_back(kFieldOf.at(line.entry));
    return names;
}

std::string Text(const json& object, const char* key) {
    return object.contains(key) ? object[key].get<std::string>() : std::string();
}

json Command(const char* name, int status) {
    return {{"command", name}, {"status", status}};
}

// The names in the run's folder besides the program and its library.
std::set<std::string> OtherNames(const ReaderRun& run) {
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((run.Folder() + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != ".." && name != "Lumvex_Read.exe" && name != "Lumvex.dll")
            names.insert(name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
}

// A file in the run's folder with `text` in it; `share` as CreateFile takes it.
// Returns the open handle, or INVALID_HANDLE_VALUE after a failure.
HANDLE Plant(const ReaderRun& run, const char* name, const char* text, DWORD share) {
    HANDLE file = CreateFileA(run.PathInFolder(name).c_str(), GENERIC_WRITE, share, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << name << ": error " << GetLastError();
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    return file;
}

void PlantClosed(const ReaderRun& run, const char* name, const char* text) {
    HANDLE file = Plant(run, name, text, 0);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

std::vector<unsigned char> Bytes(const char* text) {
    return std::vector<unsigned char>(text, text + strlen(text));
}

class CardKindJsonTest : public ::testing::TestWithParam<ExpectedCard> {};

TEST_P(CardKindJsonTest, FieldsAreThoseTheDialogShows) {
    const ExpectedCard& card = GetParam();
    const KindRow& kind = KindOf(card.name);
    ReaderRun run;
    run.SetSim(card.name, "none");
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.ExitCode(), 0u) << run.Err();
    ASSERT_FALSE(run.Out().empty());
    EXPECT_EQ(run.Out()[0], '{') << "no byte order mark or anything else before the object";
    json out = run.Json();

    EXPECT_EQ(out["outcome"], "card_read");
    EXPECT_EQ(out["exit_code"], 0);
    EXPECT_EQ(out["kind"], kind.kind);
    EXPECT_EQ(out["kind_code"], kind.code);
    EXPECT_EQ(out["commands"], json::array({Command("Open", 62171), Command("PreRead", 1),
                                            Command("Read", kind.code), Command("Close", 1)}));

    const json& fields = out["fields"];
    EXPECT_EQ(FieldNames(fields), ExpectedFieldNames(card));
    EXPECT_EQ(Text(fields, "card_type"), Utf8(card.cardType));
    EXPECT_EQ(Text(fields, "photo_path"), run.Folder() + "\\zp.bmp");
    for (const DumpLine& line : card.dump) {
        SCOPED_TRACE(EntryInfo(line.entry).name);
        EXPECT_EQ(Text(fields, kFieldOf.at(line.entry)), Utf8(line.text));
    }

    // The dialog's eight fields (IDC_NAME .. IDC_VALIDITY), the card info and the dump.
    const json& texts = out["texts"];
    EXPECT_EQ(Text(fields, "name"), Utf8(card.fields[0]));
    EXPECT_EQ(Text(fields, "sex"), Utf8(card.fields[1]));
    EXPECT_EQ(Text(fields, "nation"), Utf8(card.fields[2]));
    EXPECT_EQ(Text(texts, "birth"), Utf8(card.fields[3]));
    EXPECT_EQ(Text(fields, "address"), Utf8(card.fields[4]));
    EXPECT_EQ(Text(fields, "id_number"), Utf8(card.fields[5]));
    EXPECT_EQ(Text(fields, "issuing_authority"), Utf8(card.fields[6]));
    EXPECT_EQ(Text(texts, "validity"), Utf8(card.fields[7]));
    EXPECT_EQ(Text(texts, "card_info"), Utf8(card.cardInfo));
    EXPECT_EQ(Text(texts, "dump"), Utf8(ExpectedDump(card, run.Folder()).c_str()));

    // Every getter's status in call order, as the dump shows them.
    json getters = json::array();
    getters.push_back({{"entry", "GetCardType"}, {"field", "card_type"}, {"status", 1}});
    getters.push_back({{"entry", "GetBmpPath"}, {"field", "photo_path"}, {"status", 1}});
    for (const DumpLine& line : card.dump) {
        getters.push_back({{"entry", EntryInfo(line.entry).name},
                           {"field", kFieldOf.at(line.entry)},
                           {"status", line.text[0] ? 1 : 0}});
    }
    EXPECT_EQ(out["getters"], getters);
    EXPECT_EQ(out["invalid_gbk"], json::object());

    EXPECT_EQ(out["schema_version"], 1);
    EXPECT_EQ(out.begin().key(), "schema_version");
    EXPECT_EQ(out["card"], ExpectedCardValues(card.name));

    const json& photo = out["photo"];
    std::vector<unsigned char> expected = SimulatorPhoto(card.name, PhotoForm::Normal);
    EXPECT_EQ(photo["status"], "included");
    EXPECT_EQ(photo["media_type"], "image/bmp");
    EXPECT_EQ(photo["size"], expected.size());
    EXPECT_EQ(FromBase64(Text(photo, "base64")), expected);
    EXPECT_FALSE(run.Exists("zp.bmp")) << "the photo stays after the read";
}

INSTANTIATE_TEST_SUITE_P(Sim, CardKindJsonTest, ::testing::ValuesIn(kExpectedCards),
                         [](const auto& info) { return std::string(info.param.name); });

// A stale photo is planted before each run: whatever the outcome, the run
// deletes it, and no card data comes out.
TEST(ConsoleOutcomeTest, EachFailureHasItsExitCodeAndOutcome) {
    struct Case {
        const char* label;
        Library library;
        const char* fault;
        DWORD exitCode;
        const char* outcome;
        json commands;       // null when no command was sent
        json missingEntries; // null when the outcome names none
    } cases[] = {
        {"no device", Library::Simulated, "nodevice", 3, "no_device",
         json::array({Command("Open", -1)}), nullptr},
        {"no card", Library::Simulated, "nocard", 4, "no_card",
         json::array({Command("Open", 62171), Command("PreRead", 1), Command("Read", 0)}), nullptr},
        {"no library", Library::None, "none", 5, "library_not_found", nullptr, nullptr},
        {"library lacks GetSAMIDToStr", Library::LacksSamId, "none", 6, "entry_points_missing",
         nullptr, json::array({"GetSAMIDToStr"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ReaderRun run(c.library);
        HANDLE planted = CreateFileA(run.PathInFolder("zp.bmp").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(planted, INVALID_HANDLE_VALUE);
        CloseHandle(planted);
        run.SetSim("resident", c.fault);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.ExitCode(), c.exitCode) << run.Err();
        json out = run.Json();
        EXPECT_EQ(out.begin().key(), "schema_version");
        EXPECT_EQ(out["schema_version"], 1);
        EXPECT_EQ(out["outcome"], c.outcome);
        EXPECT_EQ(out["exit_code"], c.exitCode);
        EXPECT_EQ(out.contains("commands") ? out["commands"] : json(), c.commands);
        EXPECT_EQ(out.contains("missing_entry_points") ? out["missing_entry_points"] : json(),
                  c.missingEntries);
        for (const char* key : {"kind", "fields", "card", "texts", "getters", "photo"})
            EXPECT_FALSE(out.contains(key)) << key;
        EXPECT_FALSE(run.Exists("zp.bmp")) << "the photo from before the run is still there";
    }
}

// A library that did not load: one exit code and outcome for every cause,
// told apart by load_failure, with the file tried and the Windows error code.
// The program's folder holds no library, the wrong one or one without the DLL
// it imports.
TEST(ConsoleOutcomeTest, ALibraryThatDidNotLoadIsToldWhy) {
    const struct {
        const char* label;
        const char* library; // copied beside the program as Lumvex.dll; null: none
        const char* cause;
        int error;
    } cases[] = {
        {"32-bit library", LUMVEX_SIM_32BIT_DLL, "not_64_bit", 193},
        {"the DLL it imports missing", LUMVEX_SIM_WITH_HELPER_DLL, "dependency_missing", 126},
        {"no library", nullptr, "absent", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ReaderRun run(Library::None);
        const std::string library = run.PathInFolder("Lumvex.dll");
        if (c.library) {
            ASSERT_TRUE(CopyFileA(WindowsPath(c.library).c_str(), library.c_str(), TRUE))
                << "cannot copy " << c.library << ": error " << GetLastError();
        }
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.ExitCode(), 5u) << run.Err();
        json out = run.Json();
        EXPECT_EQ(out["outcome"], "library_not_found");
        EXPECT_EQ(out["exit_code"], 5);
        const json expected = {{"cause", c.cause},
                               {"path", Utf8FromWide(WideFrom(CP_ACP, library))},
                               {"error", c.error}};
        EXPECT_EQ(out["load_failure"], expected);
        EXPECT_FALSE(out.contains("commands"));
    }
}

const char* const kHostileFaults[] = {"nonul",       "badbytes",  "limits",    "emptyphoto",
                                      "cutphoto",    "textphoto", "widephoto", "hugephoto",
                                      "folderphoto", "nophoto"};

// Whatever the library does, every card kind gives a whole JSON object of
// strict UTF-8, the kind's fields all there, and no photo file left.
TEST(ConsoleHostileTest, EveryFaultGivesStrictJson) {
    for (const char* fault : kHostileFaults) {
        for (const ExpectedCard& card : kExpectedCards) {
            SCOPED_TRACE(std::string(fault) + " " + card.name);
            ReaderRun run;
            run.SetSim(card.name, fault);
            ASSERT_TRUE(run.Run());
            // A folder named zp.bmp cannot be deleted: it stays, and says so.
            DWORD exitCode = strcmp(fault, "folderphoto") == 0 ? 7 : 0;
            EXPECT_EQ(run.ExitCode(), exitCode) << run.Err();
            EXPECT_TRUE(IsStrictUtf8(run.Out()));
            json out = run.Json();
            EXPECT_EQ(out["outcome"], "card_read");
            EXPECT_EQ(out["exit_code"], exitCode);
            EXPECT_EQ(FieldNames(out["fields"]), ExpectedFieldNames(card));
            EXPECT_EQ(out["getters"].size(), card.dump.size() + 2);
            EXPECT_EQ(FieldNames(out["card"]), FieldNames(ExpectedCardValues(card.name)));
            // Texts that are no date and no code give no typed value.
            if (strcmp(fault, "nonul") == 0 || strcmp(fault, "badbytes") == 0) {
                for (const char* key : {"sex", "birth_date", "valid_from", "valid_until",
                                        "nationality", "issue_count"})
                    EXPECT_TRUE(out["card"][key].is_null()) << key;
                EXPECT_EQ(out["card"]["long_term"], false);
            }
            EXPECT_TRUE(out["photo"].contains("status"));
            DWORD left = GetFileAttributesA(run.PathInFolder("zp.bmp").c_str());
            EXPECT_TRUE(left == INVALID_FILE_ATTRIBUTES || (left & FILE_ATTRIBUTE_DIRECTORY))
                << "a photo file is left";
        }
    }
}

// Bytes that begin no GBK character each become U+FFFD; the text's bytes
// are kept in hex under invalid_gbk. 0x80 is the euro sign in code page 936;
// the control bytes are characters, escaped by the JSON.
TEST(ConsoleHostileTest, BadBytesBecomeReplacementCharactersAndHex) {
    ReaderRun run;
    run.SetSim("permit", "badbytes");
    ASSERT_TRUE(run.Run(L"--no-photo"));
    json out = run.Json();
    const std::u8string expected = u8"\u20AC\uFFFD\u0001\u0008\u001B\u007F\uFFFD \uFFFD";
    const json& fields = out["fields"];
    const json& invalid = out["invalid_gbk"];
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        SCOPED_TRACE(it.key());
        EXPECT_EQ(it.value().get<std::string>(), std::string(expected.begin(), expected.end()));
        EXPECT_EQ(Text(invalid, ("fields." + it.key()).c_str()), "80ff01081b7fb020b0");
    }
    for (const char* text : {"texts.birth", "texts.validity", "texts.card_info", "texts.dump"})
        EXPECT_TRUE(invalid.contains(text)) << text;
    EXPECT_NE(run.Out().find("\\u0001\\b\\u001b"), std::string::npos)
        << "control bytes are not escaped";
}

// A text the library left without its NUL is cut inside its slot at the last
// whole character: 填 (CC EE) as many times as fits before the NUL.
TEST(ConsoleHostileTest, TextsWithoutNulAreCutInsideTheirSlots) {
    ReaderRun run;
    run.SetSim("foreign", "nonul");
    ASSERT_TRUE(run.Run(L"--no-photo"));
    json out = run.Json();
    const std::string fill = Utf8("填");
    auto Repeat = [&](size_t times) {
        std::string text;
        for (size_t i = 0; i < times; i++)
            text += fill;
        return text;
    };
    EXPECT_EQ(Text(out["fields"], "name"), Repeat(124));           // 250 bytes
    EXPECT_EQ(Text(out["fields"], "card_version"), Repeat(15));    // 32 bytes
    EXPECT_EQ(Text(out["fields"], "authority_code"), Repeat(127)); // 256 bytes
    EXPECT_EQ(out["invalid_gbk"], json::object());
}

TEST(ConsoleHostileTest, StatusesAtTheirLimitsAreKept) {
    ReaderRun run;
    run.SetSim("permit", "limits");
    ASSERT_TRUE(run.Run(L"--no-photo"));
    json out = run.Json();
    const int cycle[] = {INT_MIN, INT_MAX, -1, 0};
    const json& getters = out["getters"];
    ASSERT_EQ(getters.size(), 13u);
    for (size_t i = 0; i < getters.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(getters[i]["status"], cycle[i % 4]);
    }
    EXPECT_NE(Text(out["texts"], "dump").find("return=-2147483648"), std::string::npos);
}

// The photo is zp.bmp's bytes when the dialog's photo parser takes them;
// otherwise it is refused, with a word that says why, and no bytes.
TEST(ConsolePhotoTest, PhotoHandedOverOnlyWhenTheDialogWouldShowIt) {
    struct Case {
        const char* fault;
        PhotoForm form;
        const char* reason; // null: included
    } cases[] = {
        {"none", PhotoForm::Normal, nullptr},
        {"widephoto", PhotoForm::Wide, nullptr},
        {"emptyphoto", PhotoForm::Empty, "empty"},
        {"cutphoto", PhotoForm::Cut, "unusable_bitmap"},
        {"textphoto", PhotoForm::Text, "not_bitmap"},
        {"hugephoto", PhotoForm::Huge, "unusable_bitmap"},
        {"pngphoto", PhotoForm::Png, "not_bitmap"},
        {"gifphoto", PhotoForm::Gif, "not_bitmap"},
        {"tiffphoto", PhotoForm::Tiff, "not_bitmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ReaderRun run;
        run.SetSim("foreign", c.fault);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.ExitCode(), 0u) << run.Err();
        json photo = run.Json()["photo"];
        std::vector<unsigned char> expected = SimulatorPhoto("foreign", c.form);
        EXPECT_EQ(photo["size"], expected.size());
        if (c.reason) {
            EXPECT_EQ(photo["status"], "refused");
            EXPECT_EQ(photo["reason"], c.reason);
            EXPECT_FALSE(photo.contains("base64"));
            EXPECT_FALSE(photo.contains("media_type"));
        } else {
            EXPECT_EQ(photo["status"], "included");
            EXPECT_EQ(photo["media_type"], "image/bmp");
            EXPECT_EQ(FromBase64(Text(photo, "base64")), expected);
        }
        EXPECT_FALSE(run.Exists("zp.bmp"));
    }
}

// A refused photo is written nowhere: --photo leaves no file, and the exit
// code says so as for any photo not written.
TEST(ConsolePhotoTest, RefusedPhotoIsNoFile) {
    ReaderRun run;
    PlantClosed(run, "out.bmp", "BM an earlier holder's photo");
    run.SetSim("permit", "pngphoto");
    ASSERT_TRUE(run.Run(L"--photo out.bmp"));
    EXPECT_EQ(run.ExitCode(), 1u) << run.Err();
    json out = run.Json();
    EXPECT_EQ(out["exit_code"], 1);
    EXPECT_EQ(out["photo"]["status"], "refused");
    EXPECT_EQ(out["photo"]["reason"], "not_bitmap");
    EXPECT_EQ(OtherNames(run), std::set<std::string>());
}

// A folder in the photo's place is no photo, and cannot be deleted: it is
// named under photo_left and on standard error, and the exit code says it.
TEST(ConsolePhotoTest, NoPhotoOrAFolderInItsPlaceIsSaid) {
    struct Case {
        const char* fault;
        const char* status;
        DWORD exitCode;
        bool left;
    } cases[] = {{"nophoto", "missing", 0, false}, {"folderphoto", "unreadable", 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ReaderRun run;
        run.SetSim("resident", c.fault);
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.ExitCode(), c.exitCode);
        json out = run.Json();
        json photo = out["photo"];
        EXPECT_EQ(photo["status"], c.status);
        EXPECT_FALSE(photo.contains("base64"));
        EXPECT_EQ(out.contains("photo_left"), c.left);
        EXPECT_EQ(run.Err().find("zp.bmp could not be deleted") != std::string::npos, c.left)
            << run.Err();
        if (c.left) {
            EXPECT_EQ(out["photo_left"]["path"], run.Folder() + "\\zp.bmp");
            EXPECT_EQ(out["photo_left"]["error"], ERROR_ACCESS_DENIED);
        }
    }
}

// Every string value in `value`, at any depth.
void CollectStrings(const json& value, std::vector<std::string>& out) {
    if (value.is_string())
        out.push_back(value.get<std::string>());
    for (const json& member : value) {
        if (member.is_structured() || member.is_string())
            CollectStrings(member, out);
    }
}

// --no-paths: every local path the JSON carries is cut to its file name, and
// no text holds the run's folder; without it, the full path as always.
TEST(ConsolePathTest, NoPathsLeavesTheFileNameAlone) {
    const struct {
        const char* label;
        Library library;
        const char* fault;
        const wchar_t* args;
        bool photoInFolder; // --photo with the full path of out.bmp in the run's folder
        const char* where;  // a JSON pointer to the path
        const char* name;   // the file name it is cut to
    } cases[] = {
        {"the library's photo path", Library::Simulated, "none", L"", false, "/fields/photo_path",
         "zp.bmp"},
        {"a photo that stays", Library::Simulated, "folderphoto", L"", false, "/photo_left/path",
         "zp.bmp"},
        {"the --photo file", Library::Simulated, "none", L"", true, "/photo/path", "out.bmp"},
        {"no library", Library::None, "none", L"", false, "/load_failure/path", "Lumvex.dll"},
        {"no library, checked", Library::None, "none", L"--check-library", false,
         "/load_failure/path", "Lumvex.dll"},
    };
    for (const auto& c : cases) {
        for (bool noPaths : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (noPaths ? " with --no-paths" : " without"));
            ReaderRun run(c.library);
            run.SetSim("resident", c.fault);
            std::wstring args = c.args;
            if (c.photoInFolder)
                args += L"--photo \"" + WideFrom(CP_ACP, run.PathInFolder("out.bmp")) + L"\"";
            if (noPaths)
                args += L" --no-paths";
            ASSERT_TRUE(run.Run(args));
            json out = run.Json();
            const std::string full = run.PathInFolder(c.name);
            EXPECT_EQ(out.value(json::json_pointer(c.where), json()), noPaths ? c.name : full);
            std::vector<std::string> strings;
            CollectStrings(out, strings);
            size_t holdingFolder = 0;
            for (const std::string& text : strings)
                holdingFolder += text.find(run.Folder()) != std::string::npos;
            if (noPaths)
                EXPECT_EQ(holdingFolder, 0u) << out.dump(2);
            else
                EXPECT_GT(holdingFolder, 0u);
            if (out.contains("texts")) {
                std::string line = "GetBmpPath return=1,pbuf=" + (noPaths ? c.name : full) + "\r\n";
                EXPECT_NE(Text(out["texts"], "dump").find(line), std::string::npos)
                    << Text(out["texts"], "dump");
            }
        }
    }
}

// The first member of every object the program writes is its schema_version.
TEST(ConsoleSchemaTest, EveryAnswerStartsWithItsSchemaVersion) {
    const struct {
        const char* label;
        Library library;
        const char* fault;
        const wchar_t* args;
        const char* outcome;
    } cases[] = {
        {"card read", Library::Simulated, "none", L"", "card_read"},
        {"no card", Library::Simulated, "nocard", L"", "no_card"},
        {"no library", Library::None, "none", L"", "library_not_found"},
        {"library bound", Library::Simulated, "none", L"--check-library", "library_bound"},
        {"library lacking entry points", Library::LacksSamId, "none", L"--check-library",
         "entry_points_missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ReaderRun run(c.library);
        run.SetSim("resident", c.fault);
        ASSERT_TRUE(run.Run(c.args));
        json out = run.Json();
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.begin().key(), "schema_version");
        EXPECT_EQ(out["schema_version"], 1);
        EXPECT_EQ(out["outcome"], c.outcome);
    }
}

TEST(ConsolePhotoTest, PhotoOptions) {
    struct Case {
        const char* label;
        std::wstring args;
        DWORD exitCode;
        json photo;            // the JSON's photo member, bar its size
        const char* photoFile; // where the photo's bytes must be; null for nowhere
    } cases[] = {
        {"to a file",
         L"--photo out.bmp",
         0,
         {{"status", "written"}, {"media_type", "image/bmp"}, {"path", "out.bmp"}},
         "out.bmp"},
        {"into a folder that does not exist",
         L"--photo nofolder\\out.bmp",
         1,
         {{"status", "not_written"},
          {"path", "nofolder\\out.bmp"},
          {"error", ERROR_PATH_NOT_FOUND}},
         nullptr},
        {"left out", L"--no-photo", 0, {{"status", "omitted"}}, nullptr},
    };
    std::vector<unsigned char> expected = SimulatorPhoto("permit", PhotoForm::Normal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ReaderRun run;
        run.SetSim("permit", "none");
        ASSERT_TRUE(run.Run(c.args));
        EXPECT_EQ(run.ExitCode(), c.exitCode) << run.Err();
        json out = run.Json();
        EXPECT_EQ(out["outcome"], "card_read");
        json photo = out["photo"];
        if (c.photo["status"] != "omitted") {
            EXPECT_EQ(photo["size"], expected.size());
        }
        photo.erase("size");
        EXPECT_EQ(photo, c.photo);
        if (c.photoFile) {
            EXPECT_EQ(FileBytes(run.PathInFolder(c.photoFile)), expected);
        }
        EXPECT_FALSE(run.Exists("zp.bmp"));
    }
}

// A file name of Chinese characters, under any code page: the program takes
// its arguments as UTF-16.
TEST(ConsolePhotoTest, PhotoFileNameMayHoldAnyCharacter) {
    ReaderRun run;
    run.SetSim("permit", "none");
    ASSERT_TRUE(run.Run(L"--photo \"\x7167\x7247 1.bmp\""));
    EXPECT_EQ(run.ExitCode(), 0u) << run.Err();
    EXPECT_EQ(run.Json()["photo"]["path"], Utf8("照片 1.bmp"));
    std::wstring path =
        std::wstring(run.Folder().begin(), run.Folder().end()) + L"\\\x7167\x7247 1.bmp";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "no file of that name";
    std::vector<unsigned char> bytes(1 << 20);
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    EXPECT_EQ(bytes, SimulatorPhoto("permit", PhotoForm::Normal));
    DeleteFileW(path.c_str());
}

// A photo from before the read that cannot be deleted never passes for this
// read's; one that can is gone before the library is asked.
TEST(ConsolePhotoTest, StalePhotoNeverPassesForThisReads) {
    {
        SCOPED_TRACE("deletable, the library writes none");
        ReaderRun run;
        ASSERT_TRUE(CopyFileA(WindowsPath(LUMVEX_SIM_DLL).c_str(),
                              run.PathInFolder("zp.bmp").c_str(), FALSE));
        run.SetSim("resident", "nophoto");
        ASSERT_TRUE(run.Run());
        EXPECT_EQ(run.Json()["photo"], json({{"status", "missing"}}));
    }
    {
        SCOPED_TRACE("held open without leave to delete it");
        ReaderRun run;
        HANDLE held = CreateFileA(run.PathInFolder("zp.bmp").c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(held, "BM old photo", 12, &written, nullptr);
        run.SetSim("resident", "none");
        bool ran = run.Run();
        CloseHandle(held);
        ASSERT_TRUE(ran);
        // It also stays after the read: said, and counted in the exit code.
        EXPECT_EQ(run.ExitCode(), 7u);
        json out = run.Json();
        EXPECT_EQ(out["exit_code"], 7);
        EXPECT_EQ(out["photo"], json({{"status", "stale"}}));
        EXPECT_EQ(out["photo_left"],
                  json({{"path", run.Folder() + "\\zp.bmp"}, {"error", ERROR_SHARING_VIOLATION}}));
        EXPECT_NE(run.Err().find("Lumvex_Read: zp.bmp could not be deleted (error 32)"),
                  std::string::npos)
            << run.Err();
    }
}

// An earlier read's file under the --photo name never outlives this read:
// afterwards the name holds this read's photo or nothing, and the exit code
// tells which.
TEST(ConsolePhotoTest, EarlierPhotoFileNeverStays) {
    struct Case {
        const char* fault;
        DWORD exitCode;
        const char* status; // the JSON's photo status; null when the read failed
        bool written;       // out.bmp holds this read's photo
    } cases[] = {
        {"none", 0, "written", true},
        {"nophoto", 1, "missing", false},
        {"nocard", 4, nullptr, false},
        {"nodevice", 3, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ReaderRun run;
        PlantClosed(run, "out.bmp", "BM an earlier holder's photo");
        run.SetSim("foreign", c.fault);
        ASSERT_TRUE(run.Run(L"--photo out.bmp"));
        EXPECT_EQ(run.ExitCode(), c.exitCode) << run.Err();
        json out = run.Json();
        EXPECT_EQ(out["exit_code"], c.exitCode);
        EXPECT_EQ(out.contains("photo") ? out["photo"]["status"] : json(),
                  c.status ? json(c.status) : json());
        if (c.written) {
            EXPECT_EQ(FileBytes(run.PathInFolder("out.bmp")),
                      SimulatorPhoto("foreign", PhotoForm::Normal));
            EXPECT_EQ(OtherNames(run), std::set<std::string>{"out.bmp"});
        } else {
            EXPECT_EQ(OtherNames(run), std::set<std::string>()) << "out.bmp or a temporary is left";
        }
    }
}

// A --photo name that holds something the program cannot replace is refused
// before the read: no card is read for a file that would keep its earlier
// bytes, and what is there stays untouched, nothing beside it.
TEST(ConsolePhotoTest, NameThatCannotBeReplacedIsRefusedBeforeTheRead) {
    struct Case {
        const char* label;
        const char* error; // the Win32 error named on standard error
    } cases[] = {
        {"read-only", "error 5"},
        {"held open by another program", "error 32"},
        {"a folder", "error 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ReaderRun run;
        std::string path = run.PathInFolder("out.bmp");
        HANDLE held = INVALID_HANDLE_VALUE;
        if (strcmp(c.label, "a folder") == 0) {
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
        } else if (strcmp(c.label, "read-only") == 0) {
            PlantClosed(run, "out.bmp", "BM an earlier holder's photo");
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        } else {
            held = Plant(run, "out.bmp", "BM an earlier holder's photo",
                         FILE_SHARE_READ | FILE_SHARE_WRITE);
        }
        run.SetSim("resident", "none");
        bool ran = run.Run(L"--photo out.bmp");
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(ran);
        EXPECT_EQ(run.ExitCode(), 2u);
        EXPECT_EQ(run.Out(), "");
        EXPECT_NE(run.Err().find("--photo out.bmp: the file there could not be deleted (" +
                                 std::string(c.error) + "); nothing read"),
                  std::string::npos)
            << run.Err();
        if (strcmp(c.label, "a folder") != 0) {
            EXPECT_EQ(FileBytes(path), Bytes("BM an earlier holder's photo"));
        }
        EXPECT_EQ(OtherNames(run), std::set<std::string>{"out.bmp"});
    }
}

// One exit code for every run, from the read's outcome, the photo's and the
// output's, and the JSON's exit_code is that code. The photo goes to
// out.bmp, which holds an earlier photo before the run; it is written, or
// cannot be (its folder does not exist), or zp.bmp is held open by another
// program and cannot be deleted. A closed pipe takes no output.
TEST(ConsoleExitTest, OneExitCodeForReadPhotoAndOutput) {
    enum Photo { Written, NotWritten, Left };
    struct Case {
        const char* label;
        Library library;
        const char* fault;
        DWORD exitCode[3][2]; // by Photo, then output to a pipe and to a closed one
    } cases[] = {
        {"card read", Library::Simulated, "none", {{0, 8}, {1, 8}, {7, 8}}},
        {"no device", Library::Simulated, "nodevice", {{3, 8}, {3, 8}, {3, 8}}},
        {"no card", Library::Simulated, "nocard", {{4, 8}, {4, 8}, {4, 8}}},
        {"no library", Library::None, "none", {{5, 8}, {5, 8}, {5, 8}}},
        {"library lacks an entry point", Library::LacksSamId, "none", {{6, 8}, {6, 8}, {6, 8}}},
    };
    const char* const photoLabels[] = {"written", "not written", "zp.bmp left"};
    for (const Case& c : cases) {
        for (int photo : {Written, NotWritten, Left}) {
            for (Output output : {Output::Pipe, Output::ClosedPipe}) {
                bool piped = output == Output::Pipe;
                DWORD exitCode = c.exitCode[photo][piped ? 0 : 1];
                SCOPED_TRACE(std::string(c.label) + ", photo " + photoLabels[photo] +
                             (piped ? ", output to a pipe" : ", output to a closed pipe"));
                ReaderRun run(c.library);
                PlantClosed(run, "out.bmp", "BM an earlier holder's photo");
                HANDLE held = INVALID_HANDLE_VALUE;
                if (photo == Left)
                    held = Plant(run, "zp.bmp", "BM", FILE_SHARE_READ | FILE_SHARE_WRITE);
                run.SetSim("permit", c.fault);
                bool ran =
                    run.Run(photo == NotWritten ? L"--photo nofolder\\out.bmp" : L"--photo out.bmp",
                            output);
                if (held != INVALID_HANDLE_VALUE)
                    CloseHandle(held);
                ASSERT_TRUE(ran);
                EXPECT_EQ(run.ExitCode(), exitCode) << run.Err();
                if (piped) {
                    json out = run.Json();
                    EXPECT_EQ(out["exit_code"], exitCode);
                    EXPECT_EQ(out.contains("photo_left"), photo == Left);
                } else {
                    EXPECT_EQ(run.Out(), "");
                }
                EXPECT_EQ(run.Err().find("zp.bmp could not be deleted") != std::string::npos,
                          photo == Left)
                    << run.Err();
                // The photo is in out.bmp exactly when the run says so.
                std::set<std::string> names;
                if (exitCode == 0)
                    names.insert("out.bmp");
                if (photo == Left)
                    names.insert("zp.bmp");
                if (photo == NotWritten)
                    names.insert("out.bmp"); // the earlier one, not in that folder
                EXPECT_EQ(OtherNames(run), names);
            }
        }
    }
}

// However the output fails, a card read is not said to have succeeded: the
// photo file it wrote goes, as the JSON that told of it did not arrive.
TEST(ConsoleExitTest, OutputThatFailsHasItsOwnCode) {
    struct Case {
        const char* label;
        Output output;
        const char* fault;
        DWORD exitCode;
    } cases[] = {
        {"card read, closed pipe", Output::ClosedPipe, "none", 8},
        {"card read, full device", Output::FullDevice, "none", 8},
        {"no card, full device", Output::FullDevice, "nocard", 8},
        {"card read, file", Output::File, "none", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ReaderRun run;
        run.SetSim("resident", c.fault);
        ASSERT_TRUE(run.Run(L"--photo out.bmp", c.output));
        EXPECT_EQ(run.ExitCode(), c.exitCode) << run.Err();
        EXPECT_EQ(run.Exists("out.bmp"), c.exitCode == 0);
        EXPECT_FALSE(run.Exists("zp.bmp"));
    }
}

// Ctrl+C while the library holds the photo on disk, waiting for the device:
// the run ends once the library returns, with the photo deleted, no JSON and
// its own exit code. The simulator writes zp.bmp as Read begins (earlyphoto)
// and takes three seconds.
TEST(ConsoleEndTest, CtrlCDuringAReadLeavesNoPhoto) {
    const std::wstring argsOf[] = {L"", L"--no-photo", L"--photo out.bmp"};
    for (const std::wstring& args : argsOf) {
        SCOPED_TRACE(std::string(args.begin(), args.end()));
        ReaderRun run;
        run.SetSim("resident", "earlyphoto");
        run.SetDelay(3000);
        ASSERT_TRUE(run.RunEndedByCtrlC(args));
        EXPECT_EQ(run.ExitCode(), 9u) << run.Err();
        EXPECT_EQ(run.Out(), "");
        EXPECT_NE(run.Err().find("Lumvex_Read: ended by Ctrl+C; no JSON written"),
                  std::string::npos)
            << run.Err();
        EXPECT_EQ(OtherNames(run), std::set<std::string>()) << "the photo is left";
    }
}

// A pipe and a file get the same bytes.
TEST(ConsoleOutputTest, FileGetsWhatAPipeGets) {
    ReaderRun run;
    run.SetSim("fingerprint", "none");
    ASSERT_TRUE(run.Run(L"", Output::Pipe));
    std::string piped = run.Out();
    ASSERT_TRUE(run.Run(L"", Output::File));
    EXPECT_EQ(run.ExitCode(), 0u);
    EXPECT_EQ(run.Out(), piped);
    EXPECT_EQ(run.Json()["fields"]["name"], Utf8("王秀兰"));
}

TEST(ConsoleUsageTest, WrongArgumentsGiveOneLineAndTheUsage) {
    struct Case {
        std::wstring args;
        const char* named; // what the error line must name
    } cases[] = {
        {L"--bogus", "--bogus"},
        {L"--photo", "--photo"},
        {L"--photo a.bmp --no-photo", "--no-photo"},
        {L"--photo --no-photo", "--no-photo"},
        {L"--photo -p.bmp", "-p.bmp"},
        {L"--no-photo --no-photo", "--no-photo"},
        {L"extra", "extra"},
        {L"--check-library --wait-for-go", "--wait-for-go"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args.begin(), c.args.end()));
        ReaderRun run;
        ASSERT_TRUE(run.Run(c.args));
        EXPECT_EQ(run.ExitCode(), 2u);
        EXPECT_EQ(run.Out(), "");
        std::string firstLine = run.Err().substr(0, run.Err().find('\n'));
        EXPECT_EQ(firstLine.rfind("Lumvex_Read: ", 0), 0u) << firstLine;
        EXPECT_NE(firstLine.find(c.named), std::string::npos) << firstLine;
        EXPECT_NE(run.Err().find("\nUsage: Lumvex_Read"), std::string::npos) << run.Err();
        EXPECT_EQ(OtherNames(run), std::set<std::string>()) << "a file was written";
    }
}

// --wait-for-go as the service runs it: a bound library's object on one line
// first; standard input ends here (NUL) before the line that starts the
// read, so nothing is read. A binding that fails is answered as a read's.
// The read after the line: serve/tests/check_service.py, where every read of
// the service goes so.
TEST(ConsoleWaitTest, BoundLineFirstAndNoReadWithoutTheGoLine) {
    struct Case {
        Library library;
        const char* outcome;
        DWORD exitCode;
        bool oneLine;
    } cases[] = {
        {Library::Simulated, "library_bound", 9, true},
        {Library::None, "library_not_found", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        ReaderRun run(c.library);
        ASSERT_TRUE(run.Run(L"--wait-for-go"));
        EXPECT_EQ(run.ExitCode(), c.exitCode) << run.Err();
        size_t lineEnd = run.Out().find('\n');
        ASSERT_NE(lineEnd, std::string::npos) << run.Out();
        EXPECT_EQ(lineEnd + 1 == run.Out().size(), c.oneLine) << run.Out();
        nlohmann::ordered_json json = run.Json();
        EXPECT_EQ(json.value("outcome", ""), c.outcome);
        EXPECT_FALSE(run.Exists("zp.bmp"));
    }
}

TEST(ConsoleUsageTest, HelpListsEveryExitCodeAndReadsNothing) {
    ReaderRun run(Library::None);
    ASSERT_TRUE(run.Run(L"--help"));
    EXPECT_EQ(run.ExitCode(), 0u);
    EXPECT_EQ(run.Err(), "");
    const char* const lines[] = {"\n  0  card_read ",
                                 "\n  1  ",
                                 "\n  2  ",
                                 "\n  3  no_device ",
                                 "\n  4  no_card ",
                                 "\n  5  library_not_found ",
                                 "\n  6  entry_points_missing ",
                                 "\n  7  ",
                                 "\n  8  ",
                                 "\n  9  ",
                                 "\n 10  "};
    for (const char* line : lines)
        EXPECT_NE(run.Out().find(line), std::string::npos) << line << " in\n" << run.Out();
    EXPECT_NE(run.Out().find("load_failure"), std::string::npos)
        << "the help does not say where the JSON tells why the library did not load";
    EXPECT_EQ(run.Out().find('{'), std::string::npos) << "help reads no card";
}

// The release package as shipped: unpacked, with the simulated library
// copied beside the programs as its README.txt says, the console reader reads
// a card.
TEST(ConsolePackageTest, TheUnpackedConsoleReaderReadsACard) {
    const std::string folder = NewTempFolder("lumvex_package_");
    ASSERT_FALSE(folder.empty()) << "no folder to unpack into: error " << GetLastError();
    std::string error;
    ASSERT_TRUE(UnpackStoredZip(WindowsPath(LUMVEX_PACKAGE_ZIP), folder, &error)) << error;
    ASSERT_TRUE(CopyFileA((folder + "\\simulator\\Lumvex.dll").c_str(),
                          (folder + "\\Lumvex.dll").c_str(), TRUE))
        << "no simulator\\Lumvex.dll to copy: error " << GetLastError();
    ReaderRun run(folder);
    run.SetSim("resident", "none");
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.ExitCode(), 0u) << run.Err();
    json out = run.Json();
    EXPECT_EQ(out["fields"]["name"], Utf8("李明轩"));
    EXPECT_EQ(FromBase64(Text(out["photo"], "base64")),
              SimulatorPhoto("resident", PhotoForm::Normal));
    EXPECT_FALSE(run.Exists("zp.bmp"));
}

// The file's properties name the program and the project's version.
TEST(ConsoleVersionTest, VersionResourceIsTheProjects) {
    std::wstring exe = WideFrom(CP_ACP, WindowsPath(LUMVEX_READ_EXE));
    DWORD size = GetFileVersionInfoSizeW(exe.c_str(), nullptr);
    ASSERT_GT(size, 0u) << "no version resource: error " << GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    char version[32];
    snprintf(version, sizeof(version), "%d.%d.%d", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS));
    EXPECT_STREQ(version, LUMVEX_VERSION);
    wchar_t* name = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\080404b0\\OriginalFilename",
                               reinterpret_cast<void**>(&name), &length));
    EXPECT_STREQ(name, L"Lumvex_Read.exe");
}

// The English runs of these tests must really be English: the program
// started from here runs in this process's locale.
TEST(ConsoleLocaleTest, RunsInTheLocaleAsked) {
    char locale[64] = {};
    GetEnvironmentVariableA("LUMVEX_LOCALE", locale, sizeof(locale));
    bool english = strcmp(locale, "en_US.UTF-8") == 0;
    EXPECT_EQ(GetACP(), english ? 1252u : 936u) << "LUMVEX_LOCALE=" << locale;
}

} // namespace
